/*
 * Formats the package layer's messages and passes them to the log section, to an attached sink, or
 * to the debug output. The public functions only choose a level and arguments for emit, and the
 * one shared state is the atomic sink pointer.
 */
#include "engine/io/package_log.h"

#include "engine/core/log_sections.h"
#include "engine/io/format.h"
#include "os/core/debug.h"

#include <atomic>

namespace Qd {

namespace {

std::atomic<PackageLogSink> g_sink{nullptr};

void emit(s32 level, const char* format, const PureString* texts, s32 textCount, const s32* number)
{
    char out[1024];
    // One byte is held back for the terminator, so the text has at most 1023 characters.
    StaticArrayBase<char> target(out, static_cast<s32>(sizeof out) - 1);
    FormatArg args[3];
    s32 count = 0;
    // Stops at two texts so that the third argument is left for the number.
    for (s32 i = 0; i < textCount && count < 2; ++i)
        args[count++] = qdArg(texts[i]);
    if (number)
        args[count++] = qdArg(*number);
    qdFormatArray(target, qdStringFromText(format), args, count);
    s32 n = target.count;
    out[n] = 0;
    if (qdLogSectionQdp.enabled(level))
        qdLogEmit(qdLogSectionQdp, level, out, n);
    // Loaded once, so a sink detached meanwhile cannot turn null between test and call. The sink
    // gets every level, even with the log section off, and its text lies in this stack buffer, so
    // it must not keep the view.
    if (PackageLogSink sink = g_sink.load())
        sink(level, PureString(out, n));
    else if (level >= PackageRefusalLevel) {
        osDebugOutput("qdp: ");
        osDebugOutput(out);
        osDebugOutput("\n");
    }
}

} // namespace

PackageLogSink qdpSetLogSink(PackageLogSink sink) { return g_sink.exchange(sink); }

void qdpLog2(const char* format, PureString a) { emit(2, format, &a, 1, nullptr); }

void qdpLog2(const char* format, PureString a, s32 b) { emit(2, format, &a, 1, &b); }

void qdpRefuse(const char* format, PureString a) { emit(PackageRefusalLevel, format, &a, 1, nullptr); }

} // namespace Qd
