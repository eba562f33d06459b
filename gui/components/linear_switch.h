// The linear switch: the dial switch with ends. Drags and motions stay in a
// position range, a key step stops at the first or last selectable item, and
// a motion that runs more than 0.1 past an end is stopped there.
#pragma once
#include "gui/components/dial_switch.h"

class cLinearSwitchBaseComponent : public cDialSwitchBaseComponent {
public:
    using cDialSwitchBaseComponent::cDialSwitchBaseComponent;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void StartMotion(float velocity) override;
    void StepTo(Qd::s32 index) override;
    void Snap() override;
    void DragTo(float x, float y) override;
    void UpdateMotion(float dt) override;

    float targetMin = 0;
    float positionMin = 0;
    float targetMax = 0;
    float positionMax = 0;
    Qd::s8 firstIndex = 0;
    Qd::s8 lastIndex = 0;

protected:
    float ClampTarget(float t) const { return t < targetMin ? targetMin : (t > targetMax ? targetMax : t); }
};
