/*
 * Connects game layers to the run-time type system, counts requests for the mouse cursor and fits
 * a camera to the display. A derived layer class calls RegisterGameLayer with its own type record;
 * guiGameLayerInterface can then reach the layer's interface member from a plain GUI layer
 * pointer. The cursor functions and the request count are shared by all request objects.
 */
#include "gui/framework/game_layer.h"

#include "engine/render/render_context.h"

#include "engine/config_objects/rti_property.h"

namespace {

tAbstractClassRTI g_layerInterfaceRti("cTEVGUILayerInterface");
tAbstractClassRTI g_renderableRti("cTEVGUIFlaggedRenderableLayerInterface");

// Never created itself: a name for is-a tests; its parent is added by the
// first derived class's register step.
tAbstractClassRTI g_gameLayerRti("cTEVGUILayer");

cRTIObjectRef castGameLayer(void* object, cClassRTIBase*)
{
    // The pointer arrives as the void form of a cGUILayer pointer, so it must return to that type
    // before the downcast; a direct cast could miss a base class offset.
    auto* layer = static_cast<cTEVGUILayer*>(static_cast<GUI::cGUILayer*>(object));
    return cRTIObjectRef{layer->Interface(), cTEVGUILayerInterface::GetStaticClassRTI()};
}

tGUICursorFunction g_show = nullptr;
tGUICursorFunction g_hide = nullptr;
Qd::s32 g_requests = 0;

} // namespace

cClassRTIBase* cTEVGUILayerInterface::GetStaticClassRTI() { return &g_layerInterfaceRti; }
cClassRTIBase* cTEVGUILayerInterface::GetClassRTI() const { return &g_layerInterfaceRti; }
cClassRTIBase* cTEVGUIFlaggedRenderableLayerInterface::GetStaticClassRTI() { return &g_renderableRti; }
cClassRTIBase* cTEVGUIFlaggedRenderableLayerInterface::GetClassRTI() const { return &g_renderableRti; }

cTEVGUILayer::cTEVGUILayer() : m_interface(this) {}
// The interface points back at its layer, and that link is cut when the layer is destroyed.
cTEVGUILayer::~cTEVGUILayer() { m_interface.layer = nullptr; }

cClassRTIBase* cTEVGUILayer::GetStaticClassRTI() { return &g_gameLayerRti; }
cClassRTIBase* cTEVGUILayer::GetClassRTI() const { return &g_gameLayerRti; }

void cTEVGUILayer::RegisterGameLayer(tClassRTI& rti)
{
    // Runs for each derived class, but the shared record must get its parent only once.
    if (g_gameLayerRti.parents.empty())
        g_gameLayerRti.parents.push_back(GUI::cGUILayer::GetStaticClassRTI());
    GUI::cGUILayer::RegisterLayerProperties(rti);
    rti.AddParent(&g_gameLayerRti);
    cClassRTIBase::AddInterface(&rti, cRTIInterfaceEntry{&g_layerInterfaceRti, castGameLayer});
}

cTEVGUILayerInterface* guiGameLayerInterface(GUI::cGUILayer* layer)
{
    if (!layer)
        return nullptr;
    cRTIObjectRef ref{layer, layer->GetClassRTI()};
    return static_cast<cTEVGUILayerInterface*>(ref.CastTo(&g_layerInterfaceRti).object);
}

// Gives null unless the layer's class has registered this interface.
cTEVGUIFlaggedRenderableLayerInterface* guiFlaggedRenderable(GUI::cGUILayer* layer)
{
    if (!layer)
        return nullptr;
    cRTIObjectRef ref{layer, layer->GetClassRTI()};
    return static_cast<cTEVGUIFlaggedRenderableLayerInterface*>(ref.CastTo(&g_renderableRti).object);
}

void guiSetMouseCursorFunctions(tGUICursorFunction show, tGUICursorFunction hide)
{
    g_show = show;
    g_hide = hide;
}

Qd::s32 guiMouseCursorRequests() { return g_requests; }

void cGUIMouseCursorRequest::Take()
{
    // A held request counts once however often Take is called, so it pairs with a single Release.
    if (m_held)
        return;
    m_held = 1;
    ++g_requests;
    // Called for each new request, not just the first, and after the count has gone up.
    if (g_show)
        g_show();
}

void cGUIMouseCursorRequest::Release()
{
    if (!m_held)
        return;
    m_held = 0;
    --g_requests;
    if (g_hide)
        g_hide();
}

Qd::Fp::Camera* cTEVRenderCamera::Fit(Qd::Fp::Camera& model, Qd::s32 displayTurns, Qd::s32 userTurns)
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    const Qd::s32 w = h ? h->GetDisplayWidth() : 0, ht = h ? h->GetDisplayHeight() : 0;
    // Without a known display size there is nothing to fit to, and the model's own camera is
    // returned.
    if (w <= 0 || ht <= 0)
        return &model;
    // The remainder of a negative number can be negative in C++, so 4 is added and the remainder
    // taken again: -1 gives 3, and 5 gives 1.
    const Qd::s32 turns = ((displayTurns + userTurns) % 4 + 4) % 4;
    return Qd::qdFitCameraToScreen(model, ortho, perspective, false, turns, w, ht);
}
