// Recording stand-ins for the services the challenges read (the signed-in
// player, friends' boards, profile, tournaments, the HUD notification), a
// text list whose templates echo their arguments, and a fixture that runs
// challenge steps on them.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "table/play/challenge_step.h"
#include "table/play/challenge_tracker.h"
#include "table/util/text_list.h"

namespace ChallengeTest {

std::u16string u16(Qd::PureUcs2 text);
ChallengeName name(const std::u16string& text);
inline OnlineId id(Qd::u64 value) { return OnlineId{value, value + 1000}; }

class Users : public ChallengeUsers {
public:
    OnlineId user = id(1);
    PlatformLib::Event<Qd::s32> changed;

    OnlineId CurrentUser() const override { return user; }
    PlatformLib::Event<Qd::s32>& UserChanged() override { return changed; }
};

struct BoardCall {
    Qd::s32 leaderboardId;
    Qd::s32 maxAge;
};

class Boards : public ChallengeBoards {
public:
    std::map<Qd::s32, FriendBoardRef> nodes;
    std::vector<BoardCall> calls;

    // A board with data; returns its node for further edits.
    FriendBoardNode& set(Qd::s32 leaderboardId, std::vector<FriendLBEntry> entries, Qd::s32 ownIndex)
    {
        FriendBoardRef node(new FriendBoardNode());
        node->hasData = true;
        node->data.entries = std::move(entries);
        node->data.ownIndex = ownIndex;
        nodes[leaderboardId] = node;
        return *node;
    }
    FriendBoardRef GetBoard(Qd::s32 leaderboardId, Qd::s32 maxAge) override
    {
        calls.push_back({leaderboardId, maxAge});
        auto it = nodes.find(leaderboardId);
        return it == nodes.end() ? FriendBoardRef() : it->second;
    }
};

class Profile : public ChallengeProfile {
public:
    Qd::s64 bests[kTableRecords] = {};
    Qd::s64 bonus = 0;
    bool challenges = true;
    mutable std::vector<Qd::s32> asked;

    Qd::s64 TableBestScore(Qd::s32 tableId) const override
    {
        asked.push_back(tableId);
        return bests[tableId];
    }
    Qd::s64 TournamentBonus() const override { return bonus; }
    bool InGameChallenges() const override { return challenges; }
};

class Tournaments : public ChallengeTournaments {
public:
    bool runs = false;
    ChallengeTournament tournament;
    std::u16string tableName;
    std::vector<Qd::s32> asked;

    bool FindCurrentTournament(Qd::s32 tableId, ChallengeTournament& out) override
    {
        asked.push_back(tableId);
        if (!runs)
            return false;
        out = tournament;
        out.tableName = Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(tableName.data()),
                                     static_cast<Qd::s32>(tableName.size()));
        return true;
    }
};

class Notifier : public ChallengeNotifier {
public:
    bool idle = true;
    std::vector<std::u16string> shown;

    bool NotifyIdle() const override { return idle; }
    void ShowNotifyText(Qd::PureUcs2 text) override { shown.push_back(u16(text)); }
};

// Templates that echo their arguments: progress "<STEM> %n #%4" / "%n to
// go", attempt "Try <STEM> %n" / "%2 needs %3%4 #%5", congratulation "Beat
// <STEM> %n #%4" / "%n points", and the invalidation texts as their ids.
void fillTexts(Qd::TextList& texts);
void insert(Qd::TextList& texts, const char* key, const std::u16string& text);

constexpr Qd::s32 kTableId = 5;
constexpr Qd::s32 kTableBoard = 500;
constexpr Qd::s32 kTournamentBoard = 900;

struct Fixture {
    Users users;
    Boards boards;
    Profile profile;
    Tournaments tournaments;
    Notifier notifier;
    Qd::TextList texts;
    ChallengeTracker tracker{ChallengeServices{users, boards, profile, tournaments}};
    ChallengeProgressText progress;
    ChallengePlayState play;

    Fixture()
    {
        fillTexts(texts);
        tracker.Attach();
        tracker.SetTable({kTableId, kTableBoard});
        play.gameRunning = true;
    }
    // One challenge step at the score: rebuild, then the play table's share.
    void step(Qd::s64 score)
    {
        play.score = score;
        tracker.Rebuild();
        UpdateChallenges(tracker, progress, &notifier, texts, play);
    }
    std::u16string progressText() const { return u16(progress.view()); }
};

FriendLBEntry entry(const std::u16string& who, Qd::s64 score, Qd::u64 player);

} // namespace ChallengeTest
