// BallManager: runs a game on the table. It starts a game for one to four
// players, counts each player's balls, reacts to drained balls with the
// ball saver and extra balls, takes the multiplayer penalty, rotates
// hot-seat players by swapping the table's logic state per player, ends
// the game and reports it. It creates the physics balls in index order,
// keeps the score display on its display interface and writes its block
// of the table snapshot.
#pragma once
#include "logic/core/data_buffer.h"
#include "logic/table/table_parts.h"
#include "table/balls/ball_services.h"
#include "table/balls/game_flow.h"

#include <vector>

class GLBall;
class GLTable;
class BallScoreBoard;
class BallScoreDisplay;

class BallManager : public ExtraBallHandler, public GLTableBallManager {
public:
    static const GLTypeDescriptor* getType();

    static constexpr Qd::s32 MaxBalls = 32;
    static constexpr Qd::s32 PlayerSlots = 4;
    // A player's state in a snapshot block holds at most this many bytes.
    static constexpr Qd::u32 PlayerStateCapacity = 100000;
    // In play a player's state may grow its buffer up to this size.
    static constexpr Qd::u32 PlayerStateLimit = 16u << 20;
    static constexpr Qd::s32 Unset = INT32_MIN;

    // Signals after those of ExtraBallHandler.
    enum Signal : Qd::s32 {
        SigPenalty = 2,
        SigStartBallOutGame,
        SigManualLaunchNeed,
        SigGameOver,
        SigStartStartGameGame,
        SigNetworkWaitingMessage,
        SigAutoLaunchNeed,
        SigHideBall,
        SigBallsLeftOnThePlayfield,
        SigPlayerSelected,
        SigShutdownSequenceInitiated,
        SigPrepareGameOver,
        SigRESET,
        SigPIPConfigChanged,
    };

    BallManager();
    ~BallManager() override;

    // ---- Properties.
    Qd::s32 LegalState = 0;
    bool DotmatrixVisible = false;
    float BallCollisionNudgeLimit = 0.0f;
    Qd::s32 BallsLeft = 0;
    Qd::s32 Players = 0;
    Qd::s32 Player = 0;
    bool Run = false;
    bool Spec = false;
    Qd::s32 PlayerChange = 0;
    Qd::s32 ActualyCalculatedBallsLeftOnThePlayfiled = Unset;
    Qd::s32 BalloutAt = 0;
    ScoreDisplaySetup* ScoreDisplaySetup_ = nullptr;
    Qd::s32 dotmatrixDefaultPosition = 0;
    Qd::s64 noBalls = 3;
    GLTarget* DMI = nullptr;
    Qd::s64 replayValue = 0;
    ScoreDisplaySetup* DefaultScoreDisplaySetup = nullptr;

    // ---- Collaborators (found when the logic is built).
    GLTable* table = nullptr;
    LauncherBase* launcher = nullptr;
    GLTarget* scoreBoard = nullptr;
    GLArray<BalloutBase*> ballouts;
    GLArray<BallManagerInterface*> interfaces;

    // ---- Lifecycle.
    void onCreate() override;
    void onActivate() override;
    void beforeSnapshotWrite() override;
    bool afterSnapshotRead() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override;

    // ---- The table's calls (GLTableBallManager).
    void endGame() override { requestStart(); }
    void resetBalls() override { resetGame(); }
    void emitResetSignal() override;
    void emitEndSignal(Qd::s64) override;
    Qd::s64 highestScore() override { return getHighestScore(); }
    void updateScoreSpeedText(float dt) override { update(dt); }
    void writeState(DataBufferStream& stream) override;
    bool readState(DataBufferStream& stream) override;
    // The dot-matrix position the table gives its play table at start.
    Qd::s32 cameraSet() override { return dotmatrixDefaultPosition; }
    Qd::s32 counter() override { return countActiveBalls(); }
    bool playTableQuery() override { return isBallMoving(); }

    // ---- Game flow.
    void requestStart();
    void resetGame();
    void update(float dt);
    void startGame(Qd::s64 players);
    void ballout(Qd::s64 index);
    void balloutFinished();
    void penaltyFinished();
    void gameOverPrepared();
    void beginGameOver();
    void finishGame();
    void selectPlayer(Qd::s32 player);

    // ---- Queries.
    Qd::s64 getHighestScore() const;
    Qd::s64 getPlayerScore(Qd::s64 player) const;
    Qd::s32 getBallsOnPlayfield() const;
    Qd::u32 getFreeBallMask() const;
    Qd::s32 countActiveBalls() const;
    bool isBallMoving() const;
    // Balls in play: bit i for every ball i of the list that is not held.
    Qd::u32 ballsInPlayMask() const;
    Qd::s64 liveScore() const;
    bool tiltReached() const;

    // ---- Balls.
    void registerBall(GLBall* ball);
    // Ball contacts of the frame as "BallContact" on the balls that listen.
    void emitBallContacts();

    // ---- Per-player states.
    bool savePlayerState(Qd::s32 slot, bool perPlayer);
    // Null, or why a reader refused the slot's logic state (the state is
    // then restored only in part).
    const char* restorePlayerState(Qd::s32 slot, bool perPlayer);
    Qd::u32 playerStateSize(Qd::s32 slot) const { return playerStateSizes_[slot]; }
    const Qd::u8* playerStateBytes(Qd::s32 slot) const { return playerStates_[slot].data(); }
    Qd::s64 storedScore(Qd::s32 slot) const { return playerScores_[slot]; }

    // ---- Score display.
    void setupScoreDisplay();
    // After a table snapshot was read: the display keeps the messages the
    // snapshot restored; only a set-up it cannot take up is made anew.
    void rebindScoreDisplay();
    void setScoreDisplaySetup(ScoreDisplaySetup* setup);
    void setDisplayInterface(GLTarget* dmi);
    BallScoreDisplay* display() const;

private:
    // The collaborators as their interfaces, looked up again only when the
    // object behind them changes: no casts in the frame.
    template <class I, class From>
    struct Resolved {
        const From* from = nullptr;
        I* as = nullptr;
        I* get(From* object) {
            if (object != from) {
                from = object;
                as = dynamic_cast<I*>(object);
            }
            return as;
        }
    };
    mutable Resolved<BallScoreBoard, GLTarget> board_;
    mutable Resolved<BallScoreDisplay, GLTarget> display_;
    mutable Resolved<BallTiltControl, GLTableNudgeManager> tilt_;
    mutable Resolved<BallGameDisplayFields, GLPlayTable> fields_;
    // The table's ball list as logic balls, entry by entry.
    mutable std::vector<std::pair<const GLTableBall*, GLBall*>> balls_;
    GLBall* ballAt(Qd::s32 i) const;
    BallTiltControl* tilt() const;
    BallGameDisplayFields* fields() const;

    BallScoreBoard* board() const;
    void tiltAll(bool off);
    void deactivateOwners();
    bool showsMessage(BallScoreMessage slot) const;
    void setText(Qd::s32 slot, const GLUcs2& text);
    void playersText();
    void ballsText(Qd::s64 ballNumber, bool show);
    void pointsText(bool showZero);
    void speedTexts();
    void clearSpeedTexts();
    void pipCheck();
    Qd::s32 userPipMode() const;
    Qd::s32 gameMode() const;
    Qd::s32 hotSeatPlayers() const;

    void fnBallout(const Qd::s64* i) { ballout(*i); }
    void fnStartGame(const Qd::s64* n) { startGame(*n); }
    void fnDebugBallReset();
    void fnSetBallPerGame(const Qd::s64* n) { noBalls = static_cast<Qd::s32>(*n); }

    std::vector<GLBall*> pendingBalls_;
    Qd::s32 nextBallIndex_ = 0;
    std::vector<Qd::u8> playerStates_[PlayerSlots];
    Qd::u32 playerStateSizes_[PlayerSlots] = {};
    Qd::s64 playerScores_[PlayerSlots] = {};
    Qd::s32 pipMode_ = -1;

    friend struct BallManagerAccess;
};
