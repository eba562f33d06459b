// The list fixture screen (tests/fixtures/gui/screens/list_fixture/): a list box of
// seven rows with its scroll bar and a horizontal dial switch of five
// items, shown by a screen layer through the kit's screen handler, with
// input through the GUI's own translator. The row handler and the dial's
// items are the fixture's own: rows are the movie's text nodes Row0..Row8,
// dial items the text nodes Item0..Item4 moved along the dial's "Area".
#pragma once
#include "gui/components/dial_switch.h"
#include "gui/components/linear_switch.h"
#include "gui/components/list_box.h"
#include "gui/components/scroll_bar.h"
#include "tests/gui_components/kit/kit.h"

#include <memory>
#include <string>
#include <vector>

namespace listfix {

// N items "Item 1".."Item N"; rows are text nodes named Row0, Row1, ...
class FixtureRows : public cGUIListBox::cHandlerInterface {
public:
    explicit FixtureRows(Qd::s32 items, Qd::s32 rows = 9) : items(items), rowCount(rows) {}
    Qd::s32 GetItemCount() override { return items; }
    Qd::s32 CreateRows(GUI::cGUIComponentGroup& g, GUI::cGUITouchHandlerList& h, cGUIQDMovieNodeOwner& n) override
    {
        return BindRows(g, h, n);
    }
    Qd::s32 BindRows(GUI::cGUIComponentGroup&, GUI::cGUITouchHandlerList&, cGUIQDMovieNodeOwner& node) override;
    void BeginRefresh() override { ++refreshes; }
    void FillRow(GUI::cGUIComponentGroup&, Qd::s32 row, Qd::s32 data, bool selected) override;
    // The highlight follows the selection, as a leaderboard's rows do.
    void OnScroll(GUI::cGUIComponentGroup& g, Qd::s32 row, Qd::s32 data) override
    {
        scrolls.push_back({row, data});
        Highlight(g, row);
    }
    void OnFocusGained(GUI::cGUIComponentGroup& g, Qd::s32 row, Qd::s32 data) override
    {
        focus.push_back({row, data});
        Highlight(g, row);
    }
    void OnFocusLost(GUI::cGUIComponentGroup& g, Qd::s32, Qd::s32) override { Highlight(g, -1); }
    void Highlight(GUI::cGUIComponentGroup& g, Qd::s32 row);
    bool HandleKey(const GUI::sGUIKeyEvent& e) override { return e.key == consumedKey; }

    // What each row shows: its data index (-1 for an empty row) and selection.
    std::vector<Qd::s32> shown;
    std::vector<bool> selected;
    std::vector<cGUIQDMovieNodeOwner*> texts;
    std::vector<std::unique_ptr<cGUIQDMovieNodeOwner>> owners;
    std::vector<std::pair<Qd::s32, Qd::s32>> scrolls, focus;
    Qd::s32 items;
    Qd::s32 rowCount;
    Qd::s32 refreshes = 0;
    Qd::s32 consumedKey = -100;
};

// A horizontal linear or circular dial of equal items, each drawn by one
// text node of the movie.
template <class Base> class FixtureDial : public Base {
public:
    FixtureDial(GUI::cGUIComponentGroup* g, cGUIQDMovie* m, const char* path, Qd::s32 id, Qd::s32 items = 5,
                float size = 0.8f)
        : Base(g, m, Qd::qdStringFromText(path), id), count(items), itemSize(size)
    {
        this->axis = cDialSwitchBaseComponent::Horizontal;
        // From rest a key step carries the strip about one item (braking
        // distance 9 * 9 / 2 / 50 = 0.81).
        this->keySpeed = 9.0f;
        this->totalLength = itemSize * static_cast<float>(count);
        this->motion.maxSpeed = 15.0f;
        this->motion.acceleration = 50.0f;
        this->motion.deceleration = 50.0f;
    }
    bool HandleKey(const GUI::sGUIKeyEvent& e) override
    {
        if (e.kind == GUI::sGUIKeyEvent::Held)
            return false;
        if (e.key == GUI::kGUIKeyRight)
            this->Next();
        else if (e.key == GUI::kGUIKeyLeft)
            this->Prev();
        else
            return false;
        return true;
    }
    void OnSettled() override { settled.push_back(GetCurrentIndex()); }
    Qd::s32 GetCurrentIndex() override
    {
        float candidate = this->position;
        Qd::s32 s = this->FindNearestSlot(candidate);
        return s >= 0 ? this->slots[static_cast<size_t>(s)].item : -1;
    }
    void MeasureItems() override { this->totalLength = itemSize * static_cast<float>(count); }
    void ReleaseAllItemVisuals(bool) override
    {
        for (size_t i = 0; i < this->slots.size(); ++i)
            ReleaseItemVisual(static_cast<Qd::s32>(i));
    }
    void ReleaseItemVisual(Qd::s32 slot) override;
    void CreateItemVisual(cDialSwitchBaseComponent::sSlot& slot, float lapOffset) override;
    void PlaceItemVisual(cDialSwitchBaseComponent::sSlot& slot, float offset, float position) override;
    Qd::s32 GetItemCount() override { return count; }
    cDialSwitchBaseComponent::sExtent GetItemExtent(Qd::s32 i) override
    {
        return {itemSize * (static_cast<float>(i) + 0.5f), itemSize};
    }

    Qd::s32 count;
    float itemSize;
    std::vector<Qd::s32> settled;
    // The item each visible slot shows, and the visuals made in total.
    Qd::s32 visualsMade = 0;
};

// The list fixture's screen layer with the kit's screen handler.
class Run {
public:
    explicit Run(kit::ComponentScreen::Builder build, Qd::s32 width = 640, Qd::s32 height = 360);
    Run(kit::ComponentScreen::Builder build, Qd::GpuSystem& system, std::unique_ptr<Qd::OsWindow> window,
        Qd::s32 width, Qd::s32 height);
    ~Run();

    bool ok() const { return m_ok; }
    const std::string& why() const { return m_why; }
    void step();
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            step();
    }
    int stepUntil(const std::function<bool()>& done, int limit = 600);
    void pressPad(Qd::u32 bits);
    void holdPad(Qd::u32 bits, int frames);
    void touchDown(float x, float y, Qd::s32 id = 1);
    void touchUp();
    void mouseTo(Qd::s32 x, Qd::s32 y);
    void wheel(Qd::s32 n);
    // A finger drag from (x0, y0) to (x1, y1) (screen fractions) over frames
    // updates, then lifted.
    void drag(float x0, float y0, float x1, float y1, int frames);
    // The screen fraction of a rectangle node's centre.
    bool NodeFraction(const char* path, float& x, float& y);
    kit::ComponentScreen& screen() { return *m_handler; }
    cGUIQDMovie* movie();
    cTEVScreenLayer* layer() { return m_layer; }
    Qd::DisplayManager& displayManager() { return *m_dm; }

    kit::ScriptedInput input;
    kit::RecordingSounds sounds;

private:
    void Start(kit::ComponentScreen::Builder build, Qd::GpuSystem& system, std::unique_ptr<Qd::OsWindow> window,
               Qd::s32 width, Qd::s32 height);
    std::unique_ptr<Qd::GpuSystem> m_ownSystem;
    std::unique_ptr<Qd::Display> m_display;
    std::unique_ptr<Qd::DisplayManager> m_dm;
    cGUIConfigReader m_reader;
    cTEVScreenLayer* m_layer = nullptr;
    GUI::cGUIScreen* m_screen = nullptr;
    kit::ComponentScreen* m_handler = nullptr;
    Qd::s32 m_width = 0, m_height = 0;
    bool m_ok = false;
    std::string m_why;
};

// The fixture's standard contents: a list box (id 1) over rows of the given
// item count with a scroll bar (id 2), then a circular dial (id 3).
struct Screen {
    cGUIListBox* list = nullptr;
    cGUIScrollBar* bar = nullptr;
    FixtureDial<cDialSwitchBaseComponent>* dial = nullptr;
    FixtureRows* rows = nullptr; // owned by the list box
    // The scroller's drag area, "Root.Screen.List.Area".
    std::unique_ptr<cGUIQDMovieNodeOwner> dragArea = std::make_unique<cGUIQDMovieNodeOwner>();
};
kit::ComponentScreen::Builder buildStandard(Screen& out, Qd::s32 items, const cGUIListBox::sSettings& settings = {});

} // namespace listfix
