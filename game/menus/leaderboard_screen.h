// The leaderboard screen: the online boards of one table at a time in three
// categories (the table's own board, the arcade board, the wizard board),
// each on its own panel of the board screen's dial, the category text
// switch following it. Left alone, the dial advances by itself. The shown
// table becomes the GUI skin's table.
#pragma once
#include "game/menus/board_screen.h"

class cLBScreen;

// The category carousel: five entries one panel step wide, an end marker
// (-2), the three categories and another end marker; the entry under the
// window centre is the current category.
class cLBScreenDialSwitch : public cBoardDial {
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
    bool OnValueCentred(Qd::s32 category) override;
};

class cLBScreen : public cBoardScreen {
public:
    enum Category : Qd::s32 { Single = 0, Arcade = 1, Wizard = 2, kCategories = 3 };
    static constexpr float kIdleShort = 20.0f;
    static constexpr float kIdleLong = 120.0f;

    cLBScreen();
    ~cLBScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Start() override;
    void OnEnter(Qd::s32 parameter) override;
    void OnLeave(Qd::s32 parameter) override;

    static Qd::Ucs2 GetCategoryText(Qd::s32 category);
    static Qd::Ucs2 GetFilterText(Qd::s32 filter);
    // The shown table's boards in the categories.
    void ApplyTable();
    cOnlineHighscoreData* Data(Qd::s32 category) const { return data[category]; }

    cOnlineHighscoreData* data[kCategories] = {};
    // Seconds left before the dial advances by itself (negative: never).
    float idleTimer = kIdleShort;

protected:
    cBoardDial* CreateDial(cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id) override;
    void SetUpDialText(cMETROTextSwitch& text, bool mirrored) override;
    void StartBoards() override;
    void OnTableChosen() override { ApplyTable(); }
    std::span<cOnlineHighscoreData* const> Boards() const override { return data; }
    cOnlineHighscoreData* BoardFor(Qd::s32 panel, Qd::s32 category) override;
    void AdvanceWhenIdle(float dt) override;
    void OnActivity() override { idleTimer = kIdleLong; }
    void OnDialRest() override;
};
