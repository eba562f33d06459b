// The list box: a window of rows over a handler's list of data items. It
// owns the rows (through a component group), the selection and the window
// position; the handler makes the rows and fills them. With scrolling rows
// there is one extra row above and below the window and the rows scroll
// smoothly under a drag, the wheel or a glide ("RowScrollAnim" shifts them
// by a fraction of a row).
#pragma once
#include "engine/core/shared_object.h"
#include "gui/components/list_box_scroller.h"
#include "gui/components/nav_component.h"
#include "gui/components/nav_sounds.h"
#include "gui/components/scroll_bar.h"

class cGUIListBox : public cBasicNavComponent {
public:
    // Events reported to the owner group besides the navigable ones.
    static constexpr Qd::s32 kEventClicked = 0;
    static constexpr Qd::s32 kEventFocusGained = 1;
    static constexpr Qd::s32 kEventFocusLost = 2;
    static constexpr Qd::s32 kEventChanged = 3;
    static constexpr Qd::s32 kEventRowPicked = 1001;
    // Set while a key was handled this frame.
    static constexpr Qd::u32 kKeyHandled = 0x80;

    // The data side: counted; its data version changes when the items do, its
    // reset stamp when the list should start again at item 0.
    class cHandlerInterface : public Qd::SharedObject {
    public:
        virtual Qd::s32 GetItemCount() = 0;
        virtual Qd::s32 CreateRows(GUI::cGUIComponentGroup& rows, GUI::cGUITouchHandlerList& handlers,
                                   cGUIQDMovieNodeOwner& node) = 0;
        virtual Qd::s32 BindRows(GUI::cGUIComponentGroup& rows, GUI::cGUITouchHandlerList& handlers,
                                 cGUIQDMovieNodeOwner& node) = 0;
        virtual void BeginRefresh() {}
        // data may be -1 or N and beyond for the extra rows.
        virtual void FillRow(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 data, bool selected) = 0;
        virtual void EndRefresh() {}
        virtual void OnScroll(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 data) {}
        virtual void OnFocusGained(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 data) {}
        virtual void OnFocusLost(GUI::cGUIComponentGroup& rows, Qd::s32 row, Qd::s32 data) {}
        virtual bool HandleKey(const GUI::sGUIKeyEvent& event) { return false; }

        Qd::s32 dataVersion = 0;
        Qd::s32 resetStamp = 0;
    };

    struct sSettings {
        Qd::s32 selectKey = GUI::kGUIKeyAccept;
        Qd::s32 previousKey = GUI::kGUIKeyUp;
        Qd::s32 nextKey = GUI::kGUIKeyDown;
        Qd::u8 wrap = 1;
        Qd::u8 scrollingRows = 1;
        Qd::u8 selectionOnlyWhileFocused = 1;
        Qd::u8 scrollOnly = 0;
        float firstRowThreshold = 2.0f;
        float lastRowThreshold = -1.0f;
        Qd::s32 visibleRows = 0;
    };
    static void DefaultSettings(sSettings& settings) { settings = sSettings{}; }

    cGUIListBox();
    cGUIListBox(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, cHandlerInterface* handler,
                const sSettings& settings, Qd::s32 id);
    ~cGUIListBox() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    // The group's load step makes the rows; its start step binds the nodes.
    void OnGroupLoad() override;
    void OnGroupStart() override;
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void AttachMovie(cGUIQDMovie* movie) override;
    void BindNodes() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    bool OnTouch(const GUI::sGUITouchEvent& event) override;
    void OnTouchBegin(Qd::s32 touchId) override;
    void OnTouchEnd(Qd::s32 touchId) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    // The list box itself never captures a touch: its rows and scroller do.
    bool HitTest(const GUI::sGUITouchEvent&) override { return false; }
    void CollectTouchHandlers(GUI::cGUITouchHandlerList& list) override;
    virtual bool IsMoving();

    void SetHandler(cHandlerInterface* handler);
    void Refresh();
    void SelectItem(Qd::s32 index);
    void ScrollTo(Qd::s32 row, Qd::s32 first);
    void SetSelectedRow(Qd::s32 row);
    void GoToIndex(Qd::s32 index);
    void StepForward(bool repeat);
    void StepBack(bool repeat);
    void PageForward(bool repeat);
    void PageBack(bool repeat);
    void ScrollToFraction(float x);
    // The scroller's settings (a screen sets them before Init).
    void InitScroller(const GUI::sGUIListScrollerSettings& settings);

    // Scroll-bar answers.
    float ScrollPosition();
    float PageRatio();
    bool CanScroll();
    void ScrollBarStepForward();
    void ScrollBarStepBack();

    Qd::s32 ItemCount() { return handler ? std::max(handler->GetItemCount(), 0) : 0; }
    Qd::s32 SelectedIndex() const { return firstIndex + selectedRow; }
    cGUIScrollBar::cScrollableInterface* ScrollTarget() { return &scrollTarget; }

    Qd::s32 seenDataVersion = -1;
    Qd::s32 seenResetStamp = -1;
    cHandlerInterface* handler = nullptr; // counted
    GUI::cGUIComponentGroup rows;
    GUI::cGUITouchHandlerList rowHandlers;
    sSettings settings;
    Qd::s32 selectedRow = 0;
    Qd::s32 firstIndex = 0;
    Qd::u8 jumping = 0;
    GUI::sGUIListScroller scroller;
    // The scroller's drag area; a touch on it marks the list box touched.
    class cScrollArea : public GUI::cGUITouchArea {
    public:
        explicit cScrollArea(cGUIListBox* box) : box(box) {}
        void OnPress(Qd::s32 touchId) override { box->OnTouchBegin(touchId); }
        void OnRelease(Qd::s32 touchId) override { box->OnTouchEnd(touchId); }
        cGUIListBox* box;
    };
    cScrollArea scrollArea{this};
    tBasicScrollBarTarget<cGUIListBox> scrollTarget{this};
    cGUIQDMovieNodeOwner rowAnim;
    cGUIQDMovieNodeOwner spareNode;

private:
    static void RowEvent(void* target, Qd::s32 kind, Qd::s32 id);
    void OnRowEvent(Qd::s32 kind, Qd::s32 rowId);
    Qd::s32 HandlerRow(Qd::s32 row) const { return settings.scrollingRows ? row + 1 : row; }
    bool ShowsSelection() const;
    void UpdateScrollRange();
    void ResetRowFraction();
    void SetRowAnim(float fraction);
    void Report(Qd::s32 kind);
    void PlayNavigation();
    void TakeRows(Qd::s32 made);
    bool FractionShows() const { return settings.scrollingRows && scroller.fraction > 0.000001f; }
};
