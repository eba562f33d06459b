/*
 * Polls a touch area once per Update and steps between Idle, Dragging and Locked accordingly. A
 * drag's position goes through SetDeflection, which fills deflection and output, and a subclass
 * hook then runs so it can read the new values. BindNodes has to find the area before Activate
 * enables it. A locked stick is skipped by the polling until the state is set back to Idle.
 */
#include "gui/components/onscreen_stick.h"

#include "engine/scene/camera.h"
#include "engine/scene/model/model.h"

#include <cmath>

namespace {
tAbstractClassRTI g_stickRti("cOnScreenStickBaseComponent");
}

cClassRTIBase* cOnScreenStickBaseComponent::GetStaticClassRTI() { return &g_stickRti; }
cClassRTIBase* cOnScreenStickBaseComponent::GetClassRTI() const { return &g_stickRti; }

// Events the area gets straight from the input (a captured touch) carry no
// ray yet: they are unprojected through the camera of its movie's scene,
// looked up when they come (the movie's model is loaded after binding).
void OnScreenStickTouchArea::FindCamera()
{
    cGUIQDMovie* movie = node.movie.Get();
    cGUIQDMovieNode* root = movie ? movie->Root() : nullptr;
    Qd::Fp::Model* model = root ? root->GetModel() : nullptr;
    // Assigned on each event, so a missing movie, root or model, or a root that is no camera,
    // clears the pointer instead of leaving an old one.
    camera = model ? dynamic_cast<Qd::Fp::Camera*>(model->root) : nullptr;
}

bool OnScreenStickTouchArea::OnTouch(const GUI::sGUITouchEvent& event)
{
    GUI::sGUITouchEvent e;
    FindCamera();
    Unproject(event, e);
    return cGUITouchArea::OnTouch(e);
}

void OnScreenStickTouchArea::OnDrag(const GUI::sGUIDragEvent& event)
{
    GUI::sGUIDragEvent e;
    FindCamera();
    Unproject(event, e);
    cGUITouchArea::OnDrag(e);
    // The base class marks the local copy, so the Claimed bit is carried back to the caller's
    // event; otherwise the sender could not tell that the drag was taken.
    event.flags |= e.flags & GUI::sGUIDragEvent::Claimed;
}

cOnScreenStickBaseComponent::cOnScreenStickBaseComponent() { touch.owner = nullptr; }

cOnScreenStickBaseComponent::cOnScreenStickBaseComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                         Qd::PureString path, Qd::s32 componentId)
    : tBasicTouchComponent(group, movie, path, componentId)
{
}

cOnScreenStickBaseComponent::~cOnScreenStickBaseComponent()
{
    areaBinding.Unbind();
    touch.Unbind();
}

void cOnScreenStickBaseComponent::Init()
{
    state = Idle;
    BindNodes();
}

void cOnScreenStickBaseComponent::BindNodes()
{
    cGUIQDMovieNode* found = nullptr;
    // The search starts at the children, and the first one that yields an "Area" ends it; found
    // stays null if none does.
    if (cGUIQDMovieNode* n = Node())
        for (cGUIQDMovieNode* c : n->children)
            if ((found = c->FindNode(Qd::qdStringFromText("Area"))) != nullptr)
                break;
    areaBinding.Bind(Movie(), found);
    touch.Bind(Movie(), found);
    touch.axis = GUI::cGUITouchAreaBase::AnyAxis;
    touch.valueMode = GUI::cGUITouchAreaBase::AbsoluteUnits;
    // Only the stick shows or hides its node from now on.
    if (Node()) {
        owner.Hide();
        Node()->flags |= cGUIQDMovieNode::kConfigHidden;
    }
}

void cOnScreenStickBaseComponent::Activate()
{
    flags |= Active;
    if (Node())
        owner.Show();
    deflection[0] = deflection[1] = output[0] = output[1] = 0.0f;
    touch.Enable();
    state = Idle;
}

// Leaves the node visible and the deflection as it was; Stop is the one that also hides the node.
void cOnScreenStickBaseComponent::Deactivate()
{
    flags &= ~(Active | Busy);
    touch.Disable();
}

void cOnScreenStickBaseComponent::Stop()
{
    flags &= ~(Active | Busy);
    if (Node() && Movie() && Movie()->active)
        owner.Hide();
    touch.Disable();
}

void cOnScreenStickBaseComponent::Update(float)
{
    switch (state) {
    case Idle:
        // A dragTouch of -1 means no touch holds the area. A finger that rests without dragging
        // leaves the stick centred.
        if (touch.dragTouch != -1 && touch.dragging)
            BeginDrag();
        break;
    case Dragging:
        if (touch.dragTouch == -1)
            EndDrag();
        else
            DragTo(touch.valueX, touch.valueY);
        break;
    default: break;
    }
}

// Keeps the last outputs: Update has no case for Locked, so they stand until SetOutputs or Unlock
// changes them.
void cOnScreenStickBaseComponent::Lock()
{
    state = Locked;
    touch.Reset();
    touch.Disable();
}

void cOnScreenStickBaseComponent::Unlock()
{
    state = Idle;
    touch.Reset();
    touch.Enable();
    deflection[0] = deflection[1] = output[0] = output[1] = 0.0f;
    OnOutputsReset();
}

// Stores both pairs unclamped, and they may differ from each other, unlike after SetDeflection.
// During a drag the next Update overwrites them.
void cOnScreenStickBaseComponent::SetOutputs(const float a[2], const float b[2])
{
    deflection[0] = a[0];
    deflection[1] = a[1];
    output[0] = b[0];
    output[1] = b[1];
    OnOutputsReset();
}

void cOnScreenStickBaseComponent::BeginDrag()
{
    state = Dragging;
    // Begins from where the touch started; the current position follows with the next Update.
    DragTo(touch.startX, touch.startY);
}

void cOnScreenStickBaseComponent::DragTo(float x, float y)
{
    SetDeflection(x, y);
    OnDeflectionChanged();
}

void cOnScreenStickBaseComponent::EndDrag()
{
    state = Idle;
    deflection[0] = deflection[1] = output[0] = output[1] = 0.0f;
    OnDeflectionChanged();
}

void cOnScreenStickBaseComponent::SetDeflection(float x, float y)
{
    const float R = TravelRange();
    const float l2 = x * x + y * y;
    // Catches NaN and a squared length that overflows; either centres the stick.
    if (!std::isfinite(l2)) {
        deflection[0] = deflection[1] = 0.0f;
    } else if (!(R > 0.0f) || l2 > R * R) {
        // Beyond the travel range (or with no range at all): unit length.
        const float l = std::sqrt(l2);
        deflection[0] = l > 0.0f ? x / l : 0.0f;
        deflection[1] = l > 0.0f ? y / l : 0.0f;
    } else {
        // With a range of 2, the point (1, 0) gives (0.5, 0), while (3, 4) has length 5 and takes
        // the branch above to (0.6, 0.8).
        deflection[0] = x / R;
        deflection[1] = y / R;
    }
    output[0] = deflection[0];
    output[1] = deflection[1];
}
