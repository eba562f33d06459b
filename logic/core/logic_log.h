// Refusals of the logic runtime: connections of mismatched value types,
// references of the wrong class, malformed descriptions. Lines go to an
// installable sink (tests capture them); without one, to the debug console.
#pragma once

class GLLogSink {
public:
    virtual ~GLLogSink() = default;
    virtual void write(const char* line) = 0;
};

// Installs a sink (null: the debug console); returns the previous one.
GLLogSink* glSetLogSink(GLLogSink* sink);
// printf-style; a line end is added.
void glLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
