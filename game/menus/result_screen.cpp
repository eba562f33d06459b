/*
 * Presents the outcome of a finished game and plays its figures as a timed sequence. The table
 * flow's showResult looks the screen up, passes it the score through AwaitGame and then shows it.
 * UpdateActive polls for the end-of-game process, and once that has finished its record becomes a
 * list of steps that the sequencer advances once per update. That list and currentStep are the
 * shared state: playback, skipping by key or pointer, and coming back to the screen all work on
 * them. The hot-seat path only forwards its scores to another screen.
 */
#include "game/menus/result_screen.h"
#include "game/menus/hotseat_result.h"

#include "game/menus/go_online.h"
#include "game/menus/pause_menu.h"
#include "game/menus/menu_clips.h"
#include "game/menus/screen_layer_handler.h"
#include "game/menus/skin.h"
#include "gui/framework/screen_layer.h"
#include "game/menus/sound_set.h"
#include "game/menus/table_start.h"
#include "game/meta/end_of_game.h"
#include "game/meta/user_profile.h"
#include "gui/components/button_metro.h"
#include "gui/components/label.h"
#include "gui/components/list_box.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_literal.h"
#include "table/catalogue/table_catalogue.h"
#include "table/util/score_graph.h"

#include <algorithm>

using Qd::PureString;
using Qd::qdStringFromText;
using Qd::s32;
using Qd::s64;

namespace {

using GUI::text;

void registerResult(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
}
// Built during static initialisation; both GetStaticClassRTI and GetClassRTI hand out the address
// of this one object.
tClassRTI g_resultRti("cSingleResultScreen", registerResult, rtiCreate<cSingleResultScreen>,
                      rtiDestroy<cSingleResultScreen>);

// The order is a contract: entry i becomes labels[i] with component id i, and BuildSteps addresses
// the labels by bare number, such as 2 for the table's name and 3 for its top score. Moving an
// entry means changing those numbers too.
const char* const kLabelNodes[cSingleResultScreen::kLabelCount] = {
    "Root.MainMenu.Panel.Score",
    "Root.MainMenu.Panel.DisabledMsg",
    "Root.MainMenu.Panel.TableName",
    "Root.MainMenu.Panel.TableTopScore",
    "Root.MainMenu.Panel.OtherTables",
    "Root.MainMenu.Panel.OtherTablesScore",
    "Root.MainMenu.Panel.TournamentBonus",
    "Root.MainMenu.Panel.TournamentBonusScore",
    "Root.MainMenu.Panel.SumScore",
    "Root.MainMenu.Panel.SuperScore",
    "Root.MainMenu.Panel.SuperScoreScore",
    "Root.MainMenu.Panel.SuperScore2",
    "Root.MainMenu.Panel.SuperScore2Score",
    "Root.MainMenu.Panel.FriendsSuperScore",
    "Root.MainMenu.Panel.FriendsSuperScoreScore",
    "Root.MainMenu.Panel.OwnedTables",
    "Root.MainMenu.Panel.OwnedTablesScore",
    "Root.MainMenu.Panel.WizardScore",
    "Root.MainMenu.Panel.WizardScoreScore",
};

// Returns an owned copy of the text, or an empty string while the GUI has no parameter holder. A
// negative length is raised to 0 first, since the cast to size_t would turn it into a huge count.
std::u16string lookUp(const char* id)
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (!h)
        return {};
    const Qd::Ucs2& t = h->GetText(text(id));
    return std::u16string(reinterpret_cast<const char16_t*>(t.data), static_cast<size_t>(std::max(t.length, 0)));
}

Qd::PureUcs2 view(const std::u16string& s)
{
    return Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(s.data()), static_cast<s32>(s.size()));
}

// A null label is skipped. Labels stay null when Load returns early, so callers need no checks of
// their own.
void setLabel(cSimpleLabelComponent* label, const std::u16string& s)
{
    if (label)
        label->SetText(view(s));
}

// The first "%n" of the format replaced by the argument.
std::u16string formatOne(const std::u16string& format, const std::u16string& argument)
{
    // With "Score %n" and "500" this gives "Score 500". A format without the marker gets the
    // argument appended, so the figure is never lost.
    const size_t at = format.find(u"%n");
    if (at == std::u16string::npos)
        return format + argument;
    return format.substr(0, at) + argument + format.substr(at + 2);
}

// A null name plays nothing. The optional soundPlayed hook is told about the sound after it has
// been started.
void playNamed(const char* name)
{
    if (!name)
        return;
    guiSoundSet().Play(text(name));
    if (cMenuScreenServices& s = menuScreenServices(); s.soundPlayed)
        s.soundPlayed(cGUISoundSet::EntryNamed(text(name)));
}

bool onlineRestricted() { return friendsCurrentPlayer().onlineRestricted; }

} // namespace

// The reference lets callers advance the one shared state. It starts from a fixed seed, so the
// draws repeat from run to run unless something else writes to it.
Qd::u32& menuRandomState()
{
    static Qd::u32 state = 0x2545F491u;
    return state;
}

// Draws by rejection: masks random bits to the smallest all-ones value covering n and redraws
// while the result exceeds n, which avoids the bias of a modulo. For n = 5 the mask is 7, so
// candidates run from 0 to 7 and 6 and 7 are drawn again. n must not be negative, as the cast
// would make it a huge limit.
s64 guiRandomUpTo64(s64 n)
{
    const Qd::u64 limit = static_cast<Qd::u64>(n);
    Qd::u64 mask = limit;
    // Shifts of 1, 2, 4, 8, 16 and 32 copy the top set bit into every lower position.
    for (s32 shift = 1; shift < 64; shift <<= 1)
        mask |= mask >> shift;
    Qd::u32& x = menuRandomState();
    for (;;) {
        // Each candidate uses two generator steps, the low half first. Both are taken even when n
        // fits in 32 bits and the high half is masked to 0, so the state moves on by the same
        // amount per attempt.
        const Qd::u32 low = x = x * 1664525u + 1013904223u;
        const Qd::u32 high = x = x * 1664525u + 1013904223u;
        const Qd::u64 candidate = (static_cast<Qd::u64>(high & static_cast<Qd::u32>(mask >> 32)) << 32) |
                                  (low & static_cast<Qd::u32>(mask));
        if (candidate <= limit)
            return static_cast<s64>(candidate);
    }
}

cClassRTIBase* cSingleResultScreen::GetStaticClassRTI() { return &g_resultRti; }
cClassRTIBase* cSingleResultScreen::GetClassRTI() const { return &g_resultRti; }

cSingleResultScreen::cSingleResultScreen() : board(new SingleResultLBDesc()) {}

// Assigning null drops the counted reference to the process, and the release pairs with the new in
// the constructor.
cSingleResultScreen::~cSingleResultScreen()
{
    buttonsAnim.Unbind();
    screenAnim.Unbind();
    iconPlane.Unbind();
    iconTexture.Release();
    process = nullptr;
    if (board)
        board->release();
}

// Clearing the steps and setting the index to -1 makes StepRunning false, so nothing of an earlier
// game can play on. stepsBuilt is left alone here; OnActivated resets it on a fresh game over.
void cSingleResultScreen::SetGame(cDevezezFinishSingleGameProcess* game, const TableRecord* record)
{
    process = game;
    table = record;
    processSource = nullptr;
    awaitedScore = game ? game->result().gameScore : 0;
    currentStep = -1;
    steps.clear();
}

void cSingleResultScreen::AwaitGame(s64 score, const TableRecord* record, ProcessSource source)
{
    // Has to come first: SetGame zeroes the awaited score for a null game and clears the source,
    // which would wipe the values set below.
    SetGame(nullptr, record);
    awaitedScore = score;
    processSource = source;
    // Remembers what the source returns now, so UpdateActive can tell the previous game's process
    // from the new one. The pointer is only compared, never dereferenced.
    staleProcess = source ? source() : nullptr;
}

// The two status labels live outside the labels array. Other ids go through Label, which answers
// null outside 0 to 18.
cSimpleLabelComponent* cSingleResultScreen::StatusLabel(s32 id) const
{
    return id == WizardStatusLabel ? wizardStatus : id == BoardStatusLabel ? boardStatus : Label(id);
}

void cSingleResultScreen::Load(Qd::TextureLoadEvents*)
{
    // The components bind to the landscape movie; an orientation change
    // rebinds them to the movie shown.
    auto* oriented = dynamic_cast<cOrientedScreen*>(screen);
    cGUIQDMovie* movie = oriented ? oriented->LandscapeMovie() : screen ? screen->Movie() : nullptr;
    // Without a group or a movie no component is created, and the label and list box pointers stay
    // null.
    if (!group || !movie)
        return;
    for (s32 i = 0; i < kLabelCount; ++i)
        labels[i] = new cSimpleLabelComponent(group, movie, text(kLabelNodes[i]), i, false);
    cGUIListBox::sSettings settings;
    settings.selectKey = 0;
    settings.previousKey = 7;
    settings.nextKey = 4;
    settings.wrap = 0;
    settings.scrollingRows = 0;
    settings.selectionOnlyWhileFocused = 1;
    settings.scrollOnly = 0;
    settings.firstRowThreshold = 2.0f;
    settings.lastRowThreshold = -1.0f;
    settings.visibleRows = 5;
    listBox = new cGUIListBox(group, movie, text("Root.MainMenu.Panel.ListBox"), board, settings, ListBoxId);
    wizardStatus = new cSimpleLabelComponent(group, movie, text("Root.MainMenu.Panel.DisabledWizardScore"),
                                             WizardStatusLabel, false);
    boardStatus =
        new cSimpleLabelComponent(group, movie, text("Root.MainMenu.Panel.DisabledLB"), BoardStatusLabel, false);
    sumCaption =
        new cSimpleLabelComponent(group, movie, text("Root.MainMenu.Panel.SumCaption"), SumCaptionLabel, false);
    new cMETROButtonComponent(group, movie, text("Root.Buttons.Leaderboards"), LeaderboardsButton);
    auto* restart = new cMETROButtonComponent(group, movie, text("Root.Buttons.Restart"), RestartButton);
    new cMETROButtonComponent(group, movie, text("Root.Buttons.MainMenu"), MainMenuButton);
    // Restart is the node OnActivated gives the focus to, so an accept press there restarts unless
    // the focus has been moved.
    navigation.defaultNode = restart->NavigationNode();
    AddKeyHint(0, text("RESTARTGAME"), 1);
    AddKeyHint(1, text("EXITTOMAINMENU"), 1);
}

void cSingleResultScreen::Start()
{
    // Drops the table, so SetGame or AwaitGame has to run after this for the title and the icon to
    // appear.
    table = nullptr;
    currentStep = -1;
    cDelayedActivationScreen::Start();
    menuCollectTouchHandlers(group, touchHandlers);
}

bool cSingleResultScreen::HandleTouch(const GUI::sGUITouchEvent& event)
{
    return GUI::guiDispatchTouchEvent(touchHandlers, event);
}

void cSingleResultScreen::BindNodes()
{
    cGUIQDMovie* m = CurrentMovie();
    if (!m) {
        iconPlane.Unbind();
        buttonsAnim.Unbind();
        screenAnim.Unbind();
        return;
    }
    iconPlane.BindPath(m, text("Root.MainMenu.Panel.Icon"));
    buttonsAnim.BindPath(m, text("Root.Buttons.Anim"));
    screenAnim.BindPath(m, text("Root.Anim"));
}

void cSingleResultScreen::OnEnter(s32 parameter)
{
    cDelayedActivationScreen::OnEnter(parameter);
    if (cMETROScreenLayerHandler* h = LayerHandler(); h && table)
        h->SetTitle(table->name);
    if (cMenuScreenServices& s = menuScreenServices(); s.hideInfoPane)
        s.hideInfoPane();
}

void cSingleResultScreen::PlayClip(s32 clip)
{
    menuPlayNodeClip(screenAnim, clip);
    menuPlayNodeClip(buttonsAnim, clip);
}

bool cSingleResultScreen::AnimationsPlaying() const
{
    return menuNodeClipPlaying(screenAnim) || menuNodeClipPlaying(buttonsAnim);
}

// The wizard line is left untouched until the process is held and the steps are built, because
// only then can the record tell whether the friends' totals are complete. Complete totals blank
// it; otherwise it shows the parental restriction, the sign-in request or nothing.
void cSingleResultScreen::SetStatusLabels()
{
    UpdateBoardStatus();
    const GameResultRecord* record = process ? &process->result() : nullptr;
    if (!record || !stepsBuilt)
        return;
    if (record->friendsTotalsComplete)
        setLabel(wizardStatus, u"");
    else if (appOnlineAvailable())
        setLabel(wizardStatus, onlineRestricted() ? lookUp("SYS_ONLINE_PARENT") : u"");
    else
        setLabel(wizardStatus, lookUp("MSGBOX_SIGNIN"));
}

void cSingleResultScreen::OnActivated()
{
    navigation.active = 1;
    if (navigation.defaultNode)
        navigation.SetFocus(navigation.defaultNode);
    pressedPointer = -1;
    // The old texture is let go before the table's own is set, and also when the new table has no
    // icon.
    iconTexture.Release();
    if (table && table->iconTexture) {
        iconTexture.SetEngineTexture(table->iconTexture);
        iconTexture.Acquire();
        if (iconPlane.node && iconPlane.node->kind == cGUIQDMovieNode::kPlaneKind)
            static_cast<cGUIQDPlaneNode*>(iconPlane.node)->SetTexture(&iconTexture);
    }
    // Starts at 2 because labels 0 and 1, the score and the message, are written by SetHeader just
    // below.
    for (s32 i = 2; i < kLabelCount; ++i)
        setLabel(labels[i], u"");
    setLabel(sumCaption, u"");
    SetHeader();
    if (enterParameter == kFreshGameOver) {
        if (board) {
            board->Reset();
            board->ClearRows();
        }
        stepsBuilt = false;
        // The step list is still empty at this point, so StepRunning stays false until BuildSteps
        // fills it; from then on playback starts at step 0.
        currentStep = 0;
    } else {
        // Any other entry is a return to results already under way. The labels were blanked above,
        // so the steps reached so far are written again with their final values instead of being
        // counted anew.
        FinishStepsUpToCurrent();
        SetStatusLabels();
    }
    PlayClip(0);
}

// Runs on activation, perhaps with only the awaited score, and again when the process arrives and
// its record can supply the message. Without a message the label is set to empty, which removes an
// older one.
void cSingleResultScreen::SetHeader()
{
    const GameResultRecord* record = process ? &process->result() : nullptr;
    const s64 score = record ? record->gameScore : awaitedScore;
    setLabel(labels[ScoreLabel], formatOne(lookUp("SR_SCORE"), guiScoreText(score)));
    const char* message = nullptr;
    if (record) {
        switch (record->invalidationLevel) {
        case 0:
            message = record->resultKind == 1   ? "GAMEOVER_ALLTIMERECORD"
                      : record->resultKind == 2 ? "GAMEOVER_WEEKLYRECORD"
                      : record->resultKind == 3 ? "GAMEOVER_TOURNAMENTRECORD"
                                                : nullptr;
            break;
        case 1: message = "GAMEOVER_SLOW_KEY"; break;
        case 2: message = "GAMEOVER_NOT_DEFAULT"; break;
        default: break; // levels above 2 carry no message
        }
    }
    setLabel(labels[MessageLabel], message ? lookUp(message) : u"");
}

bool cSingleResultScreen::UpdateEnter(float) { return !AnimationsPlaying(); }

bool cSingleResultScreen::UpdateLeave(float) { return !AnimationsPlaying(); }

void cSingleResultScreen::UpdateActive(float dt)
{
    GUI::guiUpdateTouchHandlers(touchHandlers, dt);
    if (!process && processSource) {
        cDevezezFinishSingleGameProcess* p = processSource();
        // A process equal to the remembered one belongs to the game before and is ignored. Once a
        // new one is taken the source is cleared, which ends the polling.
        if (p && p != staleProcess)
            process = p;
        if (process) {
            processSource = nullptr;
            SetHeader();
        }
    }
    if (!stepsBuilt) {
        if (!process || process->GetState() != PlatformLib::Process::StateFinished)
            return;
        // Set before the call because BuildSteps runs SetStatusLabels, which leaves the wizard
        // line alone while this flag is false.
        stepsBuilt = true;
        BuildSteps();
    }
    RunSequencer();
}

void cSingleResultScreen::AddCountingStep(const std::u16string& caption, s32 captionLabel, s32 valueLabel,
                                          char sign, s64 value, const char* endSample)
{
    Step s;
    s.kind = Step::Counting;
    s.caption = caption.substr(0, 64);
    // A negative caption index gives a null label instead of reading before the array. The value
    // index has no such check and must be a valid one.
    s.captionLabel = captionLabel >= 0 ? labels[captionLabel] : nullptr;
    s.valueLabel = labels[valueLabel];
    s.target = value;
    s.endSample = endSample;
    s.sign = sign;
    steps.push_back(std::move(s));
}

// Needs a held process that has finished, as UpdateActive ensures. It queues five counters, or
// nine when the friends' totals are complete, then possibly one board move, which therefore plays
// last.
void cSingleResultScreen::BuildSteps()
{
    steps.clear();
    stepPause = 0;
    const GameResultRecord& r = process->result();
    UserProfileSections& profile = userProfileSections();
    const s32 tableIndex = table ? table->tableId : r.tableId;
    UserProfileTableRecord* record = profile.tables.AccessRecord(tableIndex);
    std::u16string name;
    if (table)
        name.assign(reinterpret_cast<const char16_t*>(table->name.data), static_cast<size_t>(std::max(table->name.length, 0)));
    // Each line says what its figure is: the first is the table's best (not
    // the game's score above it), the fourth the sum of the three, the
    // fifth that sum in whole millions, the sixth the same figure opening
    // the friends' sum.
    const std::u16string best = lookUp("SR_TABLEBEST");
    // A format without the marker is replaced by the table's name alone, since formatOne would
    // append the name to it. A table with no profile record counts to 0.
    AddCountingStep(best.find(u"%n") == std::u16string::npos ? name : formatOne(best, name), 2, 3, 0, record ? record->bestScore : 0, "sr_csatt2");
    AddCountingStep(lookUp("SR_OTHERTABLES"), 4, 5, '+', r.otherTablesBest, "sr_csatt2");
    AddCountingStep(lookUp("SR_TOURNAMENTBONUS"), 6, 7, '+', profile.steam->tournamentBest, "sr_csatt2");
    AddCountingStep(lookUp("SR_SUMSCORE"), -1, 8, '=', r.superScoreTotal, "sr_csatt2");
    // The total's caption is not one of the numbered labels, so it was passed as -1 and is
    // attached here.
    steps.back().captionLabel = sumCaption;
    AddCountingStep(lookUp("SR_YOURSUPERSCORE"), 9, 10, 0, r.superScore, "sr_csatt1");
    if (r.friendsTotalsComplete) {
        AddCountingStep(lookUp("SR_WIZARDBASE"), 11, 12, 0, r.superScore, "sr_csatt2");
        AddCountingStep(lookUp("SR_FRIENDSSUPERSCORE"), 13, 14, '+', r.friendsSuperScore, "sr_csatt2");
        AddCountingStep(lookUp("SR_MULTIPLIER"), 15, 16, '*', static_cast<Qd::s8>(r.multiplier), "sr_csatt2");
        AddCountingStep(lookUp("YOURWIZARDSCORE"), 17, 18, '=', r.friendsCombinedSuperScore, "sr_csatt1");
    }
    SetStatusLabels();

    (void)FriendsLBInfoHolder::Instance();
    const s32 tableBoard = table ? table->allTimeLeaderboardId : -1;
    if (board) {
        // An invalidated game shows the board as it stands, with no new score entered into it.
        if (r.invalidationLevel > 0) {
            board->ShowBoard(tableBoard);
        } else {
            board->Reset();
            const PlatformLib::OnlineID player = resultBoardPlayer();
            bool built = board->BuildWithScore(tableBoard, player, r.previousTableBest, r.gameScore);
            // The table's own board is preferred, but when it can't be built or the player's row
            // does not move on it, the super score board is tried instead.
            if (!built || !board->Moved())
                board->BuildWithScore(GameResultRecord::kSuperScoreBoard, player, r.previousSuperScore, r.superScore);
            // No friends' data held yet (a first game, or offline): the
            // player's own row with this game's score.
            if (board->entryCount == 0)
                board->ShowOwnEntry(tableBoard, player, r.gameScore, lookUp("SR_YOU"));
        }
    }
    // SetStatusLabels already did this above, but before the board was filled; the repeat picks up
    // the final board id and entry count.
    UpdateBoardStatus();
    if (board && board->Moved()) {
        Step s;
        s.kind = Step::BoardMove;
        s.fromRow = board->fromRow;
        s.toRow = board->toRow;
        steps.push_back(std::move(s));
    }
}

void cSingleResultScreen::UpdateBoardStatus()
{
    if (!board)
        return;
    std::u16string status;
    // A board id of -1 stands for no board and gets the connection messages. A real board without
    // entries gets the not-ranked text, and one with rows clears the label.
    if (board->boardId == -1) {
        if (appOnlineAvailable())
            status = onlineRestricted() ? lookUp("SYS_ONLINE_PARENT") : u"";
        else
            status = lookUp("MSGBOX_SIGNIN");
    }
    if (board->boardId != -1 && board->entryCount == 0)
        status = lookUp("LBNOTRANKEDYET");
    setLabel(boardStatus, status);
}

// Within a step the pause is 0, so the step runs on every update. A finished step sets it to 45:
// the next 44 updates return early and the 45th makes the first move of the following step.
void cSingleResultScreen::RunSequencer()
{
    if (!StepRunning())
        return;
    if (--stepPause > 0)
        return;
    stepPause = 0;
    if (RunStep(steps[static_cast<size_t>(currentStep)])) {
        ++currentStep;
        stepPause = kStepPause;
    }
}

bool cSingleResultScreen::RunStep(Step& step)
{
    if (step.kind == Step::Counting) {
        if (step.captionPending) {
            step.captionPending = false;
            setLabel(step.captionLabel, step.caption);
        }
        const s64 t = step.target;
        // Adds between t/60 and t/30 per update, so a large figure takes about 30 to 60 updates
        // whatever its size. For 3000000 each update adds 50000 to 100000. The maximum with 0
        // keeps a negative target from reaching the draw.
        s64 d = guiRandomUpTo64(std::max<s64>(t / 30 - t / 60, 0)) + t / 60;
        // Below 60 the quotient t/60 is 0, so without this minimum a small figure could stand
        // still. A target of 0 finishes on its first update.
        if (d < 1)
            d = 1;
        step.shown += d;
        const bool done = step.shown >= t;
        if (done) {
            // The last addition can overshoot, so the shown figure is set back to the exact
            // target.
            step.shown = t;
            playNamed(step.endSample);
        } else {
            playNamed("sr_count");
        }
        std::u16string shown;
        if (step.sign)
            shown = std::u16string(1, static_cast<char16_t>(step.sign)) + u" ";
        setLabel(step.valueLabel, shown + guiScoreText(step.shown));
        return done;
    }
    // A board move: 60 updates.
    ++step.shown;
    if (step.shown >= kMoveUpdates) {
        board->CommitMove();
        if (listBox)
            listBox->Refresh();
        return true;
    }
    // Both amounts are per update: a move from row 4 to row 1 passes 3/60 = 0.05 each time, while
    // the rows between are shifted by 1/60.
    board->AnimateMove(step.fromRow, static_cast<float>(step.fromRow - step.toRow) / kMoveUpdates);
    board->ShiftRows(step.toRow, step.fromRow, 1.0f / kMoveUpdates);
    return false;
}

// Jumps to the end state without any sound. Repeating it on a counter that is already done only
// writes the same text again.
void cSingleResultScreen::FinishStep(Step& step)
{
    if (step.kind == Step::Counting) {
        step.captionPending = false;
        setLabel(step.captionLabel, step.caption);
        step.shown = step.target;
        std::u16string shown;
        if (step.sign)
            shown = std::u16string(1, static_cast<char16_t>(step.sign)) + u" ";
        setLabel(step.valueLabel, shown + guiScoreText(step.target));
        return;
    }
    step.shown = kMoveUpdates;
    board->CommitMove();
    if (listBox)
        listBox->Refresh();
}

void cSingleResultScreen::FinishSteps()
{
    for (Step& s : steps)
        FinishStep(s);
    // An index equal to the count makes StepRunning false, which stops the sequencer and hands
    // accept presses back to the navigation.
    currentStep = static_cast<s32>(steps.size());
}

// With five steps and the index at 2, steps 0 to 2 are finished and the index becomes 3. An index
// of -1 finishes nothing, and one already at the count is not raised further.
void cSingleResultScreen::FinishStepsUpToCurrent()
{
    const s32 count = static_cast<s32>(steps.size());
    for (s32 i = 0; i <= currentStep && i < count; ++i)
        FinishStep(steps[static_cast<size_t>(i)]);
    if (currentStep >= 0 && currentStep < count)
        ++currentStep;
}

void cSingleResultScreen::ShowLeaderboards(s32 leave)
{
    // The message box is asked for only when the game is not online; its answer then decides
    // whether the leaderboards open.
    if (appOnlineAvailable() || appShowGoOnlineMessageBox())
        if (GUI::cGUIScreenCollection* c = collection)
            c->ShowScreen(text("LBScreen"), 0, leave);
}

void cSingleResultScreen::ForgetGame()
{
    if (ScoreGraph* g = ScoreGraph::Instance(); g && g->Count() > 0)
        g->Clear();
    menuEndRunningGames(this, false);
}

void cSingleResultScreen::OnEvent(s32 kind, s32 id)
{
    if (kind != 0)
        return;
    switch (id) {
    case LeaderboardsButton:
        playNamed("gomb_megnyomas");
        ShowLeaderboards(0);
        break;
    case RestartButton: GoBack(); break;
    case MainMenuButton:
        menuPlaySound(cGUISoundSet::Home);
        AskExitToMainMenu(this, true);
        break;
    default: break;
    }
}

void cSingleResultScreen::GoBack()
{
    if (ScoreGraph* g = ScoreGraph::Instance(); g && g->Count() > 0)
        g->Clear();
    // The screen leaves without another entering: the table plays on.
    menuEndRunningGames(this, true);
    menuPlaySound(cGUISoundSet::Failed);
}

bool cSingleResultScreen::HandleKey(const GUI::sGUIKeyEvent& event)
{
    // Input from anything but the keyboard claims the keyboard focus for this screen, even when
    // the event is not a press.
    if (event.source != GUI::sGUIKeyEvent::kKeyboardSource && keyboard.dispatcher)
        keyboard.RequestFocus();
    if (event.kind != GUI::sGUIKeyEvent::Press)
        return false;
    switch (event.key) {
    case GUI::kGUIKeyAccept:
        // While steps are running, accept only skips them and is consumed here, so the same press
        // does not also trigger the focused button.
        if (StepRunning()) {
            FinishSteps();
            return true;
        }
        return navigation.HandleKey(event);
    case GUI::kGUIKeyBack: AskExitToMainMenu(this, true); return true;
    case 2:
        // Unlike the leaderboards button, this key ends the running game first and passes 1
        // instead of 0 as the leave argument.
        ForgetGame();
        ShowLeaderboards(1);
        return true;
    default: return navigation.HandleKey(event);
    }
}

void cSingleResultScreen::HandleDrag(const GUI::sGUIDragEvent& event)
{
    GUI::guiDispatchDragEvent(touchHandlers, event);
    // A press remembers its pointer; its release (a tap or the end of a drag)
    // skips the counting.
    if (event.kind == GUI::sGUIDragEvent::Began)
        pressedPointer = event.touchId;
    else if ((event.kind == GUI::sGUIDragEvent::Tap || event.kind == GUI::sGUIDragEvent::DragEnded) && StepRunning() &&
             event.touchId == pressedPointer)
        FinishSteps();
}

void cSingleResultScreen::OnLeave(s32 parameter)
{
    cDelayedActivationScreen::OnLeave(parameter);
    navigation.active = 0;
    menuPlayNodeClip(buttonsAnim, 1);
    menuPlayNodeClip(screenAnim, 1);
}

void cSingleResultScreen::OnStop()
{
    // Entries with kFreshGameOver (128) do not save here; only parameter 0 does.
    if (enterParameter == 0)
        userProfileSave();
    iconTexture.Release();
    cDelayedActivationScreen::OnStop();
}

// ---- The table play flow's results.

cSingleResultTableResults::~cSingleResultTableResults() { releaseTable(); }

// Clearing the pointer makes a second call harmless, so the destructor can follow an explicit
// release.
void cSingleResultTableResults::releaseTable()
{
    if (table)
        tableInfoRelease(table);
    table = nullptr;
}

// Without a pause menu, layer or fitting screen handler the score is only logged, and neither the
// held table nor the shown count changes.
void cSingleResultTableResults::showResult(s64 score)
{
    cTEVScreenLayer* layer = pause ? pause->screenLayer : nullptr;
    GUI::cGUIScreen* s = layer ? layer->ScreenNamed(text("ResultScreen")) : nullptr;
    auto* screen = s ? dynamic_cast<cSingleResultScreen*>(s->handler) : nullptr;
    if (!screen) {
        guiLog("menus: the game ended with " + std::to_string(score) + ", but no \"ResultScreen\" shows it");
        return;
    }
    // A negative or unknown table id falls back to the first catalogue entry. The entry found is
    // counted, so below it is either kept in table or released.
    cTableInfoBase* entry = guiCurrentTableId >= 0 ? tableCatalogFindById(guiCurrentTableId) : nullptr;
    if (!entry)
        entry = tableCatalogGetAt(0);
    if (table)
        tableInfoRelease(table);
    // An entry that is not installed is not kept, and the screen then gets a null record and shows
    // neither title nor icon.
    table = entry && entry->IsInstalled() ? entry : nullptr;
    if (entry && !table)
        tableInfoRelease(entry);
    guiLog("menus: the game ended with " + std::to_string(score) + "; the result screen shows it");
    // Comes before the screen is shown because entering reads the table and the score. The record
    // lies inside the catalogue entry, so the reference held in table has to last as long as the
    // screen uses it.
    screen->AwaitGame(score, table ? &table->record : nullptr, finishSource);
    layer->ShowScreenReset(text("ResultScreen"), cSingleResultScreen::kFreshGameOver);
    ++shown;
}

void cSingleResultTableResults::showHotSeatResult(const std::vector<std::pair<s32, s64>>& entries)
{
    cTEVScreenLayer* layer = pause ? pause->screenLayer : nullptr;
    GUI::cGUIScreen* s = layer ? layer->ScreenNamed(text("HSResultScreen")) : nullptr;
    auto* screen = s ? dynamic_cast<cHSResultScreen*>(s->handler) : nullptr;
    if (!screen) {
        guiLog("menus: a hot-seat game ended, but no \"HSResultScreen\" shows it");
        return;
    }
    // Emptied first so that players of an earlier hot-seat game don't mix with these; the scores
    // are then added in the order given.
    screen->ClearResults();
    for (const auto& [player, score] : entries)
        screen->AddResult(player, score);
    guiLog("menus: a hot-seat game of " + std::to_string(entries.size()) + " players ended; the hot-seat result shows it");
    layer->ShowScreenReset(text("HSResultScreen"), 0);
    ++shown;
}
