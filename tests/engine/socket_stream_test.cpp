/*
 * Exercises an encrypted message stream over local socket pairs, in one thread and without
 * blocking. Most tests either join two streams directly or use a fixture that holds the far ends,
 * so that the raw wire bytes can be read, altered and fed back. Sending turns a payload into a
 * header, the data and fill up to a 16-byte boundary, enciphered as one CBC run per direction that
 * continues from frame to frame. Wire bytes therefore decode only in order and from the start of a
 * stream, and tests that make their own ciphertext must begin with a freshly opened one.
 */
#include "engine/core/aes.h"
#include "engine/io/socket_stream.h"
#include "os/net/socket.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

using Qd::Aes128CbcSocketStream;
using Qd::NetSocket;
using Qd::SecureMessageView;
using Qd::SecureReceiveResult;
using Qd::SecureSendResult;
using Qd::u8;

const u8 kKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Turns pairs of hex digits into bytes. An odd last digit is dropped, and std::stoi throws if a
// pair does not start with a hex digit. Writing the bound as i + 1 keeps the empty string from
// wrapping the unsigned size.
std::vector<u8> hex(const std::string& text)
{
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<u8>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<u8> bytesOf(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// Owns both ends of a connected pair and closes them on destruction. The ends are non-blocking
// because each test plays both sides in one thread, where a blocking read with no data would never
// return.
struct SocketPair {
    NetSocket s[2] = {Qd::kNetNoSocket, Qd::kNetNoSocket};
    SocketPair()
    {
        EXPECT_TRUE(Qd::netSocketPair(s));
        Qd::netSetNonBlocking(s[0], true);
        Qd::netSetNonBlocking(s[1], true);
    }
    ~SocketPair()
    {
        Qd::netClose(s[0]);
        Qd::netClose(s[1]);
    }
    void closeEnd(int i)
    {
        Qd::netClose(s[i]);
        // Forgetting the handle keeps the destructor from closing the same number again, which the
        // system may have given to another descriptor by then.
        s[i] = Qd::kNetNoSocket;
    }
};

// Asks how many bytes are waiting without consuming them, so a test can show that a stream left
// data unread.
int unreadBytes(NetSocket s)
{
    int n = 0;
    ioctl(s, FIONREAD, &n);
    return n;
}

// Reads until nothing is left, the peer has closed or an error occurs. It needs a non-blocking
// socket: on a blocking one the last netRecv would wait forever.
std::vector<u8> drain(NetSocket s)
{
    std::vector<u8> out;
    u8 buf[4096];
    for (;;) {
        const Qd::NetTransfer t = Qd::netRecv(s, buf, sizeof buf);
        if (!t.ok() || t.count == 0)
            break;
        out.insert(out.end(), buf, buf + t.count);
    }
    return out;
}

void writeAll(NetSocket s, const std::vector<u8>& bytes)
{
    // One send must take everything, so this suits only small writes. ASSERT leaves just this
    // helper on failure; the calling test carries on.
    ASSERT_EQ(Qd::netSend(s, bytes.data(), bytes.size()).count, static_cast<int64_t>(bytes.size()));
}

// Sender and receiver each on its own pair, with the test holding the far
// ends: `out` receives what the sender puts on the wire, `in` feeds the
// receiver.
struct SocketStreamWire : ::testing::Test {
    static constexpr int kCapacity = 64;
    // Declared before the streams, so the sockets are destroyed after them.
    SocketPair out, in;
    Aes128CbcSocketStream sender, receiver;

    void SetUp() override
    {
        sender.setKey(kKey);
        receiver.setKey(kKey);
        sender.openSocket(out.s[0], kCapacity, kCapacity);
        receiver.openSocket(in.s[1], kCapacity, kCapacity);
    }
    // The first frames of a stream are CBC with a zero IV from the start.
    static std::vector<u8> encipherFromStart(std::vector<u8> plain)
    {
        // Works in place on the by-value copy, so the caller's bytes are kept. The size must be a
        // multiple of 16, and several frames must be passed as one run, since each call starts
        // again from the zero IV.
        Qd::qdAes128CbcEncrypt(kKey, static_cast<Qd::u32>(plain.size()), plain.data());
        return plain;
    }
};

TEST_F(SocketStreamWire, FrameLayoutGoldenBytes)
{
    // The header is the length, a CRC-32 of the payload and the complement of the length, all low
    // byte first. In the third case 0900 is 9, 2639f4cb is 0xCBF43926 and f6ff is ~9.
    struct Case {
        std::string payload;
        // Fill repeats the frame from its first byte, complemented. The 9-byte payload ends at
        // offset 17, so 15 bytes follow: eight from the header, then ce to c8 from the digits 1 to
        // 7.
        const char* plainFrame;
    } cases[] = {
        // 0 bytes: header and eight fill bytes, the complements of the header.
        {"", "000000000000ffffffffffffffff0000"},
        // 8 bytes: exactly one block, no fill.
        {"12345678", "0800afdae09af7ff3132333435363738"},
        // 9 bytes: two blocks.
        {"123456789", "09002639f4cbf6ff313233343536373839f6ffd9c60b340900cecdcccbcac9c8"},
    };
    std::vector<u8> wire, plain;
    for (const Case& c : cases) {
        // An empty vector may return a null data pointer, so a null payload with length 0 has to
        // be accepted.
        const std::vector<u8> p = bytesOf(c.payload);
        EXPECT_EQ(sender.sendMessage(p.data(), static_cast<int>(p.size())), SecureSendResult::Ok);
        const std::vector<u8> frame = hex(c.plainFrame);
        plain.insert(plain.end(), frame.begin(), frame.end());
    }
    wire = drain(out.s[1]);
    EXPECT_EQ(wire.size(), 16u + 16u + 32u);
    // Chaining runs on across frames: the whole wire is one CBC run.
    EXPECT_EQ(wire, encipherFromStart(plain));
}

TEST_F(SocketStreamWire, SameMessageTwiceDiffersOnTheWire)
{
    const std::vector<u8> p = bytesOf("again");
    sender.sendMessage(p.data(), 5);
    sender.sendMessage(p.data(), 5);
    const std::vector<u8> wire = drain(out.s[1]);
    ASSERT_EQ(wire.size(), 32u);
    // Both plaintext frames are identical, so only the chaining from the first block into the
    // second can make the ciphertext differ.
    EXPECT_NE(std::vector<u8>(wire.begin(), wire.begin() + 16), std::vector<u8>(wire.begin() + 16, wire.end()));
}

TEST(SocketStream, RoundTripSizes)
{
    SocketPair pair;
    Aes128CbcSocketStream a, b;
    a.setKey(kKey);
    b.setKey(kKey);
    const int cap = Aes128CbcSocketStream::kMaxPayload;
    a.openSocket(pair.s[0], cap, cap);
    b.openSocket(pair.s[1], cap, cap);
    // With the 8-byte header, 0 and 8 fit in one block and 9 is the first size to need a second.
    // The last size is the largest the format allows.
    for (int n : {0, 8, 9, 1000, cap}) {
        std::vector<u8> p(static_cast<size_t>(n));
        // The pattern depends on n as well as i, so bytes left over from an earlier message would
        // not pass for this one.
        for (int i = 0; i < n; ++i)
            p[static_cast<size_t>(i)] = static_cast<u8>(i * 31 + n);
        ASSERT_EQ(a.sendMessage(p.data(), n), SecureSendResult::Ok) << n;
        SecureMessageView view;
        // A large frame arrives in several pieces.
        SecureReceiveResult r;
        while ((r = b.receiveMessage(view)) == SecureReceiveResult::WouldBlock) {
        }
        ASSERT_EQ(r, SecureReceiveResult::Ok) << n;
        EXPECT_EQ(std::vector<u8>(view.data, view.data + view.length), p) << n;
    }
    SecureMessageView view;
    EXPECT_EQ(b.receiveMessage(view), SecureReceiveResult::WouldBlock);
    // Both directions chain independently.
    const std::vector<u8> back = bytesOf("reply");
    ASSERT_EQ(b.sendMessage(back.data(), 5), SecureSendResult::Ok);
    ASSERT_EQ(a.receiveMessage(view), SecureReceiveResult::Ok);
    EXPECT_EQ(std::vector<u8>(view.data, view.data + view.length), back);
}

TEST_F(SocketStreamWire, SeveralFramesInOneRead)
{
    for (const char* s : {"one", "two two", "three three three"})
        sender.sendMessage(s, static_cast<int>(std::string(s).size()));
    // The frames take 16, 16 and 32 bytes and arrive in a single write. Each receive call must
    // hand out one message and keep the rest for the next.
    writeAll(in.s[0], drain(out.s[1]));
    SecureMessageView view;
    for (const char* s : {"one", "two two", "three three three"}) {
        ASSERT_EQ(receiver.receiveMessage(view), SecureReceiveResult::Ok);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data), static_cast<size_t>(view.length)), s);
    }
    EXPECT_EQ(receiver.receiveMessage(view), SecureReceiveResult::WouldBlock);
}

TEST_F(SocketStreamWire, PartialArrivalByteByByte)
{
    const std::string a = "first message, three blocks", b = "second";
    sender.sendMessage(a.data(), static_cast<int>(a.size()));
    sender.sendMessage(b.data(), static_cast<int>(b.size()));
    const std::vector<u8> wire = drain(out.s[1]);
    SecureMessageView view;
    std::vector<std::string> got;
    for (size_t i = 0; i < wire.size(); ++i) {
        writeAll(in.s[0], {wire[i]});
        const SecureReceiveResult r = receiver.receiveMessage(view);
        // The first payload has 27 bytes, so its frame is 35 rounded up to 48; the second is 14
        // rounded up to 16. Messages are due after bytes 48 and 64 and at no other point.
        const bool frameEnd = i + 1 == size_t(Aes128CbcSocketStream::frameSize(int(a.size()))) || i + 1 == wire.size();
        if (frameEnd) {
            ASSERT_EQ(r, SecureReceiveResult::Ok) << i;
            got.emplace_back(reinterpret_cast<const char*>(view.data), static_cast<size_t>(view.length));
        } else {
            ASSERT_EQ(r, SecureReceiveResult::WouldBlock) << i;
        }
    }
    EXPECT_EQ(got, (std::vector<std::string>{a, b}));
}

TEST_F(SocketStreamWire, CorruptFramesFailStickily)
{
    const std::vector<u8> good = hex("0800afdae09af7ff3132333435363738");
    struct Case {
        const char* name;
        int byte;
        u8 flip;
    } cases[] = {
        {"inverted length", 6, 0x01},
        {"crc", 3, 0x40},
        {"payload", 12, 0x01},
        {"length above capacity", 1, 0x01}, // n = 0x108 = 264 > 64, complement kept
    };
    // Each case gets its own sockets and stream, because a bad frame leaves a stream failed.
    for (const Case& c : cases) {
        SocketPair feed;
        Aes128CbcSocketStream r;
        r.setKey(kKey);
        r.openSocket(feed.s[1], kCapacity, kCapacity);
        std::vector<u8> frame = good;
        frame[static_cast<size_t>(c.byte)] ^= c.flip;
        if (c.byte == 1)
            frame[7] ^= c.flip; // keep the complement consistent
        // The damage is done before enciphering so that it hits just the chosen field. A bit
        // flipped in the ciphertext would garble its whole 16-byte block.
        writeAll(feed.s[0], encipherFromStart(frame));
        SecureMessageView view;
        // The oversized case must fail from the header alone: a 264-byte payload needs a 272-byte
        // frame and only 16 bytes are present, so waiting for the rest would return WouldBlock.
        EXPECT_EQ(r.receiveMessage(view), SecureReceiveResult::BadFrame) << c.name;

        // A valid frame behind it is neither read nor delivered.
        writeAll(feed.s[0], encipherFromStart(good));
        EXPECT_EQ(r.receiveMessage(view), SecureReceiveResult::BadFrame) << c.name;
        EXPECT_EQ(r.receiveMessage(view), SecureReceiveResult::BadFrame) << c.name;
        // The 16 bytes are the second frame, still in the socket: a failed stream returns its
        // error without reading.
        EXPECT_EQ(unreadBytes(feed.s[1]), 16) << c.name;

        // Opening again starts over.
        drain(feed.s[1]);
        // Reopening clears the failure and restarts the chain at the zero IV, which is why a frame
        // enciphered from the start is valid again. The key is kept and not set a second time.
        r.openSocket(feed.s[1], kCapacity, kCapacity);
        writeAll(feed.s[0], encipherFromStart(good));
        ASSERT_EQ(r.receiveMessage(view), SecureReceiveResult::Ok) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data), 8), "12345678");
    }
}

TEST_F(SocketStreamWire, PeerCloseAndSocketErrors)
{
    // Half a frame, then the peer goes away.
    const std::vector<u8> wire = encipherFromStart(hex("09002639f4cbf6ff313233343536373839f6ffd9c60b340900cecdcccbcac9c8"));
    // Twenty bytes are one whole block and four bytes of the next. The header is complete and
    // announces a 32-byte frame, so the receiver has to wait.
    writeAll(in.s[0], std::vector<u8>(wire.begin(), wire.begin() + 20));
    SecureMessageView view;
    EXPECT_EQ(receiver.receiveMessage(view), SecureReceiveResult::WouldBlock);
    in.closeEnd(0);
    // End of stream in the middle of a frame is reported as a close, not as a bad frame.
    EXPECT_EQ(receiver.receiveMessage(view), SecureReceiveResult::PeerClosed);

    out.closeEnd(1);
    // The broken connection has to come back as a result; a SIGPIPE with its default action would
    // end the whole test program.
    EXPECT_EQ(sender.sendMessage("x", 1), SecureSendResult::SocketError);

    // A descriptor that is not a socket.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Aes128CbcSocketStream p;
    p.setKey(kKey);
    p.openSocket(fds[0], kCapacity, kCapacity);
    EXPECT_EQ(p.receiveMessage(view), SecureReceiveResult::SocketError);
    close(fds[0]);
    close(fds[1]);
}

TEST(SocketStream, RefusesWithoutKeyOrOpenSocket)
{
    SocketPair pair;
    Aes128CbcSocketStream s;
    SecureMessageView view;
    EXPECT_FALSE(s.hasKey());
    EXPECT_EQ(s.sendMessage("x", 1), SecureSendResult::Refused);
    s.openSocket(pair.s[0], 64, 64);
    // An open socket is not enough: without a key both directions refuse, and the count below
    // shows that nothing reached the wire.
    EXPECT_EQ(s.sendMessage("x", 1), SecureSendResult::Refused);
    EXPECT_EQ(s.receiveMessage(view), SecureReceiveResult::Refused);
    EXPECT_EQ(unreadBytes(pair.s[1]), 0);

    // The default key is a value like any other and must be set explicitly.
    s.setKey(Qd::kAes128CbcSocketStreamDefaultKey);
    // The key may also be set after the socket was opened; the stream works from then on.
    EXPECT_EQ(s.sendMessage("x", 1), SecureSendResult::Ok);
    const std::vector<u8> wire = drain(pair.s[1]);
    std::vector<u8> plain = wire;
    Qd::qdAes128CbcDecrypt(Qd::kAes128CbcSocketStreamDefaultKey, 16, plain.data());
    // Byte 0 is the low byte of the length, and byte 8 is the first payload byte after the header.
    EXPECT_EQ(plain[0], 1);
    EXPECT_EQ(plain[8], 'x');

    s.closeSocket();
    EXPECT_EQ(s.sendMessage("x", 1), SecureSendResult::Refused);
    EXPECT_EQ(s.receiveMessage(view), SecureReceiveResult::Refused);
}

TEST(SocketStream, RefusesOversizedPayloads)
{
    SocketPair pair;
    Aes128CbcSocketStream s;
    s.setKey(kKey);
    s.openSocket(pair.s[0], 16, 16);
    std::vector<u8> big(70000, 0x5A);
    EXPECT_EQ(s.sendMessage(big.data(), 17), SecureSendResult::Refused);
    EXPECT_EQ(s.sendMessage(big.data(), -1), SecureSendResult::Refused);
    EXPECT_EQ(s.sendMessage(big.data(), 16), SecureSendResult::Ok);
    // One 16-byte payload makes a 24-byte frame, rounded up to 32. Exactly that much on the wire
    // shows that the two refused calls sent nothing.
    EXPECT_EQ(drain(pair.s[1]).size(), 32u);

    // Capacities beyond the 16-bit length field are held at 65535.
    s.openSocket(pair.s[0], 100000, 100000);
    EXPECT_EQ(s.sendCapacity(), 65535);
    // 65536 would wrap to 0 in the 16-bit length field, so it must be refused before anything is
    // sent or queued.
    EXPECT_EQ(s.sendMessage(big.data(), 65536), SecureSendResult::Refused);
    EXPECT_EQ(unreadBytes(pair.s[1]), 0);
    EXPECT_EQ(s.pendingSendBytes(), 0);
}

TEST(SocketStream, BackPressureQueuesThenRefusesUntilFlushed)
{
    SocketPair pair;
    Aes128CbcSocketStream a, b;
    a.setKey(kKey);
    b.setKey(kKey);
    a.openSocket(pair.s[0], 4000, 4000);
    b.openSocket(pair.s[1], 4000, 4000);
    std::vector<u8> p(4000);
    int sent = 0;
    SecureSendResult r = SecureSendResult::Ok;
    // Until the socket is full, frames go out or are queued (0); then the
    // next one is not taken (1).
    for (; sent < 100000; ++sent) {
        p[0] = static_cast<u8>(sent);
        r = a.sendMessage(p.data(), 4000);
        if (r != SecureSendResult::Ok)
            break;
    }
    ASSERT_EQ(r, SecureSendResult::Pending);
    EXPECT_GT(a.pendingSendBytes(), 0);
    EXPECT_EQ(a.flush(), SecureSendResult::Pending);

    int received = 0;
    SecureMessageView view;
    while (received < sent) {
        const SecureReceiveResult rr = b.receiveMessage(view);
        if (rr == SecureReceiveResult::Ok) {
            // The first byte carries the low 8 bits of the frame number, so a lost, repeated or
            // reordered frame shows up at once.
            ASSERT_EQ(view.data[0], static_cast<u8>(received));
            ++received;
        } else {
            ASSERT_EQ(rr, SecureReceiveResult::WouldBlock);
            // Reading has made room in the socket, and flushing moves the queued remainder into
            // it. Without this the last accepted frame would never arrive and the loop would not
            // end.
            a.flush();
        }
    }
    EXPECT_EQ(a.flush(), SecureSendResult::Ok);
    // The frame answered with Pending was not queued, otherwise it would turn up here. A caller
    // has to send such a message again.
    EXPECT_EQ(b.receiveMessage(view), SecureReceiveResult::WouldBlock);
}

} // namespace
