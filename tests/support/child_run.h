// Runs a piece of a test in a forked child with a deadline: for code that
// could block for ever (an open of a pipe, a read of an endless device) or
// that must be a process of its own (a lock held by another process).
#pragma once
#include "tests/support/wait_for.h"

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

// The child's exit status (what fn answers, 0 to 255), or -1 when it had to
// be killed at the deadline or did not end normally.
inline int runInChild(const std::function<int()>& fn, std::chrono::milliseconds deadline = kWaitDeadline,
                      WaitSite at = waitSite())
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        ::_exit(fn() & 0xff);
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, deadline, at);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace kvtest
