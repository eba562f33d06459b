#include "app/services.h"
#include "engine/core/pad.h"
#include "engine/io/config.h"
#include "engine/io/file_system.h"
#include "gui/framework/game_config.h"
#include "os/audio/audio.h"
#include "platform/logger.h"
#include "table/sound/sound_player.h"

#include <string>

namespace Qd {

namespace {
// The sound player on the desktop's sound device (silent when none opens).
class PlayerSound : public AppSound {
public:
    void init() override
    {
        sndInit(osCreateSdlAudioEngine());
        if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
            PlatformLib::LogLine(*log, "Sound output: %n channels", std::to_string(sndAudioOutput().outputChannels));
        sndRegisterPackage("data_steam/sfx.qdp|");
    }
    void update(float dt) override { sndUpdate(dt); }
    void shutdown() override { sndShutdown(); }
    void registerPackage(const std::string& path) override { sndRegisterPackage(path); }
};

AppInput g_input;
AppProfile g_profile;
PlayerSound g_sound;
AppGui g_gui;
AppGame g_game;
AppServices g_services;
} // namespace

void AppInput::update(float dt) { qdPadsUpdate(dt); }

void AppGui::registerClasses() { cClassRTIBase::RegisterAll(); }

void AppGui::loadGameConfig()
{
    PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing();
    const bool present = qdDefaultFileSystem->exists(qdStringFromText(kGameConfigFile));
    guiLoadGameConfig();
    if (!log)
        return;
    if (!present) {
        PlatformLib::LogLine(*log, "Game configuration not read: %n", std::string(kGameConfigFile));
        return;
    }
    String title;
    String::fromUcs2(title, guiGameConfig().TitleName.view());
    PlatformLib::LogLine(*log, "Game configuration read: TitleName = %n",
                         std::string(title.data ? title.data : "", static_cast<size_t>(title.length)));
}

void AppGui::shutdown()
{
    guiGameConfig().ReleasePreviewTables();
    cClassRTIBase::TeardownAll();
}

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

void AppProfile::resetGraphicsSection(s32 dw, s32 dh)
{
    desktopWidth = dw;
    desktopHeight = dh;
    width = dw;
    height = dh;
}

AppServices& appServices() { return g_services; }

void appSetServices(const AppServices& s)
{
    g_services = s;
    if (!g_services.input)
        g_services.input = &g_input;
    if (!g_services.profile)
        g_services.profile = &g_profile;
    if (!g_services.sound)
        g_services.sound = &g_sound;
    if (!g_services.gui)
        g_services.gui = &g_gui;
    if (!g_services.game)
        g_services.game = &g_game;
}

} // namespace Qd
