// max_len: 65536
// The in-game challenges on arbitrary friends' boards, profile values and
// text templates: the bytes give the profile's bests and bonus, a running
// tournament, three boards (entries with any score, name count and units,
// any own index, more entries than a rebuild reads), one template for every
// challenge text, and then a run of steps (score, notification busy, menu
// mode, game running, invalidation, a change of the signed-in player).
// Every step keeps the targets sorted and positive, their names within the
// record, the followed index inside the list, and the progress text and the
// notices within their buffers.
#include "fuzz/fuzz_check.h"
#include "table/play/challenge_step.h"
#include "table/play/challenge_tracker.h"
#include "table/util/text_list.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using Qd::s32;
using Qd::s64;
using Qd::u16;
using Qd::u8;

namespace {

using kvfuzz::check;

// Reads little-endian values; zeros once the bytes run out.
struct Reader {
    const u8* data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    // A value cut off by the end is filled up with zeros: a single byte 5 left for an s32 gives 5.
    // Reading past the end does not fail, so loops need their own bound or done().
    template <class T> T take()
    {
        u8 bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T) && at < size; ++i)
            bytes[i] = data[at++];
        T v;
        std::memcpy(&v, bytes, sizeof(T));
        return v;
    }
};

class Users : public ChallengeUsers {
public:
    OnlineId user{1, 2};
    PlatformLib::Event<s32> changed;
    OnlineId CurrentUser() const override { return user; }
    PlatformLib::Event<s32>& UserChanged() override { return changed; }
};

class Boards : public ChallengeBoards {
public:
    std::map<s32, FriendBoardRef> nodes;
    // A board that is not in the map gives an empty reference, and the second argument makes no
    // difference.
    FriendBoardRef GetBoard(s32 leaderboardId, s32) override
    {
        auto it = nodes.find(leaderboardId);
        return it == nodes.end() ? FriendBoardRef() : it->second;
    }
};

class Profile : public ChallengeProfile {
public:
    s64 bests[kTableRecords] = {};
    s64 bonus = 0;
    s64 TableBestScore(s32 tableId) const override { return bests[tableId]; }
    s64 TournamentBonus() const override { return bonus; }
    bool InGameChallenges() const override { return true; }
};

class Tournaments : public ChallengeTournaments {
public:
    bool runs = false;
    s32 leaderboardId = -1;
    std::u16string name;
    // out is filled even when the answer is false, so the tracker has to go by the result.
    // tableName is a view into name, which therefore must not change while the view is in use.
    bool FindCurrentTournament(s32, ChallengeTournament& out) override
    {
        out.leaderboardId = leaderboardId;
        out.tableName = Qd::PureUcs2(reinterpret_cast<const u16*>(name.data()), static_cast<s32>(name.size()));
        return runs;
    }
};

class Notifier : public ChallengeNotifier {
public:
    bool idle = true;
    bool NotifyIdle() const override { return idle; }
    void ShowNotifyText(Qd::PureUcs2 text) override
    {
        check(text.length >= 0 && text.length <= kTextCapacity);
        for (s32 i = 0; i < text.length; ++i)
            (void)text.data[i];
    }
};

// The second and third are the two boards a table can have; the running tournament may use any of
// the three, so it can share a board with the table or the superscore.
constexpr s32 kBoards[3] = {ChallengeTracker::kSuperscoreBoard, 40, 41};

void readBoard(Reader& r, FriendBoardNode& node)
{
    node.hasData = (r.take<u8>() & 1) != 0;
    node.data.ownIndex = r.take<s32>();
    // Up to 63 entries more than the tracker's limit. When the bytes run out the loop stops but
    // the size stays, so a short input can still give a long board of default entries.
    const s32 count = r.take<u16>() % (ChallengeTracker::kMaxBoardEntries + 64);
    node.data.entries.resize(static_cast<size_t>(count));
    for (FriendLBEntry& e : node.data.entries) {
        if (r.done())
            break;
        e.player.value = r.take<u8>();
        e.score = r.take<s64>();
        // The count is arbitrary and unrelated to the units stored, so it can be negative or
        // beyond the capacity. The tracker has to bring it into range, which checkTracker tests on
        // the targets; units is limited because this loop writes the array itself.
        e.name.count = r.take<s32>();
        const s32 units = r.take<u8>() % (ChallengeName::capacity + 1);
        for (s32 i = 0; i < units; ++i)
            e.name.units[i] = r.take<u16>();
    }
}

void checkTracker(const ChallengeTracker& tracker, const ChallengeProgressText& progress)
{
    // -1 means that no target is followed, and it is the one value allowed while the list is
    // empty.
    check(tracker.current() >= -1 && tracker.current() < tracker.count());
    check(tracker.count() <= 3 * ChallengeTracker::kMaxBoardEntries + 3);
    for (s32 i = 0; i < tracker.count(); ++i) {
        const ChallengeTarget& t = tracker.target(i);
        check(t.kind >= 0 && t.kind < ChallengeKindCount);
        check(t.target > 0);
        check(t.name.count >= 0 && t.name.count <= ChallengeName::capacity);
        check(t.tournamentTableName.count >= 0 && t.tournamentTableName.count <= ChallengeName::capacity);
        // Equal neighbours are allowed: 100, 100, 250 passes, 250, 100 does not.
        if (i > 0)
            check(tracker.target(i - 1).target <= t.target);
    }
    check(progress.length >= 0 && progress.length <= ChallengeProgressText::kTextCapacity);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader r{data, size};
    Users users;
    Boards boards;
    Profile profile;
    Tournaments tournaments;
    Notifier notifier;

    const u8 tableId = r.take<u8>();
    // Since C++17 the right side of an assignment is evaluated first, so the eight score bytes
    // come before the index byte in the input. A later pair with the same index replaces the
    // earlier one.
    for (s32 i = 0; i < 4; ++i)
        profile.bests[r.take<u8>() % ChallengeProfile::kTableRecords] = r.take<s64>();
    profile.bonus = r.take<s64>();
    tournaments.runs = (r.take<u8>() & 1) != 0;
    tournaments.leaderboardId = kBoards[r.take<u8>() % 3];
    for (s32 n = r.take<u8>(); n > 0; --n)
        tournaments.name.push_back(static_cast<char16_t>(r.take<u16>()));
    for (s32 b : kBoards) {
        FriendBoardRef node(new FriendBoardNode());
        readBoard(r, *node);
        boards.nodes[b] = node;
    }

    // One template, with any "%" forms, for every challenge text.
    std::u16string format;
    for (s32 n = r.take<u16>() % 1500; n > 0; --n)
        format.push_back(static_cast<char16_t>(r.take<u8>()));
    // The view keeps the string's data pointer, so format must not be changed from here on.
    const Qd::PureUcs2 formatView(reinterpret_cast<const u16*>(format.data()), static_cast<s32>(format.size()));
    Qd::TextList texts;
    for (s32 kind = 0; kind < ChallengeKindCount; ++kind)
        for (ChallengeText family : {ChallengeText::Progress, ChallengeText::Attempt, ChallengeText::Congratulation})
            for (s32 line = 0; line < 2; ++line)
                texts.Insert(challengeTextId(family, kind, line).view(), formatView);
    for (const char* id : {"CH_INVALIDATED_CAUSE_1_0", "CH_INVALIDATED_CAUSE_1_1", "CH_INVALIDATED_CAUSE_3_0",
                           "CH_INVALIDATED_CAUSE_3_1"})
        texts.Insert(Qd::qdStringFromText(id), formatView);
    texts.Sort();

    // Declared after the objects it is given, so it is destroyed before them.
    ChallengeTracker tracker(ChallengeServices{users, boards, profile, tournaments});
    ChallengeProgressText progress;
    ChallengePlayState play;
    play.gameRunning = true;
    tracker.Attach();
    // An even table id takes board 40, an odd one 41.
    tracker.SetTable({tableId, kBoards[1 + (tableId & 1)]});

    for (s32 steps = 0; steps < 64 && !r.done(); ++steps) {
        // Some bits serve twice. Bit 4 invalidates with the cause in bits 5 and 6, and both of
        // those set also change the player: 0x30 invalidates with cause 1, 0x60 just changes the
        // player, and 0x70 invalidates with cause 3 and then changes the player.
        const u8 flags = r.take<u8>();
        play.score = (flags & 0x80) != 0 ? r.take<s64>() : r.take<s32>();
        notifier.idle = (flags & 1) == 0;
        play.menuInputMode = (flags >> 1) & 3;
        play.gameRunning = (flags & 8) == 0;
        if ((flags & 0x10) != 0)
            InvalidateChallenge(tracker, progress, play, (flags >> 5) & 3);
        if ((flags & 0x60) == 0x60) {
            // The new player is in place before the event is raised, so a handler asking for the
            // current user gets the new one.
            users.user.value = r.take<u8>();
            users.changed.Raise(1);
        }
        tracker.Rebuild();
        // Checked after the rebuild and again after the update, so a failure shows which of the
        // two broke the list.
        checkTracker(tracker, progress);
        UpdateChallenges(tracker, progress, &notifier, texts, play);
        checkTracker(tracker, progress);
    }
    return 0;
}
