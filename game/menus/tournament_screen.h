// The tournament screen: the boards of the downloaded data's tournaments.
// A table carousel lists the tables that have tournaments; a carousel of
// board panels, one per tournament of the shown table (the newest first),
// follows the tournament dial, and a text switch above it labels each one
// with its days left or its date range. The filter buttons choose the
// overall list, the list around the player's entry or the friends' list.
// It picks the running tournament (else the one just before the first
// future one, else the last) and says when none exists, none runs yet or it
// ended.
#pragma once
#include "game/menus/leaderboard_data.h"
#include "game/menus/leaderboard_screen.h"
#include "game/menus/screen_base.h"
#include "gui/components/carousel.h"
#include "game/meta/component_sources.h"
#include "gui/components/linear_switch.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/message_box.h"
#include "platform/date_time.h"

#include <vector>

class cTournamentInfo;
class cTournamentScreen;
class cMETROTextSwitch;
class cMETROScrollBarComponent;
class cMETROConnectionIndicatorButton;
class cMETROOnlineStateIndicator;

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
class cTournamentLinearSwitch : public tPanelDialSwitch<cTournamentScreen> {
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
    void OnScreenMotionBegin() override;
    void OnScreenSettled() override;
    bool OnValueCentred(Qd::s32 tournament) override;

private:
    std::vector<Qd::s32> m_values;
};

class cTournamentScreen : public cDelayedActivationScreen {
public:
    enum Box : Qd::s32 { NoBox = 0, NoTournament = 1, StartsTomorrow = 2, StartsLater = 3 };
    enum : Qd::s32 {
        kCarousel = 0,
        kDial = 1,
        kLabels = 2,
        kOverall = 3,
        kFriends = 4,
        kMyScore = 5,
        kConnection = 7,
        kOnlineState = 8,
        kFirstList = 128
    };
    static constexpr Qd::s32 kMaxPanels = 4;
    static constexpr Qd::s32 kApplyDelay = 30;
    static constexpr Qd::s32 kMaxLabel = 64;
    // Which keyboard handler has the keys, as on the leaderboard screen.
    enum KeyboardMode : Qd::s32 { KeysCarousel = 0, KeysFilters = 1, KeysLists = 2 };

    struct Panel : sBoardPanel {
        // Each panel keeps its own board data for the screen's life.
        cOnlineHighscoreData* data = nullptr;
        Qd::s32 tournament = -1; // -1 free
        Qd::s32 savedFirst = 0;
        Qd::s32 savedSelected = 0;
    };

    cTournamentScreen();
    ~cTournamentScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(class tClassRTI& rti);

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnEnter(Qd::s32 parameter) override;
    void OnActivated() override;
    bool UpdateEnter(float dt) override;
    void UpdateActive(float dt) override;
    void ShowSidePanels();
    void OnLeave(Qd::s32 parameter) override;
    bool UpdateLeave(float dt) override;
    void OnStop() override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool HandleKeyboardKey(const GUI::sGUIKeyEvent& key) override;
    void OnKeyboardFocusGained() override { OnModeFocusGained(KeysCarousel); }
    bool HandleModeKey(Qd::s32 mode, const GUI::sGUIKeyEvent& key);
    void OnModeFocusGained(Qd::s32 mode);
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    void OnRender() override;
    void BindNodes() override;

    // The shown table's tournaments in list order.
    void ApplyTable();
    // The labels of the shown table's tournaments, newest first; the dial
    // and the labels start on key.
    void FillTournaments(Qd::s32 key);
    // A tournament's label: its days left while it runs, else its date
    // range; empty when it does not run and lacks a date.
    Qd::Ucs2 TournamentLabel(const cTournamentInfo& t, const PlatformLib::SteamDateTime& today) const;
    void ApplyFilter();
    bool SelectTournament(Qd::s32 tournament);
    Qd::s32 AttachPanel(Qd::s32 tournament);
    void DetachPanel(Qd::s32 panel);
    void DetachAllPanels();
    void PlacePanels();
    void MovePanel(Qd::s32 tournament, float t);
    void OnDialMotionBegin();
    void OnDialSettled();
    Qd::s32 PanelOf(Qd::s32 tournament) const;
    const Panel& PanelAt(Qd::s32 i) const { return panels[i]; }
    Qd::s32 PanelCount() const { return panelCount; }
    // The data of the selected tournament's panel (null when none shows).
    cOnlineHighscoreData* SelectedData() const;

    static void FilterTables(void* self, std::vector<cTableSwitchComponent::Entry>& entries);
    static void ListTournaments(void* self, std::vector<Qd::s32>& tournaments);

    cGUIQDMovieNodeOwner mainNode;
    cGUIQDMovieNodeOwner filterAnim;
    cGUIQDMovieNodeOwner headerAnim;
    cGUIQDMovieNodeOwner tableSwitchAnim;
    Qd::s32 shownTable = -1;
    Qd::s32 tableIndex = -1;
    Qd::s32 applyCountdown = 0;
    Qd::s32 filter = cOnlineHighscoreData::AroundPlayer;
    float backgroundStartPhase = 0.0f;
    float dialStartPosition = 0.0f;
    Qd::s32 selected = -1;
    std::vector<Qd::s32> tableTournaments;
    Qd::s32 box = NoBox;
    // Days until the picked tournament starts (the "_MORE" box's number).
    Qd::s32 daysToStart = 0;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> messageBox;
    Panel panels[kMaxPanels];
    Qd::s32 panelCount = 0;
    // Tournaments with a panel, in attachment order.
    std::vector<Qd::s32> attached;
    Qd::s32 dialMoving = 0;
    bool HasFilters = false;
    Qd::s32 keyboardMode = KeysLists;
    tBoardKeys<cTournamentScreen> filterOwner{this, KeysFilters};
    tBoardKeys<cTournamentScreen> listOwner{this, KeysLists};
    GUI::tGUIFocusableKeyboardEventHandler<tBoardKeys<cTournamentScreen>> filterKeys{&filterOwner};
    GUI::tGUIFocusableKeyboardEventHandler<tBoardKeys<cTournamentScreen>> listKeys{&listOwner};
    cTableSwitchComponent* carousel = nullptr;
    cTournamentLinearSwitch* dial = nullptr;
    cMETROTextSwitch* labels = nullptr;
    cLBScreenFilterButton* filterButtons[3] = {}; // overall, friends, my score
    cMETROConnectionIndicatorButton* connection = nullptr;
    cMETROOnlineStateIndicator* onlineState = nullptr;

private:
    void OpenBox(const char* text, Qd::s32 kind, Qd::s32 days);
    void BindPanelNodes();
    void SavePanel(Panel& p);
    void FocusSelectedList();
    void AddOwnKeyboardHandlers();
    void RemoveOwnKeyboardHandlers();
    static void OnNoTournamentClosed(void* self, cGUIMsgBoxProcess* box);

public:
    // Going offline leaves the screen with the go-online prompt.
    static void OnOnlineStateChanged(void* self);
};
