#include "game/menus/leaderboard_screen.h"

#include "game/menus/skin.h"
#include "game/menus/sound_set.h"
#include "gui/components/carousel.h"
#include "gui/components/chooser.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/rti.h"
#include "gui/framework/rti_property.h"
#include "gui/framework/text_object.h"
#include "table/catalogue/table_catalogue.h"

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

void registerFilter(tClassRTI& rti) { cBasicNavComponent::RegisterNavRTI<cLBScreenFilterButton>(rti); }
tClassRTI g_filterRti("cLBScreenFilterButton", registerFilter, rtiCreate<cLBScreenFilterButton>,
                      rtiDestroy<cLBScreenFilterButton>);

void playClip(cGUIQDMovieNodeOwner& o, Qd::s32 clip)
{
    if (cGUIAnimClipPlayer* p = o.GetClipPlayer())
        p->SetClip(clip);
}
bool clipPlaying(const cGUIQDMovieNodeOwner& o)
{
    cGUIAnimClipPlayer* p = o.GetClipPlayer();
    return p && p->IsPlaying();
}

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

// ---- Screen.

cLBScreen::cLBScreen()
{
    UseAutoNav = false;
    UseDefaultKeyboardBehaviour = false;
}

cLBScreen::~cLBScreen()
{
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
    cGUIListBox::sSettings settings;
    settings.selectKey = GUI::kGUIKeyAccept;
    settings.previousKey = 30;
    settings.nextKey = 31;
    settings.wrap = 1;
    settings.scrollingRows = 1;
    settings.selectionOnlyWhileFocused = 1;
    settings.firstRowThreshold = 0.8f;
    settings.lastRowThreshold = -1.0f;
    for (Qd::s32 n = 1; n <= kMaxPanels; ++n) {
        const std::string path = "Root.MainMenu.Leaderboard0" + std::to_string(n);
        if (!movie->FindNode(qdStringFromText(path.c_str())))
            break;
        Panel& p = panels[panelCount++];
        const std::string rows = path + ".Rows";
        p.list = new cGUIListBox(group, movie, qdStringFromText(rows.c_str()), nullptr, settings,
                                 kFirstList + static_cast<Qd::s32>(group->children.size()));
        p.list->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
        p.list->navigation.controller = &navigation;
    }
    group->SetEventTarget(this, &forwardEvent);
}

void cLBScreen::Start()
{
    for (Qd::s32 c = 0; c < kCategories; ++c)
        if (!data[c])
            data[c] = new cOnlineHighscoreData();
    cDelayedActivationScreen::Start();
    BindNodes();
    idleTimer = kIdleShort;
    currentCategory = 0;
    filter = cOnlineHighscoreData::Friends;
    shownTable = tableIndex = -1;
}

void cLBScreen::BindNodes()
{
    cGUIQDMovie* movie = CurrentMovie();
    mainNode.BindPath(movie, qdStringFromText("Root.MainMenu"));
    filterAnim.BindPath(movie, qdStringFromText("Root.Filter.Anim"));
    headerAnim.BindPath(movie, qdStringFromText("Root.AnimHeader"));
    tableSwitchAnim.BindPath(movie, qdStringFromText("Root.MainMenu.AnimTableSwitch"));
    categoryText.BindPath(movie, qdStringFromText("Root.CategoryText"));
    for (Qd::s32 i = 0; i < panelCount; ++i) {
        Panel& p = panels[i];
        const std::string path = "Root.MainMenu.Leaderboard0" + std::to_string(i + 1);
        p.root.BindPath(movie, qdStringFromText(path.c_str()));
        p.clip.Bind(movie, p.root.IsBound() ? p.root.FindChild(qdStringFromText("ClipArea")) : nullptr);
        if (p.category >= 0)
            data[p.category]->clipNode.Bind(movie, p.clip.node);
    }
}

void cLBScreen::OnEnter(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnEnter(parameter);
    if (parameter != kResumeParameter) {
        shownTable = tableIndex = -1;
        for (Qd::s32 c = 0; c < kCategories; ++c)
            savedFirst[c] = savedSelected[c] = 0;
    }
}

void cLBScreen::OnActivated()
{
    playClip(filterAnim, 0);
    playClip(headerAnim, 0);
    playClip(tableSwitchAnim, 0);
    for (Qd::s32 i = 0; i < panelCount; ++i) {
        if (panels[i].root.IsBound())
            panels[i].root.Hide();
        panels[i].category = -1;
    }
    for (cOnlineHighscoreData* d : data) {
        d->OnScreenEnter(enterParameter);
        d->Deactivate();
    }
    filter = cOnlineHighscoreData::Friends;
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
    if (enterParameter != kResumeParameter)
        currentCategory = 0;
    AttachPanel(currentCategory);
    idleTimer = kIdleShort;
}

bool cLBScreen::UpdateEnter(float)
{
    for (cOnlineHighscoreData* d : data)
        d->ApplyClip();
    return !clipPlaying(filterAnim) && !clipPlaying(headerAnim) && !clipPlaying(tableSwitchAnim);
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
    if (idleTimer > -0.5f) {
        idleTimer -= dt;
        if (idleTimer <= 0.0f) {
            StepCategory(1);
            idleTimer = kIdleShort;
        }
    }
    for (cOnlineHighscoreData* d : data)
        d->ApplyClip();
}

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
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (panels[i].category == category)
            return i;
    for (Qd::s32 i = 0; i < panelCount; ++i) {
        Panel& p = panels[i];
        if (p.category >= 0)
            continue;
        p.category = category;
        if (p.root.IsBound())
            p.root.Show();
        cOnlineHighscoreData* d = data[category];
        d->listBox = p.list;
        d->clipNode.Bind(p.clip.movie.Get(), p.clip.node);
        p.list->SetHandler(d);
        d->Activate();
        d->Update();
        p.list->Activate();
        p.list->ScrollTo(savedSelected[category], savedFirst[category]);
        if (categoryText.IsBound())
            if (cRenderableTextObject* t = guiNodeTextObject(categoryText))
                t->SetText(GetCategoryText(category), 2, 2);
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
    d->Deactivate();
    p.category = -1;
    if (p.root.IsBound())
        p.root.Hide();
}

void cLBScreen::DetachAllPanels()
{
    for (Qd::s32 i = 0; i < panelCount; ++i)
        DetachPanel(i);
}

void cLBScreen::StepCategory(Qd::s32 step)
{
    const Qd::s32 next = ((currentCategory + step) % kCategories + kCategories) % kCategories;
    DetachAllPanels();
    currentCategory = next;
    menuPlaySound(cGUISoundSet::Page);
    const Qd::s32 i = AttachPanel(currentCategory);
    if (i >= 0)
        navigation.SetFocus(&panels[i].list->navigation);
}

void cLBScreen::OnLeave(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnLeave(parameter);
    playClip(filterAnim, 1);
    playClip(headerAnim, 1);
    playClip(tableSwitchAnim, 1);
    if (parameter != kResumeParameter) {
        if (guiCurrentTableId != -1)
            guiSetSkinTable(guiCurrentTableId);
        idleTimer = kIdleShort;
    }
}

bool cLBScreen::UpdateLeave(float dt)
{
    return !clipPlaying(filterAnim) && !clipPlaying(headerAnim) && !clipPlaying(tableSwitchAnim) &&
           GUI::cGUIScreenHandler::UpdateLeave(dt);
}

void cLBScreen::OnStop()
{
    for (Qd::s32 i = 0; i < panelCount; ++i)
        SaveList(panels[i]);
    DetachAllPanels();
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
        keyboard.RequestFocus();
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
    }
}

bool cLBScreen::HandleKey(const GUI::sGUIKeyEvent& event)
{
    if (event.source == GUI::sGUIKeyEvent::kKeyboardSource)
        return false;
    if (keyboard.dispatcher)
        keyboard.RequestFocus();
    if (event.kind == GUI::sGUIKeyEvent::Held)
        return navigation.HandleKey(event);
    const GUI::cGUIOrientation o = GetOrientation();
    const bool portrait = ((o.display + o.user) & 1) != 0;
    switch (event.key) {
    case GUI::kGUIKeyY:
        if (!HasFilters)
            return false;
        // Down one step: overall, friends, around the player, overall...
        filter = (filter + 2) % 3;
        menuPlaySound(cGUISoundSet::SettingsOnOff);
        ApplyFilter();
        return true;
    case GUI::kGUIKeyDown:
    case GUI::kGUIKeyRight:
    case GUI::kGUIKeyLeft:
    case GUI::kGUIKeyUp: {
        if (!carousel || !carousel->IsActive())
            return true;
        const bool next = portrait ? event.key == GUI::kGUIKeyRight : event.key == GUI::kGUIKeyUp;
        const bool prev = portrait ? event.key == GUI::kGUIKeyLeft : event.key == GUI::kGUIKeyDown;
        if (next)
            carousel->Next();
        else if (prev)
            carousel->Prev();
        return true;
    }
    case 28:
        StepCategory(-1);
        return true;
    case 29:
        StepCategory(1);
        return true;
    default:
        return navigation.HandleKey(event);
    }
}
