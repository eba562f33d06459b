#include "os/core/debug.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Qd {

namespace {

// write(2) directly: no stdio buffer or lock, so it is safe from any thread
// and still works when the process is in a bad state.
void writeAll(const char* text, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(STDERR_FILENO, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

} // namespace

void osDebugOutput(const char* text)
{
    if (text)
        writeAll(text, std::strlen(text));
}

void osFatal(const char* text)
{
    static const char prefix[] = "fatal: ";
    writeAll(prefix, sizeof(prefix) - 1);
    if (text)
        writeAll(text, std::strlen(text));
    writeAll("\n", 1);
    std::abort();
}

} // namespace Qd
