// The logger's level enumerations as name-table classes and the "Logger"
// settings section that describes them (registered, read by nothing).
#pragma once
#include "platform/logger.h"
#include "platform/section.h"
#include "platform/section_property.h"

namespace PlatformLib {

class EnumeLogLevel : public Enum<EnumeLogLevel> {
public:
    using Enum<EnumeLogLevel>::Enum;
    static const EnumTable& Table();
};

class EnumeLogChanelLevel : public Enum<EnumeLogChanelLevel> {
public:
    using Enum<EnumeLogChanelLevel>::Enum;
    static const EnumTable& Table();
};

using LogChannelLevelPair = Pair<Qd::String, EnumeLogChanelLevel>;

class LoggerSection : public Section {
public:
    static constexpr Qd::u16 kVersion = 1;

    LoggerSection(std::string_view name, SectionDesc* desc);

    // The type initializer's callback: builds the description on first use.
    static SectionDesc* Describe();

    EnumeLogLevel level;
    std::vector<LogChannelLevelPair> channels;
};

} // namespace PlatformLib
