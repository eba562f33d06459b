// The screen layer: the layer that owns a collection of menu screens (every
// menu of the game is a screen of such a layer), with its landscape,
// portrait and background movies, orientation changes, the render passes
// it is drawn in and its behaviour object, the screen layer handler (the
// game's draws the background and takes the back key).
#pragma once
#include "gui/framework/game_layer.h"
#include "gui/framework/screen.h"
#include "gui/framework/touch_handlers.h"

namespace Qd::Fp {
class Space;
class Camera;
}

class cTEVScreenLayer;

class cTEVScreenLayerInterface : public cTEVGUILayerInterface {
public:
    cClassRTIBase* GetClassRTI() const override;
    void SetMenuObject(cTEVMenuObject*) override {}
    void RefreshForMenu() override {}
    virtual bool IsMainScreenLayer() { return false; }
    virtual Qd::Fp::Space* Get3DCameraNode() { return nullptr; }
    static cClassRTIBase* GetStaticClassRTI();
};

template <class T> class tTEVScreenLayerInterface : public cTEVScreenLayerInterface {
public:
    explicit tTEVScreenLayerInterface(T* owner = nullptr) : layer(owner) {}
    void SetMenuObject(cTEVMenuObject* menu) override
    {
        if (layer)
            layer->SetMenuObject(menu);
    }
    bool IsMainScreenLayer() override { return true; }
    Qd::Fp::Space* Get3DCameraNode() override { return layer ? layer->camera3D : nullptr; }
    T* layer = nullptr;
};

// The behaviour of one screen layer.
class cTEVScreenLayerHandler {
public:
    cTEVScreenLayerHandler() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cTEVScreenLayerHandler() = default;
    cTEVScreenLayerHandler(const cTEVScreenLayerHandler&) = delete;
    cTEVScreenLayerHandler& operator=(const cTEVScreenLayerHandler&) = delete;
    virtual void Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources) {}
    virtual void Start() {}
    virtual void OnShow(Qd::s32 flags) {}
    virtual void OnLeave(Qd::s32 flags) {}
    virtual void Stop() {}
    virtual void Shutdown() {}
    virtual void Update(float dt) {}
    virtual bool HandleKey(const GUI::sGUIKeyEvent& event) { return false; }
    virtual bool IsBusy() { return false; }
    virtual void OnNotify(Qd::s32 value) {}
    virtual void BindMovie(cGUIQDMovie* movie) {}
    virtual void CreateScreen(const Qd::ConfigMember& entry, cGUIConfigReader& reader) = 0;
    virtual void OnCameraChanged() {}

    static cClassRTIBase* GetStaticClassRTI();

    cTEVScreenLayer* layer = nullptr;
    GUI::cGUIComponentGroup* group = nullptr;
    GUI::cGUITouchHandlerList* touchHandlers = nullptr;
};

class cTEVScreenLayer : public GUI::cGUIScreenCollection {
public:
    enum OrientationState : Qd::u8 { OrientationIdle = 0, OrientationRequested = 1, OrientationLeaving = 2, OrientationReady = 3 };
    static constexpr Qd::s32 kNoShowFlags = 255;

    cTEVScreenLayer();
    ~cTEVScreenLayer() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader) override;
    void Shutdown() override;
    void Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources) override;
    void Start() override;
    void Update(float dt) override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool HandleTouch(const GUI::sGUITouchEvent& event) override;
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    void OrientationChangeBegin() override { orientationState = OrientationRequested; }
    bool IsReadyForOrientation() override { return orientationState == OrientationReady; }
    void ForceOrientationReady() override;
    void ApplyOrientation(Qd::s32 display, Qd::s32 user) override;
    void OnMenuRefresh() override;
    void ShowScreenReset(Qd::PureString name, Qd::s32 flags) override;
    void StopAll() override;
    // Hides the background movie's backdrop node while the current screen,
    // at rest, covers it.
    void PreRender() override;
    virtual void SetMenuObject(cTEVMenuObject* menu);
    // Both render passes the flags ask for (so zero, one or two draws).
    void RenderFlagged(Qd::u32 passFlags);

    void SetHandler(cTEVScreenLayerHandler* handler);
    void SetLandscapeMovie(Qd::String name) { SetMovie(landscape, name); }
    void SetPortraitMovie(Qd::String name) { SetMovie(portrait, name); }
    void SetBackgroundMovie(Qd::String name) { SetMovie(background, name); }
    cGUIQDMovie* CurrentMovie() const { return currentMovie.Get(); }
    bool IsVisible() const { return visible != 0; }
    // The camera the layer's screens are drawn and touched with (its scene's).
    Qd::Fp::Camera* GUICamera() const { return scene ? scene->camera : nullptr; }
    // The draws the render passes made (tests and the frame's statistics).
    Qd::s32 RenderCount() const { return m_renders; }
    void ResetRenderCount() { m_renders = 0; }

    bool SupportOrientationChange = false;
    bool PauseMenu = false;
    bool UseDefaultCamera = false;
    bool NewCameraSettings = false;
    bool RenderToPrimary = false;
    bool RenderToSecondary = false;
    // The scene node of the background movie that a covering screen hides
    // (its full-screen backdrop, behind everything else it draws).
    Qd::String BackdropNode;
    cTEVScreenLayerHandler* handler = nullptr; // owned
    cGUIQDMovieRef landscape;
    cGUIQDMovieRef portrait;
    cGUIQDMovieRef background;
    cGUIQDMovieRef currentMovie;
    GUI::cGUIComponentGroup group;
    GUI::cGUITouchHandlerList touchHandlers;
    GUI::cGUIOrientation orientation;
    Qd::u8 orientationState = OrientationIdle;
    Qd::s32 showFlags = kNoShowFlags;
    Qd::u8 visible = 0;
    Qd::Fp::Space* camera3D = nullptr;
    cTEVRenderCamera renderCamera;
    // The scene the layer uses until a menu object gives it the GUI scene.
    GUI::cGUISceneContext ownScene;

private:
    void HideBackground(bool hide);
    void SetMovie(cGUIQDMovieRef& slot, const Qd::String& name);
    void ChooseMovie();
    void Rebind();
    void RefreshCamera();
    void SetVisible(bool on);

    cGUIMouseCursorRequest m_cursor;
    tTEVScreenLayerInterface<cTEVScreenLayer> m_interface;
    tTEVGUIFlaggedRenderableLayerInterface<cTEVScreenLayer> m_renderable;
    Qd::s32 m_renders = 0;
    bool m_backgroundHidden = false;
    Qd::Fp::Camera* m_filledCamera = nullptr;
    friend struct cTEVScreenLayerCasts;
};

// The game's handler (cMETROScreenLayerHandler) lives with the menus
// (game/menus/screen_layer_handler.h).
