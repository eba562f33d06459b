/*
 * Carries start-up from a blank phase through the splash to the main menu, as a chain of flow
 * objects that each start the next one on the flow loader. The starter makes the first splash
 * phase, which shares its splash menu with the second; that one loads the main menu while the
 * splash plays, then passes the menu and the default layers on. Each step waits for
 * menuFlowHandOverAllowed, and a cleared flag or pointer records that it was taken, which also
 * settles who stops and deletes what.
 */
#include "game/menus/startup_flows.h"

#include "game/flow/flow_loader.h"
#include "game/flow/flow_shell.h"
#include "game/menus/main_menu.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/render_pass.h"

// The updates ask again each time until this holds, so a refusal only delays a hand-over. A
// missing shell counts as no quit request.
bool menuFlowHandOverAllowed()
{
    Qd::FlowLoader& loader = Qd::qdFlowLoader();
    const Qd::FlowShell* shell = Qd::flowShell();
    return !loader.pending() && loader.state() == Qd::FlowLoader::Idle && !(shell && shell->quitRequested());
}

namespace {

// Null when there is no parameter holder or it is of another class, so callers must test the
// result. It points into the parameter holder and must not be deleted.
cTEVDefaultLayersHolder* defaultLayersHolder()
{
    auto* h = dynamic_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
    return h ? &h->defaultLayers : nullptr;
}

} // namespace

// ---- The blank phase.

void cGUIStarterMenuObject::Render()
{
    GUI::guiBeginRenderPass(GUI::kGUIPassClearColour | GUI::kGUIPassClearDepth);
    SetupStereoCamera();
    GUI::guiApplyPostProcess();
}

void cGUIStarterObject::update(float)
{
    if (!m_notHandedOver || !menuFlowHandOverAllowed())
        return;
    // Cleared before the start, so that a later update cannot make a second splash.
    m_notHandedOver = false;
    Qd::qdFlowLoader().start(new cGUISplashObjectP1(m_scene));
}

// ---- The splash menu.

struct cSplashMenuObject::NoScene : cDefaultSplashLayer::Scene {
    // Serves a splash made without a scene: the layer needs a reference to some scene, and this
    // one has no model or animation and ignores every request.
    void Queue(const std::string&, const std::string&) override {}
    Qd::Fp::Model* Model() override { return nullptr; }
    const Qd::Fp::Animation* Animation() override { return nullptr; }
    void AddToRenderList(Qd::Fp::Model&) override {}
    void RemoveFromRenderList(Qd::Fp::Model&) override {}
    void CreateDeviceObjects(Qd::Fp::Model&) override {}
    void ReleaseDeviceObjects(Qd::Fp::Model&) override {}
    void UpdateModel(Qd::Fp::Model&, float) override {}
    void TakeAllPads() override {}
};

cSplashMenuObject::cSplashMenuObject(cDefaultSplashLayer::Scene* scene)
{
    if (!scene) {
        m_noScene = new NoScene();
        scene = m_noScene;
    }
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    m_layer = new cDefaultSplashLayer(*scene, h ? h->GetResourceFolder() : Qd::PureString());
    m_layer->SetLayerName(Qd::qdStringFromText("SplashLayer"));
    // This reference belongs to m_layer and is given back in the destructor; it keeps the pointer
    // valid after the layer list has been released.
    m_layer->AddRef();
    GUI::guiPushLayerRef(layers, m_layer);
}

cSplashMenuObject::~cSplashMenuObject()
{
    // The layers go first: the layer refers to the scene.
    GUI::guiReleaseLayers(layers);
    if (m_layer)
        m_layer->Release();
    // Null when the caller supplied the scene, which therefore stays the caller's to delete.
    delete m_noScene;
}

void cSplashMenuObject::RestoreDeviceObjects()
{
    cTEVMenuObject::RestoreDeviceObjects();
    if (m_layer)
        m_layer->CreateDeviceObjects();
}

void cSplashMenuObject::Start()
{
    cTEVMenuObject::Start();
    if (m_layer)
        m_layer->Begin(0);
}

void cSplashMenuObject::ReleaseDeviceObjects()
{
    cTEVMenuObject::ReleaseDeviceObjects();
    if (m_layer)
        m_layer->ReleaseDeviceObjects();
}

// The splash model sits in the parameter holder's render list, which the
// GUI scene pass draws; the layer has no pass of its own.
void cSplashMenuObject::Render()
{
    GUI::guiBeginRenderPass(GUI::kGUIPassClearDepth);
    SetupStereoCamera();
    GUI::guiApplyPostProcess();
}

bool cSplashMenuObject::StillShowing() const
{
    return m_layer && m_layer->StillShowing();
}

// ---- The splash starting.

cGUISplashObjectP1::cGUISplashObjectP1(cDefaultSplashLayer::Scene* scene)
    : m_splash(std::make_shared<cSplashMenuObject>(scene))
{
}

cGUISplashObjectP1::~cGUISplashObjectP1()
{
    // The second phase stops the splash once handed over.
    if (!m_handedOver)
        m_splash->Stop();
}

void cGUISplashObjectP1::start()
{
    m_splash->Start();
    m_started = true;
}

void cGUISplashObjectP1::update(float dt)
{
    if (!shows())
        return;
    m_splash->Update(dt);
    if (!m_started || !menuFlowHandOverAllowed())
        return;
    // Doubles as the guard against a second hand-over: the splash may still be updated here
    // afterwards, but no further phase is started.
    m_started = false;
    m_handedOver = true;
    Qd::qdFlowLoader().start(new cGUISplashObjectP2(m_splash));
}

// ---- The splash playing on while the main menu loads.

cGUISplashObjectP2::cGUISplashObjectP2(std::shared_ptr<cSplashMenuObject> splash)
    : m_splash(std::move(splash)), m_menu(new cGUIMainMenuObject(true)), m_holder(defaultLayersHolder())
{
}

// Null after a hand-over or an unload, so this deletes only a menu that neither of them dealt
// with.
cGUISplashObjectP2::~cGUISplashObjectP2()
{
    delete m_menu;
}

int cGUISplashObjectP2::load(Qd::LoadList& list)
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    // Default layers already on show are not loaded again; start makes the same test before
    // showing them.
    if (m_holder && !m_holder->shown)
        m_holder->Load(h ? h->GetConfigFolder() : Qd::PureString(), h ? h->GetLoadEvents() : nullptr);
    m_menu->LoadLayers(Qd::qdStringFromText("main_menu.cfg"));
    m_menu->Load(&list);
    return 0;
}

void cGUISplashObjectP2::start()
{
    if (m_holder && !m_holder->shown)
        m_holder->Show();
    // The splash is not dropped here: update keeps stepping it and hands over only when
    // StillShowing turns false.
    if (cSplashLayer* l = m_splash->Layer())
        l->Finish();
}

void cGUISplashObjectP2::releaseDeviceObjects()
{
    if (m_splash)
        m_splash->ReleaseDeviceObjects();
    // After the hand-over m_menu is null, so the device objects of a menu now in use by the next
    // flow are left alone.
    if (m_menu)
        m_menu->ReleaseDeviceObjects();
}

void cGUISplashObjectP2::update(float dt)
{
    if (!m_splash)
        return;
    m_splash->Update(dt);
    if (m_splash->StillShowing() || !m_menu || !menuFlowHandOverAllowed())
        return;
    // The main menu's flow takes the menu and the holder over; its load
    // skips the layer files, which are loaded.
    Qd::qdFlowLoader().start(new cGUIMainMenuGameFlowObject(m_menu, m_holder, true));
    // Clearing both pointers completes the transfer: unload and the destructor would otherwise
    // delete the menu and remove the layers under the new flow. A null m_menu also stops the next
    // update from starting that flow twice.
    m_menu = nullptr;
    m_holder = nullptr;
}

// After a hand-over only the splash is left to stop, which the first phase leaves to this one.
// Without a hand-over the menu is stopped before it is deleted and the default layers are removed.
// Each pointer is cleared, so a second call does nothing.
void cGUISplashObjectP2::unload()
{
    if (m_menu) {
        m_menu->Stop();
        delete m_menu;
        m_menu = nullptr;
    }
    if (m_holder) {
        m_holder->RemoveLayers();
        m_holder = nullptr;
    }
    if (m_splash) {
        m_splash->Stop();
        m_splash.reset();
    }
}
