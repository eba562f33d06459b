// Auto-navigation: focus moves by geometry instead of by neighbour links.
// Each navigable component that takes part embeds a member that reports its
// navigation node and its on-screen rectangle (a world transform and a
// size) and, given a direction and the other members of the screen, picks
// the one a move in that direction lands on. A component that is a grid of
// navigable children carries a group member that moves its inner focus
// first and lets the focus leave only when nothing lies that way inside.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"

class cClassRTIBase;
namespace GUI {
class cGUINavigationController;
class cGUINavigationNode;
} // namespace GUI
namespace Qd::Fp {
class Transformable_MaxRectangle;
}

class cTEVAutoNavInterfaceBase;

// The members a search runs over: a fixed array on the caller's stack.
struct sTEVAutoNavList {
    static constexpr Qd::s32 kCapacity = 256;

    // False (the member left out) once the list is full.
    bool Add(cTEVAutoNavInterfaceBase* member)
    {
        if (count >= kCapacity)
            return false;
        entries[count++] = member;
        return true;
    }

    cTEVAutoNavInterfaceBase* entries[kCapacity] = {};
    Qd::s32 count = 0;
};

class cTEVAutoNavInterfaceBase {
public:
    // Within this much of each other two scores are a tie.
    static constexpr float kTieScore = 0.1f;
    // A strict search takes only members at most this far across the move.
    static constexpr float kStrictGap = 0.05f;

    cTEVAutoNavInterfaceBase() = default;
    cTEVAutoNavInterfaceBase(const cTEVAutoNavInterfaceBase&) = delete;
    cTEVAutoNavInterfaceBase& operator=(const cTEVAutoNavInterfaceBase&) = delete;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cTEVAutoNavInterfaceBase() = default;

    // A bare member (the class registration creates one) has no node, no
    // geometry and adds nothing; member types answer these.
    virtual GUI::cGUINavigationNode* GetNavigationNode() { return nullptr; }
    virtual void AddToList(sTEVAutoNavList& list) {}
    virtual void SetNavigationController(GUI::cGUINavigationController* controller) {}
    virtual cTEVAutoNavInterfaceBase* FindBest(const sTEVAutoNavList& list, float dx, float dy, bool strict,
                                               bool allowBehind);
    virtual GUI::cGUINavigationNode* Navigate(sTEVAutoNavList& list, float dx, float dy);
    virtual bool IsGroup() const { return false; }
    virtual void CollectChildren(sTEVAutoNavList& list, bool includeFocused) {}
    virtual void SetFocusedChild(GUI::cGUINavigationNode* node) {}
    virtual void GetWorldTransform(Qd::Matrix_float& out) { out = Qd::Matrix_float(); }
    virtual void GetSize(float out[2]) { out[0] = out[1] = 0.0f; }

    static cClassRTIBase* GetStaticClassRTI();

    bool noWrapHorizontal = false;
    bool noWrapVertical = false;

protected:
    bool AllowBehind(float dx) const { return !(dx > 0.5f || dx < -0.5f ? noWrapHorizontal : noWrapVertical); }
};

// The world transform and size of a rectangle element, its world matrix
// refreshed first when out of date; identity and zero without one.
void autoNavRectangleGeometry(Qd::Fp::Transformable_MaxRectangle* rectangle, Qd::Matrix_float* world, float* size);

// The member of an owner T, which answers AutoNavNode() (its embedded
// navigation node) and AutoNavRectangle() (its geometry node's rectangle
// element, named by the owner's own description).
template <class T> class tTEVAutoNavInterface : public cTEVAutoNavInterfaceBase {
public:
    explicit tTEVAutoNavInterface(T* owner = nullptr) : owner(owner) {}
    GUI::cGUINavigationNode* GetNavigationNode() override { return owner ? owner->AutoNavNode() : nullptr; }
    void AddToList(sTEVAutoNavList& list) override { list.Add(this); }
    void SetNavigationController(GUI::cGUINavigationController* controller) override;
    void GetWorldTransform(Qd::Matrix_float& out) override
    {
        autoNavRectangleGeometry(owner ? owner->AutoNavRectangle() : nullptr, &out, nullptr);
    }
    void GetSize(float out[2]) override
    {
        autoNavRectangleGeometry(owner ? owner->AutoNavRectangle() : nullptr, nullptr, out);
    }

    T* owner = nullptr; // not owned: the member lives inside it
};

class cTEVAutoNavInterfaceGroupBase : public cTEVAutoNavInterfaceBase {
public:
    GUI::cGUINavigationNode* Navigate(sTEVAutoNavList& list, float dx, float dy) override;
    bool IsGroup() const override { return true; }
    // The child the focus leaves the group from in that direction; null
    // when the group has none (the move then starts at the group).
    virtual cTEVAutoNavInterfaceBase* GetEdgeChild(float dx, float dy) = 0;
};

// The group member of a grid owner T, which answers AutoNavNode(),
// AutoNavRectangle(), CollectIconMembers(list, includeFocused),
// SetFocusedIcon(node) and GetEdgeIconMember(dx, dy).
template <class T> class tTEVAutoNavGroupInterface : public cTEVAutoNavInterfaceGroupBase {
public:
    explicit tTEVAutoNavGroupInterface(T* owner = nullptr) : owner(owner) {}
    GUI::cGUINavigationNode* GetNavigationNode() override { return owner ? owner->AutoNavNode() : nullptr; }
    void AddToList(sTEVAutoNavList& list) override { list.Add(this); }
    void SetNavigationController(GUI::cGUINavigationController* controller) override;
    void CollectChildren(sTEVAutoNavList& list, bool includeFocused) override
    {
        if (owner)
            owner->CollectIconMembers(list, includeFocused);
    }
    void SetFocusedChild(GUI::cGUINavigationNode* node) override
    {
        if (owner)
            owner->SetFocusedIcon(node);
    }
    cTEVAutoNavInterfaceBase* GetEdgeChild(float dx, float dy) override
    {
        return owner ? owner->GetEdgeIconMember(dx, dy) : nullptr;
    }
    void GetWorldTransform(Qd::Matrix_float& out) override
    {
        autoNavRectangleGeometry(owner ? owner->AutoNavRectangle() : nullptr, &out, nullptr);
    }
    void GetSize(float out[2]) override
    {
        autoNavRectangleGeometry(owner ? owner->AutoNavRectangle() : nullptr, nullptr, out);
    }

    T* owner = nullptr;
};

// Stores the controller as the one the node's focus requests go to.
void autoNavSetController(GUI::cGUINavigationNode* node, GUI::cGUINavigationController* controller);

template <class T> void tTEVAutoNavInterface<T>::SetNavigationController(GUI::cGUINavigationController* controller)
{
    autoNavSetController(GetNavigationNode(), controller);
}
template <class T>
void tTEVAutoNavGroupInterface<T>::SetNavigationController(GUI::cGUINavigationController* controller)
{
    autoNavSetController(GetNavigationNode(), controller);
}

// What a screen installs in its navigation controller: target is the
// screen's component group; the member whose node is focused navigates over
// the group's other members.
GUI::cGUINavigationNode* autoNavNavigate(void* target, GUI::cGUINavigationNode* focused, float dx, float dy);

namespace GUI {
class cGUIComponent;
class cGUIComponentGroup;
} // namespace GUI
// The auto-navigation member of a component, found through its class's
// registered interface; null when its class lists none.
cTEVAutoNavInterfaceBase* autoNavMemberOf(GUI::cGUIComponent* component);
// The members of a group's active components, found through each class's
// registered auto-navigation interface; members whose node is not focusable
// are left out. False when the list filled up (the rest left out).
bool autoNavGather(GUI::cGUIComponentGroup& group, sTEVAutoNavList& list);
// The screen side: the controller's geometric move over the group's
// members, and each member told the controller.
void autoNavInstall(GUI::cGUINavigationController& controller, GUI::cGUIComponentGroup& group);
