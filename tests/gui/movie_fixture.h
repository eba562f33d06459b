// The demo's GUI movies as the GUI loads them: the GUI started from the
// built start-up file on a display manager's device (the recording device,
// or OpenGL over Mesa), "demo.movie" read from the configuration package,
// its models and clips loaded into the GUI's resource set and put on the
// device, the tree prepared.
#pragma once
#include "engine/core/display.h"
#include "engine/render/display_manager.h"
#include "engine/scene/model/render_list.h"
#include "gui/framework/gui.h"
#include "gui/framework/movie.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/resources.h"
#include "os/gpu/gpu_device.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace guitest {

struct DemoMovieFixture {
    // A display manager over the system and window; false when the device
    // could not be made (no OpenGL here).
    bool start(Qd::GpuSystem& system, std::unique_ptr<Qd::OsWindow> window, Qd::s32 width, Qd::s32 height)
    {
        useDefaultFiles();
        cClassRTIBase::RegisterAll();
        Qd::DisplayManager::Hooks hooks;
        hooks.sleepMs = [](Qd::u32) {};
        display = std::make_unique<Qd::Display>(std::move(window));
        if (!dm.create(system, *display, width, height, 0, nullptr, nullptr, hooks))
            return false;
        auto* holder = new cTEVGUIParamHolder();
        holder->device = dm.renderDevice();
        GUI::guiInstance().Init(holder);
        return true;
    }
    ~DemoMovieFixture()
    {
        overlay.Release();
        movie.Release();
        if (GUI::guiInstance().ParamHolder())
            GUI::guiInstance().Shutdown();
        dm.destroy();
    }
    // Loads a movie of the demo through the GUI's configuration folder and
    // makes it ready to activate.
    cGUIQDMovie* load(const std::string& name)
    {
        auto* m = new cGUIQDMovie();
        m->LoadNamed(&renderList, Qd::PureString(name.data(), static_cast<Qd::s32>(name.size())), &resources());
        resources().LoadPending();
        resources().Prepare();
        if (m->Root())
            m->Root()->Prepare();
        return m;
    }
    void loadDemo()
    {
        movie = load("demo.movie");
        ASSERT_NE(movie->Root(), nullptr) << movie->FileName();
        EXPECT_TRUE(movie->Refusals().empty()) << movie->Refusals().front();
    }
    cGUIResourceSet& resources() { return GUI::guiInstance().Resources(); }
    cGUIQDMovieNode* node(const char* path) { return movie->FindNode(Qd::qdStringFromText(path)); }

    std::unique_ptr<Qd::Display> display;
    Qd::DisplayManager dm;
    Qd::Fp::RenderList renderList;
    cGUIQDMovieRef movie;
    cGUIQDMovieRef overlay;
};

} // namespace guitest
