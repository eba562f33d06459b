// Arbitrary bytes into the receiving side of the encrypted socket stream.
// The first byte picks the delivery: bit 0 set enciphers the rest with the
// stream's key first (so the frame checks behind the cipher are reached),
// bits 1-7 give the size of the pieces written to the socket.
#include "engine/core/aes.h"
#include "engine/io/socket_stream.h"
#include "os/net/socket.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
const Qd::u8 kKey[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const bool encipher = (data[0] & 1) != 0;
    const std::size_t piece = static_cast<std::size_t>(data[0] >> 1) + 1;
    std::vector<Qd::u8> bytes(data + 1, data + size);
    if (encipher)
        Qd::qdAes128CbcEncrypt(kKey, static_cast<Qd::u32>(bytes.size()), bytes.data());

    Qd::NetSocket s[2];
    if (!Qd::netSocketPair(s))
        std::abort();
    Qd::netSetNonBlocking(s[0], true);
    Qd::netSetNonBlocking(s[1], true);

    Qd::Aes128CbcSocketStream stream;
    stream.setKey(kKey);
    stream.openSocket(s[1], 200, 200);

    bool done = false;
    for (std::size_t off = 0; off < bytes.size() && !done; off += piece) {
        const std::size_t n = bytes.size() - off < piece ? bytes.size() - off : piece;
        if (Qd::netSend(s[0], bytes.data() + off, n).count != static_cast<std::int64_t>(n))
            std::abort();
        for (;;) {
            Qd::SecureMessageView view;
            const Qd::SecureReceiveResult r = stream.receiveMessage(view);
            if (r == Qd::SecureReceiveResult::Ok) {
                // The view must lie inside what the stream accepts.
                if (view.length < 0 || view.length > stream.receiveCapacity())
                    std::abort();
                volatile Qd::u8 sink = 0;
                for (Qd::s32 i = 0; i < view.length; ++i)
                    sink = sink ^ view.data[i];
                continue;
            }
            if (r != Qd::SecureReceiveResult::WouldBlock)
                done = true;
            break;
        }
    }
    Qd::netShutdownSend(s[0]);
    Qd::SecureMessageView view;
    while (!done && stream.receiveMessage(view) == Qd::SecureReceiveResult::Ok) {
    }
    stream.closeSocket();
    Qd::netClose(s[0]);
    Qd::netClose(s[1]);
    return 0;
}
