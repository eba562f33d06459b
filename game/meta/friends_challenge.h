// The services the in-game challenges read, backed by the signed-in player,
// the friends' boards and the profile.
#pragma once
#include "game/meta/friends_boards.h"
#include "table/play/challenge_sources.h"
#include "table/play/challenge_tracker.h"

class FriendsHeldBoard;

class FriendsChallengeServices : public ChallengeUsers,
                                 public ChallengeBoards,
                                 public ChallengeProfile,
                                 public ChallengeTournaments {
public:
    FriendsChallengeServices();
    ~FriendsChallengeServices() override;

    OnlineId CurrentUser() const override;
    PlatformLib::Event<Qd::s32>& UserChanged() override { return m_userChanged; }
    // A copy of the holder's board; the returned node keeps the holder's
    // node held, so that the board stays fresh while it is read. The copies
    // come from a small pool that their last release refills, so that the
    // challenges' rebuild each frame allocates nothing.
    FriendBoardRef GetBoard(Qd::s32 leaderboardId, Qd::s32 maxAgeSeconds) override;
    Qd::s64 TableBestScore(Qd::s32 tableId) const override;
    Qd::s64 TournamentBonus() const override;
    bool InGameChallenges() const override;
    // The downloaded data's tournament of the table that runs today by the
    // online layer's clock, with its table's catalogue name.
    bool FindCurrentTournament(Qd::s32 tableId, ChallengeTournament& out) override;

    const ChallengeServices& services() const { return m_services; }

private:
    PlatformLib::Event<Qd::s32> m_userChanged;
    // The last found tournament's table name, kept so that the rebuild every
    // few frames copies no text.
    const void* m_namedTournament = nullptr;
    Qd::s32 m_namedTable = -1;
    Qd::Ucs2 m_tournamentTableName;
    PlatformLib::EventSubscriber<int, PlatformLib::PlayerLoginState, PlatformLib::PlayerLoginState> m_loginSub;
    PlatformLib::EventSubscriber<int, int> m_playerSub;
    ChallengeServices m_services;
    // Copies no reader holds; a copy released after this object is gone
    // frees itself.
    static constexpr int kPooledBoards = 4;
    FriendsHeldBoard* m_freeBoards[kPooledBoards] = {};
    int m_freeCount = 0;
    FriendsHeldBoard* m_pooled[kPooledBoards] = {};

    friend class FriendsHeldBoard;
};

// The id as the challenges compare it.
OnlineId friendsChallengeId(const PlatformLib::OnlineID& id);
