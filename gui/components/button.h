// The pressable button base: a press of the confirm key or a tap on its
// "Area" node reports "clicked" (event 0) to its group; it takes the focus
// through its navigable base, gives its size to layouts and auto-navigation
// and is placed by linear layouts through its layout member. Also the
// button tooltip shared by the button-set and menu buttons.
#pragma once
#include "gui/components/nav_component.h"
#include "gui/framework/layout_linear.h"

class cGUIButtonComponent;

// Component events of buttons.
enum : Qd::s32 { kGUIEventClicked = 0, kGUIEventFocusGained = 1, kGUIEventFocusLost = 2 };

class cLayoutButton : public GUI::cGUILayoutObjectInterface {
public:
    explicit cLayoutButton(cGUIButtonComponent* owner = nullptr) : owner(owner) {}
    cClassRTIBase* GetClassRTI() const override;
    ~cLayoutButton() override = default;
    // Sizes in hundredths; a button that does not fit shrinks uniformly by
    // the smaller of the two axis factors.
    void Measure(const GUI::cGUIMeasureSpec& spec) override;
    // Places the button's top-left corner (its centre for a centred button)
    // at the position, layout y growing downwards.
    void Arrange(const GUI::cGUILayoutPosition& position, const GUI::cGUILayoutSize& size) override;
    GUI::cGUILayoutParam* GetLayoutParam() override { return &param; }
    static cClassRTIBase* GetStaticClassRTI();
    // sign(v) x trunc(|v| x 100 + 0.5) / 100; 0 for |v| <= 0.0001.
    static float RoundToHundredth(float v);

    cGUIButtonComponent* owner = nullptr; // not owned
    GUI::cGUILayoutParam param;
    bool scaled = false;
    float scale = 1.0f;
};

class cGUIButtonComponent : public cBasicNavComponent {
public:
    cGUIButtonComponent();
    cGUIButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cGUIButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id);
    ~cGUIButtonComponent() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    // A press of the confirm key clicks; repeats and other keys are not taken.
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    // A tap (kinds 1 and 9) not yet claimed, of the captured touch (id -1:
    // any capture), claims the event and clicks.
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    // The event's ray against the area node: a distance below 1.5.
    bool HitTest(const GUI::sGUITouchEvent& event) override;

    // The area node's rectangle size (0 unbound).
    virtual float GetWidth();
    virtual float GetHeight();
    // The layout's placement: the local matrix relative to the anchor (the
    // layout root's node), applied to the button's own node.
    virtual void SetLayoutTransform(void* anchor, const Qd::Matrix_float& matrix);
    virtual bool IsCentred() { return true; }

    // Reports the event with the button's id to its group.
    void Report(Qd::s32 kind);

    // The registration step of every button class C.
    template <class C> static void RegisterButtonRTI(tClassRTI& rti)
    {
        // Nearest ancestor first: the button base, then the navigable tail.
        rti.AddParent(GetStaticClassRTI());
        cBasicNavComponent::RegisterNavRTI<C>(rti);
        cClassRTIBase::AddInterface(&rti, {GUI::cGUILayoutObjectInterface::GetStaticClassRTI(), &CastToLayout<C>});
    }

    cGUIQDMovieNodeOwner area;
    cLayoutButton layout{this};
    // The last placement given by the layout.
    void* layoutAnchor = nullptr;
    Qd::Matrix_float layoutMatrix;

private:
    template <class C> static cRTIObjectRef CastToLayout(void* object, cClassRTIBase*)
    {
        return cRTIObjectRef{static_cast<GUI::cGUILayoutObjectInterface*>(&static_cast<C*>(object)->layout),
                             GUI::cGUILayoutObjectInterface::GetStaticClassRTI()};
    }
};

// The button tooltip: a "Tooltip" node and its "Anim" child that appear
// after a touch is held on the button for half a second and go again when
// it ends. While it is appearing, shown or going, a tap does not click.
struct sGUIButtonTooltipState {
    enum State : Qd::u8 { Hidden = 0, Waiting = 1, Appearing = 2, Shown = 3, Disappearing = 4 };
    static constexpr float kHoldTime = 0.5f;

    // Binds the tooltip node (a direct child of the button's node) and its
    // "Anim" child; clears the placed mark so its placement is applied again.
    void Bind(const cGUIQDMovieNodeOwner& button);
    void TouchBegan();
    void Update(float dt);
    void Hide();
    // A tap would be taken by the tooltip rather than click.
    bool BlocksTap() const { return state == Appearing || state == Shown || state == Disappearing; }

    cGUIQDMovieNodeOwner node;
    cGUIQDMovieNodeOwner anim;
    float timer = 0.0f;
    Qd::u8 state = Hidden;
};
