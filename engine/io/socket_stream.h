// Encrypted message streams. Aes128CbcSocketStream carries each message in
// one frame over a connected non-blocking stream socket:
//
//   offset 0  u16 payload length n (little-endian)
//   offset 2  u32 CRC-32 of the payload
//   offset 6  u16 complement of n
//   offset 8  n payload bytes
//   then fill up to whole 16-byte blocks: fill byte k = ~(frame byte k)
//
// The frame is enciphered with AES-128-CBC whose chaining runs on from frame
// to frame in each direction, starting at zero when the stream is opened.
#pragma once
#include "engine/core/aes.h"
#include "engine/core/types.h"
#include "os/net/socket.h"

#include <memory>

namespace Qd {

// One received message: points into the stream's receive buffer, valid
// until the next receiveMessage or closeSocket.
struct SecureMessageView {
    const u8* data = nullptr;
    s32 length = 0;
};

enum class SecureSendResult : s32 {
    Ok = 0,          // the frame was sent or queued
    Pending = 1,     // bytes of an earlier frame still wait on the socket;
                     // from sendMessage: the new frame was not taken
    SocketError = 2, // the socket failed
    Refused = 3,     // no key set, stream not open, or payload too large
};

enum class SecureReceiveResult : s32 {
    Ok = 0,
    WouldBlock = 1,  // no complete frame yet
    PeerClosed = 2,
    SocketError = 3,
    BadFrame = 4,    // sticky until the stream is opened again
    Refused = 5,     // no key set or stream not open
};

class SecureStream {
public:
    virtual ~SecureStream() = default;
    virtual SecureSendResult sendMessage(const void* data, s32 length) = 0;
    virtual SecureSendResult flush() = 0;
    virtual SecureReceiveResult receiveMessage(SecureMessageView& out) = 0;
};

// The key used where no setting supplies another: sixteen zero bytes. It is
// never applied implicitly; a stream carries traffic only after setKey.
inline constexpr u8 kAes128CbcSocketStreamDefaultKey[kAes128KeyBytes] = {};

class Aes128CbcSocketStream : public SecureStream {
public:
    // The length field has 16 bits.
    static constexpr s32 kMaxPayload = 65535;
    static constexpr s32 kHeaderBytes = 8;

    // 8 + n rounded up to whole cipher blocks.
    static constexpr s32 frameSize(s32 payload) { return (payload + 23) & ~15; }

    Aes128CbcSocketStream();
    ~Aes128CbcSocketStream() override;
    Aes128CbcSocketStream(const Aes128CbcSocketStream&) = delete;
    Aes128CbcSocketStream& operator=(const Aes128CbcSocketStream&) = delete;

    // Fills both key schedules. Kept across openSocket and closeSocket.
    void setKey(const u8 key[kAes128KeyBytes]);
    bool hasKey() const { return hasKey_; }

    // Takes a connected non-blocking socket (not owned: closeSocket does not
    // close it) and the largest payloads accepted and sent (0 to 65535).
    // Resets the buffers, counts, chaining blocks and any frame failure.
    void openSocket(NetSocket socket, s32 receiveCapacity, s32 sendCapacity);
    void closeSocket();
    bool isOpen() const { return socket_ != kNetNoSocket; }

    SecureSendResult sendMessage(const void* data, s32 length) override;
    SecureSendResult flush() override;
    SecureReceiveResult receiveMessage(SecureMessageView& out) override;

    s32 sendCapacity() const { return sendCapacity_; }
    s32 receiveCapacity() const { return receiveCapacity_; }
    // Enciphered bytes not yet accepted by the socket.
    s32 pendingSendBytes() const { return pendingSend_; }

private:
    // Sends the pending bytes; on would-block keeps the rest at the start of
    // the buffer and returns `onWouldBlock`.
    SecureSendResult sendPending(SecureSendResult onWouldBlock);
    // Deciphers whole blocks in place, running the receive chain on.
    void decipherChained(u8* blocks, s32 length);

    NetSocket socket_ = kNetNoSocket;
    u8 encryptSchedule_[kAes128ScheduleBytes] = {};
    u8 decryptSchedule_[kAes128ScheduleBytes] = {};
    u8 sendChain_[kAes128BlockBytes] = {};
    u8 receiveChain_[kAes128BlockBytes] = {};
    s32 sendCapacity_ = 0;
    s32 receiveCapacity_ = 0;
    std::unique_ptr<u8[]> receiveBuffer_;
    std::unique_ptr<u8[]> sendBuffer_;
    s32 receiveBufferSize_ = 0;
    s32 received_ = 0;
    s32 pendingSend_ = 0;
    s32 deliveredFrame_ = 0;
    bool firstBlockDeciphered_ = false;
    bool failed_ = false;
    bool hasKey_ = false;
};

} // namespace Qd
