// The play table's challenge step: every 64th frame of a single game it
// rebuilds the targets, keeps the HUD's progress text towards the followed
// target and shows the attempt, congratulation and invalidation notices.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "table/play/challenge_tracker.h"

namespace Qd {
class TextList;
}

// What the step reads of the play table, and the one flag it clears.
struct ChallengePlayState {
    Qd::s64 score = 0;              // the sampled score of the running game
    bool gameRunning = false;
    Qd::s32 menuInputMode = 0;      // the operator-menu state; 2 holds challenges back
    Qd::s32 invalidationCause = -1; // -1 while the game is valid
    bool messagePending = false;    // cleared once the invalidation notice showed
};

// What decides whether a frame runs the step.
struct ChallengeFrame {
    Qd::s32 gameMode = 0; // 0 single game
    bool gameOver = false; // a result screen has been opened
    Qd::u64 frameCounter = 0;
    bool challengesOn = false; // the profile's in-game challenges setting
};

// The frames between two challenge steps.
constexpr Qd::u64 kChallengeStepFrames = 64;

// Whether the frame runs the step: a single game not over, on every 64th
// frame, with the setting on.
bool ChallengeStepDue(const ChallengeFrame& frame);

// The step's share after the targets were rebuilt. notifier is null while
// the in-game HUD layer does not exist.
void UpdateChallenges(ChallengeTracker& tracker, ChallengeProgressText& progress, ChallengeNotifier* notifier,
                      const Qd::TextList& texts, ChallengePlayState& play);

// Rebuild and UpdateChallenges when the frame is due; true when it was.
bool RunChallengeStep(const ChallengeFrame& frame, ChallengeTracker& tracker, ChallengeProgressText& progress,
                      ChallengeNotifier* notifier, const Qd::TextList& texts, ChallengePlayState& play);

// Shows "title\nbody" as one HUD notification (at most 1024 units) when the
// layer exists.
void ShowChallengeNotice(ChallengeNotifier* notifier, Qd::PureUcs2 title, Qd::PureUcs2 body);

// The logic marks the game invalid for challenges: the first cause of a game
// makes the notice pending, the newest cause is kept; the tracker stops
// following and the progress text is cleared.
void InvalidateChallenge(ChallengeTracker& tracker, ChallengeProgressText& progress, ChallengePlayState& play,
                         Qd::s32 cause);
