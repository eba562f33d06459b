// The game's layer base: every GUI layer of the game that a menu object
// owns (HUD, button layer, overlays, panes) derives from cTEVGUILayer and
// is handed its menu object through cTEVGUILayerInterface. Layers that a
// menu object draws in one of its render passes offer
// cTEVGUIFlaggedRenderableLayerInterface. The mouse-cursor request is the
// counted pair every visible layer holds while it shows.
#pragma once
#include "engine/scene/camera.h"
#include "gui/framework/gui.h"

// The menu object of the menus (main menu, pause menu) that owns the layers.
class cTEVMenuObject;

// Render pass flags a menu object hands to its layers.
enum : Qd::u32 {
    kTEVRenderPrimaryPass = 0x4,
    kTEVRenderSecondaryPass = 0x8,
    kTEVRenderPrimaryDisplay = 0x80,
    kTEVRenderSecondaryDisplay = 0x100,
    kTEVRenderMessageBoxPass = 0x800,
    kTEVRenderMainMenu = 0x3085,
};

// The render camera of a layer: the movie's camera fitted to the back
// buffer (the parameter holder's display size) and turned by the display's
// and the user's quarter turns. Without a display size the movie's camera
// is used as it is.
class cTEVRenderCamera {
public:
    Qd::Fp::Camera* Fit(Qd::Fp::Camera& model, Qd::s32 displayTurns, Qd::s32 userTurns);

    Qd::Fp::OrthoCamera ortho;
    Qd::Fp::PerspectiveCamera perspective;
};

class cTEVGUILayerInterface {
public:
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cTEVGUILayerInterface() = default;
    virtual void SetMenuObject(cTEVMenuObject* menu) = 0;
    virtual void RefreshForMenu() = 0;
    static cClassRTIBase* GetStaticClassRTI();
};

// The interface of a layer class T: forwards to T's operations.
template <class T> class tTEVGUILayerInterface : public cTEVGUILayerInterface {
public:
    explicit tTEVGUILayerInterface(T* owner = nullptr) : layer(owner) {}
    void SetMenuObject(cTEVMenuObject* menu) override
    {
        if (layer)
            layer->SetMenuObject(menu);
    }
    void RefreshForMenu() override
    {
        if (layer)
            layer->RefreshForMenu();
    }
    T* layer = nullptr;
};

class cTEVGUIFlaggedRenderableLayerInterface {
public:
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cTEVGUIFlaggedRenderableLayerInterface() = default;
    virtual void Render(Qd::u32 passFlags) = 0;
    static cClassRTIBase* GetStaticClassRTI();
};

// The renderable interface of a layer class T: T::RenderFlagged(flags).
template <class T> class tTEVGUIFlaggedRenderableLayerInterface : public cTEVGUIFlaggedRenderableLayerInterface {
public:
    explicit tTEVGUIFlaggedRenderableLayerInterface(T* owner = nullptr) : layer(owner) {}
    void Render(Qd::u32 passFlags) override
    {
        if (layer)
            layer->RenderFlagged(passFlags);
    }
    T* layer = nullptr;
};

class cTEVGUILayer : public GUI::cGUILayer {
public:
    cTEVGUILayer();
    ~cTEVGUILayer() override;
    cClassRTIBase* GetClassRTI() const override;

    void OnMenuRefresh() override { RefreshForMenu(); }
    virtual void SetMenuObject(cTEVMenuObject* menu) = 0;
    virtual void RefreshForMenu() {}

    cTEVGUILayerInterface* Interface() { return &m_interface; }

    static cClassRTIBase* GetStaticClassRTI();
    // The register step of a game layer class: the layer's properties, the
    // cTEVGUILayer parent and its interface. Every derived class calls it.
    static void RegisterGameLayer(tClassRTI& rti);

private:
    tTEVGUILayerInterface<cTEVGUILayer> m_interface;
};

// A layer's view of an object as the game layer interface, or null.
cTEVGUILayerInterface* guiGameLayerInterface(GUI::cGUILayer* layer);
cTEVGUIFlaggedRenderableLayerInterface* guiFlaggedRenderable(GUI::cGUILayer* layer);

// The program's mouse-cursor pair: the first request of the program shows
// the cursor, the last release hides it again. The application installs
// its pair; without one the requests are only counted.
using tGUICursorFunction = bool (*)();
void guiSetMouseCursorFunctions(tGUICursorFunction show, tGUICursorFunction hide);

// One holder's request (a visible layer holds at most one).
class cGUIMouseCursorRequest {
public:
    cGUIMouseCursorRequest() = default;
    ~cGUIMouseCursorRequest() { Release(); }
    cGUIMouseCursorRequest(const cGUIMouseCursorRequest&) = delete;
    cGUIMouseCursorRequest& operator=(const cGUIMouseCursorRequest&) = delete;
    void Take();
    void Release();
    bool Held() const { return m_held != 0; }

private:
    Qd::u8 m_held = 0;
};
// Requests held across the program (tests).
Qd::s32 guiMouseCursorRequests();
