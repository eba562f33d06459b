/*
 * Runs the home menu: a grid of table icons with buttons around it, plus the message boxes raised
 * when the player arrives from the title screen. Load builds the components, Start wires
 * navigation and touch, and the enter, active and leave calls play the clips and keep the icons in
 * step with them. Events from the grid and buttons meet in OnEvent, which opens other screens or
 * changes guiCurrentTableId, the shared record of the chosen table. A mere focus change reaches
 * that record later, through a countdown run by UpdateActive. The layout creator belongs to the
 * screen while the grid only borrows it, so both pointers must change together.
 */
#include "game/menus/collection_screen.h"

#include "game/flow/flow_shell.h"
#include "game/menus/exit_prompt.h"
#include "game/menus/go_online.h"
#include "game/menus/menu_clips.h"
#include "game/menus/skin.h"
#include "game/menus/sound_set.h"
#include "game/menus/table_start.h"
#include "game/meta/user_profile.h"
#include "gui/components/auto_nav.h"
#include "gui/components/button_metro.h"
#include "gui/components/collection_grid.h"
#include "gui/components/collection_layout.h"
#include "gui/components/indicator.h"
#include "engine/config_objects/game_config.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/message_box.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/resources.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_literal.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/table_catalogue.h"

using Qd::PureString;
using Qd::qdStringFromText;

namespace {

using GUI::text;

// Lists the whole chain of base classes, nearest first, and registers the inherited properties
// before the screen's own, so configuration can set both on one object.
void registerCollection(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    cCollectionScreen::RegisterProperties(rti);
}
tClassRTI g_collectionRti("cCollectionScreen", registerCollection, rtiCreate<cCollectionScreen>,
                          rtiDestroy<cCollectionScreen>);

// Button callback shared by the start-up and patch boxes. It only requests the quit from the flow
// shell; without a shell the choice is logged and the program goes on.
void quit(void*, cGUIMsgBoxProcess*)
{
    if (Qd::FlowShell* shell = Qd::flowShell())
        shell->requestQuit();
    else
        guiLog("menus: quit chosen, but the program has no quit request");
}

cGUIMsgBoxProcess* openBox(PureString textId, Qd::u32 flags, Qd::s8 priority)
{
    return new cGUIMsgBoxProcess(textId, flags, priority);
}

} // namespace

cClassRTIBase* cCollectionScreen::GetStaticClassRTI() { return &g_collectionRti; }
cClassRTIBase* cCollectionScreen::GetClassRTI() const { return &g_collectionRti; }

// HasExit is written straight into the member, while the two layout properties go through setters
// because they replace an owned object.
void cCollectionScreen::RegisterProperties(tClassRTI& rti)
{
    using S = cCollectionScreen;
    rti.AddProperty(new tSimpleRTIProperty<S, bool>("HasExit", &S::HasExit));
    rti.AddProperty(new tManualObjPtrRTIProperty<S, cCollectionLayoutCreator>("CLC", &S::SetLayoutCreator));
    rti.AddProperty(new tManualRTIProperty<S, PureString>("CLCConfig", &S::SetLayoutConfig));
}

cCollectionScreen::cCollectionScreen() = default;

cCollectionScreen::~cCollectionScreen()
{
    // Order matters here: the grid belongs to the group and can outlive this body, so its borrowed
    // creator pointer is cleared before the creator is deleted. The icon movie is counted, so it
    // is released and not deleted.
    patchPrompt = nullptr;
    buttonsAnim.Unbind();
    tablesAnim.Unbind();
    if (grid)
        grid->creator = nullptr;
    delete layoutCreator;
    if (m_iconMovie)
        m_iconMovie->ReleaseReference();
}

void cCollectionScreen::SetLayoutCreator(cCollectionLayoutCreator* creator)
{
    // Setting the same creator again must do nothing, since the delete below would otherwise free
    // the very object being installed.
    if (creator == layoutCreator)
        return;
    // The creator a later "CLCConfig" or "CLC" replaces is not kept.
    delete layoutCreator;
    layoutCreator = creator;
    // Before Load there is no grid yet; Load then hands the stored creator to the grid's
    // constructor.
    if (grid)
        grid->creator = creator;
}

// A file that cannot be read is only logged. The new creator is installed all the same and
// replaces the earlier one, so a failed CLCConfig does not fall back to the previous layout.
void cCollectionScreen::SetLayoutConfig(PureString fileName)
{
    auto* creator = new cCollectionLayoutCreator();
    if (!creator->CreateLayout(fileName))
        guiLog("menus: the collection's layout file cannot be read: " +
               std::string(fileName.data, static_cast<size_t>(fileName.length)));
    SetLayoutCreator(creator);
}

void cCollectionScreen::Load(Qd::TextureLoadEvents*)
{
    // The components bind to the landscape movie; an orientation change
    // rebinds them to the movie shown.
    auto* oriented = dynamic_cast<cOrientedScreen*>(screen);
    cGUIQDMovie* movie = oriented ? oriented->LandscapeMovie() : screen ? screen->Movie() : nullptr;
    // Leaving here keeps grid null, which is why the other methods test it before use.
    if (!group || !movie)
        return;
    if (!layoutCreator)
        guiLog("menus: the collection screen has no layout (neither CLC nor CLCConfig); the grid stays empty");
    // The grid is made even with a null creator. Its id 0 is what OnEvent checks for on a focus
    // change, so no other component here should use that id.
    grid = new cTableCollectionComponent(group, movie, text("Root.Tables.Matrix"), layoutCreator);
    grid->id = 0;
    // The icons are copies of the grid's icon movie.
    if (auto* holder = dynamic_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder())) {
        // The reference taken here is the screen's own and is given back in the destructor.
        // Without a parameter holder the movie stays null and BuildIcons receives null.
        m_iconMovie = new cGUIQDMovie();
        m_iconMovie->AddReference();
        m_iconMovie->LoadNamed(&holder->RenderList(), text("table_icon.cfg"), &GUI::guiInstance().Resources());
    }
    // With no layout the icons are built for a maximum size of 1.
    grid->BuildIcons(m_iconMovie, layoutCreator ? layoutCreator->GetMaxSize() : 1);
    iconTexture.Load(text("gui_table_icon.qdt"), false);
    grid->emptyTexture = &iconTexture;
    new cMETROButtonComponent(group, movie, text("Root.Buttons.Options"), OptionsButton);
    new cMETROButtonComponent(group, movie, text("Root.Buttons.Trophy"), TrophyButton);
    new cMETROButtonComponent(group, movie, text("Root.Buttons.Leaderboards"), LeaderboardsButton);
    new cMETROButtonComponent(group, movie, text("Root.Buttons.Tournament"), TournamentButton);
    // HasExit is read once, at load time, so configuration has to set it before Load; a later
    // change adds no button.
    if (HasExit)
        new cMETROButtonComponent(group, movie, text("Root.Buttons.Exit"), ExitButton);
    auto* connection =
        new cMETROConnectionIndicatorButton(group, movie, text("Root.Buttons.OnlineState.ConnectionButton"),
                                            ConnectionButton);
    auto* indicator = new cMETROOnlineStateIndicator(group, movie, text("Root.Buttons.OnlineState"),
                                                     OnlineStateIndicator);
    // Pad navigation never stops on the online state.
    connection->flags &= ~cBasicGUIComponent::Focusable;
    indicator->flags &= ~cBasicGUIComponent::Focusable;
}

void cCollectionScreen::Start()
{
    cDelayedActivationScreen::Start();
    if (group)
        autoNavInstall(navigation, *group);
    // Comes after autoNavInstall so that the grid, and not whatever the automatic setup chose, is
    // the node focused first.
    if (grid)
        navigation.focusedNode = grid->NavigationNode();
    // The screen's own list takes its touches and is stepped by the screen
    // alone: a handler stepped twice a frame lets its capture go before the
    // tap that would click it.
    menuCollectTouchHandlers(group, touchHandlers);
    iconTexture.Acquire();
}

void cCollectionScreen::BindNodes()
{
    cGUIQDMovie* m = CurrentMovie();
    // With no movie to show, the nodes are unbound so that PlayClip and AnimationsPlaying do not
    // work on those of an earlier movie.
    if (!m) {
        buttonsAnim.Unbind();
        tablesAnim.Unbind();
        return;
    }
    buttonsAnim.BindPath(m, text("Root.Buttons.Anim"));
    tablesAnim.BindPath(m, text("Root.Tables.Anim"));
}

void cCollectionScreen::OnEnter(Qd::s32 parameter)
{
    // An id of -1 means no table has been chosen yet; the first one in the catalogue is taken, and
    // with an empty catalogue the id stays -1. The entry comes with a reference that must be
    // released after its id is copied.
    if (guiCurrentTableId == -1) {
        if (cTableInfoBase* first = tableCatalogGetAt(0)) {
            guiCurrentTableId = first->tableId;
            tableInfoRelease(first);
        }
    }
    cDelayedActivationScreen::OnEnter(parameter);
}

// Plays the same clip on the buttons and on the tables, so the two halves move together: clip 0
// when the screen becomes active, clip 1 when it leaves.
void cCollectionScreen::PlayClip(Qd::s32 clip)
{
    menuPlayNodeClip(buttonsAnim, clip);
    menuPlayNodeClip(tablesAnim, clip);
}

bool cCollectionScreen::AnimationsPlaying() const
{
    return menuNodeClipPlaying(buttonsAnim) || menuNodeClipPlaying(tablesAnim);
}

void cCollectionScreen::OnActivated()
{
    navigation.active = 1;
    GUI::cGUINavigationNode* node = grid ? grid->NavigationNode() : nullptr;
    // The focus is given again even when the grid is already the focused node, if that node does
    // not report itself focused or focusable. The old node hears of its loss first, so two nodes
    // are not focused at once.
    if (node && (navigation.focusedNode != node || !node->IsFocused() || !node->IsFocusable())) {
        GUI::cGUINavigationNode* old = navigation.focusedNode;
        if (old && old != node && old->IsFocused())
            old->OnFocusLost();
        navigation.focusedNode = node;
        node->OnFocusGained();
    }
    navigation.ValidateFocus(node);
    // A step of zero time evaluates the movie without advancing it, before the icon transforms are
    // updated from the grid.
    if (cGUIQDMovie* m = CurrentMovie(); m && m->active)
        m->Update(0.0f);
    if (grid)
        grid->UpdateIconTransforms();
    PlayClip(0);
    // Drops a selection still counting down from an earlier visit; the skin is set from the
    // current table at once instead.
    selectionCountdown = 0;
    guiSetSkinTable(guiCurrentTableId);
    if (enterParameter == kTitleEntry)
        OpenStartMessages();
}

// Opens a box for each pending start-up condition, so several can be requested in one call. The
// one-shot flags are cleared as their box is made, which keeps a message from returning on the
// next title entry. The unreadable-profile case is different: its flags are left alone here, and
// the player's answer decides what happens.
void cCollectionScreen::OpenStartMessages()
{
    PtsState& tip = pts();
    if (!tip.startTipKey.empty() &&
        userProfileSections().steam.startTipShouldShow(static_cast<Qd::u32>(tip.startTipStamp), tip.startTipQuanty)) {
        cGUIMsgBoxProcess* box = openBox(text(tip.startTipKey.c_str()), 2, 50);
        box->AddButton(text("MBOK"), 0, nullptr, nullptr);
        userProfileSave();
    }
    UserProfileState& state = userProfileState();
    // A damaged profile takes precedence over an unreadable one, so at most one of these two boxes
    // opens. Closing the damage message saves the profile.
    if (state.profileDamaged) {
        state.profileDamaged = false;
        cGUIMsgBoxProcess* box = openBox(text(state.profileCopied ? "SYS_PROFILE_COPY" : "PROFILE_CORRUPT"), 2, 1);
        box->AddButton(text("MBOK"), 0, this, &cCollectionScreen::OnProfileMessageClosed);
    } else if (state.profileUnreadable && state.holdSaves) {
        // Going on is the safe default (under the accept key): it keeps the
        // stored copies aside and lets the profile be saved again.
        cGUIMsgBoxProcess* box = openBox(text("CANNOTREADPROFILE"), 2, 1);
        box->AddButton(text("CONTINUE"), 0, this, &cCollectionScreen::OnContinueUnreadable);
        box->AddButton(text("EXIT"), 1, box, &quit);
    }
    if (state.storageNotKept) {
        state.storageNotKept = false;
        cGUIMsgBoxProcess* box = openBox(text(state.storageFull ? "DATA_FOLDER_FULL" : "DATA_FOLDER_NOT_WRITABLE"), 2, 1);
        box->AddButton(text("MBOK"), 0, nullptr, nullptr);
    }
    if (state.storeSetAside) {
        state.storeSetAside = false;
        cGUIMsgBoxProcess* box = openBox(text("STORE_SET_ASIDE"), 2, 1);
        box->AddButton(text("MBOK"), 0, nullptr, nullptr);
    }
    if (state.storeNewer) {
        state.storeNewer = false;
        cGUIMsgBoxProcess* box = openBox(text("STORE_NEWER"), 2, 1);
        box->AddButton(text("MBOK"), 0, nullptr, nullptr);
    }
    if (state.dataFilesSetAside) {
        state.dataFilesSetAside = false;
        cGUIMsgBoxProcess* box = openBox(text("DATA_FILE_SET_ASIDE"), 2, 1);
        box->AddButton(text("MBOK"), 0, nullptr, nullptr);
    }
}

// The icons follow their animated places on each step, and the result turns true only when neither
// clip is still playing. UpdateLeave works the same way.
bool cCollectionScreen::UpdateEnter(float)
{
    if (grid)
        grid->UpdateIconTransforms();
    return !AnimationsPlaying();
}

bool cCollectionScreen::HandleTouch(const GUI::sGUITouchEvent& event)
{
    return GUI::guiDispatchTouchEvent(touchHandlers, event);
}

void cCollectionScreen::HandleDrag(const GUI::sGUIDragEvent& event) { GUI::guiDispatchDragEvent(touchHandlers, event); }

void cCollectionScreen::UpdateActive(float dt)
{
    GUI::guiUpdateTouchHandlers(touchHandlers, dt);
    // Applies a focused table only after the focus has rested. A focus change sets the count to
    // 30; 29 calls bring it down to 1 and the 30th sets the table and skin. Moving on sooner
    // restarts the count, so running across the grid does not change the skin at each icon.
    if (selectionCountdown == 1) {
        const Qd::s32 id = grid ? grid->GetIconTableId() : -1;
        guiCurrentTableId = id;
        guiSetSkinTable(id);
        selectionCountdown = 0;
    } else if (selectionCountdown > 1) {
        --selectionCountdown;
    }
    const Qd::s32 required = pts().appVersion;
    // Asks only while online and when the game's version is strictly lower: with 4 required,
    // version 3 is asked and version 4 is not. The held reference prevents a second box on the
    // next frame.
    if (!patchPrompt && appOnlineAvailable() && guiGameConfig().GameVersion < required) {
        cGUIMsgBoxProcess* box = openBox(text("PATCH_REQUIRED_EXIT_OR_CONTWSIGNOUT"), 0, -50);
        box->AddButton(text("SIGNOUT_AND_CONTINUE"), 0, this, &cCollectionScreen::OnSignOutAndContinue);
        box->AddButton(text("MBSTORE"), 1, box, &quit);
        patchPrompt = box;
    }
    // Forgetting the finished box lets the question return if the player is still online with too
    // low a version.
    if (patchPrompt && patchPrompt->GetState() == PlatformLib::Process::StateFinished)
        patchPrompt = nullptr;
}

void cCollectionScreen::OnLeave(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnLeave(parameter);
    navigation.active = 0;
    // The screen's group is already leaving (the framework deactivates it).
    PlayClip(1);
    if (grid)
        grid->UpdateIconTransforms();
}

bool cCollectionScreen::UpdateLeave(float)
{
    if (grid)
        grid->UpdateIconTransforms();
    return !AnimationsPlaying();
}

bool cCollectionScreen::OnlineCheck() { return appOnlineAvailable() || appShowGoOnlineMessageBox(); }

void cCollectionScreen::Show(const char* name)
{
    if (GUI::cGUIScreenCollection* c = GUI::cGUIScreenHandler::collection)
        c->ShowScreen(text(name), 0, 0);
}

// Kind 0 is a button press with id naming the button. For the grid's events the meaning of id
// changes: a focus change carries the grid's component id, while an icon click carries the index
// of the icon.
void cCollectionScreen::OnEvent(Qd::s32 kind, Qd::s32 id)
{
    if (kind == 0) {
        switch (id) {
        case OptionsButton: Show("OptionsScreen"); break;
        case TrophyButton:
            if (OnlineCheck())
                Show("TrophyScreen");
            break;
        case LeaderboardsButton:
            if (OnlineCheck())
                Show("LBScreen");
            break;
        case TournamentButton:
            if (OnlineCheck())
                Show("TournamentsScreen");
            break;
        case ExitButton: {
            if (!HasExit)
                break;
            menuAskQuit("AYS_EXIT");
            break;
        }
        default: break;
        }
        return;
    }
    if (kind == cTableCollectionComponent::FocusChanged && id == 0) {
        selectionCountdown = kSelectionRest;
        return;
    }
    if (kind == cTableCollectionComponent::IconClicked && grid && id >= 0 && id < grid->IconCount()) {
        cCollectionIconComponent* icon = grid->Icon(id);
        // The catalogue entry found is held by a reference, so every path after the null check
        // must reach the release at the end.
        cTableInfoBase* t = icon ? tableCatalogFindById(icon->tableId) : nullptr;
        if (!t)
            return;
        // A click skips the resting time and makes the table current immediately. A table that is
        // not installed also becomes current, but no name sound is played and the table screen is
        // not opened.
        guiCurrentTableId = t->tableId;
        guiSetSkinTable(t->tableId);
        if (t->IsInstalled()) {
            const Qd::s32 sample = t->GetTableNameSound();
            // A negative sample number means the table has no name sound.
            if (sample >= 0)
                guiSoundSet().Play(sample);
            Show("TableScreen");
        }
        tableInfoRelease(t);
    }
}

bool cCollectionScreen::HandleKey(const GUI::sGUIKeyEvent& event)
{
    // The home menu: the back key never leaves it.
    if (event.key == GUI::kGUIKeyBack || event.key == 12)
        return true;
    return cDelayedActivationScreen::HandleKey(event);
}

void cCollectionScreen::OnProfileMessageClosed(void*, cGUIMsgBoxProcess*) { userProfileSave(); }

void cCollectionScreen::OnContinueUnreadable(void*, cGUIMsgBoxProcess*) { userProfileContinueUnreadable(); }

void cCollectionScreen::OnSignOutAndContinue(void*, cGUIMsgBoxProcess*)
{
    if (cGUIMsgBoxLayer* boxes = cGUIMsgBoxLayer::Instance())
        boxes->CancelFlaggedBoxes();
}
