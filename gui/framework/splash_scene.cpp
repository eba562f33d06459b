/*
 * Owns the splash model and animation and tracks where the model is attached. Queue reads both
 * files at once, before it returns, and either can fail alone, leaving its pointer null. The
 * m_inList flag and the m_device pointer make repeated attach or detach calls harmless, and Unload
 * relies on them to undo whatever was done before it destroys the model.
 */
#include "gui/framework/splash_scene.h"

#include "engine/anim/animation.h"
#include "engine/core/exception.h"
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/render_list.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/param_holder.h"

namespace {

// The cast yields null both for a missing holder and for one of another type, so callers need a
// single test.
Qd::Fp::RenderList* holderList()
{
    auto* h = dynamic_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
    return h ? &h->RenderList() : nullptr;
}

} // namespace

cGUISplashScene::cGUISplashScene() = default;

cGUISplashScene::~cGUISplashScene() { Unload(); }

void cGUISplashScene::Queue(const std::string& modelFile, const std::string& animationFile)
{
    // Whatever an earlier call loaded is detached and dropped first, even if the new files then
    // fail to open.
    Unload();
    Qd::FileSystem* fs = Qd::qdDefaultFileSystem;
    if (!fs)
        return;
    auto open = [&](const std::string& name) -> Qd::InputStream* {
        const Qd::PureString p(name.data(), static_cast<Qd::s32>(name.size()));
        Qd::InputStream* in = fs->exists(p) ? fs->openOrNull(p) : nullptr;
        if (!in)
            guiLog("splash file not found: " + name);
        return in;
    };
    if (Qd::InputStream* in = open(modelFile)) {
        auto model = std::make_unique<Qd::Fp::Model>();
        const Qd::PureString p(modelFile.data(), static_cast<Qd::s32>(modelFile.size()));
        // A model that loads without a root node counts as a failure and is discarded.
        if (model->loadFromStream(p, *in, nullptr) && model->root)
            m_model = std::move(model);
        else
            guiLog("splash model not loaded: " + modelFile + ": " + model->lastError());
        fs->closeStream(in);
    }
    if (Qd::InputStream* in = open(animationFile)) {
        auto animation = std::make_unique<Qd::Fp::Animation>();
        // The exception is caught here so that the stream is still closed below and a bad
        // animation leaves the model usable.
        try {
            Qd::Fp::Animation::load(*in, *animation);
            m_animation = std::move(animation);
        } catch (const Qd::Exception& e) {
            guiLog("splash animation not loaded: " + animationFile + ": " + e.what());
        }
        fs->closeStream(in);
    }
}

Qd::Fp::Model* cGUISplashScene::Model() { return m_model.get(); }
const Qd::Fp::Animation* cGUISplashScene::Animation() { return m_animation.get(); }

void cGUISplashScene::AddToRenderList(Qd::Fp::Model& model)
{
    Qd::Fp::RenderList* list = holderList();
    if (!list || m_inList)
        return;
    // The old count is the index of the first camera the model adds: with 2 cameras present and 1
    // added, the count becomes 3 and index 2 is selected. A model without cameras leaves the
    // selection as it was.
    const Qd::s32 before = list->cameras.count();
    list->addModel(model);
    // The splash's own camera (its model's first) draws it.
    if (list->cameras.count() > before) {
        list->selectedCamera = list->cameras[before];
        list->selectedPosition = before;
    }
    m_inList = true;
}

void cGUISplashScene::RemoveFromRenderList(Qd::Fp::Model& model)
{
    Qd::Fp::RenderList* list = holderList();
    if (!list || !m_inList)
        return;
    list->removeModel(model);
    // The selected camera may belong to the model just removed, so the selection must not outlive
    // it.
    list->clearCameraSelection();
    m_inList = false;
}

void cGUISplashScene::CreateDeviceObjects(Qd::Fp::Model& model)
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    Qd::RenderDevice* device = h ? h->GetDisplay() : nullptr;
    if (!device || m_device)
        return;
    model.createDeviceObjects(*device, false);
    model.uploadTextures(*device, false);
    // The device is remembered because the release has to go to the one that created the objects,
    // whatever the holder returns by then. While it is set, a second creation is refused.
    m_device = device;
}

void cGUISplashScene::ReleaseDeviceObjects(Qd::Fp::Model& model)
{
    if (!m_device)
        return;
    model.releaseDeviceObjects(*m_device);
    model.releaseTextures(*m_device);
    m_device = nullptr;
}

// The engine's models carry no per-frame components of their own: the
// clip player has moved the nodes, whose world matrices follow when drawn.
void cGUISplashScene::UpdateModel(Qd::Fp::Model&, float) {}

void cGUISplashScene::TakeAllPads() { GUI::guiInstance().Input().SetActivePad(-1); }

// Also runs from the destructor and at the start of Queue. The render list and device still refer
// to the model, so both are detached before the reset frees it. Calling it with nothing loaded
// does nothing.
void cGUISplashScene::Unload()
{
    if (m_model) {
        RemoveFromRenderList(*m_model);
        ReleaseDeviceObjects(*m_model);
    }
    m_model.reset();
    m_animation.reset();
}
