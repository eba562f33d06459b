/*
 * Picks the component that takes the focus when the player moves in a direction, from the
 * positions and sizes of the components on screen. autoNavInstall hooks autoNavNavigate into a
 * controller; on a move it gathers the group's members, takes the focused one out as origin and
 * lets that one's Navigate choose among the rest. FindBest does the scoring for plain members and
 * groups alike. A group first tries to move within its own children before the focus leaves it.
 */
#include "gui/components/auto_nav.h"

#include "engine/scene/transformable.h"
#include "gui/framework/gui.h"
#include "gui/framework/navigation.h"
#include "engine/config_objects/rti.h"

#include <cmath>

namespace {

void registerNothing(tClassRTI&) {}
cRTIObjectRef createBareMember()
{
    return cRTIObjectRef{new cTEVAutoNavInterfaceBase(), cTEVAutoNavInterfaceBase::GetStaticClassRTI()};
}
// Counterpart of createBareMember, which allocates with new; both fields are cleared so the
// reference keeps no pointer to the deleted object.
void destroyMember(cRTIObjectRef& ref)
{
    delete static_cast<cTEVAutoNavInterfaceBase*>(ref.object);
    ref.object = nullptr;
    ref.rti = nullptr;
}
tClassRTI g_autoNavRti("cTEVAutoNavInterfaceBase", &registerNothing, &createBareMember, &destroyMember);

// A little less than half: neighbours that touch do not count as overlapping.
constexpr float kHalfExtent = 0.4761905f;
constexpr float kGapWeight = 3.5f;
// Negative, so among candidates behind the origin the farthest scores best and the focus wraps
// round. On a screen 8 wide, one 6 behind scores -2 * (8 - 6) = -4, one 2 behind -12.
constexpr float kBehindWeight = -2.0f;
constexpr float kMinAlong = 0.0001f;

struct Extents {
    float half[2];
    float centre[3];
};

// Scale is read from the matrix diagonal and position from row 3, so the half sizes hold for
// members that are not rotated. A member 2 wide at scale 1 gets a half of about 0.952.
Extents extentsOf(cTEVAutoNavInterfaceBase& member)
{
    Qd::Matrix_float world;
    float size[2] = {0.0f, 0.0f};
    member.GetWorldTransform(world);
    member.GetSize(size);
    Extents e;
    e.half[0] = size[0] * world.m[0][0] * kHalfExtent;
    e.half[1] = size[1] * world.m[1][1] * kHalfExtent;
    e.centre[0] = world.m[3][0];
    e.centre[1] = world.m[3][1];
    e.centre[2] = world.m[3][2];
    return e;
}

// Display pixels become layout units at 100 to 1; without a parameter holder the size is 8 by 6.
void screenSize(float& w, float& h)
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    w = static_cast<float>(holder ? holder->GetDisplayWidth() : 800) * 0.01f;
    h = static_cast<float>(holder ? holder->GetDisplayHeight() : 600) * 0.01f;
}

} // namespace

cClassRTIBase* cTEVAutoNavInterfaceBase::GetStaticClassRTI() { return &g_autoNavRti; }
cClassRTIBase* cTEVAutoNavInterfaceBase::GetClassRTI() const { return &g_autoNavRti; }

// Either output may be null; a null rectangle yields a default matrix and zero size.
void autoNavRectangleGeometry(Qd::Fp::Transformable_MaxRectangle* rectangle, Qd::Matrix_float* world, float* size)
{
    if (world)
        *world = rectangle ? rectangle->getWorldMatrix() : Qd::Matrix_float();
    if (size) {
        size[0] = rectangle ? rectangle->width : 0.0f;
        size[1] = rectangle ? rectangle->length : 0.0f;
    }
}

void autoNavSetController(GUI::cGUINavigationNode* node, GUI::cGUINavigationController* controller)
{
    if (node)
        node->controller = controller;
}

cTEVAutoNavInterfaceBase* cTEVAutoNavInterfaceBase::FindBest(const sTEVAutoNavList& list, float dx, float dy,
                                                             bool strict, bool allowBehind)
{
    float screen[2];
    screenSize(screen[0], screen[1]);
    // Equal magnitudes count as vertical. With both zero, every candidate falls to the kMinAlong
    // test and the result is null.
    const Qd::s32 axis = std::fabs(dx) > std::fabs(dy) ? 0 : 1;
    const Qd::s32 perp = 1 - axis;
    const float direction[2] = {dx, dy};
    // A floor well under ordinary scores, -260 for a screen of 8 by 6, so that the first
    // acceptable candidate wins.
    float bestScore = -10.0f * (screen[0] + 3.0f * screen[1]);
    float bestPerp = axis == 1 ? screen[0] : screen[1];
    cTEVAutoNavInterfaceBase* winner = nullptr;

    const Extents origin = extentsOf(*this);
    const Qd::s32 count = list.count < sTEVAutoNavList::kCapacity ? list.count : sTEVAutoNavList::kCapacity;
    for (Qd::s32 i = 0; i < count; ++i) {
        cTEVAutoNavInterfaceBase* candidate = list.entries[i];
        if (!candidate)
            continue;
        const Extents c = extentsOf(*candidate);
        const float d[2] = {c.centre[0] - origin.centre[0], c.centre[1] - origin.centre[1]};
        const float along = direction[axis] * d[axis];
        // Drops candidates level with the origin, and the origin itself when the list contains it,
        // as a group's inner list may.
        if (std::fabs(along) < kMinAlong)
            continue;
        if (along < 0.0f && !allowBehind)
            continue;
        const float gap = std::fmax(0.0f, std::fabs(d[perp]) - origin.half[perp] - c.half[perp]);
        // A candidate whose centre still lies within the origin's half size along the axis is not
        // counted as being in that direction.
        if (origin.half[axis] > std::fabs(d[axis]))
            continue;
        if (strict && gap > kStrictGap)
            continue;
        const float s = along > 0.0f ? 1.0f : kBehindWeight;
        // Nearer is better ahead, and sideways gaps cost 3.5 per unit: on a screen 8 wide, a
        // candidate 3 ahead scores 5 when aligned, but 1.5 with a gap of 1.
        const float score = s * (screen[axis] - std::fabs(d[axis])) - kGapWeight * gap;
        bool wins;
        // Near-equal scores go to the smaller sideways offset; on a full tie the later list entry
        // wins.
        if (std::fabs(bestScore - score) < kTieScore)
            wins = std::fabs(d[perp]) <= bestPerp;
        else
            wins = score > bestScore;
        if (wins) {
            bestScore = score;
            bestPerp = std::fabs(d[perp]);
            winner = candidate;
        }
    }
    return winner;
}

GUI::cGUINavigationNode* cTEVAutoNavInterfaceBase::Navigate(sTEVAutoNavList& list, float dx, float dy)
{
    const bool behind = AllowBehind(dx);
    cTEVAutoNavInterfaceBase* q = FindBest(list, dx, dy, true, behind);
    // The second pass drops the gap limit, so a badly aligned member is reached only when no
    // aligned one exists.
    if (!q)
        q = FindBest(list, dx, dy, false, behind);
    if (!q)
        return nullptr;
    if (q->IsGroup()) {
        sTEVAutoNavList children;
        q->CollectChildren(children, true);
        // The search among the children starts from this member, not from the group, so the child
        // nearest to where the focus came from is preselected. The group's own node is still what
        // gets returned.
        if (children.count > 0)
            q->SetFocusedChild(Navigate(children, dx, dy));
    }
    return q->GetNavigationNode();
}

GUI::cGUINavigationNode* cTEVAutoNavInterfaceGroupBase::Navigate(sTEVAutoNavList& list, float dx, float dy)
{
    const bool behind = AllowBehind(dx);
    cTEVAutoNavInterfaceBase* edge = GetEdgeChild(dx, dy);
    if (!edge)
        return cTEVAutoNavInterfaceBase::Navigate(list, dx, dy);
    sTEVAutoNavList inner;
    CollectChildren(inner, false);
    // The inner winner then competes with the outside members from the same edge child, so both
    // are scored alike.
    cTEVAutoNavInterfaceBase* inside = edge->FindBest(inner, dx, dy, true, behind);
    sTEVAutoNavList merged;
    if (inside)
        merged.Add(inside);
    for (Qd::s32 i = 0; i < list.count && i < sTEVAutoNavList::kCapacity; ++i)
        merged.Add(list.entries[i]);
    cTEVAutoNavInterfaceBase* best = edge->FindBest(merged, dx, dy, true, behind);
    if (!best)
        return cTEVAutoNavInterfaceBase::Navigate(list, dx, dy);
    // The move stays inside: only the focused child changes, and the group's node remains the
    // answer.
    if (best == inside) {
        SetFocusedChild(inside->GetNavigationNode());
        return GetNavigationNode();
    }
    return best->GetNavigationNode();
}

cTEVAutoNavInterfaceBase* autoNavMemberOf(GUI::cGUIComponent* component)
{
    if (!component)
        return nullptr;
    // The cast callbacks take the object at its most-derived address.
    cRTIObjectRef ref{dynamic_cast<void*>(component), component->GetClassRTI()};
    cRTIObjectRef member = ref.CastTo(cTEVAutoNavInterfaceBase::GetStaticClassRTI());
    return static_cast<cTEVAutoNavInterfaceBase*>(member.object);
}

namespace {

cTEVAutoNavInterfaceBase* memberOf(GUI::cGUIComponent* component) { return autoNavMemberOf(component); }

} // namespace

// Returns false when an eligible component finds the list full; those gathered so far stay in it.
// A member without a node is still added, while one whose node cannot take focus is left out.
bool autoNavGather(GUI::cGUIComponentGroup& group, sTEVAutoNavList& list)
{
    for (GUI::cGUIComponent* component : group.children) {
        if (!component || !component->IsActive())
            continue;
        cTEVAutoNavInterfaceBase* member = memberOf(component);
        if (!member)
            continue;
        GUI::cGUINavigationNode* node = member->GetNavigationNode();
        if (node && !node->IsFocusable())
            continue;
        if (list.count >= sTEVAutoNavList::kCapacity)
            return false;
        member->AddToList(list);
    }
    return true;
}

GUI::cGUINavigationNode* autoNavNavigate(void* target, GUI::cGUINavigationNode* focused, float dx, float dy)
{
    if (!target || !focused)
        return nullptr;
    sTEVAutoNavList all;
    // The cast from void* is valid only for a pointer stored as a cGUIComponentGroup, as
    // autoNavInstall does.
    autoNavGather(*static_cast<GUI::cGUIComponentGroup*>(target), all);
    sTEVAutoNavList others;
    cTEVAutoNavInterfaceBase* origin = nullptr;
    for (Qd::s32 i = 0; i < all.count; ++i) {
        if (!origin && all.entries[i]->GetNavigationNode() == focused)
            origin = all.entries[i];
        else
            others.Add(all.entries[i]);
    }
    // No origin means the focused node belongs to no gathered member, for instance because its
    // component is inactive.
    return origin ? origin->Navigate(others, dx, dy) : nullptr;
}

void autoNavInstall(GUI::cGUINavigationController& controller, GUI::cGUIComponentGroup& group)
{
    controller.autoTarget = &group;
    controller.autoNavigation = &autoNavNavigate;
    // Only children present now receive the controller; the group must outlive the controller's
    // use of it.
    for (GUI::cGUIComponent* component : group.children)
        if (cTEVAutoNavInterfaceBase* member = component ? memberOf(component) : nullptr)
            member->SetNavigationController(&controller);
}
