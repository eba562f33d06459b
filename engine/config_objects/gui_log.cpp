/*
 * Owns the shared log section and checks its level first, so filtered lines never reach the
 * emitter.
 */
#include "engine/config_objects/gui_log.h"

#include "engine/core/log_sections.h"

Qd::LogSection guiLogSection("gui", Qd::qdLogSectionQd);

void guiLog(const std::string& line)
{
    if (guiLogSection.enabled(Qd::kLogTraceLevel))
        Qd::qdLogEmit(guiLogSection, Qd::kLogTraceLevel, line.data(), static_cast<Qd::s32>(line.size()));
}
