// The splash on the engine: the built splash model and animation read from
// the GUI package, the model in the GUI's render list with its own camera
// selected while the splash plays, and the splash still showing until its
// clip has played out and the start-up let it finish; a missing file leaves
// a splash that shows nothing and ends at once.
#include "engine/scene/model/model.h"
#include "engine/scene/model/render_list.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/splash_scene.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "tests/gui/movie_fixture.h"

#include <gtest/gtest.h>

namespace {

// The list's slots in use (a removed node leaves its slot empty).
Qd::s32 drawn(const Qd::Fp::RenderList& list)
{
    Qd::s32 n = 0;
    for (Qd::s32 i = 0; i < list.entries.count(); ++i)
        n += list.entries[i] != nullptr;
    return n;
}

struct SplashRun : guitest::DemoMovieFixture {
    SplashRun()
    {
        EXPECT_TRUE(start(system, std::make_unique<Qd::OsHeadlessWindow>(640, 360), 640, 360));
        holder = static_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
    }
    Qd::GpuRecordingSystem system;
    cTEVGUIParamHolder* holder = nullptr;
};

TEST(SplashScene, TheBuiltSplashPlaysOnceInTheGuiListAndEndsWhenAllowed)
{
    SplashRun run;
    cGUISplashScene scene;
    cDefaultSplashLayer layer(scene, run.holder->GetResourceFolder());
    layer.Load(nullptr, run.resources());
    ASSERT_NE(scene.Model(), nullptr);
    ASSERT_NE(scene.Animation(), nullptr);
    ASSERT_FALSE(scene.Animation()->clips.empty());
    layer.CreateDeviceObjects();
    Qd::Fp::RenderList& list = run.holder->RenderList();
    const Qd::s32 entries = drawn(list);
    const Qd::s32 cameras = list.cameras.count();
    layer.Start();
    EXPECT_GT(drawn(list), entries);
    ASSERT_NE(list.selectedCamera, nullptr);
    EXPECT_EQ(list.selectedCamera, list.cameras[list.selectedPosition]);
    layer.Begin(0);
    EXPECT_TRUE(layer.IsActive());
    EXPECT_EQ(GUI::guiInstance().Input().ActivePad(), -1);
    EXPECT_TRUE(layer.StillShowing()) << "not allowed to finish yet";
    // Allowed at once, it still plays its clip out.
    layer.Finish();
    EXPECT_TRUE(layer.StillShowing());
    Qd::Fp::Space* bar = scene.Model()->findNode(Qd::qdStringFromText("leftbar"));
    ASSERT_NE(bar, nullptr);
    const float startX = bar->getWorldMatrix().m[3][0];
    int frames = 0;
    while (layer.StillShowing() && frames < 600) {
        layer.Update(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_FALSE(layer.StillShowing());
    EXPECT_GT(frames, 20);
    EXPECT_LT(frames, 60) << "the start-up stays quick";
    EXPECT_NE(bar->getWorldMatrix().m[3][0], startX) << "the bars slid in";
    layer.Shutdown();
    EXPECT_EQ(drawn(list), entries);
    EXPECT_EQ(list.cameras.count(), cameras);
    EXPECT_EQ(list.selectedCamera, nullptr);
    EXPECT_EQ(scene.Model(), nullptr) << "the splash frees its model when it ends";
}

TEST(SplashScene, MissingFilesGiveASplashThatShowsNothingAndEndsAtOnce)
{
    SplashRun run;
    cGUISplashScene scene;
    cDefaultSplashLayer layer(scene, Qd::qdStringFromText("no_such_folder/"));
    layer.Load(nullptr, run.resources());
    EXPECT_EQ(scene.Model(), nullptr);
    EXPECT_EQ(scene.Animation(), nullptr);
    layer.CreateDeviceObjects();
    layer.Start();
    layer.Begin(0);
    layer.Finish();
    EXPECT_FALSE(layer.StillShowing());
    layer.Shutdown();
}

} // namespace
