/*
 * Writes a line of text and sets a bar that tell a player how far the score is from the next goal.
 * Three variants share the node binding and the bar: one compares with a challenge or the own
 * best, the other two with the next player ahead. Each reads its figures from one shared source,
 * which has to be set before Init because Init copies the pointer. From there the path is the
 * same: read the scores, choose the goal, format into the text buffer, then hand text and fraction
 * to SetText and SetProgress.
 */
#include "gui/components/progress_text.h"

#include "gui/components/chooser.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "table/play/challenge_tracker.h"
#include "table/util/text_format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Shared by all three registrations. The common base cInGameProgressTextBase is not among the
// parents listed.
void registerProgress(tClassRTI& rti)
{
    rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
}

tClassRTI g_progressRti("cInGameProgressText", &registerProgress, &rtiCreate<cInGameProgressText>,
                        &rtiDestroy<cInGameProgressText>);
tClassRTI g_splitRti("cInGameSSProgressText", &registerProgress, &rtiCreate<cInGameSSProgressText>,
                     &rtiDestroy<cInGameSSProgressText>);
tClassRTI g_hotSeatRti("cInGameHSProgressText", &registerProgress, &rtiCreate<cInGameHSProgressText>,
                       &rtiDestroy<cInGameHSProgressText>);

cInGameProgressSource* g_source = nullptr;

// Measured in clip time, not as a fraction of the bar.
constexpr float kProgressTolerance = 0.01f;

cGUIQDMovieNode* directChild(cGUIQDMovieNode* parent, const char* name)
{
    if (!parent)
        return nullptr;
    const Qd::PureString n = Qd::qdStringFromText(name);
    // The search result has to be the child itself; a node of that name deeper down does not
    // count.
    for (cGUIQDMovieNode* c : parent->children)
        if (c && c->FindNode(n) == c)
            return c;
    return nullptr;
}

Qd::PureUcs2 textOf(const char* id) { return guiLookUpText(Qd::qdStringFromText(id)).view(); }

// A goal of zero or less counts as reached and gives 1.0, which also avoids the division by zero.
// The result can exceed 1; SetProgress clamps it.
double ratio(Qd::s64 a, Qd::s64 b) { return b > 0.5 ? static_cast<double>(a) / static_cast<double>(b) : 1.0; }

// Has no terminating zero, so its user passes the length 2 explicitly.
const Qd::u16 kArgumentOnly[] = {'%', 'n'};
const Qd::PureString kTwoLines = Qd::qdStringFromText("%n\n%n");
// Message on the first line, then own score and goal on the second, as in "1200 / 5000".
const Qd::PureString kTwoLinesOf = Qd::qdStringFromText("%n\n%n / %n");

} // namespace

void guiSetInGameProgressSource(cInGameProgressSource* source) { g_source = source; }
cInGameProgressSource* guiInGameProgressSource() { return g_source; }

// ---- Shared.

void cInGameProgressTextBase::BindNodes()
{
    // A missing child unbinds the owner, so a rebind does not leave it on a node from the earlier
    // binding.
    if (cGUIQDMovieNode* c = directChild(owner.node, "Anim"))
        anim.Bind(Movie(), c);
    else
        anim.Unbind();
    if (cGUIQDMovieNode* c = directChild(owner.node, "InfoText"))
        infoText.Bind(Movie(), c);
    else
        infoText.Unbind();
    // The text starts out hidden; the Activate methods show it.
    if (owner.node) {
        owner.Hide();
        owner.node->flags |= cGUIQDMovieNode::kConfigHidden;
    }
}

void cInGameProgressTextBase::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active);
    if (Movie() && Movie()->active && owner.node)
        owner.Hide();
}

void cInGameProgressTextBase::SetText(Qd::PureUcs2 t) { guiSetTextFitted(infoText, t); }

float cInGameProgressTextBase::Progress() const
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    const float d = p ? p->Duration() : 0.0f;
    return d > 0.0f ? p->Time() / d : 0.0f;
}

void cInGameProgressTextBase::SetProgress(double fraction, bool atOnce)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    if (!p || !p->animation)
        return;
    // The finite test comes first because clamp would let a NaN through. Infinity also ends up as
    // 0, not 1.
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    const float target = static_cast<float>(f) * p->Duration();
    const float now = p->Time();
    if (!atOnce && std::fabs(now - target) > kProgressTolerance) {
        p->startTime = now;
        p->endTime = target;
        p->reverse = target < now ? 1 : 0;
        p->finished = 0;
        p->SetLoop(false);
        p->Play();
        return;
    }
    // Playback is stopped before the time is set, so an earlier slide does not carry the bar on
    // from there.
    p->Stop();
    p->playback.setTime(target);
}

// ---- One player.

cClassRTIBase* cInGameProgressText::GetStaticClassRTI() { return &g_progressRti; }
cClassRTIBase* cInGameProgressText::GetClassRTI() const { return &g_progressRti; }

void cInGameProgressText::Init()
{
    source = g_source;
    // No case in Refresh matches this mode, so the next Refresh draws even if the score is still
    // 0.
    mode = NothingShown;
    shownScore = 0;
    shownRevision = -1;
    ownBest = source ? source->ReadOwnBest() : 0;
    BindNodes();
}

void cInGameProgressText::Activate()
{
    if (flags & Active)
        return;
    flags |= Active;
    // Read again on each activation and then held, so a score passing the best during play is
    // still compared with the old best.
    ownBest = source ? source->ReadOwnBest() : 0;
    owner.Show();
    Refresh(true);
}

// Picks one of three displays: a valid challenge goes first, then a beaten own best, then the
// attempt at it. Each returns early if it is already shown with the same data, unless atOnce
// forces a redraw.
void cInGameProgressText::Refresh(bool atOnce)
{
    if (!source)
        return;
    const ChallengeProgressText* c = source->Challenge();
    if (c && c->valid) {
        // Compares the update counter, not the score, so a change in the challenge's text alone is
        // also picked up.
        if (!atOnce && mode == Challenge && c->updates == shownRevision)
            return;
        mode = Challenge;
        shownRevision = c->updates;
        SetProgress(c->target > 0.5 ? static_cast<double>(c->shownScore) / static_cast<double>(c->target) : 1.0, true);
        const Qd::PureUcs2 d = c->view();
        qdFormatUcs2Array1(Qd::qdArg16(d), text, Qd::PureUcs2(kArgumentOnly, 2));
        SetText(text.view());
        return;
    }
    const Qd::s64 s = source->HighestScore();
    // Has to be worked out before shownScore is overwritten below.
    const bool changed = s != shownScore;
    tScoreText scoreText;
    guiFormatScore(s, scoreText);
    // Strictly greater: with a best of 5000, a score of 5000 still shows the attempt with a full
    // bar, and 5001 switches to the beaten message.
    if (s > ownBest) {
        if (!atOnce && mode == Beaten && !changed)
            return;
        mode = Beaten;
        shownScore = s;
        qdFormatCharsToUcs2Array2(text, Qd::qdArg16(textOf("DRC_OWN_BEATEN")), kTwoLines, qdArg16Array(scoreText));
        SetText(text.view());
        SetProgress(1.0, true);
        return;
    }
    if (!atOnce && mode == Attempting && !changed)
        return;
    mode = Attempting;
    shownScore = s;
    tScoreText bestText;
    guiFormatScore(ownBest, bestText);
    qdFormatCharsToUcs2Array3(Qd::qdArg16(textOf("DRC_ATTEMPT_OWN_ALLTIME")), qdArg16Array(scoreText), text,
                              qdArg16Array(bestText), kTwoLinesOf);
    SetText(text.view());
    // The one place that passes atOnce on, so the bar slides here when the score changes; the
    // other displays jump.
    SetProgress(ratio(s, ownBest), atOnce);
}

// ---- Split screen.

cClassRTIBase* cInGameSSProgressText::GetStaticClassRTI() { return &g_splitRti; }
cClassRTIBase* cInGameSSProgressText::GetClassRTI() const { return &g_splitRti; }

void cInGameSSProgressText::Init()
{
    source = g_source;
    BindNodes();
}

void cInGameSSProgressText::Activate()
{
    if (flags & Active)
        return;
    flags |= Active;
    if (source) {
        limit = static_cast<Qd::s32>(source->MetaLimit());
        ownScore = source->ScoreTotal();
    }
    remainingSeconds = 0;
    // Needs ownScore from above, and Redraw in turn needs the target found here.
    FindTarget();
    Redraw(true);
    owner.Show();
}

// Finds the lowest score above the own one, the next player to overtake. With an own score of 300
// and others at 300, 400 and 500, the target is 400; a tie is no target. On equal scores the lower
// index wins. targetPlayer stays -1 when nobody is ahead, and indices from 16 up are not looked
// at.
void cInGameSSProgressText::FindTarget()
{
    targetPlayer = -1;
    targetScore = std::numeric_limits<Qd::s64>::max();
    if (!source)
        return;
    const Qd::s32 n = source->MetaPlayerCount();
    for (Qd::s32 i = 0; i < n && i < 16; ++i) {
        if (i == ownPlayer)
            continue;
        const Qd::s64 s = source->MetaPlayerScore(i);
        if (s > ownScore && s < targetScore) {
            targetScore = s;
            targetPlayer = i;
        }
    }
}

void cInGameSSProgressText::Update(float)
{
    if (!source)
        return;
    // The old values are taken before FindTarget resets them, so the comparison below sees real
    // changes only.
    const Qd::s32 oldTarget = targetPlayer;
    const Qd::s64 oldScore = targetScore, oldOwn = ownScore;
    ownScore = source->MetaPlayerScore(ownPlayer);
    FindTarget();
    if (targetPlayer != oldTarget || targetScore != oldScore || ownScore != oldOwn) {
        Redraw(false);
        return;
    }
    // The clock is shown only when nobody is ahead and there is no score limit, so it is not
    // polled otherwise.
    if (targetPlayer == -1 && limit < 0) {
        const float left = source->MetaRemainingTime();
        // Rounds to the nearest second, so 89.6 becomes 90. The finite test is needed because
        // converting a NaN or infinity to an integer is undefined.
        const Qd::s32 seconds = std::isfinite(left) ? static_cast<Qd::s32>(std::floor(left + 0.5f)) : 0;
        // Redraws when the displayed second changes, not on every update.
        if (seconds != remainingSeconds) {
            remainingSeconds = seconds;
            Redraw(false);
        }
    }
}

// Chooses by priority: a player ahead, then a score limit, then the remaining time.
void cInGameSSProgressText::Redraw(bool)
{
    double bar = 0.0;
    tScoreText own, other;
    guiFormatScore(ownScore, own);
    if (targetPlayer >= 0) {
        // The string has to stay alive while nameView points into its characters.
        const std::string name = source ? source->MetaPlayerName(targetPlayer) : std::string();
        const Qd::PureString nameView(name.data(), static_cast<Qd::s32>(name.size()));
        tComposedText line;
        qdFormatUcs2Array1(qdArg16Chars(nameView), line, textOf("DRC_HOTSEAT_TAKEOVER"));
        guiFormatScore(targetScore, other);
        qdFormatCharsToUcs2Array3(qdArg16Array(line), qdArg16Array(own), text, qdArg16Array(other), kTwoLinesOf);
        bar = ratio(ownScore, targetScore);
    } else if (limit >= 0) {
        guiFormatScore(limit, other);
        qdFormatCharsToUcs2Array3(Qd::qdArg16(textOf("DRC_HOTSEAT_LEAD")), qdArg16Array(own), text, qdArg16Array(other),
                                  kTwoLinesOf);
        bar = ratio(ownScore, limit);
    } else if (remainingSeconds >= 0) {
        // Minutes and seconds are zero-padded to two digits: 125 seconds gives 02:05.
        tUcs2Array<32> clock;
        qdFormatCharsToUcs2Array2(clock, Qd::qdArg16(Qd::qdMakeIntSpec(remainingSeconds / 60, 2, Qd::FormatAlignZeros, 10)),
                                  Qd::qdStringFromText("%n:%n"),
                                  Qd::qdArg16(Qd::qdMakeIntSpec(remainingSeconds % 60, 2, Qd::FormatAlignZeros, 10)));
        tComposedText line;
        qdFormatUcs2Array1(qdArg16Array(clock), line, textOf("INGAME_TIMELIMIT"));
        qdFormatCharsToUcs2Array2(text, Qd::qdArg16(textOf("DRC_HOTSEAT_LEAD")), kTwoLines, qdArg16Array(line));
        // The bar stays empty while the clock runs.
        bar = 0.0;
    } else {
        // Reached when both the limit and the rounded remaining time are negative; the negative
        // limit then selects the name.
        const Qd::PureUcs2 name = Qd::textGetMultiplayerLimitName(limit);
        qdFormatUcs2Array1(Qd::qdArg16(name), text, textOf("INGAME_SCORELIMIT"));
        bar = 0.0;
    }
    SetText(text.view());
    SetProgress(bar, true);
}

// ---- Hot seat.

cClassRTIBase* cInGameHSProgressText::GetStaticClassRTI() { return &g_hotSeatRti; }
cClassRTIBase* cInGameHSProgressText::GetClassRTI() const { return &g_hotSeatRti; }

void cInGameHSProgressText::Init()
{
    source = g_source;
    currentPlayer = -1;
    score = targetScore = 0;
    hotSeat = 0;
    targetPlayer = -1;
    BindNodes();
}

void cInGameHSProgressText::Activate()
{
    if (flags & Active)
        return;
    flags |= Active;
    owner.Show();
    // Without a source this counts as no hot seat, so the code below can use source unchecked.
    hotSeat = source && source->HotSeat() ? 1 : 0;
    if (!hotSeat) {
        Clear();
        return;
    }
    currentPlayer = source->CurrentPlayer();
    LoadPlayer(true);
}

// Follows the hot seat mode as well as the score: a player change loads the new player, the mode
// ending clears the display, and the mode starting loads the current player.
void cInGameHSProgressText::Update(float)
{
    if (!source)
        return;
    const bool now = source->HotSeat();
    if (hotSeat && now) {
        const Qd::s32 p = source->CurrentPlayer();
        if (p == currentPlayer) {
            const Qd::s64 s = source->PlayerScore(p);
            // While the own score stands still nothing is redrawn, even if another player's score
            // has changed.
            if (s == score)
                return;
            score = s;
            // A new target is sought only once the current one is passed. Against 400, a score of
            // 400 keeps it with a full bar; 401 looks for the next.
            if (targetPlayer >= 0 && score > targetScore)
                FindTarget();
            Redraw(false);
        } else {
            currentPlayer = p;
            LoadPlayer(false);
        }
    } else if (hotSeat && !now) {
        hotSeat = 0;
        Clear();
    } else if (!hotSeat && now) {
        currentPlayer = source->CurrentPlayer();
        LoadPlayer(false);
        hotSeat = 1;
    }
}

void cInGameHSProgressText::LoadPlayer(bool atOnce)
{
    // An index beyond the player count reads as score 0 instead of being passed to the source.
    score = source && currentPlayer < source->PlayerCount() ? source->PlayerScore(currentPlayer) : 0;
    FindTarget();
    Redraw(atOnce);
}

void cInGameHSProgressText::FindTarget()
{
    targetPlayer = -1;
    targetScore = 0;
    if (!source)
        return;
    const Qd::s32 n = source->PlayerCount();
    for (Qd::s32 i = 0; i < n && i < 16; ++i) {
        if (i == currentPlayer)
            continue;
        const Qd::s64 s = source->PlayerScore(i);
        // The first player ahead is taken whatever the score, since targetScore starts at 0 and
        // means nothing until targetPlayer is set.
        if (s > score && (targetPlayer < 0 || s < targetScore)) {
            targetPlayer = i;
            targetScore = s;
        }
    }
}

void cInGameHSProgressText::Redraw(bool)
{
    tScoreText own;
    guiFormatScore(score, own);
    // Stays full for the leader, who has nobody left to overtake.
    double bar = 1.0;
    if (targetPlayer < 0) {
        qdFormatUcs2Array1(qdArg16Array(own), text, textOf("DRC_HOTSEAT_LEAD"));
    } else {
        bar = ratio(score, targetScore);
        // Players are counted from 0 here but shown from 1, so index 2 reads as player 3.
        const Qd::s32 number = targetPlayer + 1;
        tComposedText player, line;
        qdFormatUcs2Array1(Qd::qdArg16(number), player, textOf("HOT_SEAT_PLAYER"));
        qdFormatUcs2Array1(qdArg16Array(player), line, textOf("DRC_HOTSEAT_TAKEOVER"));
        tScoreText other;
        guiFormatScore(targetScore, other);
        qdFormatCharsToUcs2Array3(qdArg16Array(line), qdArg16Array(own), text, qdArg16Array(other), kTwoLinesOf);
    }
    SetText(text.view());
    SetProgress(bar, true);
}

void cInGameHSProgressText::Clear()
{
    score = targetScore = 0;
    currentPlayer = -1;
    targetPlayer = -1;
    SetProgress(0.0, true);
    // A count of zero empties the buffer, and SetText then clears the text on screen.
    text.count = 0;
    SetText(text.view());
}
