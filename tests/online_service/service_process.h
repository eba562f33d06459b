// Runs kevala2-online on a free loopback port for a test, and stops or kills it.
#pragma once
#include "tests/support/wait_for.h"
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

class ServiceProcess {
public:
    ~ServiceProcess() { stop(); }

    // Starts the service on port (0: any free one) and waits for its
    // "listening" line and, unless told not to, its "store open" line;
    // false when they never come.
    bool start(const std::string& db, int port = 0, const std::string& data = {},
               const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{KV_ONLINE_SERVICE, "--db", db, "--port", std::to_string(port)};
        if (!data.empty()) {
            args.push_back("--data");
            args.push_back(data);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The test's environment with this service's own settings, made
        // before the fork (the child only calls what is safe after one).
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            const std::size_t name = eq ? static_cast<std::size_t>(eq - *e) + 1 : std::strlen(*e);
            bool replaced = false;
            for (const std::string& own : environment)
                replaced = replaced || own.compare(0, name, *e, name) == 0;
            if (!replaced)
                envp.push_back(*e);
        }
        for (std::string& own : environment)
            envp.push_back(own.data());
        envp.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            // A test that dies takes its service with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!logFile.empty()) {
                int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
                dup2(log, 2);
            }
            if (descriptors) {
                rlimit lim{descriptors, descriptors};
                setrlimit(RLIMIT_NOFILE, &lim);
            }
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execve(KV_ONLINE_SERVICE, argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        auto readLine = [&] {
            std::string line;
            char c;
            bool ended = false;
            kvtest::stepUntil([&] { return ended; }, [&] {
                if (read(out[0], &c, 1) == 1 && c != '\n')
                    line.push_back(c);
                else
                    ended = true;
            });
            return line;
        };
        std::string line = readLine();
        bool ready = !waitReady || readLine() == "store open";
        close(out[0]);
        std::size_t colon = line.rfind(':');
        if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos || !ready) {
            stop();
            return false;
        }
        m_port = std::atoi(line.c_str() + colon + 1);
        return m_port > 0;
    }
    // A crash: no chance to finish anything.
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    // Silent: connections are still taken by the kernel, never answered.
    void pause()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGSTOP);
    }
    void resume()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::kill(m_pid, SIGCONT);
            int status = 0;
            if (!kvtest::waitFor([&] { return waitpid(m_pid, &status, WNOHANG) != 0; })) {
                ::kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        m_pid = -1;
    }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    // Set before start: where the service's log goes (else the test's own
    // error output), and a descriptor limit it runs under (0: the test's).
    std::string logFile;
    rlim_t descriptors = 0;
    // "NAME=VALUE" settings of the service's environment beside the test's.
    std::vector<std::string> environment;
    bool waitReady = true;
    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};
