// What the in-game challenges read from outside table play: the signed-in
// player and its change event, the friends' leaderboards, the profile's
// per-table bests, tournament bonus and challenges setting, the running
// tournament of a table, and the HUD's notification. Each is a narrow
// interface the owning subsystem implements; the challenge code includes
// none of their headers.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "platform/event.h"
#include "platform/ref_counted.h"
#include "table/util/text_format.h"

#include <vector>

// A player's online identity: the platform's 64-bit value and its account id.
struct OnlineId {
    Qd::u64 value = 0;
    Qd::u64 accountId = 0;

    friend bool operator==(const OnlineId&, const OnlineId&) = default;
};

// The names of board entries and tournament tables: at most 32 units.
using ChallengeName = Qd::FixedText16<32>;

// The name with its count held to 0..32 (board data comes from outside).
ChallengeName challengeBoundedName(const ChallengeName& name);
// The first 32 units of a text.
ChallengeName challengeNameOf(Qd::PureUcs2 text);

// One row of a friends' board.
struct FriendLBEntry {
    OnlineId player;
    Qd::s64 score = 0;
    ChallengeName name;
};

// A friends' board as fetched: its entries in rank order and the signed-in
// player's index among them (-1 when absent).
struct FriendLBData {
    std::vector<FriendLBEntry> entries;
    Qd::s32 ownIndex = -1;
};

// A board node of the friends' leaderboards; the platform's jobs fill it,
// readers hold a counted reference while they read it.
class FriendBoardNode : public PlatformLib::ReferenceCountedObject {
public:
    bool hasData = false;
    FriendLBData data;
};
using FriendBoardRef = PlatformLib::RCOReference<FriendBoardNode>;

// The friends' leaderboards.
class ChallengeBoards {
public:
    virtual ~ChallengeBoards() = default;
    // The node of a board, created when new; a node without data, or with
    // data older than maxAgeSeconds, is fetched again in the background.
    virtual FriendBoardRef GetBoard(Qd::s32 leaderboardId, Qd::s32 maxAgeSeconds) = 0;
};

// The signed-in player.
class ChallengeUsers {
public:
    virtual ~ChallengeUsers() = default;
    virtual OnlineId CurrentUser() const = 0;
    // Raised with a reason (1, 2 or 3) when the signed-in player changes.
    virtual PlatformLib::Event<Qd::s32>& UserChanged() = 0;
};

// The user profile's values that the challenges read.
class ChallengeProfile {
public:
    // The profile keeps one record per table id.
    static constexpr Qd::s32 kTableRecords = 64;

    virtual ~ChallengeProfile() = default;
    // The best score of the record of a table id (0 to 63).
    virtual Qd::s64 TableBestScore(Qd::s32 tableId) const = 0;
    virtual Qd::s64 TournamentBonus() const = 0;
    // The in-game challenges setting.
    virtual bool InGameChallenges() const = 0;
};

// A tournament that runs today.
struct ChallengeTournament {
    Qd::s32 leaderboardId = -1; // its "LargeLBID"
    // The display name of the tournament's table, empty when the catalogue
    // has no such table; valid until the catalogue changes.
    Qd::PureUcs2 tableName;
};

// The downloaded tournaments, joined with the table catalogue.
class ChallengeTournaments {
public:
    virtual ~ChallengeTournaments() = default;
    // The first tournament of the table id that runs today; false for none.
    virtual bool FindCurrentTournament(Qd::s32 tableId, ChallengeTournament& out) = 0;
};

// The HUD layer's notification.
class ChallengeNotifier {
public:
    // The longest text a notification shows.
    static constexpr Qd::s32 kTextCapacity = 1024;

    virtual ~ChallengeNotifier() = default;
    // No notification showing or fading.
    virtual bool NotifyIdle() const = 0;
    // Shows a notification (at most kTextCapacity units), restarting its fade.
    virtual void ShowNotifyText(Qd::PureUcs2 text) = 0;
    // A new game or a game over: a notification that shows fades out. A
    // notification without a fade has nothing to end.
    virtual void ResetNotify() {}
};

// What the catalogue record of the played table gives the challenges.
struct ChallengeTableRecord {
    Qd::s32 tableId = -1;
    Qd::s32 allTimeLeaderboardId = -1;
};
