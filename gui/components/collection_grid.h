// The table collection grid: the component through which the player picks
// a table. It lists the catalogue's tables (at most 64), asks the layout
// creator for columns, rows and the cell of each table, places one icon per
// cell inside its "IconArea" node, keeps its own inner focus among the
// icons (moved by keys through the screen's auto-navigation, or by touch),
// selects the focused icon or the icons of its table group, shows per-table
// badges and reports selections and clicks to its group.
#pragma once
#include "gui/components/auto_nav.h"
#include "gui/components/collection_layout.h"
#include "gui/components/nav_component.h"
#include "gui/framework/gui.h"
#include "gui/framework/navigation.h"
#include "gui/framework/texture.h"

#include <array>

class cTableInfoBase;

// What the icons' badges read of the metagame: unlocked achievements (and
// a count that changes with them), a running tournament per table and the
// player's place on the friends' board of a table.
class cCollectionBadgeSource {
public:
    enum FirstPlace : Qd::s32 { NoData = -1, NotFirst = 0, First = 1 };
    virtual ~cCollectionBadgeSource() = default;
    virtual bool IsUnlocked(Qd::s32 achievementId) = 0;
    virtual Qd::u32 AchievementChangeCount() = 0;
    virtual bool HasTournament(Qd::s32 tableId) = 0;
    // The player's standing on the table's friends' board and the data's time.
    virtual FirstPlace FirstPlaceOn(Qd::s32 leaderboardId, float& dataTime) = 0;
    // The table's profile record: its first-place bit (the last known
    // answer), and storing a new answer (the record is marked known).
    virtual bool WasFirst(Qd::s32 tableId) = 0;
    virtual void KeepFirst(Qd::s32 tableId, bool first) = 0;
};
// The badge source icons use (not owned): the program installs the
// metagame's; null gives back one that shows no badges.
void guiSetCollectionBadgeSource(cCollectionBadgeSource* source);
cCollectionBadgeSource* guiCollectionBadgeSource();

// The trophy node that shows the k-th of c achievements when n nodes exist.
Qd::s32 guiCollectionTrophyNode(Qd::s32 k, Qd::s32 c, Qd::s32 n);

class cTableCollectionComponent;

class cCollectionIconComponent : public cBasicNavComponent {
public:
    static constexpr Qd::s32 kMaxTrophies = 5;
    enum State : Qd::s32 { Idle = 0, Waiting = 1, Selecting = 2, Returning = 3 };
    static constexpr float kFlashPeriod = 5.0f;

    cCollectionIconComponent();
    cCollectionIconComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::s32 id);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    // The group's start prepares the icon's movie tree (once), then binds.
    void OnGroupStart() override;
    void Hook1() override { flags &= ~Focusable; }
    void Hook2() override { flags |= Focusable; }
    void BindNodes() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnTouchBegin(Qd::s32 touchId) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;

    // The icon shows the texture (the table's icon, or the grid's empty-cell
    // texture; none leaves the movie's own) and an installed table's name.
    void SetTable(Qd::s32 tableId, const cGUIQDTexture* texture, const float (*corners)[3]);
    // The same with the picture as shared data or else an engine texture.
    void ShowTable(Qd::s32 tableId, cGUIQDTextureData* data, Qd::Texture* texture, const float (*corners)[3]);
    void SetSelected(Qd::s32 index, Qd::s32 count);
    void PlaySelect();
    void PlayDefault();
    void ResetToDefault();
    void RefreshTrophies();
    void RefreshFirstPlace();
    void ResumeEffects();
    void PauseEffects();

    // Auto-navigation: the node and the "Root.Area" rectangle.
    GUI::cGUINavigationNode* AutoNavNode() { return &navigation; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle();

    Qd::s32 tableId = -1;
    cGUIQDMovieNodeOwner anim, icon, selection, packSelection, particle, flashAnim, area, darken, newBadge, updateIcon,
        updateAnim, tournamentIcon, firstPlaceIcon, status, label, name;
    std::array<cGUIQDMovieNodeOwner, kMaxTrophies> trophies;
    Qd::s32 trophyCount = 0;
    Qd::s8 stepCounter = 0;
    Qd::s8 selectionSize = 0;
    Qd::s16 priorityRank = 0;
    Qd::s32 state = Idle;
    Qd::u32 achievementsSeen = 0;
    float flashCountdown = 0;
    bool flashEnabled = true;
    bool shownTrophies[kMaxTrophies] = {};
    bool tournament = false, firstPlace = false, isNew = false, hasUpdate = false;
    const float (*gridCorners)[3] = nullptr;
    float boardTime = 0;
    tTEVAutoNavInterface<cCollectionIconComponent> autoNav{this};
    cGUIQDMovie* ownMovie = nullptr; // the icon's copy of the icon movie (counted)
    cGUIQDTexture iconTexture; // the picture "Root.Icon" shows
    bool prepared = false;
    ~cCollectionIconComponent() override;
};

class cTableCollectionComponent : public cBasicNavComponent, public GUI::cGUIComponentGroup {
public:
    static constexpr Qd::s32 kMaxItems = 64;
    static constexpr Qd::s32 kMaxSelection = 4;
    static constexpr float kGap = 0.1f;
    // Events reported to the grid's own group.
    enum Event : Qd::s32 { Selected = 1, Cleared = 2, FocusChanged = 3, IconClicked = 1001, Rebuilt = 1002 };

    cTableCollectionComponent();
    cTableCollectionComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                              cCollectionLayoutCreator* creator);
    ~cTableCollectionComponent() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    // Icons from "table_icon.cfg" (the loaded movie for the first, clones
    // after); at least one. A null movie builds bare icons (no nodes).
    void BuildIcons(cGUIQDMovie* iconMovie, Qd::s32 count);
    void Init();
    // The screen's group start initialises the grid and its icons.
    void OnGroupStart() override { Init(); }
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void BindNodes() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;
    void CollectTouchHandlers(GUI::cGUITouchHandlerList& list) override;

    Qd::s32 GetIconTableId();
    // The current icon's table: "TOOLTIP_SELECTED_TABLE" with the name of an
    // installed table, a preview's pack text; at most 128 characters.
    const Qd::Ucs2& GetTooltipText() override;
    void RebuildLayout();
    // After the area moved: the visible icons' world transforms and the grid's world corners again.
    void UpdateIconTransforms();
    void PlaceCells();
    void SelectGroup(Qd::s32 group, Qd::s32 iconId);
    void FocusCurrentTable();
    void FocusCurrentTableIfNone();
    void OnCatalogueChanged();
    void OnIconEvent(Qd::s32 kind, Qd::s32 iconId);
    bool IsBusyOrActive();

    // The "IconArea" size (local units); false without one.
    virtual bool AreaSize(float size[2]);

    // Auto-navigation group member support.
    GUI::cGUINavigationNode* AutoNavNode() { return &navigation; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle();
    void CollectIconMembers(sTEVAutoNavList& list, bool includeFocused);
    void SetFocusedIcon(GUI::cGUINavigationNode* node);
    cTEVAutoNavInterfaceBase* GetEdgeIconMember(float dx, float dy);

    cCollectionIconComponent* Icon(Qd::s32 id);
    Qd::s32 IconCount() const { return static_cast<Qd::s32>(children.size()); }

    GUI::cGUINavigationController inner;
    tTEVAutoNavGroupInterface<cTableCollectionComponent> autoNav{this};
    cGUIQDMovieNodeOwner iconArea;
    Qd::s32 columns = 0, rows = 0;
    Qd::s32 visibleCount = 0;
    float worldCorners[4][3] = {};
    float localCorners[4][3] = {};
    cCollectionItem items[kMaxItems];
    Qd::s32 itemCount = 0;
    Qd::Matrix_float cells[kMaxItems];
    Qd::s32 cellCount = 0;
    float cellSide = 0;
    float cellCentre[kMaxItems][2] = {};
    cCollectionLayoutCreator* creator = nullptr;
    const cGUIQDTexture* emptyTexture = nullptr; // set by the screen, not owned
    Qd::s32 selection[kMaxSelection] = {};
    Qd::s32 selectionCount = 0;
    Qd::s32 currentIconId = -1;
    static constexpr Qd::s32 kTooltipCapacity = 128;
    Qd::Ucs2 tooltip;

private:
    void Subscribe();
    bool m_subscribed = false;
};
