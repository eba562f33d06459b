// The single result screen: shown over the finished table ("ResultScreen",
// entered with 128 at game over). The score and the record message show at
// once; once the end-of-game process has ended the table's best, the other
// tables' total, the tournament bonus, the total and the super score (and
// the friends' figures when complete) count up one after another with a
// ticking sound, then the player's row of the small friends' board slides up
// to its new rank. Buttons: leaderboards, restart, main menu.
#pragma once
#include "game/menus/result_leaderboard.h"
#include "game/flow/table_play_flow.h"
#include "game/menus/screen_base.h"
#include "gui/framework/texture.h"
#include "gui/framework/touch_handlers.h"
#include "platform/ref_counted.h"

#include <vector>

class cDevezezFinishSingleGameProcess;
class cGUIListBox;
class cSimpleLabelComponent;
class cGUIPauseMenuObject;
class cTableInfoBase;
struct TableRecord;

// The menus' random state (a linear congruential generator).
Qd::u32& menuRandomState();
// A uniform draw in [0, n] over the menus' random state.
Qd::s64 guiRandomUpTo64(Qd::s64 n);

class cSingleResultScreen : public cDelayedActivationScreen {
public:
    static constexpr Qd::s32 kFreshGameOver = 128;
    static constexpr Qd::s32 kStepPause = 45;
    static constexpr Qd::s32 kMoveUpdates = 60;
    static constexpr Qd::s32 kLabelCount = 19;
    enum ComponentId : Qd::s32 {
        ScoreLabel = 0,
        MessageLabel = 1,
        ListBoxId = 19,
        WizardStatusLabel = 20,
        BoardStatusLabel = 21,
        LeaderboardsButton = 22,
        RestartButton = 23,
        MainMenuButton = 24,
        SumCaptionLabel = 25
    };

    struct Step {
        enum Kind : Qd::u8 { Counting = 0, BoardMove = 1 };
        Qd::u8 kind = Counting;
        std::u16string caption;
        cSimpleLabelComponent* valueLabel = nullptr;
        cSimpleLabelComponent* captionLabel = nullptr;
        Qd::s32 fromRow = 0, toRow = 0; // a board move
        Qd::s64 shown = 0;
        Qd::s64 target = 0;
        const char* endSample = nullptr;
        bool captionPending = true;
        char sign = 0;
    };

    cSingleResultScreen();
    ~cSingleResultScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void BindNodes() override;
    void OnEnter(Qd::s32 parameter) override;
    void OnActivated() override;
    bool UpdateEnter(float dt) override;
    void UpdateActive(float dt) override;
    void OnLeave(Qd::s32 parameter) override;
    bool UpdateLeave(float dt) override;
    void OnStop() override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool HandleTouch(const GUI::sGUITouchEvent& event) override;
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    // The restart (the back action of this screen).
    void GoBack() override;

    using ProcessSource = cDevezezFinishSingleGameProcess* (*)();
    // Set by the table play flow at game over, before the screen is shown.
    void SetGame(cDevezezFinishSingleGameProcess* process, const TableRecord* table);
    // The table's game over comes before its end-of-game process exists:
    // the score shows at once and the process is taken from the source once
    // it is there.
    void AwaitGame(Qd::s64 score, const TableRecord* table, ProcessSource source);

    void BuildSteps();
    // Every step finished at once; the current step then is the count.
    void FinishSteps();
    // Steps up to and including the current one finished; the next one is
    // current.
    void FinishStepsUpToCurrent();
    void UpdateBoardStatus();
    // One update of the step sequencer.
    void RunSequencer();

    const std::vector<Step>& Steps() const { return steps; }
    Qd::s32 CurrentStep() const { return currentStep; }
    bool StepRunning() const { return currentStep >= 0 && currentStep < static_cast<Qd::s32>(steps.size()); }
    SingleResultLBDesc* Board() const { return board; }
    cSimpleLabelComponent* Label(Qd::s32 id) const { return id >= 0 && id < kLabelCount ? labels[id] : nullptr; }
    cSimpleLabelComponent* StatusLabel(Qd::s32 id) const;

    std::vector<Step> steps;
    Qd::s32 currentStep = -1;
    Qd::s32 stepPause = 0;
    SingleResultLBDesc* board = nullptr; // counted
    cGUIListBox* listBox = nullptr;
    Qd::s32 pressedPointer = -1;
    cGUIQDMovieNodeOwner buttonsAnim;
    cGUIQDMovieNodeOwner screenAnim;
    cGUIQDMovieNodeOwner iconPlane;
    cGUIQDTexture iconTexture;
    PlatformLib::RCOReference<cDevezezFinishSingleGameProcess> process;
    const TableRecord* table = nullptr;
    bool stepsBuilt = false;
    GUI::cGUITouchHandlerList touchHandlers;
    Qd::s64 awaitedScore = 0;
    ProcessSource processSource = nullptr;
    // The source's process of the game before (not this game's).
    const void* staleProcess = nullptr;

private:
    void SetHeader();
    bool RunStep(Step& step);
    void FinishStep(Step& step);
    void SetStatusLabels();
    void AddCountingStep(const std::u16string& caption, Qd::s32 captionLabel, Qd::s32 valueLabel, char sign,
                         Qd::s64 value, const char* endSample);
    bool AnimationsPlaying() const;
    void PlayClip(Qd::s32 clip);
    void ShowLeaderboards(Qd::s32 leave);
    void ForgetGame();

    cSimpleLabelComponent* labels[kLabelCount] = {};
    cSimpleLabelComponent* wizardStatus = nullptr;
    cSimpleLabelComponent* boardStatus = nullptr;
    cSimpleLabelComponent* sumCaption = nullptr; // the total's words
};

// The table play flow's results over the result screen of the pause menu's
// layers: a single game's end shows "ResultScreen" with 128 over the table.
class cSingleResultTableResults : public Qd::TableResults {
public:
    cSingleResultTableResults() = default;
    ~cSingleResultTableResults() override;
    void showResult(Qd::s64 score) override;
    // The hot-seat result screen ("HSResultScreen") with every player's score.
    void showHotSeatResult(const std::vector<std::pair<Qd::s32, Qd::s64>>& entries) override;
    // Lets go of the catalogue entry shown (its icon's device goes at
    // shutdown, while this object stays for the next run).
    void releaseTable();

    // The pause menu whose layers hold the screen; null: the results are
    // logged only.
    cGUIPauseMenuObject* pause = nullptr;
    // The end-of-game process of the game that just ended.
    cSingleResultScreen::ProcessSource finishSource = nullptr;
    // The catalogue entry of the table shown (counted).
    cTableInfoBase* table = nullptr;
    Qd::s32 shown = 0;
};
