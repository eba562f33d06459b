// The data side of the leaderboard lists: the online high-score data that a
// list box asks for its rows (one board, one filter, paged through a
// leaderboard viewer), the rows that show one entry (rank, name, score, the
// signed-in player's own entry marked) and the decoding of player names.
// Main thread only; the viewer fetches through platform jobs and the data
// polls its change counter once per frame.
#pragma once
#include "gui/components/list_box.h"
#include "gui/components/nav_component.h"
#include "platform/online_players.h"
#include "platform/scoreboard_viewer.h"

#include <memory>
#include <vector>

// A player name as the rows show it: at most 32 UCS-2 characters.
struct sGUIPlayerName {
    static constexpr Qd::s32 kCapacity = 32;
    Qd::s32 count = 0;
    Qd::u16 chars[kCapacity] = {};
    Qd::PureUcs2 View() const { return Qd::PureUcs2(chars, count); }
};
// Decodes UTF-8 into the name (at most 32 characters; a four-byte sequence
// keeps the low 16 bits of its code point; a sequence cut short by the end
// of the input ends the decoding). Answers the position after the last
// sequence read.
const Qd::u8* guiDecodePlayerName(const Qd::u8* utf8, Qd::s32 length, sGUIPlayerName& out);

// One entry as the rows read it.
struct sLeaderboardEntry {
    PlatformLib::OnlineID user;
    Qd::s64 rank = 0;
    const Qd::u8* name = nullptr;
    Qd::s32 nameLength = 0;
    Qd::s64 score = 0;
};

// What the data reads of a leaderboard viewer: one board under one filter,
// its entries by 1-based position, whether a fetch runs, a counter that
// changes whenever the entries do, and the signed-in player's position.
class cLeaderboardViewer {
public:
    virtual ~cLeaderboardViewer() = default;
    virtual Qd::s32 GetEntryCount() = 0;
    // False when the position is not fetched (yet).
    virtual bool GetEntry(Qd::s32 position, sLeaderboardEntry& out) = 0;
    virtual bool IsBusy() = 0;
    virtual Qd::s32 GetVersion() = 0;
    // 1-based position of the signed-in player's entry; 0 without one.
    virtual Qd::s32 GetOwnPosition() = 0;
    virtual Qd::s32 GetBoard() = 0;
    virtual Qd::s32 GetFilter() = 0;
    // True when the value changed (a fetch starts).
    virtual bool SetBoard(Qd::s32 board) = 0;
    virtual bool SetFilter(Qd::s32 filter) = 0;
    virtual void Refresh() = 0;
};

// The viewer over the platform's scoreboard viewer (local store or the
// service, whichever the online layer runs); it runs in the process manager.
class cPlatformLeaderboardViewer : public cLeaderboardViewer {
public:
    cPlatformLeaderboardViewer();
    ~cPlatformLeaderboardViewer() override;
    Qd::s32 GetEntryCount() override;
    bool GetEntry(Qd::s32 position, sLeaderboardEntry& out) override;
    bool IsBusy() override;
    Qd::s32 GetVersion() override;
    Qd::s32 GetOwnPosition() override;
    Qd::s32 GetBoard() override;
    Qd::s32 GetFilter() override;
    bool SetBoard(Qd::s32 board) override;
    bool SetFilter(Qd::s32 filter) override;
    void Refresh() override;

    PlatformLib::RCOReference<PlatformLib::ScoreboardViewer> viewer;
};
// Makes the viewers the data objects use; null gives back the platform's.
using tLeaderboardViewerFactory = cLeaderboardViewer* (*)();
void menuSetLeaderboardViewerFactory(tLeaderboardViewerFactory factory);
cLeaderboardViewer* menuCreateLeaderboardViewer();

// The row's user id of a loading or cleared row.
inline PlatformLib::OnlineID platformInvalidOnlineID() { return PlatformLib::OnlineID(); }
// The signed-in player's id (none without one).
PlatformLib::OnlineID platformLocalUserID();

// A row of a leaderboard list: six nodes under the row node and a state.
class cBasicLeaderboardDataRow : public tBasicTouchComponent<tBasicTouchNode<cGUITouchOwner>> {
public:
    enum State : Qd::s32 { Bound = 0, Cleared = 1, Loading = 2, Filled = 3, OwnEntry = 4 };
    cBasicLeaderboardDataRow(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id);
    ~cBasicLeaderboardDataRow() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Activate() override;
    void Deactivate() override;
    void Stop() override;
    void BindNodes() override;
    void SetNode(cGUIQDMovie* movie, cGUIQDMovieNode* node) override;
    bool HitTest(const GUI::sGUITouchEvent&) override { return false; }
    void CollectTouchHandlers(GUI::cGUITouchHandlerList&) override {}

    virtual void Fill(const sLeaderboardEntry* entry, Qd::s32 dataIndex, Qd::s32 board, bool selected, bool busy) = 0;
    virtual void Clear();
    virtual void SetHighlight(bool on);
    void ApplyClip(const cGUIQDMovieNodeOwner& clip);
    float GetMinRankWidth();
    float GetRankWidth();
    void AlignColumns(float x);
    // Sets the texts of a filled row (rank r, name, score s).
    void SetTexts(Qd::s64 rank, Qd::PureUcs2 name, Qd::s64 score);

    cGUIQDMovieNodeOwner backgroundOn;
    cGUIQDMovieNodeOwner backgroundOff;
    cGUIQDMovieNodeOwner backgroundFocus;
    cGUIQDMovieNodeOwner rank;
    cGUIQDMovieNodeOwner name;
    cGUIQDMovieNodeOwner score;
    Qd::s32 state = Bound;
};

class cOnlineLBDataRow : public cBasicLeaderboardDataRow {
public:
    using cBasicLeaderboardDataRow::cBasicLeaderboardDataRow;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void Activate() override;
    void Fill(const sLeaderboardEntry* entry, Qd::s32 dataIndex, Qd::s32 board, bool selected, bool busy) override;
    void Clear() override;
    void SetHighlight(bool on) override;
    // A tap: the highlighted row of a real entry clicks (kind 0), another
    // row asks to be selected (kind 1).
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;
    void CollectTouchHandlers(GUI::cGUITouchHandlerList& list) override { list.push_back(&touch); }

    PlatformLib::OnlineID user;
    Qd::u8 highlighted = 0;
};

// The rows, the clip and empty-text nodes and the highlighted row of a list.
class cBasicLeaderboardData : public cGUIListBox::cHandlerInterface {
public:
    ~cBasicLeaderboardData() override;
    Qd::s32 CreateRows(GUI::cGUIComponentGroup& rows, GUI::cGUITouchHandlerList& handlers,
                       cGUIQDMovieNodeOwner& node) override;
    Qd::s32 BindRows(GUI::cGUIComponentGroup& rows, GUI::cGUITouchHandlerList& handlers,
                     cGUIQDMovieNodeOwner& node) override;
    void EndRefresh() override;
    void OnScroll(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 data) override;
    void OnFocusGained(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 data) override;
    void OnFocusLost(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 data) override;

    virtual void OnScreenEnter(Qd::s32 parameter) {}
    virtual void Update() {}
    virtual void Activate() {}
    virtual void Deactivate() {}
    // The text the list shows with no entries: kept by the text table, not
    // built per call (it is set on every refresh of an empty list).
    virtual const Qd::Ucs2& GetEmptyText();
    // Clips every row and the empty text to the clip node.
    void ApplyClip();
    // Creates a row of this data's row class.
    virtual cBasicLeaderboardDataRow* CreateRow(GUI::cGUIComponentGroup& group, cGUIQDMovie* movie,
                                                cGUIQDMovieNode* node, Qd::s32 id) = 0;

    std::vector<cBasicLeaderboardDataRow*> rows;
    cGUIQDMovieNodeOwner clipNode;
    cGUIQDMovieNodeOwner emptyText;
    Qd::s32 highlightedRow = -1;
};

class cOnlineHighscoreData : public cBasicLeaderboardData {
public:
    enum Filter : Qd::s32 { Overall = 0, AroundPlayer = 1, Friends = 2 };
    // Takes the viewer (the factory's when null).
    explicit cOnlineHighscoreData(cLeaderboardViewer* viewer = nullptr);
    ~cOnlineHighscoreData() override;

    Qd::s32 GetItemCount() override;
    void FillRow(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 data, bool selected) override;
    void OnScreenEnter(Qd::s32 parameter) override;
    void Update() override;
    void Activate() override;
    void Deactivate() override;
    const Qd::Ucs2& GetEmptyText() override;
    void SetFilter(Qd::s32 filter);
    void SetBoard(Qd::s32 board);
    cBasicLeaderboardDataRow* CreateRow(GUI::cGUIComponentGroup& group, cGUIQDMovie* movie, cGUIQDMovieNode* node,
                                        Qd::s32 id) override;

    cGUIListBox* listBox = nullptr; // not counted
    Qd::s32 filter = -1;
    Qd::s32 board = -1;
    Qd::u8 active = 0;
    Qd::u8 jumpPending = 0;
    std::unique_ptr<cLeaderboardViewer> viewer;

private:
    void Changed();
};

// Registers the row classes.
void menuRegisterLeaderboardClasses();
