/*
 * Starts a child process with both its output streams on one pipe, reads the pipe until it ends,
 * then waits for the child and turns its status into an exit code. Reading comes before waiting
 * because a child that fills the pipe would block and never exit. Failures are left in the run
 * record, and osErrorText can turn its readError into text.
 */
#include "os/shader/tool_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Qd {

std::string osErrorText(int error)
{
    char buffer[256] = {};
    // The GNU form returns its text, which may not be the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text ? text : "unknown error";
}

void osRunTool(const std::string& executable, const std::vector<std::string>& arguments, std::string& output,
               OsToolRun& run)
{
    run = {};
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        run.pipeFailed = true;
        return;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies; the pipe's own ends close.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn returns the error number itself rather than setting errno, and does not search
    // PATH.
    const int spawned = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before the read loop: while it is open, read never
    // reports the end of the pipe.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        run.startFailed = true;
        return;
    }
    char chunk[1024];
    for (;;) {
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n > 0) {
            output.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            run.readError = errno;
        break;
    }
    close(fds[0]);
    int status = 0;
    pid_t waited = -1;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited == pid && (WIFEXITED(status) || WIFSIGNALED(status))) {
        run.exitKnown = true;
        // A tool killed by signal 9 gives 128 + 9 = 137.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

} // namespace Qd
