// The start-up chain that leads to the main menu through the splash: a
// blank phase (cGUIStarterObject), the splash starting (cGUISplashObjectP1),
// the splash playing on while the main menu loads behind it
// (cGUISplashObjectP2), then the main menu. Every hand-over waits until no
// successor is pending, the loader is idle and no quit was asked for.
#pragma once
#include <memory>
#include "game/flow/flow_object.h"
#include "game/menus/menu_object.h"
#include "gui/framework/splash_layer.h"

class cGUIMainMenuObject;
class cTEVDefaultLayersHolder;

// The three hand-over conditions of the chain.
bool menuFlowHandOverAllowed();

// No layers: a frame cleared and presented.
class cGUIStarterMenuObject : public cTEVMenuObject {
public:
    void Stop() override {}
    void Render() override;
    Qd::Fp::Space* GetGUICamera() override { return nullptr; }
};

class cGUIStarterObject : public Qd::GameFlowObject {
public:
    // scene: what the splash layer plays through (not owned; null: the
    // splash shows nothing and finishes at once).
    explicit cGUIStarterObject(cDefaultSplashLayer::Scene* scene) : m_scene(scene) {}
    void update(float dt) override;
    void render() override { m_menu.Render(); }
    void onDisplayResized() override { m_menu.RefreshLayers(); }
    bool HandedOver() const { return !m_notHandedOver; }

private:
    cGUIStarterMenuObject m_menu;
    cDefaultSplashLayer::Scene* m_scene;
    bool m_notHandedOver = true;
};

// The menu object of the splash: its one layer, "SplashLayer".
class cSplashMenuObject : public cTEVMenuObject {
public:
    explicit cSplashMenuObject(cDefaultSplashLayer::Scene* scene);
    ~cSplashMenuObject() override;
    void RestoreDeviceObjects() override;
    void Start() override;
    void ReleaseDeviceObjects() override;
    void Render() override;
    Qd::Fp::Space* GetGUICamera() override { return nullptr; }
    // True while the splash animation runs or has not been allowed to finish.
    bool StillShowing() const;
    cSplashLayer* Layer() const { return m_layer; }

private:
    // A stand-in scene when the program has none: no model, no animation.
    struct NoScene;
    NoScene* m_noScene = nullptr;
    cDefaultSplashLayer* m_layer = nullptr; // counted
};

class cGUISplashObjectP1 : public Qd::GameFlowObject {
public:
    explicit cGUISplashObjectP1(cDefaultSplashLayer::Scene* scene);
    // Forgets the splash menu (the next phase took it over, or deletes it).
    ~cGUISplashObjectP1() override;
    int load(Qd::LoadList& list) override { return m_splash->Load(&list); }
    void finishLoad(Qd::ResourceSet&) override { m_splash->FinishLoad(nullptr); }
    void createDeviceObjects() override
    {
        if (shows())
            m_splash->RestoreDeviceObjects();
    }
    void start() override;
    void releaseDeviceObjects() override
    {
        if (shows())
            m_splash->ReleaseDeviceObjects();
    }
    void unload() override {}
    void update(float dt) override;
    void preRender() override
    {
        if (shows())
            m_splash->PreRender();
    }
    void render() override
    {
        if (shows())
            m_splash->Render();
    }
    void onDisplayResized() override
    {
        if (shows())
            m_splash->RefreshLayers();
    }

private:
    // Until handed over the splash is this phase's; after, it plays on here
    // only while the next phase still holds it (a next phase unloaded first
    // has stopped it).
    bool shows() const { return !m_handedOver || m_splash.use_count() > 1; }
    std::shared_ptr<cSplashMenuObject> m_splash;
    bool m_started = false;
    bool m_handedOver = false;
};

class cGUISplashObjectP2 : public Qd::GameFlowObject {
public:
    // Takes the splash menu over; makes the main menu (from start-up).
    explicit cGUISplashObjectP2(std::shared_ptr<cSplashMenuObject> splash);
    ~cGUISplashObjectP2() override;
    int load(Qd::LoadList& list) override;
    void start() override;
    void createDeviceObjects() override
    {
        if (m_splash)
            m_splash->RestoreDeviceObjects();
    }
    void releaseDeviceObjects() override;
    void unload() override;
    void update(float dt) override;
    void preRender() override
    {
        if (m_splash)
            m_splash->PreRender();
    }
    void render() override
    {
        if (m_splash)
            m_splash->Render();
    }
    void onDisplayResized() override
    {
        if (m_splash)
            m_splash->RefreshLayers();
    }

    cGUIMainMenuObject* MainMenu() const { return m_menu; }

private:
    std::shared_ptr<cSplashMenuObject> m_splash; // shared with the first phase until it goes
    cGUIMainMenuObject* m_menu;      // owned until handed over
    cTEVDefaultLayersHolder* m_holder = nullptr;
};
