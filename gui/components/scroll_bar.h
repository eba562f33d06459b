// Scroll bars: a thumb that follows a scrollable target's position, a track
// the player drags it along, and two optional step buttons. The bar talks to
// its target only through cScrollableInterface and shows itself only while
// the target can scroll. The animated bar scrubs a "PosAnim" animation
// instead of moving the thumb.
#pragma once
#include "gui/components/touch_areas.h"

#include <memory>

class cGUIScrollBar : public tBasicTouchComponent<cGUIScrollBarTouchArea> {
public:
    // Flag bits of the bar.
    static constexpr Qd::u32 kShown = 0x20;
    static constexpr Qd::u32 kAnimateOnDeactivate = 0x40;

    class cScrollableInterface {
    public:
        virtual ~cScrollableInterface() = default;
        virtual void ScrollTo(float fraction) = 0;
        virtual float GetPosition() = 0;
        virtual float GetPageRatio() = 0;
        virtual bool CanScroll() = 0;
        virtual void StepForward() = 0;
        virtual void StepBack() = 0;
    };

    class cTouchButtonInterface : public GUI::cGUIBasicTouchButton::cGUITouchButtonTarget {
    public:
        explicit cTouchButtonInterface(cGUIScrollBar* bar) : bar(bar) {}
        void Clicked(Qd::s32 buttonId) override { bar->OnButton(buttonId); }
        bool IsEnabled() override { return bar->CanUseButtons(); }
        cGUIScrollBar* bar;
    };

    cGUIScrollBar();
    cGUIScrollBar(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id,
                  Qd::s32 axis = GUI::cGUITouchAreaBase::Vertical);
    cGUIScrollBar(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id,
                  Qd::s32 axis = GUI::cGUITouchAreaBase::Vertical);
    ~cGUIScrollBar() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    // The group's start step: the nodes, then the bar-touch area.
    void OnGroupStart() override;
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void AttachMovie(cGUIQDMovie* movie) override;
    void BindNodes() override;
    void CollectTouchHandlers(GUI::cGUITouchHandlerList& list) override;

    virtual void SetTarget(cScrollableInterface* target);
    virtual void Show(bool instant);
    virtual void Hide(bool instant);
    virtual void SetThumbPosition(float fraction);
    virtual float GetDragPosition();
    virtual void OnButton(Qd::s32 buttonId);
    virtual bool CanUseButtons();

    void SetAnimateOnDeactivate(bool on) { on ? flags |= kAnimateOnDeactivate : flags &= ~kAnimateOnDeactivate; }
    bool IsShown() const { return (flags & kShown) != 0; }

    cGUIQDMovieNodeOwner thumb;
    cGUIQDMovieNodeOwner bar;
    cGUIQDMovieNodeOwner barTouch;
    cGUIQDMovieNodeOwner background;
    cGUIQDMovieNodeOwner anim;
    cScrollableInterface* target = nullptr; // not owned
    Qd::s32 axis = GUI::cGUITouchAreaBase::Vertical;
    std::unique_ptr<GUI::cGUIAnimatedTouchButton> nextButton;
    std::unique_ptr<GUI::cGUIAnimatedTouchButton> prevButton;
    cTouchButtonInterface buttonTarget{this};
    Qd::u8 thumbDragging = 0;

protected:
    void MakeButtons();
    void BindArea();
    void SetButtonsEnabled(bool on);
    void ShowButtons(bool on);
    float BarHeight() const;
};

class cGUIAnimatedScrollBar : public cGUIScrollBar {
public:
    using cGUIScrollBar::cGUIScrollBar;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void BindNodes() override;
    void SetThumbPosition(float fraction) override;

    cGUIQDMovieNodeOwner posAnim;
};

// The scroll-bar interface over a component that answers ScrollPosition,
// PageRatio, CanScroll, ScrollTo-by-fraction and the two steps.
template <class T> class tBasicScrollBarTarget : public cGUIScrollBar::cScrollableInterface {
public:
    explicit tBasicScrollBarTarget(T* owner) : owner(owner) {}
    void ScrollTo(float fraction) override { owner->ScrollToFraction(fraction); }
    float GetPosition() override { return owner->ScrollPosition(); }
    float GetPageRatio() override { return owner->PageRatio(); }
    bool CanScroll() override { return owner->CanScroll(); }
    void StepForward() override { owner->ScrollBarStepForward(); }
    void StepBack() override { owner->ScrollBarStepBack(); }
    T* owner;
};
