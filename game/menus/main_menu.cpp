/*
 * Runs the main menu phase. A flow object receives the load, start, update, render and unload
 * steps and passes them to a menu object, which opens the first screen, keeps the music going and
 * asks to quit when the online layer is missing. The flow either takes over a menu whose layers
 * are loaded already or builds its own and fills it from main_menu.cfg in its load step. Loading
 * must come before start, because start activates the layers that loading created. Unload stops
 * and deletes the menu, after which the steps that test the menu pointer pass over it.
 */
#include "game/menus/main_menu.h"

#include "game/flow/flow_shell.h"
#include "game/menus/signin_manager.h"
#include "game/menus/skin.h"
#include "game/menus/sound_set.h"
#include "game/meta/avatar_textures.h"
#include "gui/framework/gui_log.h"
#include "gui/framework/message_box.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/screen_layer.h"
#include "os/online/online.h"
#include "platform/logger.h"
#include "platform/online_players.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "platform/system_service.h"
#include "table/catalogue/table_catalogue.h"
#include "table/sound/sound_player.h"
#include "table/util/table_arena.h"

const char* const kMenuNotAvailableText = "NO_STEAM_CLIENT";

namespace {

void registerMainMenu(tClassRTI& rti) { rti.AddParent(cTEVMenuObject::GetStaticClassRTI()); }
cRTIObjectRef createMainMenu() { return cRTIObjectRef{new cGUIMainMenuObject(false), cGUIMainMenuObject::GetStaticClassRTI()}; }
void destroyMainMenu(cRTIObjectRef& ref)
{
    delete static_cast<cGUIMainMenuObject*>(ref.object);
    ref.object = nullptr;
    ref.rti = nullptr;
}
tClassRTI g_mainMenuRti("cGUIMainMenuObject", registerMainMenu, createMainMenu, destroyMainMenu);

// Null when there is no parameter holder or when it is of another class, so callers have to test
// the result.
cTEVGUIParamHolder* gameHolder() { return dynamic_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder()); }

cTEVScreenLayer* asScreenLayer(GUI::cGUILayer* l)
{
    // The class check comes before the static_cast because the layer is known only by its
    // interface here; a null layer gives null.
    return l && l->GetClassRTI()->IsA(cTEVScreenLayer::GetStaticClassRTI()) ? static_cast<cTEVScreenLayer*>(l) : nullptr;
}

void quitAnswer(void*, cGUIMsgBoxProcess*)
{
    // Runs when the box button is pressed. Both arguments go unused, as the shell is looked up at
    // that moment and may be absent, in which case the choice is only logged.
    if (Qd::FlowShell* shell = Qd::flowShell())
        shell->requestQuit();
    else
        guiLog("menus: quit chosen, but the program has no quit request");
}

bool messageBoxLayerPresent() { return cGUIMsgBoxLayer::Instance() != nullptr; }

} // namespace

cClassRTIBase* cGUIMainMenuObject::GetStaticClassRTI() { return &g_mainMenuRti; }
cClassRTIBase* cGUIMainMenuObject::GetClassRTI() const { return &g_mainMenuRti; }

cGUIMainMenuObject::cGUIMainMenuObject(bool startup) : fromStartup(startup ? 1 : 0) { stereoLayers = 1; }

cGUIMainMenuObject::~cGUIMainMenuObject()
{
    // Gives back the counted reference taken in Start. Stop leaves it in place, so the camera
    // lookup still has its layer until the menu is deleted.
    if (screenLayer)
        screenLayer->Release();
}

// Static because it is registered as an event handler with the menu as its argument. The argument
// is not needed: the skin is chosen again from the global table id.
void cGUIMainMenuObject::OnCatalogueChanged(void*) { guiSelectSkin(guiCurrentTableId); }

void cGUIMainMenuObject::Start()
{
    cTEVMenuObject::Start();
    PlatformLib::Event<>& changed = tableCatalog().changed;
    // Removing before adding keeps a single registration when Start runs again without a Stop
    // between.
    changed.RemoveHandler(this);
    changed.PushHandler(this, &cGUIMainMenuObject::OnCatalogueChanged);
    Qd::tableArenaReset();
    // The last qualifying screen layer.
    if (GUI::cGUILayer* found = menuFindScreenLayer()) {
        // The lookup returned a counted reference, so the one held from an earlier Start is
        // released before it is overwritten.
        if (screenLayer)
            screenLayer->Release();
        screenLayer = found;
    }
    guiSetSkinTable(-1);
    // The online layer is the platform's: without any backend the game
    // cannot run its boards, profile or achievements.
    PlatformLib::SteamSystem::Instance();
    // The base Start has already made the layers active at this point, but no screen is opened and
    // no music is started when the online layer is missing.
    if (!Qd::osOnline()) {
        FailNotAvailable();
        return;
    }
    const char* screen = fromStartup ? "TitleScreen" : "CollectionScreen";
    if (!fromStartup) {
        guiSoundSet().musicWanted = 1;
        guiSoundSet().PlayMusic();
    }
    if (cTEVScreenLayer* layer = asScreenLayer(screenLayer)) {
        Qd::PureString name = Qd::qdStringFromText(screen);
        // A screen name the layer does not know leaves firstScreen as it was, and on a first start
        // the log line below then reports that there is no first screen yet.
        if (layer->ScreenNamed(name)) {
            layer->ShowScreenReset(name, 0);
            firstScreen = screen;
        }
    }
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*log, "Main menu: %n (%n)", *firstScreen ? firstScreen : "no first screen yet",
                             screenLayer ? "screen layer found" : "no screen layer");
    // The base Start refreshed the layers once, but a screen layer joins the active list only when
    // a screen is up, so the refresh is repeated now that one may have been shown.
    RefreshLayers();
    TextureManager::Instance()->Purge();
}

void cGUIMainMenuObject::FailNotAvailable()
{
    // Set on both paths below, so NotAvailable() answers true whether the user gets a box or the
    // shell is told directly.
    notAvailable = 1;
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*log, "Main menu: the online layer is not available (%n): quitting", kMenuNotAvailableText);
    // With a message box layer the quit waits for the user's answer, which arrives in quitAnswer.
    // Without one nobody could answer, so the shell is told at once.
    if (messageBoxLayerPresent()) {
        auto* box = new cGUIMsgBoxProcess(Qd::qdStringFromText(kMenuNotAvailableText), 1, 1);
        box->AddButton(Qd::qdStringFromText("MBOK"), 0, this, &quitAnswer);
        PlatformLib::PPlatform::Instance()->GetProcessManager().AddProcess(box);
        return;
    }
    // No box to answer: the reason goes to the log and standard error.
    if (Qd::FlowShell* shell = Qd::flowShell())
        shell->failStart("the online layer is not available");
    else
        guiLog("menus: the online layer is not available, and the program has no shell to quit");
}

void cGUIMainMenuObject::Stop()
{
    // The handlers go first, so a catalogue change during the shutdown cannot reach a menu whose
    // layers are being released.
    tableCatalog().changed.RemoveHandler(this);
    SigninManager::Instance()->second.RemoveHandler(this);
    cTEVMenuObject::Stop();
    guiSoundSet().StopMusic();
    // Update calls PlayMusic as long as this flag is set, so stopping the music alone would not be
    // enough if another update followed.
    guiSoundSet().musicWanted = 0;
}

void cGUIMainMenuObject::Update(float dt)
{
    cTEVMenuObject::Update(dt);
    PlatformLib::SteamOnline::Instance();
    if (guiSoundSet().musicWanted)
        guiSoundSet().PlayMusic();
    if (guiSkinRefreshRequested) {
        // Cleared before the skin is selected, so a request raised during the selection is kept
        // for the next update instead of being lost.
        guiSkinRefreshRequested = false;
        guiSelectSkin(guiCurrentTableId);
    }
}

void cGUIMainMenuObject::Render()
{
    const Qd::u32 flags = kTEVRenderMainMenu;
    GUI::guiBeginRenderPass(flags);
    // Nothing lies behind the main menu: the frame starts from the clear
    // colour, or what earlier frames drew where the backdrop does not reach
    // (a left screen's texts, its entering clips) would stay on the target.
    GUI::guiClearTarget();
    SetupStereoCamera();
    RenderLayers(flags);
    GUI::guiApplyPostProcess();
    // Drawn after the post process, so the message boxes are not affected by it.
    RenderOverlayPass(flags);
}

// The added bit makes RenderLayers run the snap layer's second pass before the layers draw, and
// tells the layers which pass they are in.
void cGUIMainMenuObject::RenderOverlayPass(Qd::u32 flags) { RenderLayers(flags | kTEVRenderMessageBoxPass); }

// ---- The flow object.

cGUIMainMenuGameFlowObject::cGUIMainMenuGameFlowObject(cGUIMainMenuObject* given, cTEVDefaultLayersHolder* holder,
                                                       bool fromStartup)
{
    if (given) {
        menu = given;
        defaultLayers = holder;
        // The given menu has its layers already, so load() must not read the configuration a
        // second time.
        loadLayers = 0;
        return;
    }
    menu = new cGUIMainMenuObject(fromStartup);
    cTEVGUIParamHolder* h = gameHolder();
    // Stays null when the holder is of another class or its default layers are already shown; the
    // later steps then leave them alone.
    defaultLayers = h && !h->defaultLayers.shown ? &h->defaultLayers : nullptr;
    loadLayers = 1;
}

// Safe after unload(), which sets the pointer to null.
cGUIMainMenuGameFlowObject::~cGUIMainMenuGameFlowObject() { delete menu; }

int cGUIMainMenuGameFlowObject::load(Qd::LoadList& list)
{
    if (loadLayers) {
        if (defaultLayers) {
            GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
            defaultLayers->Load(h ? h->GetConfigFolder() : Qd::PureString(), h ? h->GetLoadEvents() : nullptr);
        }
        // The list must be read first, since Load walks the layers that it creates.
        menu->LoadLayers(Qd::qdStringFromText("main_menu.cfg"));
        menu->Load(&list);
    }
    cGUISoundSet& sounds = guiSoundSet();
    // An id of -1 stands for a sample not loaded yet, so a later menu reuses the music sample.
    if (sounds.sampleIds[cGUISoundSet::Music] == -1)
        sounds.sampleIds[cGUISoundSet::Music] =
            sndFindOrLoadSample(false, -1, cGUISoundSet::kEntries[cGUISoundSet::Music].name);
    return 0;
}

void cGUIMainMenuGameFlowObject::finishLoad(Qd::ResourceSet&)
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (defaultLayers)
        defaultLayers->FinishLoad(h ? h->GetUploadContext() : nullptr);
    // The null argument does no harm: the base FinishLoad ignores it and fetches the upload
    // context itself.
    if (menu)
        menu->FinishLoad(nullptr);
}

void cGUIMainMenuGameFlowObject::createDeviceObjects()
{
    if (menu)
        menu->RestoreDeviceObjects();
}

void cGUIMainMenuGameFlowObject::start()
{
    // Every table sound left over from play ends.
    sndPauseCategory(0);
    // Both categories are paused before either is stopped, as the stop calls work on paused
    // sounds; the samples are released last, once nothing plays them.
    sndPauseCategory(1);
    sndStopPausedCategory(0);
    sndStopPausedCategory(1);
    sndReleaseUnusedSamples();
    if (defaultLayers && !defaultLayers->shown)
        defaultLayers->Show();
    if (menu)
        menu->Start();
}

void cGUIMainMenuGameFlowObject::releaseDeviceObjects()
{
    if (menu)
        menu->ReleaseDeviceObjects();
}

void cGUIMainMenuGameFlowObject::unload()
{
    if (!menu)
        return;
    // Stop must run before the delete, because it takes the layers out of the GUI and removes the
    // event handlers that point at this menu.
    menu->Stop();
    delete menu;
    menu = nullptr;
}

void cGUIMainMenuGameFlowObject::update(float dt)
{
    if (menu)
        menu->Update(dt);
}

void cGUIMainMenuGameFlowObject::preRender()
{
    if (menu)
        menu->PreRender();
}

void cGUIMainMenuGameFlowObject::render()
{
    if (menu)
        menu->Render();
}

void cGUIMainMenuGameFlowObject::onDisplayResized()
{
    if (menu)
        menu->RefreshLayers();
}
