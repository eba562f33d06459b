// Shared doubles of the application tests: a fake clock, a recording input
// merge and a headless renderer.
#pragma once
#include "app/app_clock.h"
#include "app/application.h"
#include "app/render_gl.h"
#include "app/services.h"
#include "os/online/scripted/online_scripted.h"
#include "os/window/headless_window.h"
#include "tests/support/test_folders.h"
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

// Each now() returns the next scripted instant (the last one repeats);
// busyWait advances the time by the ticks asked for. A sleep is real unless
// realSleep is cleared: the shutdown's bounded waits for saves and for the
// platform's processes count sleeps, and the jobs they wait for run on
// other threads in real time (with no sleep the waits ended at once and a
// test's save or service outlived its shutdown into the next test).
class FakeClock : public Qd::AppClock {
public:
    Qd::s64 time = 0;
    Qd::s64 stepPerRead = 0;
    std::vector<Qd::s64> waits;
    int sleeps = 0;
    bool realSleep = true;

    Qd::s64 now() override
    {
        Qd::s64 t = time;
        time += stepPerRead;
        return t;
    }
    void busyWait(Qd::s64 ticks) override
    {
        waits.push_back(ticks);
        time += ticks;
    }
    void sleepMs(Qd::s32 ms) override
    {
        ++sleeps;
        if (realSleep && ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

class RecordingInput : public Qd::AppInput {
public:
    std::vector<float> steps;
    int rumbleStops = 0;
    void update(float dt) override
    {
        steps.push_back(dt);
        Qd::AppInput::update(dt);
    }
    void stopAllRumble() override { ++rumbleStops; }
};

// The online layer is the scripted one and the data folder (crash note,
// local profile copy) the running test's own: no other test or process
// shares it and the tests never touch the player's own.
inline void useTestOnline()
{
    ::setenv("XDG_DATA_HOME", testDataHome().c_str(), 1);
    Qd::osOnlineInstall(Qd::osCreateScriptedOnline({}));
}

struct HeadlessApp {
    FakeClock clock;
    RecordingInput input;
    Qd::OsHeadlessWindow* window = nullptr;
    Qd::GlRenderer renderer{[this](const Qd::OsWindowDesc& d) {
        auto w = std::make_unique<Qd::OsHeadlessWindow>(d.clientWidth, d.clientHeight);
        window = w.get();
        return std::unique_ptr<Qd::OsWindow>(std::move(w));
    }};

    HeadlessApp()
    {
        useTestOnline();
        Qd::appResetGlobals();
        Qd::AppServices s;
        s.renderer = &renderer;
        s.input = &input;
        Qd::appSetServices(s);
        Qd::appSetClock(&clock);
    }
    ~HeadlessApp()
    {
        Qd::appSetClock(nullptr);
        Qd::osOnlineInstall(nullptr);
    }
};

} // namespace kvtest
