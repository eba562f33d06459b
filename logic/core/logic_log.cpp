/*
 * Cuts each formatted message to 509 characters and sends it bare to the installed sink, or, when
 * none is installed, to the debug console with a prefix and line end.
 */
#include "logic/core/logic_log.h"

#include "os/core/debug.h"

#include <cstdarg>
#include <cstdio>

namespace {
GLLogSink* currentSink = nullptr;
}

GLLogSink* glSetLogSink(GLLogSink* sink) {
    GLLogSink* old = currentSink;
    currentSink = sink;
    return old;
}

void glLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line - 2, format, args);
    va_end(args);
    if (currentSink) {
        currentSink->write(line);
        return;
    }
    char withEnd[520];
    std::snprintf(withEnd, sizeof withEnd, "logic: %s\n", line);
    Qd::osDebugOutput(withEnd);
}
