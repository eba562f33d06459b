// The splash layers: cSplashLayer is what the splash menu object drives
// (device objects, Begin, Finish); cDefaultSplashLayer plays the animated
// splash scene ("gui_splash_screen.qdm" with its ".qda") on the GUI's
// render list.
#pragma once
#include "gui/framework/clip_player.h"
#include "gui/framework/gui.h"

#include <string>

namespace Qd::Fp {
class Animation;
class Model;
class RenderList;
} // namespace Qd::Fp

class cSplashLayer : public GUI::cGUILayer {
public:
    static constexpr Qd::s16 kPriority = 100;

    explicit cSplashLayer(Qd::PureString name);

    virtual void CreateDeviceObjects() = 0;
    virtual void ReleaseDeviceObjects() = 0;
    // The argument is not used; answers false.
    virtual bool Begin(Qd::s32) = 0;
    // Not supported by the default splash.
    virtual void FourthOperation() = 0;
    virtual void Finish() = 0;

    bool IsActive() override { return active; }
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void OnMenuRefresh() override {}

    bool active = false;
    bool finishRequested = false;
};

class cDefaultSplashLayer : public cSplashLayer {
public:
    // What the layer asks of the engine: the loader queues the two files,
    // the model goes in and out of the render list and onto the device.
    class Scene {
    public:
        virtual ~Scene() = default;
        virtual void Queue(const std::string& modelFile, const std::string& animationFile) = 0;
        // The loaded model and animation; null until loaded.
        virtual Qd::Fp::Model* Model() = 0;
        virtual const Qd::Fp::Animation* Animation() = 0;
        virtual void AddToRenderList(Qd::Fp::Model& model) = 0;
        virtual void RemoveFromRenderList(Qd::Fp::Model& model) = 0;
        virtual void CreateDeviceObjects(Qd::Fp::Model& model) = 0;
        virtual void ReleaseDeviceObjects(Qd::Fp::Model& model) = 0;
        // The model's components' per-frame update.
        virtual void UpdateModel(Qd::Fp::Model& model, float dt) = 0;
        // GUI input from all pads.
        virtual void TakeAllPads() = 0;
        // What Queue loaded is no longer needed (the layer shut down).
        virtual void Unload() {}
    };

    explicit cDefaultSplashLayer(Scene& scene, Qd::PureString resourceFolder);

    void Shutdown() override;
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override;
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override;
    void Update(float dt) override;
    bool AcceptsInput() override { return true; }

    void CreateDeviceObjects() override;
    void ReleaseDeviceObjects() override;
    bool Begin(Qd::s32) override;
    void FourthOperation() override;
    void Finish() override { finishRequested = true; }
    // True while the splash animation runs or it has not been allowed to
    // finish.
    bool StillShowing() const;

    cGUIAnimClipPlayer clip;

private:
    Scene& scene;
    std::string folder;
};
