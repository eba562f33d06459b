/*
 * Forwards engine log messages to the platform logger. A message that passes the level tests gets
 * its section path built in a stack buffer and goes out in one call with a separator, the text and
 * a line end. Sections are followed through their parents, so the path is collected leaf first and
 * written in reverse.
 */
#include "platform/engine_log_sink.h"
#include <algorithm>
#include <cstring>

namespace PlatformLib {

namespace {

constexpr char kChannelName[] = "Engine";
// Deeper than any section tree the engine builds.
constexpr Qd::s32 kMaxDepth = 16;
constexpr Qd::s32 kMaxPath = 256;

} // namespace

EngineLogSink::EngineLogSink() : LogChannel(kChannelName), m_logger(*SteamLogger::Instance()) {}

EngineLogSink::~EngineLogSink() = default;

Qd::s32 EngineLogSink::ChannelLevelFor(Qd::s32 engineLevel)
{
    if (engineLevel >= Qd::kLogStartupLevel)
        return LogChanelMinimal;
    if (engineLevel > Qd::kLogTraceLevel)
        return LogChanelMedium;
    return LogChanelFull;
}

Qd::s32 EngineLogSink::SectionPath(const Qd::LogSection* section, char* out, Qd::s32 capacity)
{
    const Qd::LogSection* chain[kMaxDepth];
    Qd::s32 depth = 0;
    // The root has no name and no parent: it is left out of the path.
    for (const Qd::LogSection* s = section; s != nullptr && s->parent() != nullptr && depth < kMaxDepth;
         s = s->parent())
        chain[depth++] = s;
    Qd::s32 n = 0;
    for (Qd::s32 i = depth - 1; i >= 0; --i) {
        if (i != depth - 1 && n < capacity)
            out[n++] = '/';
        const Qd::PureString name = chain[i]->name();
        // Cuts the name at the room left; no 0 byte ends the path, so callers use the returned
        // length.
        const Qd::s32 take = std::min(name.length, capacity - n);
        if (take > 0) {
            std::memcpy(out + n, name.data, static_cast<std::size_t>(take));
            n += take;
        }
    }
    return n;
}

void EngineLogSink::write(const Qd::LogMessage& message)
{
    // A negative logger level stops forwarding; testing first spares building the path for dropped
    // messages.
    if (m_logger.Level() < 0 || ChannelLevel() < ChannelLevelFor(message.level))
        return;
    char path[kMaxPath];
    const Qd::s32 pathLength = SectionPath(message.section, path, kMaxPath);
    std::string_view text;
    if (message.text != nullptr && message.length > 0)
        text = std::string_view(message.text, static_cast<std::size_t>(message.length));
    // A text that already ends in a newline gets no second one, which would leave an empty line.
    const bool ended = !text.empty() && text.back() == '\n';
    m_logger.writeParts({std::string_view(path, static_cast<std::size_t>(pathLength)), pathLength > 0 ? ": " : "",
                         text, ended ? "" : "\n"});
}

} // namespace PlatformLib
