#include "app/services.h"

#include "app/render_gl.h"
#include "app/startup_flow.h"
#include "engine/io/file_system_general.h"
#include "engine/io/io_limits.h"
#include "game/flow/flow_loader.h"
#include "game/meta/user_profile.h"
#include "engine/config_objects/config_reader.h"
#include "os/online/online.h"
#include "platform/online_remote_files.h"
#include "platform/platform.h"
#include "platform/storage_keys.h"
#include "table/input/input_state.h"
#include "engine/core/pad.h"
#include "engine/io/config.h"
#include "engine/io/file_system.h"
#include "engine/config_objects/game_config.h"
#include "os/audio/audio.h"
#include "platform/logger.h"
#include "table/sound/sound_player.h"

#include <memory>
#include <string>

namespace Qd {

namespace {
AppInput g_input;
AppSound g_sound;
AppServices g_services;
} // namespace

void AppInput::update(float dt) { qdPadsUpdate(dt); }

void AppSound::init()
{
    sndInit(osCreateSdlAudioEngine());
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*log, "Sound output: %n channels", std::to_string(sndAudioOutput().outputChannels));
    sndRegisterPackage("data_steam/sfx.qdp|");
}
void AppSound::update(float dt) { sndUpdate(dt); }
void AppSound::shutdown() { sndShutdown(); }
void AppSound::registerPackage(const std::string& path) { sndRegisterPackage(path); }

void AppInput::stopAllRumble()
{
    for (s32 i = 0; i < kPadCount; ++i) {
        PadRecord& p = qdPad(i);
        if (p.sentLeft || p.sentRight) {
            p.requestedLeft = 0;
            p.requestedRight = 0;
            qdPadUpdateVibration(p, i);
        }
    }
}

// ---- The profile

namespace {

// The stores the profile's jobs use; they outlive every job of a run.
PlatformLib::PlayerProfileStores g_profileStores;

void profileLog(const std::string& line)
{
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*log, "%n", line);
}

// The profile key of the game configuration ("Storage.ProfileKey").
bool readProfileKey(PlatformLib::BlobKey& key)
{
    // Before the engine start sizes the default file system's stream pool.
    auto* general = static_cast<FileSystem_General*>(qdDefaultFileSystem);
    if (general->fileStreamCount() == 0)
        general->setStreamSlots(FileStreamPoolSize);
    if (!qdDefaultFileSystem->exists(qdStringFromText(kGameConfigFile)))
        return false;
    cGUIDefaultConfigLoader loader;
    ConfigStruct* config = loader.Load(qdStringFromText(kGameConfigFile), nullptr);
    PlatformLib::StorageKeys keys;
    const bool ok = config && PlatformLib::ReadStorageKeys(*config, keys) == PlatformLib::StorageKeysStatus::Ok;
    loader.Release(config);
    if (ok)
        key = keys.profile;
    return ok;
}

// Where the profile is stored: the online layer's remote storage and the
// local copy's folder, for the player this machine knows. Without the
// profile key nothing is read or written.
PlatformLib::ProfileStorage profileStorage()
{
    PlatformLib::BlobKey key;
    if (!readProfileKey(key)) {
        profileLog("Profile key missing from the game configuration: the profile is neither read nor stored");
        return PlatformLib::ProfileStorage{};
    }
    return PlatformLib::PlayerProfileStorage(g_profileStores, key, osOnlineDataFolder());
}

// The input merge reads the profile's pad and keyboard controls, the touch
// control and the orientation.
void applyInputSettings(const UserProfileSections& p)
{
    const ControlValues& c = p.control.values();
    InputSettings& s = inputSettings;
    s.flipperBinding = c.bindings[0];
    s.nudgeBinding = c.bindings[1];
    s.launchBinding = c.bindings[2];
    s.digitalLaunchBinding = c.bindings[3];
    s.viewBinding = c.bindings[4];
    s.slowMotionBinding = c.bindings[5];
    s.flickBinding = c.bindings[6];
    s.nudgeSensitivity = c.stickDeadZone;
    s.vibration = c.vibration;
    const auto& k = p.kbControl.values().keys;
    s.leftFlipperKey = k[0];
    s.rightFlipperKey = k[1];
    s.launchKey = k[2];
    s.nudgeUpKey = k[3];
    s.nudgeLeftKey = k[4];
    s.nudgeRightKey = k[5];
    s.viewKey = k[6];
    s.slowMotionKey = k[7];
    s.pauseKey = k[8];
    s.touchControl = p.tableHUD.values().touchControl != 0;
    s.displayRotation = p.steam.values().orientation & 3;
}

void applyVolume(s32 category, float volume) { sndSetCategoryVolume(category, volume); }

} // namespace

void appApplyInputSettings() { applyInputSettings(userProfileSections()); }

void appLoadProfile(s32 desktopWidth, s32 desktopHeight)
{
    // The sections start from their defaults, the display mode from the
    // desktop's.
    userProfileRegisterSections();
    UserProfileSections& p = userProfileSections();
    p.graphics.SetDefaultMode(desktopWidth, desktopHeight);
    p.graphics.SetDefaults();
    UserProfileConfig config;
    config.storage = profileStorage();
    config.pendingSaves = &appState().pendingSaves;
    config.applyVolume = &applyVolume;
    userProfileConfigure(config);
    userProfileLoad();
    // A data folder that cannot be written keeps nothing: the player is told
    // once the menus are up, and no save claims to have been made.
    const std::string folder = osOnlineDataFolder();
    OsOnline* online = osOnline();
    const OsStoreNotice notice = online ? online->storeNotice() : OsStoreNotice::None;
    if ((online && !online->keepsData()) || folder.empty() || !osFolderWritable(folder)) {
        userProfileState().storageNotKept = true;
        userProfileState().storageFull = notice == OsStoreNotice::Full;
        profileLog("The data folder " + folder + " cannot be written: the game plays, but nothing is saved");
    }
    if (notice == OsStoreNotice::SetAside)
        userProfileState().storeSetAside = true;
    if (notice == OsStoreNotice::Newer)
        userProfileState().storeNewer = true;
    if (!PlatformLib::platformDataFilesSetAside().empty())
        userProfileState().dataFilesSetAside = true;
    applyInputSettings(p);
}

void appUnloadProfile()
{
    userProfileUnload();
    userProfileState().profileLoaded = false;
}

AppServices& appServices() { return g_services; }

namespace {
// The flow loader's devices: the program's renderer's loader device stands
// for the renderer's render device.
RenderDevice* programRenderDevice(void* device)
{
    auto* gl = dynamic_cast<GlRenderer*>(g_services.renderer);
    return gl && device && gl->renderDevice() == device ? gl->device() : nullptr;
}
} // namespace

void appSetServices(const AppServices& s)
{
    SceneFlowResources::setProgramDevices(&programRenderDevice);
    g_services = s;
    if (!g_services.input)
        g_services.input = &g_input;
    if (!g_services.sound)
        g_services.sound = &g_sound;
}

} // namespace Qd
