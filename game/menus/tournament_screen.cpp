/*
 * Turns tournament records into a screen of boards with a dial, text labels and a table carousel.
 * Tournaments travel as record indices into the current source, and current holds the selected
 * one. StartBoards picks a record, takes its table as shownTable, then runs ApplyTable and
 * FillTournaments, in that order because the second reads the list the first builds. The dial
 * reads that list back through ListTournaments and reports a centred panel to SelectTournament,
 * which moves current.
 */
#include "game/menus/tournament_screen.h"

#include "engine/io/format.h"
#include "game/menus/screen_layer_handler.h"
#include "game/menus/skin.h"
#include "gui/components/auto_nav.h"
#include "gui/components/chooser.h"
#include "gui/components/list_box.h"
#include "gui/components/text_switch.h"
#include "gui/framework/message_box.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/rti.h"
#include "platform/platform.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/pts_records.h"
#include "table/catalogue/table_catalogue.h"
#include "table/util/text_format.h"

#include <algorithm>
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

tClassRTI g_tournamentRti("cTournamentScreen", cBoardScreen::RegisterScreenRTI, rtiCreate<cTournamentScreen>,
                          rtiDestroy<cTournamentScreen>);

tClassRTI g_dialRti("cTournamentLinearSwitch", menuRegisterBoardDialRTI<cTournamentLinearSwitch>,
                    rtiCreate<cTournamentLinearSwitch>, rtiDestroy<cTournamentLinearSwitch>);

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

// Works in list order, so it expects records sorted by start date. With records 0 and 1 ended and
// record 2 starting next week, the first loop finds nothing, the second stops at i = 2 and the
// result is 1. If record 0 is itself still ahead, the result is 0.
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
    : cBoardDial(group, movie, path, id)
{
}

cClassRTIBase* cTournamentLinearSwitch::GetStaticClassRTI() { return &g_dialRti; }
cClassRTIBase* cTournamentLinearSwitch::GetClassRTI() const { return &g_dialRti; }

// Rebuilds entries as marker, tournaments, marker. Three tournaments make five entries with last =
// 3, so the real ones are 1 to 3; with none there are just the two markers and max keeps last at
// 1. A requested tournament outside that range falls back to entry 1, the newest.
void cTournamentLinearSwitch::MeasureItems()
{
    const float w = PanelStep();
    m_values.clear();
    if (entriesCallback)
        entriesCallback(entriesContext, m_values);
    // The callback lists the newest first, so the cut drops the oldest.
    if (m_values.size() > static_cast<size_t>(kMaxDialTournaments))
        m_values.resize(static_cast<size_t>(kMaxDialTournaments));
    entries.clear();
    // The value -2 differs from the record indices, which start at 0, and from the key -1 that
    // stands for no request.
    entries.push_back({0.0f, w, -2});
    for (Qd::s32 v : m_values)
        entries.push_back({0.0f, w, v});
    entries.push_back({0.0f, w, -2});
    const Qd::s32 last = std::max(1, static_cast<Qd::s32>(entries.size()) - 2);
    const Qd::s32 wanted = EntryOf(requestedTournament);
    LayOutEntries(w, wanted >= 1 && wanted <= last ? wanted : 1, last);
}

// Panels and slots go before measuring, because they belong to the old entries and the new list
// may be shorter or hold other tournaments.
void cTournamentLinearSwitch::Relayout()
{
    ReleaseAllItemVisuals(true);
    slots.clear();
    MeasureItems();
    ApplyPosition();
}

bool cTournamentLinearSwitch::OnValueCentred(Qd::s32 tournament)
{
    return static_cast<cTournamentScreen*>(screen)->SelectTournament(tournament);
}

// ---- Screen.

namespace {
// Each panel keeps its list's place until the screen leaves; repeats of a
// held key step the dial too.
constexpr cBoardScreen::sKind kTournamentKind{"tournament screen", cTableSwitchComponent::CallbackOnly,
                                              &cTournamentScreen::FilterTables, cBoardScreen::PlacePerPanel, true};
} // namespace

cTournamentScreen::cTournamentScreen() : cBoardScreen(kTournamentKind) {}

// An open box holds this screen as its callback target, so it is aborted before the screen goes.
// The boards made in Start are released here.
cTournamentScreen::~cTournamentScreen()
{
    if (messageBox)
        messageBox->Abort();
    for (cOnlineHighscoreData*& d : data)
        Qd::qdReleaseShared(d);
}

cClassRTIBase* cTournamentScreen::GetStaticClassRTI() { return &g_tournamentRti; }
cClassRTIBase* cTournamentScreen::GetClassRTI() const { return &g_tournamentRti; }

cBoardDial* cTournamentScreen::CreateDial(cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id)
{
    auto* d = new cTournamentLinearSwitch(group, movie, path, id);
    // Without these two the dial would measure as empty: MeasureItems gets its tournaments from
    // the callback alone.
    d->entriesContext = this;
    d->entriesCallback = &cTournamentScreen::ListTournaments;
    return d;
}

void cTournamentScreen::SetUpDialText(cMETROTextSwitch& text, bool)
{
    // Activated with the table's first tournament.
    text.flags &= ~GUI::cGUIComponent::ActivateWithGroup;
}

void cTournamentScreen::Start()
{
    // Made before the base class starts because Boards() exposes these pointers to it. The null
    // test keeps boards from an earlier Start, which would otherwise leak.
    for (Qd::s32 i = 0; i < panelCount; ++i)
        if (!data[i])
            data[i] = new cOnlineHighscoreData();
    cBoardScreen::Start();
}

// The panel keeps one board object and points it at whichever tournament it now shows. An unknown
// index gives board id -1 instead of leaving the former tournament's id in place.
cOnlineHighscoreData* cTournamentScreen::BoardFor(Qd::s32 panel, Qd::s32 tournament)
{
    cOnlineHighscoreData* d = data[panel];
    if (!d)
        return nullptr;
    const cTournamentInfo* info = menuTournamentSource().At(tournament);
    d->SetFilter(filter);
    d->SetBoard(info ? info->AllTimeLBID : -1);
    return d;
}

cOnlineHighscoreData* cTournamentScreen::SelectedData() const
{
    const Qd::s32 i = PanelOf(current);
    return i >= 0 ? panels[i].board : nullptr;
}

// Replaces a box that is still open. A number above 1 is passed to the text as an argument; its
// digits are plain ASCII, so widening them one by one gives valid UTF-16: 12 becomes the two units
// '1' and '2'.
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
    // OK leaves the screen when there are no records at all, since StartBoards sets current to -1
    // there. For an ended tournament current is already a valid index, so the box gets no callback
    // and the boards stay.
    messageBox->AddButton(qdStringFromText("MBOK"), GUI::kGUIKeyAccept, this,
                          kind == NoTournament && current < 0 ? &cTournamentScreen::OnNoTournamentClosed : nullptr);
    box = kind;
    daysToStart = days;
}

void cTournamentScreen::OnNoTournamentClosed(void* self, cGUIMsgBoxProcess* closed)
{
    auto* s = static_cast<cTournamentScreen*>(self);
    // A box replaced by OpenBox may still report its closing; the pointer test keeps that from
    // dropping the newer box or leaving the screen.
    if (closed != s->messageBox.Get())
        return;
    s->messageBox.Release();
    if (s->collection)
        s->collection->Back(1, 0);
}

void cTournamentScreen::StartBoards()
{
    cTournamentSource& source = menuTournamentSource();
    box = NoBox;
    daysToStart = 0;
    const bool resume = enterParameter == kResumeParameter && current >= 0;
    if (source.Count() <= 0) {
        current = -1;
        OpenBox("NO_TOURNAMENT_MSGBOX", NoTournament, 0);
    } else {
        const Qd::s32 t = resume ? current : tournamentPick(source);
        const cTournamentInfo* info = source.At(t);
        shownTable = info ? info->TableContextID : -1;
        tableIndex = tableInfoListIndexOf(tableCatalog().entries, shownTable);
        if (carousel)
            carousel->SetWantedTable(shownTable);
        // Cleared so that the dial's first report counts as a change: SelectTournament ignores a
        // value equal to current, which on a resume would be t itself.
        current = -1;
        ApplyTable();
        FillTournaments(t);
        applyCountdown = 0;
        if (!tableTournaments.empty()) {
            if (dialText)
                dialText->Activate();
            if (dial)
                dial->Activate();
        }
        // The dial settled on t and selected it; without a panel it is
        // selected here.
        if (current < 0)
            current = t;
        const PlatformLib::SteamDateTime today = source.Today();
        if (const cTournamentInfo* u = source.At(current); u && !resume && !runsOn(*u, today)) {
            // A start three days ahead gives d = 3 and the box with the number; one day has a text
            // of its own. A missing start date counts as 0 and gets the plain message.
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
}

void cTournamentScreen::OnTableChosen()
{
    // No record has index -1, so the new table opens on its newest tournament.
    ApplyTable();
    FillTournaments(-1);
}

// Needs shownTable and tableIndex to name the same table: the list is filtered by the first and
// the skin comes from the second. A negative tableIndex gives skin -1.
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
        // DaysUntil is 0 on the last day, which itself still counts: 0 shows as 1 day left and 2
        // as 3.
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

// Labels go in from the back of tableTournaments, the same order ListTournaments gives the dial;
// changing one without the other would pair labels with the wrong panels.
void cTournamentScreen::FillTournaments(Qd::s32 key)
{
    cTournamentSource& source = menuTournamentSource();
    const PlatformLib::SteamDateTime today = source.Today();
    if (dialText) {
        dialText->ClearEntries();
        const Qd::s32 count = static_cast<Qd::s32>(tableTournaments.size());
        // The position is counted from the newest: with three tournaments the last in the list (k
        // = 2) is 0 and the first (k = 0) is 2.
        for (Qd::s32 k = count - 1; k >= 0; --k) {
            const Qd::s32 index = tableTournaments[static_cast<size_t>(k)];
            const cTournamentInfo* t = source.At(index);
            if (!t)
                continue;
            const Qd::Ucs2 label = TournamentLabel(*t, today);
            if (label.length == 0)
                continue;
            dialText->AddEntryText(label.view(), index);
            if (index == key)
                dialText->pending = count - k - 1;
        }
        if (dialText->IsActive())
            dialText->Rebuild();
    }
    if (cTournamentLinearSwitch* d = TournamentDial()) {
        d->requestedTournament = key;
        if (d->IsActive())
            d->Relayout();
    }
}

void cTournamentScreen::ListTournaments(void* self, std::vector<Qd::s32>& out)
{
    const auto* s = static_cast<cTournamentScreen*>(self);
    for (auto it = s->tableTournaments.rbegin(); it != s->tableTournaments.rend(); ++it)
        out.push_back(*it);
}

// Builds one mask of usable tables and one of tables with tournaments, then lists their
// intersection in catalogue order. With tables 3 and 5 usable (0x28) and tournaments on 5 and 9
// (0x220) the result is 0x20, so table 5 alone is listed.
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

bool cTournamentScreen::SelectTournament(Qd::s32 t)
{
    if (t == current)
        return false;
    current = t;
    FocusCurrentList();
    return true;
}

void cTournamentScreen::OnLeave(Qd::s32 parameter)
{
    cBoardScreen::OnLeave(parameter);
    // ApplyTable switched the skin to the browsed table; a real departure restores the program's
    // current table, while a leave meant to be resumed keeps the browsed one.
    if (parameter != kResumeParameter)
        guiSetSkinTable(guiCurrentTableId);
}

void cTournamentScreen::OnStop()
{
    if (messageBox) {
        messageBox->Abort();
        messageBox.Release();
    }
    cBoardScreen::OnStop();
}

void cTournamentScreen::OnEvent(Qd::s32 kind, Qd::s32 id)
{
    if (kind == 4 && id == kDial && dial) {
        // The end markers' -2 is turned away by v >= 0. current is written directly, without the
        // FocusCurrentList call that SelectTournament makes, and the event does not reach the base
        // class.
        const Qd::s32 v = dial->GetItemValue(dial->GetCurrentIndex());
        if (v >= 0 && v != current)
            current = v;
        return;
    }
    cBoardScreen::OnEvent(kind, id);
}
