// A screen of online boards on panels that a dial moves: the leaderboard
// screen (a value per category) and the tournament screen (a value per
// tournament). A table carousel chooses the table, the filter buttons the
// overall list, the list around the player's entry or the friends' list;
// the dial's text switch names its value. This base owns the panels'
// attach and detach, the focus among the screen's keyboard handlers, the
// keys, the pad, the drag and the wheel; each screen keeps its own boards,
// its values and what its dial lists.
// Invariant: a value (>= 0) has at most one panel and a panel at most one
// value; attached holds the values with a panel in attach order, -1 past
// the last; current is the value at the dial's centre (-1 none).
// Bounds: at most kMaxPanels panels (the movie's Leaderboard01 on); a panel
// change allocates nothing. The GUI thread only.
#pragma once
#include "game/menus/board_panels.h"
#include "game/menus/leaderboard_data.h"
#include "game/menus/panel_dial_switch.h"
#include "game/menus/screen_base.h"
#include "gui/components/carousel.h"
#include "gui/components/nav_component.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/rti.h"

#include <span>

class cMETROTextSwitch;
class cMETROConnectionIndicatorButton;
class cMETROOnlineStateIndicator;
class cBoardScreen;

// The dial of a board screen's panels: the screen follows its motion and
// its rest; what it lists and what centring a value does are each dial's.
class cBoardDial : public tPanelDialSwitch<cBoardScreen> {
public:
    using tPanelDialSwitch<cBoardScreen>::tPanelDialSwitch;

protected:
    void OnScreenMotionBegin() override;
    void OnScreenSettled() override;
};

// A board dial class's register step: its parents and its touch area.
template <class Dial> void menuRegisterBoardDialRTI(tClassRTI& rti)
{
    rti.AddParent(cLinearSwitchBaseComponent::GetStaticClassRTI());
    rti.AddParent(cDialSwitchBaseComponent::GetStaticClassRTI());
    cDialSwitchBaseComponent::RegisterRTI<Dial>(rti);
}

// A filter button: "Area", "Caption" (half transparent unless chosen) and
// "Selection" (shown while focused).
class cLBScreenFilterButton : public cBasicNavComponent {
public:
    cLBScreenFilterButton();
    cLBScreenFilterButton(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void BindNodes() override;
    void Activate() override;
    void Deactivate() override;
    void Stop() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;
    void SetChosen(bool on);
    void UpdateCaption();

    cGUIQDMovieNodeOwner area;
    cGUIQDMovieNodeOwner caption;
    cGUIQDMovieNodeOwner selection;
    Qd::u8 chosen = 0;
    float shownAlpha = -1.0f;
};

// One of a board screen's own keyboard handlers (the filters' or the lists'):
// its keys reach the screen with the handler's mode, and taking the keyboard
// focus moves the navigation focus there.
struct sBoardKeys {
    cBoardScreen* screen = nullptr;
    Qd::s32 mode = 0;
    bool HandleKey(const GUI::sGUIKeyEvent& e);
    void OnFocusGained();
    void OnFocusLost() {}
};

class cBoardScreen : public cDelayedActivationScreen {
public:
    enum : Qd::s32 {
        kCarousel = 0,
        kDial = 1,
        kDialText = 2,
        kOverall = 3,
        kFriends = 4,
        kMyScore = 5,
        kConnection = 7,
        kOnlineState = 8,
        kFirstList = 128
    };
    static constexpr Qd::s32 kMaxPanels = 4;
    // Frames between the table carousel's choice and its boards.
    static constexpr Qd::s32 kApplyDelay = 30;
    // Which of the screen's keyboard handlers has the keys: the table
    // carousel's, the filter buttons' or the lists' (with the dial).
    enum KeyboardMode : Qd::s32 { KeysCarousel = 0, KeysFilters = 1, KeysLists = 2 };

    struct Panel : sBoardPanel {
        Qd::s32 value = -1; // -1 free
        cOnlineHighscoreData* board = nullptr; // the board shown while attached
    };
    // Where a panel's list stood.
    struct sListPlace {
        Qd::s32 first = 0;
        Qd::s32 selected = 0;
    };
    // A place per value is kept at every detach; a place per panel only when
    // the screen leaves, and is clamped to the board it comes back on.
    enum PlaceKeying : Qd::u8 { PlacePerValue, PlacePerPanel };
    // What differs between the screens' set-ups.
    struct sKind {
        const char* name = "";
        Qd::u8 tableListing = 0; // the table carousel's (cTableSwitchComponent's)
        cTableSwitchComponent::EntryCallback tables = nullptr;
        PlaceKeying places = PlacePerValue;
        bool dialStepsOnRepeats = false;
    };

    ~cBoardScreen() override;
    // A board screen class's register step: its parents and properties.
    static void RegisterScreenRTI(class tClassRTI& rti);

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void BindNodes() override;
    void OnEnter(Qd::s32 parameter) override;
    void OnActivated() override;
    bool UpdateEnter(float dt) override;
    void UpdateActive(float dt) override;
    void OnRender() override;
    void OnLeave(Qd::s32 parameter) override;
    bool UpdateLeave(float dt) override;
    void OnStop() override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool HandleKeyboardKey(const GUI::sGUIKeyEvent& key) override;
    void OnKeyboardFocusGained() override { OnModeFocusGained(KeysCarousel); }
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    // A keyboard code through the handler of that mode (Tab moves between
    // the carousel's, the filters' and the lists' handlers).
    bool HandleModeKey(Qd::s32 mode, const GUI::sGUIKeyEvent& key);
    void OnModeFocusGained(Qd::s32 mode);
    // Going offline leaves the screen with the go-online prompt.
    static void OnOnlineStateChanged(void* self);

    // The filter a visit starts on.
    Qd::s32 FirstFilter() const;
    void ApplyFilter();
    // Shows that value's board on a free panel (the one it has when it is
    // shown already); the index of the panel, -1 without one.
    Qd::s32 AttachPanel(Qd::s32 value);
    void DetachPanel(Qd::s32 panel);
    void DetachAllPanels();
    // Places the panels' two far transforms from the main model's dummies.
    void PlacePanels();
    void MovePanel(Qd::s32 value, float t);
    // The panels beside the current one show only while the dial moves.
    void ShowSidePanels();
    // The dial begins to move and comes to rest.
    void OnDialMotionBegin();
    void OnDialSettled();
    // The attached panel of a value (-1 none).
    Qd::s32 PanelOf(Qd::s32 value) const;
    const Panel& PanelAt(Qd::s32 i) const { return panels[i]; }
    Qd::s32 PanelCount() const { return panelCount; }
    void FocusCurrentList();

    cGUIQDMovieNodeOwner mainNode;
    cGUIQDMovieNodeOwner filterAnim;
    cGUIQDMovieNodeOwner headerAnim;
    cGUIQDMovieNodeOwner tableSwitchAnim;
    Qd::s32 shownTable = -1;
    Qd::s32 tableIndex = -1;
    Qd::s32 applyCountdown = 0;
    Qd::s32 filter = cOnlineHighscoreData::AroundPlayer;
    Qd::s32 current = -1;
    Qd::s32 dialMoving = 0;
    float backgroundStartPhase = 0.0f;
    float dialStartPosition = 0.0f;
    bool HasFilters = false;
    Panel panels[kMaxPanels];
    Qd::s32 panelCount = 0;
    Qd::s32 attached[kMaxPanels] = {-1, -1, -1, -1};
    Qd::s32 keyboardMode = KeysLists;
    sBoardKeys filterOwner{this, KeysFilters};
    sBoardKeys listOwner{this, KeysLists};
    GUI::tGUIFocusableKeyboardEventHandler<sBoardKeys> filterKeys{&filterOwner};
    GUI::tGUIFocusableKeyboardEventHandler<sBoardKeys> listKeys{&listOwner};
    cTableSwitchComponent* carousel = nullptr;
    cBoardDial* dial = nullptr;
    cMETROTextSwitch* dialText = nullptr;
    cLBScreenFilterButton* filterButtons[3] = {}; // overall, friends, my score
    cMETROConnectionIndicatorButton* connection = nullptr;
    cMETROOnlineStateIndicator* onlineState = nullptr;

protected:
    explicit cBoardScreen(const sKind& kind);

    // ---- Each screen's own.
    // The dial, made at the path and id given.
    virtual cBoardDial* CreateDial(cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id) = 0;
    // The dial's text switch just made (before it is linked to the dial).
    virtual void SetUpDialText(cMETROTextSwitch& text, bool mirrored) = 0;
    // At activation, once the panels are free and the filter applied: the
    // table, the dial's start and the components that go with them.
    virtual void StartBoards() = 0;
    // The table carousel's choice has waited kApplyDelay frames.
    virtual void OnTableChosen() = 0;
    // Every board the screen keeps (the ones not made yet are null).
    virtual std::span<cOnlineHighscoreData* const> Boards() const = 0;
    // The board the panel shows for the value, ready to bind; null when the
    // value has none.
    virtual cOnlineHighscoreData* BoardFor(Qd::s32 panel, Qd::s32 value) = 0;
    // Each frame, after the table's countdown and before the background.
    virtual void AdvanceWhenIdle(float) {}
    // The player acted on the screen, or the filter or the dial changed.
    virtual void OnActivity() {}
    // The dial came to rest with the current panel at the centre.
    virtual void OnDialRest() { FocusCurrentList(); }

private:
    Qd::s32 PlaceIndex(Qd::s32 panel) const;
    void SavePlace(Qd::s32 panel);
    void RestorePlace(Qd::s32 panel);
    void BindPanelNodes();
    void ApplyClips();
    // The step toward a value's panel: the dial's entries in its order.
    void StepToward(Qd::s32 value);
    void AddOwnKeyboardHandlers();
    void RemoveOwnKeyboardHandlers();

    sKind m_kind;
    sListPlace m_places[kMaxPanels];
};
