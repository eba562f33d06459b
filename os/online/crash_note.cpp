#include "os/online/crash_note.h"
#include "os/online/online.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace Qd {

namespace {

// Made before any signal arrives; the handler only reads them.
char g_notePath[4096];
u32 g_build = 0;

// SIGTERM is a polite stop, not a crash: the program shuts down in order.
constexpr int kSignals[] = {SIGILL, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};

// Appends text to buf at *n, bounded by cap.
void put(char* buf, std::size_t cap, std::size_t* n, const char* text)
{
    while (*text && *n < cap)
        buf[(*n)++] = *text++;
}

void putNumber(char* buf, std::size_t cap, std::size_t* n, unsigned long long v, unsigned base)
{
    char digits[32];
    int k = 0;
    do {
        unsigned d = static_cast<unsigned>(v % base);
        digits[k++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= base;
    } while (v && k < 32);
    while (k > 0 && *n < cap)
        buf[(*n)++] = digits[--k];
}

void onFatalSignal(int sig, siginfo_t* info, void*)
{
    int saved = errno;
    char line[256];
    std::size_t n = 0;
    put(line, sizeof line, &n, "signal ");
    putNumber(line, sizeof line, &n, static_cast<unsigned>(sig), 10);
    put(line, sizeof line, &n, "\naddress 0x");
    putNumber(line, sizeof line, &n, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
    put(line, sizeof line, &n, "\nbuild ");
    putNumber(line, sizeof line, &n, g_build, 10);
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) == 0) {
        put(line, sizeof line, &n, "\ntime ");
        putNumber(line, sizeof line, &n, static_cast<unsigned long long>(ts.tv_sec), 10);
    }
    put(line, sizeof line, &n, "\n");
    // O_NONBLOCK: a pipe under the note's name must not hold a dying process.
    int fd = open(g_notePath, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        std::size_t done = 0;
        while (done < n) {
            ssize_t w = write(fd, line + done, n - done);
            if (w <= 0)
                break;
            done += static_cast<std::size_t>(w);
        }
        fsync(fd);
        close(fd);
    }
    errno = saved;
    // The default action ends the process with the same signal.
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

bool osInstallCrashNote(const std::string& folder, u32 build)
{
    std::string path = folder + "/" + kOsCrashNoteName;
    if (folder.empty() || path.size() >= sizeof g_notePath)
        return false;
    osMakeFolders(folder);
    std::memcpy(g_notePath, path.c_str(), path.size() + 1);
    g_build = build;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = &onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    bool ok = true;
    for (int s : kSignals)
        ok = sigaction(s, &sa, nullptr) == 0 && ok;
    return ok;
}

} // namespace Qd
