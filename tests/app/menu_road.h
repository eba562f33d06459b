// The road of play through the game's own frame: the title screen, the
// collection, the table screen and the loading screen, by keys, until the
// demo table plays.
#pragma once
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "app/table_flow.h"
#include "app_fixture.h"
#include "game/menus/main_menu.h"
#include "game/menus/skin.h"
#include "table/catalogue/table_catalogue.h"
#include "game/menus/title_screen.h"
#include "gui/framework/message_box.h"
#include "gui/framework/screen_layer.h"
#include "logic/table/gl_table.h"
#include "os/window/key_codes.h"
#include "tests/support/wait_for.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace kvtest {

// Main loop passes until the loop ends (true): a quit may wait on a save's
// job or a cancelled load, so the loop is given at least minPasses passes
// and the clock's deadline.
inline bool mainLoopEnds(long minPasses, WaitSite at = waitSite())
{
    bool ended = false;
    stepUntilAtLeast([&] { return ended; }, [&] { ended = !Qd::appMainLoopPass(); }, minPasses, kWaitDeadline, at);
    return ended;
}

struct MenuRoad {
    // Presses or releases an engine key in the game's window.
    std::function<void(int code, bool down)> inject;
    // The headless app whose window (made by the start-up) takes the keys.
    HeadlessApp* app = nullptr;
    explicit MenuRoad(HeadlessApp& a) : app(&a)
    {
        inject = [this](int code, bool down) { app->window->injectKey(code, down); };
    }
    explicit MenuRoad(std::function<void(int, bool)> keys) : inject(std::move(keys)) {}

    void frame() { Qd::appFrame(1.0f / 60.0f); }
    // The game's own behaviour: frames (each after the flow loader has
    // settled, its loads bounded by its own limit) until done, false past
    // `limit` frames however fast the machine (a screen, a box, a fade that
    // takes far more frames than it should fails).
    bool within(const std::function<bool()>& done, int limit, WaitSite at = waitSite())
    {
        return stepWithin(
            done,
            [this] {
                Qd::qdFlowLoader().waitUntilSettled();
                frame();
            },
            limit, at);
    }
    // Another thread's work (a table's load, the skin's load job, the saves'
    // and the online layer's jobs), awaited while the game steps: frames
    // until done, giving up only once `limit` frames have run and the
    // clock's deadline has passed.
    bool untilWork(const std::function<bool()>& done, int limit, WaitSite at = waitSite())
    {
        return stepUntilAtLeast(
            done,
            [this] {
                Qd::qdFlowLoader().waitUntilSettled();
                frame();
            },
            limit, kWaitDeadline, at);
    }
    // Whether done holds within n frames: a count, for what may well never
    // come (a box that only some starts show, a ball still rolling).
    bool framesWithin(const std::function<bool()>& done, int n)
    {
        for (int i = 0; i < n; ++i) {
            if (done())
                return true;
            Qd::qdFlowLoader().waitUntilSettled();
            frame();
        }
        return done();
    }
    // Frames with a short real pause between them until done, for work on
    // another thread (the online layer's, a job queue's): bounded by the
    // clock, not by a count of frames.
    bool untilOnline(const std::function<bool()>& done,
                     kvtest::WaitSite at = kvtest::waitSite())
    {
        return stepUntil(
            done,
            [this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                Qd::qdFlowLoader().waitUntilSettled();
                frame();
            },
            kWaitDeadline, at);
    }
    void key(int code)
    {
        inject(code, true);
        frame();
        inject(code, false);
        frame();
    }
    static cTEVScreenLayer* layer()
    {
        auto* menu = dynamic_cast<cGUIMainMenuGameFlowObject*>(Qd::qdFlowLoader().current());
        cGUIMainMenuObject* m = menu ? menu->Menu() : nullptr;
        return m ? dynamic_cast<cTEVScreenLayer*>(m->screenLayer) : nullptr;
    }
    // The current screen of the main menu ("" when none).
    static std::string current()
    {
        cTEVScreenLayer* l = layer();
        GUI::cGUIScreen* s = l ? l->CurrentScreen() : nullptr;
        return s ? std::string(s->Name().data, static_cast<size_t>(s->Name().length)) : std::string();
    }
    static bool active(const char* name)
    {
        cTEVScreenLayer* l = layer();
        GUI::cGUIScreen* s = l ? l->CurrentScreen() : nullptr;
        return s && current() == name && s->IsActivePhase();
    }
    template <class H> static H* handler(const char* name)
    {
        cTEVScreenLayer* l = layer();
        GUI::cGUIScreen* s = l ? l->ScreenNamed(Qd::qdStringFromText(name)) : nullptr;
        return s ? dynamic_cast<H*>(s->handler) : nullptr;
    }
    static Qd::u32 tableFrames()
    {
        Qd::GameFlowObject_Table* t = table();
        GLTable* g = t && t->table(0) ? t->table(0)->logicTable() : nullptr;
        return g ? g->frameCounter : 0;
    }
    static Qd::GameFlowObject_Table* table()
    {
        return dynamic_cast<Qd::GameFlowObject_Table*>(Qd::qdFlowLoader().current());
    }
    // Title, collection (its first table: the demo), table screen (single
    // play) by the Enter key, until the table plays; false when a step
    // does not come.
    bool playDemoByKeys(WaitSite at = waitSite())
    {
        if (!titleWaiting(900, at))
            return false;
        key(Qd::KeyEnter);
        if (!within([] { return active("CollectionScreen"); }, 600, at))
            return false;
        if (!focusDemo())
            return false;
        key(Qd::KeyEnter);
        if (!within([] { return active("TableScreen"); }, 600, at))
            return false;
        key(Qd::KeyEnter);
        return untilWork([] { return table() != nullptr; }, 1200, at);
    }
    // The collection's focus moves right until the current table is an
    // installed one (the catalogue lists previews beside the demo).
    bool focusDemo()
    {
        // The collection's start messages are answered first: the back key
        // goes on (an unreadable profile's "CONTINUE"), else the box's one
        // button closes it (the start tip's "MBOK").
        for (int i = 0; i < 4 && framesWithin([] { return cGUIMsgBoxLayer::BoxShown(); }, 30); ++i) {
            for (int f = 0; f < 30; ++f)
                frame();
            key(Qd::KeyEscape);
            if (!framesWithin([] { return !cGUIMsgBoxLayer::BoxShown(); }, 30))
                key(Qd::KeyEnter);
            within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 60);
        }
        for (int i = 0; i < 8; ++i) {
            cTableInfoBase* t = tableCatalogFindById(guiCurrentTableId);
            const bool installed = t && t->IsInstalled();
            if (t)
                tableInfoRelease(t);
            if (installed)
                return true;
            key(Qd::KeyRight);
            for (int f = 0; f < 40; ++f)
                frame();
        }
        return false;
    }
    // The title waits for its press once the logo sequence has run (after
    // the start-up's loads and jobs: by the clock).
    bool titleWaiting(int limit = 900, WaitSite at = waitSite())
    {
        return untilWork(
            [] {
                cTEVScreenLayer* l = layer();
                GUI::cGUIScreen* s = l ? l->CurrentScreen() : nullptr;
                auto* t = s ? dynamic_cast<cTitleScreen*>(s->handler) : nullptr;
                return t && s->IsActivePhase() && t->state == cTitleScreen::StateWaiting;
            },
            limit, at);
    }
};

} // namespace kvtest
