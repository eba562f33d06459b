/*
 * Describes the logger's settings to the section system: a level and a list of channel names
 * paired with levels. The enum tables turn level values into names, and the accessors give each
 * property the address of its field in a section. Describe ties these to the factory in one shared
 * descriptor.
 */
#include "platform/logger_section.h"

namespace PlatformLib {

const EnumTable& EnumeLogLevel::Table()
{
    static const EnumTable table = [] {
        EnumTable t;
        // Relies on the enum values being contiguous, with a name for each.
        for (Qd::s32 v = LogLevelRelease; v <= LogLevelDebug; ++v)
            t.add(v, EnumeLogLevelName(v));
        return t;
    }();
    return table;
}

const EnumTable& EnumeLogChanelLevel::Table()
{
    static const EnumTable table = [] {
        EnumTable t;
        for (Qd::s32 v = LogChanelOff; v <= LogChanelFull; ++v)
            t.add(v, EnumeLogChanelLevelName(v));
        return t;
    }();
    return table;
}

namespace {

// The pointer is cast to Section first, then down, so it must have been made from a Section
// pointer.
void* levelOf(void* s) { return &static_cast<LoggerSection*>(static_cast<Section*>(s))->level; }
void* channelsOf(void* s) { return &static_cast<LoggerSection*>(static_cast<Section*>(s))->channels; }

Section* makeLoggerSection(std::string_view name, SectionDesc* desc) { return new LoggerSection(name, desc); }

bool g_loggerBuilt = false;

} // namespace

LoggerSection::LoggerSection(std::string_view name, SectionDesc* desc) : Section(name, desc) { ApplyDefaults(); }

SectionDesc* LoggerSection::Describe()
{
    static EnumProperty<EnumeLogLevel> level("Level", levelOf);
    static ArrayProperty<PairProperty<StringProperty, EnumProperty<EnumeLogChanelLevel>>> channels("Channels",
                                                                                                   channelsOf);
    static SectionDesc desc(SectionDesc(), &g_loggerBuilt, "Logger", kVersion, makeLoggerSection);
    // The empty check keeps a repeated call from adding the properties twice while the flag is
    // still false.
    if (!g_loggerBuilt && desc.Properties().empty()) {
        desc.AddProperty(level);
        desc.AddProperty(channels);
    }
    return &desc;
}

} // namespace PlatformLib
