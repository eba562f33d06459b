// The result screen's small friends' leaderboard: the rows of the friends'
// board the game already holds with the finished game's score merged in;
// when the new score passes friends, the player's row is drawn at its old
// place first and slides up to its new rank while the rows it passes slide
// down one row. A list-box row handler over "Row01", "Row02", ... nodes with
// "Rank", "Name" and "Score" texts.
#pragma once
#include "game/meta/friends_boards.h"
#include "gui/components/list_box.h"

#include <string>
#include <vector>

// One player of a friends' board (the holder's record).
using ResultLBEntry = FriendsLBInfoHolder::FriendLBEntry;

// Board order: higher score first, equal scores by lower rank.
bool guiCompareLBEntries(const ResultLBEntry& a, const ResultLBEntry& b);
void guiSwapLBEntries(ResultLBEntry& a, ResultLBEntry& b);
// Quicksort (median of three over partitions above 7 entries, a selection
// sort below).
void guiSortLBEntries(ResultLBEntry* entries, Qd::s32 count);
// A score with digit groups.
std::u16string guiScoreText(Qd::s64 value);

// What the board reads of the friends' data and the signed-in player.
struct cResultBoardSource {
    // The held board's data (never fetched); null when it has none.
    PlatformLib::RCOReference<FriendsLBInfoHolder::FriendLBData> (*board)(Qd::s32 boardId) = nullptr;
    // The local player's id (the no-player value when none) and name.
    void (*localPlayer)(PlatformLib::OnlineID& id, std::u16string& name) = nullptr;
};
// Empty hooks read the friends' holder and the player manager.
cResultBoardSource& resultBoardSource();
// The player whose score the board merges: the friends' holder's player,
// else the local player.
PlatformLib::OnlineID resultBoardPlayer();

class SingleResultLBDesc : public cGUIListBox::cHandlerInterface {
public:
    static constexpr Qd::s32 kMaxEntries = 20;
    static constexpr Qd::s32 kMaxRows = 99;
    static constexpr float kRowPitch = 1.15f;

    SingleResultLBDesc();
    ~SingleResultLBDesc() override;

    Qd::s32 GetItemCount() override { return entryCount; }
    Qd::s32 CreateRows(GUI::cGUIComponentGroup& rows, GUI::cGUITouchHandlerList& handlers,
                       cGUIQDMovieNodeOwner& node) override;
    Qd::s32 BindRows(GUI::cGUIComponentGroup& rows, GUI::cGUITouchHandlerList& handlers,
                     cGUIQDMovieNodeOwner& node) override;
    void FillRow(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 data, bool selected) override;
    void EndRefresh() override;
    // Every visible row's texts emptied (before the first fill).
    void ClearRows();

    // No rows, no move, no board.
    void Reset();
    // The board as it stands, without a new score.
    void ShowBoard(Qd::s32 boardId);
    // The board with the player's new score merged; false when the board
    // has no data (nothing changes then).
    bool BuildWithScore(Qd::s32 boardId, const PlatformLib::OnlineID& player, Qd::s64 previous, Qd::s64 score);
    // The player's row alone (rank 1) on the board, for a board whose
    // friends' data is not held; nothing when rows are shown already. The
    // name stands in for a player who has none (not signed in).
    void ShowOwnEntry(Qd::s32 boardId, const PlatformLib::OnlineID& player, Qd::s64 score,
                      const std::u16string& unnamed);
    void CommitMove();
    // Displaces the row's three texts by fraction x the row pitch upwards.
    void AnimateMove(Qd::s32 row, float fraction);
    // The texts of rows [first, last) moved down by one sixtieth of a pitch.
    void ShiftRows(Qd::s32 first, Qd::s32 last, float fraction);

    // The displacement of a row's texts in row pitches (up is positive).
    float RowOffset(Qd::s32 row) const;

    Qd::s32 VisibleRows() const { return static_cast<Qd::s32>(rowTexts.size() / 3); }
    bool Moved() const { return moved; }

    Qd::s32 changeCounter = 0;
    Qd::s32 unused = 0;
    ResultLBEntry entries[kMaxEntries];
    Qd::s32 entryCount = 0;
    bool moved = false;
    bool rowsAnimating = false;
    Qd::s32 fromRow = 0;
    Qd::s32 toRow = 0;
    Qd::s32 boardId = -1;
    Qd::s32 highlightedRow = -1;
    float rankWidth = 0.0f;
    Qd::s32 topRows = 3;
    std::vector<cGUIQDMovieNodeOwner> rowTexts;
    std::vector<float> rowOffsets;
    // What each visible row was last filled with.
    struct RowText {
        std::u16string rank, name, score;
    };
    std::vector<RowText> shownTexts;

private:
    void AppendEntry(const ResultLBEntry& entry, Qd::s32 shownRank);
    bool IsLocalPlayer(const ResultLBEntry& entry) const;
    void Changed();
    void PlaceRow(Qd::s32 row, float offsetPitches);
    PlatformLib::OnlineID m_localId;
    std::u16string m_localName;
};
