// Touch handlers: what screens and components hand the touch and drag
// events to. Areas (a screen rectangle, or a movie node's plane) track
// drags; touch buttons press, click (on release, or on press with
// auto-repeat) and tell their target. Also the scroll motion step.
#pragma once
#include "engine/core/types.h"
#include "gui/framework/input_events.h"
#include "gui/framework/movie.h"

#include <vector>

class cClassRTIBase;

namespace GUI {

class cGUITouchInputHandler;
using cGUITouchHandlerList = std::vector<cGUITouchInputHandler*>;

class cGUITouchInputHandler {
public:
    cGUITouchInputHandler() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGUITouchInputHandler() = default;
    cGUITouchInputHandler(const cGUITouchInputHandler&) = delete;
    cGUITouchInputHandler& operator=(const cGUITouchInputHandler&) = delete;
    virtual void Enable();
    virtual void Disable();
    virtual void Update(float dt);
    virtual bool OnTouch(const sGUITouchEvent& event);
    virtual void Reset();
    virtual void OnPress(Qd::s32 touchId) {}
    virtual void OnRelease(Qd::s32 touchId) {}
    virtual void OnDrag(const sGUIDragEvent& event) {}
    virtual bool HitTest(const sGUITouchEvent& event) = 0;
    virtual bool AcceptsMarkedEvents() { return false; }
    virtual void AddToList(cGUITouchHandlerList& list) { list.push_back(this); }

    bool IsEnabled() const { return enabled != 0; }
    static cClassRTIBase* GetStaticClassRTI();

    Qd::s32 capturedTouch = -1;
    Qd::u8 touched = 0;
    Qd::u8 enabled = 1;
};

void guiUpdateTouchHandlers(const cGUITouchHandlerList& list, float dt);
bool guiDispatchTouchEvent(const cGUITouchHandlerList& list, const sGUITouchEvent& event);
void guiDispatchDragEvent(const cGUITouchHandlerList& list, const sGUIDragEvent& event);

class cGUITouchAreaBase : public cGUITouchInputHandler {
public:
    enum Axis : Qd::u8 { AnyAxis = 0, Horizontal = 1, Vertical = 2 };
    enum ValueMode : Qd::u8 { RelativeSizes = 0, AbsoluteFraction = 1, RelativeUnits = 2, AbsoluteUnits = 3 };

    void Reset() override;
    void OnDrag(const sGUIDragEvent& event) override;
    virtual float GetWidth() = 0;
    virtual float GetHeight() = 0;
    // The event's point in the area's local plane (origin at its centre).
    virtual bool ProjectToLocal(const sGUIDragEvent& event, float& x, float& y) = 0;

    Qd::s32 dragTouch = -1;
    float startX = 0, startY = 0;
    float valueX = 0, valueY = 0;
    float deltaX = 0, deltaY = 0;
    Qd::u8 axis = AnyAxis;
    Qd::u8 valueMode = RelativeSizes;
    Qd::u8 dragging = 0;
    Qd::u8 captures = 0;
    Qd::u8 reserved = 0;

private:
    void TakeValue(float x, float y, bool first);
};

// A rectangle in screen pixels, tested in the user's orientation.
class cGUISimpleTouchArea : public cGUITouchAreaBase {
public:
    cGUISimpleTouchArea() = default;
    cGUISimpleTouchArea(Qd::s32 x, Qd::s32 y, Qd::s32 w, Qd::s32 h) : x(x), y(y), width(w), height(h) {}
    bool HitTest(const sGUITouchEvent& event) override;
    float GetWidth() override { return static_cast<float>(width); }
    float GetHeight() override { return static_cast<float>(height); }
    bool ProjectToLocal(const sGUIDragEvent& event, float& lx, float& ly) override;

    Qd::s32 x = 0, y = 0, width = 0, height = 0;

private:
    void UserPoint(Qd::s32 px, Qd::s32 py, float& ux, float& uy) const;
};

// An area over a movie node's rectangle (a rectangle area, text or clip
// area node, or a plane whose object is a rectangle): a hit is the node's
// ray hit distance below 1.5, or, while it drags a captured touch, any
// point of the rectangle's plane, so a drag keeps going past the edge.
// Width and height are the rectangle's; local points are in its axes.
class cGUITouchArea : public cGUITouchAreaBase {
public:
    cGUITouchArea() = default;
    void Bind(cGUIQDMovie* movie, cGUIQDMovieNode* node);
    void Unbind() { node.Unbind(); }
    bool HitTest(const sGUITouchEvent& event) override;
    float GetWidth() override;
    float GetHeight() override;
    bool ProjectToLocal(const sGUIDragEvent& event, float& x, float& y) override;

    cGUIQDMovieNodeOwner node;
};

// The rectangle a node wraps (rectangle area, text, clip area, or a plane or
// scene-object node whose object is one); null for other kinds.
Qd::Fp::Transformable_MaxRectangle* guiNodeRectangle(cGUIQDMovieNode* node);
// The point where the ray (origin + t direction) meets the plane of the
// rectangle, in its local axes; false when the ray runs along the plane.
bool guiRayToRectanglePlane(Qd::Fp::Transformable_MaxRectangle* rectangle, const float origin[3],
                            const float direction[3], float& x, float& y, float& t);

class cGUIBasicTouchButton : public cGUITouchInputHandler {
public:
    class cGUITouchButtonTarget {
    public:
        virtual ~cGUITouchButtonTarget() = default;
        virtual void Clicked(Qd::s32 buttonId) = 0;
        virtual bool IsEnabled() = 0;
        virtual void OnPressed(Qd::s32 buttonId, Qd::s32 touchId) {}
        virtual void OnReleased(Qd::s32 buttonId, Qd::s32 touchId) {}
    };

    cGUIBasicTouchButton(Qd::s32 buttonId, bool clickOnRelease) : buttonId(buttonId), clickOnRelease(clickOnRelease) {}
    bool OnTouch(const sGUITouchEvent& event) override;
    void OnPress(Qd::s32 touchId) override;
    void OnRelease(Qd::s32 touchId) override;
    void OnDrag(const sGUIDragEvent& event) override;
    void Update(float dt) override;

    cGUITouchButtonTarget* target = nullptr;
    float repeatTimer = 0;
    float repeatInterval = 0;
    Qd::s32 buttonId = 0;
    Qd::u8 pressed = 0;
    Qd::u8 clickOnRelease = 1;
};

// A button over a movie node: hit when the ray meets its "Area" child.
// Events must carry their world ray (guiUnprojectTouchEvent).
class cGUITouchButton : public cGUIBasicTouchButton {
public:
    cGUITouchButton(cGUIQDMovie* movie, Qd::PureString path, Qd::s32 buttonId, bool clickOnRelease);
    cGUITouchButton(cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 buttonId, bool clickOnRelease);
    bool HitTest(const sGUITouchEvent& event) override;

    cGUIQDMovieNodeOwner node;
    cGUIQDMovieNodeOwner area;

private:
    void BindArea();
};

// A touch button that also binds an "Anim" child; enabling it rewinds that
// animation to time 0.
class cGUIAnimatedTouchButton : public cGUITouchButton {
public:
    cGUIAnimatedTouchButton(cGUIQDMovie* movie, Qd::PureString path, Qd::s32 buttonId, bool clickOnRelease);
    cGUIAnimatedTouchButton(cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 buttonId, bool clickOnRelease);
    void Enable() override;

    cGUIQDMovieNodeOwner anim;
};

// A button over an engine scene object: hit when the ray meets its mesh.
class cGUIQDSpaceTouchButton : public cGUIBasicTouchButton {
public:
    cGUIQDSpaceTouchButton(Qd::Fp::Space* object, Qd::s32 buttonId, bool clickOnRelease)
        : cGUIBasicTouchButton(buttonId, clickOnRelease), object(object)
    {
    }
    bool HitTest(const sGUITouchEvent& event) override;

    Qd::Fp::Space* object = nullptr; // not owned
};

// Plays the "hit" clip of a clip player from its start, once, forward;
// nothing when there is no player or no such clip.
void guiPlayHitClip(cGUIAnimClipPlayer* player);
void guiPlayHitClip(const cGUIQDMovieNodeOwner& node);

// The first child at any depth named name (the node itself excluded); null when none.
cGUIQDMovieNode* guiFindChildNamed(cGUIQDMovieNode* node, Qd::PureString name);

struct cGUIScrollMotion {
    float position = 0;
    float target = 0;
    float speed = 0;
    float maxSpeed = 1.0f;
    float acceleration = 5.0f;
    float deceleration = 5.0f;
};
void guiStepScrollMotion(cGUIScrollMotion& motion, float dt);

} // namespace GUI
