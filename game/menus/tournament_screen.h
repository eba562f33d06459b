// The tournament screen: the boards of the downloaded data's tournaments,
// one table at a time. It picks the running tournament (else the one just
// before the first future one, else the last), shows its table and its
// all-time board, and says when none exists, none runs yet or it ended.
#pragma once
#include "game/menus/leaderboard_data.h"
#include "game/menus/screen_base.h"
#include "gui/framework/message_box.h"
#include "platform/date_time.h"

class cTournamentInfo;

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

// The running record, else the one just before the first that starts today
// or later (0 when that is the first), else the last; -1 without records.
Qd::s32 tournamentPick(cTournamentSource& source);

class cTournamentScreen : public cDelayedActivationScreen {
public:
    enum Box : Qd::s32 { NoBox = 0, NoTournament = 1, StartsTomorrow = 2, StartsLater = 3 };

    cTournamentScreen();
    ~cTournamentScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnActivated() override;
    void UpdateActive(float dt) override;
    void OnStop() override;

    cOnlineHighscoreData* data = nullptr;
    cGUIListBox* list = nullptr;
    Qd::s32 selected = -1;
    Qd::s32 shownTable = -1;
    Qd::s32 box = NoBox;
    // Days until the picked tournament starts (the "_MORE" box's number).
    Qd::s32 daysToStart = 0;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> messageBox;

private:
    void OpenBox(const char* text, Qd::s32 kind, Qd::s32 days);
    static void OnNoTournamentClosed(void* self, cGUIMsgBoxProcess* box);
};
