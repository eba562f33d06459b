// The platform layer's connection to the online layer: the service "System",
// which starts the online backend (retrying once a second), pumps its
// callbacks every frame, keeps the user's statistics requested, and reports
// the language and the overlay.
#pragma once
#include "engine/core/types.h"
#include "os/online/online.h"
#include "platform/event.h"
#include "platform/online_state.h"
#include "platform/service.h"
#include "platform/singleton.h"
#include <string>
#include <string_view>

namespace PlatformLib {

class SystemBase : public Service {
public:
    explicit SystemBase(std::string_view name = "System");
    virtual bool CanUseOnline() { return true; }
    virtual void SetSystemFlag(bool flag) { systemFlag = flag ? 1 : 0; }
    virtual void OnSystemEvent(Qd::s32) {}

    Event<> OverlayActivated;
    Event<> OverlayDeactivated;
    std::string languageCode = "en-us";
    Qd::s32 systemFlag = -1;
};

struct LanguageEntry {
    const char* onlineName;
    Qd::s32 id;
    const char* code;
};
// The row for a language name as the online layer reports it (exact,
// case-sensitive); null for any other name.
const LanguageEntry* FindLanguage(std::string_view onlineName);

class SteamSystem : public SystemBase, public Singleton<SteamSystem>, private Qd::OsOnlineListener {
public:
    // The build number the crash note records.
    static constexpr Qd::u32 kBuildId = 1;

    SteamSystem();
    ~SteamSystem() override;
    void Delete() override { delete this; }

    bool Init(double dt) override;
    bool Update(double dt) override;
    bool UpdateStopping(double dt) override;

    Qd::s32 LanguageId() const { return m_languageId; }
    bool OverlayActive() const { return m_overlayActive != 0; }
    Qd::s32 StatsRequestCount() const { return m_statsRequests; }
    // True from the start until the first sign-in attempt has ended (the
    // title says "connecting" meanwhile).
    bool Connecting() const { return m_connecting; }
    double StatsTimer() const { return m_statsTimer; }

private:
    void onUserStatsReceived(const Qd::OsUserStatsReceived& e) override;
    void onUserStatsUnloaded(const Qd::OsUserStatsUnloaded& e) override;
    void onOverlayActivated(const Qd::OsOverlayActivated& e) override;
    void onOnlineStateChanged(const Qd::OsOnlineStateChanged& e) override;
    void listen();
    // The online flag from the online layer, its notification on a change.
    void followOnlineState();

    Qd::OsOnline* m_listening = nullptr;
    Qd::u64 m_listeningSerial = 0;
    Qd::s32 m_lastInitFailure = 0;
    Qd::s32 m_statsRequests = 0;
    double m_statsTimer = 0.0;
    Qd::s32 m_languageId = 1;
    Qd::u8 m_overlayActive = 0;
    bool m_connecting = true;
};

} // namespace PlatformLib
