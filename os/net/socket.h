// Stream sockets over POSIX: the few operations a message stream needs, with
// would-block reported apart from every other failure. Sockets are plain
// descriptors; -1 means none.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Qd {

using NetSocket = std::int32_t;
constexpr NetSocket kNetNoSocket = -1;

enum class NetError : std::int32_t {
    None = 0,
    // The socket is non-blocking and the operation would have to wait: the
    // only condition worth trying again later.
    WouldBlock = 1,
    // Anything else (reset, broken pipe, bad descriptor, ...).
    Failed = 2,
};

// Result of one send or receive: bytes moved, or an error with the
// operating system's error number in osError. A receive of 0 bytes with no
// error means that the peer closed the connection.
struct NetTransfer {
    std::int64_t count = 0;
    NetError error = NetError::None;
    std::int32_t osError = 0;

    bool ok() const { return error == NetError::None; }
};

// Sends up to length bytes. Never raises SIGPIPE; interrupted calls are
// repeated.
NetTransfer netSend(NetSocket socket, const void* data, std::size_t length);
// Receives up to length bytes; interrupted calls are repeated.
NetTransfer netRecv(NetSocket socket, void* data, std::size_t length);

// A connected pair of local stream sockets; false (both -1) on failure.
bool netSocketPair(NetSocket out[2]);
bool netSetNonBlocking(NetSocket socket, bool nonBlocking);
// A non-blocking listening stream socket on 127.0.0.1 only; port 0 picks a
// free one. kNetNoSocket on failure; the bound port in boundPort.
NetSocket netListenLoopback(std::uint16_t port, std::uint16_t& boundPort);
// The next pending connection as a non-blocking socket, or kNetNoSocket
// (none pending, or a failure); the peer's port in peerPort.
NetSocket netAccept(NetSocket listener, std::uint16_t& peerPort);
// Stops sending on the socket; the peer then reads end of stream.
bool netShutdownSend(NetSocket socket);
void netClose(NetSocket socket);

} // namespace Qd
