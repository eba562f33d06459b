// The tournament screen: the boards of the downloaded data's tournaments.
// The table carousel lists the tables that have tournaments; the board
// screen's dial has a panel per tournament of the shown table (the newest
// first), and its text switch labels each one with its days left or its
// date range. It picks the running tournament (else the one just before the
// first future one, else the last) and says when none exists, none runs yet
// or it ended.
#pragma once
#include "game/menus/board_screen.h"
#include "gui/components/collection_grid_badges.h"
#include "gui/framework/message_box.h"
#include "platform/date_time.h"

#include <vector>

class cTournamentInfo;
class cTournamentScreen;

// What the screen reads of the tournament records: the list in file order
// and the day the game counts as today.
class cTournamentSource {
public:
    virtual ~cTournamentSource() = default;
    virtual Qd::s32 Count() = 0;
    // Null outside the list.
    virtual const cTournamentInfo* At(Qd::s32 index) = 0;
    virtual PlatformLib::SteamDateTime Today() = 0;
};
// The downloaded data's tournaments and the online layer's server clock.
cTournamentSource& menuTournamentSource();
// Replaces the source (tests); null gives back the downloaded data's.
void menuSetTournamentSource(cTournamentSource* source);

// Whether a tournament of the table runs today, for the collection's badge.
class cMenuCollectionTournaments : public cCollectionTournaments {
public:
    bool HasCurrentTournament(Qd::s32 tableId) override;
};
// The one the game's collection asks (over menuTournamentSource()).
cMenuCollectionTournaments& menuCollectionTournaments();

// The running record, else the one just before the first that starts today
// or later (0 when that is the first), else the last; -1 without records.
Qd::s32 tournamentPick(cTournamentSource& source);

// The tournament dial: an end marker (-2), the shown table's tournaments
// from the newest to the oldest, another end marker; the entry under the
// window centre is the selected tournament.
class cTournamentLinearSwitch : public cBoardDial {
public:
    using EntriesCallback = void (*)(void* context, std::vector<Qd::s32>& tournaments);

    cTournamentLinearSwitch();
    cTournamentLinearSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void MeasureItems() override;
    // Lays the entries out again (release every panel, measure, place).
    void Relayout();

    void* entriesContext = nullptr;
    EntriesCallback entriesCallback = nullptr;
    Qd::s32 requestedTournament = -1;

protected:
    bool OnValueCentred(Qd::s32 tournament) override;

private:
    std::vector<Qd::s32> m_values;
};

// Each panel has a board of its own, pointed at the tournament it shows.
class cTournamentScreen : public cBoardScreen {
public:
    enum Box : Qd::s32 { NoBox = 0, NoTournament = 1, StartsTomorrow = 2, StartsLater = 3 };
    static constexpr Qd::s32 kMaxLabel = 64;

    cTournamentScreen();
    ~cTournamentScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Start() override;
    void OnLeave(Qd::s32 parameter) override;
    void OnStop() override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;

    // The shown table's tournaments in list order.
    void ApplyTable();
    // The labels of the shown table's tournaments, newest first; the dial
    // and the labels start on key.
    void FillTournaments(Qd::s32 key);
    // A tournament's label: its days left while it runs, else its date
    // range; empty when it does not run and lacks a date.
    Qd::Ucs2 TournamentLabel(const cTournamentInfo& t, const PlatformLib::SteamDateTime& today) const;
    // The dial centred the tournament: it is the selected one (true when it
    // was not).
    bool SelectTournament(Qd::s32 tournament);
    // The data of the selected tournament's panel (null when none shows).
    cOnlineHighscoreData* SelectedData() const;

    static void FilterTables(void* self, std::vector<cTableSwitchComponent::Entry>& entries);
    static void ListTournaments(void* self, std::vector<Qd::s32>& tournaments);

    std::vector<Qd::s32> tableTournaments;
    Qd::s32 box = NoBox;
    // Days until the picked tournament starts (the "_MORE" box's number).
    Qd::s32 daysToStart = 0;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> messageBox;
    // The panels' boards, by panel.
    cOnlineHighscoreData* data[kMaxPanels] = {};

protected:
    cBoardDial* CreateDial(cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id) override;
    void SetUpDialText(cMETROTextSwitch& text, bool mirrored) override;
    void StartBoards() override;
    void OnTableChosen() override;
    std::span<cOnlineHighscoreData* const> Boards() const override
    {
        return std::span<cOnlineHighscoreData* const>(data, static_cast<size_t>(panelCount));
    }
    cOnlineHighscoreData* BoardFor(Qd::s32 panel, Qd::s32 tournament) override;

private:
    cTournamentLinearSwitch* TournamentDial() const { return static_cast<cTournamentLinearSwitch*>(dial); }
    void OpenBox(const char* text, Qd::s32 kind, Qd::s32 days);
    static void OnNoTournamentClosed(void* self, cGUIMsgBoxProcess* box);
};
