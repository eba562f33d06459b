/*
 * Runs the online leaderboard screen on top of the shared board screen. Start makes one highscore
 * object per category, and ApplyTable points them at the boards of the table chosen in the
 * carousel. The dial's entries carry category numbers; when one is centred it is written to the
 * screen's current, which also decides where a resumed visit starts. One idle timer is shared by
 * the whole screen: applying a table or user activity gives it the long time, and running out
 * turns the dial and gives it the short one.
 */
#include "game/menus/leaderboard_screen.h"

#include "game/menus/skin.h"
#include "gui/components/chooser.h"
#include "gui/components/text_switch.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/rti.h"
#include "table/catalogue/table_catalogue.h"

#include <algorithm>

using Qd::qdStringFromText;

namespace {

tClassRTI g_screenRti("cLBScreen", cBoardScreen::RegisterScreenRTI, rtiCreate<cLBScreen>, rtiDestroy<cLBScreen>);

tClassRTI g_dialRti("cLBScreenDialSwitch", menuRegisterBoardDialRTI<cLBScreenDialSwitch>,
                    rtiCreate<cLBScreenDialSwitch>, rtiDestroy<cLBScreenDialSwitch>);

// Indexed by category, so the order must match Single, Arcade, Wizard in the enum.
const char* const kCategoryIds[cLBScreen::kCategories] = {"LBMODESINGLE", "LBMODEARCADE", "LBMODEWIZARD"};
const char* const kFilterIds[3] = {"SCOREBOARD_OVERALL", "LBMYSELF", "LBFRIENDS"};

// Each category keeps its list's place across the visits.
static_assert(cLBScreen::kCategories <= cBoardScreen::kMaxPanels);
constexpr cBoardScreen::sKind kLeaderboardKind{"leaderboard screen", cTableSwitchComponent::CatalogueTables, nullptr,
                                               cBoardScreen::PlacePerValue, false};

} // namespace

// ---- Category carousel.

cLBScreenDialSwitch::cLBScreenDialSwitch() { entries.resize(kEntries); }

cLBScreenDialSwitch::cLBScreenDialSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                         Qd::s32 id)
    : cBoardDial(group, movie, path, id)
{
    // MeasureItems writes entries by index without a size check, so both constructors size the
    // vector first.
    entries.resize(kEntries);
}

cClassRTIBase* cLBScreenDialSwitch::GetStaticClassRTI() { return &g_dialRti; }
cClassRTIBase* cLBScreenDialSwitch::GetClassRTI() const { return &g_dialRti; }

// Lays out the five entries. Normally i - 1 gives -1, 0, 1, 2, 3 and mirrored 3 - i gives 3, 2, 1,
// 0, -1; the two ends are then overwritten, leaving the categories in entries 1 to 3.
void cLBScreenDialSwitch::MeasureItems()
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    const bool mirrored = h && h->IsMirrored();
    for (Qd::s32 i = 0; i < kEntries; ++i)
        entries[static_cast<size_t>(i)].value = mirrored ? 3 - i : i - 1;
    entries[0].value = entries[kEntries - 1].value = -2;
    // Category 2 is found at entry 3 when not mirrored. A negative request, or one with no entry,
    // starts at entry 1.
    const Qd::s32 start = requestedCategory >= 0 && EntryOf(requestedCategory) >= 0 ? EntryOf(requestedCategory) : 1;
    LayOutEntries(PanelStep(), start, 3);
    // A request serves one layout; left set, it would pull a later layout back to the same
    // category.
    requestedCategory = -1;
}

// Returns true just when the category really changed, so centring the current one again has no
// effect.
bool cLBScreenDialSwitch::OnValueCentred(Qd::s32 category)
{
    if (category == screen->current)
        return false;
    screen->current = category;
    return true;
}

// ---- Screen.

cLBScreen::cLBScreen() : cBoardScreen(kLeaderboardKind) {}

cLBScreen::~cLBScreen()
{
    for (cOnlineHighscoreData*& d : data)
        Qd::qdReleaseShared(d);
}

cClassRTIBase* cLBScreen::GetStaticClassRTI() { return &g_screenRti; }
cClassRTIBase* cLBScreen::GetClassRTI() const { return &g_screenRti; }

Qd::Ucs2 cLBScreen::GetCategoryText(Qd::s32 c)
{
    return c >= 0 && c < kCategories ? Qd::Ucs2(guiLookUpText(qdStringFromText(kCategoryIds[c]))) : Qd::Ucs2();
}

Qd::Ucs2 cLBScreen::GetFilterText(Qd::s32 f)
{
    return f >= 0 && f < 3 ? Qd::Ucs2(guiLookUpText(qdStringFromText(kFilterIds[f]))) : Qd::Ucs2();
}

cBoardDial* cLBScreen::CreateDial(cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id)
{
    return new cLBScreenDialSwitch(group, movie, path, id);
}

// Mirroring adds the categories as 2, 1, 0, the order MeasureItems uses. Each text keeps its
// category as its value, so a lookup by value does not depend on position.
void cLBScreen::SetUpDialText(cMETROTextSwitch& text, bool mirrored)
{
    for (Qd::s32 i = 0; i < kCategories; ++i) {
        const Qd::s32 c = mirrored ? kCategories - 1 - i : i;
        text.AddEntryTextId(qdStringFromText(kCategoryIds[c]), c);
    }
}

// The objects exist before the base Start, so Boards() holds no null by then; the check keeps a
// second Start from replacing them.
void cLBScreen::Start()
{
    for (Qd::s32 c = 0; c < kCategories; ++c)
        if (!data[c])
            data[c] = new cOnlineHighscoreData();
    cBoardScreen::Start();
    idleTimer = kIdleShort;
    current = 0;
}

void cLBScreen::OnEnter(Qd::s32 parameter)
{
    cBoardScreen::OnEnter(parameter);
    if (parameter != kResumeParameter)
        shownTable = tableIndex = -1;
}

// The panel is ignored, as all panels show the same table. A category out of range, such as the -1
// set during StartBoards, gives null.
cOnlineHighscoreData* cLBScreen::BoardFor(Qd::s32, Qd::s32 category)
{
    return category >= 0 && category < kCategories ? data[category] : nullptr;
}

void cLBScreen::StartBoards()
{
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
    // Must be read before current is cleared on the next line. A fresh visit passes -2, which
    // starts the dial at entry 1.
    const Qd::s32 resumed = enterParameter == kResumeParameter ? current : -2;
    // Matches no category, so the first one centred counts as a change in OnValueCentred.
    current = -1;
    if (dial) {
        static_cast<cLBScreenDialSwitch*>(dial)->requestedCategory = resumed;
        dial->Activate();
    }
    // Without a dial, or if it centred nothing, current would stay -1.
    if (current < 0)
        current = 0;
    // ApplyTable has just set the long time; entering counts as idle, so the short one replaces
    // it.
    idleTimer = kIdleShort;
}

void cLBScreen::AdvanceWhenIdle(float dt)
{
    // A timer at -0.5 or below is parked and never counts down; one between that and 0 still fires
    // on the next call.
    if (dialMoving || idleTimer <= -0.5f)
        return;
    idleTimer -= dt;
    if (idleTimer <= 0.0f) {
        if (dial)
            dial->Next();
        idleTimer = kIdleShort;
    }
}

void cLBScreen::ApplyTable()
{
    cTableInfoBase* t = tableIndex >= 0 ? tableCatalogGetAt(tableIndex) : nullptr;
    if (t) {
        // Just this board depends on the table; the other two have fixed ids. Without a table the
        // three keep what they had, while the skin is still set to -1.
        data[Single]->SetBoard(t->record.allTimeLeaderboardId);
        data[Arcade]->SetBoard(1);
        data[Wizard]->SetBoard(2);
    }
    idleTimer = kIdleLong;
    guiSetSkinTable(t ? t->tableId : -1);
    // The catalogue entry is counted, so it is released after its last use above.
    if (t)
        tableInfoRelease(t);
}

void cLBScreen::OnDialRest()
{
    // Brought into the range of the three filters before ApplyFilter uses it.
    filter = std::clamp(filter, 0, 2);
    ApplyFilter();
    FocusCurrentList();
    navigation.ValidateFocus(nullptr);
}

void cLBScreen::OnLeave(Qd::s32 parameter)
{
    cBoardScreen::OnLeave(parameter);
    // ApplyTable moved the skin to the shown table, so a real departure returns it to the current
    // one; a leave that will be resumed keeps it.
    if (parameter != kResumeParameter) {
        if (guiCurrentTableId != -1)
            guiSetSkinTable(guiCurrentTableId);
        idleTimer = kIdleShort;
    }
}
