/*
 * Drives a dial switch whose targets and positions have ends. StartMotion aims at the nearest
 * slot, StepTo can put a chosen item in its place, and UpdateMotion advances the motion until it
 * is within 0.001 of the target. Until then it calls Snap at each step, unless StepTo has fixed
 * the target.
 */
#include "gui/components/linear_switch.h"

#include <algorithm>
#include <cmath>

namespace {
tAbstractClassRTI g_linearRti("cLinearSwitchBaseComponent");
}

cClassRTIBase* cLinearSwitchBaseComponent::GetStaticClassRTI() { return &g_linearRti; }
cClassRTIBase* cLinearSwitchBaseComponent::GetClassRTI() const { return &g_linearRti; }

void cLinearSwitchBaseComponent::StartMotion(float velocity)
{
    OnTargetSet();
    float candidate = position;
    const Qd::s32 nearest = FindNearestSlot(candidate);
    selectedItem = nearest >= 0 ? slots[static_cast<size_t>(nearest)].item : -1;
    motion.position = position;
    // Without a slot the target is the present position, held within the target range.
    motion.target = ClampTarget(nearest >= 0 ? candidate : position);
    state = MovingToTarget;
    motion.speed = velocity;
}

void cLinearSwitchBaseComponent::StepTo(Qd::s32 index)
{
    // No step while the motion is further than stepTolerance from its target; the negated test
    // refuses a NaN distance too.
    if (!(std::fabs(motion.target - motion.position) <= stepTolerance))
        return;
    if (GetItemCount() <= 0 || firstIndex > lastIndex)
        return;
    index = std::clamp(index, static_cast<Qd::s32>(firstIndex), static_cast<Qd::s32>(lastIndex));
    // With lastIndex 9 but only 5 items, index 7 becomes 4.
    index = std::min(index, GetItemCount() - 1);
    selectedItem = index;
    motion.target = ClampTarget(GetItemExtent(index).centre);
    targetFixed = 1;
}

void cLinearSwitchBaseComponent::Snap()
{
    cDialSwitchBaseComponent::Snap();
    motion.target = ClampTarget(motion.target);
}

void cLinearSwitchBaseComponent::DragTo(float x, float y)
{
    const float d = axis == Vertical ? y : x;
    // The inner max keeps the bounds in order, as clamp requires.
    position = std::clamp(dragStart - d * AreaLength(), positionMin, std::max(positionMin, positionMax));
    ApplyPosition();
}

void cLinearSwitchBaseComponent::UpdateMotion(float dt)
{
    GUI::guiStepScrollMotion(motion, dt);
    if (motion.position < positionMin - 0.1f) {
        motion.position = positionMin;
        motion.speed = 0;
    } else if (motion.position > positionMax + 0.1f) {
        motion.position = positionMax;
        motion.speed = 0;
    }
    position = motion.position;
    ApplyPosition();
    if (std::fabs(motion.position - motion.target) < 0.001f) {
        position = motion.target;
        if (linked)
            linked->OnLinkedMotionEnd();
        state = Idle;
        targetFixed = 0;
        OnSettled();
    } else if (!targetFixed) {
        Snap();
    }
}
