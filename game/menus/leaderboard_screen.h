// The leaderboard screen: the online boards of one table at a time in three
// categories (the table's own board, the arcade board, the wizard board),
// each on its own panel with a list box and a scroll bar; the panels sit on
// a horizontal carousel (a dial switch) with the neighbours half visible,
// the category text switch follows it; a table carousel chooses the table,
// the filter buttons choose the overall list, the list around the player's
// own entry or the friends' list. Left alone, the carousel advances by
// itself. The shown table becomes the GUI skin's table.
#pragma once
#include "game/menus/board_panels.h"
#include "game/menus/leaderboard_data.h"
#include "game/menus/screen_base.h"
#include "game/menus/panel_dial_switch.h"
#include "gui/components/linear_switch.h"
#include "gui/components/nav_component.h"
#include "gui/framework/clip_player.h"

class cTableSwitchComponent;
class cMETROTextSwitch;
class cMETROScrollBarComponent;
class cMETROConnectionIndicatorButton;
class cMETROOnlineStateIndicator;
class cLBScreen;

// The category carousel: five entries one panel step wide, an end marker
// (-2), the three categories and another end marker; the entry under the
// window centre is the current category.
class cLBScreenDialSwitch : public tPanelDialSwitch<cLBScreen> {
public:
    static constexpr Qd::s32 kEntries = 5;

    cLBScreenDialSwitch();
    cLBScreenDialSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void MeasureItems() override;

    // The category to start on at the next layout; -1 none, -2 the first.
    Qd::s32 requestedCategory = -1;

protected:
    void OnScreenMotionBegin() override;
    void OnScreenSettled() override;
    bool OnValueCentred(Qd::s32 category) override;
};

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
template <class Screen> struct tBoardKeys {
    Screen* screen = nullptr;
    Qd::s32 mode = 0;
    bool HandleKey(const GUI::sGUIKeyEvent& e) { return screen && screen->HandleModeKey(mode, e); }
    void OnFocusGained()
    {
        if (screen)
            screen->OnModeFocusGained(mode);
    }
    void OnFocusLost() {}
};

class cLBScreen : public cDelayedActivationScreen {
public:
    enum Category : Qd::s32 { Single = 0, Arcade = 1, Wizard = 2, kCategories = 3 };
    enum : Qd::s32 { kCarousel = 0, kOverall = 3, kFriends = 4, kMyScore = 5, kFirstList = 128 };
    static constexpr Qd::s32 kMaxPanels = 4;
    static constexpr Qd::s32 kApplyDelay = 30;
    static constexpr float kIdleShort = 20.0f;
    static constexpr float kIdleLong = 120.0f;

    // Which of the screen's keyboard handlers has the keys: the table
    // carousel's, the filter buttons' or the lists' (with the dial).
    enum KeyboardMode : Qd::s32 { KeysCarousel = 0, KeysFilters = 1, KeysLists = 2 };
    enum : Qd::s32 { kDial = 1, kCategoryText = 2, kConnection = 7, kOnlineState = 8 };

    struct Panel : sBoardPanel {
        Qd::s32 category = -1; // -1 free
    };

    cLBScreen();
    ~cLBScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(class tClassRTI& rti);

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnEnter(Qd::s32 parameter) override;
    void OnActivated() override;
    bool UpdateEnter(float dt) override;
    void UpdateActive(float dt) override;
    void ShowSidePanels();
    void OnLeave(Qd::s32 parameter) override;
    // Going offline leaves the screen with the go-online prompt.
    static void OnOnlineStateChanged(void* self);
    bool UpdateLeave(float dt) override;
    void OnStop() override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool HandleKeyboardKey(const GUI::sGUIKeyEvent& key) override;
    void OnKeyboardFocusGained() override { OnModeFocusGained(KeysCarousel); }
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    void OnRender() override;
    void BindNodes() override;
    // A keyboard code through the handler of that mode (Tab moves between
    // the carousel's, the filters' and the lists' handlers).
    bool HandleModeKey(Qd::s32 mode, const GUI::sGUIKeyEvent& key);
    void OnModeFocusGained(Qd::s32 mode);

    static Qd::Ucs2 GetCategoryText(Qd::s32 category);
    static Qd::Ucs2 GetFilterText(Qd::s32 filter);
    void ApplyTable();
    void ApplyFilter();
    // The filter a visit starts on.
    Qd::s32 FirstFilter() const;
    // Shows that category's board on a free panel (the one it has when it
    // is shown already); the index of the panel, -1 without one.
    Qd::s32 AttachPanel(Qd::s32 category);
    void DetachPanel(Qd::s32 panel);
    void DetachAllPanels();
    // Places the panels' two far transforms from the main model's dummies.
    void PlacePanels();
    void MovePanel(Qd::s32 category, float t);
    // The carousel begins to move and comes to rest.
    void OnCarouselMotionBegin();
    void OnCarouselSettled();
    // The attached panel of a category (-1 none).
    Qd::s32 PanelOf(Qd::s32 category) const;
    cOnlineHighscoreData* Data(Qd::s32 category) const { return data[category]; }
    const Panel& PanelAt(Qd::s32 i) const { return panels[i]; }
    Qd::s32 PanelCount() const { return panelCount; }

    cGUIQDMovieNodeOwner mainNode;
    cGUIQDMovieNodeOwner filterAnim;
    cGUIQDMovieNodeOwner headerAnim;
    cGUIQDMovieNodeOwner tableSwitchAnim;
    cGUIQDMovieNodeOwner categoryText;
    Qd::s32 shownTable = -1;
    Qd::s32 tableIndex = -1;
    Qd::s32 applyCountdown = 0;
    Qd::s32 currentCategory = 0;
    Qd::s32 filter = cOnlineHighscoreData::AroundPlayer;
    Panel panels[kMaxPanels];
    Qd::s32 panelCount = 0;
    cOnlineHighscoreData* data[kCategories] = {};
    Qd::s32 savedFirst[kCategories] = {};
    Qd::s32 savedSelected[kCategories] = {};
    float idleTimer = kIdleShort;
    bool HasFilters = false;
    cTableSwitchComponent* carousel = nullptr;
    cLBScreenDialSwitch* dial = nullptr;
    cMETROTextSwitch* categorySwitch = nullptr;
    cLBScreenFilterButton* filterButtons[3] = {}; // overall, friends, my score
    cMETROConnectionIndicatorButton* connection = nullptr;
    cMETROOnlineStateIndicator* onlineState = nullptr;
    Qd::s32 keyboardMode = KeysLists;
    tBoardKeys<cLBScreen> filterOwner{this, KeysFilters};
    tBoardKeys<cLBScreen> listOwner{this, KeysLists};
    GUI::tGUIFocusableKeyboardEventHandler<tBoardKeys<cLBScreen>> filterKeys{&filterOwner};
    GUI::tGUIFocusableKeyboardEventHandler<tBoardKeys<cLBScreen>> listKeys{&listOwner};
    Qd::s32 carouselMoving = 0;
    float backgroundStartPhase = 0.0f;
    float carouselStartPosition = 0.0f;
    // Categories in attachment order (-1 past the last).
    Qd::s32 attached[kCategories] = {-1, -1, -1};

private:
    void SaveList(const Panel& p);
    void AddOwnKeyboardHandlers();
    void RemoveOwnKeyboardHandlers();
    void BindPanelNodes();
    void ApplyClips();
    void FocusCurrentList();
};
