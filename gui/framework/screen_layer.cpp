/*
 * Gives a screen collection a movie, camera, component group, touch handlers and an owned handler
 * of its own, all set up from config properties. A show makes the layer visible, activates its
 * movie, puts the movie's camera in the scene's slot and then lets the collection switch screens.
 * A requested orientation change is carried by Update through leaving to ready; ApplyOrientation
 * then picks the movie and camera for the new turn and enters the current screen. The scene
 * context may be shared with the menu object, so the movies must be loaded after it is chosen.
 */
#include "gui/framework/screen_layer.h"

#include "engine/io/config.h"
#include "engine/scene/camera.h"
#include "gui/framework/clip_player.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/input_events.h"
#include "gui/framework/input_translator.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_literal.h"
#include "os/core/debug.h"

#include <cmath>
#include <cstring>

namespace {

using GUI::text;

tAbstractClassRTI g_interfaceRti("cTEVScreenLayerInterface");
tAbstractClassRTI g_handlerRti("cTEVScreenLayerHandler");


} // namespace

// "Handler": an inline object the layer owns. An object of another class is
// freed after the read, and a reference by name is refused (a named object belongs
// to its own member, so the layer could not own it).
class cTEVScreenLayerHandlerProperty : public cObjPtrBaseRTIProperty {
public:
    cTEVScreenLayerHandlerProperty() : cObjPtrBaseRTIProperty("Handler", 1) {}
    void Read(void* object, cClassRTIBase*, const Qd::ConfigMember& member, cGUIConfigReader& reader) override
    {
        if (!member.value.isStruct()) {
            reader.Refuse("property \"Handler\": the screen layer's handler must be given inline", member.value.text());
            return;
        }
        cRTIObjectRef created = reader.CreateObjectFromValue(member.value, member.name.view());
        // Nothing was created, so there is nothing to free and the layer keeps the handler it had.
        if (created.IsNull())
            return;
        // The object comes as a void pointer, so its class must be tested before the static_cast
        // below may be used.
        if (!created.IsA(cTEVScreenLayerHandler::GetStaticClassRTI())) {
            rti::RefuseClass(*this, created.rti);
            reader.DestroyAfterRead(created);
            return;
        }
        // The property is handed a cGUILayer pointer as void, so the cast has to pass through that
        // base; going straight to the derived class could give a wrong address. SetHandler takes
        // ownership.
        static_cast<cTEVScreenLayer*>(static_cast<GUI::cGUILayer*>(object))
            ->SetHandler(static_cast<cTEVScreenLayerHandler*>(created.object));
    }
    // Does nothing: the handler is taken over in Read.
    void SetObject(void*, cClassRTIBase*, void*, cClassRTIBase*) override {}
};

// Both interfaces are members of the layer, not bases, so a pointer cast cannot find them. These
// functions return the member's address with its class, valid as long as the layer lives.
struct cTEVScreenLayerCasts {
    static cRTIObjectRef Interface(void* o, cClassRTIBase*)
    {
        auto* l = static_cast<cTEVScreenLayer*>(static_cast<GUI::cGUILayer*>(o));
        return cRTIObjectRef{&l->m_interface, &g_interfaceRti};
    }
    static cRTIObjectRef Renderable(void* o, cClassRTIBase*)
    {
        auto* l = static_cast<cTEVScreenLayer*>(static_cast<GUI::cGUILayer*>(o));
        return cRTIObjectRef{&l->m_renderable, cTEVGUIFlaggedRenderableLayerInterface::GetStaticClassRTI()};
    }
    static void Register(tClassRTI& rti)
    {
        // The test keeps a repeated registration from adding the parent twice.
        if (g_interfaceRti.parents.empty())
            g_interfaceRti.parents.push_back(cTEVGUILayerInterface::GetStaticClassRTI());
        rti.AddParent(GUI::cGUIScreenCollection::GetStaticClassRTI());
        GUI::cGUILayer::RegisterLayerProperties(rti);
        cClassRTIBase::AddInterface(&rti, cRTIInterfaceEntry{&g_interfaceRti, &Interface});
        cClassRTIBase::AddInterface(
            &rti, cRTIInterfaceEntry{cTEVGUIFlaggedRenderableLayerInterface::GetStaticClassRTI(), &Renderable});
        using L = cTEVScreenLayer;
        rti.AddProperty(new tSimpleRTIProperty<L, bool>("SupportOrientationChange", &L::SupportOrientationChange));
        rti.AddProperty(new tSimpleRTIProperty<L, bool>("PauseMenu", &L::PauseMenu));
        rti.AddProperty(new tSimpleRTIProperty<L, bool>("UseDefaultCamera", &L::UseDefaultCamera));
        rti.AddProperty(new tSimpleRTIProperty<L, bool>("NewCameraSettings", &L::NewCameraSettings));
        rti.AddProperty(new tSimpleRTIProperty<L, bool>("RenderToPrimary", &L::RenderToPrimary));
        rti.AddProperty(new tSimpleRTIProperty<L, bool>("RenderToSecondary", &L::RenderToSecondary));
        rti.AddProperty(new cTEVScreenLayerHandlerProperty());
        // The movie names go through setters because a name has to create a movie object, while
        // the properties above are written straight to their fields.
        rti.AddProperty(new tManualRTIProperty<L, Qd::String>("LandscapeMovie", &L::SetLandscapeMovie));
        rti.AddProperty(new tManualRTIProperty<L, Qd::String>("PortraitMovie", &L::SetPortraitMovie));
        rti.AddProperty(new tManualRTIProperty<L, Qd::String>("BackgroundMovie", &L::SetBackgroundMovie));
        rti.AddProperty(new tSimpleRTIProperty<L, Qd::String>("BackdropNode", &L::BackdropNode));
    }
};

namespace {
GUI::tGUILayerClassRTI g_layerRti("cTEVScreenLayer", &cTEVScreenLayerCasts::Register, rtiCreate<cTEVScreenLayer>,
                                  rtiDestroy<cTEVScreenLayer>);
} // namespace

// ---- Interfaces and the handler base.

cClassRTIBase* cTEVScreenLayerInterface::GetStaticClassRTI() { return &g_interfaceRti; }
cClassRTIBase* cTEVScreenLayerInterface::GetClassRTI() const { return &g_interfaceRti; }
cClassRTIBase* cTEVScreenLayerHandler::GetStaticClassRTI() { return &g_handlerRti; }
cClassRTIBase* cTEVScreenLayerHandler::GetClassRTI() const { return &g_handlerRti; }

// ---- Layer.

cClassRTIBase* cTEVScreenLayer::GetStaticClassRTI() { return &g_layerRti; }
cClassRTIBase* cTEVScreenLayer::GetClassRTI() const { return &g_layerRti; }

// Load and RefreshCamera use scene without a null test, so it points at the layer's own context
// from the start.
cTEVScreenLayer::cTEVScreenLayer() : m_interface(this), m_renderable(this) { scene = &ownScene; }

cTEVScreenLayer::~cTEVScreenLayer()
{
    m_interface.layer = nullptr;
    m_renderable.layer = nullptr;
    // Done here and not left to the base destructor, which runs after this class's members are
    // gone: the screens' handlers may still use the group or the touch handlers as they stop.
    DeleteScreens();
    delete handler;
}

void cTEVScreenLayer::SetHandler(cTEVScreenLayerHandler* h)
{
    // Setting the same handler again would otherwise delete it and keep the dead pointer.
    if (h == handler)
        return;
    delete handler;
    handler = h;
    if (handler) {
        // These pointers lead into the layer, so the handler must not be used after the layer is
        // gone.
        handler->layer = this;
        handler->group = &group;
        handler->touchHandlers = &touchHandlers;
    }
}

void cTEVScreenLayer::SetMovie(cGUIQDMovieRef& slot, const Qd::String& name)
{
    slot = new cGUIQDMovie(name.view());
    // The background movie takes the current place whatever the order of the properties; of the
    // other two, the first one named gets it. With orientation support, ChooseMovie may replace it
    // later.
    if (&slot == &background || !currentMovie)
        currentMovie = slot.Get();
}

void cTEVScreenLayer::ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader)
{
    // An inline struct that reaches this point describes a screen, which the handler creates. The
    // Handler member must therefore come before the screens in the config; without a handler they
    // are skipped.
    if (member.value.isStruct() && handler)
        handler->CreateScreen(member, reader);
}

void cTEVScreenLayer::SetVisible(bool on)
{
    visible = on ? 1 : 0;
    // The cursor is held while the layer is visible; StopAll gives it back through this call.
    if (on)
        m_cursor.Take();
    else
        m_cursor.Release();
}

void cTEVScreenLayer::Shutdown()
{
    StopAll();
    DeleteScreens();
    // StopAll leaves the layer's own movie running, so it is deactivated here.
    if (currentMovie && currentMovie->active)
        currentMovie->Deactivate();
    if (handler)
        handler->Shutdown();
    // The shared scene keeps no camera of this layer's movies.
    if (scene && scene->camera == m_filledCamera)
        scene->camera = nullptr;
    // Forgotten even when another camera has taken the slot since; that one stays in place.
    m_filledCamera = nullptr;
}

void cTEVScreenLayer::Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources)
{
    // Read first, because ChooseMovie and the camera fit work from it.
    orientation = GUI::guiInstance().Orientation();
    // Each movie that was named is loaded, so a later turn can change movies without loading.
    for (cGUIQDMovieRef* m : {&landscape, &portrait, &background})
        if (*m)
            (*m)->Load(scene->renderList, &resources);
    ChooseMovie();
    // The handler gets its movie before the screens load, and its own Load follows theirs.
    if (handler)
        handler->BindMovie(currentMovie.Get());
    GUI::cGUIScreenCollection::Load(loadEvents, resources);
    if (handler)
        handler->Load(loadEvents, resources);
    group.Load();
}

void cTEVScreenLayer::ChooseMovie()
{
    if (!SupportOrientationChange)
        return;
    // The remainder keeps the sign in C++, so 4 is added and it is taken again. Display 1 with
    // user -2 gives -1, then 3, which is portrait; 2 and 3 give 5, then 1, also portrait; 1 and 3
    // give 0, landscape.
    Qd::s32 turn = ((orientation.display + orientation.user) % 4 + 4) % 4;
    cGUIQDMovie* chosen = (turn == 1 || turn == 3) ? portrait.Get() : landscape.Get();
    // When there is no movie for this turn the current one stays.
    if (!chosen || chosen == currentMovie.Get())
        return;
    if (currentMovie && currentMovie->active)
        currentMovie->Deactivate();
    // The chosen movie is not activated here; Rebind and ShowScreenReset do that.
    currentMovie = chosen;
}

void cTEVScreenLayer::RefreshCamera()
{
    cGUIQDMovie* m = currentMovie.Get();
    if (!m || !m->Root())
        return;
    Qd::Fp::Space* node = m->Root()->FindModelNode(text("Cam_GUI"));
    // The cast gives null both for a missing node and for one that is not a camera, and either
    // ends in the fatal error.
    auto* camera = dynamic_cast<Qd::Fp::Camera*>(node);
    if (!camera)
        Qd::osFatal(("screen layer: the movie " + m->FileName() + " has no Cam_GUI camera").c_str());
    // Unless the default camera is wanted, a camera fitted to the present orientation takes the
    // place of the movie's own.
    if (!UseDefaultCamera)
        camera = renderCamera.Fit(*camera, orientation.display, orientation.user);
    scene->camera = camera;
    // Remembered so that Shutdown can tell whether the shared slot still holds this layer's
    // camera.
    m_filledCamera = camera;
}

void cTEVScreenLayer::Rebind()
{
    // The order matters: the movie is chosen and active before the handler is bound to it, and the
    // camera is looked up in that same movie.
    ChooseMovie();
    if (currentMovie && !currentMovie->active)
        currentMovie->Activate();
    if (handler)
        handler->BindMovie(currentMovie.Get());
    RefreshCamera();
}

void cTEVScreenLayer::Start()
{
    GUI::cGUIScreenCollection::Start();
    if (SupportOrientationChange) {
        // Either movie may be chosen by a later turn, so both are prepared; without orientation
        // support the current one is enough.
        for (cGUIQDMovieRef* m : {&landscape, &portrait})
            if (*m && (*m)->Root())
                (*m)->Root()->Prepare();
    } else if (currentMovie && currentMovie->Root()) {
        currentMovie->Root()->Prepare();
    }
    group.Start();
    if (handler)
        handler->Start();
    orientationState = OrientationIdle;
}

void cTEVScreenLayer::ShowScreenReset(Qd::PureString name, Qd::s32 flags)
{
    // Kept because ApplyOrientation repeats the show with the same flags after a turn.
    showFlags = flags;
    SetVisible(true);
    GUI::cGUIOrientation now = GUI::guiInstance().Orientation();
    bool same = now.display == orientation.display && now.user == orientation.user;
    orientation = now;
    if (!SupportOrientationChange || same) {
        orientationState = OrientationIdle;
        if (currentMovie && !currentMovie->active)
            currentMovie->Activate();
        group.Activate();
        RefreshCamera();
        if (handler)
            handler->OnShow(flags);
    } else {
        // The orientation has changed since it was last stored, so the group is stopped and the
        // movie, its binding and the camera are chosen anew before the show.
        group.Stop();
        Rebind();
        orientationState = OrientationIdle;
        group.Activate();
        if (handler)
            handler->OnShow(flags);
    }
    cGUIQDMovie* m = currentMovie.Get();
    // This camera is optional: a movie without it gives null, unlike Cam_GUI, whose absence is
    // fatal.
    camera3D = m && m->Root() ? m->Root()->FindModelNode(text("3D_Cam_GUI")) : nullptr;
    // Comes last, so the screen enters with the layer's movie, camera and handler already set up.
    GUI::cGUIScreenCollection::ShowScreenReset(name, flags);
}

void cTEVScreenLayer::StopAll()
{
    // The collection's StopAll stops the current and the leaving screens.
    group.Stop();
    GUI::cGUIScreenCollection::StopAll();
    if (handler)
        handler->Stop();
    SetVisible(false);
    // PreRender may not run while the layer is stopped, so the backdrop is put back now and the
    // next show starts with it visible.
    HideBackground(false);
}

void cTEVScreenLayer::ForceOrientationReady()
{
    // Takes a turn straight to ready, without waiting for any leave to play.
    StopAll();
    showFlags = kNoShowFlags;
    orientationState = OrientationReady;
}

void cTEVScreenLayer::Update(float dt)
{
    // If the last screen has gone, this call already runs the StopAll of this class.
    GUI::cGUIScreenCollection::Update(dt);
    // A layer without screens rests here after a show. With kNoShowFlags it goes on, so the
    // handler and the group are still updated.
    if (!IsActive() && showFlags != kNoShowFlags)
        return;
    if (handler)
        handler->Update(dt);
    GUI::guiUpdateTouchHandlers(touchHandlers, dt);
    group.Update(dt);
    if (currentMovie && currentMovie->Root() && !currentMovie->linkedRoot) {
        currentMovie->Root()->Update(dt);
        currentMovie->Root()->SyncTransforms();
    }
    if (orientationState == OrientationRequested) {
        // An enter or a leave under way is allowed to finish first. A screen whose enter is merely
        // requested is not waited for, since its Leave stops it at once.
        if (current && (current->phase == GUI::cGUIScreen::PhaseEntering ||
                        current->phase == GUI::cGUIScreen::PhaseLeaving))
            return;
        if (current)
            current->Leave(kNoShowFlags);
        group.Deactivate();
        if (handler)
            handler->OnLeave(0);
        orientationState = OrientationLeaving;
    }
    if (orientationState == OrientationLeaving) {
        // A current screen that is no longer shown counts as gone. This test can pass in the very
        // update that took up the request, so a layer with nothing to play is ready in one step.
        if ((current && current->IsBusy() && current->IsShown()) || group.IsActiveOrBusy())
            return;
        orientationState = OrientationReady;
        showFlags = kNoShowFlags;
        StopAll();
    }
}

void cTEVScreenLayer::ApplyOrientation(Qd::s32 display, Qd::s32 user)
{
    // Stored before Rebind, which picks the movie and fits the camera from these values.
    orientation.display = display;
    orientation.user = user;
    Rebind();
    group.Activate();
    if (handler)
        handler->OnShow(showFlags);
    orientationState = OrientationIdle;
    // A ShowScreenReset during the pending turn made its screen current without entering it; it
    // enters now, with the flags of that show.
    if (current)
        current->Enter(showFlags);
    SetVisible(true);
}

void cTEVScreenLayer::OnMenuRefresh()
{
    // The camera is renewed just for an active movie, but the handler is told in either case.
    if (currentMovie && currentMovie->active)
        RefreshCamera();
    if (handler)
        handler->OnCameraChanged();
}

bool cTEVScreenLayer::HandleKey(const GUI::sGUIKeyEvent& event)
{
    // The current screen is asked first; the layer's handler gets what it did not take.
    if (current && current->HandleKey(event))
        return true;
    return handler && handler->HandleKey(event);
}

bool cTEVScreenLayer::HandleTouch(const GUI::sGUITouchEvent& event)
{
    // A copy, because the ray is written into the event and the caller's is const.
    GUI::sGUITouchEvent e = event;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    // The flag keeps a ray that is already filled from being computed again. Without a camera or a
    // parameter holder the event is passed on as it came.
    if (scene->camera && h && !(e.flags & GUI::sGUITouchEvent::RayFilled))
        GUI::guiUnprojectTouchEvent(e, *scene->camera, h->GetDisplayWidth(), h->GetDisplayHeight());
    if (current && current->HandleTouch(e))
        return true;
    return GUI::guiDispatchTouchEvent(touchHandlers, e);
}

void cTEVScreenLayer::HandleDrag(const GUI::sGUIDragEvent& event)
{
    GUI::sGUIDragEvent e = event;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (scene->camera && h && !(e.flags & GUI::sGUIDragEvent::RayFilled))
        GUI::guiUnprojectDragEvent(e, *scene->camera, h->GetDisplayWidth(), h->GetDisplayHeight());
    // A drag cannot be consumed: the current screen and the layer's touch handlers both receive
    // it.
    if (current)
        current->HandleDrag(e);
    GUI::guiDispatchDragEvent(touchHandlers, e);
}

void cTEVScreenLayer::SetMenuObject(cTEVMenuObject* menu)
{
    // The menu object draws the parameter holder's GUI scene: the layer's
    // movies load into its render list and the layer's camera fills its
    // camera slot. Without a menu (or a holder's scene) the layer keeps its
    // own scene.
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    GUI::cGUISceneContext* menuScene = menu && h ? h->GetGUIScene() : nullptr;
    // Has to be set before Load, which hands this scene's render list to the movies; a later call
    // does not move movies that are already loaded.
    scene = menuScene ? menuScene : &ownScene;
}

void cTEVScreenLayer::PreRender()
{
    // A screen whose own backdrop hides the background movie's backdrop at
    // rest: it would be drawn and then drawn over, every pixel of it. What
    // the background draws in front of its backdrop still shows; while a
    // screen enters or leaves, the backdrop shows again.
    HideBackground(current && transitioning.empty() && current->IsActivePhase() && current->handler &&
                   current->handler->CoversBackdrop());
    GUI::cGUIScreenCollection::PreRender();
}

void cTEVScreenLayer::HideBackground(bool hide)
{
    // PreRender calls this for each pass, so the node is searched for only when the state has to
    // change.
    if (hide == m_backgroundHidden)
        return;
    cGUIQDMovie* back = background.Get();
    Qd::Fp::Space* node = back && back->Root() && !BackdropNode.isEmpty()
                              ? back->Root()->FindModelNode(BackdropNode.view())
                              : nullptr;
    // The state is left as it was, so a later call tries again.
    if (!node)
        return;
    node->setVisible(!hide);
    m_backgroundHidden = hide;
}

void cTEVScreenLayer::RenderFlagged(Qd::u32 flags)
{
    auto pass = [&] {
        ++m_renders;
        PreRender();
        SecondPass();
    };
    // Needs both the pass bit and the display bit. With all four bits set and both properties on,
    // the layer is rendered twice in one call.
    if (RenderToPrimary && (flags & kTEVRenderPrimaryPass) && (flags & kTEVRenderPrimaryDisplay))
        pass();
    if (RenderToSecondary && (flags & kTEVRenderSecondaryPass) && (flags & kTEVRenderSecondaryDisplay))
        pass();
}
