// The sink that carries the engine's log sections into the platform logger:
// each message becomes one line "path: text", the path being the section's
// names from the root down ("qd/bitmap/tga"). It is the logger's channel
// "Engine": the channel's level says how fine the forwarded messages go.
#pragma once
#include "engine/core/log.h"
#include "platform/logger.h"

namespace PlatformLib {

class EngineLogSink final : public Qd::Logger, public LogChannel {
public:
    // The channel registers with the program's logger, which stays alive
    // while a channel is registered.
    EngineLogSink();
    ~EngineLogSink() override;

    void write(const Qd::LogMessage& message) override;

    // The least channel level that forwards a message of the engine level:
    // the start-up level and above at "Minimal", the trace level at "Full".
    static Qd::s32 ChannelLevelFor(Qd::s32 engineLevel);
    // Writes the section's path into out (cut at capacity); returns its length.
    static Qd::s32 SectionPath(const Qd::LogSection* section, char* out, Qd::s32 capacity);

private:
    LoggerBase& m_logger;
};

} // namespace PlatformLib
