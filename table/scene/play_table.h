// The game side of a loaded table: the score sampled for the HUD, the 3-2-1
// countdown after an interruption, the frozen and sounds-paused states, the
// challenge invalidation, the trophies, the not-factory-settings popup, the
// game-over screens and its part of the table snapshot.
//
// What it reads and does program-wide goes through a PlayTableHost (the
// game's menus, input, sound and pads; a recording double in the headless
// run). The rumble stop and the sound pause are program-wide: the second
// table of split screen, stepped on its own thread, posts them to a
// MainThreadCalls that the main thread runs; the main table calls them
// directly.
#pragma once
#include "table/play/challenge_tracker.h"
#include "table/scene/table.h"

#include <array>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The achievement handler as the play table uses it: whether an
// achievement id is unlocked, and its unlock.
class TableAchievements {
public:
    virtual ~TableAchievements() = default;
    virtual bool isUnlocked(Qd::s32 id) = 0;
    virtual void unlock(Qd::s32 id) = 0;
};

class PlayTableHost {
public:
    virtual ~PlayTableHost() = default;

    // ---- Program-wide state the step reads.
    virtual bool messageBoxOpen() { return false; }
    // The pause menu covers the table.
    virtual bool pauseMenuCovers() { return false; }
    // The pause menu shows a screen or is leaving one.
    virtual bool pauseMenuShowingScreen() { return false; }
    virtual void showPauseScreen() {}
    // The input layer's pause request, the platform's interruption flag, or
    // a window without device or focus.
    virtual bool interrupted() { return false; }
    // The buttons that went down this step in a player's current input
    // record (the pause button counts as a press).
    virtual Qd::u32 inputButtons(Qd::s32 player) { return 0; }
    // Takes a player's countdown-skip press (true once per press).
    virtual bool takeCountdownSkip(Qd::s32 player) { return false; }
    // The steps of the dot-matrix position and size in the current input.
    virtual void displaySettingSteps(Qd::s32& position, Qd::s32& size) { position = size = 0; }
    virtual Qd::u16 displaySettings() { return 0; }
    virtual void setDisplaySettings(Qd::u16 word) {}
    virtual bool flowChangePending() { return false; }
    // 0 single game, 1 and -1 online or split screen, others hot seat.
    virtual Qd::s32 gameMode() { return 0; }

    // ---- Program-wide effects (main thread).
    virtual void stopAllRumble() {}
    virtual void pauseSoundCategory(Qd::s32 category) {}
    virtual void resumeAllSounds() {}

    // ---- Screens.
    virtual void showNotFactorySettingsPopup() {}
    virtual void showResultScreen(Qd::s64 score, Qd::s32 tableId) {}
    // (player number, score) from the last player down to the first.
    virtual void showHotSeatResult(const std::vector<std::pair<Qd::s32, Qd::s64>>& entries) {}

    // ---- In-game challenges.
    // The main loop's frame counter: the challenges run on every 64th frame.
    virtual Qd::u64 frameCounter() { return 0; }
    // What the challenge tracker reads (signed-in player, friends' boards,
    // profile, tournaments); null: none of them, so no targets.
    virtual const ChallengeServices* challengeServices() { return nullptr; }
    // The in-game HUD layer's notification; null while the layer does not
    // exist.
    virtual ChallengeNotifier* challengeNotifier() { return nullptr; }

    // ---- The view camera's input this frame: the selected camera, the
    // screen orientation, the look control and the screen's size.
    virtual CameraFrameInput cameraInput() { return {}; }

    // ---- Trophies.
    // The achievement handler, created when it does not exist yet; null
    // when the program has none (no achievement is unlocked).
    virtual TableAchievements* achievements() { return nullptr; }
    // The GUI sound set's trophy sound.
    virtual void playTrophySound() {}
};

// The program-wide calls a table thread leaves for the main thread: the
// latest sound request wins, rumble stops merge. Nothing is allocated.
class MainThreadCalls {
public:
    void postStopRumble();
    void postPauseSounds();
    void postResumeSounds();
    // Main thread: runs what was posted since the last run.
    void run(PlayTableHost& host);

private:
    enum class Sound : Qd::u8 { None, Pause, Resume };
    std::mutex lock_;
    bool stopRumble_ = false;
    Sound sound_ = Sound::None;
};

class PlayTable : public Table {
public:
    static constexpr Qd::s32 CountdownSteps = 192;
    static constexpr Qd::u32 PauseButton = 0x400;
    // Bytes of the game part of a table snapshot.
    static constexpr Qd::u32 GamePartBytes = 18;

    PlayTable(const std::string& graphicsPath = {}, bool highQuality = false, const std::string& rootPath = {});
    ~PlayTable() override;

    // Not owned; null: nothing open, no interruption, no input.
    void setHost(PlayTableHost* host) { host_ = host; }
    // The first table of a flow object; the second of split screen posts
    // its program-wide calls to `calls`.
    void setMainTable(bool main, MainThreadCalls* calls = nullptr) {
        mainTable_ = main;
        calls_ = calls;
    }
    bool mainTable() const { return mainTable_; }

    // ---- GLPlayTable
    bool step(float dt, float timeScale) override;
    // No pause menu covers the table.
    bool mayRun() override { return !host_->pauseMenuCovers(); }
    void resetGameState() override;
    void resetForNewGame() override;
    void invalidateChallenge(Qd::s32 cause) override;
    void onGameOver(Qd::s64 highest, Qd::s64 players, Qd::s32 invalidationLevel) override;
    void showNotFactorySettingsPopup() override;
    void clearGameOver() override;

    void onHotSeatGameOver(Qd::s32 players, const Qd::s64 scores[4]);
    // Digit 1 to 3 with size fraction x 0.5 + 0.01; any other digit hides.
    void showCountdown(Qd::s32 digit, float fraction);
    // False while the pause menu covers the table, else whether no
    // countdown runs.
    bool isLive();
    void setMenuInputMode(Qd::s32 mode, bool force);

    // ---- In-game challenges.
    // The logic root's start pass: the table's display and HUD set up, the
    // challenge tracker told this table's record, the game flags cleared.
    void setUpDisplayAndHud() override;
    // The table becomes current: the tracker takes the signed-in player,
    // the sounds count as running.
    void activate();
    // The challenge step after the targets were rebuilt: the progress text,
    // then at most one notice.
    void updateChallenges();
    // "title\nbody" as one HUD notification, when the HUD layer exists.
    void showChallengeNotice(Qd::PureUcs2 title, Qd::PureUcs2 body);
    ChallengeTracker& challengeTracker() { return challenges_; }
    const ChallengeProgressText& challengeProgress() const { return challengeProgress_; }
    // The all-time leaderboard of the table's catalogue record.
    Qd::s32 allTimeLeaderboardId = -1;

    // The table GUI's countdown as shown: digit (-1 hidden) and size.
    Qd::s32 countdownDigit() const { return shownDigit_; }
    float countdownSize() const { return countdownSize_; }
    Qd::s32 countdown() const { return countdown_; }
    // The table was held (a pause screen covered it, or its state was
    // restored): the 3-2-1 countdown runs before a ball under way moves on;
    // a focus loss the pause screen answered is taken.
    void startCountdown()
    {
        countdown_ = CountdownSteps;
        focusLost_ = false;
    }
    float playTime() const { return playTime_; }
    bool gameRunning() const { return gameRunning_; }
    bool gameOverShown() const { return gameOver_; }
    bool soundsPaused() const { return soundsPaused_; }
    Qd::s64 sampledScore() const { return sampledScore_; }
    Qd::s32 invalidationCause() const { return invalidation_; }
    bool messagePending() const { return messagePending_; }
    // Kept up to date by the ball manager.
    Qd::s32 currentPlayer = 0;
    // Set by the flow object when the window loses its device or focus.
    void setFocusLost() { focusLost_ = true; }
    // The table's catalogue id, handed to the result screen.
    Qd::s32 tableId = 0;
    // The two time spans the ball manager adds when a game starts.
    float gameTimeBonus[2] = {120.0f, 60.0f};

protected:
    // The game part follows the table's part of the snapshot; reading it
    // starts the countdown. A state without it (written before it existed)
    // keeps the game defaults.
    void writeSceneState(DataBufferStream& stream) override;
    bool readSceneState(DataBufferStream& stream, std::string& error) override;
    CameraFrameInput cameraFrameInput() override { return host_->cameraInput(); }
    bool flowChangePending() override { return host_->flowChangePending(); }

private:
    bool onlineOrSplit();
    // Whether the logic reports a ball under way: a game running for at
    // least a second of table time with a ball moving.
    bool movingBall();
    void stopRumble();
    void pauseSounds();
    void resumeSounds();
    // Forgets the followed target and the progress text; the HUD's
    // notification fades out.
    void resetChallenges();

    PlayTableHost none_;
    PlayTableHost* host_ = nullptr;
    MainThreadCalls* calls_ = nullptr;
    bool mainTable_ = true;
    Qd::s64 sampledScore_ = 0;
    bool gameOver_ = false;
    Qd::s32 countdown_ = -1;
    bool soundsPaused_ = false;
    Qd::s32 invalidation_ = -1;
    bool messagePending_ = false;
    bool popupAllowed_ = true;
    bool popupPending_ = false;
    float playTime_ = 0.0f;
    float tableTime_ = 0.0f;
    bool focusLost_ = false;
    bool gameRunning_ = false;
    Qd::s32 shownDigit_ = -1;
    Qd::s32 lastDigit_ = -2147483647 - 1;
    float countdownSize_ = 1.0f;

    // ---- In-game challenges: the host's services as the tracker reads
    // them (declared before the tracker, which is built over it).
    class ChallengeLink;
    std::unique_ptr<ChallengeLink> challengeLink_;
    ChallengeTracker challenges_;
    ChallengeProgressText challengeProgress_;

    // ---- Trophies: the table's trophy nodes, each awarded once with the
    // achievement the table's record lists under its index.
public:
    static constexpr Qd::s32 AchievementCount = 15;
    // The catalogue record's achievement ids, -1 for none.
    std::array<Qd::s32, AchievementCount> achievementIds = filledIds();
    // Nothing beyond the trophy nodes, outside a single game, after a
    // challenge invalidation, for an index without an achievement id or a
    // trophy already awarded; otherwise the trophy's bit is set, its
    // achievement unlocked unless the handler reports it unlocked, the
    // rumble stopped and the trophy shown.
    void awardTrophy(Qd::s32 index);
    // Nothing while another trophy shows or beyond the trophy nodes;
    // otherwise the trophy shows alone, its animation starts at 0 and the
    // trophy sound plays.
    void showTrophy(Qd::s32 index);
    // Unlocks the achievement of every trophy awarded in this game.
    void awardEarnedAchievements();
    // ---- GLPlayTable: the table logic's award.
    void awardAchievement(Qd::s32 number) override { awardTrophy(number); }

private:
    static std::array<Qd::s32, AchievementCount> filledIds() {
        std::array<Qd::s32, AchievementCount> ids;
        ids.fill(-1);
        return ids;
    }
    Qd::s32 achievementId(Qd::s32 index) const {
        return index >= 0 && index < AchievementCount ? achievementIds[static_cast<size_t>(index)] : -1;
    }
    // The physics step; a trophy being shown holds the table (and plays on
    // unless the step is paused).
    bool simulate(float dt, float timeScale, bool paused);
};
