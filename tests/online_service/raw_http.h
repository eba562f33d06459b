// Plain sockets to the service on loopback: requests written byte for byte
// (malformed, oversized, slow) and answers read with a deadline.
#pragma once
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

class RawConnection {
public:
    // From source, a loopback address other than 127.0.0.1, when given;
    // with segment, taking segments of at most that many bytes, which keeps
    // what the service's socket buffers take of an unread answer small.
    explicit RawConnection(int port, const char* source = nullptr, int segment = 0)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        if (segment > 0)
            setsockopt(m_fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (source && (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
                       bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool ok() const { return m_fd >= 0; }
    bool send(const std::string& bytes)
    {
        std::size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Everything until the peer closes, or the deadline; or, with whole set,
    // until one answer's head and Content-Length body are in.
    std::string receive(int ms, bool whole = false)
    {
        std::string out;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[65536];
        for (;;) {
            if (whole && answerComplete(out))
                return out;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0)
                return out;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return out;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    // The status of the first answer in bytes, 0 without one.
    static int status(const std::string& bytes)
    {
        if (bytes.rfind("HTTP/1.", 0) != 0 || bytes.size() < 12)
            return 0;
        return std::atoi(bytes.c_str() + 9);
    }
    static bool answerComplete(const std::string& bytes)
    {
        std::size_t end = bytes.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        std::size_t cl = bytes.find("Content-Length: ");
        std::size_t length = cl != std::string::npos && cl < end ? std::stoul(bytes.substr(cl + 16, 20)) : 0;
        return bytes.size() >= end + 4 + length;
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};
