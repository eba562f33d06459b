// Sliders: a value between 0 and 1 that the left and right keys change
// (one step per frame while held), a drag along the track sets, and the
// mouse wheel steps. The base keeps the value, the key hold, the track's
// touch area and the auto-navigation member; the slider adds the look (in
// and out clips, focus clips, the caption, the value pose) and reports
// when a change has ended.
#pragma once
#include "gui/components/auto_nav.h"
#include "gui/components/chooser.h"
#include "gui/components/nav_component.h"
#include "gui/components/touch_areas.h"

struct sGUISliderSettings {
    Qd::s32 nextKey = GUI::kGUIKeyRight;
    Qd::s32 previousKey = GUI::kGUIKeyLeft;
    float step = 0.01f;
    // The part of the track at each end that maps to 0 and to 1.
    float margin = 0.0f;
    // The touch area's drag axis.
    Qd::s32 dragMode = 1;
};

// The area over the track ("SlideArea"), forwarding to its slider.
class cGUISliderTouchArea : public cGUIComponentTouchArea {
public:
    cGUISliderTouchArea() { captures = 1; }
    bool OnTouch(const GUI::sGUITouchEvent& event) override;
    void OnPress(Qd::s32 touchId) override;
    void OnRelease(Qd::s32 touchId) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
};

class cGUISliderBase : public tBasicNavComponent<cGUISliderTouchArea> {
public:
    enum Hold : Qd::u16 { NoHold = 0, Increasing = 1, Decreasing = 2 };

    cGUISliderBase();
    cGUISliderBase(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                   const sGUISliderSettings& settings, Qd::s32 id);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void OnGroupLoad() override { CreateChildren(); }
    void OnGroupStart() override { Init(); }
    virtual void CreateChildren() { value = 0.0f; }
    virtual void Init();
    void AttachMovie(cGUIQDMovie* movie) override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnTouchBegin(Qd::s32 touchId) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override { return touch.HitTest(event); }
    void Hook1() override {}
    void Hook2() override {}

    virtual void SetCaption(Qd::PureString) {}
    virtual void SetTooltip(Qd::PureString) {}
    virtual void SetAppearDelay(float) {}
    virtual void SetUserData(Qd::s32) {}
    virtual void ShowValue(float) {}
    virtual bool IsIdle() { return false; }
    virtual void StartKeyHold(Qd::s32 key, Qd::u16 direction);
    virtual void EndKeyHold(bool report);

    // value := x limited to 0 .. 1, shown, event 4. A non-number gives 0.
    void SetValue(float x);
    void ApplyKeyStep();

    GUI::cGUINavigationNode* AutoNavNode() { return &navigation; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle() const;

    cGUIQDMovieNodeOwner slideArea;
    sGUISliderSettings settings;
    float value = 0.0f;
    Qd::u16 holdDirection = NoHold;
    Qd::u8 stepPending = 0;
    Qd::s32 heldKey = -1;
    tTEVAutoNavInterface<cGUISliderBase> autoNav{this};

protected:
    void BindTouchArea();
    void Report(Qd::s32 kind)
    {
        if (group)
            group->Notify(kind, id);
    }
};

class cGUISlider : public cGUISliderBase {
public:
    enum State : Qd::s32 { Off = -1, Waiting = 0, Appearing = 1, Idle = 2, Dragging = 3, Leaving = 5 };
    static constexpr float kReportDelay = 0.3f;

    cGUISlider() = default;
    cGUISlider(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
               const sGUISliderSettings& settings, Qd::s32 id)
        : cGUISliderBase(group, movie, path, settings, id)
    {
    }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void Hook1() override { Disable(); }
    void Hook2() override { Enable(); }
    void Disable() override;
    void Enable() override;
    void BindNodes() override;
    const Qd::Ucs2& GetTooltipText() override;
    Qd::String GetDMDText() override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;

    void SetCaption(Qd::PureString id) override { caption.Set(id); }
    void SetTooltip(Qd::PureString id) override { tooltip.Set(id); }
    void SetAppearDelay(float seconds) override { appearDelay = seconds; }
    void ShowValue(float v) override;
    bool IsIdle() override { return state == Idle; }
    void StartKeyHold(Qd::s32 key, Qd::u16 direction) override;

    void FollowDrag();

    Qd::s32 state = Off;
    Qd::s32 inClip = -1;
    float countdown = 0.0f;
    float appearDelay = -1.0f;
    cGUIQDMovieNodeOwner anim;
    cGUIQDMovieNodeOwner scrollAnim;
    cGUIQDMovieNodeOwner captionText;
    cGUIQDMovieNodeOwner data;
    float reportTimer = -1.0f;
    sGUITextId caption;
    sGUITextId tooltip;

private:
    bool SelectClip(const char* clip, bool start);
};
