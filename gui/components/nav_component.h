// The bases of navigable and touchable components: a component that holds
// a navigation node (focus moves to it with the direction keys) and a touch
// member (a forwarding touch node or a touch area), a component with only a
// touch area, and the forwarding touch node. The navigation controller only
// sees navigation nodes and the screen's touch dispatch only touch
// handlers; these templates turn both into operations of the component.
#pragma once
#include "gui/framework/component.h"
#include "gui/framework/navigation.h"
#include "engine/config_objects/rti.h"
#include "gui/framework/touch_handlers.h"

// What a touch node or a component touch area forwards to: the touch half
// of a navigable or touch component.
class cGUITouchOwner {
public:
    virtual ~cGUITouchOwner() = default;
    // Whether the touch member may capture and call back (touch enabled and
    // focusable for navigable components; always for touch components).
    virtual bool TouchLive() const = 0;
    virtual bool OnTouch(const GUI::sGUITouchEvent& event) { return false; }
    virtual void OnTouchBegin(Qd::s32 touchId) {}
    virtual void OnTouchEnd(Qd::s32 touchId) {}
    virtual void OnDrag(const GUI::sGUIDragEvent& event) {}
    virtual bool HitTest(const GUI::sGUITouchEvent& event) { return false; }
    virtual void CollectTouchHandlers(GUI::cGUITouchHandlerList& list) = 0;
    // The component whose movie the touch areas unproject through.
    virtual cBasicGUIComponent* TouchComponent() = 0;
    // The navigation node of a navigable component; null for the others.
    virtual GUI::cGUINavigationNode* NavigationNode() { return nullptr; }
};

// A touch handler with no geometry of its own: every callback goes to the
// owner, gated by the owner's flags; hit tests and handler collection are
// always forwarded.
template <class T> class tBasicTouchNode : public GUI::cGUITouchInputHandler {
public:
    explicit tBasicTouchNode(T* owner = nullptr) : owner(owner) {}
    bool OnTouch(const GUI::sGUITouchEvent& event) override
    {
        if (!owner || !owner->TouchLive())
            return false;
        bool own = owner->OnTouch(event);
        bool base = GUI::cGUITouchInputHandler::OnTouch(event);
        return own || base;
    }
    void OnPress(Qd::s32 touchId) override
    {
        if (owner && owner->TouchLive())
            owner->OnTouchBegin(touchId);
    }
    void OnRelease(Qd::s32 touchId) override
    {
        if (owner && owner->TouchLive())
            owner->OnTouchEnd(touchId);
    }
    void OnDrag(const GUI::sGUIDragEvent& event) override
    {
        if (owner && owner->TouchLive())
            owner->OnDrag(event);
    }
    bool HitTest(const GUI::sGUITouchEvent& event) override { return owner && owner->HitTest(event); }
    void AddToList(GUI::cGUITouchHandlerList& list) override
    {
        if (owner)
            owner->CollectTouchHandlers(list);
    }

    T* owner = nullptr; // not owned
};

// A component with a navigation node and a touch member T. Focusable
// (0x20) and touch enabled (0x40) from construction; focusable for the
// controller only while also active.
template <class T> class tBasicNavComponent : public cBasicGUIComponent, public cGUITouchOwner {
public:
    static constexpr Qd::u32 TouchEnabled = 0x40;
    static constexpr Qd::u32 PressSound = 0x80;

    class cNavNode : public GUI::cGUINavigationNode {
    public:
        explicit cNavNode(tBasicNavComponent* owner) : owner(owner) {}
        bool IsFocusable() override { return owner->IsFocusable(); }
        bool IsFocused() override { return owner->IsFocused(); }
        bool HandleKey(const GUI::sGUIKeyEvent& event) override { return owner->HandleKey(event); }
        void OnFocusGained() override { owner->OnFocusGained(); }
        void OnFocusLost() override { owner->OnFocusLost(); }

        Qd::s32 index = -1;
        tBasicNavComponent* owner;
    };

    tBasicNavComponent() { flags |= Focusable | TouchEnabled; }
    // A component bound to no node (code-driven widgets, tests).
    tBasicNavComponent(GUI::cGUIComponentGroup* group, Qd::s32 id) : cBasicGUIComponent(group, id)
    {
        flags |= Focusable | TouchEnabled;
    }
    tBasicNavComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id)
        : cBasicGUIComponent(group, movie, path, id)
    {
        flags |= Focusable | TouchEnabled;
    }
    tBasicNavComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id)
        : cBasicGUIComponent(group, movie, node, id)
    {
        flags |= Focusable | TouchEnabled | Basic;
    }
    ~tBasicNavComponent() override = default;

    // Init binds the nodes; so does a new movie.
    void OnGroupStart() override { BindNodes(); }
    void Rebind() override { BindNodes(); }
    virtual void BindNodes() {}
    // The component's two hooks: disabling and enabling it.
    void Hook1() override { Disable(); }
    void Hook2() override { Enable(); }
    virtual void Disable() {}
    virtual void Enable() {}

    virtual bool IsFocusable() { return (flags & (Focusable | Active)) == (Focusable | Active); }
    virtual bool HandleKey(const GUI::sGUIKeyEvent& event) = 0;
    virtual void OnFocusGained() { flags |= Focused; }
    virtual void OnFocusLost() { flags &= ~Focused; }
    virtual bool IsFocused() { return (flags & Focused) != 0; }
    // Touching a component focuses it, when its node has a controller.
    void OnTouchBegin(Qd::s32 touchId) override
    {
        if (navigation.controller)
            navigation.controller->SetFocus(&navigation);
    }
    bool TouchLive() const override
    {
        return (flags & (TouchEnabled | Focusable)) == (TouchEnabled | Focusable);
    }
    void CollectTouchHandlers(GUI::cGUITouchHandlerList& list) override { list.push_back(&touch); }
    cBasicGUIComponent* TouchComponent() override { return this; }
    GUI::cGUINavigationNode* NavigationNode() override { return &navigation; }

    // The registration step of every navigable class C: parents
    // cBasicGUIComponent and cGUIComponent, the touch handler interface cast
    // to the touch member and the navigation node interface cast to the node.
    template <class C> static void RegisterRTI(tClassRTI& rti)
    {
        rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
        rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
        cClassRTIBase::AddInterface(&rti, {GUI::cGUITouchInputHandler::GetStaticClassRTI(), &CastToTouch<C>});
        cClassRTIBase::AddInterface(&rti, {GUI::cGUINavigationNode::GetStaticClassRTI(), &CastToNode<C>});
    }

    cNavNode navigation{this};
    T touch;

private:
    template <class C> static cRTIObjectRef CastToTouch(void* object, cClassRTIBase*)
    {
        return cRTIObjectRef{static_cast<GUI::cGUITouchInputHandler*>(&static_cast<C*>(object)->touch),
                             GUI::cGUITouchInputHandler::GetStaticClassRTI()};
    }
    template <class C> static cRTIObjectRef CastToNode(void* object, cClassRTIBase*)
    {
        return cRTIObjectRef{static_cast<GUI::cGUINavigationNode*>(&static_cast<C*>(object)->navigation),
                             GUI::cGUINavigationNode::GetStaticClassRTI()};
    }
};

// A component with a touch area and no navigation node (scroll bars, the
// on-screen stick, rows). Flag 0x10 is set at construction; the concrete
// class sets the area's owner.
template <class T> class tBasicTouchComponent : public cBasicGUIComponent, public cGUITouchOwner {
public:
    tBasicTouchComponent() { flags |= Focused; }
    tBasicTouchComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id)
        : cBasicGUIComponent(group, movie, path, id)
    {
        flags |= Focused;
    }
    tBasicTouchComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id)
        : cBasicGUIComponent(group, movie, node, id)
    {
        flags |= Focused | Basic;
    }
    ~tBasicTouchComponent() override = default;

    void OnGroupStart() override { BindNodes(); }
    void Rebind() override { BindNodes(); }
    virtual void BindNodes() {}
    void Hook1() override { Disable(); }
    void Hook2() override { Enable(); }
    virtual void Disable() {}
    virtual void Enable() {}

    bool TouchLive() const override { return true; }
    void CollectTouchHandlers(GUI::cGUITouchHandlerList& list) override { list.push_back(&touch); }
    cBasicGUIComponent* TouchComponent() override { return this; }

    template <class C> static void RegisterRTI(tClassRTI& rti)
    {
        rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
        rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
        cClassRTIBase::AddInterface(&rti, {GUI::cGUITouchInputHandler::GetStaticClassRTI(), &CastToTouch<C>});
    }

    T touch;

private:
    template <class C> static cRTIObjectRef CastToTouch(void* object, cClassRTIBase*)
    {
        return cRTIObjectRef{static_cast<GUI::cGUITouchInputHandler*>(&static_cast<C*>(object)->touch),
                             GUI::cGUITouchInputHandler::GetStaticClassRTI()};
    }
};

// The navigable component of buttons, choosers, the list box and the
// collection grid: its touch member is a forwarding node whose owner is the
// component.
class cBasicNavComponent : public tBasicNavComponent<tBasicTouchNode<cBasicNavComponent>> {
public:
    using Base = tBasicNavComponent<tBasicTouchNode<cBasicNavComponent>>;

    cBasicNavComponent();
    cBasicNavComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cBasicNavComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id);
    ~cBasicNavComponent() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    // The step of every class derived from it: parent cBasicNavComponent,
    // then the navigable step.
    template <class C> static void RegisterNavRTI(tClassRTI& rti)
    {
        rti.AddParent(GetStaticClassRTI());
        Base::RegisterRTI<C>(rti);
    }
};
