// The GUI component tests' shared kit: the GUI started from the built
// start-up file (its generated fonts and text lists included) on a
// recording device or an OpenGL one, a screen layer read from
// configuration text showing the fixture screen
// (tests/fixtures/gui/screens/components_fixture/), a screen handler that builds the
// test's components into the screen's group and hands them keys, touches
// and drags the way a game screen does, a scripted input source behind the
// GUI's own input translator, and a sound player that records the samples
// the components play. See README in this folder.
#pragma once
#include "gui/components/nav_component.h"
#include "gui/components/nav_sounds.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/keyboard_handlers.h"
#include "gui/framework/screen.h"
#include "gui/framework/screen_layer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Qd {
class Display;
class DisplayManager;
class GpuSystem;
class OsWindow;
namespace Fp {
class RenderList;
class Space;
}
} // namespace Qd

namespace kit {

constexpr float kStep = 1.0f / 60.0f;
// Pad 0's confirm button (GUI key 0).
constexpr Qd::u32 kPadA = 0x1;

// The samples played while it lives (it is the components' player).
struct RecordingSounds : GUI::cGUIComponentSoundPlayer {
    RecordingSounds() { GUI::guiSetComponentSoundPlayer(this); }
    ~RecordingSounds() override
    {
        if (GUI::guiComponentSoundPlayer() == this)
            GUI::guiSetComponentSoundPlayer(nullptr);
    }
    void Play(Qd::PureString sample) override { played.emplace_back(sample.data, static_cast<size_t>(sample.length)); }
    int Count(const std::string& sample) const;
    std::vector<std::string> played;
};

// Pads, keys, touches and the mouse as the script sets them.
struct ScriptedInput : GUI::cGUIInputSource {
    Pad GetPad(Qd::s32 index) override;
    bool KeyDown(Qd::s32 engineKey) override;
    void GetTouches(std::vector<Touch>& out) override { out = touches; }
    void GetMouse(Qd::s32& x, Qd::s32& y, Qd::s32& wheel) override;
    Qd::u32 padButtons = 0;
    std::vector<Qd::s32> keysDown; // engine key codes (os/window/key_codes.h)
    std::vector<Touch> touches;    // fractions of the screen
    Qd::s32 mouseX = 0, mouseY = 0, wheel = 0;
};

struct Event {
    Qd::s32 kind, id;
    bool operator==(const Event& o) const { return kind == o.kind && id == o.id; }
};

// The fixture screen's handler: Build (set by the test) creates the
// components into the screen's group once the movie is loaded; the
// navigable ones are linked top to bottom in creation order under one
// navigation controller, every component's touch handlers are collected in
// creation order, and the group's events are recorded. Keys go to the
// controller, keyboard navigation codes are turned into GUI keys, touches
// and drags go to the collected handlers.
class ComponentScreen : public GUI::cGUIScreenHandler, public GUI::cGUIFocusableKeyboardEventHandler {
public:
    using Builder = std::function<void(ComponentScreen& screen, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group)>;

    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    ~ComponentScreen() override;

    void Start() override;
    void OnActivated() override;
    void UpdateActive(float dt) override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override { events.push_back({kind, id}); }
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool HandleTouch(const GUI::sGUITouchEvent& event) override;
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    void OnFocusGained() override {}
    void OnFocusLost() override {}

    // Links the navigable components in creation order and collects the
    // touch handlers again (after a test adds components).
    void Collect();
    Qd::s32 FocusedIndex() const;

    Builder build;
    std::vector<cBasicGUIComponent*> components; // in the group, not owned
    std::vector<GUI::cGUINavigationNode*> nodes;
    GUI::cGUINavigationController nav;
    GUI::cGUITouchHandlerList touchHandlers;
    std::vector<Event> events;
    bool keyboardAttached = false;
};

// The GUI with the fixture screen layer "Components" and its screen
// "Fixture". Frames are steps of 1/60 s: the platform's processes, the GUI
// update (input included), the layers' pre-render.
class Run {
public:
    // On the recording device (headless); width x height pixels.
    explicit Run(ComponentScreen::Builder build, Qd::s32 width = 640, Qd::s32 height = 360);
    // On the given system and window (an OpenGL one for image tests);
    // ok() is false when the device could not be made.
    Run(ComponentScreen::Builder build, Qd::GpuSystem& system, std::unique_ptr<Qd::OsWindow> window, Qd::s32 width,
        Qd::s32 height);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    bool ok() const { return m_ok; }
    // Why the start failed.
    const std::string& why() const { return m_why; }
    void step();
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            step();
    }
    // Steps until done() or the limit; the step count, -1 at the limit.
    int stepUntil(const std::function<bool()>& done, int limit = 600);

    // Input through the translator: a pad button word down for one frame;
    // an engine key down for one frame; a finger at a screen fraction for
    // one frame, then lifted; the mouse at a pixel; a wheel step.
    void pressPad(Qd::u32 bits);
    void pressKey(Qd::s32 engineKey);
    void tap(float x, float y);
    void touchDown(float x, float y, Qd::s32 id = 1);
    void touchUp();
    void mouseTo(Qd::s32 x, Qd::s32 y);
    void wheel(Qd::s32 steps);
    // The pixel of a node's centre (a rectangle area, text or plane node of
    // the fixture movie, by dotted path) on the screen; false when unbound.
    bool NodePixel(const char* path, float& x, float& y);
    // The pixel of a scene element's origin.
    bool ScenePixel(Qd::Fp::Space* element, float& x, float& y);

    ComponentScreen& screen() { return *m_handler; }
    GUI::cGUIScreen* guiScreen() { return m_screen; }
    cGUIQDMovie* movie();
    cTEVScreenLayer* layer() { return m_layer; }
    Qd::DisplayManager& displayManager() { return *m_dm; }
    // The list the layer's movies are drawn from.
    Qd::Fp::RenderList& renderList() { return *m_renderList; }

    ScriptedInput input;
    RecordingSounds sounds;

private:
    void Start(ComponentScreen::Builder build, Qd::GpuSystem& system, std::unique_ptr<Qd::OsWindow> window,
               Qd::s32 width, Qd::s32 height);

    std::unique_ptr<Qd::GpuSystem> m_ownSystem;
    std::unique_ptr<Qd::Fp::RenderList> m_renderList;
    std::unique_ptr<Qd::Display> m_display;
    std::unique_ptr<Qd::DisplayManager> m_dm;
    cGUIConfigReader m_reader;
    cTEVScreenLayer* m_layer = nullptr;
    GUI::cGUIScreen* m_screen = nullptr;
    ComponentScreen* m_handler = nullptr;
    Qd::s32 m_width = 0, m_height = 0;
    bool m_ok = false;
    std::string m_why;
};

// The text a text node's object shows (its last laid-out text, as ASCII);
// empty without a text object.
std::string TextOf(const cGUIQDMovieNodeOwner& node);
// The engine texture a plane node shows (null for other kinds), and the
// texture of surface 0's "textureSampler" of a mesh element.
const void* PlaneTexture(const cGUIQDMovieNodeOwner& node);
const void* PlaneTextureOf(Qd::Fp::Space* element);

// Gives the default file system its streams for the built data_steam/ and
// registers the scene types (once).
void useBuiltData();

} // namespace kit
