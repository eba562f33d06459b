// One run of the program through its own start-up, frame and shutdown, in
// its window on a small desktop, over a player's data folder (the local
// online store and the profile's local copy live there). Optionally with a
// pad of the test's own on the first port.
#pragma once
#include "menu_road.h"
#include "window_events.h"

#include "app/application.h"
#include "app/services.h"
#include "engine/core/pad.h"
#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"
#include "gui/framework/message_box.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/touch_handlers.h"
#include "os/online/online.h"
#include "os/pad/headless_pads.h"

#include <cstdlib>
#include <string>

namespace kvtest {

// The window pixel of a message box button's touch area, as the box layer's
// camera draws it; false when the button is not on the screen.
inline bool msgBoxButtonPixel(Qd::s32 index, int& x, int& y)
{
    cGUIMsgBoxLayer* l = cGUIMsgBoxLayer::Instance();
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (!l || !l->GUICamera() || !h || index < 0 || index >= l->ShownButtons())
        return false;
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(l->buttons[index].area.GetNode<cGUIQDMovieNode>());
    if (!r)
        return false;
    const Qd::Point3_float w = r->getWorldMatrix().transformPoint(Qd::Point3_float(0.0f, 0.0f, 0.0f));
    const Qd::Point3_float ndc = l->GUICamera()->projectWorldPoint(w.x, w.y, w.z);
    if (!(ndc.x > -1.0f && ndc.x < 1.0f && ndc.y > -1.0f && ndc.y < 1.0f))
        return false;
    x = static_cast<int>((ndc.x + 1.0f) * 0.5f * static_cast<float>(h->GetDisplayWidth()));
    y = static_cast<int>((1.0f - ndc.y) * 0.5f * static_cast<float>(h->GetDisplayHeight()));
    return true;
}

struct GameRun {
    // A small desktop keeps the software renderer quick: the profile's
    // default display mode is the desktop's.
    static constexpr Qd::s32 kDesktopWidth = 320;
    static constexpr Qd::s32 kDesktopHeight = 180;

    SmallDesktopRenderer renderer{kDesktopWidth, kDesktopHeight};
    MenuRoad road{&pushSdlKey};
    Qd::OsHeadlessPads pads;
    bool withPad = false;
    bool started = false;
    bool ended = false;

    explicit GameRun(const std::string& home, bool pad = false) : withPad(pad)
    {
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        Qd::osOnlineInstall(Qd::osCreateLocalOnline(Qd::osOnlineDataFolder()));
        Qd::appResetGlobals();
        Qd::AppServices s;
        s.renderer = &renderer;
        s.input = &Qd::appTableInput();
        Qd::appSetServices(s);
        // The shutdown's wait for the saves sleeps for real.
        Qd::appSetClock(nullptr);
        Qd::appGlobals().mainMenuStart = true;
        started = Qd::appStartup() && renderer.device();
        if (withPad) {
            Qd::qdPadsSetBackend(&pads);
            pads.connect(0, Qd::OsPadState{});
        }
    }
    ~GameRun() { end(); }
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    // Quits through the main loop (bounded), then the program's shutdown.
    void end()
    {
        if (ended)
            return;
        ended = true;
        Qd::appRequestQuit();
        for (int passes = 0; started && Qd::appMainLoopPass() && passes < 4000; ++passes) {
        }
        Qd::appShutdown();
        if (withPad)
            Qd::qdPadsSetBackend(nullptr);
    }
    // Frames of table play: a longer step (split in two by the frame) keeps
    // the drawn frames few.
    void playFrames(int n)
    {
        for (int i = 0; i < n; ++i)
            Qd::appFrame(Qd::kMaxFrameTime);
    }
    void settle(int n)
    {
        for (int i = 0; i < n; ++i)
            road.frame();
    }
    // A press and release of the pad's A button.
    void padA()
    {
        pads.connect(0, Qd::OsPadState{Qd::OsPadA});
        settle(2);
        pads.connect(0, Qd::OsPadState{});
        settle(2);
    }
};

} // namespace kvtest
