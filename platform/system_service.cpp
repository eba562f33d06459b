/*
 * Brings up the online backend and mirrors its state into the platform layer. Init retries until
 * the backend starts, then picks the language; Update pumps the backend's callbacks, refreshes the
 * shared online flag and asks for user statistics when none are pending. The callbacks arrive
 * through the listener interface and feed the same counters and flags that Update reads.
 * UpdateStopping shuts the backend down and clears the online flag.
 */
#include "platform/system_service.h"
#include "os/core/debug.h"
#include "os/online/crash_note.h"
#include "platform/logger.h"
#include "platform/online_players.h"
#include <cstring>

namespace PlatformLib {

namespace {

// An id alone does not identify a row: 7 stands for both brazilian and portuguese, and several
// languages share 1 with english while keeping their own code. 0 is a real id, japanese, so it
// cannot serve as "none".
const LanguageEntry kLanguages[] = {
    {"brazilian", 7, "pt-br"}, {"bulgarian", 1, "eu-es"}, {"czech", 1, "hr-hr"},     {"danish", 14, "da-dk"},
    {"dutch", 6, "nl-be"},     {"english", 1, "en-us"},   {"finnish", 12, "fi-fi"},  {"french", 2, "fr-fr"},
    {"german", 4, "de-de"},    {"hungarian", 1, "hu-hu"}, {"italian", 5, "it-it"},   {"japanese", 0, "ja-jp"},
    {"koreana", 9, "ko-kr"},   {"norwegian", 15, "nb-no"}, {"polish", 16, "pl-pl"},  {"portuguese", 7, "pt-pt"},
    {"romanian", 1, "ro-ro"},  {"russian", 8, "ru-ru"},   {"schinese", 11, "zh-cn"}, {"spanish", 3, "es-es"},
    {"swedish", 13, "sv-se"},  {"tchinese", 10, "zh-tw"}, {"thai", 1, "th-th"},      {"turkish", 1, "tr-tr"},
};

// The online layer's warnings go to the debug output, one line each.
void onWarning(Qd::s32 severity, const char* text)
{
    // As one bounded line: the text is cut to fit a 64 KiB buffer.
    std::string body = text ? text : "";
    // 65000 leaves 536 bytes of the 65536 for the prefix, the severity and the newline.
    if (body.size() > 65000)
        body.resize(65000);
    std::string line = "[" + std::to_string(severity) + "] ONLINE_API : " + body + "\n";
    Qd::osDebugOutput(line.c_str());
}

// False as well when there is no backend or no utils, so a true answer also tells the caller that
// online is not null.
bool isThisApplication(Qd::OsOnline* online, Qd::u64 gameId)
{
    Qd::OsOnlineUtils* utils = online ? online->utils() : nullptr;
    return utils && gameId == static_cast<Qd::u64>(utils->appId());
}

} // namespace

const LanguageEntry* FindLanguage(std::string_view onlineName)
{
    for (const LanguageEntry& e : kLanguages)
        if (onlineName == e.onlineName)
            return &e;
    return nullptr;
}

SystemBase::SystemBase(std::string_view name) : Service(name) {}

SteamSystem::SteamSystem()
{
    languageCode = "en-us";
    listen();
}

SteamSystem::~SteamSystem()
{
    // The kept pointer may outlive its backend, so it is dereferenced only after it proves equal
    // to the current one. The serial then tells apart a new backend that sits at the same address
    // and never had this listener.
    if (m_listening && m_listening == Qd::osOnline() && m_listening->serial() == m_listeningSerial)
        m_listening->removeListener(this);
}

void SteamSystem::listen()
{
    Qd::OsOnline* online = Qd::osOnline();
    // Calling this again for the same backend does nothing, so the listener is added once per
    // backend; a new pointer or a new serial registers it anew.
    if (online && (online != m_listening || online->serial() != m_listeningSerial)) {
        online->addListener(this);
        m_listening = online;
        m_listeningSerial = online->serial();
    }
}

bool SteamSystem::Init(double)
{
    // A fatal signal leaves a note in the player's data folder.
    Qd::osInstallCrashNote(Qd::osOnlineDataFolder(), kBuildId);
    // The constructor may have run before a backend existed, or the backend may have changed
    // since.
    listen();
    Qd::OsOnline* online = Qd::osOnline();
    // Before init: what the start of the store has to say is heard too.
    if (online)
        online->setWarningHook(&onWarning);
    if (!online || !online->init()) {
        // Logged once per reason: the retries go on every second.
        Qd::s32 status = online ? static_cast<Qd::s32>(online->initStatus()) : -1;
        // Busy means the first attempt is still running, so Connecting() stays true; any other
        // failure ends it.
        if (status != static_cast<Qd::s32>(Qd::OsOnlineStatus::Busy))
            m_connecting = false;
        if (status != m_lastInitFailure) {
            m_lastInitFailure = status;
            if (SteamLogger* log = SteamLogger::Existing()) {
                if (status == static_cast<Qd::s32>(Qd::OsOnlineStatus::Busy))
                    LogLine(*log, "Online layer: signing in");
                else
                    LogLine(*log, "Online layer not started: %n", online ? online->initStatusText() : "no backend");
            }
        }
        // A sign-in under way is asked after again next frame (the ask does
        // not wait); a failed one once a second.
        if (status != static_cast<Qd::s32>(Qd::OsOnlineStatus::Busy))
            Postpone();
        return false;
    }
    // Forgetting the last failure lets the same reason be logged again if a later start fails.
    m_lastInitFailure = 0;
    m_connecting = false;
    // Set before the lookup, so a missing apps interface or a language outside the table leaves
    // English.
    m_languageId = 1;
    languageCode = "en-us";
    if (Qd::OsOnlineApps* apps = online->apps()) {
        if (const LanguageEntry* e = FindLanguage(apps->currentGameLanguage())) {
            m_languageId = e->id;
            languageCode = e->code;
        }
    }
    online->setWarningHook(&onWarning);
    followOnlineState();
    return true;
}

void SteamSystem::followOnlineState()
{
    Qd::OsOnline* online = Qd::osOnline();
    Qd::OsOnlineUser* user = online ? online->user() : nullptr;
    // No backend or no user counts as offline.
    const Qd::u8 now = user && user->loggedOn() ? 1 : 0;
    AppOnlineState& state = appOnlineState();
    if (now == state.online)
        return;
    // Stored before the event is raised: handlers read the new value, and a nested call finds no
    // change and returns.
    state.online = now;
    state.stateChanged.Raise();
}

bool SteamSystem::Update(double dt)
{
    Qd::OsOnline* online = Qd::osOnline();
    if (online)
        online->runCallbacks();
    // Polled after the callbacks, so a login change that came without an event is still noticed in
    // the same frame.
    followOnlineState();
    // A successful request keeps the count at 1, which stops further requests until a failed
    // answer or an unload resets it to 0.
    if (m_statsRequests != 0)
        return false;
    m_statsTimer -= dt;
    if (m_statsTimer > 0.0)
        return false;
    Qd::OsOnlineUserStats* stats = online ? online->userStats() : nullptr;
    PlayerManager* players = PlayerManager::Existing();
    PlayerBase* active = players ? players->GetActivePlayer() : nullptr;
    // If the request is not accepted, the count stays 0 and the timer stays at or below zero, so
    // the next Update tries again.
    if (stats && active && active->LoginState() != NotSignedIn && stats->requestCurrentStats())
        ++m_statsRequests;
    return false;
}

bool SteamSystem::UpdateStopping(double)
{
    if (Qd::OsOnline* online = Qd::osOnline())
        online->shutdown();
    // Offline from here, without a notification: no screen leaves, and no
    // prompt opens, while the program stops.
    appOnlineState().online = 0;
    return true;
}

void SteamSystem::onOnlineStateChanged(const Qd::OsOnlineStateChanged& e)
{
    if (SteamLogger* log = SteamLogger::Existing())
        LogLine(*log, "Online: %n", Qd::osOnlineStateName(e.state));
    // The flag is brought up to date first, so userChanged handlers see the current online value,
    // and stateChanged comes before userChanged.
    followOnlineState();
    if (e.state == Qd::OsOnlineState::SignedIn || e.state == Qd::OsOnlineState::SignedOut)
        appOnlineState().userChanged.Raise();
}

void SteamSystem::onUserStatsReceived(const Qd::OsUserStatsReceived& e)
{
    Qd::OsOnline* online = Qd::osOnline();
    if (!isThisApplication(online, e.gameId))
        return;
    if (!online->userStats() || e.result != Qd::kOsResultOk) {
        m_statsRequests = 0;
        // A failed answer waits ten seconds of Update time before asking again; a good one leaves
        // the count at 1 and asks no more.
        m_statsTimer = 10.0;
    }
}

void SteamSystem::onUserStatsUnloaded(const Qd::OsUserStatsUnloaded&)
{
    m_statsRequests = 0;
    // A zero timer lets the next Update request the statistics again without a wait.
    m_statsTimer = 0.0;
}

void SteamSystem::onOverlayActivated(const Qd::OsOverlayActivated& e)
{
    m_overlayActive = e.active ? 1 : 0;
    if (e.active)
        OverlayActivated.Raise();
    else
        OverlayDeactivated.Raise();
}

} // namespace PlatformLib
