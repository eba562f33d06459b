// The on-screen stick's base: a virtual analogue stick in a GUI movie,
// driven by a drag inside its "Area" node. The finger's position relative
// to the area's centre becomes a deflection of at most unit length, handed
// to the subclass (the in-game HUD's stick) through two abstract hooks.
#pragma once
#include "gui/components/touch_areas.h"

class OnScreenStickTouchArea : public cGUIComponentTouchArea {
public:
    bool OnTouch(const GUI::sGUITouchEvent& event) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    bool AcceptsMarkedEvents() override { return true; }

private:
    void FindCamera();
};

class cOnScreenStickBaseComponent : public tBasicTouchComponent<OnScreenStickTouchArea> {
public:
    enum State : Qd::s32 { Idle = 0, Dragging = 1, Locked = 2 };

    cOnScreenStickBaseComponent();
    cOnScreenStickBaseComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    ~cOnScreenStickBaseComponent() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Init();
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void BindNodes() override;

    void Lock();
    void Unlock();
    void SetOutputs(const float a[2], const float b[2]);
    void BeginDrag();
    void DragTo(float x, float y);
    void EndDrag();
    // The deflection of a point (area units) for the travel range.
    void SetDeflection(float x, float y);
    virtual void OnDeflectionChanged() = 0;
    virtual void OnOutputsReset() = 0;

    float TravelRange() const { return outerRadius - knobRadius; }

    cGUIQDMovieNodeOwner areaBinding;
    float outerRadius = 0;
    float knobRadius = 0;
    float deflection[2] = {};
    float output[2] = {};
    Qd::s32 state = Idle;
};
