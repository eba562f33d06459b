#include "game/menus/leaderboard_screen.h"

#include "game/menus/screen_clips.h"
#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "game/menus/menu_ray.h"
#include "game/menus/screen_layer_handler.h"
#include "game/menus/skin.h"
#include "game/menus/table_screen.h"
#include "game/menus/sound_set.h"
#include "gui/components/auto_nav.h"
#include "gui/components/button_metro.h"
#include "gui/components/carousel.h"
#include "gui/components/chooser.h"
#include "gui/components/indicator.h"
#include "gui/components/page_indicator.h"
#include "gui/components/text_switch.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_object.h"
#include "game/menus/go_online.h"
#include "platform/online_state.h"
#include "table/catalogue/table_catalogue.h"

#include <algorithm>
#include <cmath>
#include <string>

using Qd::qdStringFromText;

namespace {

void registerScreen(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    cLBScreen::RegisterProperties(rti);
}
tClassRTI g_screenRti("cLBScreen", registerScreen, rtiCreate<cLBScreen>, rtiDestroy<cLBScreen>);

void registerDial(tClassRTI& rti)
{
    rti.AddParent(cLinearSwitchBaseComponent::GetStaticClassRTI());
    rti.AddParent(cDialSwitchBaseComponent::GetStaticClassRTI());
    cDialSwitchBaseComponent::RegisterRTI<cLBScreenDialSwitch>(rti);
}
tClassRTI g_dialRti("cLBScreenDialSwitch", registerDial, rtiCreate<cLBScreenDialSwitch>,
                    rtiDestroy<cLBScreenDialSwitch>);

void registerFilter(tClassRTI& rti) { cBasicNavComponent::RegisterNavRTI<cLBScreenFilterButton>(rti); }
tClassRTI g_filterRti("cLBScreenFilterButton", registerFilter, rtiCreate<cLBScreenFilterButton>,
                      rtiDestroy<cLBScreenFilterButton>);

const char* const kCategoryIds[cLBScreen::kCategories] = {"LBMODESINGLE", "LBMODEARCADE", "LBMODEWIZARD"};
const char* const kFilterIds[3] = {"SCOREBOARD_OVERALL", "LBMYSELF", "LBFRIENDS"};

void forwardEvent(void* target, Qd::s32 kind, Qd::s32 id) { static_cast<cLBScreen*>(target)->OnEvent(kind, id); }



} // namespace

// ---- Filter button.

cLBScreenFilterButton::cLBScreenFilterButton() = default;
cLBScreenFilterButton::cLBScreenFilterButton(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                             Qd::s32 id)
    : cBasicNavComponent(group, movie, path, id)
{
}
cClassRTIBase* cLBScreenFilterButton::GetStaticClassRTI() { return &g_filterRti; }
cClassRTIBase* cLBScreenFilterButton::GetClassRTI() const { return &g_filterRti; }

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

bool cLBScreenFilterButton::HandleKey(const GUI::sGUIKeyEvent& e)
{
    if (e.kind != GUI::sGUIKeyEvent::Press || e.key != GUI::kGUIKeyAccept)
        return false;
    if (group)
        group->Notify(0, id);
    UpdateCaption();
    return true;
}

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

void cLBScreenFilterButton::OnDrag(const GUI::sGUIDragEvent& e)
{
    if ((e.kind != GUI::sGUIDragEvent::Tap && e.kind != GUI::sGUIDragEvent::DragEnded) ||
        (e.flags & GUI::sGUIDragEvent::Claimed))
        return;
    const Qd::s32 captured = touch.capturedTouch;
    if (e.touchId == -1 ? captured == -1 : e.touchId != captured)
        return;
    e.flags |= GUI::sGUIDragEvent::Claimed;
    if (group)
        group->Notify(0, id);
}

bool cLBScreenFilterButton::HitTest(const GUI::sGUITouchEvent& e)
{
    if (!(e.flags & GUI::sGUITouchEvent::RayFilled) || !area.IsBound())
        return false;
    Qd::Point3_float o(e.origin[0], e.origin[1], e.origin[2]);
    Qd::Point3_float d(e.direction[0], e.direction[1], e.direction[2]);
    return area.RayHitDistance(o, d) < 1.5f;
}

// ---- Category carousel.

cLBScreenDialSwitch::cLBScreenDialSwitch() { entries.resize(kEntries); }

cLBScreenDialSwitch::cLBScreenDialSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                         Qd::s32 id)
    : tPanelDialSwitch<cLBScreen>(group, movie, path, id)
{
    entries.resize(kEntries);
}

cClassRTIBase* cLBScreenDialSwitch::GetStaticClassRTI() { return &g_dialRti; }
cClassRTIBase* cLBScreenDialSwitch::GetClassRTI() const { return &g_dialRti; }

void cLBScreenDialSwitch::MeasureItems()
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    const bool mirrored = h && h->IsMirrored();
    for (Qd::s32 i = 0; i < kEntries; ++i)
        entries[static_cast<size_t>(i)].value = mirrored ? 3 - i : i - 1;
    entries[0].value = entries[kEntries - 1].value = -2;
    const Qd::s32 start = requestedCategory >= 0 && EntryOf(requestedCategory) >= 0 ? EntryOf(requestedCategory) : 1;
    LayOutEntries(PanelStep(), start, 3);
    requestedCategory = -1;
}

void cLBScreenDialSwitch::OnScreenMotionBegin() { screen->OnCarouselMotionBegin(); }
void cLBScreenDialSwitch::OnScreenSettled() { screen->OnCarouselSettled(); }

bool cLBScreenDialSwitch::OnValueCentred(Qd::s32 category)
{
    if (category == screen->currentCategory)
        return false;
    screen->currentCategory = category;
    return true;
}

// ---- Screen.

cLBScreen::cLBScreen()
{
    UseAutoNav = false;
    UseDefaultKeyboardBehaviour = false;
}

cLBScreen::~cLBScreen()
{
    PlatformLib::appOnlineStateDetach(this);
    RemoveOwnKeyboardHandlers();
    for (Panel& p : panels) {
        p.anim.Detach();
        p.clip.Unbind();
        p.scrollArea.Unbind();
        p.root.Unbind();
    }
    for (cOnlineHighscoreData*& d : data)
        Qd::qdReleaseShared(d);
}

cClassRTIBase* cLBScreen::GetStaticClassRTI() { return &g_screenRti; }
cClassRTIBase* cLBScreen::GetClassRTI() const { return &g_screenRti; }

void cLBScreen::RegisterProperties(tClassRTI& rti)
{
    rti.AddProperty(new tSimpleRTIProperty<cLBScreen, bool>("HasFilters", &cLBScreen::HasFilters));
}

Qd::Ucs2 cLBScreen::GetCategoryText(Qd::s32 c)
{
    return c >= 0 && c < kCategories ? Qd::Ucs2(guiLookUpText(qdStringFromText(kCategoryIds[c]))) : Qd::Ucs2();
}

Qd::Ucs2 cLBScreen::GetFilterText(Qd::s32 f)
{
    return f >= 0 && f < 3 ? Qd::Ucs2(guiLookUpText(qdStringFromText(kFilterIds[f]))) : Qd::Ucs2();
}

void cLBScreen::Load(Qd::TextureLoadEvents*)
{
    cGUIQDMovie* movie = screen ? screen->movie.Get() : nullptr;
    if (!movie || !group)
        return;
    carousel = new cTableSwitchComponent(group, movie, qdStringFromText("Root.MainMenu.TableSwitch"), kCarousel,
                                         cDialSwitchBaseComponent::Vertical, cTableSwitchComponent::CatalogueTables,
                                         nullptr, nullptr);
    carousel->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    carousel->navigation.controller = &navigation;
    if (HasFilters) {
        filterButtons[0] = new cLBScreenFilterButton(group, movie, qdStringFromText("Root.Filter.Overall"), kOverall);
        filterButtons[1] = new cLBScreenFilterButton(group, movie, qdStringFromText("Root.Filter.Friends"), kFriends);
        filterButtons[2] = new cLBScreenFilterButton(group, movie, qdStringFromText("Root.Filter.MyScore"), kMyScore);
        // A ring left to right: Overall, Friends, My score.
        for (Qd::s32 i = 0; i < 3; ++i) {
            filterButtons[i]->navigation.right = &filterButtons[(i + 1) % 3]->navigation;
            filterButtons[(i + 1) % 3]->navigation.left = &filterButtons[i]->navigation;
        }
    } else {
        filterButtons[1] = new cLBScreenFilterButton(group, movie, qdStringFromText("Root.Filter.Friends"), kFriends);
    }
    for (cLBScreenFilterButton* b : filterButtons)
        if (b)
            b->navigation.controller = &navigation;
    dial = new cLBScreenDialSwitch(group, movie, qdStringFromText("Root.MainMenu.CategorySwitch"), kDial);
    dial->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    dial->screen = this;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    const bool mirrored = h && h->IsMirrored();
    categorySwitch =
        new cMETROTextSwitch(group, movie, qdStringFromText("Root.CategoryText"), kCategoryText, mirrored, 0.5f);
    for (Qd::s32 i = 0; i < kCategories; ++i) {
        const Qd::s32 c = mirrored ? kCategories - 1 - i : i;
        categorySwitch->AddEntryTextId(qdStringFromText(kCategoryIds[c]), c);
    }
    dial->linked = categorySwitch;
    categorySwitch->linked = dial;
    menuCreateBoardOnlineState(group, movie, kConnection, kOnlineState, connection, onlineState);
    panelCount = menuCreateBoardPanels(group, movie, navigation, panels, kFirstList);
    if (panelCount == 0)
        guiLog("menus: the leaderboard screen's movie has no Root.MainMenu.Leaderboard01 panel");
    group->SetEventTarget(this, &forwardEvent);
}

void cLBScreen::Start()
{
    for (Qd::s32 c = 0; c < kCategories; ++c)
        if (!data[c])
            data[c] = new cOnlineHighscoreData();
    cDelayedActivationScreen::Start();
    // The filter buttons, the carousels and the lists take the layer's
    // touches and clicks.
    menuCollectTouchHandlers(this);
    BindNodes();
    idleTimer = kIdleShort;
    currentCategory = 0;
    filter = FirstFilter();
    shownTable = tableIndex = -1;
}

void cLBScreen::BindNodes()
{
    cGUIQDMovie* movie = CurrentMovie();
    mainNode.BindPath(movie, qdStringFromText("Root.MainMenu"));
    filterAnim.BindPath(movie, qdStringFromText("Root.Filter.Anim"));
    headerAnim.BindPath(movie, qdStringFromText("Root.AnimHeader"));
    tableSwitchAnim.BindPath(movie, qdStringFromText("Root.MainMenu.AnimTableSwitch"));
    BindPanelNodes();
}

void cLBScreen::BindPanelNodes()
{
    cGUIQDMovie* movie = CurrentMovie();
    for (Qd::s32 i = 0; i < panelCount; ++i) {
        Panel& p = panels[i];
        menuBindBoardPanel(movie, i, p, p.category >= 0);
        if (p.category >= 0)
            data[p.category]->clipNode.Bind(movie, p.clip.node);
    }
}

void cLBScreen::PlacePanels() { menuPlaceBoardPanels(mainNode, panels, panelCount); }

void cLBScreen::MovePanel(Qd::s32 category, float t)
{
    const Qd::s32 i = PanelOf(category);
    if (i >= 0)
        menuMoveBoardPanel(panels[i], t);
}

Qd::s32 cLBScreen::PanelOf(Qd::s32 category) const
{
    if (category < 0)
        return -1;
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (panels[i].category == category)
            return i;
    return -1;
}

void cLBScreen::OnEnter(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnEnter(parameter);
    if (parameter != kResumeParameter) {
        shownTable = tableIndex = -1;
        for (Qd::s32 c = 0; c < kCategories; ++c)
            savedFirst[c] = savedSelected[c] = 0;
    }
    PlatformLib::appOnlineStateAttach(this, &cLBScreen::OnOnlineStateChanged);
}

void cLBScreen::OnOnlineStateChanged(void* self)
{
    auto* s = static_cast<cLBScreen*>(self);
    if (PlatformLib::appOnlineState().online || !s->collection)
        return;
    // The online boards need the service: back, saying why.
    PlatformLib::appOnlineStateDetach(s);
    appShowGoOnlineMessageBox();
    s->collection->Back(1, 0);
}

void cLBScreen::OnActivated()
{
    carouselMoving = 0;
    PlacePanels();
    menuPlayClip(filterAnim, 0);
    menuPlayClip(headerAnim, 0);
    menuPlayClip(tableSwitchAnim, 0);
    for (Qd::s32 i = 0; i < panelCount; ++i) {
        Panel& p = panels[i];
        menuShowBoardPanelNode(p.root, false);
        p.anim.SetPosition(0.0f);
        p.category = -1;
    }
    for (Qd::s32& a : attached)
        a = -1;
    for (cOnlineHighscoreData* d : data) {
        d->OnScreenEnter(enterParameter);
        d->Deactivate();
    }
    filter = FirstFilter();
    ApplyFilter();
    if (carousel) {
        carousel->SetWantedTable(enterParameter == kResumeParameter ? shownTable : guiCurrentTableId);
        shownTable = -1;
        carousel->Activate();
        const Qd::s32 t = carousel->GetSelectedTable();
        if (t != -1) {
            shownTable = t;
            tableIndex = tableInfoListIndexOf(tableCatalog().entries, t);
        }
    }
    ApplyTable();
    applyCountdown = 0;
    const Qd::s32 resumed = enterParameter == kResumeParameter ? currentCategory : -2;
    currentCategory = -1;
    if (dial) {
        dial->requestedCategory = resumed;
        dial->Activate();
    }
    if (currentCategory < 0)
        currentCategory = 0;
    idleTimer = kIdleShort;
    // The focus moves by Tab before any key reaches the controller: it tells
    // the components it reaches from the start, so their frames show.
    navigation.active = 1;
    AddOwnKeyboardHandlers();
    keyboardMode = KeysLists;
    if (listKeys.dispatcher)
        listKeys.RequestFocus();
    FocusCurrentList();
}

void cLBScreen::AddOwnKeyboardHandlers() { menuAddBoardKeyHandlers(*this, filterKeys, listKeys, HasFilters); }

void cLBScreen::RemoveOwnKeyboardHandlers() { menuRemoveBoardKeyHandlers(filterKeys, listKeys); }

void cLBScreen::OnModeFocusGained(Qd::s32 mode)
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

void cLBScreen::ApplyClips()
{
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (panels[i].category >= 0)
            data[panels[i].category]->ApplyClip();
}

bool cLBScreen::UpdateEnter(float)
{
    ApplyClips();
    if (menuClipPlaying(filterAnim) || menuClipPlaying(headerAnim) || menuClipPlaying(tableSwitchAnim))
        return false;
    PlacePanels();
    return true;
}

void cLBScreen::UpdateActive(float dt)
{
    for (cOnlineHighscoreData* d : data)
        d->Update();
    if (applyCountdown != 0) {
        if (applyCountdown == 1)
            ApplyTable();
        --applyCountdown;
    }
    if (!carouselMoving && idleTimer > -0.5f) {
        idleTimer -= dt;
        if (idleTimer <= 0.0f) {
            if (dial)
                dial->Next();
            idleTimer = kIdleShort;
        }
    }
    if (carouselMoving && dial)
        if (cMETROScreenLayerHandler* h = LayerHandler())
            h->SetBackgroundPhase((dial->position + backgroundStartPhase - carouselStartPosition) / 256.0f);
    ShowSidePanels();
}

// The boards beside the current one show only while the carousel moves: at
// rest they would stand half out of the window.
void cLBScreen::ShowSidePanels()
{
    menuShowSidePanels(
        panels, panelCount, carouselMoving, currentCategory, [](const Panel& p) { return p.category; },
        [this](const Panel& p) -> cGUIQDMovieNodeOwner& { return data[p.category]->emptyText; });
}

void cLBScreen::OnRender() { ApplyClips(); }

void cLBScreen::ApplyTable()
{
    cTableInfoBase* t = tableIndex >= 0 ? tableCatalogGetAt(tableIndex) : nullptr;
    if (t) {
        data[Single]->SetBoard(t->record.allTimeLeaderboardId);
        data[Arcade]->SetBoard(1);
        data[Wizard]->SetBoard(2);
    }
    idleTimer = kIdleLong;
    guiSetSkinTable(t ? t->tableId : -1);
    if (t)
        tableInfoRelease(t);
}

Qd::s32 cLBScreen::FirstFilter() const
{
    // The overall board around the player's own entry: a friends' list is
    // empty for a player without friends, and hides everyone else.
    return HasFilters ? cOnlineHighscoreData::AroundPlayer : cOnlineHighscoreData::Friends;
}

void cLBScreen::ApplyFilter()
{
    for (cOnlineHighscoreData* d : data)
        d->SetFilter(filter);
    if (HasFilters) {
        const Qd::s32 chosen[3] = {cOnlineHighscoreData::Overall, cOnlineHighscoreData::Friends,
                                   cOnlineHighscoreData::AroundPlayer};
        for (Qd::s32 i = 0; i < 3; ++i)
            if (filterButtons[i])
                filterButtons[i]->SetChosen(filter == chosen[i]);
    } else if (filterButtons[1]) {
        filterButtons[1]->SetChosen(true);
    }
    idleTimer = kIdleLong;
}

Qd::s32 cLBScreen::AttachPanel(Qd::s32 category)
{
    if (category < 0 || category >= kCategories)
        return -1;
    if (const Qd::s32 i = PanelOf(category); i >= 0)
        return i;
    for (Qd::s32 i = 0; i < panelCount; ++i) {
        Panel& p = panels[i];
        if (p.category >= 0)
            continue;
        p.category = category;
        for (Qd::s32& a : attached)
            if (a < 0) {
                a = category;
                break;
            }
        menuShowBoardPanelNode(p.root, true);
        cOnlineHighscoreData* d = data[category];
        d->listBox = p.list;
        d->clipNode.Bind(p.clip.movie.Get(), p.clip.node);
        p.list->SetHandler(d);
        d->Activate();
        d->Update();
        p.list->Activate();
        if (p.scrollBar)
            p.scrollBar->Activate();
        p.list->ScrollTo(savedSelected[category], savedFirst[category]);
        return i;
    }
    return -1;
}

void cLBScreen::SaveList(const Panel& p)
{
    if (p.category < 0)
        return;
    savedFirst[p.category] = p.list->firstIndex;
    savedSelected[p.category] = p.list->selectedRow;
}

void cLBScreen::DetachPanel(Qd::s32 i)
{
    if (i < 0 || i >= panelCount || panels[i].category < 0)
        return;
    Panel& p = panels[i];
    SaveList(p);
    p.list->Deactivate();
    p.list->SetHandler(nullptr);
    cOnlineHighscoreData* d = data[p.category];
    d->listBox = nullptr;
    d->clipNode.Unbind();
    d->Deactivate();
    if (p.scrollBar)
        p.scrollBar->Deactivate();
    // The attached list keeps its order.
    Qd::s32 k = 0;
    for (Qd::s32 a : attached)
        if (a >= 0 && a != p.category)
            attached[k++] = a;
    for (; k < kCategories; ++k)
        attached[k] = -1;
    p.category = -1;
    menuShowBoardPanelNode(p.root, false);
}

void cLBScreen::DetachAllPanels()
{
    for (Qd::s32 i = 0; i < panelCount; ++i)
        DetachPanel(i);
}

void cLBScreen::FocusCurrentList()
{
    const Qd::s32 i = PanelOf(currentCategory);
    if (i >= 0 && panels[i].list->IsActive())
        navigation.SetFocus(&panels[i].list->navigation);
}

void cLBScreen::OnCarouselMotionBegin()
{
    idleTimer = kIdleLong;
    carouselMoving = 1;
    cMETROScreenLayerHandler* h = LayerHandler();
    if (h)
        h->HoldBackground(true);
    backgroundStartPhase = h ? h->currentPhase * 256.0f : 0.0f;
    carouselStartPosition = dial ? dial->position : 0.0f;
    navigation.SetFocus(nullptr);
}

void cLBScreen::OnCarouselSettled()
{
    carouselMoving = 0;
    if (cMETROScreenLayerHandler* h = LayerHandler())
        h->HoldBackground(false);
    MovePanel(currentCategory, 0.5f);
    filter = std::clamp(filter, 0, 2);
    ApplyFilter();
    FocusCurrentList();
    navigation.ValidateFocus(nullptr);
}

void cLBScreen::OnLeave(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnLeave(parameter);
    PlatformLib::appOnlineStateDetach(this);
    // The side panels go at once; the centre one leaves with the screen.
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (panels[i].category >= 0 && panels[i].category != currentCategory)
            DetachPanel(i);
    menuPlayClip(filterAnim, 1);
    menuPlayClip(headerAnim, 1);
    menuPlayClip(tableSwitchAnim, 1);
    if (parameter != kResumeParameter) {
        if (guiCurrentTableId != -1)
            guiSetSkinTable(guiCurrentTableId);
        idleTimer = kIdleShort;
    }
}

bool cLBScreen::UpdateLeave(float dt)
{
    if (menuClipPlaying(filterAnim) || menuClipPlaying(headerAnim) || menuClipPlaying(tableSwitchAnim) ||
        !GUI::cGUIScreenHandler::UpdateLeave(dt))
        return false;
    // The panels are hidden while the movie is still active: a model node
    // hidden after its movie went keeps its engine objects drawn.
    for (Qd::s32 i = 0; i < panelCount; ++i)
        SaveList(panels[i]);
    DetachAllPanels();
    return true;
}

void cLBScreen::OnStop()
{
    RemoveOwnKeyboardHandlers();
    for (Qd::s32 i = 0; i < panelCount; ++i)
        SaveList(panels[i]);
    DetachAllPanels();
    if (carouselMoving)
        if (cMETROScreenLayerHandler* h = LayerHandler())
            h->HoldBackground(false);
    carouselMoving = 0;
    cDelayedActivationScreen::OnStop();
}

void cLBScreen::OnEvent(Qd::s32 kind, Qd::s32 id)
{
    if (kind == 0) {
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
        idleTimer = kIdleLong;
    } else if (kind == 4 && id == kCarousel && carousel) {
        const Qd::s32 t = carousel->GetSelectedTable();
        if (t != -1 && t != shownTable) {
            shownTable = t;
            tableIndex = tableInfoListIndexOf(tableCatalog().entries, t);
            applyCountdown = kApplyDelay;
        }
    } else if (kind == cGUIListBox::kEventRowPicked) {
        idleTimer = kIdleLong;
        for (Qd::s32 i = 0; i < panelCount; ++i) {
            const Panel& p = panels[i];
            if (p.category < 0 || p.list->id != id)
                continue;
            if (p.category == currentCategory)
                navigation.SetFocus(&p.list->navigation);
            else if (dial && !carouselMoving)
                p.category < currentCategory ? dial->Prev() : dial->Next();
            break;
        }
    }
}

bool cLBScreen::HandleKey(const GUI::sGUIKeyEvent& event) { return menuBoardPadKey(*this, event, carouselMoving != 0); }

bool cLBScreen::HandleKeyboardKey(const GUI::sGUIKeyEvent& key) { return HandleModeKey(KeysCarousel, key); }

bool cLBScreen::HandleModeKey(Qd::s32 mode, const GUI::sGUIKeyEvent& key)
{
    keyboardMode = mode;
    // The dial steps on the first press only.
    return menuBoardModeKey(*this, mode == KeysLists, key, carouselMoving != 0, dial, false);
}

void cLBScreen::HandleDrag(const GUI::sGUIDragEvent& e)
{
    if ((e.flags & GUI::sGUIDragEvent::Claimed) || carouselMoving || !dial)
        return;
    if (e.kind == GUI::sGUIDragEvent::Tap || e.kind == GUI::sGUIDragEvent::DragEnded) {
        if (!(e.flags & GUI::sGUIDragEvent::RayFilled))
            return;
        // A tap on a side panel moves the carousel one step toward it.
        for (Qd::s32 a : attached) {
            const Qd::s32 i = PanelOf(a);
            if (a < 0 || a == currentCategory || i < 0 || !menuRayHits(panels[i].scrollArea, e.origin, e.direction))
                continue;
            e.flags |= GUI::sGUIDragEvent::Claimed;
            idleTimer = kIdleLong;
            a < currentCategory ? dial->Prev() : dial->Next();
            return;
        }
    } else if (e.kind == GUI::sGUIDragEvent::Wheel) {
        e.flags |= GUI::sGUIDragEvent::Claimed;
        e.dy > 0.5f ? dial->Prev() : dial->Next();
    }
}
