// The leaderboard screen: the online boards of one table at a time in three
// categories (the table's own board, the arcade board, the wizard board),
// each on its own panel with a list box; a table carousel chooses the
// table, the filter buttons choose the overall list, the list around the
// player's own entry or the friends' list. The shown table becomes the GUI
// skin's table.
#pragma once
#include "game/menus/leaderboard_data.h"
#include "game/menus/screen_base.h"
#include "gui/components/nav_component.h"

class cTableSwitchComponent;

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

class cLBScreen : public cDelayedActivationScreen {
public:
    enum Category : Qd::s32 { Single = 0, Arcade = 1, Wizard = 2, kCategories = 3 };
    enum : Qd::s32 { kCarousel = 0, kOverall = 3, kFriends = 4, kMyScore = 5, kFirstList = 128 };
    static constexpr Qd::s32 kMaxPanels = 4;
    static constexpr Qd::s32 kApplyDelay = 30;
    static constexpr float kIdleShort = 20.0f;
    static constexpr float kIdleLong = 120.0f;

    struct Panel {
        cGUIListBox* list = nullptr;
        cGUIQDMovieNodeOwner root;
        cGUIQDMovieNodeOwner clip;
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
    void OnLeave(Qd::s32 parameter) override;
    bool UpdateLeave(float dt) override;
    void OnStop() override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void BindNodes() override;

    static Qd::Ucs2 GetCategoryText(Qd::s32 category);
    static Qd::Ucs2 GetFilterText(Qd::s32 filter);
    void ApplyTable();
    void ApplyFilter();
    // Shows that category's board on a free panel (the one it has when it
    // is shown already); the index of the panel, -1 without one.
    Qd::s32 AttachPanel(Qd::s32 category);
    void DetachPanel(Qd::s32 panel);
    void DetachAllPanels();
    // Shows the next or previous category.
    void StepCategory(Qd::s32 step);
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
    Qd::s32 filter = cOnlineHighscoreData::Friends;
    Panel panels[kMaxPanels];
    Qd::s32 panelCount = 0;
    cOnlineHighscoreData* data[kCategories] = {};
    Qd::s32 savedFirst[kCategories] = {};
    Qd::s32 savedSelected[kCategories] = {};
    float idleTimer = kIdleShort;
    bool HasFilters = false;
    cTableSwitchComponent* carousel = nullptr;
    cLBScreenFilterButton* filterButtons[3] = {}; // overall, friends, my score

private:
    void SaveList(const Panel& p);
};
