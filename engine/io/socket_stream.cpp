/*
 * Exchanges whole messages as enciphered frames over a non-blocking socket, keeping unfinished
 * frames across calls. setKey and openSocket must both come before traffic, in either order.
 * Sending builds a frame in sendBuffer_, enciphers it in place and pushes it out through
 * sendPending; flush retries the rest. Receiving deciphers a frame's first block to learn its
 * length, then the remainder. Each direction has its own running chain, so every block must pass
 * through it once and in order.
 */
#include "engine/io/socket_stream.h"

#include "engine/core/crc32.h"

#include <cstring>

namespace Qd {

namespace {
u16 readU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
u32 readU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }

void writeU16(u8* p, u16 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

void writeU32(u8* p, u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}

// Even a capacity of 0 leaves a 16-byte frame buffer, room for the block with the header.
s32 clampCapacity(s32 c) { return c < 0 ? 0 : c > Aes128CbcSocketStream::kMaxPayload ? Aes128CbcSocketStream::kMaxPayload : c; }
} // namespace

Aes128CbcSocketStream::Aes128CbcSocketStream() = default;

Aes128CbcSocketStream::~Aes128CbcSocketStream() { closeSocket(); }

void Aes128CbcSocketStream::setKey(const u8 key[kAes128KeyBytes])
{
    qdAes128ExpandKey(key, encryptSchedule_);
    qdAes128ExpandDecryptKey(key, decryptSchedule_);
    hasKey_ = true;
}

// Each buffer holds one frame of the largest payload: 65552 bytes for 65535. Both chains restart
// at zero, so the peer has to start afresh too or the first header will not decipher.
void Aes128CbcSocketStream::openSocket(NetSocket socket, s32 receiveCapacity, s32 sendCapacity)
{
    socket_ = socket;
    receiveCapacity_ = clampCapacity(receiveCapacity);
    sendCapacity_ = clampCapacity(sendCapacity);
    receiveBufferSize_ = frameSize(receiveCapacity_);
    receiveBuffer_ = std::make_unique<u8[]>(static_cast<std::size_t>(receiveBufferSize_));
    sendBuffer_ = std::make_unique<u8[]>(static_cast<std::size_t>(frameSize(sendCapacity_)));
    received_ = 0;
    pendingSend_ = 0;
    deliveredFrame_ = 0;
    firstBlockDeciphered_ = false;
    failed_ = false;
    std::memset(sendChain_, 0, sizeof sendChain_);
    std::memset(receiveChain_, 0, sizeof receiveChain_);
}

void Aes128CbcSocketStream::closeSocket()
{
    socket_ = kNetNoSocket;
    receiveBuffer_.reset();
    sendBuffer_.reset();
    receiveBufferSize_ = 0;
    received_ = 0;
    pendingSend_ = 0;
    deliveredFrame_ = 0;
    firstBlockDeciphered_ = false;
}

// If the socket stops after 20 of 48 bytes, the other 28 move to the front and pendingSend_
// becomes 28. They must go out unchanged, since the chain has already run past them.
SecureSendResult Aes128CbcSocketStream::sendPending(SecureSendResult onWouldBlock)
{
    s32 sent = 0;
    while (sent < pendingSend_) {
        const NetTransfer t = netSend(socket_, sendBuffer_.get() + sent, static_cast<std::size_t>(pendingSend_ - sent));
        if (!t.ok()) {
            std::memmove(sendBuffer_.get(), sendBuffer_.get() + sent, static_cast<std::size_t>(pendingSend_ - sent));
            pendingSend_ -= sent;
            return t.error == NetError::WouldBlock ? onWouldBlock : SecureSendResult::SocketError;
        }
        sent += static_cast<s32>(t.count);
    }
    pendingSend_ = 0;
    return SecureSendResult::Ok;
}

SecureSendResult Aes128CbcSocketStream::flush()
{
    if (pendingSend_ == 0)
        return SecureSendResult::Ok;
    return sendPending(SecureSendResult::Pending);
}

SecureSendResult Aes128CbcSocketStream::sendMessage(const void* data, s32 length)
{
    // A payload beyond the buffer or the 16-bit length field is refused
    // rather than overflowing the buffer or going out truncated.
    if (!hasKey_ || !isOpen() || length < 0 || length > sendCapacity_ || length > kMaxPayload)
        return SecureSendResult::Refused;
    // The buffer holds one frame, so an earlier one must be gone before a new one is written over
    // it.
    const SecureSendResult pending = flush();
    if (pending != SecureSendResult::Ok)
        return pending;

    u8* frame = sendBuffer_.get();
    const u16 n = static_cast<u16>(length);
    writeU16(frame, n);
    // The CRC-32 only detects corruption; it does not authenticate the
    // message (anyone who can encipher can forge it).
    writeU32(frame + 2, qdCrc32(data, static_cast<std::size_t>(length)));
    writeU16(frame + 6, static_cast<u16>(~n));
    if (length > 0)
        std::memcpy(frame + kHeaderBytes, data, static_cast<std::size_t>(length));
    const s32 size = frameSize(length);
    // Runs before enciphering, as it copies from the plain frame. For n = 5 the frame has 16 bytes
    // and bytes 13 to 15 are the complements of bytes 0 to 2.
    for (s32 k = 0; kHeaderBytes + length + k < size; ++k)
        frame[kHeaderBytes + length + k] = static_cast<u8>(~frame[k]);
    pendingSend_ = size;

    // One chain over the frame's blocks, running on from the last frame.
    qdAes128CbcEncryptChain(encryptSchedule_, sendChain_, static_cast<u32>(size), frame);
    // Would-block counts as Ok here: the frame is queued, and sending the message again would
    // deliver it twice.
    return sendPending(SecureSendResult::Ok);
}

void Aes128CbcSocketStream::decipherChained(u8* blocks, s32 length)
{
    qdAes128CbcDecryptChain(decryptSchedule_, receiveChain_, static_cast<u32>(length), blocks);
}

SecureReceiveResult Aes128CbcSocketStream::receiveMessage(SecureMessageView& out)
{
    if (!hasKey_ || !isOpen())
        return SecureReceiveResult::Refused;
    // Once a frame fails, the chain is lost: nothing after it can be trusted
    // or deciphered, so the socket is not read again.
    if (failed_)
        return SecureReceiveResult::BadFrame;

    u8* buf = receiveBuffer_.get();
    // The last frame stayed in place for the caller's view. Now it goes, and bytes that arrived
    // behind it move to the front.
    if (deliveredFrame_ > 0) {
        std::memmove(buf, buf + deliveredFrame_, static_cast<std::size_t>(received_ - deliveredFrame_));
        received_ -= deliveredFrame_;
        deliveredFrame_ = 0;
        firstBlockDeciphered_ = false;
    }

    s32 n = 0;
    s32 size = 0;
    for (;;) {
        if (received_ >= kAes128BlockBytes) {
            // Several calls may work on the same unfinished frame; the flag keeps its first block
            // from being deciphered twice.
            if (!firstBlockDeciphered_) {
                decipherChained(buf, kAes128BlockBytes);
                firstBlockDeciphered_ = true;
            }
            n = readU16(buf);
            // Checked before waiting for n bytes: a length of 5 is 0x0005 with 0xFFFA at offset 6.
            // The capacity limit keeps the whole frame within the buffer.
            if (n > receiveCapacity_ || n != static_cast<u16>(~readU16(buf + 6))) {
                failed_ = true;
                return SecureReceiveResult::BadFrame;
            }
            size = frameSize(n);
            if (received_ >= size)
                break;
        }
        // There is still room here, since a full buffer would hold a whole frame and end the loop.
        // A count of 0 therefore means the peer closed, even in mid-frame.
        const NetTransfer t =
            netRecv(socket_, buf + received_, static_cast<std::size_t>(receiveBufferSize_ - received_));
        if (!t.ok())
            return t.error == NetError::WouldBlock ? SecureReceiveResult::WouldBlock : SecureReceiveResult::SocketError;
        if (t.count == 0)
            return SecureReceiveResult::PeerClosed;
        received_ += static_cast<s32>(t.count);
    }

    // The first block is plain already; for payloads up to 8 bytes nothing is left to decipher.
    decipherChained(buf + kAes128BlockBytes, size - kAes128BlockBytes);
    // An integrity check against damage only, not authentication. The fill
    // bytes are not checked.
    if (qdCrc32(buf + kHeaderBytes, static_cast<std::size_t>(n)) != readU32(buf + 2)) {
        failed_ = true;
        return SecureReceiveResult::BadFrame;
    }
    deliveredFrame_ = size;
    out.data = buf + kHeaderBytes;
    out.length = n;
    return SecureReceiveResult::Ok;
}

} // namespace Qd
