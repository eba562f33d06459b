/*
 * Runs the frame of a play table and the game state around it. step() samples the score, runs a
 * due challenge step, then decides from the host whether the table moves, is simulated as paused
 * or is not simulated at all; countdown, clock and sounds are settled from that outcome. The main
 * table calls the host directly, while another table leaves its rumble and sound requests in
 * MainThreadCalls until run() carries them out. A countdown_ of -1 means that no countdown is
 * running, and a value of 0 or more holds the table still.
 */
#include "table/scene/play_table.h"

#include "engine/scene/space.h"
#include "logic/table/gl_table.h"
#include "physics/ball.h"
#include "table/balls/ball_manager.h"
#include "table/play/challenge_step.h"
#include "table/util/hud_layout.h"
#include "table/util/text_list.h"

namespace {

// The countdown's digit size per step of a digit: 1/63.
constexpr float CountdownFraction = 0.015873017f;

// Steps past either end come out at the other. With top 4, a value of 5 gives 0 and -1 gives 4.
Qd::s32 wrap(Qd::s32 value, Qd::s32 top) { return value > top ? 0 : value < 0 ? top : value; }

} // namespace

// ---- MainThreadCalls

void MainThreadCalls::postStopRumble() {
    std::lock_guard<std::mutex> hold(lock_);
    stopRumble_ = true;
}

void MainThreadCalls::postPauseSounds() {
    std::lock_guard<std::mutex> hold(lock_);
    // Pause and resume share one slot, so the latest request wins: a pause followed by a resume
    // before run() only resumes.
    sound_ = Sound::Pause;
}

void MainThreadCalls::postResumeSounds() {
    std::lock_guard<std::mutex> hold(lock_);
    sound_ = Sound::Resume;
}

void MainThreadCalls::run(PlayTableHost& host) {
    bool rumble;
    Sound sound;
    {
        // The requests are taken and cleared under the lock, but the host is called after it is
        // released. A post made during those calls therefore cannot deadlock and is kept for the
        // next run().
        std::lock_guard<std::mutex> hold(lock_);
        rumble = stopRumble_;
        sound = sound_;
        stopRumble_ = false;
        sound_ = Sound::None;
    }
    if (rumble)
        host.stopAllRumble();
    if (sound == Sound::Pause) {
        host.pauseSoundCategory(0);
        host.pauseSoundCategory(1);
    } else if (sound == Sound::Resume) {
        host.resumeAllSounds();
    }
}

// ---- In-game challenges: the host's services, asked at each use, so that
// a host set after construction serves the tracker built with the table.
// Without a host's services there is no player, no board data, no profile
// best and no tournament, and the challenges setting reads as off.

class PlayTable::ChallengeLink : public ChallengeUsers,
                                 public ChallengeBoards,
                                 public ChallengeProfile,
                                 public ChallengeTournaments {
public:
    explicit ChallengeLink(PlayTable& play) : play_(play) {}
    // The tracker gets this link in all four roles. Members are initialised in the order of their
    // declaration, so challengeLink_ has to be declared before challenges_, whose constructor
    // argument comes from it.
    ChallengeServices services() { return ChallengeServices{*this, *this, *this, *this}; }

    OnlineId CurrentUser() const override {
        const ChallengeServices* s = given();
        return s ? s->users.CurrentUser() : OnlineId{};
    }
    PlatformLib::Event<Qd::s32>& UserChanged() override {
        const ChallengeServices* s = given();
        return s ? s->users.UserChanged() : noUser_;
    }
    FriendBoardRef GetBoard(Qd::s32 leaderboardId, Qd::s32 maxAgeSeconds) override {
        const ChallengeServices* s = given();
        return s ? s->boards.GetBoard(leaderboardId, maxAgeSeconds) : FriendBoardRef();
    }
    Qd::s64 TableBestScore(Qd::s32 tableId) const override {
        const ChallengeServices* s = given();
        return s ? s->profile.TableBestScore(tableId) : 0;
    }
    Qd::s64 TournamentBonus() const override {
        const ChallengeServices* s = given();
        return s ? s->profile.TournamentBonus() : 0;
    }
    bool InGameChallenges() const override {
        const ChallengeServices* s = given();
        return s && s->profile.InGameChallenges();
    }
    bool FindCurrentTournament(Qd::s32 tableId, ChallengeTournament& out) override {
        const ChallengeServices* s = given();
        return s && s->tournaments.FindCurrentTournament(tableId, out);
    }

private:
    // Nothing is cached here, so replacing the host takes effect at the next call.
    const ChallengeServices* given() const { return play_.host_ ? play_.host_->challengeServices() : nullptr; }

    PlayTable& play_;
    PlatformLib::Event<Qd::s32> noUser_;
};

// ---- PlayTable

PlayTable::PlayTable(const std::string& graphicsPath, bool highQuality, const std::string& rootPath)
    : Table(graphicsPath, highQuality, rootPath), host_(&none_),
      challengeLink_(std::make_unique<ChallengeLink>(*this)), challenges_(challengeLink_->services()) {}

PlayTable::~PlayTable() = default;

bool PlayTable::onlineOrSplit() {
    const Qd::s32 mode = (host_ ? host_ : &none_)->gameMode();
    return mode == 1 || mode == -1;
}

// A table that is not the main one posts the request; without a MainThreadCalls to post to,
// nothing happens.
void PlayTable::stopRumble() {
    if (!mainTable_ && calls_)
        calls_->postStopRumble();
    else if (mainTable_)
        host_->stopAllRumble();
}

void PlayTable::pauseSounds() {
    if (!mainTable_ && calls_) {
        calls_->postPauseSounds();
    } else if (mainTable_) {
        host_->pauseSoundCategory(0);
        host_->pauseSoundCategory(1);
    }
}

void PlayTable::resumeSounds() {
    if (!mainTable_ && calls_)
        calls_->postResumeSounds();
    else if (mainTable_)
        host_->resumeAllSounds();
}

bool PlayTable::movingBall() {
    GLTable* table = logicTable();
    if (table && (!table->ballManager || (table->operatorMenu && table->operatorMenu->hasOpenPage())))
        return false;
    // During the first second of table time no ball counts as moving, so a countdown is dropped at
    // once then.
    if ((table ? table->time : tableTime_) < 1.0f)
        return false;
    for (Qd::s32 i = 0; i < ballCount(); ++i) {
        const Physics::Ball* b = physicsBall(i);
        if (!b)
            continue;
        const Physics::Point3_float& v = b->velocity;
        // Squared speed is compared to save the root: 0.0004 is a speed of 0.02.
        if (v.x * v.x + v.y * v.y + v.z * v.z >= 0.0004f)
            return true;
    }
    return false;
}

bool PlayTable::isLive() { return !host_->pauseMenuCovers() && countdown_ < 0; }

bool PlayTable::step(float dt, float timeScale) {
    PlayTableHost& host = *host_;
    // A popup held back by a pending flow change is tried again each step until it can be shown.
    if (popupPending_)
        showNotFactorySettingsPopup();
    GLTable* table = logicTable();
    // The score is sampled before the challenge step below, which reads sampledScore_.
    if (gameRunning_ && table && table->ballManager)
        sampledScore_ = table->ballManager->highestScore();

    // In-game challenges: every 64th frame of a single game not yet over.
    if (host.gameMode() == 0 && !gameOver_) {
        const ChallengeFrame frame{0, gameOver_, host.frameCounter(), challengeLink_->InGameChallenges()};
        if (ChallengeStepDue(frame)) {
            challenges_.Rebuild();
            updateChallenges();
        }
    }

    // Display-setting shortcuts.
    if (isLive() && menuInputMode == 0) {
        Qd::s32 position = 0, size = 0;
        host.displaySettingSteps(position, size);
        if (position != 0 || size != 0) {
            Qd::HudDisplaySettings settings;
            Qd::hudUnpackDisplaySettings(settings, host.displaySettings());
            // Position runs from 0 to 4 and size from 0 to 3. From size 0, one step down gives 3.
            settings.position = wrap(settings.position + position, 4);
            settings.size = wrap(settings.size + size, 3);
            host.setDisplaySettings(Qd::hudPackDisplaySettings(settings));
        }
    }

    bool messageBox = host.messageBoxOpen();
    // Once a game is over, an open message box stops the table only in modes 1 and -1.
    if (!onlineOrSplit() && gameOver_)
        messageBox = false;
    // The flag is read and cleared together, so one loss of focus acts on a single step.
    const bool focusLost = focusLost_;
    focusLost_ = false;
    const bool covered = host.pauseMenuCovers();
    const Qd::s32 player = mainTable_ ? 0 : 1;
    bool advanced = false;
    bool shown = false;
    if (messageBox || covered) {
        // The countdown is set back to its full length on each step with a box or covering menu,
        // so it can run out only after both are gone.
        countdown_ = CountdownSteps;
        advanced = simulate(dt, timeScale, true);
        stopRumble();
    } else if (host.interrupted() || (host.inputButtons(player) & PauseButton) || focusLost) {
        // Nothing is simulated in this branch, so advanced stays false and the sounds are paused
        // further down. A pause screen already showing is not opened again.
        if (mainTable_ && !host.pauseMenuShowingScreen())
            host.showPauseScreen();
        stopRumble();
    } else {
        if (countdown_ != -1) {
            // The countdown gives the player time to find a moving ball; with none moving, or when
            // the host asks to skip it, play resumes in this same step.
            if (!movingBall())
                countdown_ = -1;
            else if (host.takeCountdownSkip(player))
                countdown_ = -1;
            else
                shown = true;
        }
        advanced = simulate(dt, timeScale, countdown_ >= 0);
        // Play time adds plain dt and only outside a countdown, whereas the table clock below
        // follows the time scale and only steps that advanced.
        if (countdown_ == -1)
            playTime_ += dt;
    }
    if (advanced)
        tableTime_ += dt * timeScale;
    // With no countdown running this goes to -2 and is put back to -1 below, so the value does not
    // drift.
    if (!covered)
        --countdown_;

    if (countdown_ < 0) {
        countdown_ = -1;
        showCountdown(-1, 1.0f);
    } else if (shown) {
        // At 130 the digit is 130 / 64 + 1 = 3 and the fraction 2 / 63, about 0.03. At 64 digit 2
        // ends with fraction 0, and at 63 digit 1 starts with fraction 1.
        showCountdown(countdown_ / 64 + 1, static_cast<float>(countdown_ % 64) * CountdownFraction);
    } else {
        showCountdown(-1, 1.0f);
    }

    // The sound calls are made only when the state changes. A step in which a trophy plays counts
    // as frozen too, because simulate() then returns false.
    const bool frozen = !advanced;
    if (soundsPaused_ && !frozen) {
        resumeSounds();
        soundsPaused_ = false;
    } else if (!soundsPaused_ && frozen) {
        pauseSounds();
        soundsPaused_ = true;
    }
    // The panels and the contact sounds of this step.
    afterStep(advanced, dt * timeScale);
    return advanced;
}

void PlayTable::showCountdown(Qd::s32 digit, float fraction) {
    const bool show = digit >= 1 && digit <= 3;
    // With nothing shown before and nothing to show now, the texture and the node are left alone;
    // only the first hiding call after a digit goes on.
    if (!show && lastDigit_ == -1)
        return;
    lastDigit_ = show ? digit : -1;
    shownDigit_ = lastDigit_;
    // The size shrinks from 0.51 at fraction 1 to 0.01 at fraction 0, so a shown digit never
    // reaches zero size.
    countdownSize_ = show ? fraction * 0.5f + 0.01f : 1.0f;
    if (show)
        showCountdownTexture(digit);
    // Without a GUI model or a node of this name the countdown still runs, just unseen. The 17 is
    // the length of the name and has to change with it.
    if (Qd::Fp::Model* gui = tableGuiModel())
        if (Qd::Fp::Space* node = gui->findNode(Qd::PureString("rectangle_counter", 17)))
            node->setVisible(show);
}

void PlayTable::setMenuInputMode(Qd::s32 mode, bool force) {
    if (mode == menuInputMode && !force)
        return;
    menuInputMode = mode;
}

void PlayTable::showNotFactorySettingsPopup() {
    if (!popupAllowed_)
        return;
    // While the flow is changing, the request is only remembered, and step() repeats it. Once
    // shown, the popup is no longer allowed, so further calls do nothing until popupAllowed_ is
    // set again.
    if (host_->flowChangePending()) {
        popupPending_ = true;
        return;
    }
    host_->showNotFactorySettingsPopup();
    popupAllowed_ = false;
    popupPending_ = false;
}

void PlayTable::resetGameState() {
    // In modes 1 and -1 the score, player and challenge state carry on; only the play time and the
    // running flag start afresh.
    if (!onlineOrSplit()) {
        sampledScore_ = 0;
        currentPlayer = 0;
        invalidation_ = -1;
        messagePending_ = false;
        challenges_.Reset();
        challengeProgress_.Clear();
    }
    playTime_ = 0.0f;
    gameRunning_ = true;
}

void PlayTable::invalidateChallenge(Qd::s32 cause) {
    // Only the first cause raises the message. A later one replaces the stored cause without
    // asking for another message.
    if (invalidation_ == -1)
        messagePending_ = true;
    invalidation_ = cause;
    challenges_.Invalidate(cause);
    challengeProgress_.Clear();
}

void PlayTable::onGameOver(Qd::s64 highest, Qd::s64 players, Qd::s32 invalidationLevel) {
    // A hot-seat game (modes 2 to 4) ends with every player's score; the
    // ball manager reports it by its player count.
    const Qd::s32 mode = (host_ ? host_ : &none_)->gameMode();
    if (mode >= 2 && mode <= 4 && players >= 2 && players <= 4) {
        // The scores start at zero and stay so when the table has no BallManager to ask.
        Qd::s64 scores[4] = {};
        GLTable* table = logicTable();
        if (auto* balls = table ? dynamic_cast<BallManager*>(table->ballManager) : nullptr)
            for (Qd::s32 p = 0; p < static_cast<Qd::s32>(players); ++p)
                scores[p] = balls->getPlayerScore(p);
        onHotSeatGameOver(static_cast<Qd::s32>(players), scores);
        // The challenges are reset only after the result has gone to the host, and the base class
        // hears of the game's end last.
        resetChallenges();
        playTime_ = 0.0f;
        Table::onGameOver(highest, players, invalidationLevel);
        return;
    }
    gameRunning_ = false;
    host_->showResultScreen(highest, tableId);
    gameOver_ = true;
    resetChallenges();
    playTime_ = 0.0f;
    Table::onGameOver(highest, players, invalidationLevel);
}

void PlayTable::onHotSeatGameOver(Qd::s32 players, const Qd::s64 scores[4]) {
    gameRunning_ = false;
    // Any other count is refused: the screen lists two to four players.
    if (players < 2 || players > 4)
        return;
    std::vector<std::pair<Qd::s32, Qd::s64>> entries;
    // Entries go from the last player to the first: three players give 3, 2, 1, each with the
    // score at index p - 1.
    for (Qd::s32 p = players; p >= 1; --p)
        entries.emplace_back(p, scores[p - 1]);
    host_->showHotSeatResult(entries);
    gameOver_ = true;
}

void PlayTable::resetForNewGame() {
    resetChallenges();
    gameRunning_ = false;
    playTime_ = 0.0f;
    stopRumble();
    Table::resetForNewGame();
}

void PlayTable::clearGameOver() {
    resetChallenges();
    // A popup still waiting is dropped, so step() does not bring it up after the result is
    // cleared.
    popupPending_ = false;
    gameOver_ = false;
    playTime_ = 0.0f;
    stopRumble();
}

bool PlayTable::simulate(float dt, float timeScale, bool paused) {
    // While a trophy plays, the table is advanced as paused and the step is reported as not
    // advanced, which keeps the table clock still.
    if (playTrophy(dt * timeScale, paused)) {
        advance(dt, timeScale, true);
        return false;
    }
    return advance(dt, timeScale, paused);
}

// ---- Trophies

void PlayTable::awardTrophy(Qd::s32 index) {
    // A trophy needs a valid index, mode 0, a game not invalidated, an achievement id other than
    // -1 and a bit not yet set.
    if (index < 0 || index >= static_cast<Qd::s32>(trophyNodes().size()) || host_->gameMode() != 0 ||
        invalidation_ != -1 || achievementId(index) == -1 || trophyBit(index))
        return;
    // The bit is set before anything is shown, so the same trophy is not awarded twice. It is also
    // shown when the handler already has the achievement unlocked.
    setTrophyBit(index);
    const Qd::s32 id = achievementId(index);
    if (TableAchievements* handler = host_->achievements(); handler && !handler->isUnlocked(id))
        handler->unlock(id);
    stopRumble();
    showTrophy(index);
}

void PlayTable::showTrophy(Qd::s32 index) {
    if (startTrophy(index))
        host_->playTrophySound();
}

void PlayTable::awardEarnedAchievements() {
    TableAchievements* handler = nullptr;
    for (Qd::s32 i = 0; i < AchievementCount; ++i) {
        const Qd::s32 id = achievementId(i);
        if (!trophyBit(i) || id == -1)
            continue;
        // The handler is asked for only once an earned trophy is found; without one the remaining
        // trophies are not tried.
        if (!handler && !(handler = host_->achievements()))
            return;
        handler->unlock(id);
    }
}

// ---- In-game challenges

void PlayTable::setUpDisplayAndHud() {
    Table::setUpDisplayAndHud();
    // The base setup runs first, and the tracker is then pointed at this table's id and
    // leaderboard.
    challenges_.SetTable(ChallengeTableRecord{tableId, allTimeLeaderboardId});
    gameOver_ = false;
    messagePending_ = false;
    gameRunning_ = false;
}

void PlayTable::activate() {
    Table::activate();
    challenges_.Attach();
    // Starting from "not paused" lets the next frozen step issue its pause call, whatever state
    // the sounds were left in.
    soundsPaused_ = false;
}

void PlayTable::resetChallenges() {
    challenges_.Reset();
    challengeProgress_.Clear();
    if (ChallengeNotifier* notifier = host_->challengeNotifier())
        notifier->ResetNotify();
}

void PlayTable::updateChallenges() {
    // Without the GUI's list every text reads as not localised.
    static const Qd::TextList noTexts;
    const Qd::TextList& texts = Qd::guiTextList ? *Qd::guiTextList : noTexts;
    ChallengePlayState play;
    play.score = sampledScore_;
    play.gameRunning = gameRunning_;
    play.menuInputMode = menuInputMode;
    play.invalidationCause = invalidation_;
    play.messagePending = messagePending_;
    UpdateChallenges(challenges_, challengeProgress_, host_->challengeNotifier(), texts, play);
    // The flag is read back because the call works on the copy in play; a change it makes would
    // otherwise be lost.
    messagePending_ = play.messagePending;
}

void PlayTable::showChallengeNotice(Qd::PureUcs2 title, Qd::PureUcs2 body) {
    ShowChallengeNotice(host_->challengeNotifier(), title, body);
}

// ---- The game part of a table snapshot, after the table's (the last of its
// model side's section): little-endian
// game-running flag (1 byte), sampled score (8), current player (4),
// invalidation cause (4), message-pending flag (1); then the trophy state.

namespace {

void putLittle(DataBufferStream& s, Qd::u64 v, int bytes) {
    // The lowest byte goes first: 0x0102 in two bytes is written as 02, 01.
    for (int i = 0; i < bytes; ++i)
        glBufferWriteU8(s, static_cast<Qd::u8>(v >> (8 * i)));
}

bool takeLittle(DataBufferStream& s, Qd::u64& v, int bytes) {
    // The length is checked before any byte is taken, so a short stream leaves both v and the read
    // position unchanged.
    if (s.remaining() < static_cast<Qd::u32>(bytes))
        return false;
    v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<Qd::u64>(glBufferReadU8(s)) << (8 * i);
    return true;
}

} // namespace

void PlayTable::writeSceneState(DataBufferStream& s) {
    Table::writeSceneState(s);
    putLittle(s, gameRunning_ ? 1 : 0, 1);
    putLittle(s, static_cast<Qd::u64>(sampledScore_), 8);
    putLittle(s, static_cast<Qd::u32>(currentPlayer), 4);
    // A cause of -1 is stored as four 0xFF bytes, and the casts through 32 bits on reading turn
    // them back into -1.
    putLittle(s, static_cast<Qd::u32>(invalidation_), 4);
    putLittle(s, messagePending_ ? 1 : 0, 1);
    writeTrophyState(s);
}

bool PlayTable::readSceneState(DataBufferStream& s, std::string& error) {
    // The base part has to be read first, as it was written first; the reads below depend on the
    // stream standing at its end.
    if (!Table::readSceneState(s, error))
        return false;
    // A state written before the game part existed ends with the table's.
    countdown_ = CountdownSteps;
    if (s.remaining() == 0)
        return true;
    Qd::u64 running, score, player, cause, pending;
    // All 18 bytes are read into locals before a member is set, so a state cut short here leaves
    // these game fields as they were. The table's own part and the countdown have changed by then.
    if (!takeLittle(s, running, 1) || !takeLittle(s, score, 8) || !takeLittle(s, player, 4) ||
        !takeLittle(s, cause, 4) || !takeLittle(s, pending, 1)) {
        error = "the play table's game state is cut short";
        return false;
    }
    gameRunning_ = running != 0;
    sampledScore_ = static_cast<Qd::s64>(score);
    currentPlayer = static_cast<Qd::s32>(static_cast<Qd::u32>(player));
    invalidation_ = static_cast<Qd::s32>(static_cast<Qd::u32>(cause));
    messagePending_ = pending != 0;
    // A state written before the trophies were kept ends with the game part.
    return s.remaining() == 0 || readTrophyState(s, error);
}
