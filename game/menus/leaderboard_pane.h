// The leaderboard pane: an info pane that opens into a short leaderboard.
// Its Type picks the board: the focused table's (0), one of the two
// game-wide boards (1 "arcade", scores in millions; 2 "wizard") or the
// profile's local top ten of the focused table (3). Online boards show the
// friends' ranking when friends have scores there, else the board's global
// top ten. The rows are list-box rows over "Row1", "Row2", ... nodes.
// Main thread only.
#pragma once
#include "game/menus/info_pane.h"
#include "game/menus/leaderboard_data.h"
#include "game/meta/friends_boards.h"
#include "gui/components/list_box.h"
#include "gui/framework/texture.h"

#include <memory>
#include <vector>

// The header holds just a pointer to the scroll bar, so this declaration is enough; a source that
// uses its members needs the full definition.
class cMETROScrollBarComponent;

// One board row as plain data. Name() passes exactly nameLength units, so nothing relies on a
// terminator, and nameLength must stay within 0 to 32 or the text would read past the array.
struct LBPaneEntry {
    static constexpr Qd::s32 kNameUnits = 32;
    PlatformLib::OnlineID id;
    Qd::s32 rank = 0;
    Qd::s64 score = 0;
    Qd::s32 nameLength = 0;
    Qd::u16 name[kNameUnits] = {};
    Qd::PureUcs2 Name() const { return Qd::PureUcs2(name, nameLength); }
    void SetName(const Qd::u16* units, Qd::s32 count);
};

// The rows: rank, name and score texts over two backgrounds.
class cLBPaneRowBase : public tBasicTouchComponent<tBasicTouchNode<cGUITouchOwner>> {
public:
    // Numbering starts at 1, so a zeroed value matches no state; a new row begins as Empty.
    enum State : Qd::s32 { Empty = 1, Placeholder = 2, Entry = 3, OwnEntry = 4 };
    cLBPaneRowBase();
    // The virtual form answers for the object's real class, the static one for a class without an
    // object. A new row class needs both, or it would report its parent's class.
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Activate() override;
    void Deactivate() override;
    void Stop() override;
    // The base row is display only: it refuses hits and adds no touch handler. A row that is to
    // react must override both this and CollectTouchHandlers, as cMETROLBPaneRow does.
    bool HitTest(const GUI::sGUITouchEvent&) override { return false; }
    void CollectTouchHandlers(GUI::cGUITouchHandlerList&) override {}
    void Rebind() override { BindNodes(); }

    // No node unbinds every node owner.
    virtual void SetMovieNode(cGUIQDMovie* movie, cGUIQDMovieNode* node) = 0;
    // Made pure again so that a concrete row must bind its own nodes; Rebind runs the same
    // function, so binding has to work more than once.
    void BindNodes() override = 0;
    virtual void SetData(const LBPaneEntry* entry, Qd::s32 dataIndex, bool millions, bool selected, bool placeholder) = 0;
    virtual void Clear() = 0;
    virtual void SetHighlight(bool on) = 0;
    virtual void ApplyClip(const cGUIQDMovieNodeOwner& clip) = 0;

    Qd::s32 state = Empty;
};

// Holds the five nodes shared by the row classes below. ShowEntry takes plain values instead of an
// LBPaneEntry, which lets a subclass's SetData decide what becomes rank, name and score.
class cLBPaneDefaultRow : public cLBPaneRowBase {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void SetMovieNode(cGUIQDMovie* movie, cGUIQDMovieNode* node) override;
    void BindNodes() override;
    // Does nothing here, so a row of this very class keeps its texts whatever entry it is given;
    // the subclasses supply the real versions.
    void SetData(const LBPaneEntry*, Qd::s32, bool, bool, bool) override {}
    void Clear() override;
    void SetHighlight(bool on) override;
    void ApplyClip(const cGUIQDMovieNodeOwner& clip) override;
    void ShowEntry(Qd::s32 rank, Qd::PureUcs2 name, Qd::s64 score);

    cGUIQDMovieNodeOwner backgroundOn;
    cGUIQDMovieNodeOwner backgroundOff;
    cGUIQDMovieNodeOwner rank;
    cGUIQDMovieNodeOwner name;
    cGUIQDMovieNodeOwner score;
};

class cPSLBPaneOnlineRow : public cLBPaneDefaultRow {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void SetData(const LBPaneEntry* entry, Qd::s32 dataIndex, bool millions, bool selected, bool placeholder) override;
};

class cPSLBPaneLocalRow : public cLBPaneDefaultRow {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void SetData(const LBPaneEntry* entry, Qd::s32 dataIndex, bool millions, bool selected, bool placeholder) override;
    // Empty on purpose of the type: moving the selection changes nothing on a local row through
    // this call, whereas the online row inherits the working version.
    void SetHighlight(bool) override {}
};

// The online row made touchable. It adds a focus background to the inherited nodes, so binding,
// clearing, highlighting and clipping are overridden along with it; another node added here needs
// the same care in each of them.
class cMETROLBPaneRow : public cPSLBPaneOnlineRow {
public:
    cMETROLBPaneRow();
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void SetMovieNode(cGUIQDMovie* movie, cGUIQDMovieNode* node) override;
    void BindNodes() override;
    void SetData(const LBPaneEntry* entry, Qd::s32 dataIndex, bool millions, bool selected, bool placeholder) override;
    void Clear() override;
    void SetHighlight(bool on) override;
    void ApplyClip(const cGUIQDMovieNodeOwner& clip) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;
    // The list receives the address of a member, so the row must outlive its place in the list.
    void CollectTouchHandlers(GUI::cGUITouchHandlerList& list) override { list.push_back(&touch); }

    cGUIQDMovieNodeOwner backgroundFocus;
    PlatformLib::OnlineID shown;
    Qd::u8 highlighted = 0;
};

// The list box's row handler: the entries and the rows.
class LBPaneData : public cGUIListBox::cHandlerInterface {
public:
    static constexpr Qd::s32 kMaxRows = 99;

    Qd::s32 GetItemCount() override;
    Qd::s32 CreateRows(GUI::cGUIComponentGroup& rows, GUI::cGUITouchHandlerList& handlers,
                       cGUIQDMovieNodeOwner& node) override;
    Qd::s32 BindRows(GUI::cGUIComponentGroup& rows, GUI::cGUITouchHandlerList& handlers,
                     cGUIQDMovieNodeOwner& node) override;
    // The row number picks the component and the data number picks the item, so the two must not
    // be swapped or taken as equal.
    void FillRow(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 data, bool selected) override;
    // The selection moved to the row.
    void OnScroll(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 data) override;
    // Focus arriving on a row takes the same path as the selection moving there, so a change to
    // OnScroll affects both.
    void OnFocusGained(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 data) override { OnScroll(rows, row, data); }

    // A counter instead of a flag: anyone who kept the last value can tell that it moved, and no
    // one has to clear it.
    void BumpVersion() { ++dataVersion; }
    void BumpDataSet() { ++resetStamp; }
    void ClearEntries();
    void BeginLoading();
    void FillFromFriends(const FriendsLBInfoHolder::FriendLBNode* node);
    // The global fetch's entries (positions 1 to count of the viewer).
    void FillFromViewer(cLeaderboardViewer* viewer, Qd::s32 count);
    void FillFromLocalScores(Qd::s32 tableId);

    // Second pointers to rows that the group destroys, so they must be dropped or refilled
    // whenever the group lets its rows go.
    std::vector<cLBPaneRowBase*> rows; // owned by the rows group
    // Row 0 is a real row, so -1 stands for no highlight; ownIndex below follows the same rule.
    Qd::s32 highlightedRow = -1;
    cClassRTIBase* rowClass = nullptr;
    std::vector<LBPaneEntry> entries;
    Qd::s32 ownIndex = -1;
    Qd::u8 millions = 0;
    Qd::u8 loading = 0;
    Qd::s32 friendsVersion = -1;
};

class cLBPane : public cMETROInfoPane {
public:
    enum Type : Qd::s32 { TableBoard = 0, ArcadeBoard = 1, WizardBoard = 2, LocalScores = 3 };
    // The values have gaps, and NotPlayable at 512 does not fit a byte, so boardState must stay
    // wider than the Qd::u8 flags around it.
    enum BoardState : Qd::s32 {
        Idle = 0,
        WaitFriends = 1,
        FetchGlobal = 2,
        WaitGlobal = 3,
        Offline = 128,
        ShownFirst = 254,
        Shown = 255,
        NotPlayable = 512,
    };
    static constexpr Qd::s32 kTopTen = 10;
    static constexpr float kFirstAge = 300.0f;
    static constexpr float kOpenAge = 30.0f;

    cLBPane();
    ~cLBPane() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(tClassRTI& rti);

    void SetIconName(Qd::String name);
    void SetSmallIconName(Qd::String name);

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void OnRender() override;
    void BindNodes() override;
    void OnSetup() override;
    void OnEntered() override;
    void UpdateForTable(bool online, Qd::s32 tableId, Qd::s32 tableIndex) override;
    void OnOpened() override;
    void OnClosed() override;
    void SetContentAlpha(float alpha) override;
    bool HandlePaneKey(const GUI::sGUIKeyEvent& event) override;
    void AddTouchHandlers(GUI::cGUITouchHandlerList& list) override;

    void UpdateBoard(bool online, Qd::s32 tableId, Qd::s32 tableIndex);
    void SelectTable(Qd::s32 tableId, Qd::s32 tableIndex);
    void SelectLocalTable(Qd::s32 tableId);
    void Reset();
    // A text id, or null for none.
    void SetMessage(const char* textId);
    void UpdateHeader();
    void UpdateContentIcon();
    const char* CaptionId() const;
    const char* HeaderId() const;
    // True for types 1 and 2, whose board stays the same whichever table has the focus. Types 0
    // and 3 follow the focused table and give false, as would any number outside the enum.
    bool IsFixedBoard() const { return Type == ArcadeBoard || Type == WizardBoard; }

    // Configuration.
    Qd::s32 Type = TableBoard;
    bool UseAlternateIcon = false;

    // A raw pointer does not release itself, so this reference has to be given back by hand,
    // unlike fetch below, which destroys its viewer when reset or replaced.
    LBPaneData* data = nullptr; // counted
    std::unique_ptr<cLeaderboardViewer> fetch;
    Qd::u8 fetchStarted = 0;
    FriendsLBInfoHolder::NodeRef friends;
    float friendsTime = 0.0f;
    // Seconds left before a table the focus moved onto is fetched: a table
    // the carousel only passes on its way asks for nothing.
    float restWait = 0.0f;
    // In seconds. A table left after 0.5 still had 0.25 to wait, so it caused no fetch.
    static constexpr float kFetchAfterRest = 0.75f;
    Qd::u8 contentVisible = 0;
    Qd::s32 boardState = Idle;
    cGUIQDMovieNodeOwner messageText;
    cGUIQDMovieNodeOwner headerText;
    cGUIQDMovieNodeOwner contentIcon;
    cGUIQDMovieNodeOwner scrollArea;
    cGUIQDMovieNodeOwner clipArea;
    // This texture and the two icons below are held by value and end with the pane, so a node
    // pointed at one must not keep that pointer any longer.
    cGUIQDTexture tableIcon;
    cGUIQDMovieNodeOwner iconContent;
    cGUIQDMovieNodeOwner mainIcon;
    cGUIQDMovieNodeOwner otherIcon;
    cGUIQDMovieNodeOwner caption;
    cGUIQDTexture icon;
    cGUIQDTexture smallIcon;
    // The icon textures are members and cannot be null, so whether there is one to show takes
    // separate flags.
    Qd::u8 hasIcon = 0;
    Qd::u8 hasSmallIcon = 0;
    // Null at first, like scrollBar, so code that may run before CreateComponents has to check
    // both.
    cGUIListBox* listBox = nullptr;
    cMETROScrollBarComponent* scrollBar = nullptr;
    Qd::s32 leaderboardId = -1;
    Qd::s32 tableId = -1;
    // A stored value, unlike IsFixedBoard(), which reads Type afresh; changing Type does not
    // update it.
    Qd::u8 fixedBoard = 0;
    Qd::u8 showingFriends = 0;

private:
    void CreateComponents();
    void ShowOfflineMessage();
    void SelectOwnEntry();
};

// Registers the pane and its row classes.
void menuRegisterLeaderboardPaneClasses();
