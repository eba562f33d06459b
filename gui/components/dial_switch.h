// The dial switch: a circular strip of items scrolled along one axis inside
// the "Area" window, settling with one item centred. The base owns the
// position, the motion, drag and wheel input, the snapping and the visible
// slots; the items (count, extents, visuals) come from the concrete class.
#pragma once
#include "gui/components/touch_areas.h"

#include <vector>

class cDialSwitchBaseComponent : public tBasicNavComponent<cGUIDialSwitchTouchArea> {
public:
    enum State : Qd::s32 { Idle = 0, Dragging = 1, CustomMotion = 2, Snapping = 3, Gesture = 4, MovingToTarget = 5 };
    enum Axis : Qd::s32 { Horizontal = 1, Vertical = 2 };

    struct sSlot {
        Qd::s32 item = 0;
        float size = 0;
        // The item's centre on the strip, possibly laps beyond its own.
        float position = 0;
        void* visual = nullptr; // the concrete class's
    };
    struct sExtent {
        float centre = 0;
        float size = 0;
    };

    cDialSwitchBaseComponent();
    cDialSwitchBaseComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cDialSwitchBaseComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id);
    ~cDialSwitchBaseComponent() override = default;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // The switch classes' shared step: parents cBasicGUIComponent and
    // cGUIComponent and the touch handler interface (cast to the area); no
    // navigation-node interface.
    template <class C> static void RegisterRTI(tClassRTI& rti)
    {
        tBasicTouchComponent<cGUIDialSwitchTouchArea>::RegisterRTI<C>(rti);
    }

    // The group's start step: position 0, the start position wanted, the nodes bound.
    void OnGroupStart() override;
    void BindNodes() override;
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    bool HandleKey(const GUI::sGUIKeyEvent&) override { return false; }
    void OnFocusGained() override {}
    void OnFocusLost() override {}
    void OnTouchBegin(Qd::s32) override {}
    void OnDrag(const GUI::sGUIDragEvent& event) override;

    virtual void Next();
    virtual void Prev();
    virtual void StartMotion(float velocity);
    virtual void StepTo(Qd::s32 index);
    void CollectTouchHandlers(GUI::cGUITouchHandlerList& list) override;
    virtual Qd::s32 GetCurrentIndex() { return -1; }
    virtual Qd::s32 GetItemValue(Qd::s32) { return -1; }
    virtual void OnLinkedDragBegin() {}
    virtual void OnLinkedMotionEnd() {}
    virtual void OnGestureEnd(const GUI::sGUIDragEvent& event);
    virtual void OnMotionBegin() {}
    virtual void OnTargetSet() {}
    virtual void OnSettled() {}
    virtual void StepCustomMotion(float) {}
    virtual void BeginDrag();
    virtual void Snap();
    virtual void DragTo(float x, float y);
    virtual void UpdateMotion(float dt);
    virtual void ApplyPosition() { LayoutSlots(); }
    virtual void MeasureItems() = 0;
    virtual void ReleaseAllItemVisuals(bool final) = 0;
    virtual void ReleaseItemVisual(Qd::s32 slot) = 0;
    virtual void CreateItemVisual(sSlot& slot, float lapOffset) = 0;
    virtual void PlaceItemVisual(sSlot& slot, float offset, float position) = 0;
    virtual Qd::s32 GetItemCount() = 0;
    virtual sExtent GetItemExtent(Qd::s32 index) = 0;

    void AddSlot(Qd::s32 item, float offset, float position);
    // The visible slot nearest the position (or -1) and its nearest candidate.
    Qd::s32 FindNearestSlot(float& candidate) const;
    void LayoutSlots();
    void FillSlots(std::vector<sSlot>& into, float start, float length);
    // The window's extent along the axis ("Area").
    float AreaLength();

    Qd::s32 state = Idle;
    Qd::s32 axis = 0;
    Qd::s32 touchAxis = -1;
    Qd::s32 dragMode = 0;
    cGUIQDMovieNodeOwner area;
    float windowLength = 0;
    float position = 0;
    float dragStart = 0;
    float totalLength = 0;
    Qd::u8 needsStartPosition = 0;
    Qd::u8 targetFixed = 0;
    Qd::u8 dragLocked = 0;
    float stepTolerance = 0.0001f;
    Qd::s32 selectedItem = -1;
    float keySpeed = 0;
    cDialSwitchBaseComponent* linked = nullptr;
    std::vector<sSlot> slots;
    std::vector<sSlot> scratch;
    GUI::cGUIScrollMotion motion;
    // The drag position at the last update: the release speed is the change
    // since then, so a finger that rests before it lifts carries no speed.
    float lastDragValue = 0;

protected:
    float AreaSize(bool alongAxis);
    float DragValue() const { return axis == Vertical ? touch.valueY : touch.valueX; }
    bool HasDragTouch() const { return touch.dragTouch != -1; }
};

// A dial whose items are localised texts laid out like its hidden "Sample"
// text node, each drawn by a text object of the GUI's pool over the "Area"
// plane. It leaves ReleaseItemVisual to a subclass, so it is abstract.
class cDialSwitchComponent : public cDialSwitchBaseComponent {
public:
    static constexpr Qd::s32 kMaxTextId = 32;
    struct sItem {
        float centre = 0;
        float size = 0;
        Qd::s32 textIdLength = 0;
        char textId[kMaxTextId] = {};
    };

    cDialSwitchComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    // An id longer than 32 bytes is refused (logged).
    bool AddItem(Qd::PureString textId);
    void BindNodes() override;
    void Update(float dt) override;
    // Touching it focuses it, as a navigable component does.
    void OnTouchBegin(Qd::s32 touchId) override { tBasicNavComponent::OnTouchBegin(touchId); }
    void MeasureItems() override;
    void CreateItemVisual(sSlot& slot, float lapOffset) override;
    void PlaceItemVisual(sSlot& slot, float offset, float position) override;
    void ReleaseAllItemVisuals(bool final) override;
    Qd::s32 GetItemCount() override { return static_cast<Qd::s32>(items.size()); }
    sExtent GetItemExtent(Qd::s32 index) override;

    std::vector<sItem> items;
    cGUIQDMovieNodeOwner sample;

protected:
    Qd::PureUcs2 ItemText(const sItem& item);
};
