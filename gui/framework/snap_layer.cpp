/*
 * Runs an overlay movie on a render list of its own, apart from the other layers. Load fills that
 * list and Start prepares the nodes and binds the clip player. Show and Hide then only switch the
 * movie's active flag, which Update and SecondPass test before doing any work. The clip player
 * refers to nodes inside the movie, so it is unbound wherever the movie is replaced or released.
 */
#include "gui/framework/snap_layer.h"

#include "engine/scene/camera.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/input_events.h"
#include "gui/framework/render_pass.h"
#include "engine/config_objects/rti.h"
#include "engine/config_objects/rti_property.h"

namespace {

void registerSnap(tClassRTI& rti)
{
    GUI::cGUILayer::RegisterLayerProperties(rti);
    rti.AddProperty(new tManualRTIProperty<cWIN8SnapLayer, Qd::PureString>("Movie", &cWIN8SnapLayer::SetMovie));
}

GUI::tGUILayerClassRTI g_snapRti("cWIN8SnapLayer", &registerSnap, &rtiCreate<cWIN8SnapLayer>,
                                 &rtiDestroy<cWIN8SnapLayer>);

} // namespace

cClassRTIBase* cWIN8SnapLayer::GetStaticClassRTI() { return &g_snapRti; }
cClassRTIBase* cWIN8SnapLayer::GetClassRTI() const { return &g_snapRti; }

cWIN8SnapLayer::~cWIN8SnapLayer()
{
    anim.Unbind();
    if (movie && movie->active)
        movie->Deactivate();
    movie.Release();
}

void cWIN8SnapLayer::SetMovie(Qd::PureString name)
{
    anim.Unbind();
    movie = new cGUIQDMovie(name);
}

void cWIN8SnapLayer::Load(Qd::TextureLoadEvents*, cGUIResourceSet& resources)
{
    // The default name applies only if the "Movie" property has not already created a movie.
    if (!movie)
        movie = new cGUIQDMovie(Qd::PureString("snap_layer.cfg", 14));
    movie->Load(&renderList, &resources);
}

void cWIN8SnapLayer::Start()
{
    if (movie && movie->Root())
        movie->Root()->Prepare();
    anim.BindPath(movie.Get(), Qd::PureString("Root.Anim", 9));
}

void cWIN8SnapLayer::Update(float dt)
{
    if (!movie || !movie->active || movie->linkedRoot)
        return;
    movie->Update(dt);
}

// A drag handler returns nothing, so the event is consumed by setting its Claimed bit.
void cWIN8SnapLayer::HandleDrag(const GUI::sGUIDragEvent& event) { event.flags |= GUI::sGUIDragEvent::Claimed; }

void cWIN8SnapLayer::Show()
{
    if (!movie)
        return;
    movie->Activate();
    // A snap movie without "Root.Anim" shows still.
    if (cGUIAnimClipPlayer* clip = anim.GetClipPlayer()) {
        clip->SetClip(0);
        clip->SetLoop(true);
        clip->Play();
    }
    keyboardHandlerAdded = true;
}

void cWIN8SnapLayer::Hide()
{
    keyboardHandlerAdded = false;
    if (movie && movie->active)
        movie->Deactivate();
}

void cWIN8SnapLayer::Shutdown()
{
    keyboardHandlerAdded = false;
    anim.Unbind();
    if (movie && movie->active)
        movie->Deactivate();
    movie.Release();
}

void cWIN8SnapLayer::SecondPass()
{
    // Clearing comes before the movie test, so the screen behind is wiped even with nothing to
    // draw.
    GUI::guiClearTarget();
    if (!movie || !movie->active)
        return;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    // Both sizes must be positive to avoid a zero divisor. The float casts matter too: 320 by 768
    // gives about 0.417, where integer division would give 0.
    if (renderList.cameras.count() > 0 && h && h->GetDisplayWidth() > 0 && h->GetDisplayHeight() > 0)
        renderList.cameras[0]->setAspectKeepHeight(static_cast<float>(h->GetDisplayWidth()) /
                                                   static_cast<float>(h->GetDisplayHeight()));
    // The camera is the selected one, else the one at the selected position if in range, else the
    // first. It stays null for a list without cameras.
    Qd::Fp::Camera* camera = renderList.selectedCamera;
    if (!camera && renderList.selectedPosition >= 0 && renderList.selectedPosition < renderList.cameras.count())
        camera = renderList.cameras[renderList.selectedPosition];
    if (!camera && renderList.cameras.count() > 0)
        camera = renderList.cameras[0];
    if (GUI::guiDrawList(renderList, camera, 0))
        ++draws;
}
