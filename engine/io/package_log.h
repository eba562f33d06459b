// Messages of the package layer, emitted to the "qdp" log section: level-2
// traces ("open %n", "close %n, slot: %n") and refusals of bad packages.
// Refusals also reach the debug output unless a sink is attached here.
#pragma once
#include "engine/core/string.h"

namespace Qd {

// Receives every package message with its level; tests and tools attach one.
using PackageLogSink = void (*)(s32 level, PureString text);
// Sets the sink (null: none); returns the previous one.
PackageLogSink qdpSetLogSink(PackageLogSink sink);

// Level of the refusal of a corrupt, truncated or unopenable package: above
// the start-up's level 5, so refusals reach the sinks in a running game.
inline constexpr s32 PackageRefusalLevel = 6;

// "%n" in the format is replaced by the arguments in order.
void qdpLog2(const char* format, PureString a);
void qdpLog2(const char* format, PureString a, s32 b);
void qdpRefuse(const char* format, PureString a);

} // namespace Qd
