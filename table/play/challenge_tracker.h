// In-game challenges: the score targets of the played table (the player's
// own bests and the friends' scores above them), which one the running game
// follows, and the HUD's live progress text towards it.
#pragma once
#include "engine/core/array.h"
#include "engine/core/types.h"
#include "table/play/challenge_sources.h"

namespace Qd {
class TextList;
}

// The kind of a target; also the index into the text tables.
enum ChallengeKind : Qd::s32 {
    ChallengeOwnAllTime = 0,
    ChallengeOwnWeekly = 1,
    ChallengeOwnSuperscore = 2,
    ChallengeOwnTournament = 3,
    ChallengeOpponentAllTime = 4,
    ChallengeOpponentWeekly = 5,
    ChallengeOpponentSuperscore = 6,
    ChallengeOpponentTournament = 7,
    ChallengeOpponentLocal = 8,
    ChallengeKindCount = 9,
};

// Which text family of a kind: the progress text and the two notices.
enum class ChallengeText : Qd::s32 { Progress, Attempt, Congratulation };

// The text id of a kind's family and line (0 title, 1 body), such as
// "CH_ATTEMPT_OWN_ALLTIME_0", written into buffer.
struct ChallengeTextId {
    char text[40] = {};
    Qd::s32 length = 0;
    Qd::PureString view() const { return Qd::PureString(text, length); }
};
ChallengeTextId challengeTextId(ChallengeText family, Qd::s32 kind, Qd::s32 line);

// The record the HUD's progress text reads.
struct ChallengeProgressText {
    static constexpr Qd::s32 kTextCapacity = 1024;

    Qd::s64 target = -1;
    Qd::s64 shownScore = -1;
    Qd::u8 valid = 0;
    Qd::u8 kind = 255;
    OnlineId player;
    Qd::s32 length = 0;
    Qd::u16 text[kTextCapacity] = {};
    // Moves at every change of the text; the HUD redraws when it moves.
    Qd::s32 updates = 0;

    void Clear();
    Qd::PureUcs2 view() const { return Qd::PureUcs2(text, length); }
};

struct ChallengeTarget {
    Qd::s32 kind = ChallengeOwnAllTime;
    Qd::s64 target = 0;       // the table score that beats it
    Qd::s64 displayValue = 0; // the number the notices show
    Qd::s32 rank = 0;         // 1-based board position of a friend's entry
    ChallengeName name;
    ChallengeName tournamentTableName;
    OnlineId player;

    // Writes the two-line progress text for the score into the record, only
    // when the score differs from the one it was last made for.
    void RenderProgress(ChallengeProgressText& progress, Qd::s64 score, const Qd::TextList& texts) const;
};

// The services the tracker reads.
struct ChallengeServices {
    ChallengeUsers& users;
    ChallengeBoards& boards;
    ChallengeProfile& profile;
    ChallengeTournaments& tournaments;
};

class ChallengeTracker {
public:
    // The superscore board and the data age at which boards are fetched again.
    static constexpr Qd::s32 kSuperscoreBoard = 1;
    static constexpr Qd::s32 kBoardMaxAgeSeconds = 300;
    // Board entries read per board, in rank order; the rest are left out.
    static constexpr Qd::s32 kMaxBoardEntries = 2048;
    // A score this share of an own or tournament target announces it.
    static constexpr float kAnnounceShare = 0.899999f;

    explicit ChallengeTracker(const ChallengeServices& services);
    ~ChallengeTracker();
    ChallengeTracker(const ChallengeTracker&) = delete;
    ChallengeTracker& operator=(const ChallengeTracker&) = delete;

    // Takes the signed-in player and listens for its change (once).
    void Attach();
    // Forgets the bests when the signed-in player changed; empties the list
    // and clears the followed target, the last beaten score and the
    // invalidation.
    void Reset();
    // Builds the targets anew from the newest board and profile data; the
    // followed target stays followed when an equal one is rebuilt.
    void Rebuild();
    // Whether a target is followed; an index past the end empties the list.
    bool HasCurrent();
    // Follows the first target below the score and above the last beaten
    // one, which becomes the last beaten; true when there is one.
    bool FindBeaten(Qd::s64 score);
    // Follows the first target above the score: a friend's at once, the
    // others once the score reaches kAnnounceShare of it.
    void FindNext(Qd::s64 score);

    // The played table (set when a game starts).
    void SetTable(const ChallengeTableRecord& table);
    // Marks the game invalid for challenges with a cause and stops following.
    void Invalidate(Qd::s32 cause);
    void SetCurrent(Qd::s32 index) { m_current = index; }
    // Empties the list and stops following.
    void ClearTargets();

    Qd::s32 current() const { return m_current; }
    Qd::s32 count() const { return m_targets.count(); }
    Qd::s32 capacity() const { return m_targets.capacity(); }
    const ChallengeTarget& target(Qd::s32 i) const { return m_targets[i]; }
    Qd::s64 lastBeaten() const { return m_lastBeaten; }
    const OnlineId& lastBeatenPlayer() const { return m_lastBeatenPlayer; }
    const OnlineId& player() const { return m_player; }
    Qd::s64 ownSuperscoreBest() const { return m_ownSuperscoreBest; }
    Qd::s64 ownAllTimeBest() const { return m_ownAllTimeBest; }
    Qd::s64 ownTournamentBest() const { return m_ownTournamentBest; }
    Qd::s32 invalidation() const { return m_invalidation; }
    bool attached() const { return m_userEvent != nullptr; }

private:
    void forgetBests();
    void add(const ChallengeTarget& t);
    void sortTargets();
    void addSuperscoreTargets(const FriendLBData& board, bool tournamentRuns, __int128 othersSum);
    void addTableTargets(const FriendLBData& board);
    void addTournamentTargets(const FriendLBData& board, const ChallengeName& tableName);
    static void onUserChanged(void* context, Qd::s32 reason);

    ChallengeServices m_services;
    Qd::DynamicArray<ChallengeTarget> m_targets;
    // The merge sort's second buffer, kept between rebuilds.
    Qd::DynamicArray<ChallengeTarget> m_sortScratch;
    Qd::s32 m_current = -1;
    Qd::s64 m_lastBeaten = 0;
    OnlineId m_lastBeatenPlayer;
    OnlineId m_player;
    Qd::s64 m_ownSuperscoreBest = -1;
    Qd::s64 m_ownAllTimeBest = -1;
    Qd::s64 m_ownTournamentBest = -1;
    ChallengeTableRecord m_table;
    bool m_hasTable = false;
    Qd::s32 m_invalidation = 0;
    PlatformLib::Event<Qd::s32>* m_userEvent = nullptr;
};
