/*
 * Runs a board screen: a table carousel, a filter bar and a dial choose what a small set of list
 * panels shows. Components report through their group to OnEvent, which changes the filter, hands
 * the keyboard from one handler to another, steps the dial or starts the countdown to a table
 * change. AttachPanel lends a free panel to a board and DetachPanel takes it back; a panel's value
 * and board, the attached list and the board's list pointer have to change together. Load makes
 * the components, Start binds them, OnActivated resets and starts the boards, and UpdateLeave or
 * OnStop saves the list places and frees the panels.
 */
#include "game/menus/board_screen.h"

#include "game/menus/go_online.h"
#include "game/menus/menu_ray.h"
#include "game/menus/screen_clips.h"
#include "game/menus/screen_layer_handler.h"
#include "game/menus/sound_set.h"
#include "game/menus/table_screen.h"
#include "gui/components/button_metro.h"
#include "gui/components/chooser.h"
#include "gui/components/indicator.h"
#include "gui/components/list_box.h"
#include "gui/components/page_indicator.h"
#include "gui/components/text_switch.h"
#include "gui/framework/gui_log.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/rti.h"
#include "gui/framework/rti_property.h"
#include "gui/framework/text_object.h"
#include "platform/online_state.h"
#include "table/catalogue/table_catalogue.h"

#include <algorithm>

using Qd::qdStringFromText;

namespace {

void registerBoardFilter(tClassRTI& rti) { cBasicNavComponent::RegisterNavRTI<cLBScreenFilterButton>(rti); }
tClassRTI g_boardFilterRti("cLBScreenFilterButton", registerBoardFilter, rtiCreate<cLBScreenFilterButton>,
                           rtiDestroy<cLBScreenFilterButton>);

// The group hands the target back as a bare pointer, so it has to be the cBoardScreen pointer that
// Load gave to SetEventTarget; a pointer to another base of the screen would be cast wrongly here.
void forwardBoardEvent(void* target, Qd::s32 kind, Qd::s32 id)
{
    static_cast<cBoardScreen*>(target)->OnEvent(kind, id);
}

} // namespace

// ---- Filter button.

cLBScreenFilterButton::cLBScreenFilterButton() = default;
cLBScreenFilterButton::cLBScreenFilterButton(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                             Qd::s32 id)
    : cBasicNavComponent(group, movie, path, id)
{
}
cClassRTIBase* cLBScreenFilterButton::GetStaticClassRTI() { return &g_boardFilterRti; }
cClassRTIBase* cLBScreenFilterButton::GetClassRTI() const { return &g_boardFilterRti; }

// Without a bound owner the three nodes are bound to null, which the other methods test for. The
// alpha of -1 equals neither strength, so the next UpdateCaption writes to the newly bound caption
// even when the choice is unchanged.
void cLBScreenFilterButton::BindNodes()
{
    cGUIQDMovie* m = Movie();
    const bool bound = owner.IsBound();
    area.Bind(m, bound ? owner.FindChild(qdStringFromText("Area")) : nullptr);
    caption.Bind(m, bound ? owner.FindChild(qdStringFromText("Caption")) : nullptr);
    selection.Bind(m, bound ? owner.FindChild(qdStringFromText("Selection")) : nullptr);
    shownAlpha = -1.0f;
}

void cLBScreenFilterButton::UpdateCaption()
{
    // The chosen filter at full strength, the others half through.
    const float alpha = chosen ? 1.0f : 0.5f;
    // An exact comparison is enough: the stored value is -1, 0.5 or 1, each copied and not
    // computed.
    if (alpha == shownAlpha)
        return;
    shownAlpha = alpha;
    guiSetTextAlpha(caption, alpha);
}

void cLBScreenFilterButton::SetChosen(bool on)
{
    chosen = on ? 1 : 0;
    UpdateCaption();
}

// The focus can arrive before the activation, so the selection frame is set from the Focused flag
// and not simply hidden. A second call while active changes nothing.
void cLBScreenFilterButton::Activate()
{
    if (flags & Active)
        return;
    if (selection.IsBound())
        (flags & Focused) ? selection.Show() : selection.Hide();
    flags |= Active;
    touch.Enable();
    UpdateCaption();
}

// The focus flag goes without a focus-lost event. The next Activate then hides the frame, unless
// the focus has come back by that time.
void cLBScreenFilterButton::Deactivate()
{
    flags &= ~(Active | Focused);
    touch.Disable();
}

void cLBScreenFilterButton::Stop()
{
    Deactivate();
    chosen = 0;
}

// Takes the press of the accept key only; its repeats and its release are left to others. The
// notification can change the filter and so this button's own choice, which is why the caption is
// brought up to date after it.
bool cLBScreenFilterButton::HandleKey(const GUI::sGUIKeyEvent& e)
{
    if (e.kind != GUI::sGUIKeyEvent::Press || e.key != GUI::kGUIKeyAccept)
        return false;
    if (group)
        group->Notify(0, id);
    UpdateCaption();
    return true;
}

// Event 1 is what makes OnEvent pass the keyboard to the filters' handler; the flag and the frame
// are set before it goes out.
void cLBScreenFilterButton::OnFocusGained()
{
    flags |= Focused;
    if (selection.IsBound())
        selection.Show();
    UpdateCaption();
    if (group)
        group->Notify(1, id);
}

void cLBScreenFilterButton::OnFocusLost()
{
    flags &= ~Focused;
    if (selection.IsBound())
        selection.Hide();
    UpdateCaption();
    if (group)
        group->Notify(2, id);
}

// A tap or the end of a drag counts as a press, as Enter does, and claims the event so that
// HandleDrag of the screen leaves it alone.
void cLBScreenFilterButton::OnDrag(const GUI::sGUIDragEvent& e)
{
    if ((e.kind != GUI::sGUIDragEvent::Tap && e.kind != GUI::sGUIDragEvent::DragEnded) ||
        (e.flags & GUI::sGUIDragEvent::Claimed))
        return;
    const Qd::s32 captured = touch.capturedTouch;
    // An event without a touch id (-1) passes while the button holds some touch; one with an id
    // must match the held touch. With touch 2 held, events of 2 and -1 pass and one of 3 is
    // dropped.
    if (e.touchId == -1 ? captured == -1 : e.touchId != captured)
        return;
    e.flags |= GUI::sGUIDragEvent::Claimed;
    if (group)
        group->Notify(0, id);
}

// Hits only with a ray in the event and a bound area, at a distance below 1.5.
bool cLBScreenFilterButton::HitTest(const GUI::sGUITouchEvent& e)
{
    if (!(e.flags & GUI::sGUITouchEvent::RayFilled) || !area.IsBound())
        return false;
    Qd::Point3_float o(e.origin[0], e.origin[1], e.origin[2]);
    Qd::Point3_float d(e.direction[0], e.direction[1], e.direction[2]);
    return area.RayHitDistance(o, d) < 1.5f;
}

// ---- Dial.

void cBoardDial::OnScreenMotionBegin() { screen->OnDialMotionBegin(); }
void cBoardDial::OnScreenSettled() { screen->OnDialSettled(); }

// ---- Keyboard handlers.

bool sBoardKeys::HandleKey(const GUI::sGUIKeyEvent& e) { return screen && screen->HandleModeKey(mode, e); }

void sBoardKeys::OnFocusGained()
{
    if (screen)
        screen->OnModeFocusGained(mode);
}

// ---- Screen.

cBoardScreen::cBoardScreen(const sKind& kind) : m_kind(kind)
{
    UseAutoNav = false;
    UseDefaultKeyboardBehaviour = false;
}

// The online state holds a plain pointer to this screen, so it is detached before anything else
// goes; a later change of state would call into a destroyed screen.
cBoardScreen::~cBoardScreen()
{
    PlatformLib::appOnlineStateDetach(this);
    RemoveOwnKeyboardHandlers();
    for (Panel& p : panels) {
        p.anim.Detach();
        p.clip.Unbind();
        p.scrollArea.Unbind();
        p.root.Unbind();
    }
}

void cBoardScreen::RegisterScreenRTI(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    // The property needs its value before Load, which makes three filter buttons or one by it;
    // FirstFilter, ApplyFilter and OnEvent read it again and count on the same answer.
    rti.AddProperty(new tSimpleRTIProperty<cBoardScreen, bool>("HasFilters", &cBoardScreen::HasFilters));
}

void cBoardScreen::Load(Qd::TextureLoadEvents*)
{
    cGUIQDMovie* movie = screen ? screen->movie.Get() : nullptr;
    if (!movie || !group)
        return;
    carousel = new cTableSwitchComponent(group, movie, qdStringFromText("Root.MainMenu.TableSwitch"), kCarousel,
                                         cDialSwitchBaseComponent::Vertical, m_kind.tableListing,
                                         m_kind.tables ? this : nullptr, m_kind.tables);
    carousel->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    carousel->navigation.controller = &navigation;
    if (HasFilters) {
        filterButtons[0] = new cLBScreenFilterButton(group, movie, qdStringFromText("Root.Filter.Overall"), kOverall);
        filterButtons[1] = new cLBScreenFilterButton(group, movie, qdStringFromText("Root.Filter.Friends"), kFriends);
        filterButtons[2] = new cLBScreenFilterButton(group, movie, qdStringFromText("Root.Filter.MyScore"), kMyScore);
        // A ring left to right: Overall, Friends, My score.
        for (Qd::s32 i = 0; i < 3; ++i) {
            // The remainder closes the ring: for i = 2 the right of My score leads to Overall, and
            // the left of Overall back to My score.
            filterButtons[i]->navigation.right = &filterButtons[(i + 1) % 3]->navigation;
            filterButtons[(i + 1) % 3]->navigation.left = &filterButtons[i]->navigation;
        }
    } else {
        // The only button takes the middle slot, where ApplyFilter looks for it; the loops over
        // the buttons test each slot for null.
        filterButtons[1] = new cLBScreenFilterButton(group, movie, qdStringFromText("Root.Filter.Friends"), kFriends);
    }
    for (cLBScreenFilterButton* b : filterButtons)
        if (b)
            b->navigation.controller = &navigation;
    dial = CreateDial(movie, qdStringFromText("Root.MainMenu.CategorySwitch"), kDial);
    dial->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    dial->screen = this;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    const bool mirrored = h && h->IsMirrored();
    dialText = new cMETROTextSwitch(group, movie, qdStringFromText("Root.CategoryText"), kDialText, mirrored, 0.5f);
    SetUpDialText(*dialText, mirrored);
    dial->linked = dialText;
    dialText->linked = dial;
    menuCreateBoardOnlineState(group, movie, kConnection, kOnlineState, connection, onlineState);
    panelCount = menuCreateBoardPanels(group, movie, navigation, panels, kFirstList);
    // Only logged: with no panels the loops over panelCount do nothing and AttachPanel returns -1.
    if (panelCount == 0)
        guiLog(std::string("menus: the ") + m_kind.name + "'s movie has no Root.MainMenu.Leaderboard01 panel");
    // Set once all the components exist, so OnEvent does not run on a half-made screen.
    group->SetEventTarget(this, &forwardBoardEvent);
}

void cBoardScreen::Start()
{
    cDelayedActivationScreen::Start();
    // The filter buttons, the carousels and the lists take the layer's
    // touches and clicks.
    menuCollectTouchHandlers(this);
    BindNodes();
    filter = FirstFilter();
    // With -1 here the first table the carousel reports counts as a change and starts the
    // countdown.
    shownTable = tableIndex = -1;
}

void cBoardScreen::BindNodes()
{
    cGUIQDMovie* movie = CurrentMovie();
    mainNode.BindPath(movie, qdStringFromText("Root.MainMenu"));
    filterAnim.BindPath(movie, qdStringFromText("Root.Filter.Anim"));
    headerAnim.BindPath(movie, qdStringFromText("Root.AnimHeader"));
    tableSwitchAnim.BindPath(movie, qdStringFromText("Root.MainMenu.AnimTableSwitch"));
    BindPanelNodes();
}

// A panel without a value is bound as one with no board, which hides it. One that is in use passes
// its new clip node on to its board, which would otherwise go on clipping with the old one.
void cBoardScreen::BindPanelNodes()
{
    cGUIQDMovie* movie = CurrentMovie();
    for (Qd::s32 i = 0; i < panelCount; ++i) {
        Panel& p = panels[i];
        menuBindBoardPanel(movie, i, p, p.value >= 0);
        if (p.board)
            p.board->clipNode.Bind(movie, p.clip.node);
    }
}

void cBoardScreen::PlacePanels() { menuPlaceBoardPanels(mainNode, panels, panelCount); }

void cBoardScreen::MovePanel(Qd::s32 value, float t)
{
    const Qd::s32 i = PanelOf(value);
    if (i >= 0)
        menuMoveBoardPanel(panels[i], t);
}

// Free panels hold -1, so a negative value is refused first; the loop would otherwise find a free
// panel for it.
Qd::s32 cBoardScreen::PanelOf(Qd::s32 value) const
{
    if (value < 0)
        return -1;
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (panels[i].value == value)
            return i;
    return -1;
}

// Any parameter but kResumeParameter forgets the saved scroll places, so only a resumed screen
// shows its lists where they were left.
void cBoardScreen::OnEnter(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnEnter(parameter);
    if (parameter != kResumeParameter)
        for (sListPlace& place : m_places)
            place = sListPlace();
    PlatformLib::appOnlineStateAttach(this, &cBoardScreen::OnOnlineStateChanged);
}

void cBoardScreen::OnOnlineStateChanged(void* self)
{
    auto* s = static_cast<cBoardScreen*>(self);
    if (PlatformLib::appOnlineState().online || !s->collection)
        return;
    // The online boards need the service: back, saying why.
    PlatformLib::appOnlineStateDetach(s);
    // The screen is detached before this point, so a further change of the online state cannot
    // call Back a second time.
    appShowGoOnlineMessageBox();
    s->collection->Back(1, 0);
}

void cBoardScreen::OnActivated()
{
    dialMoving = 0;
    PlacePanels();
    menuPlayClip(filterAnim, 0);
    menuPlayClip(headerAnim, 0);
    menuPlayClip(tableSwitchAnim, 0);
    for (Qd::s32 i = 0; i < panelCount; ++i) {
        Panel& p = panels[i];
        menuShowBoardPanelNode(p.root, false);
        p.anim.SetPosition(0.0f);
        p.value = -1;
        p.board = nullptr;
    }
    // Emptied together with the panels above: AttachPanel fills the first negative slot and relies
    // on both agreeing.
    std::fill(std::begin(attached), std::end(attached), -1);
    for (cOnlineHighscoreData* d : Boards())
        if (d) {
            // Each board learns of the entry but is left inactive; AttachPanel activates the ones
            // that get a panel.
            d->OnScreenEnter(enterParameter);
            d->Deactivate();
        }
    // The filter reaches the boards before StartBoards, so a board attached there is activated
    // with the right filter already set.
    filter = FirstFilter();
    ApplyFilter();
    StartBoards();
    // The focus moves by Tab before any key reaches the controller: it tells
    // the components it reaches from the start, so their frames show.
    navigation.active = 1;
    AddOwnKeyboardHandlers();
    keyboardMode = KeysLists;
    // The handlers have to be added before this, as the focus is asked for only with a dispatcher.
    // The call after it focuses the list even when there is none.
    if (listKeys.dispatcher)
        listKeys.RequestFocus();
    FocusCurrentList();
}

void cBoardScreen::AddOwnKeyboardHandlers() { menuAddBoardKeyHandlers(*this, filterKeys, listKeys, HasFilters); }

void cBoardScreen::RemoveOwnKeyboardHandlers() { menuRemoveBoardKeyHandlers(filterKeys, listKeys); }

// The counterpart of event 1 in OnEvent: there a focused component brings its handler, here a
// focused handler brings the navigation to one of its components. OnEvent skips a handler that is
// already focused, which keeps the two from calling each other in turn.
void cBoardScreen::OnModeFocusGained(Qd::s32 mode)
{
    keyboardMode = mode;
    if (mode == KeysLists) {
        FocusCurrentList();
    } else if (mode == KeysFilters && HasFilters) {
        menuFocusBoardFilters(*this, filterButtons);
    } else if (mode == KeysCarousel && carousel && carousel->IsActive()) {
        navigation.SetFocus(&carousel->navigation);
    }
}

void cBoardScreen::ApplyClips()
{
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (panels[i].board)
            panels[i].board->ApplyClip();
}

bool cBoardScreen::UpdateEnter(float)
{
    ApplyClips();
    if (menuClipPlaying(filterAnim) || menuClipPlaying(headerAnim) || menuClipPlaying(tableSwitchAnim))
        return false;
    // OnActivated took the far places before the clips had played; they are read again from the
    // dummies now that the clips have ended.
    PlacePanels();
    return true;
}

void cBoardScreen::OnRender() { ApplyClips(); }

void cBoardScreen::UpdateActive(float dt)
{
    for (cOnlineHighscoreData* d : Boards())
        if (d)
            d->Update();
    // Each new table restarts the count, so rolling past several tables applies only the last.
    // From 3, two updates count down to 1, and the third calls OnTableChosen and reaches 0.
    if (applyCountdown != 0) {
        if (applyCountdown == 1)
            OnTableChosen();
        --applyCountdown;
    }
    AdvanceWhenIdle(dt);
    if (dialMoving && dial)
        if (cMETROScreenLayerHandler* h = LayerHandler())
            h->SetBackgroundPhase((dial->position + backgroundStartPhase - dialStartPosition) / 256.0f);
    ShowSidePanels();
}

// At rest the side panels would stand half out of the window.
void cBoardScreen::ShowSidePanels()
{
    // The empty text is read through the board without a test: menuShowSidePanels asks for it only
    // after the panel's value proved not negative, and value and board are set and cleared
    // together.
    menuShowSidePanels(
        panels, panelCount, dialMoving, current, [](const Panel& p) { return p.value; },
        [](const Panel& p) -> cGUIQDMovieNodeOwner& { return p.board->emptyText; });
}

Qd::s32 cBoardScreen::FirstFilter() const
{
    // The overall board around the player's own entry: a friends' list is
    // empty for a player without friends, and hides everyone else.
    return HasFilters ? cOnlineHighscoreData::AroundPlayer : cOnlineHighscoreData::Friends;
}

void cBoardScreen::ApplyFilter()
{
    for (cOnlineHighscoreData* d : Boards())
        if (d)
            d->SetFilter(filter);
    if (HasFilters) {
        // In the order of the buttons' slots, so the filter at i belongs to filterButtons[i].
        const Qd::s32 chosen[3] = {cOnlineHighscoreData::Overall, cOnlineHighscoreData::Friends,
                                   cOnlineHighscoreData::AroundPlayer};
        for (Qd::s32 i = 0; i < 3; ++i)
            if (filterButtons[i])
                filterButtons[i]->SetChosen(filter == chosen[i]);
    } else if (filterButtons[1]) {
        filterButtons[1]->SetChosen(filter == cOnlineHighscoreData::Friends);
    }
    OnActivity();
}

// The slot is the panel's value or the panel itself, by the screen's kind. Values of kMaxPanels
// and above give -1: no place is kept for them.
Qd::s32 cBoardScreen::PlaceIndex(Qd::s32 panel) const
{
    const Qd::s32 i = m_kind.places == PlacePerValue ? panels[panel].value : panel;
    return i >= 0 && i < kMaxPanels ? i : -1;
}

// A free panel leaves its stored place alone. OnStop can therefore save again after UpdateLeave
// has detached the panels, without overwriting what was saved there.
void cBoardScreen::SavePlace(Qd::s32 panel)
{
    const Panel& p = panels[panel];
    const Qd::s32 k = PlaceIndex(panel);
    if (p.value < 0 || k < 0)
        return;
    m_places[k].first = p.list->firstIndex;
    m_places[k].selected = p.list->selectedRow;
}

void cBoardScreen::RestorePlace(Qd::s32 panel)
{
    const Panel& p = panels[panel];
    const Qd::s32 k = PlaceIndex(panel);
    if (k < 0)
        return;
    const sListPlace& place = m_places[k];
    // A place kept by value comes from the same board and is used as it stands.
    if (m_kind.places == PlacePerValue) {
        p.list->ScrollTo(place.selected, place.first);
        return;
    }
    // The place may be another board's: within this one.
    const Qd::s32 rows = std::max(0, p.list->settings.visibleRows);
    // With 30 items and 8 visible rows the first index is held to 0..22 and the row to 0..6, so a
    // stored 40 and 9 become 22 and 6. A board shorter than the window starts at 0.
    const Qd::s32 first = std::clamp(place.first, 0, std::max(0, p.board->GetItemCount() - rows));
    const Qd::s32 row = std::clamp(place.selected, 0, std::max(0, rows - 2));
    p.list->ScrollTo(row, first);
}

// Returns the index of the panel that shows the value, and the same one when it is attached
// already. It gives -1 for a negative value, when no panel is free or when BoardFor has no board.
Qd::s32 cBoardScreen::AttachPanel(Qd::s32 value)
{
    if (value < 0)
        return -1;
    if (const Qd::s32 i = PanelOf(value); i >= 0)
        return i;
    for (Qd::s32 i = 0; i < panelCount; ++i) {
        Panel& p = panels[i];
        if (p.value >= 0)
            continue;
        // Asked for before the panel is touched, so a missing board leaves the panel free.
        cOnlineHighscoreData* d = BoardFor(i, value);
        if (!d)
            return -1;
        p.value = value;
        p.board = d;
        for (Qd::s32& a : attached)
            if (a < 0) {
                a = value;
                break;
            }
        menuShowBoardPanelNode(p.root, true);
        // The board gets its list and clip node before it is activated and updated, so both calls
        // find them in place.
        d->listBox = p.list;
        d->clipNode.Bind(p.clip.movie.Get(), p.clip.node);
        p.list->SetHandler(d);
        d->Activate();
        d->Update();
        p.list->Activate();
        if (p.scrollBar)
            p.scrollBar->Activate();
        // Comes last because fitting the place needs the board and its item count after the update
        // above.
        RestorePlace(i);
        return i;
    }
    return -1;
}

void cBoardScreen::DetachPanel(Qd::s32 i)
{
    if (i < 0 || i >= panelCount || panels[i].value < 0)
        return;
    Panel& p = panels[i];
    // Saved while the list still has its handler and the panel its value. Places kept by panel are
    // saved in UpdateLeave and OnStop instead.
    if (m_kind.places == PlacePerValue)
        SavePlace(i);
    p.list->Deactivate();
    p.list->SetHandler(nullptr);
    cOnlineHighscoreData* d = p.board;
    d->listBox = nullptr;
    d->clipNode.Unbind();
    d->Deactivate();
    if (p.scrollBar)
        p.scrollBar->Deactivate();
    // The attached list keeps its order.
    Qd::s32 k = 0;
    // Closes the gap in place: {4, 7, 2} without 7 becomes {4, 2, -1}. It compares with the
    // panel's value, which is therefore cleared only afterwards.
    for (Qd::s32 a : attached)
        if (a >= 0 && a != p.value)
            attached[k++] = a;
    for (; k < kMaxPanels; ++k)
        attached[k] = -1;
    p.value = -1;
    p.board = nullptr;
    menuShowBoardPanelNode(p.root, false);
}

void cBoardScreen::DetachAllPanels()
{
    for (Qd::s32 i = 0; i < panelCount; ++i)
        DetachPanel(i);
}

void cBoardScreen::FocusCurrentList()
{
    const Qd::s32 i = PanelOf(current);
    if (i >= 0 && panels[i].list->IsActive())
        navigation.SetFocus(&panels[i].list->navigation);
}

void cBoardScreen::OnDialMotionBegin()
{
    OnActivity();
    dialMoving = 1;
    cMETROScreenLayerHandler* h = LayerHandler();
    if (h)
        h->HoldBackground(true);
    // Scaled to dial units, so that UpdateActive can add it to the dial's travel. Without a layer
    // handler the start is 0.
    backgroundStartPhase = h ? h->currentPhase * 256.0f : 0.0f;
    dialStartPosition = dial ? dial->position : 0.0f;
    // No component holds the focus while the panels travel, so keys do not reach a list on its way
    // out.
    navigation.SetFocus(nullptr);
}

// The moving flag is cleared before OnDialRest, since keys, drags and row picks are held back
// while it is set. The current panel is put at exactly 0.5, wherever the motion left it.
void cBoardScreen::OnDialSettled()
{
    dialMoving = 0;
    if (cMETROScreenLayerHandler* h = LayerHandler())
        h->HoldBackground(false);
    MovePanel(current, 0.5f);
    OnDialRest();
}

void cBoardScreen::OnLeave(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnLeave(parameter);
    // From here a lost connection no longer calls Back on a screen that is leaving already.
    PlatformLib::appOnlineStateDetach(this);
    // The side panels go at once; the centre one leaves with the screen.
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (panels[i].value >= 0 && panels[i].value != current)
            DetachPanel(i);
    menuPlayClip(filterAnim, 1);
    menuPlayClip(headerAnim, 1);
    menuPlayClip(tableSwitchAnim, 1);
}

bool cBoardScreen::UpdateLeave(float dt)
{
    // The base's leave is reached only when none of the three clips plays, so it gets no time
    // before they end.
    if (menuClipPlaying(filterAnim) || menuClipPlaying(headerAnim) || menuClipPlaying(tableSwitchAnim) ||
        !GUI::cGUIScreenHandler::UpdateLeave(dt))
        return false;
    // The panels are hidden while the movie is still active: a model node
    // hidden after its movie went keeps its engine objects drawn.
    for (Qd::s32 i = 0; i < panelCount; ++i)
        SavePlace(i);
    DetachAllPanels();
    return true;
}

// Covers a screen stopped before UpdateLeave finished as well as one that left normally, whose
// panels are free by now.
void cBoardScreen::OnStop()
{
    RemoveOwnKeyboardHandlers();
    for (Qd::s32 i = 0; i < panelCount; ++i)
        SavePlace(i);
    DetachAllPanels();
    // A dial stopped midway does not reach OnDialSettled, so the hold on the background is
    // released here.
    if (dialMoving)
        if (cMETROScreenLayerHandler* h = LayerHandler())
            h->HoldBackground(false);
    dialMoving = 0;
    cDelayedActivationScreen::OnStop();
}

// Compares the entries' order on the dial, not the values, and moves a single step even when the
// target lies farther off. The dial must exist; the callers test it.
void cBoardScreen::StepToward(Qd::s32 value)
{
    dial->EntryOf(value) < dial->EntryOf(current) ? dial->Prev() : dial->Next();
}

void cBoardScreen::OnEvent(Qd::s32 kind, Qd::s32 id)
{
    if (kind == 0) {
        // Stays -1 when the pressed filter is the current one, so a repeated press makes no sound
        // and does not set the boards' filter again.
        Qd::s32 wanted = -1;
        if (id == kOverall && HasFilters && filter != cOnlineHighscoreData::Overall)
            wanted = cOnlineHighscoreData::Overall;
        else if (id == kFriends && filter != cOnlineHighscoreData::Friends)
            wanted = cOnlineHighscoreData::Friends;
        else if (id == kMyScore && HasFilters && filter != cOnlineHighscoreData::AroundPlayer)
            wanted = cOnlineHighscoreData::AroundPlayer;
        if (wanted >= 0) {
            filter = wanted;
            menuPlaySound(cGUISoundSet::SettingsOnOff);
            ApplyFilter();
        }
    } else if (kind == 1) {
        // The handler of the focused component takes the keyboard.
        GUI::cGUIFocusableKeyboardEventHandler* k = &listKeys;
        if (id == kCarousel)
            k = &keyboard;
        else if (id >= kOverall && id <= kMyScore)
            k = HasFilters ? static_cast<GUI::cGUIFocusableKeyboardEventHandler*>(&filterKeys) : nullptr;
        if (k && k->dispatcher && !k->IsFocused()) {
            keyboardMode = k == &keyboard ? KeysCarousel : (k == &listKeys ? KeysLists : KeysFilters);
            k->RequestFocus();
        }
    } else if (kind == 3) {
        OnActivity();
    } else if (kind == 4 && id == kCarousel && carousel) {
        const Qd::s32 t = carousel->GetSelectedTable();
        // No table (-1) and the table already shown are ignored; a new one is only noted here and
        // applied when the countdown ends.
        if (t != -1 && t != shownTable) {
            shownTable = t;
            tableIndex = tableInfoListIndexOf(tableCatalog().entries, t);
            applyCountdown = kApplyDelay;
        }
    } else if (kind == cGUIListBox::kEventRowPicked) {
        OnActivity();
        for (Qd::s32 i = 0; i < panelCount; ++i) {
            const Panel& p = panels[i];
            if (p.value < 0 || p.list->id != id)
                continue;
            // A row picked in the current list gives that list the focus. One in a side list
            // brings its panel a step nearer, and is ignored while the dial moves.
            if (p.value == current)
                navigation.SetFocus(&p.list->navigation);
            else if (dial && !dialMoving)
                StepToward(p.value);
            break;
        }
    }
}

bool cBoardScreen::HandleKey(const GUI::sGUIKeyEvent& event) { return menuBoardPadKey(*this, event, dialMoving != 0); }

// The screen's own keyboard handler serves the carousel, matching the choice OnEvent makes when
// the carousel gets the focus.
bool cBoardScreen::HandleKeyboardKey(const GUI::sGUIKeyEvent& key) { return HandleModeKey(KeysCarousel, key); }

bool cBoardScreen::HandleModeKey(Qd::s32 mode, const GUI::sGUIKeyEvent& key)
{
    keyboardMode = mode;
    return menuBoardModeKey(*this, mode == KeysLists, key, dialMoving != 0, dial, m_kind.dialStepsOnRepeats);
}

void cBoardScreen::HandleDrag(const GUI::sGUIDragEvent& e)
{
    if ((e.flags & GUI::sGUIDragEvent::Claimed) || dialMoving || !dial)
        return;
    if (e.kind == GUI::sGUIDragEvent::Tap || e.kind == GUI::sGUIDragEvent::DragEnded) {
        if (!(e.flags & GUI::sGUIDragEvent::RayFilled))
            return;
        // A tap on a side panel moves the dial one step toward it.
        for (Qd::s32 a : attached) {
            // Unused slots hold -1 and are passed over, as is the current panel. If the ray hits
            // several side panels, the one attached first wins.
            const Qd::s32 i = PanelOf(a);
            if (a < 0 || a == current || i < 0 || !menuRayHits(panels[i].scrollArea, e.origin, e.direction))
                continue;
            e.flags |= GUI::sGUIDragEvent::Claimed;
            OnActivity();
            StepToward(a);
            return;
        }
    } else if (e.kind == GUI::sGUIDragEvent::Wheel) {
        e.flags |= GUI::sGUIDragEvent::Claimed;
        // The wheel moves one entry per event: a dy of 1 steps back, a dy of -1 steps on.
        e.dy > 0.5f ? dial->Prev() : dial->Next();
    }
}
