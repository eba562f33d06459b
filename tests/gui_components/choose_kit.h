// The component fixture screen as the game runs it: the GUI started on the
// recording device, "choose_fixture.movie" loaded from the built packages,
// and a screen layer that owns the component group, the navigation
// controller and the touch handler list. Input goes through the GUI's own
// input translator from a scripted source (pad buttons, touches as screen
// fractions, the mouse wheel); the screen unprojects every touch and drag
// event through the movie's camera before its handlers see it.
#pragma once
#include "engine/core/display.h"
#include "engine/render/display_manager.h"
#include "engine/scene/model/render_list.h"
#include "gui/components/nav_sounds.h"
#include "gui/framework/component.h"
#include "gui/framework/gui.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/movie.h"
#include "gui/framework/navigation.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/touch_handlers.h"
#include "os/gpu/gpu_recording.h"

#include <memory>
#include <string>
#include <vector>

namespace Qd::Fp {
class Camera;
}

namespace choosekit {

// Pad 0's buttons.
constexpr Qd::u32 kRight = 0x20, kLeft = 0x40, kConfirm = 0x1, kDown = 0x10, kUp = 0x80;

struct ScriptedSource : GUI::cGUIInputSource {
    Pad GetPad(Qd::s32 i) override { return pads[i]; }
    bool KeyDown(Qd::s32) override { return false; }
    void GetTouches(std::vector<Touch>& out) override { out = touches; }
    void GetMouse(Qd::s32& x, Qd::s32& y, Qd::s32& w) override
    {
        x = mouseX;
        y = mouseY;
        w = wheel;
    }
    Pad pads[4];
    std::vector<Touch> touches;
    Qd::s32 mouseX = -1, mouseY = -1, wheel = 0;
};

struct SoundLog : GUI::cGUIComponentSoundPlayer {
    void Play(Qd::PureString s) override { played.emplace_back(s.data, static_cast<size_t>(s.length)); }
    std::vector<std::string> played;
};

// The screen: its group's events are logged as (kind, id).
class Screen : public GUI::cGUILayer {
public:
    Screen();
    ~Screen() override;
    void Shutdown() override {}
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override {}
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override {}
    void Update(float dt) override { group.Update(dt); }
    bool IsActive() override { return true; }
    bool AcceptsInput() override { return true; }
    bool HandleKey(const GUI::sGUIKeyEvent& event) override { return controller.HandleKey(event); }
    bool HandleTouch(const GUI::sGUITouchEvent& event) override;
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void OnMenuRefresh() override {}

    // The group's components' touch handlers, gathered afresh.
    void CollectHandlers();

    GUI::cGUIComponentGroup group;
    GUI::cGUINavigationController controller;
    GUI::cGUITouchHandlerList handlers;
    Qd::Fp::Camera* camera = nullptr;
    std::vector<std::pair<Qd::s32, Qd::s32>> events;
};

struct Kit {
    // mirrored: the GUI runs the right-to-left layout.
    explicit Kit(bool mirrored = false);
    ~Kit();
    // One frame of the GUI (the screen's components, then the input
    // translator), then the movie.
    void step(float dt = 1.0f / 60.0f);
    void steps(Qd::s32 n, float dt = 1.0f / 60.0f)
    {
        for (Qd::s32 i = 0; i < n; ++i)
            step(dt);
    }
    // Pad 0's button mask for the next frames (0x20 right, 0x40 left, 0x1
    // confirm, 0x10 down, 0x80 up).
    void hold(Qd::u32 buttons) { source.pads[0].buttons = buttons; }
    void press(Qd::u32 buttons)
    {
        hold(buttons);
        step();
        hold(0);
        step();
    }
    // Screen fractions of a node's rectangle point (u, v in -0.5 .. 0.5 of
    // its width and height, 0 the centre).
    void pointAt(const char* path, float u, float v, float& fx, float& fy);
    void tap(const char* path, float u = 0, float v = 0);
    void touchDown(const char* path, float u, float v);
    void touchUp();
    // The mouse over a node, wheel steps given.
    void hover(const char* path);
    void wheel(Qd::s32 amount);
    cGUIQDMovieNode* node(const char* path);
    std::vector<std::pair<Qd::s32, Qd::s32>> takeEvents();

    Qd::GpuRecordingSystem system;
    std::unique_ptr<Qd::Display> display;
    Qd::DisplayManager dm;
    Qd::Fp::RenderList renderList;
    cTEVGUIParamHolder* holder = nullptr;
    cGUIQDMovieRef movie;
    ScriptedSource source;
    GUI::cGUIInputTranslator translator;
    Screen* screen = nullptr; // counted layer reference
    SoundLog sounds;
};

} // namespace choosekit
