#include "game/menus/tournament_screen.h"

#include "game/menus/screen_clips.h"
#include "engine/io/format.h"
#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "game/menus/menu_ray.h"
#include "game/menus/screen_layer_handler.h"
#include "game/menus/skin.h"
#include "game/menus/table_screen.h"
#include "game/menus/sound_set.h"
#include "gui/components/auto_nav.h"
#include "gui/components/button_metro.h"
#include "gui/components/button_simple.h"
#include "gui/components/chooser.h"
#include "gui/components/indicator.h"
#include "gui/components/page_indicator.h"
#include "gui/components/text_switch.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/message_box.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/param_holder.h"
#include "engine/config_objects/rti.h"
#include "engine/config_objects/rti_property.h"
#include "game/menus/go_online.h"
#include "platform/online_state.h"
#include "platform/platform.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/pts_records.h"
#include "table/catalogue/table_catalogue.h"
#include "table/util/text_format.h"

#include <algorithm>
#include <cmath>
#include <string>

using Qd::qdStringFromText;

namespace {

struct PtsTournaments : cTournamentSource {
    Qd::s32 Count() override { return static_cast<Qd::s32>(pts().tournaments.size()); }
    const cTournamentInfo* At(Qd::s32 i) override
    {
        return i >= 0 && i < Count() ? pts().tournaments[static_cast<size_t>(i)] : nullptr;
    }
    PlatformLib::SteamDateTime Today() override { return ptsServerToday(); }
};
PtsTournaments g_ptsSource;
cTournamentSource* g_source = nullptr;

// The dial's entries count in a signed byte: a table's tournaments past this
// are not shown.
constexpr Qd::s32 kMaxDialTournaments = 100;

void registerScreen(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    cTournamentScreen::RegisterProperties(rti);
}
tClassRTI g_tournamentRti("cTournamentScreen", registerScreen, rtiCreate<cTournamentScreen>,
                          rtiDestroy<cTournamentScreen>);

void registerDial(tClassRTI& rti)
{
    rti.AddParent(cLinearSwitchBaseComponent::GetStaticClassRTI());
    rti.AddParent(cDialSwitchBaseComponent::GetStaticClassRTI());
    cDialSwitchBaseComponent::RegisterRTI<cTournamentLinearSwitch>(rti);
}
tClassRTI g_dialRti("cTournamentLinearSwitch", registerDial, rtiCreate<cTournamentLinearSwitch>,
                    rtiDestroy<cTournamentLinearSwitch>);

void forwardEvent(void* target, Qd::s32 kind, Qd::s32 id)
{
    static_cast<cTournamentScreen*>(target)->OnEvent(kind, id);
}



bool runsOn(const cTournamentInfo& t, const PlatformLib::SteamDateTime& today) { return t.RunsOn(today); }

} // namespace

cTournamentSource& menuTournamentSource() { return g_source ? *g_source : g_ptsSource; }
void menuSetTournamentSource(cTournamentSource* source) { g_source = source; }

bool cMenuCollectionTournaments::HasCurrentTournament(Qd::s32 tableId)
{
    cTournamentSource& source = menuTournamentSource();
    const PlatformLib::SteamDateTime today = source.Today();
    const Qd::s32 n = source.Count();
    for (Qd::s32 i = 0; i < n; ++i)
        if (const cTournamentInfo* t = source.At(i); t && t->TableContextID == tableId && runsOn(*t, today))
            return true;
    return false;
}

cMenuCollectionTournaments& menuCollectionTournaments()
{
    static cMenuCollectionTournaments tournaments;
    return tournaments;
}

Qd::s32 tournamentPick(cTournamentSource& source)
{
    const Qd::s32 n = source.Count();
    if (n <= 0)
        return -1;
    const PlatformLib::SteamDateTime today = source.Today();
    for (Qd::s32 i = 0; i < n; ++i)
        if (const cTournamentInfo* t = source.At(i); t && runsOn(*t, today))
            return i;
    // A record without a start date never starts: it is passed over here.
    for (Qd::s32 i = 0; i < n; ++i)
        if (const cTournamentInfo* t = source.At(i); t && t->From && t->From->IsNotBefore(today))
            return i == 0 ? 0 : i - 1;
    return n - 1;
}

// ---- Tournament dial.

cTournamentLinearSwitch::cTournamentLinearSwitch() = default;

cTournamentLinearSwitch::cTournamentLinearSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                 Qd::PureString path, Qd::s32 id)
    : tPanelDialSwitch<cTournamentScreen>(group, movie, path, id)
{
}

cClassRTIBase* cTournamentLinearSwitch::GetStaticClassRTI() { return &g_dialRti; }
cClassRTIBase* cTournamentLinearSwitch::GetClassRTI() const { return &g_dialRti; }

void cTournamentLinearSwitch::MeasureItems()
{
    const float w = PanelStep();
    m_values.clear();
    if (entriesCallback)
        entriesCallback(entriesContext, m_values);
    if (m_values.size() > static_cast<size_t>(kMaxDialTournaments))
        m_values.resize(static_cast<size_t>(kMaxDialTournaments));
    entries.clear();
    entries.push_back({0.0f, w, -2});
    for (Qd::s32 v : m_values)
        entries.push_back({0.0f, w, v});
    entries.push_back({0.0f, w, -2});
    const Qd::s32 last = std::max(1, static_cast<Qd::s32>(entries.size()) - 2);
    const Qd::s32 wanted = EntryOf(requestedTournament);
    LayOutEntries(w, wanted >= 1 && wanted <= last ? wanted : 1, last);
}

void cTournamentLinearSwitch::Relayout()
{
    ReleaseAllItemVisuals(true);
    slots.clear();
    MeasureItems();
    ApplyPosition();
}

void cTournamentLinearSwitch::OnScreenMotionBegin() { screen->OnDialMotionBegin(); }
void cTournamentLinearSwitch::OnScreenSettled() { screen->OnDialSettled(); }
bool cTournamentLinearSwitch::OnValueCentred(Qd::s32 tournament) { return screen->SelectTournament(tournament); }

// ---- Screen.

cTournamentScreen::cTournamentScreen()
{
    UseAutoNav = false;
    UseDefaultKeyboardBehaviour = false;
}

cTournamentScreen::~cTournamentScreen()
{
    PlatformLib::appOnlineStateDetach(this);
    RemoveOwnKeyboardHandlers();
    if (messageBox)
        messageBox->Abort();
    for (Panel& p : panels) {
        p.anim.Detach();
        p.clip.Unbind();
        p.scrollArea.Unbind();
        p.root.Unbind();
        Qd::qdReleaseShared(p.data);
    }
}

cClassRTIBase* cTournamentScreen::GetStaticClassRTI() { return &g_tournamentRti; }
cClassRTIBase* cTournamentScreen::GetClassRTI() const { return &g_tournamentRti; }

void cTournamentScreen::RegisterProperties(tClassRTI& rti)
{
    rti.AddProperty(new tSimpleRTIProperty<cTournamentScreen, bool>("HasFilters", &cTournamentScreen::HasFilters));
}

void cTournamentScreen::Load(Qd::TextureLoadEvents*)
{
    cGUIQDMovie* movie = screen ? screen->movie.Get() : nullptr;
    if (!movie || !group)
        return;
    carousel = new cTableSwitchComponent(group, movie, qdStringFromText("Root.MainMenu.TableSwitch"), kCarousel,
                                         cDialSwitchBaseComponent::Vertical, cTableSwitchComponent::CallbackOnly, this,
                                         &cTournamentScreen::FilterTables);
    carousel->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    carousel->navigation.controller = &navigation;
    if (HasFilters) {
        filterButtons[0] = new cLBScreenFilterButton(group, movie, qdStringFromText("Root.Filter.Overall"), kOverall);
        filterButtons[1] = new cLBScreenFilterButton(group, movie, qdStringFromText("Root.Filter.Friends"), kFriends);
        filterButtons[2] = new cLBScreenFilterButton(group, movie, qdStringFromText("Root.Filter.MyScore"), kMyScore);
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
    dial = new cTournamentLinearSwitch(group, movie, qdStringFromText("Root.MainMenu.CategorySwitch"), kDial);
    dial->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    dial->screen = this;
    dial->entriesContext = this;
    dial->entriesCallback = &cTournamentScreen::ListTournaments;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    const bool mirrored = h && h->IsMirrored();
    labels = new cMETROTextSwitch(group, movie, qdStringFromText("Root.CategoryText"), kLabels, mirrored, 0.5f);
    labels->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    dial->linked = labels;
    labels->linked = dial;
    menuCreateBoardOnlineState(group, movie, kConnection, kOnlineState, connection, onlineState);
    panelCount = menuCreateBoardPanels(group, movie, navigation, panels, kFirstList);
    if (panelCount == 0)
        guiLog("menus: the tournament screen's movie has no Root.MainMenu.Leaderboard01 panel");
    group->SetEventTarget(this, &forwardEvent);
}

void cTournamentScreen::Start()
{
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (!panels[i].data)
            panels[i].data = new cOnlineHighscoreData();
    cDelayedActivationScreen::Start();
    menuCollectTouchHandlers(this);
    BindNodes();
    filter = HasFilters ? cOnlineHighscoreData::AroundPlayer : cOnlineHighscoreData::Friends;
    shownTable = tableIndex = -1;
}

void cTournamentScreen::BindNodes()
{
    cGUIQDMovie* movie = CurrentMovie();
    mainNode.BindPath(movie, qdStringFromText("Root.MainMenu"));
    filterAnim.BindPath(movie, qdStringFromText("Root.Filter.Anim"));
    headerAnim.BindPath(movie, qdStringFromText("Root.AnimHeader"));
    tableSwitchAnim.BindPath(movie, qdStringFromText("Root.MainMenu.AnimTableSwitch"));
    BindPanelNodes();
}

void cTournamentScreen::BindPanelNodes()
{
    cGUIQDMovie* movie = CurrentMovie();
    for (Qd::s32 i = 0; i < panelCount; ++i) {
        Panel& p = panels[i];
        menuBindBoardPanel(movie, i, p, p.tournament >= 0);
        if (p.data)
            p.data->clipNode.Bind(movie, p.clip.node);
    }
}

void cTournamentScreen::PlacePanels() { menuPlaceBoardPanels(mainNode, panels, panelCount); }

void cTournamentScreen::MovePanel(Qd::s32 tournament, float t)
{
    const Qd::s32 i = PanelOf(tournament);
    if (i >= 0)
        menuMoveBoardPanel(panels[i], t);
}

Qd::s32 cTournamentScreen::PanelOf(Qd::s32 tournament) const
{
    if (tournament < 0)
        return -1;
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (panels[i].tournament == tournament)
            return i;
    return -1;
}

cOnlineHighscoreData* cTournamentScreen::SelectedData() const
{
    const Qd::s32 i = PanelOf(selected);
    return i >= 0 ? panels[i].data : nullptr;
}

void cTournamentScreen::OnEnter(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnEnter(parameter);
    if (parameter != kResumeParameter)
        for (Panel& p : panels)
            p.savedFirst = p.savedSelected = 0;
    PlatformLib::appOnlineStateAttach(this, &cTournamentScreen::OnOnlineStateChanged);
}

void cTournamentScreen::OnOnlineStateChanged(void* self)
{
    auto* s = static_cast<cTournamentScreen*>(self);
    if (PlatformLib::appOnlineState().online || !s->collection)
        return;
    // The service went away under the screen: back, saying why.
    PlatformLib::appOnlineStateDetach(s);
    appShowGoOnlineMessageBox();
    s->collection->Back(1, 0);
}

void cTournamentScreen::OpenBox(const char* text, Qd::s32 kind, Qd::s32 days)
{
    if (messageBox)
        messageBox->Abort();
    messageBox = new cGUIMsgBoxProcess(qdStringFromText(text), 0, 1);
    if (days > 1) {
        const std::string n = std::to_string(days);
        std::u16string wide(n.begin(), n.end());
        messageBox->AddTextArgument(
            Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(wide.data()), static_cast<Qd::s32>(wide.size())));
    }
    messageBox->AddButton(qdStringFromText("MBOK"), GUI::kGUIKeyAccept, this,
                          kind == NoTournament && selected < 0 ? &cTournamentScreen::OnNoTournamentClosed : nullptr);
    box = kind;
    daysToStart = days;
}

void cTournamentScreen::OnNoTournamentClosed(void* self, cGUIMsgBoxProcess* closed)
{
    auto* s = static_cast<cTournamentScreen*>(self);
    if (closed != s->messageBox.Get())
        return;
    s->messageBox.Release();
    if (s->collection)
        s->collection->Back(1, 0);
}

void cTournamentScreen::OnActivated()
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
        p.tournament = -1;
        p.data->OnScreenEnter(enterParameter);
        p.data->Deactivate();
    }
    attached.clear();
    filter = HasFilters ? cOnlineHighscoreData::AroundPlayer : cOnlineHighscoreData::Friends;
    ApplyFilter();

    cTournamentSource& source = menuTournamentSource();
    box = NoBox;
    daysToStart = 0;
    const bool resume = enterParameter == kResumeParameter && selected >= 0;
    if (source.Count() <= 0) {
        selected = -1;
        OpenBox("NO_TOURNAMENT_MSGBOX", NoTournament, 0);
    } else {
        const Qd::s32 t = resume ? selected : tournamentPick(source);
        const cTournamentInfo* info = source.At(t);
        shownTable = info ? info->TableContextID : -1;
        tableIndex = tableInfoListIndexOf(tableCatalog().entries, shownTable);
        if (carousel)
            carousel->SetWantedTable(shownTable);
        selected = -1;
        ApplyTable();
        FillTournaments(t);
        applyCountdown = 0;
        if (!tableTournaments.empty()) {
            if (labels)
                labels->Activate();
            if (dial)
                dial->Activate();
        }
        // The dial settled on t and selected it; without a panel it is
        // selected here.
        if (selected < 0)
            selected = t;
        const PlatformLib::SteamDateTime today = source.Today();
        if (const cTournamentInfo* u = source.At(selected); u && !resume && !runsOn(*u, today)) {
            const Qd::s32 d = u->From ? u->From->DaysUntil(today) : 0;
            if (d == 1)
                OpenBox("NO_TOURNAMENT_MSGBOX_1", StartsTomorrow, 1);
            else if (d > 1)
                OpenBox("NO_TOURNAMENT_MSGBOX_MORE", StartsLater, d);
            else
                OpenBox("NO_TOURNAMENT_MSGBOX", NoTournament, 0);
        }
    }
    cMETROScreenLayerHandler* h = LayerHandler();
    backgroundStartPhase = h ? h->currentPhase * 256.0f : 0.0f;
    dialStartPosition = 0.0f;
    if (panelCount > 0) {
        float size[2] = {0.0f, 0.0f};
        if (auto* r = dynamic_cast<cGUIQDRectangleAreaNode*>(panels[0].scrollArea.node))
            autoNavRectangleGeometry(r->rectangle, nullptr, size);
        dialStartPosition = 1.5f * size[0];
    }
    if (carousel && !carousel->IsActive())
        carousel->Activate();
    // The focus moves by Tab before any key reaches the controller: it tells
    // the components it reaches from the start, so their frames show.
    navigation.active = 1;
    AddOwnKeyboardHandlers();
    keyboardMode = KeysLists;
    if (listKeys.dispatcher)
        listKeys.RequestFocus();
    FocusSelectedList();
}

void cTournamentScreen::AddOwnKeyboardHandlers() { menuAddBoardKeyHandlers(*this, filterKeys, listKeys, HasFilters); }

void cTournamentScreen::RemoveOwnKeyboardHandlers() { menuRemoveBoardKeyHandlers(filterKeys, listKeys); }

void cTournamentScreen::OnModeFocusGained(Qd::s32 mode)
{
    keyboardMode = mode;
    if (mode == KeysLists) {
        FocusSelectedList();
    } else if (mode == KeysFilters && HasFilters) {
        menuFocusBoardFilters(*this, filterButtons);
    } else if (mode == KeysCarousel && carousel && carousel->IsActive()) {
        navigation.SetFocus(&carousel->navigation);
    }
}

bool cTournamentScreen::UpdateEnter(float)
{
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (panels[i].tournament >= 0)
            panels[i].data->ApplyClip();
    if (menuClipPlaying(filterAnim) || menuClipPlaying(headerAnim) || menuClipPlaying(tableSwitchAnim))
        return false;
    PlacePanels();
    return true;
}

void cTournamentScreen::OnRender()
{
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (panels[i].tournament >= 0)
            panels[i].data->ApplyClip();
}

void cTournamentScreen::UpdateActive(float)
{
    for (Qd::s32 i = 0; i < panelCount; ++i)
        panels[i].data->Update();
    if (applyCountdown != 0) {
        if (applyCountdown == 1) {
            ApplyTable();
            FillTournaments(-1);
        }
        --applyCountdown;
    }
    if (dialMoving && dial)
        if (cMETROScreenLayerHandler* h = LayerHandler())
            h->SetBackgroundPhase((dial->position + backgroundStartPhase - dialStartPosition) / 256.0f);
    ShowSidePanels();
}

// The boards beside the selected one show only while the dial moves: at rest
// they would stand half out of the window.
void cTournamentScreen::ShowSidePanels()
{
    menuShowSidePanels(
        panels, panelCount, dialMoving, selected, [](const Panel& p) { return p.tournament; },
        [](const Panel& p) -> cGUIQDMovieNodeOwner& { return p.data->emptyText; });
}

void cTournamentScreen::ApplyTable()
{
    tableTournaments.clear();
    cTournamentSource& source = menuTournamentSource();
    const Qd::s32 n = source.Count();
    for (Qd::s32 i = 0; i < n; ++i)
        if (const cTournamentInfo* t = source.At(i); t && t->TableContextID == shownTable)
            tableTournaments.push_back(i);
    cTableInfoBase* table = tableIndex >= 0 ? tableCatalogGetAt(tableIndex) : nullptr;
    guiSetSkinTable(table ? table->tableId : -1);
    if (table)
        tableInfoRelease(table);
}

Qd::Ucs2 cTournamentScreen::TournamentLabel(const cTournamentInfo& t, const PlatformLib::SteamDateTime& today) const
{
    Qd::Ucs2 label;
    if (runsOn(t, today)) {
        const Qd::s32 c = t.To->DaysUntil(today);
        const Qd::Ucs2& format = guiLookUpText(qdStringFromText(c == 0 ? "TOURNAMENT_DAYSLEFT_1" : "TOURNAMENT_DAYSLEFT_MORE"));
        const Qd::s32 days = c + 1; // the argument points at its value
        const Qd::FormatArg16 arg = Qd::qdArg16(days);
        Qd::qdFormatUcs2String(label, format.view(), &arg, 1);
    } else if (t.From && t.To) {
        Qd::TournamentTimeText from, to;
        Qd::textFormatTournamentTime(t.From->Year, t.From->Month, t.From->Day, from);
        Qd::textFormatTournamentTime(t.To->Year, t.To->Month, t.To->Day, to);
        // The arguments point at their values: the views must outlive them.
        const Qd::PureUcs2 fromText = from.view(), toText = to.view();
        const Qd::FormatArg16 args[2] = {Qd::qdArg16(fromText), Qd::qdArg16(toText)};
        Qd::qdFormatUcs2Utf8String(label, qdStringFromText("%n - %n (GMT)"), args, 2);
    }
    if (label.length > kMaxLabel)
        label = Qd::Ucs2(Qd::PureUcs2(label.data, kMaxLabel));
    return label;
}

void cTournamentScreen::FillTournaments(Qd::s32 key)
{
    cTournamentSource& source = menuTournamentSource();
    const PlatformLib::SteamDateTime today = source.Today();
    if (labels) {
        labels->ClearEntries();
        const Qd::s32 count = static_cast<Qd::s32>(tableTournaments.size());
        for (Qd::s32 k = count - 1; k >= 0; --k) {
            const Qd::s32 index = tableTournaments[static_cast<size_t>(k)];
            const cTournamentInfo* t = source.At(index);
            if (!t)
                continue;
            const Qd::Ucs2 label = TournamentLabel(*t, today);
            if (label.length == 0)
                continue;
            labels->AddEntryText(label.view(), index);
            if (index == key)
                labels->pending = count - k - 1;
        }
        if (labels->IsActive())
            labels->Rebuild();
    }
    if (dial) {
        dial->requestedTournament = key;
        if (dial->IsActive())
            dial->Relayout();
    }
}

void cTournamentScreen::ListTournaments(void* self, std::vector<Qd::s32>& out)
{
    const auto* s = static_cast<cTournamentScreen*>(self);
    for (auto it = s->tableTournaments.rbegin(); it != s->tableTournaments.rend(); ++it)
        out.push_back(*it);
}

void cTournamentScreen::FilterTables(void*, std::vector<cTableSwitchComponent::Entry>& entries)
{
    // Table ids index 64-bit masks: ids past 63 never appear.
    Qd::u64 available = 0;
    const Qd::s32 count = tableCatalogCount();
    for (Qd::s32 i = 0; i < count; ++i) {
        cTableInfoBase* t = tableCatalogGetAt(i);
        if (!t)
            continue;
        // A preview table counts when its downloaded record is there.
        if (t->tableId >= 0 && t->tableId < 64 && t->kind != tableKindHidden &&
            (t->IsInstalled() || (t->IsPreviewKind() && t->preview)))
            available |= Qd::u64(1) << t->tableId;
        tableInfoRelease(t);
    }
    Qd::u64 withTournament = 0;
    cTournamentSource& source = menuTournamentSource();
    const Qd::s32 n = source.Count();
    for (Qd::s32 i = 0; i < n; ++i)
        if (const cTournamentInfo* t = source.At(i); t && t->TableContextID >= 0 && t->TableContextID < 64)
            withTournament |= Qd::u64(1) << t->TableContextID;
    const Qd::u64 shown = available & withTournament;
    for (Qd::s32 i = 0; i < count; ++i) {
        cTableInfoBase* t = tableCatalogGetAt(i);
        if (!t)
            continue;
        if (t->tableId >= 0 && t->tableId < 64 && (shown & (Qd::u64(1) << t->tableId))) {
            cTableSwitchComponent::Entry e;
            e.tableId = t->tableId;
            entries.push_back(e);
        }
        tableInfoRelease(t);
    }
}

void cTournamentScreen::ApplyFilter()
{
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (panels[i].data)
            panels[i].data->SetFilter(filter);
    if (HasFilters) {
        const Qd::s32 chosen[3] = {cOnlineHighscoreData::Overall, cOnlineHighscoreData::Friends,
                                   cOnlineHighscoreData::AroundPlayer};
        for (Qd::s32 i = 0; i < 3; ++i)
            if (filterButtons[i])
                filterButtons[i]->SetChosen(filter == chosen[i]);
    } else if (filterButtons[1]) {
        filterButtons[1]->SetChosen(filter == cOnlineHighscoreData::Friends);
    }
}

bool cTournamentScreen::SelectTournament(Qd::s32 t)
{
    if (t == selected)
        return false;
    selected = t;
    FocusSelectedList();
    return true;
}

void cTournamentScreen::FocusSelectedList()
{
    const Qd::s32 i = PanelOf(selected);
    if (i >= 0 && panels[i].list->IsActive())
        navigation.SetFocus(&panels[i].list->navigation);
}

Qd::s32 cTournamentScreen::AttachPanel(Qd::s32 t)
{
    if (t < 0)
        return -1;
    if (const Qd::s32 i = PanelOf(t); i >= 0)
        return i;
    const cTournamentInfo* info = menuTournamentSource().At(t);
    for (Qd::s32 i = 0; i < panelCount; ++i) {
        Panel& p = panels[i];
        if (p.tournament >= 0)
            continue;
        p.tournament = t;
        attached.push_back(t);
        menuShowBoardPanelNode(p.root, true);
        cOnlineHighscoreData* d = p.data;
        d->listBox = p.list;
        d->clipNode.Bind(p.clip.movie.Get(), p.clip.node);
        d->SetFilter(filter);
        d->SetBoard(info ? info->AllTimeLBID : -1);
        p.list->SetHandler(d);
        d->Activate();
        d->Update();
        p.list->Activate();
        if (p.scrollBar)
            p.scrollBar->Activate();
        const Qd::s32 rows = std::max(0, p.list->settings.visibleRows);
        const Qd::s32 first = std::clamp(p.savedFirst, 0, std::max(0, d->GetItemCount() - rows));
        const Qd::s32 row = std::clamp(p.savedSelected, 0, std::max(0, rows - 2));
        p.list->ScrollTo(row, first);
        return i;
    }
    return -1;
}

void cTournamentScreen::SavePanel(Panel& p)
{
    if (p.tournament < 0)
        return;
    p.savedFirst = p.list->firstIndex;
    p.savedSelected = p.list->selectedRow;
}

void cTournamentScreen::DetachPanel(Qd::s32 i)
{
    if (i < 0 || i >= panelCount || panels[i].tournament < 0)
        return;
    Panel& p = panels[i];
    p.list->Deactivate();
    p.list->SetHandler(nullptr);
    p.data->listBox = nullptr;
    p.data->clipNode.Unbind();
    p.data->Deactivate();
    if (p.scrollBar)
        p.scrollBar->Deactivate();
    attached.erase(std::remove(attached.begin(), attached.end(), p.tournament), attached.end());
    p.tournament = -1;
    menuShowBoardPanelNode(p.root, false);
}

void cTournamentScreen::DetachAllPanels()
{
    for (Qd::s32 i = 0; i < panelCount; ++i)
        DetachPanel(i);
}

void cTournamentScreen::OnDialMotionBegin()
{
    dialMoving = 1;
    cMETROScreenLayerHandler* h = LayerHandler();
    if (h)
        h->HoldBackground(true);
    backgroundStartPhase = h ? h->currentPhase * 256.0f : 0.0f;
    dialStartPosition = dial ? dial->position : 0.0f;
    navigation.SetFocus(nullptr);
}

void cTournamentScreen::OnDialSettled()
{
    dialMoving = 0;
    if (cMETROScreenLayerHandler* h = LayerHandler())
        h->HoldBackground(false);
    MovePanel(selected, 0.5f);
    FocusSelectedList();
}

void cTournamentScreen::OnLeave(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnLeave(parameter);
    PlatformLib::appOnlineStateDetach(this);
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (panels[i].tournament >= 0 && panels[i].tournament != selected)
            DetachPanel(i);
    menuPlayClip(filterAnim, 1);
    menuPlayClip(headerAnim, 1);
    menuPlayClip(tableSwitchAnim, 1);
    if (parameter != kResumeParameter)
        guiSetSkinTable(guiCurrentTableId);
}

bool cTournamentScreen::UpdateLeave(float dt)
{
    if (menuClipPlaying(filterAnim) || menuClipPlaying(headerAnim) || menuClipPlaying(tableSwitchAnim) ||
        !GUI::cGUIScreenHandler::UpdateLeave(dt))
        return false;
    // Hidden while the movie is still active (see the leaderboard screen).
    for (Qd::s32 i = 0; i < panelCount; ++i)
        SavePanel(panels[i]);
    DetachAllPanels();
    return true;
}

void cTournamentScreen::OnStop()
{
    RemoveOwnKeyboardHandlers();
    for (Qd::s32 i = 0; i < panelCount; ++i)
        SavePanel(panels[i]);
    DetachAllPanels();
    if (messageBox) {
        messageBox->Abort();
        messageBox.Release();
    }
    if (dialMoving)
        if (cMETROScreenLayerHandler* h = LayerHandler())
            h->HoldBackground(false);
    dialMoving = 0;
    cDelayedActivationScreen::OnStop();
}

void cTournamentScreen::OnEvent(Qd::s32 kind, Qd::s32 id)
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
        GUI::cGUIFocusableKeyboardEventHandler* k = &listKeys;
        if (id == kCarousel)
            k = &keyboard;
        else if (id >= kOverall && id <= kMyScore)
            k = HasFilters ? static_cast<GUI::cGUIFocusableKeyboardEventHandler*>(&filterKeys) : nullptr;
        if (k && k->dispatcher && !k->IsFocused()) {
            keyboardMode = k == &keyboard ? KeysCarousel : (k == &listKeys ? KeysLists : KeysFilters);
            k->RequestFocus();
        }
    } else if (kind == 4 && id == kCarousel && carousel) {
        const Qd::s32 t = carousel->GetSelectedTable();
        if (t != -1 && t != shownTable) {
            shownTable = t;
            tableIndex = tableInfoListIndexOf(tableCatalog().entries, t);
            applyCountdown = kApplyDelay;
        }
    } else if (kind == 4 && id == kDial && dial) {
        const Qd::s32 v = dial->GetItemValue(dial->GetCurrentIndex());
        if (v >= 0 && v != selected)
            selected = v;
    } else if (kind == cGUIListBox::kEventRowPicked) {
        for (Qd::s32 i = 0; i < panelCount; ++i) {
            const Panel& p = panels[i];
            if (p.tournament < 0 || p.list->id != id)
                continue;
            if (p.tournament == selected)
                navigation.SetFocus(&p.list->navigation);
            else if (dial && !dialMoving)
                dial->EntryOf(p.tournament) < dial->EntryOf(selected) ? dial->Prev() : dial->Next();
            break;
        }
    }
}

bool cTournamentScreen::HandleKey(const GUI::sGUIKeyEvent& event) { return menuBoardPadKey(*this, event, dialMoving != 0); }

bool cTournamentScreen::HandleKeyboardKey(const GUI::sGUIKeyEvent& key) { return HandleModeKey(KeysCarousel, key); }

bool cTournamentScreen::HandleModeKey(Qd::s32 mode, const GUI::sGUIKeyEvent& key)
{
    keyboardMode = mode;
    // Unlike the leaderboard screen, repeats step the dial too.
    return menuBoardModeKey(*this, mode == KeysLists, key, dialMoving != 0, dial, true);
}

void cTournamentScreen::HandleDrag(const GUI::sGUIDragEvent& e)
{
    if ((e.flags & GUI::sGUIDragEvent::Claimed) || dialMoving || !dial)
        return;
    if (e.kind == GUI::sGUIDragEvent::Tap || e.kind == GUI::sGUIDragEvent::DragEnded) {
        if (!(e.flags & GUI::sGUIDragEvent::RayFilled))
            return;
        // A tap on a side panel moves the dial one step toward it.
        for (Qd::s32 a : attached) {
            const Qd::s32 i = PanelOf(a);
            if (a == selected || i < 0 || !menuRayHits(panels[i].scrollArea, e.origin, e.direction))
                continue;
            e.flags |= GUI::sGUIDragEvent::Claimed;
            dial->EntryOf(a) < dial->EntryOf(selected) ? dial->Prev() : dial->Next();
            return;
        }
    } else if (e.kind == GUI::sGUIDragEvent::Wheel) {
        e.flags |= GUI::sGUIDragEvent::Claimed;
        e.dy > 0.5f ? dial->Prev() : dial->Next();
    }
}
