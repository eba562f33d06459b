// Page indicators: which page of a paged or scrolled view is in front. A
// marker sliding along a bar of equal page slots, a marker turning around a
// circle (with a loading animation in its place while data loads), a
// coloured bar with one colour per page, and a scroll bar whose thumb is a
// sized marker. Screens drive the first three directly or through
// cIndicatorInterface, which the class registration hands out.
#pragma once
#include "gui/components/scroll_bar.h"
#include "gui/framework/component.h"

#include <vector>

class cIndicatorInterface {
public:
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cIndicatorInterface() = default;
    virtual void Show() {}
    virtual void Hide() {}
    virtual void SetPageCount(Qd::u8 count) = 0;
    virtual void SetLoading(bool on) = 0;
    virtual void SetCurrentPage(Qd::s8 page) = 0;
    virtual void SetScrollPosition(float position, float range) = 0;
    static cClassRTIBase* GetStaticClassRTI();
};

template <class T> class tIndicatorInterface : public cIndicatorInterface {
public:
    explicit tIndicatorInterface(T* owner) : owner(owner) {}
    void Show() override { owner->Activate(); }
    void Hide() override { owner->Stop(); }
    void SetPageCount(Qd::u8 count) override { owner->SetPageCount(count); }
    void SetLoading(bool on) override { owner->SetLoading(on); }
    void SetCurrentPage(Qd::s8 page) override { owner->SetCurrentPage(page); }
    void SetScrollPosition(float position, float range) override { owner->SetScrollPosition(position, range); }
    T* owner;
};

// Shared by the three handlers: poses an animation node at a time (not
// playing), plays one of its clips by index.
void guiPoseAnimation(const cGUIQDMovieNodeOwner& anim, float time);
void guiPlayClipIndex(const cGUIQDMovieNodeOwner& anim, Qd::s32 clip, bool loop);

class cIndicatorHandlerComponent : public cBasicGUIComponent {
public:
    enum State : Qd::u8 { Idle = 0, Leaving = 1, Arriving = 2, Scrolled = 3 };

    cIndicatorHandlerComponent() = default;
    cIndicatorHandlerComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path)
        : cBasicGUIComponent(group, movie, path, 2)
    {
    }
    cIndicatorHandlerComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id)
        : cBasicGUIComponent(group, movie, path, id)
    {
    }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void OnGroupStart() override { Init(); }
    void Init();
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override { flags &= ~static_cast<Qd::u32>(Active); }
    void Stop() override;
    void Rebind() override { BindNodes(); }
    void BindNodes();

    void SetPageCount(Qd::u8 n);
    void SetLoading(bool) {}
    void SetCurrentPage(Qd::s8 page);
    void SetScrollPosition(float position, float range);
    void PlaceMarker();

    // The marker's x after the last placement.
    float markerX = 0.0f;
    cGUIQDMovieNodeOwner area;
    cGUIQDMovieNodeOwner indicator;
    cGUIQDMovieNodeOwner anim;
    cGUIQDMovieNodeOwner sizeAnim;
    Qd::u8 pageCount = 0;
    Qd::s8 currentPage = -1;
    Qd::u8 state = Idle;
    tIndicatorInterface<cIndicatorHandlerComponent> indicatorMember{this};

protected:
    float BarWidth() const;
    void PlaceAt(float x);
    // The smallest "SizeAnim" frame.
    float sizeFloor = 0.34f;
};

class cCircleIndicatorHandlerComponent : public cBasicGUIComponent {
public:
    enum State : Qd::u8 { Pages = 0, LoadingIn = 1, Loading = 2, LoadingOut = 3 };

    cCircleIndicatorHandlerComponent() = default;
    cCircleIndicatorHandlerComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                     Qd::s32 id)
        : cBasicGUIComponent(group, movie, path, id)
    {
    }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void OnGroupStart() override { Init(); }
    void Init();
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override { flags &= ~static_cast<Qd::u32>(Active); }
    void Stop() override { flags &= ~static_cast<Qd::u32>(Active); }
    void Rebind() override { BindNodes(); }
    void BindNodes();

    void SetPageCount(Qd::u8 n);
    void SetLoading(bool on);
    void SetCurrentPage(Qd::s8 page);
    void SetScrollPosition(float position, float range);
    void Refresh();
    void TurnTo(float degrees);

    cGUIQDMovieNodeOwner indicator;
    cGUIQDMovieNodeOwner indicatorAnim;
    cGUIQDMovieNodeOwner loading;
    cGUIQDMovieNodeOwner loadingAnim;
    Qd::u8 pageCount = 0;
    Qd::s8 currentPage = -1;
    Qd::u8 state = Pages;
    Qd::u8 loadingFlag = 0;
    // The marker's turn after the last one, degrees.
    float turn = 0.0f;
    tIndicatorInterface<cCircleIndicatorHandlerComponent> indicatorMember{this};
};

class cWIIUIndicatorHandlerComponent : public cIndicatorHandlerComponent {
public:
    cWIIUIndicatorHandlerComponent() { sizeFloor = 0.05f; }
    // The bar's placement with the colour variant's own size floor; its
    // class registration lists only cBasicGUIComponent and cGUIComponent.
    cWIIUIndicatorHandlerComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                   Qd::s32 id)
        : cIndicatorHandlerComponent(group, movie, path, id)
    {
        sizeFloor = 0.05f;
    }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Activate() override;
    void Update(float) override {}
    void BindNodes();
    void Rebind() override { BindNodes(); }
    void OnGroupStart() override { BindNodes(); }

    void SetPageCount(Qd::u8 n);
    void SetCurrentPage(Qd::s8 page);
    void SetScrollPosition(float position, float range);
    void ShowPageCount();
    void ApplyColours();

    cGUIQDMovieNodeOwner panel;
    cGUIQDMovieNodeOwner colorAnim;
    std::vector<cGUIQDMovieNodeOwner*> colorNodes; // owned
    // The page colours (0xRRGGBB): the GUI parameter holder's palette of
    // "colors.cfg"; none without the game's holder.
    static const std::vector<Qd::u32>& PageColours();
    tIndicatorInterface<cWIIUIndicatorHandlerComponent> wiiuMember{this};

    ~cWIIUIndicatorHandlerComponent() override;
};

class cMETROScrollBarComponent : public cGUIScrollBar {
public:
    cMETROScrollBarComponent() = default;
    cMETROScrollBarComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id)
        : cGUIScrollBar(group, movie, path, id, GUI::cGUITouchAreaBase::Vertical)
    {
    }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void BindNodes() override;
    void SetTarget(cScrollableInterface* target) override;
    void Show(bool instant) override;
    void Hide(bool instant) override;
    void SetThumbPosition(float fraction) override;
    float GetDragPosition() override;

    void UpdateThumb(float x);

    cGUIQDMovieNodeOwner metroAnim;
    cGUIQDMovieNodeOwner area;
    cGUIQDMovieNodeOwner indicator;
    cGUIQDMovieNodeOwner sizeAnim;
    float current = 0.0f;
    float thumbSize = 0.0f;
    // The thumb's y after the last update.
    float thumbY = 0.0f;
};
