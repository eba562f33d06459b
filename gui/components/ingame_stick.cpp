/*
 * Turns the deflection computed by the stick base into a knob position and into the left-stick
 * axes of the first input record. Activate measures the area and the knob; from then on the base's
 * callbacks lead to Apply, which reads the base's output and writes values, the knob's matrix and
 * the axes. Beside that path, the stick's screen rectangle is registered under the component's id
 * on activation and at every update, and is taken back by Deactivate, Stop and the destructor.
 */
#include "gui/components/ingame_stick.h"

#include "engine/scene/camera.h"
#include "engine/scene/model/model.h"
#include "engine/scene/transformable.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti.h"
#include "table/input/input_state.h"

#include <cmath>

namespace {

void registerStick(tClassRTI& rti)
{
    rti.AddParent(cOnScreenStickBaseComponent::GetStaticClassRTI());
    tBasicTouchComponent<OnScreenStickTouchArea>::RegisterRTI<cInGameStickComponent>(rti);
}
tClassRTI g_inGameStickRti("cInGameStickComponent", &registerStick, &rtiCreate<cInGameStickComponent>,
                           &rtiDestroy<cInGameStickComponent>);

// Half the width of a rectangle node; 0 for any other kind.
float halfWidth(cGUIQDMovieNode* node)
{
    if (!node || node->kind != cGUIQDMovieNode::kRectangleAreaKind)
        return 0.0f;
    return 0.5f * static_cast<cGUIQDRectangleAreaNode*>(node)->Width();
}

// Null for a node of another kind and also while the plane has no transformable object, so each
// caller has to test the result.
Qd::Fp::Transformable* knobOf(const cGUIQDMovieNodeOwner& owner)
{
    if (!owner.node || owner.node->kind != cGUIQDMovieNode::kPlaneKind)
        return nullptr;
    return dynamic_cast<Qd::Fp::Transformable*>(owner.GetNode<cGUIQDPlaneNode>()->object);
}

} // namespace

cClassRTIBase* cInGameStickComponent::GetStaticClassRTI() { return &g_inGameStickRti; }
cClassRTIBase* cInGameStickComponent::GetClassRTI() const { return &g_inGameStickRti; }

cInGameStickComponent::cInGameStickComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                             Qd::s32 componentId)
    : cOnScreenStickBaseComponent(group, movie, path, componentId)
{
    // A virtual call made in a constructor runs this class's own version, so the nodes bound here
    // are the ones named in this class.
    BindNodes();
}

cInGameStickComponent::~cInGameStickComponent()
{
    // An active stick may still have its rectangle registered under id, and that entry would
    // outlive the component.
    if (IsActive())
        inputRemoveTouchRect(id);
    sizeNode.Unbind();
    stickNode.Unbind();
}

void cInGameStickComponent::BindNodes()
{
    sizeNode.Bind(Movie(), guiFindChild(Node(), "Size"));
    stickNode.Bind(Movie(), guiFindChild(Node(), "Stick"));
    // A rebind can bring another knob object, so the old rest matrix is dropped before a new one
    // is taken.
    knobRestTaken = false;
    TakeKnobRest();
    cOnScreenStickBaseComponent::BindNodes();
    // A grabbed finger stays the stick's until it lifts, wherever it goes:
    // the other HUD controls (the plunger's zone) do not take it over.
    touch.captures = 1;
}

void cInGameStickComponent::Activate()
{
    cOnScreenStickBaseComponent::Activate();
    values[0] = values[1] = 0.0f;
    // Both halves must be known before Apply, which takes the knob's travel from them. The base
    // gets the same numbers as its radii.
    areaHalf = halfWidth(areaBinding.node);
    knobHalf = halfWidth(sizeNode.node);
    outerRadius = areaHalf;
    knobRadius = knobHalf;
    Apply();
    RegisterRect();
}

void cInGameStickComponent::Update(float dt)
{
    // A travel range of none cannot deflect: the stick stays at rest.
    if (TravelRange() > 0.0f)
        cOnScreenStickBaseComponent::Update(dt);
    // Registered again at each update, so the rectangle follows changes of the area, the camera or
    // the display size.
    RegisterRect();
}

void cInGameStickComponent::Deactivate()
{
    inputRemoveTouchRect(id);
    touch.Reset();
    cOnScreenStickBaseComponent::Deactivate();
    if (Node())
        owner.Hide();
    values[0] = values[1] = 0.0f;
    Apply();
}

void cInGameStickComponent::Stop()
{
    inputRemoveTouchRect(id);
    touch.Reset();
    cOnScreenStickBaseComponent::Stop();
}

// Projects the area's world position and maps it from -1..1 to fractions of the screen, with y
// turned to run downwards: a projected (-0.5, -0.5) gives x 0.25 and y 0.75.
bool cInGameStickComponent::ScreenRect(float out[4]) const
{
    auto* area = areaBinding.node && areaBinding.node->kind == cGUIQDMovieNode::kRectangleAreaKind
                     ? static_cast<cGUIQDRectangleAreaNode*>(areaBinding.node)
                     : nullptr;
    cGUIQDMovie* movie = Movie();
    cGUIQDMovieNode* root = movie ? movie->Root() : nullptr;
    Qd::Fp::Model* model = root ? root->GetModel() : nullptr;
    auto* camera = model ? dynamic_cast<Qd::Fp::Camera*>(model->root) : nullptr;
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    if (!area || !area->rectangle || !camera || !holder || holder->GetDisplayWidth() <= 0 ||
        holder->GetDisplayHeight() <= 0)
        return false;
    const Qd::Matrix_float& w = area->rectangle->getWorldMatrix();
    const Qd::Point3_float ndc = camera->projectWorldPoint(w.m[3][0], w.m[3][1], w.m[3][2]);
    const float x = 0.5f * (ndc.x + 1.0f), y = 0.5f * (1.0f - ndc.y);
    // One half size is divided by each display dimension in turn: areaHalf 2 on a display of 1000
    // by 500 gives hx 0.1 and hy 0.2.
    const float hx = areaHalf * 50.0f / static_cast<float>(holder->GetDisplayWidth());
    const float hy = areaHalf * 50.0f / static_cast<float>(holder->GetDisplayHeight());
    out[0] = x - hx;
    out[1] = x + hx;
    out[2] = y - hy;
    out[3] = y + hy;
    // A projection that gives no finite numbers counts as a failure, and RegisterRect then leaves
    // the last registered rectangle as it was.
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]) && std::isfinite(out[3]);
}

void cInGameStickComponent::RegisterRect()
{
    float r[4];
    if (IsActive() && ScreenRect(r))
        inputSetTouchRect(id, r[0], r[1], r[2], r[3]);
}

// The knob's object comes with the movie's model, which may load after the
// nodes were bound; until the stick first moves it, it stands at rest.
void cInGameStickComponent::TakeKnobRest()
{
    // Taken once per binding: after Apply has moved the knob, its local matrix is no longer the
    // rest position.
    if (knobRestTaken)
        return;
    if (Qd::Fp::Transformable* k = knobOf(stickNode)) {
        knobRest = k->getLocalMatrix();
        knobRestTaken = true;
    }
}

void cInGameStickComponent::Apply()
{
    values[0] = output[0];
    values[1] = output[1];
    TakeKnobRest();
    if (Qd::Fp::Transformable* k = knobRestTaken ? knobOf(stickNode) : nullptr) {
        // Each move starts from the rest matrix, so offsets do not add up. With areaHalf 2 and
        // knobHalf 0.5 the travel is 1.5, and a value of 1 puts the knob's edge on the area's
        // edge.
        Qd::Matrix_float m = knobRest;
        const float travel = areaHalf - knobHalf;
        m.m[3][0] += travel * values[0];
        m.m[3][1] += travel * values[1];
        k->setLocalMatrix(m);
    }
    InputState& r = inputRecords[0];
    r.leftStickX = values[0];
    // Only a positive second value reaches the axis, with its sign turned: 0.7 becomes -0.7, while
    // -0.7 becomes 0.
    r.leftStickY = values[1] > 0.0f ? -values[1] : 0.0f;
}
