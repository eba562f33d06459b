/*
 * Runs the menu side of table play: it hides the HUD under a screen and brings it back, opens and
 * closes the pause screens, tracks idleness and hands over to the main menu. Start looks up the
 * layers by name and keeps counted references that the other methods work on, and Stop gives the
 * screen layer back. Update settles the HUD and the idle state, while render decides from the
 * screen state whether the GUI draws over the table or as a full screen. menuHandlePauseKeys turns
 * a pause request into ShowPauseScreen or Resume.
 */
#include "game/menus/pause_menu.h"

#include "game/flow/flow_loader.h"
#include "engine/core/pad.h"
#include "game/menus/hotseat_result.h"
#include "game/menus/main_menu.h"
#include "game/menus/pause_screen.h"
#include "game/menus/skin.h"
#include "game/menus/sound_set.h"
#include "game/menus/table_start.h"
#include "gui/framework/hud_layer.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/message_box.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/text_literal.h"
#include "platform/logger.h"
#include "table/input/input_state.h"

#include <algorithm>
#include <cstdlib>

namespace {

void registerPauseMenu(tClassRTI& rti) { rti.AddParent(cTEVMenuObject::GetStaticClassRTI()); }
tClassRTI g_pauseMenuRti("cGUIPauseMenuObject", registerPauseMenu, rtiCreate<cGUIPauseMenuObject>,
                         rtiDestroy<cGUIPauseMenuObject>);

using GUI::text;

float inputIdleSeconds()
{
    GUI::cGUIInputTranslator& in = GUI::guiInstance().Input();
    // The latest of the three input times counts: at running time 100 with inputs at 90, 97 and
    // 40, the idle time is 3.
    return in.runningTime - std::max({in.keyboardTime, in.lastTouchTime, in.lastMouseTime});
}
Qd::s32 automaticIdle() { return 2; }

GUI::cInGameGUILayer* hud(GUI::cGUILayer* l)
{
    if (l && l->GetClassRTI()->IsA(GUI::cInGameGUILayer::GetStaticClassRTI()))
        return static_cast<GUI::cInGameGUILayer*>(l);
    // A played table steps its HUD with itself; the GUI holds the layer
    // that hands the HUD its touches.
    GUI::cGUILayer* touch = GUI::guiInstance().FindLayer(text(Qd::TableHudTouchLayer::kName));
    if (!touch)
        return nullptr;
    auto* input = dynamic_cast<Qd::TableHudTouchLayer*>(touch);
    // The lookup's reference is given back at once, so the HUD returned here is not counted;
    // callers fetch it anew each time instead of storing it.
    touch->Release();
    return input ? &input->Hud() : nullptr;
}

void raiseHudEvent(int which)
{
    // With no parameter holder, or one of another class, the event is dropped.
    if (auto* h = dynamic_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder()))
        h->events[which].Raise();
}

// The HUD shown-and-hidden events of the parameter holder: 0 when a pause
// screen hides the HUD, 1 when none does.
constexpr int kHudHidden = 0;
constexpr int kHudShown = 1;

} // namespace

float (*cGUIPauseMenuObject::s_idleSeconds)() = &inputIdleSeconds;
Qd::s32 (*cGUIPauseMenuObject::s_idleMode)() = &automaticIdle;

cClassRTIBase* cGUIPauseMenuObject::GetStaticClassRTI() { return &g_pauseMenuRti; }
cClassRTIBase* cGUIPauseMenuObject::GetClassRTI() const { return &g_pauseMenuRti; }

cGUIPauseMenuObject::cGUIPauseMenuObject() { stereoLayers = 1; }

cGUIPauseMenuObject::~cGUIPauseMenuObject()
{
    // Only references still held are released; Stop clears screenLayer after releasing it, so it
    // is not released twice. skinOnlyScreen is not counted and needs no release.
    if (infoPaneLayer)
        infoPaneLayer->Release();
    if (inGameLayer)
        inGameLayer->Release();
    if (screenLayer)
        screenLayer->Release();
}

GUI::cGUILayer* cGUIPauseMenuObject::screenLayerLayer() const { return screenLayer; }

const char* cGUIPauseMenuObject::PauseScreenName(Qd::s32 mode)
{
    if (mode == Qd::kGameModeSplitScreen)
        return "SSPauseScreen";
    if (mode == Qd::kGameModeOnline)
        return "MultiPauseScreen";
    return "PauseScreen";
}

void cGUIPauseMenuObject::load()
{
    LoadLayers(text("pause_menu.cfg"));
    Load(nullptr);
}

void cGUIPauseMenuObject::Start()
{
    idleState = 0;
    exitRequested = 0;
    // Settling the state here makes the fixed idle mode 0 read as idle from the start instead of
    // after the first Update.
    UpdateIdleState();
    cTEVMenuObject::Start();
    GUI::cGUI& gui = GUI::guiInstance();
    // A reference left from an earlier Start is released before it is overwritten; the same holds
    // for the other two layers below.
    if (inGameLayer)
        inGameLayer->Release();
    inGameLayer = gui.FindLayer(text("InGameGUI"));
    if (GUI::cInGameGUILayer* h = hud(inGameLayer)) {
        // A shown value of -1 means the HUD is hidden. The event is raised even when the HUD was
        // already up.
        if (h->shown == -1)
            h->ShowHUD(inputKind);
        raiseHudEvent(kHudShown);
    }
    // Table play starts with no screen open.
    if (GUI::cGUILayer* found = menuFindScreenLayer()) {
        if (screenLayer)
            screenLayer->Release();
        // The layer found is counted. One of another class is not kept, so its reference is
        // released just below.
        screenLayer = found->GetClassRTI()->IsA(cTEVScreenLayer::GetStaticClassRTI()) ? static_cast<cTEVScreenLayer*>(found)
                                                                                       : nullptr;
        if (!screenLayer)
            found->Release();
    }
    if (screenLayer && screenLayer->CurrentScreen())
        screenLayer->StopAll();
    if (infoPaneLayer)
        infoPaneLayer->Release();
    infoPaneLayer = gui.FindLayer(text("InfoPane"));
    // This pointer is uncounted and comes from the screen layer, which is why Stop clears it
    // together with that layer.
    skinOnlyScreen = screenLayer ? screenLayer->ScreenNamed(text("SkinOnlyScreen")) : nullptr;
    tableBehindMenu = 0;
    pausedWithoutScreen = 0;
    tableViewportSet = 0;
    tableViewportAllowed = 1;
}

void cGUIPauseMenuObject::SetInputKind(Qd::s32 kind)
{
    if (kind < 0 || kind > 2)
        std::abort();
    if (kind == inputKind)
        return;
    inputKind = kind;
    // A hidden HUD is not told of the change; it gets the current kind from ShowHUD when it next
    // appears.
    if (GUI::cInGameGUILayer* h = hud(inGameLayer))
        if (h->shown != -1)
            h->InputKindChanged(kind);
    inputKindEvent.Raise(kind);
}

bool cGUIPauseMenuObject::IsShowingScreen() const
{
    if (pausedWithoutScreen)
        return true;
    // A screen still entering or leaving counts as showing, even when none is current.
    if (!screenLayer || (!screenLayer->CurrentScreen() && screenLayer->Transitioning().empty()))
        return false;
    // The skin-only screen in its active phase does not count as a screen, so table play goes on
    // under it.
    return !skinOnlyScreen || !skinOnlyScreen->IsActivePhase();
}

void cGUIPauseMenuObject::Update(float dt)
{
    GUI::cInGameGUILayer* h = hud(inGameLayer);
    // Narrower than IsShowingScreen: a screen that is only leaving and a pause without a screen do
    // not cover, so the HUD returns as soon as no screen is current.
    const bool covered = screenLayer && screenLayer->CurrentScreen() && (!skinOnlyScreen || !skinOnlyScreen->IsActivePhase());
    if (covered) {
        // Testing shown first means the HUD is switched and its event raised only on a change, not
        // every step.
        if (h && h->shown != -1) {
            h->HideHUD();
            raiseHudEvent(kHudHidden);
        }
    } else if (h && h->shown == -1) {
        h->ShowHUD(inputKind);
        raiseHudEvent(kHudShown);
    }
    cTEVMenuObject::Update(dt);
    UpdateIdleState();
}

void cGUIPauseMenuObject::UpdateIdleState()
{
    // Without a mode function the mode is automatic, and without a clock the idle time is 0. Modes
    // 0 and 1 set the state directly and raise no event.
    const Qd::s32 mode = s_idleMode ? s_idleMode() : 2;
    if (mode == 0) {
        idleState = 1;
        return;
    }
    if (mode == 1) {
        idleState = 0;
        return;
    }
    const float idle = s_idleSeconds ? s_idleSeconds() : 0.0f;
    // The two limits keep the state from flickering: it turns idle at 3 seconds and active again
    // below 1, so a reading of 2 changes nothing either way. An open screen prevents turning idle
    // but does not end an idle state already reached.
    if (idleState == 0) {
        if (idle >= kIdleAfter && !IsShowingScreen()) {
            idleState = 1;
            idleEvent.Raise(1);
        }
    } else if (idle < kActiveWithin) {
        idleState = 0;
        idleEvent.Raise(0);
    }
}

void cGUIPauseMenuObject::ShowPauseScreen()
{
    guiSetSkinTable(guiCurrentTableId);
    Qd::PureString name = text(PauseScreenName(gameMode));
    if (screenLayer && screenLayer->ScreenNamed(name)) {
        // Replaces any screen that is up and empties the history.
        screenLayer->ShowScreenReset(name, 0);
    } else if (!pausedWithoutScreen) {
        // The flag is set once per pause, so repeated requests log only one line; Resume clears
        // it.
        pausedWithoutScreen = 1;
        if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
            PlatformLib::LogLine(*log, "Pause menu: paused (no %n to show)", PauseScreenName(gameMode));
    }
    cGUISoundSet& sounds = guiSoundSet();
    sounds.Play(sounds.SampleId(cGUISoundSet::ButtonPress));
}

void cGUIPauseMenuObject::Resume()
{
    pausedWithoutScreen = 0;
    // Transitioning screens are checked too, so a pause screen that is still entering is also
    // stopped.
    if (screenLayer && (screenLayer->CurrentScreen() || !screenLayer->Transitioning().empty()))
        screenLayer->StopAll();
}

void cGUIPauseMenuObject::ShowSnapLayer(bool show)
{
    cTEVMenuObject::ShowSnapLayer(show);
    // Showing the snap layer with no current screen pauses the game; hiding it does not resume.
    if (show && screenLayer && !screenLayer->CurrentScreen())
        ShowPauseScreen();
}

void cGUIPauseMenuObject::ExitToMainMenu()
{
    if (exitRequested)
        return;
    if (screenLayer) {
        // A loading screen that is active or busy means a hand-over is already running.
        GUI::cGUIScreen* loading = screenLayer->ScreenNamed(text("LoadingScreen"));
        if (loading && (loading->IsActivePhase() || loading->IsBusy()))
            return;
    }
    Qd::FlowLoader& loader = Qd::qdFlowLoader();
    // A successor already loading keeps its place.
    if (loader.pending() || loader.state() != Qd::FlowLoader::Idle)
        return;
    // Set only after every refusal above, so a refused exit can be asked for again. Start clears
    // it.
    exitRequested = 1;
    ++exitsStarted;
    auto* flow = new cGUIMainMenuGameFlowObject(nullptr, nullptr, false);
    // The loading screen starts the menu once the table's content is gone;
    // a pause layer without one hands it to the loader at once.
    GUI::cGUIScreen* loading = screenLayer ? screenLayer->ScreenNamed(text("LoadingScreen")) : nullptr;
    if (auto* receiver = loading ? dynamic_cast<cMenuFlowReceiver*>(loading->handler) : nullptr) {
        receiver->SetPendingFlow(flow);
        screenLayer->ShowScreenReset(text("LoadingScreen"), 0);
        return;
    }
    loader.start(flow);
}

void cGUIPauseMenuObject::Stop()
{
    if (GUI::cInGameGUILayer* h = hud(inGameLayer))
        if (h->shown != -1)
            h->HideHUD();
    cTEVMenuObject::Stop();
    // The other two layers keep their references until the next Start or the destructor.
    if (screenLayer) {
        screenLayer->Release();
        screenLayer = nullptr;
    }
    skinOnlyScreen = nullptr;
}

bool cGUIPauseMenuObject::showsTable() const { return tableBehindMenu || pausedWithoutScreen || OnlyPauseScreensDrawn(); }

bool cGUIPauseMenuObject::OnlyPauseScreensDrawn() const
{
    if (!screenLayer)
        return false;
    // A null screen, or one whose handler is not a cPauseScreen, fails this test.
    auto pause = [](const GUI::cGUIScreen* s) { return s && dynamic_cast<const cPauseScreen*>(s->handler); };
    GUI::cGUIScreen* current = screenLayer->CurrentScreen();
    if (current && !pause(current))
        return false;
    for (const GUI::cGUIScreen* s : screenLayer->Transitioning())
        if (!pause(s))
            return false;
    // With nothing current and nothing in transition the answer is false: no screen at all is not
    // a pause screen.
    return current || !screenLayer->Transitioning().empty();
}

bool cGUIPauseMenuObject::tableRectangle(float& width, float& height) const
{
    if (!tableViewportSet || !tableViewportAllowed)
        return false;
    width = static_cast<float>(tableRect[2]);
    height = static_cast<float>(tableRect[3]);
    return true;
}

bool cGUIPauseMenuObject::tableViewport(Qd::s32 rect[4]) const
{
    // An empty rectangle counts as no viewport, and rect is then left untouched.
    if (!tableViewportSet || !tableViewportAllowed || tableRect[2] <= 0 || tableRect[3] <= 0)
        return false;
    for (int i = 0; i < 4; ++i)
        rect[i] = tableRect[i];
    return true;
}

void cGUIPauseMenuObject::render(Qd::u32 flags)
{
    // Kept in a member because RenderFullScreen takes no argument and reads the flags from here.
    passFlags = flags;
    if (IsShowingScreen() && !showsTable()) {
        RenderFullScreen();
        return;
    }
    // The table is on the back buffer already: the GUI draws over it there
    // (a pass on the scene target would be composited over the table).
    tableDrawn = 1;
    Render(flags);
    tableDrawn = 0;
}

void cGUIPauseMenuObject::RenderFullScreen()
{
    const Qd::u32 f = passFlags;
    // True when 0x2 is set and 0x10 is not: flags of 0x3 draw the layers ahead of the main pass,
    // 0x13 does not.
    const bool layersFirst = !(f & 0x10) && (f & 0x2);
    if (layersFirst) {
        RenderLayers((f & ~0x80u) | 0x100u);
        RenderOverlayPass((f & ~0x80u) | 0x900u);
    }
    Qd::TablePlayFlow* table = Qd::TablePlayFlow::running();
    // Holds only if nothing was drawn ahead of the pass and this menu belongs to the running table
    // and covers it. It is cleared after Render so that it can't leak into a later pass.
    overClear = !layersFirst && table && table->pauseMenu() == this && table->pauseCoversTable() ? 1 : 0;
    Render(f);
    overClear = 0;
}

void cGUIPauseMenuObject::Render(Qd::u32 flags)
{
    if (!(flags & 0x1))
        return;
    Qd::u32 pass = flags;
    // A pass with 0x4 keeps 0x200 only while the GUI draws over a table, which render marks
    // through tableDrawn.
    if ((pass & 0x4) && !tableDrawn)
        pass &= ~0x200u;
    if (overClear)
        GUI::guiNoteTargetCleared(Qd::TablePlayFlow::kClearColour);
    GUI::guiBeginRenderPass(pass);
    if (pass & 0x4)
        SetupStereoCamera();
    // The order matters: post-processing works on the layers just drawn, and the overlay pass
    // comes after it and so stays unaffected.
    RenderLayers((pass & ~0x100u) | 0x80u);
    GUI::guiApplyPostProcess();
    RenderOverlayPass(pass);
}

// Flags of 0x7 become 0x887; an incoming 0x100 is removed, so 0x903 becomes 0x883.
void cGUIPauseMenuObject::RenderOverlayPass(Qd::u32 flags) { RenderLayers((flags & ~0x100u) | 0x880u); }

// ---- The pause request.

namespace {
// The pads' buttons of this step and the last (edges).
Qd::u16 g_padButtons[Qd::kOsPadCount] = {};
Qd::u16 g_padPrevious[Qd::kOsPadCount] = {};
} // namespace

bool menuPauseRequested()
{
    // Escape pauses whatever the pause key setting names.
    constexpr Qd::s32 kEscapeCode = 50;
    bool requested = inputPauseKeyPressed() || inputKeyCodePressed(kEscapeCode);
    // The pads are read even when a key has already asked for the pause, so that their button
    // history stays current. Each call moves that history on by one step, so it should run once
    // per step.
    if (Qd::OsPads* pads = Qd::qdPadsBackend()) {
        for (int i = 0; i < Qd::kOsPadCount; ++i) {
            Qd::OsPadState st;
            // A pad that can't be read counts as having no buttons down; if it returns with Start
            // held, that is a new press.
            const Qd::u16 now = pads->getState(i, st) ? st.buttons : 0;
            g_padPrevious[i] = g_padButtons[i];
            g_padButtons[i] = now;
            // Only the step in which Start goes down counts, so holding it does not toggle the
            // pause again and again.
            if ((now & Qd::OsPadStart) && !(g_padPrevious[i] & Qd::OsPadStart))
                requested = true;
        }
    }
    return requested;
}

bool menuHandlePauseKeys(bool pauseRequested)
{
    Qd::TablePlayFlow* table = Qd::TablePlayFlow::running();
    auto* pause = table ? dynamic_cast<cGUIPauseMenuObject*>(table->pauseMenu()) : nullptr;
    if (!pause)
        return false;
    Qd::FlowLoader& loader = Qd::qdFlowLoader();
    // While a flow is loading, the keys are swallowed: the result is true but nothing opens or
    // closes.
    if (loader.pending() || loader.state() != Qd::FlowLoader::Idle)
        return true;
    // A question on the screen takes Escape (and Start) as its own cancel:
    // nothing pauses or resumes under it.
    if (cGUIMsgBoxLayer::BoxShown())
        return true;
    if (pause->IsShowingScreen()) {
        // Back (Backspace, the pad's Back) is the screens' own key: the pause
        // screen resumes, a screen opened from it goes back to it, and
        // leaving is an entry of its own that asks and saves first. The
        // hot-seat result answers its own keys too, and the pause key does
        // not close it (its results would go).
        GUI::cGUIScreen* shown = pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr;
        if (shown && dynamic_cast<cHSResultScreen*>(shown->handler))
            return true;
        if (pauseRequested)
            pause->Resume();
        return true;
    }
    if (pauseRequested)
        pause->ShowPauseScreen();
    // True means that the table game owns the pause keys, whether or not anything was pressed this
    // step.
    return true;
}
