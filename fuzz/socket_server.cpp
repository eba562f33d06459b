// Arbitrary bytes from a peer into a socket server connection. The first
// byte's bit 0 set enciphers the rest with the connection's key first (so
// the frame checks behind the cipher are reached). The connection is pumped
// by the process manager until the peer's end closes it.
// max_len: 16384
#include "engine/core/aes.h"
#include "game/meta/socket_server.h"
#include "os/net/socket.h"
#include "platform/platform.h"
#include "platform/process_manager.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
const Qd::u8 kKey[16] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};

void heard(void*, const Qd::u8* data, Qd::s32 length)
{
    if (!data || length < 0 || length > cSocketProcess::kMaxFrame)
        std::abort();
    volatile Qd::u8 sink = 0;
    for (Qd::s32 i = 0; i < length; ++i)
        sink = sink ^ data[i];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    std::vector<Qd::u8> bytes(data + 1, data + size);
    if (data[0] & 1)
        Qd::qdAes128CbcEncrypt(kKey, static_cast<Qd::u32>(bytes.size()), bytes.data());

    Qd::NetSocket s[2];
    if (!Qd::netSocketPair(s))
        std::abort();
    Qd::netSetNonBlocking(s[0], true);
    Qd::netSetNonBlocking(s[1], true);
    if (!bytes.empty() && Qd::netSend(s[0], bytes.data(), bytes.size()).count != static_cast<std::int64_t>(bytes.size()))
        std::abort();
    Qd::netShutdownSend(s[0]);

    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    {
        PlatformLib::RCOReference<cSocketProcess> p(new cSocketProcess(1, 2));
        p->Open(s[1], kKey);
        p->Attach(1);
        p->SetCallback(&bytes, &heard);
        p->Send(nullptr, 0);
        for (int i = 0; i < 20000 && p->GetState() < PlatformLib::Process::StateCancelPending; ++i) {
            pm.TakeInPending();
            pm.StepProcesses(1.0 / 60.0);
        }
        if (p->GetState() < PlatformLib::Process::StateCancelPending)
            std::abort(); // the peer's end must close the connection
        p->Terminate();
        for (int i = 0; i < 100 && pm.IndexOfRunning(p.Get()) >= 0; ++i) {
            pm.TakeInPending();
            pm.StepProcesses(1.0 / 60.0);
        }
    }
    Qd::netClose(s[0]);
    return 0;
}
