#include "game/menus/tournament_screen.h"

#include "game/menus/skin.h"
#include "gui/framework/message_box.h"
#include "gui/framework/rti.h"
#include "platform/platform.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/pts_records.h"
#include "table/catalogue/table_catalogue.h"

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

void registerScreen(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
}
tClassRTI g_tournamentRti("cTournamentScreen", registerScreen, rtiCreate<cTournamentScreen>,
                          rtiDestroy<cTournamentScreen>);

} // namespace

cTournamentSource& menuTournamentSource() { return g_source ? *g_source : g_ptsSource; }
void menuSetTournamentSource(cTournamentSource* source) { g_source = source; }

Qd::s32 tournamentPick(cTournamentSource& source)
{
    const Qd::s32 n = source.Count();
    if (n <= 0)
        return -1;
    const PlatformLib::SteamDateTime today = source.Today();
    for (Qd::s32 i = 0; i < n; ++i)
        if (const cTournamentInfo* t = source.At(i); t && t->RunsOn(today))
            return i;
    // A record without a start date never starts: it is passed over here.
    for (Qd::s32 i = 0; i < n; ++i)
        if (const cTournamentInfo* t = source.At(i); t && t->From && t->From->IsNotBefore(today))
            return i == 0 ? 0 : i - 1;
    return n - 1;
}

cTournamentScreen::cTournamentScreen()
{
    UseAutoNav = false;
    UseDefaultKeyboardBehaviour = false;
}

cTournamentScreen::~cTournamentScreen()
{
    if (messageBox)
        messageBox->Abort();
    Qd::qdReleaseShared(data);
}

cClassRTIBase* cTournamentScreen::GetStaticClassRTI() { return &g_tournamentRti; }
cClassRTIBase* cTournamentScreen::GetClassRTI() const { return &g_tournamentRti; }

void cTournamentScreen::Load(Qd::TextureLoadEvents*)
{
    cGUIQDMovie* movie = screen ? screen->movie.Get() : nullptr;
    if (!movie || !group)
        return;
    cGUIListBox::sSettings settings;
    settings.previousKey = 30;
    settings.nextKey = 31;
    settings.firstRowThreshold = 0.8f;
    list = new cGUIListBox(group, movie, qdStringFromText("Root.MainMenu.Leaderboard01.Rows"), nullptr, settings, 128);
    list->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    list->navigation.controller = &navigation;
}

void cTournamentScreen::Start()
{
    if (!data)
        data = new cOnlineHighscoreData();
    cDelayedActivationScreen::Start();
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
    cTournamentSource& source = menuTournamentSource();
    const bool resume = enterParameter == kResumeParameter && selected >= 0;
    if (!resume)
        selected = tournamentPick(source);
    box = NoBox;
    daysToStart = 0;
    const cTournamentInfo* t = source.At(selected);
    if (!t) {
        selected = -1;
        OpenBox("NO_TOURNAMENT_MSGBOX", NoTournament, 0);
        return;
    }
    shownTable = t->TableContextID;
    cTableInfoBase* table = tableCatalogFindById(shownTable);
    guiSetSkinTable(table ? table->tableId : -1);
    if (table)
        tableInfoRelease(table);
    if (list && data) {
        data->listBox = list;
        data->SetFilter(cOnlineHighscoreData::Overall);
        data->SetBoard(t->AllTimeLBID);
        list->SetHandler(data);
        data->Activate();
        data->Update();
        list->Activate();
    }
    const PlatformLib::SteamDateTime today = source.Today();
    if (!resume && !t->RunsOn(today)) {
        const Qd::s32 d = t->From ? t->From->DaysUntil(today) : 0;
        if (d == 1)
            OpenBox("NO_TOURNAMENT_MSGBOX_1", StartsTomorrow, 1);
        else if (d > 1)
            OpenBox("NO_TOURNAMENT_MSGBOX_MORE", StartsLater, d);
        else
            OpenBox("NO_TOURNAMENT_MSGBOX", NoTournament, 0);
    }
}

void cTournamentScreen::UpdateActive(float)
{
    if (data)
        data->Update();
}

void cTournamentScreen::OnStop()
{
    if (list) {
        list->Deactivate();
        list->SetHandler(nullptr);
    }
    if (data) {
        data->listBox = nullptr;
        data->Deactivate();
    }
    if (messageBox) {
        messageBox->Abort();
        messageBox.Release();
    }
    cDelayedActivationScreen::OnStop();
}
