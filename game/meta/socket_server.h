// A local socket server: one process per peer connection, each exchanging
// enciphered frames over the encrypted socket stream. The server listens on
// the loopback interface only; its stream key comes from the game
// configuration's "SocketStreamKey" and is never logged.
#pragma once
#include "engine/core/aes.h"
#include "engine/core/types.h"
#include "engine/io/socket_stream.h"
#include "logic/core/data_buffer.h"
#include "platform/process.h"
#include "platform/service.h"
#include "platform/singleton.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class cSocketProcess : public PlatformLib::Process {
public:
    // The largest frame payload read or sent on a connection.
    static constexpr Qd::s32 kMaxFrame = 4096;
    static constexpr Qd::s32 kPollFrames = 10;
    using Callback = void (*)(void* context, const Qd::u8* data, Qd::s32 length);

    cSocketProcess(Qd::u32 connectionKey, Qd::u32 peerKey);
    ~cSocketProcess() override;

    // Takes a connected non-blocking socket (closed with the process) and
    // the stream key.
    void Open(Qd::NetSocket socket, const Qd::u8 key[Qd::kAes128KeyBytes]);

    bool Update(double dt) override;
    bool Attach(Qd::u32 owner);
    void Detach(Qd::u32 owner);
    // The owner's callback for each frame read.
    void SetCallback(void* context, Callback callback);
    bool Send(const DataBuffer& buffer);
    bool Send(const void* data, Qd::s32 length);

    Qd::u32 connectionKey() const { return m_connectionKey; }
    Qd::u32 peerKey() const { return m_peerKey; }
    float lingerTime() const { return m_linger; }
    Qd::s32 pollCountdown() const { return m_pollCountdown; }
    Qd::u32 owner() const { return m_owner; }

private:
    Qd::u32 m_connectionKey;
    Qd::u32 m_peerKey;
    float m_linger = 1.0f;
    Qd::s32 m_pollCountdown = 0;
    Qd::Aes128CbcSocketStream m_stream;
    Qd::NetSocket m_socket = Qd::kNetNoSocket;
    Qd::u32 m_owner = 0;
    void* m_context = nullptr;
    Callback m_callback = nullptr;
};

class cDevezezSocketServer : public PlatformLib::Service, public PlatformLib::Singleton<cDevezezSocketServer> {
public:
    // Connections kept at once and accepted per update.
    static constexpr Qd::s32 kMaxConnections = 16;
    static constexpr Qd::s32 kAcceptsPerUpdate = 4;

    cDevezezSocketServer();
    ~cDevezezSocketServer() override;
    void Delete() override { delete this; }

    bool Init(double) override { return true; }
    bool Update(double dt) override;
    bool UpdateStopping(double dt) override;

    // Listens on 127.0.0.1 (port 0: any free one) with the stream key; false
    // without a key or when the port cannot be bound.
    bool Listen(std::uint16_t port, const Qd::u8 key[Qd::kAes128KeyBytes]);
    // Listens with the key of the game configuration's "SocketStreamKey";
    // false (and no listener) when the setting holds no valid key.
    bool ListenWithConfiguredKey(std::uint16_t port);
    std::uint16_t port() const { return m_port; }
    void StopListening();

    // The connection of the two keys, or null (an empty entry is appended).
    cSocketProcess* GetConnection(Qd::u32 connectionKey, Qd::u32 peerKey);
    // Adds a connection process to the list (the accepted ones come here).
    void AddConnection(cSocketProcess* process);
    const std::vector<PlatformLib::RCOReference<cSocketProcess>>& connections() const { return m_list; }

private:
    void acceptPending();

    std::vector<PlatformLib::RCOReference<cSocketProcess>> m_list;
    Qd::NetSocket m_listener = Qd::kNetNoSocket;
    std::uint16_t m_port = 0;
    Qd::u8 m_key[Qd::kAes128KeyBytes] = {};
    Qd::u32 m_nextKey = 1;
};

// The stream key of a setting's text: exactly 32 hexadecimal digits; none
// for anything else (an empty setting included).
std::optional<std::vector<Qd::u8>> socketStreamKeyFromSetting(std::string_view text);

// Calls a stored (context, function) pair with the two values swapped.
using SocketSwappedCall = void (*)(void* context, Qd::s32 first, Qd::s32 second);
void socketCallSwapped(void* context, SocketSwappedCall call, Qd::s32 a, Qd::s32 b);
