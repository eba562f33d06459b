// The splash scene on the engine: the splash model and animation read from
// the GUI's resource folder on the loader thread, drawn in the parameter
// holder's render list and put on its display's device.
#pragma once
#include "gui/framework/splash_layer.h"

#include <memory>
#include <string>

namespace Qd {
class RenderDevice;
}

class cGUISplashScene : public cDefaultSplashLayer::Scene {
public:
    cGUISplashScene();
    ~cGUISplashScene() override;

    // Reads both files; a file that is missing or does not read leaves that
    // part out (logged): the splash then shows nothing and ends at once.
    void Queue(const std::string& modelFile, const std::string& animationFile) override;
    Qd::Fp::Model* Model() override;
    const Qd::Fp::Animation* Animation() override;
    void AddToRenderList(Qd::Fp::Model& model) override;
    void RemoveFromRenderList(Qd::Fp::Model& model) override;
    void CreateDeviceObjects(Qd::Fp::Model& model) override;
    void ReleaseDeviceObjects(Qd::Fp::Model& model) override;
    void UpdateModel(Qd::Fp::Model& model, float dt) override;
    void TakeAllPads() override;
    void Unload() override;

private:
    std::unique_ptr<Qd::Fp::Model> m_model;
    std::unique_ptr<Qd::Fp::Animation> m_animation;
    // The device holding the model's device objects; null when none.
    Qd::RenderDevice* m_device = nullptr;
    bool m_inList = false;
};
