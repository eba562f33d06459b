/*
 * Drives a splash animation through the Scene interface, which does the loading, render list and
 * device work. Load queues the files, Start attaches the model and binds the clip, and Begin
 * starts playback. The model may be null at each step, so it is fetched again and tested every
 * time.
 */
#include "gui/framework/splash_layer.h"

#include "engine/anim/animation.h"

#include <cstdlib>

cSplashLayer::cSplashLayer(Qd::PureString name)
{
    SetLayerName(name);
    Priority = kPriority;
}

// Null folder data becomes an empty string. Load appends the file names directly, so a folder must
// end with its separator.
cDefaultSplashLayer::cDefaultSplashLayer(Scene& scene, Qd::PureString resourceFolder)
    : cSplashLayer(Qd::PureString("SplashLayer", 11)), scene(scene),
      folder(resourceFolder.data ? std::string(resourceFolder.data, static_cast<size_t>(resourceFolder.length)) : "")
{
}

void cDefaultSplashLayer::Load(Qd::TextureLoadEvents*, cGUIResourceSet&)
{
    scene.Queue(folder + "gui_splash_screen.qdm", folder + "gui_splash_screen.qda");
}

void cDefaultSplashLayer::Start()
{
    Qd::Fp::Model* model = scene.Model();
    const Qd::Fp::Animation* animation = scene.Animation();
    if (!model)
        return;
    scene.AddToRenderList(*model);
    if (animation)
        clip.Bind(*animation, model);
}

// Both conditions must clear: Finish during playback lets the clip run out, and a clip that ends
// early keeps showing until Finish.
bool cDefaultSplashLayer::StillShowing() const { return !finishRequested || clip.IsPlaying(); }

void cDefaultSplashLayer::Update(float dt)
{
    clip.Update(dt);
    if (Qd::Fp::Model* model = scene.Model())
        scene.UpdateModel(*model, dt);
}

// The model leaves the render list before Unload, which may destroy it.
void cDefaultSplashLayer::Shutdown()
{
    active = false;
    clip.Stop();
    if (Qd::Fp::Model* model = scene.Model())
        scene.RemoveFromRenderList(*model);
    scene.Unload();
}

void cDefaultSplashLayer::CreateDeviceObjects()
{
    if (Qd::Fp::Model* model = scene.Model())
        scene.CreateDeviceObjects(*model);
}

void cDefaultSplashLayer::ReleaseDeviceObjects()
{
    if (Qd::Fp::Model* model = scene.Model())
        scene.ReleaseDeviceObjects(*model);
}

bool cDefaultSplashLayer::Begin(Qd::s32)
{
    scene.TakeAllPads();
    active = true;
    // A Finish made before Begin is forgotten here.
    finishRequested = false;
    // The splash plays its first clip once; it is still showing until that
    // ends and the start-up allows it to finish.
    if (clip.animation && !clip.animation->clips.empty()) {
        clip.SetClip(0);
        clip.Play();
    }
    return false;
}

// Nothing in the game calls it; the default splash does not have it.
void cDefaultSplashLayer::FourthOperation() { std::abort(); }
