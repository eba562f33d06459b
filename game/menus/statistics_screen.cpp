/*
 * Lists the running table's counters on two panels, with one cStatisticsData behind each list. The
 * screen creates both data objects, hands each to a list box in BuildPanels and gives up its
 * references in the destructor. On entering, Refresh looks the table up again and raises
 * dataVersion. A list takes its length from GetItemCount and its visible rows from BindRows;
 * FillRow then puts one counter into one row. Row numbers are places on the panel and item numbers
 * are indices into the table's bookings, so the two differ once a list has scrolled.
 */
#include "game/menus/statistics_screen.h"

#include "gui/components/chooser.h"
#include "gui/components/page_indicator.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_literal.h"
#include "logic/table/gl_table.h"
#include "table/service/audits.h"

#include <cstdio>

using Qd::PureString;
using Qd::s32;

namespace {

using GUI::text;

// Both base classes with properties add theirs to this class's own record before the two panel
// properties join them, so the record holds the whole set.
void registerStatistics(tClassRTI& rti)
{
    rti.AddParent(cMETROMultiPanelScreen::GetStaticClassRTI());
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    cMETROMultiPanelScreen::RegisterProperties(rti);
    cStatisticsScreen::RegisterProperties(rti);
}
tClassRTI g_statisticsRti("cStatisticsScreen", registerStatistics, rtiCreate<cStatisticsScreen>,
                          rtiDestroy<cStatisticsScreen>);

// Null without a table, and also when the table's settings handler is of another type. Callers
// take null as "no counters" and need no check of their own on the table.
SettingsHandler* auditsOf(GLTable* table)
{
    return table ? dynamic_cast<SettingsHandler*>(table->settingsHandler) : nullptr;
}

// The service pointer is optional: a program that sets none has no running table, and both lists
// stay empty.
GLTable* runningTable()
{
    return menuStatisticsServices().runningTable ? menuStatisticsServices().runningTable() : nullptr;
}

} // namespace

// Built on the first call, so the program can fill in its function whatever the order in which
// static objects are initialised.
cStatisticsServices& menuStatisticsServices()
{
    static cStatisticsServices s;
    return s;
}

// ---- The rows.

s32 cStatisticsData::GetItemCount()
{
    // Counted afresh at each call and not stored, so the length follows the table that Refresh
    // last found.
    SettingsHandler* h = auditsOf(table);
    return h ? h->bookings.count() : 0;
}

s32 cStatisticsData::CreateRows(GUI::cGUIComponentGroup& group, GUI::cGUITouchHandlerList& handlers,
                                cGUIQDMovieNodeOwner& node)
{
    // The rows already stand in the movie, so creating them comes down to binding them.
    return BindRows(group, handlers, node);
}

// Looks for Row01, Row02 and so on under the list's node and stops at the first number missing:
// with Row01, Row02 and Row04 present the list gets two rows. Earlier rows are dropped first, so
// binding again after a movie change leaves none of the old ones. The result is the number of rows
// found, 0 for an unbound node.
s32 cStatisticsData::BindRows(GUI::cGUIComponentGroup&, GUI::cGUITouchHandlerList&, cGUIQDMovieNodeOwner& node)
{
    rows.clear();
    cGUIQDMovie* m = node.movie.Get();
    for (s32 n = 1; n <= kMaxRows && node.node; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "Row%02d", static_cast<int>(n));
        cGUIQDMovieNode* r = node.FindChild(text(name));
        if (!r)
            break;
        // Each row has its own heap block, so its node owners keep their addresses while the
        // vector grows.
        auto row = std::make_unique<Row>();
        cGUIQDMovieNodeOwner owner;
        owner.Bind(m, r);
        const std::pair<cGUIQDMovieNodeOwner*, const char*> parts[4] = {
            {&row->backgroundOn, "BackgroundOn"}, {&row->backgroundOff, "BackgroundOff"}, {&row->name, "Name"},
            {&row->value, "Value"}};
        // A child the movie lacks leaves its owner unbound, and ApplyClip passes over such owners.
        for (const auto& [o, childName] : parts)
            if (cGUIQDMovieNode* c = owner.FindChild(text(childName)))
                o->Bind(m, c);
        owner.Unbind();
        rows.push_back(std::move(row));
    }
    if (cGUIQDMovieNode* c = node.node ? node.FindChild(text("ClipArea")) : nullptr)
        clipArea.Bind(m, c);
    // A new binding can bring fewer rows than before. With row 7 selected and five rows found, the
    // selection moves to 4; with none found it becomes -1, which stands for no selection.
    if (selectedRow >= static_cast<s32>(rows.size()))
        selectedRow = static_cast<s32>(rows.size()) - 1;
    return static_cast<s32>(rows.size());
}

// On false both output texts are left as they were, so the caller must blank them itself, as
// FillRow does.
bool cStatisticsData::ItemTexts(s32 item, Qd::Ucs2& name, Qd::Ucs2& value)
{
    SettingsHandler* h = auditsOf(table);
    if (!h || item < 0 || item >= h->bookings.count())
        return false;
    Booking* b = h->bookings[item];
    if (!b)
        return false;
    // The counter's own name; the operator menu's number only for a counter
    // without one.
    GLUcs2 label = b->entryText();
    if (label.view().isEmpty())
        label = b->getLabel();
    // Both values come from the same booking; the allTime flag given at construction picks one,
    // and the booking formats it. That flag is the sole difference between the two lists' data.
    const BookingValuePair v = b->getValues();
    const GLUcs2 shown = b->formatValue(allTime ? v.allTime : v.sinceReset);
    name = Qd::Ucs2(label.view());
    value = Qd::Ucs2(shown.view());
    return true;
}

void cStatisticsData::FillRow(GUI::cGUIComponentGroup&, s32 row, s32 item, bool selected)
{
    if (row < 0 || row >= static_cast<s32>(rows.size()))
        return;
    Row& r = *rows[static_cast<size_t>(row)];
    Qd::Ucs2 name, value;
    // A row past the table's counters stays blank: the text list's fallback
    // entry would show the player a bare key.
    if (!ItemTexts(item, name, value))
        name = value = Qd::Ucs2();
    guiSetTextFitted(r.name, name.view());
    guiSetTextFitted(r.value, value.view());
    // The old row is dimmed before selectedRow takes the new number. The other way round the old
    // number would be lost and two rows would stay lit.
    if (selected) {
        if (selectedRow >= 0 && selectedRow != row)
            Highlight(selectedRow, false);
        selectedRow = row;
    }
    Highlight(row, selected);
}

// Ignores a row out of range, so callers may pass selectedRow while it is still -1. The selected
// row has full text alpha and its background shown; the others have half alpha and the background
// hidden.
void cStatisticsData::Highlight(s32 row, bool on)
{
    if (row < 0 || row >= static_cast<s32>(rows.size()))
        return;
    Row& r = *rows[static_cast<size_t>(row)];
    guiSetTextAlpha(r.name, on ? 1.0f : 0.5f);
    guiSetTextAlpha(r.value, on ? 1.0f : 0.5f);
    on ? r.backgroundOn.Show() : r.backgroundOn.Hide();
}

// Focus may come straight from another row, so the row remembered in selectedRow is dimmed before
// the new one lights up.
void cStatisticsData::OnFocusGained(GUI::cGUIComponentGroup&, s32 row, s32)
{
    if (selectedRow != row)
        Highlight(selectedRow, false);
    selectedRow = row;
    Highlight(row, true);
}

// Dims the remembered row as well as the one named, as the two can differ. selectedRow keeps its
// value, so the selection is still known while the list is without focus.
void cStatisticsData::OnFocusLost(GUI::cGUIComponentGroup&, s32 row, s32)
{
    Highlight(selectedRow, false);
    Highlight(row, false);
}

// The version goes up even when the table is the same as before, because its counters may have
// moved on since the list was filled.
void cStatisticsData::Refresh()
{
    table = runningTable();
    ++dataVersion;
}

void cStatisticsData::ApplyClip()
{
    if (!clipArea.node)
        return;
    for (auto& r : rows)
        for (cGUIQDMovieNodeOwner* o : {&r->backgroundOn, &r->backgroundOff, &r->name, &r->value})
            if (o->node)
                o->ApplyClipAreaFrom(clipArea.node);
}

// ---- The screen.

cStatisticsScreen::cStatisticsScreen() : allTimeData(new cStatisticsData(true)), lastResetData(new cStatisticsData(false))
{
}

// The data objects are shared, so the screen releases its references and does not delete them.
cStatisticsScreen::~cStatisticsScreen()
{
    scrollArea2.Unbind();
    scrollArea1.Unbind();
    Qd::qdReleaseShared(lastResetData);
    Qd::qdReleaseShared(allTimeData);
}

cClassRTIBase* cStatisticsScreen::GetStaticClassRTI() { return &g_statisticsRti; }
cClassRTIBase* cStatisticsScreen::GetClassRTI() const { return &g_statisticsRti; }

// The two numbers say which panel carries which list. BuildPanels reads them, so a changed value
// must be in place before the panels are built.
void cStatisticsScreen::RegisterProperties(tClassRTI& rti)
{
    using S = cStatisticsScreen;
    rti.AddProperty(new tSimpleRTIProperty<S, s32>("PanelAllTimeID", &S::PanelAllTimeID));
    rti.AddProperty(new tSimpleRTIProperty<S, s32>("PanelLastResetID", &S::PanelLastResetID));
}

// Gives each side a title, a list box and a scroll bar. Component ids run in pairs, the bar one
// above its list: 0 and 1 for the values since the reset, 2 and 3 for the all-time values. A new
// component must stay clear of these.
void cStatisticsScreen::BuildPanels()
{
    cGUIQDMovie* m = CurrentMovie();
    struct Side {
        s32 panel;
        const char* title;
        const char* prefix;
        cStatisticsData* data;
        s32 listId;
    };
    // The property chooses the panel whose group gets the components, while the node path is fixed
    // here. Swapping the two ids alone would therefore leave the lists on their old nodes.
    const Side sides[2] = {
        {PanelLastResetID, "STATISTICS_LAST_RESET", "Root.MainMenu.Panels.Panel01.Leaderboard.", lastResetData, 0},
        {PanelAllTimeID, "STATISTICS_ALL_TIME", "Root.MainMenu.Panels.Panel02.Leaderboard.", allTimeData, 2},
    };
    for (const Side& s : sides) {
        Panel* p = PanelAt(s.panel);
        // A missing panel costs its own list and no more; the loop goes on to the other side.
        if (!p) {
            guiLog(std::string("menus: the statistics screen has no panel for ") + s.title);
            continue;
        }
        p->titleKey.Set(text(s.title));
        cGUIListBox::sSettings settings;
        settings.selectKey = 0;
        settings.previousKey = 7;
        settings.nextKey = 4;
        settings.wrap = 1;
        settings.scrollingRows = 1;
        settings.selectionOnlyWhileFocused = 1;
        settings.scrollOnly = 0;
        settings.firstRowThreshold = 0.8f;
        settings.lastRowThreshold = -1.0f;
        const std::string list = std::string(s.prefix) + "ListBox";
        const std::string bar = std::string(s.prefix) + "ScrollBar";
        auto* box = new cGUIListBox(p->group.get(), m, PureString(list.data(), static_cast<s32>(list.size())), s.data,
                                    settings, s.listId);
        auto* scroll = new cMETROScrollBarComponent(p->group.get(), m,
                                                    PureString(bar.data(), static_cast<s32>(bar.size())), s.listId + 1);
        // The bar follows the list through its scroll target, so the list box has to exist first.
        scroll->SetTarget(box->ScrollTarget());
        LinkRing(s.panel, {box});
    }
}

void cStatisticsScreen::BindNodes()
{
    cMETROMultiPanelScreen::BindNodes();
    if (cGUIQDMovie* m = CurrentMovie()) {
        scrollArea1.BindPath(m, text("Root.MainMenu.Panels.Panel01.Leaderboard.TouchScrollArea"));
        scrollArea2.BindPath(m, text("Root.MainMenu.Panels.Panel02.Leaderboard.TouchScrollArea"));
    }
}

// tableId falls back to -1 when the program offers no current table.
void cStatisticsScreen::OnEnter(s32 parameter)
{
    cMETROMultiPanelScreen::OnEnter(parameter);
    cMenuScreenServices& s = menuScreenServices();
    tableId = s.currentTableId ? s.currentTableId() : -1;
    for (cStatisticsData* d : {allTimeData, lastResetData})
        d->Refresh();
}

// The table is looked up a second time, so the lists show the one running when the entering is
// over, not the one found at its start.
void cStatisticsScreen::OnEntered()
{
    for (cStatisticsData* d : {allTimeData, lastResetData})
        d->Refresh();
}

// Left and right change the panel once per press; their held repeats go on to the base class, so a
// key kept down does not run through the panels. Keys 30 and 31 are passed on as up and down in a
// copy of the event, with its kind and source unchanged.
bool cStatisticsScreen::HandleKey(const GUI::sGUIKeyEvent& event)
{
    if (event.source != GUI::sGUIKeyEvent::kKeyboardSource && keyboard.dispatcher)
        keyboard.RequestFocus();
    const bool held = event.kind == GUI::sGUIKeyEvent::Held;
    if (event.key == GUI::kGUIKeyRight && !held) {
        StepPanel(+1);
        return true;
    }
    if (event.key == GUI::kGUIKeyLeft && !held) {
        StepPanel(-1);
        return true;
    }
    if (event.key == 30 || event.key == 31) {
        GUI::sGUIKeyEvent e = event;
        e.key = event.key == 30 ? GUI::kGUIKeyUp : GUI::kGUIKeyDown;
        return cMETROMultiPanelScreen::HandleKey(e);
    }
    return cMETROMultiPanelScreen::HandleKey(event);
}

// The clip is applied again at each render, so rows moved by scrolling stay cut to the list's
// ClipArea.
void cStatisticsScreen::OnRender()
{
    for (cStatisticsData* d : {allTimeData, lastResetData})
        d->ApplyClip();
}
