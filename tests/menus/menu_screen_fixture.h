// The menus' screen fixture: a screen layer with the menus' layer handler
// and a message-box layer read from configuration text over the movies of
// tests/fixtures/gui/screens/screens_fixture/, on the recording device, with scripted
// pad, key and touch input reaching the GUI through its own translator.
#pragma once
#include "engine/io/config_parser.h"
#include "game/menus/screen_base.h"
#include "game/menus/screen_layer_handler.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/message_box.h"
#include "gui/framework/screen_layer.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "platform/platform.h"
#include "tests/gui/movie_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace menutest {

// Puts menu screens on a running GUI with no real window or pad, so that a test can set input,
// advance frames and look at the result. MenuScreens reads its layers from configuration text,
// loads and starts them in its constructor and shuts them down in its destructor. The press
// helpers write the ScriptedInput that the GUI reads, and time moves on only through step, one
// sixtieth of a second a frame.
constexpr float kStep = 1.0f / 60.0f;

// Values stay as set until the test changes them, so a nonzero wheel is reported at every read.
// One key at most is down, and -1 stands for none.
struct ScriptedInput : GUI::cGUIInputSource {
    Pad GetPad(Qd::s32 index) override
    {
        Pad p;
        p.connected = index == 0;
        p.buttons = index == 0 ? buttons : 0;
        return p;
    }
    bool KeyDown(Qd::s32 key) override { return key == keyDown; }
    void GetTouches(std::vector<Touch>& out) override { out.clear(); }
    void GetMouse(Qd::s32& x, Qd::s32& y, Qd::s32& w) override
    {
        x = mouseX;
        y = mouseY;
        w = wheel;
    }
    Qd::u32 buttons = 0;
    Qd::s32 keyDown = -1;
    Qd::s32 mouseX = 0, mouseY = 0, wheel = 0;
};

struct MenuScreens : guitest::DemoMovieFixture {
    // layers: configuration text of the layers (a screen layer named "Menu"
    // and, when wanted, a message-box layer named "Boxes").
    explicit MenuScreens(const char* layers)
    {
        EXPECT_TRUE(start(system, std::make_unique<Qd::OsHeadlessWindow>(640, 360), 640, 360));
        holder = static_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
        holder->displayWidth = 640;
        holder->displayHeight = 360;
        GUI::guiInstance().Input().Init(holder);
        GUI::guiInstance().Input().SetSource(&input);
        Qd::ConfigStruct tree;
        Qd::ConfigParser parser;
        EXPECT_TRUE(parser.parseText(tree, layers, static_cast<Qd::s32>(std::strlen(layers))));
        reader.ReadTree(tree);
        // The cast is unchecked, so the reader must list nothing but layers.
        for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i)
            GUI::guiInstance().AddLayer(static_cast<GUI::cGUILayer*>(reader.ObjectAt(i).object));
        menu = static_cast<cTEVScreenLayer*>(GUI::guiInstance().FindLayer(Qd::qdStringFromText("Menu")));
        // Stays null when the text has no such layer, which the destructor allows for; the menu
        // layer is required.
        boxes = static_cast<cGUIMsgBoxLayer*>(GUI::guiInstance().FindLayer(Qd::qdStringFromText("Boxes")));
        EXPECT_TRUE(menu);
        // The stages run over all layers in turn: every Load comes before the pending resources
        // are loaded and prepared, and no layer starts until that is done.
        for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
            l->Load(nullptr, resources());
        resources().LoadPending();
        resources().Prepare();
        for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
            l->Start();
        handler = menu ? dynamic_cast<cMETROScreenLayerHandler*>(menu->handler) : nullptr;
        EXPECT_TRUE(handler);
    }
    ~MenuScreens()
    {
        // The GUI was given the address of a member, so it is detached before that member is
        // destroyed.
        GUI::guiInstance().Input().SetSource(nullptr);
        if (menu)
            menu->Release();
        if (boxes)
            boxes->Release();
        for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
            l->Shutdown();
        // The services are shared beyond this fixture; a fresh value drops whatever hooks a test
        // set.
        menuScreenServices() = cMenuScreenServices();
    }
    void step()
    {
        // Pending processes are taken in first, so one queued since the last frame is already
        // stepped in this one, ahead of the GUI update.
        PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
        pm.TakeInPending();
        pm.StepProcesses(kStep);
        GUI::guiInstance().Update(kStep);
        for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
            if (l->IsActive())
                l->PreRender();
    }
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            step();
    }
    // Returns the number of frames run, or -1 at the limit; the default 600 is ten seconds. The
    // condition is tested after each step, so even one that already holds costs a frame and gives
    // 1.
    template <class F> int stepUntil(F done, int limit = 600)
    {
        for (int n = 1; n <= limit; ++n) {
            step();
            if (done())
                return n;
        }
        return -1;
    }
    GUI::cGUIScreen* screen(const char* name) { return menu->ScreenNamed(Qd::qdStringFromText(name)); }
    template <class H> H* handlerOf(const char* name)
    {
        GUI::cGUIScreen* s = screen(name);
        return s ? dynamic_cast<H*>(s->handler) : nullptr;
    }
    // One frame down and one frame up, so two calls with the same bits are two presses and not one
    // long hold.
    void pressPad(Qd::u32 bits)
    {
        input.buttons = bits;
        step();
        input.buttons = 0;
        step();
    }
    void pressKey(Qd::s32 key)
    {
        input.keyDown = key;
        step();
        input.keyDown = -1;
        step();
    }
    // Only waits: the caller must already have asked for the screen to be shown. False for an
    // unknown name or when 600 frames pass first.
    bool activate(const char* name)
    {
        GUI::cGUIScreen* s = screen(name);
        return s && stepUntil([&] { return s->IsActivePhase(); }) > 0;
    }

    Qd::GpuRecordingSystem system;
    ScriptedInput input;
    cGUIConfigReader reader;
    cTEVGUIParamHolder* holder = nullptr;
    cTEVScreenLayer* menu = nullptr;
    cGUIMsgBoxLayer* boxes = nullptr;
    cMETROScreenLayerHandler* handler = nullptr;
};

// Keeps the low byte of each unit, so only ASCII text comes through unchanged: 0x20AC would end up
// as 0xAC.
inline std::string narrow(const Qd::Ucs2& t)
{
    std::string s;
    for (Qd::s32 i = 0; i < t.length; ++i)
        s += static_cast<char>(t.data[i]);
    return s;
}

} // namespace menutest
