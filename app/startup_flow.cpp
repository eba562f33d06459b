#include "app/startup_flow.h"

#include "app/application.h"
#include "app/end_of_game_sources.h"
#include "game/flow/flow_loader.h"
#include "app/friends_wiring.h"
#include "app/services.h"
#include "app/table_game.h"
#include "app/render_gl.h"
#include "engine/io/file_system.h"
#include "game/menus/main_menu.h"
#include "game/menus/skin.h"
#include "game/menus/sound_set.h"
#include "game/menus/startup_flows.h"
#include "gui/framework/game_config.h"
#include "gui/framework/gui.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/param_holder.h"
#include "platform/logger.h"
#include "platform/tss_data.h"
#include "game/meta/achievements.h"
#include "gui/framework/splash_scene.h"
#include "platform/string_utils.h"
#include "platform/system_service.h"
#include "table/util/text_list.h"

namespace Qd {

std::string appPublicDataHost = "https://data.kevala2.invalid";
std::string appDebugDataHost = "https://data-test.kevala2.invalid";

AppState& appState()
{
    static AppState state;
    return state;
}

namespace {
void onOverlayActivated(void* context) { static_cast<AppState*>(context)->overlayOpen = 1; }
void onOverlayDeactivated(void* context) { static_cast<AppState*>(context)->overlayOpen = 0; }
} // namespace

void appStartServices()
{
    AppState& s = appState();
    s.language = "en-us";
    s.fallbackLanguage = "en-us";
    s.pendingSaves = 0;
    s.cursorShowRequests = 0;
    PlatformLib::SteamSystem* system = PlatformLib::SteamSystem::Instance();
    system->OverlayActivated.Subscribe(&s, &onOverlayActivated);
    system->OverlayDeactivated.Subscribe(&s, &onOverlayDeactivated);
}

void appStopServices()
{
    AppState& s = appState();
    if (PlatformLib::SteamSystem* system = PlatformLib::SteamSystem::Existing()) {
        system->OverlayActivated.Unsubscribe(&s);
        system->OverlayDeactivated.Unsubscribe(&s);
    }
}

bool appIsFullyLocalisedLanguage()
{
    static const char* const full[] = {"en-us", "fr-fr", "it-it", "de-de", "es-es"};
    for (const char* l : full)
        if (appState().language == l)
            return true;
    return false;
}

std::string appDataEndpoint()
{
    bool debug = PlatformLib::FindCommandLineOption("-DebugPTSData") >= 0;
    return (debug ? appDebugDataHost : appPublicDataHost) + "/steam_kvl2/PTSData";
}

// ---- The subsystems the start-up steps start: the game configuration,
// the GUI with its parameter holder, sounds and skin handlers, and the main
// menu the start-up hands over to.

namespace {

void logLine(const std::string& line)
{
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*log, "%n", line);
}

// Into the program's one configuration object.
void loadGameConfig()
{
    const bool present = qdDefaultFileSystem->exists(qdStringFromText(kGameConfigFile));
    guiLoadGameConfig();
    if (!present) {
        logLine(std::string("Game configuration not read: ") + kGameConfigFile);
        return;
    }
    String title;
    String::fromUcs2(title, guiGameConfig().TitleName.view());
    logLine("Game configuration read: TitleName = " +
            std::string(title.data ? title.data : "", static_cast<size_t>(title.length)));
}

} // namespace

void appStartGui()
{
    if (!appGlobals().mainMenuStart)
        return;
    GUI::cGUI& gui = GUI::guiInstance();
    if (gui.ParamHolder())
        return;
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();
    auto* holder = new cTEVGUIParamHolder();
    if (auto* r = dynamic_cast<GlRenderer*>(appServices().renderer)) {
        holder->device = r->device();
        // Touch rays and the screens' cameras use the back buffer's size.
        holder->displayWidth = r->displayManager().width;
        holder->displayHeight = r->displayManager().height;
    }
    // The menus read the keys and the mouse of the game's window (table play
    // attaches displays of its own to the first pad record). Set before the
    // start, whose input reset reads it: an earlier run's window is gone.
    AppRenderer* r = appServices().renderer;
    gui.Input().EngineSource().display = r ? r->display() : nullptr;
    gui.Init(holder);
}

namespace {

// "skin_handlers.cfg" of the GUI configuration folder.
void loadSkinHandlers()
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    const PureString folder = h ? h->GetConfigFolder() : qdStringFromText("data_steam/gui_cfg.qdp|");
    std::string path(folder.data ? folder.data : "", static_cast<size_t>(folder.length));
    path += "skin_handlers.cfg";
    if (guiLoadSkinHandlers(PureString(path.data(), static_cast<s32>(path.size()))) == 0)
        guiApplySkins();
}

} // namespace

GameFlowObject* appCreateMainMenu(bool fromStartup) { return new cGUIMainMenuGameFlowObject(nullptr, nullptr, fromStartup); }

// ---- The start-up flow object

void InitAppObject::update(float dt)
{
    switch (m_step) {
    case 0: step0(); break;
    case 1: step1(); break;
    case 2: step2(); break;
    case 3: step3(); break;
    case 4: step4(); break;
    case 5: step5(); break;
    case 6: step6(); break;
    case 7: step7(); break;
    case 8: step8(); break;
    default: step9(); break;
    }
}

void InitAppObject::render()
{
    if (AppRenderer* r = appServices().renderer)
        r->clear();
}

void InitAppObject::step1()
{
    appState().dataFolder = "data_steam/";
    m_step = 2;
}

void InitAppObject::releaseErrorHandler()
{
    if (qdDefaultFileSystem->errorHandler() == &m_errorHandler)
        qdDefaultFileSystem->setErrorHandler(nullptr);
}

void InitAppObject::step3()
{
    qdDefaultFileSystem->setErrorHandler(&m_errorHandler);
    loadGameConfig();
    m_step = 4;
}

void InitAppObject::step4()
{
    appState().language = "en-us";
    m_step = 5;
}

void InitAppObject::step5() { m_step = 6; }

void InitAppObject::step6()
{
    appState().online = 1;
    m_step = 7;
}

void InitAppObject::step7()
{
    AppServices& s = appServices();
    s.sound->registerPackage("data_steam/sfx.qdp|");
    LoadList& list = qdFlowLoader().loadList();
    list.addSearchPrefix(appState().dataFolder);
    list.addSearchPrefix("");
    appStartGui();
    guiSoundSet().Load();
    loadSkinHandlers();
    appPrepareCatalogue();
    appInstallEndOfGameSources();
    achievementsStart();
    m_step = 8;
}

void InitAppObject::step8()
{
    appStartFriendsHolders();
    m_step = 9;
}

void InitAppObject::step9()
{
    FlowLoader& loader = qdFlowLoader();
    if (loader.pending() || loader.state() != FlowLoader::Idle)
        return;
    // The game starts at the main menu's title screen; the menus choose
    // the table and how it is played. The game's own main menu is reached
    // through the splash, which loads the menu behind it.
    GameFlowObject* next = appGlobals().mainMenuStart ? appCreateMainMenu(true) : nullptr;
    if (dynamic_cast<cGUIMainMenuGameFlowObject*>(next)) {
        delete next;
        static cGUISplashScene splash;
        next = new cGUIStarterObject(&splash);
    }
    if (next) {
        loader.start(next);
        // Step 9 stays current: repeats find the loader busy and wait.
    }
}

void SteamInitAppObject::step4()
{
    AppState& s = appState();
    s.language = PlatformLib::SteamSystem::Instance()->languageCode;
    currentLanguageCode.set(PureString(s.language.data(), static_cast<s32>(s.language.size())));
    textListsLoad(*qdDefaultFileSystem, qdStringFromText(kGuiTextListBase));
    m_step = 5;
}

void SteamInitAppObject::step5()
{
    // The transport exists; its address is the player's setting.
    PlatformLib::SteamTSSData::Instance();
    m_step = 6;
}

} // namespace Qd
