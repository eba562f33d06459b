/*
 * Accepts peers on a loopback port and gives each accepted connection its own process, which
 * exchanges enciphered frames through a stream laid over the socket. The server's update takes
 * waiting peers, opens a process with the stored key and keeps a reference in its list, where
 * GetConnection finds it by its two keys. An owner then attaches to the process, sets a callback
 * and sends. Reading is driven by sending: a send starts a countdown, and when that runs out the
 * process reads frames for the callback. A process without an owner lingers briefly, then ends.
 */
#include "game/meta/socket_server.h"

#include "engine/config_objects/game_config.h"
#include "os/net/socket.h"

#include <algorithm>

using PlatformLib::Process;
using PlatformLib::RCOReference;

// ---- cSocketProcess

cSocketProcess::cSocketProcess(Qd::u32 connectionKey, Qd::u32 peerKey)
    : Process("cSocketProcess", true), m_connectionKey(connectionKey), m_peerKey(peerKey)
{
}

cSocketProcess::~cSocketProcess()
{
    // The stream works on the socket, so it is closed before the socket itself.
    m_stream.closeSocket();
    if (m_socket != Qd::kNetNoSocket)
        Qd::netClose(m_socket);
}

// The process owns the socket from here on. A socket from an earlier Open is closed first, so the
// one passed in must not be the one already held.
void cSocketProcess::Open(Qd::NetSocket socket, const Qd::u8 key[Qd::kAes128KeyBytes])
{
    m_stream.closeSocket();
    if (m_socket != Qd::kNetNoSocket)
        Qd::netClose(m_socket);
    m_socket = socket;
    m_stream.setKey(key);
    m_stream.openSocket(socket, kMaxFrame, kMaxFrame);
}

// Claims the process for one owner, with 0 standing for nobody. A repeated claim by the same owner
// succeeds and leaves a running countdown alone; a different owner is refused.
bool cSocketProcess::Attach(Qd::u32 owner)
{
    if (m_owner != 0)
        return m_owner == owner;
    m_owner = owner;
    m_pollCountdown = 0;
    return true;
}

// A caller that is not the current owner is ignored, so a late detach cannot throw out the next
// owner.
void cSocketProcess::Detach(Qd::u32 owner)
{
    if (m_owner == 0 || m_owner != owner)
        return;
    // The full linger time starts again, which lets another owner attach before Update ends the
    // process.
    m_linger = 1.0f;
    m_owner = 0;
    m_context = nullptr;
    m_callback = nullptr;
    m_pollCountdown = 0;
}

void cSocketProcess::SetCallback(void* context, Callback callback)
{
    m_context = context;
    m_callback = callback;
}

bool cSocketProcess::Send(const DataBuffer& buffer) { return Send(buffer.data, buffer.length); }

bool cSocketProcess::Send(const void* data, Qd::s32 length)
{
    // Armed before the checks, so even a refused frame leads to a later read.
    m_pollCountdown = kPollFrames;
    if (length < 0 || length > kMaxFrame || (length > 0 && !data))
        return false;
    return m_stream.sendMessage(data, length) == Qd::SecureSendResult::Ok;
}

bool cSocketProcess::Update(double dt)
{
    if (m_owner == 0) {
        // Only the process manager (its list and, while stepping, the step's
        // reference) and the server hold it: it lingers, then ends.
        if (RefCount() > kManagerAndServerHolds)
            return Failed();
        m_linger -= static_cast<float>(dt);
        return m_linger <= 0.0f ? true : Failed();
    }
    // Zero means idle: nothing is read until a Send arms the countdown. From 10, nine updates
    // count down to 1 and the tenth reads.
    if (m_pollCountdown == 0)
        return false;
    if (m_pollCountdown > 1) {
        --m_pollCountdown;
        return false;
    }
    // Frames waiting since the last send are flushed before reading.
    m_stream.flush();
    Qd::SecureMessageView frame;
    // After a good frame the countdown stays at 1, so the next update reads again, one frame per
    // update, until the stream would block and the wait restarts at 10. A callback that sends or
    // detaches sets the countdown itself, and that value stands.
    switch (m_stream.receiveMessage(frame)) {
    case Qd::SecureReceiveResult::Ok:
        if (m_context && m_callback)
            m_callback(m_context, frame.data, frame.length);
        break;
    case Qd::SecureReceiveResult::WouldBlock:
        m_pollCountdown = kPollFrames;
        break;
    case Qd::SecureReceiveResult::PeerClosed:
        SetError(-2);
        Abort();
        break;
    case Qd::SecureReceiveResult::SocketError:
        SetError(-3);
        Abort();
        break;
    default:
        SetError(-1);
        Abort();
        break;
    }
    return false;
}

// ---- cDevezezSocketServer

cDevezezSocketServer::cDevezezSocketServer() : Service("cDevezezSocketServer") {}

cDevezezSocketServer::~cDevezezSocketServer()
{
    StopListening();
    m_list.clear();
    std::fill(std::begin(m_key), std::end(m_key), Qd::u8(0));
}

bool cDevezezSocketServer::Listen(std::uint16_t port, const Qd::u8 key[Qd::kAes128KeyBytes])
{
    // The earlier listener goes before the key is checked, so a null key also leaves the server
    // not listening.
    StopListening();
    if (!key)
        return false;
    // Copied because later accepts need the key after the caller's buffer is gone.
    std::copy(key, key + Qd::kAes128KeyBytes, m_key);
    m_listener = Qd::netListenLoopback(port, m_port);
    return m_listener != Qd::kNetNoSocket;
}

bool cDevezezSocketServer::ListenWithConfiguredKey(std::uint16_t port)
{
    const Qd::String& setting = guiGameConfig().SocketStreamKey;
    const auto key = socketStreamKeyFromSetting(std::string_view(setting.data ? setting.data : "", setting.length));
    // An unusable setting also ends a listener that was already running.
    if (!key) {
        StopListening();
        return false;
    }
    return Listen(port, key->data());
}

void cDevezezSocketServer::StopListening()
{
    if (m_listener != Qd::kNetNoSocket)
        Qd::netClose(m_listener);
    m_listener = Qd::kNetNoSocket;
    m_port = 0;
}

void cDevezezSocketServer::acceptPending()
{
    if (m_listener == Qd::kNetNoSocket)
        return;
    for (Qd::s32 i = 0; i < kAcceptsPerUpdate; ++i) {
        std::uint16_t peerPort = 0;
        const Qd::NetSocket s = Qd::netAccept(m_listener, peerPort);
        if (s == Qd::kNetNoSocket)
            return;
        // Failed lookups leave empty entries in the list, and those do not count as connections.
        const auto live = std::count_if(m_list.begin(), m_list.end(), [](const auto& p) { return bool(p); });
        if (live >= kMaxConnections) {
            // A peer turned away for lack of room still uses up one of this update's accepts.
            Qd::netClose(s);
            continue;
        }
        // The first key counts up from 1 and the peer's port is the second, so the first
        // connection may be found as (1, 50123).
        RCOReference<cSocketProcess> p(new cSocketProcess(m_nextKey++, peerPort));
        p->Open(s, m_key);
        m_list.push_back(p);
    }
}

bool cDevezezSocketServer::Update(double)
{
    acceptPending();
    return false;
}

bool cDevezezSocketServer::UpdateStopping(double)
{
    StopListening();
    // Aborted before the list is cleared, since the list is how the server reaches them.
    for (RCOReference<cSocketProcess>& p : m_list)
        if (p)
            p->Abort();
    m_list.clear();
    return true;
}

void cDevezezSocketServer::AddConnection(cSocketProcess* process)
{
    if (process)
        m_list.push_back(RCOReference<cSocketProcess>(process));
}

// The pointer returned carries no reference of its own; the list holds it. Entries behind a match
// are not looked at, so ended ones there stay for a later call.
cSocketProcess* cDevezezSocketServer::GetConnection(Qd::u32 connectionKey, Qd::u32 peerKey)
{
    for (size_t i = 0; i < m_list.size();) {
        cSocketProcess* p = m_list[i].Get();
        // Empty entries left by earlier misses go with the ended processes.
        if (!p || p->GetState() >= Process::StateCancelPending) {
            // The index stays put because the next entry has moved into this place.
            m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (p->connectionKey() == connectionKey && p->peerKey() == peerKey)
            return p;
        ++i;
    }
    // A miss has just walked the whole list and removed the older empty entries, so at most one is
    // left behind.
    m_list.emplace_back();
    return nullptr;
}

std::optional<std::vector<Qd::u8>> socketStreamKeyFromSetting(std::string_view text)
{
    if (text.size() != 2 * Qd::kAes128KeyBytes)
        return std::nullopt;
    // Gives 0 to 15 for a digit of either letter case, and -1 for any other character.
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<Qd::u8> key(Qd::kAes128KeyBytes);
    for (size_t i = 0; i < key.size(); ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // The first digit is the high half: "7f" gives 7 * 16 + 15 = 127.
        key[i] = static_cast<Qd::u8>(hi * 16 + lo);
    }
    return key;
}

void socketCallSwapped(void* context, SocketSwappedCall call, Qd::s32 a, Qd::s32 b)
{
    if (call)
        call(context, b, a);
}
