// The basic component: a GUI component bound to a node of a GUI movie by a
// dotted path (kept, so the binding survives a new movie) or directly; and
// the navigable component, which exposes a navigation node and a touch
// handler to screens.
#pragma once
#include "gui/framework/gui.h"
#include "gui/framework/movie.h"
#include "gui/framework/navigation.h"
#include "gui/framework/touch_handlers.h"

#include <string>

class cBasicGUIComponent : public GUI::cGUIComponent {
public:
    static constexpr Qd::u32 Focused = 0x10;
    static constexpr Qd::u32 Focusable = 0x20;

    cBasicGUIComponent();
    cBasicGUIComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cBasicGUIComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id);
    cBasicGUIComponent(GUI::cGUIComponentGroup* group, Qd::s32 id);
    cClassRTIBase* GetClassRTI() const override;
    ~cBasicGUIComponent() override = default;

    // With a kept path: the node found again in the new movie. Then Rebind.
    virtual void AttachMovie(cGUIQDMovie* movie);
    virtual void SetNodePath(cGUIQDMovie* movie, Qd::PureString path);
    virtual void SetNode(cGUIQDMovie* movie, cGUIQDMovieNode* node);
    virtual void Rebind() = 0;
    virtual const Qd::Ucs2& GetTooltipText();
    virtual Qd::String GetDMDText();

    Qd::PureString NodePath() const { return Qd::PureString(path.data(), static_cast<Qd::s32>(path.size())); }
    cGUIQDMovieNode* Node() const { return owner.node; }
    cGUIQDMovie* Movie() const { return owner.movie.Get(); }
    static cClassRTIBase* GetStaticClassRTI();

    cGUIQDMovieNodeOwner owner;
    std::string path;
};

// A component focus navigation and touch reach: its navigation node reads
// the component's flags (focusable = Focusable and Active, focused =
// Focused) and forwards keys and focus changes to it.
class tBasicNavComponent : public cBasicGUIComponent {
public:
    class cNode : public GUI::cGUINavigationNode {
    public:
        explicit cNode(tBasicNavComponent* owner) : owner(owner) {}
        bool IsFocusable() override;
        bool IsFocused() override;
        bool HandleKey(const GUI::sGUIKeyEvent& event) override { return owner->HandleNavigationKey(event); }
        void OnFocusGained() override;
        void OnFocusLost() override;

        tBasicNavComponent* owner;
    };

    using cBasicGUIComponent::cBasicGUIComponent;
    virtual GUI::cGUITouchInputHandler* TouchHandler() = 0;
    virtual bool HandleNavigationKey(const GUI::sGUIKeyEvent&) { return false; }
    virtual void FocusChanged(bool focused) {}

    // The shared registration step: parents cBasicGUIComponent and
    // cGUIComponent, then the interfaces cGUITouchInputHandler and
    // cGUINavigationNode cast to C's embedded objects.
    template <class C> static void RegisterRTI(tClassRTI& rti)
    {
        rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
        rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
        cClassRTIBase::AddInterface(&rti, {GUI::cGUITouchInputHandler::GetStaticClassRTI(), &CastToTouch<C>});
        cClassRTIBase::AddInterface(&rti, {GUI::cGUINavigationNode::GetStaticClassRTI(), &CastToNode<C>});
    }

    cNode navigation{this};

private:
    template <class C> static cRTIObjectRef CastToTouch(void* object, cClassRTIBase*)
    {
        GUI::cGUITouchInputHandler* h = static_cast<C*>(object)->TouchHandler();
        return cRTIObjectRef{h, h ? GUI::cGUITouchInputHandler::GetStaticClassRTI() : nullptr};
    }
    template <class C> static cRTIObjectRef CastToNode(void* object, cClassRTIBase*)
    {
        return cRTIObjectRef{static_cast<GUI::cGUINavigationNode*>(&static_cast<C*>(object)->navigation),
                             GUI::cGUINavigationNode::GetStaticClassRTI()};
    }
};
