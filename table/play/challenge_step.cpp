/*
 * Runs the challenge step of a game: it decides whether a frame is due, has the tracker rebuild
 * its targets, then updates the progress text and shows at most one notice. UpdateChallenges works
 * on the tracker's current index, which the tracker's search calls set and SetCurrent(-1) clears
 * again. InvalidateChallenge comes from outside the step and leaves a pending flag in the play
 * state, which a later step turns into a notice once the notifier is idle.
 */
#include "table/play/challenge_step.h"

#include "engine/io/format.h"
#include "table/util/text_list.h"

#include <limits>

namespace {

using Qd::s32;
using Qd::s64;
using Qd::u16;

constexpr s64 kNoLimit = std::numeric_limits<s64>::max();
constexpr s32 kNoticePart = ChallengeNotifier::kTextCapacity;

// Counts up to the closing zero, which the view leaves out; the text must therefore be
// zero-terminated and outlive the view.
Qd::PureUcs2 units(const char16_t* text)
{
    s32 n = 0;
    while (text[n] != 0)
        ++n;
    return Qd::PureUcs2(reinterpret_cast<const u16*>(text), n);
}

Qd::PureUcs2 textOf(const Qd::TextList& texts, ChallengeText family, s32 kind, s32 line)
{
    return texts.GetText(challengeTextId(family, kind, line).view()).view();
}

Qd::PureUcs2 textOf(const Qd::TextList& texts, const char* id)
{
    return texts.GetText(Qd::qdStringFromText(id)).view();
}

// One notice part: a template formatted into a fixed buffer.
struct NoticePart {
    // out writes into units of the same object, so a NoticePart is filled and read in place, not
    // copied.
    u16 units[kNoticePart];
    Qd::StaticArrayBase<u16> out{units, kNoticePart};
    Qd::PureUcs2 view() const { return Qd::PureUcs2(units, out.count); }
};

void showCongratulation(ChallengeNotifier* notifier, const Qd::TextList& texts, const ChallengeTarget& t)
{
    // Fills the second and third arguments so that the rank stays the fourth, as in the progress
    // text.
    const s32 zero = 0;
    NoticePart title;
    NoticePart body;
    Qd::qdFormatUcs2InPlace4(title.out, textOf(texts, ChallengeText::Congratulation, t.kind, 0),
                             Qd::qdArg16(t.name.view()), Qd::qdArg16(zero), Qd::qdArg16(zero), Qd::qdArg16(t.rank));
    Qd::qdFormatUcs2InPlace4(body.out, textOf(texts, ChallengeText::Congratulation, t.kind, 1),
                             Qd::qdArg16(t.displayValue), Qd::qdArg16(zero), Qd::qdArg16(zero), Qd::qdArg16(t.rank));
    ShowChallengeNotice(notifier, title.view(), body.view());
}

void showAttempt(ChallengeNotifier* notifier, const Qd::TextList& texts, const ChallengeTarget& t, s64 score)
{
    u16 valueUnits[Qd::kScoreTextCapacity];
    Qd::StaticArrayBase<u16> value(valueUnits, Qd::kScoreTextCapacity);
    Qd::textFormatScore(t.displayValue, value, kNoLimit);
    u16 neededUnits[Qd::kScoreTextCapacity];
    Qd::StaticArrayBase<u16> needed(neededUnits, Qd::kScoreTextCapacity);
    // The target is above the score; a negative score may still take the
    // difference past the s64 range.
    const __int128 difference = static_cast<__int128>(t.target) - score;
    // With a target of 5000000 and a score of 4200000 the notice names 800000 missing points.
    const s64 points = difference > kNoLimit ? kNoLimit : static_cast<s64>(difference);
    Qd::textFormatScore(points, needed, kNoLimit);
    const Qd::PureUcs2 valueText(valueUnits, value.count);
    const Qd::PureUcs2 neededText(neededUnits, needed.count);
    const Qd::PureUcs2 empty = texts.emptyText().view();

    NoticePart title;
    NoticePart body;
    Qd::qdFormatUcs2InPlace5(title.out, textOf(texts, ChallengeText::Attempt, t.kind, 0), Qd::qdArg16(t.name.view()),
                             Qd::qdArg16(valueText), Qd::qdArg16(neededText), Qd::qdArg16(empty),
                             Qd::qdArg16(t.rank));
    Qd::qdFormatUcs2InPlace5(body.out, textOf(texts, ChallengeText::Attempt, t.kind, 1), Qd::qdArg16(t.name.view()),
                             Qd::qdArg16(valueText), Qd::qdArg16(neededText), Qd::qdArg16(empty),
                             Qd::qdArg16(t.rank));
    ShowChallengeNotice(notifier, title.view(), body.view());
}

} // namespace

bool ChallengeStepDue(const ChallengeFrame& frame)
{
    // Frame 0 is due as well, then 64, 128 and so on.
    return frame.gameMode == 0 && !frame.gameOver && frame.frameCounter % kChallengeStepFrames == 0 &&
           frame.challengesOn;
}

void ShowChallengeNotice(ChallengeNotifier* notifier, Qd::PureUcs2 title, Qd::PureUcs2 body)
{
    // Without a HUD layer the notice is dropped, not kept for later.
    if (notifier == nullptr)
        return;
    NoticePart text;
    Qd::qdFormatUcs2InPlace2(text.out, units(u"%n\n%n"), Qd::qdArg16(title), Qd::qdArg16(body));
    notifier->ShowNotifyText(text.view());
}

void UpdateChallenges(ChallengeTracker& tracker, ChallengeProgressText& progress, ChallengeNotifier* notifier,
                      const Qd::TextList& texts, ChallengePlayState& play)
{
    // Without a running game, or in menu mode 2, no target is announced, congratulated or shown as
    // progress; the invalidation notice below does not depend on it.
    const bool playing = play.gameRunning && play.menuInputMode != 2;

    // The progress text towards the followed target.
    bool rendered = false;
    if (tracker.current() != -1 && tracker.HasCurrent()) {
        const ChallengeTarget& t = tracker.target(tracker.current());
        // A reached target is let go even while not playing. This leaves the tracker free, so the
        // same step can go on to FindBeaten below.
        if (play.score >= t.target) {
            tracker.SetCurrent(-1);
        } else if (playing) {
            t.RenderProgress(progress, play.score, texts);
            rendered = true;
        }
    }
    if (!rendered)
        progress.Clear();

    // The progress text above is kept up on each step, but a notice waits until the last one has
    // faded, so none is cut short by the next.
    if (notifier == nullptr || !notifier->NotifyIdle())
        return;

    // Causes 1 and 3 are explained once; cause 2 stays pending unexplained.
    if (play.messagePending && (play.invalidationCause == 1 || play.invalidationCause == 3)) {
        if (play.invalidationCause == 1)
            ShowChallengeNotice(notifier, textOf(texts, "CH_INVALIDATED_CAUSE_1_0"),
                                textOf(texts, "CH_INVALIDATED_CAUSE_1_1"));
        else
            ShowChallengeNotice(notifier, textOf(texts, "CH_INVALIDATED_CAUSE_3_0"),
                                textOf(texts, "CH_INVALIDATED_CAUSE_3_1"));
        // Cleared only after the notice was handed over; while the notifier is busy or missing the
        // flag survives to a later step.
        play.messagePending = false;
        return;
    }

    // As long as a target is followed, no other one is looked for.
    if (!playing || tracker.HasCurrent())
        return;
    // FindBeaten makes the beaten target current just so it can be read here, and it is released
    // right after. With targets 100 and 200 and a score of 250, this step congratulates on 100 and
    // a later one on 200.
    if (tracker.FindBeaten(play.score)) {
        showCongratulation(notifier, texts, tracker.target(tracker.current()));
        tracker.SetCurrent(-1);
        return;
    }
    tracker.FindNext(play.score);
    if (tracker.HasCurrent())
        showAttempt(notifier, texts, tracker.target(tracker.current()), play.score);
}

bool RunChallengeStep(const ChallengeFrame& frame, ChallengeTracker& tracker, ChallengeProgressText& progress,
                      ChallengeNotifier* notifier, const Qd::TextList& texts, ChallengePlayState& play)
{
    if (!ChallengeStepDue(frame))
        return false;
    // Must come before the update: it rebuilds the list and finds the followed target's new index,
    // which UpdateChallenges then uses.
    tracker.Rebuild();
    UpdateChallenges(tracker, progress, notifier, texts, play);
    return true;
}

void InvalidateChallenge(ChallengeTracker& tracker, ChallengeProgressText& progress, ChallengePlayState& play,
                         s32 cause)
{
    // Tested before the cause is overwritten below. Cause 2 followed by 1 leaves the flag set and
    // explains cause 1; once that notice has shown, a later cause 3 brings no second one.
    if (play.invalidationCause == -1)
        play.messagePending = true;
    play.invalidationCause = cause;
    tracker.Invalidate(cause);
    progress.Clear();
}
