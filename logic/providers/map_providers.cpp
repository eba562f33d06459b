/*
 * Logs capped map writes, sparing the template header the logging include.
 */
#include "logic/providers/map_providers.h"

#include "logic/core/logic_log.h"

namespace GLMapDetail {
void logCappedCount(Qd::s32 count) { glLog("map of %d entries stored as its first 32767", count); }
} // namespace GLMapDetail
