// The statistics screen: the audit counters of the table being played, on
// two panels, one with the values since the last reset and one with the
// all-time values, each a scrolling list of name and value rows.
#pragma once
#include "game/menus/multi_panel_screen.h"
#include "gui/components/list_box.h"

class GLTable;

// What the statistics screen reads of the program.
struct cStatisticsServices {
    // The logic root of the table being played (null: none).
    GLTable* (*runningTable)() = nullptr;
};
cStatisticsServices& menuStatisticsServices();

// The rows of one list: "Row01", "Row02", ... of the list's row container,
// each with "BackgroundOn", "BackgroundOff", "Name" and "Value".
class cStatisticsData : public cGUIListBox::cHandlerInterface {
public:
    struct Row {
        cGUIQDMovieNodeOwner backgroundOn;
        cGUIQDMovieNodeOwner backgroundOff;
        cGUIQDMovieNodeOwner name;
        cGUIQDMovieNodeOwner value;
    };
    static constexpr Qd::s32 kMaxRows = 99;

    explicit cStatisticsData(bool allTime) : allTime(allTime) {}
    Qd::s32 GetItemCount() override;
    Qd::s32 CreateRows(GUI::cGUIComponentGroup& rows, GUI::cGUITouchHandlerList& handlers,
                       cGUIQDMovieNodeOwner& node) override;
    Qd::s32 BindRows(GUI::cGUIComponentGroup& rows, GUI::cGUITouchHandlerList& handlers,
                     cGUIQDMovieNodeOwner& node) override;
    void FillRow(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 item, bool selected) override;
    void OnFocusGained(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 item) override;
    void OnFocusLost(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 item) override;
    // The running table again; the list shows the data anew.
    void Refresh();
    void ApplyClip();

    // The counter's name and value texts (false for an item out of range).
    bool ItemTexts(Qd::s32 item, Qd::Ucs2& name, Qd::Ucs2& value);

    GLTable* table = nullptr;
    bool allTime;
    std::vector<std::unique_ptr<Row>> rows;
    cGUIQDMovieNodeOwner clipArea;
    Qd::s32 selectedRow = -1;

private:
    void Highlight(Qd::s32 row, bool on);
};

class cStatisticsScreen : public cMETROMultiPanelScreen {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(class tClassRTI& rti);
    cStatisticsScreen();
    ~cStatisticsScreen() override;

    void OnEnter(Qd::s32 parameter) override;
    void OnEntered() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnRender() override;
    void BindNodes() override;
    void BuildPanels() override;

    cStatisticsData* allTimeData = nullptr;
    cStatisticsData* lastResetData = nullptr;
    Qd::s32 tableId = -1;
    cGUIQDMovieNodeOwner scrollArea1;
    cGUIQDMovieNodeOwner scrollArea2;
    Qd::s32 PanelAllTimeID = 1;
    Qd::s32 PanelLastResetID = 0;
};
