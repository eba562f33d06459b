#include "engine/io/package_log.h"

#include "engine/core/log_sections.h"
#include "os/core/debug.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace Qd {

namespace {

std::atomic<PackageLogSink> g_sink{nullptr};

void emit(s32 level, const char* format, const PureString* texts, s32 textCount, const s32* number)
{
    char out[1024];
    s32 n = 0;
    s32 arg = 0;
    auto put = [&](const char* p, s32 len) {
        for (s32 i = 0; i < len && n < static_cast<s32>(sizeof out) - 1; ++i)
            out[n++] = p[i];
    };
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 'n') {
            if (arg < textCount) {
                put(texts[arg].data ? texts[arg].data : "", texts[arg].length);
            } else if (number) {
                char digits[16];
                int k = std::snprintf(digits, sizeof digits, "%d", *number);
                put(digits, k);
            }
            ++arg;
            ++p;
            continue;
        }
        put(p, 1);
    }
    out[n] = 0;
    if (qdLogSectionQdp.enabled(level))
        qdLogEmit(qdLogSectionQdp, level, out, n);
    if (PackageLogSink sink = g_sink.load())
        sink(level, PureString(out, n));
    else if (level >= PackageRefusalLevel) {
        out[n < static_cast<s32>(sizeof out) - 1 ? n : n - 1] = 0;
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
