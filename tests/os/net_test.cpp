/*
 * Sends and receives over a socket pair made inside the process, so no address or port is needed.
 * Pair opens both ends non-blocking and closes them when the test ends, also after a failed
 * ASSERT.
 */
#include "os/net/socket.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using Qd::NetError;
using Qd::NetSocket;

struct Pair {
    NetSocket s[2] = {Qd::kNetNoSocket, Qd::kNetNoSocket};
    Pair()
    {
        EXPECT_TRUE(Qd::netSocketPair(s));
        EXPECT_TRUE(Qd::netSetNonBlocking(s[0], true));
        EXPECT_TRUE(Qd::netSetNonBlocking(s[1], true));
    }
    ~Pair()
    {
        Qd::netClose(s[0]);
        Qd::netClose(s[1]);
    }
};

TEST(Net, SendAndReceive)
{
    Pair p;
    const char text[] = "hello";
    const Qd::NetTransfer sent = Qd::netSend(p.s[0], text, 5);
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(sent.count, 5);
    char buf[16] = {};
    // The terminator is not sent; the zeroed buffer supplies it for the string comparison.
    const Qd::NetTransfer got = Qd::netRecv(p.s[1], buf, sizeof buf);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.count, 5);
    EXPECT_STREQ(buf, "hello");
}

TEST(Net, WouldBlockIsItsOwnError)
{
    Pair p;
    char buf[4096] = {};
    Qd::NetTransfer r = Qd::netRecv(p.s[1], buf, sizeof buf);
    EXPECT_EQ(r.error, NetError::WouldBlock);
    EXPECT_EQ(r.count, -1);

    // Fill the send side until it would block.
    Qd::NetTransfer s;
    // Nothing reads the other end, so the sends pile up. The bound ends the loop after about 400
    // MB should no send ever fail.
    for (int i = 0; i < 100000; ++i) {
        s = Qd::netSend(p.s[0], buf, sizeof buf);
        if (!s.ok())
            break;
    }
    EXPECT_EQ(s.error, NetError::WouldBlock);
}

TEST(Net, PeerCloseAndBrokenPipe)
{
    Pair p;
    // End of stream is a successful read of 0 bytes, unlike the empty but open socket, which gives
    // WouldBlock and -1.
    Qd::netShutdownSend(p.s[0]);
    char buf[8];
    Qd::NetTransfer r = Qd::netRecv(p.s[1], buf, sizeof buf);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.count, 0); // end of stream

    Qd::netClose(p.s[1]);
    // Pair's destructor closes both ends; without this it would close the old handle a second
    // time.
    p.s[1] = Qd::kNetNoSocket;
    // Sending to a closed peer fails without raising SIGPIPE.
    const Qd::NetTransfer s = Qd::netSend(p.s[0], "x", 1);
    EXPECT_EQ(s.error, NetError::Failed);
    EXPECT_EQ(s.osError, EPIPE);
}

TEST(Net, BadSocketFails)
{
    char buf[1];
    EXPECT_EQ(Qd::netRecv(Qd::kNetNoSocket, buf, 1).error, NetError::Failed);
    EXPECT_FALSE(Qd::netSetNonBlocking(Qd::kNetNoSocket, true));
}

} // namespace
