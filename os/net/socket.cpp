/*
 * Wraps the POSIX calls for stream sockets so that callers see plain descriptors and a small
 * result type instead of errno. Sends and receives repeat after a signal and pass their raw result
 * through fromResult, while the setup calls report failure as false or kNetNoSocket.
 */
#include "os/net/socket.h"

#include <cerrno>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Qd {

namespace {
// Must run directly after the system call, since any other call in between could overwrite errno.
NetTransfer fromResult(ssize_t n)
{
    NetTransfer t;
    if (n >= 0) {
        t.count = n;
        return t;
    }
    t.count = -1;
    t.osError = errno;
    t.error = (errno == EAGAIN || errno == EWOULDBLOCK) ? NetError::WouldBlock : NetError::Failed;
    return t;
}
} // namespace

NetTransfer netSend(NetSocket socket, const void* data, std::size_t length)
{
    ssize_t n;
    do {
        n = ::send(socket, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return fromResult(n);
}

NetTransfer netRecv(NetSocket socket, void* data, std::size_t length)
{
    ssize_t n;
    do {
        n = ::recv(socket, data, length, 0);
    } while (n < 0 && errno == EINTR);
    return fromResult(n);
}

bool netSocketPair(NetSocket out[2])
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        out[0] = out[1] = kNetNoSocket;
        return false;
    }
    out[0] = fds[0];
    out[1] = fds[1];
    return true;
}

bool netSetNonBlocking(NetSocket socket, bool nonBlocking)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    // The second system call is skipped when the flag already has the wanted value.
    return wanted == flags || ::fcntl(socket, F_SETFL, wanted) == 0;
}

bool netShutdownSend(NetSocket socket) { return ::shutdown(socket, SHUT_WR) == 0; }

void netClose(NetSocket socket)
{
    if (socket >= 0)
        ::close(socket);
}

NetSocket netListenLoopback(std::uint16_t port, std::uint16_t& boundPort)
{
    boundPort = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return kNetNoSocket;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // getsockname writes the bound address back into a, which is how a request for port 0 learns
    // the port the system picked. If any of the three calls fails, the descriptor is closed here
    // so it does not leak.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return kNetNoSocket;
    }
    boundPort = ntohs(a.sin_port);
    return fd;
}

NetSocket netAccept(NetSocket listener, std::uint16_t& peerPort)
{
    peerPort = 0;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int fd;
    do {
        // On Linux an accepted socket does not inherit O_NONBLOCK from its listener, so both flags
        // are asked for again.
        fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return kNetNoSocket;
    peerPort = a.sin_family == AF_INET ? ntohs(a.sin_port) : 0;
    return fd;
}

} // namespace Qd
