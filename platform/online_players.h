// Being online, the local players with their sign-in states, and the friends
// list, over the online layer (os/online).
#pragma once
#include "engine/core/types.h"
#include "platform/event.h"
#include "platform/job.h"
#include "platform/process.h"
#include "platform/service.h"
#include "platform/singleton.h"
#include <string>
#include <vector>

namespace Qd {
class OsOnline;
}

namespace PlatformLib {

class WriteBuffer;
class BufferReader;

// A user's identity across the online parts: the 64-bit id kept twice, as
// the number and as the online platform's own identity value.
struct OnlineID {
    Qd::u64 id = 0;
    Qd::u64 steamID = 0;

    OnlineID() = default;
    explicit OnlineID(Qd::u64 value) : id(value), steamID(value) {}
    bool IsSet() const { return id != 0; }
    // Big-endian, 8 bytes: the first half only.
    void Write(WriteBuffer& out) const;
    bool Read(BufferReader& in);
    friend bool operator==(const OnlineID& a, const OnlineID& b) { return a.id == b.id && a.steamID == b.steamID; }
};

enum PlayerLoginState : Qd::s32 { NotSignedIn = 0, SigningIn = 1, SignedIn = 2 };
// The GUI's text key of a state ("NOT_SIGNED_IN", "SIGNINGIN"); null for
// SignedIn, which shows the player's name.
const char* PlayerLoginStateTextKey(PlayerLoginState state);

class PlayerBase {
public:
    PlayerBase() = default;
    PlayerBase(const PlayerBase&) = delete;
    PlayerBase& operator=(const PlayerBase&) = delete;
    virtual ~PlayerBase() = default;
    virtual bool IsAvailable() { return true; }
    virtual void Unnamed3() {}
    virtual bool Unnamed4() { return true; }
    virtual bool GetFlag() { return false; }
    virtual bool GetFlagFor(int) { return false; }
    virtual bool Unnamed7() { return false; }
    virtual bool Unnamed8() { return false; }
    virtual void Unnamed9(int, int, int) {}
    virtual bool Unnamed10() { return false; }
    virtual void Reset(Qd::s32 index)
    {
        m_state = NotSignedIn;
        m_index = index;
    }
    virtual void Update(double dt) {}
    virtual void Shutdown() {}

    Qd::s32 Index() const { return m_index; }
    const std::string& Name() const { return m_name; }
    // The player's name changed (a nickname change the online layer took).
    void SetName(std::string name) { m_name = std::move(name); }
    PlayerLoginState LoginState() const { return m_state; }
    // Null until the step out of NotSignedIn.
    const OnlineID* GetOnlineID() const { return m_hasId ? &m_id : nullptr; }

protected:
    Qd::s32 m_index = -1;
    std::string m_name;
    PlayerLoginState m_state = NotSignedIn;
    OnlineID m_id;
    bool m_hasId = false;
};

class SteamPlayer : public PlayerBase {
public:
    void Update(double dt) override;

private:
    void refreshName(Qd::OsOnline* online);
};

class PlayerManager : public Service, public Singleton<PlayerManager> {
public:
    static constexpr Qd::s32 kPlayerCount = 4;
    PlayerManager();
    void Delete() override { delete this; }

    bool Init(double dt) override;
    bool Update(double dt) override;
    bool UpdateStopping(double dt) override;

    PlayerBase* GetPlayer(Qd::s32 index);
    PlayerBase* GetActivePlayer() { return GetPlayer(m_active); }
    PlayerBase* GetPrimaryPlayer() { return GetPlayer(m_primary); }
    void SetActivePlayer(Qd::s32 index);
    void SetPrimaryPlayer(Qd::s32 index);
    bool IsFirstPlayerSignedIn() const { return m_players[0].LoginState() == SignedIn; }
    Qd::s32 FindFirstAvailablePlayer();
    Qd::s32 FindFirstSignedInPlayer() const;
    Qd::s32 FindPlayerByOnlineID(const OnlineID& id) const;
    Qd::s32 ActiveIndex() const { return m_active; }
    Qd::s32 PrimaryIndex() const { return m_primary; }

    Event<int, PlayerLoginState, PlayerLoginState> LoginStateChanged;
    Event<int, int> ActivePlayerChanged;
    Event<int, int> PrimaryPlayerChanged;
    Event<int, std::u16string_view> NameChanged;

private:
    SteamPlayer m_players[kPlayerCount];
    Qd::s32 m_active = -1;
    Qd::s32 m_primary = -1;
};

// The service "Online": stands for being online; the leaderboard and the
// downloaded-data services become its children.
class OnlineBase : public Service {
public:
    OnlineBase();
    virtual double Query1() { return 0.0; }
    virtual bool Query2() { return false; }
    virtual Qd::s32 Query3() { return 0; }
};

class SteamOnline : public OnlineBase, public Singleton<SteamOnline> {
public:
    void Delete() override { delete this; }
    bool Update(double dt) override { return false; }
};

class FriendsJobBase : public Job {
public:
    explicit FriendsJobBase(Qd::s32 parameter);
    const char* GetDefaultQueueName() const override { return "Online"; }
    // Written by the worker; read once the job has finished.
    std::vector<OnlineID> friends;
    Qd::s32 Parameter() const { return m_parameter; }

private:
    Qd::s32 m_parameter;
};

class SteamFriendsJob : public FriendsJobBase {
public:
    using FriendsJobBase::FriendsJobBase;
    void Run() override;
};

class FriendsProcessBase : public Process {
public:
    FriendsProcessBase();
    bool Init(double dt) override;
    bool Update(double dt) override;
    bool UpdateStopping(double dt) override;
    bool UpdateCanceling(double dt) override { return UpdateStopping(dt); }
    virtual RCOReference<FriendsJobBase> CreateJob() = 0;

    std::vector<OnlineID> friends;

protected:
    Qd::s32 m_parameter = 0;
    RCOReference<FriendsJobBase> m_job;
};

class SteamFriendsProcess : public FriendsProcessBase {
public:
    RCOReference<FriendsJobBase> CreateJob() override;
};

} // namespace PlatformLib
