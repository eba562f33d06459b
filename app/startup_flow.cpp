#include "app/startup_flow.h"

#include "app/application.h"
#include "app/end_of_game_sources.h"
#include "app/flow_loader.h"
#include "app/friends_wiring.h"
#include "app/services.h"
#include "app/table_game.h"
#include "engine/io/file_system.h"
#include "game/menus/main_menu.h"
#include "game/menus/startup_flows.h"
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
    appServices().gui->loadGameConfig();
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
    s.gui->start();
    s.gui->loadSounds();
    s.gui->loadSkinHandlers();
    s.game->prepareCatalogue();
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
    GameFlowObject* next = appServices().gui->createMainMenu();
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
    appServices().game->startDownloadedData(appDataEndpoint());
    m_step = 6;
}

} // namespace Qd
