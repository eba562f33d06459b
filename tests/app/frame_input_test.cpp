// The game's frame merges the window's keys and the pads into the players'
// records in every update step, as the controller of the table in play
// reads them.
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "app_fixture.h"
#include "engine/core/pad.h"
#include "os/pad/headless_pads.h"
#include "os/window/key_codes.h"
#include "table/input/input_state.h"
#include <gtest/gtest.h>

using namespace Qd;

TEST(FrameInput, WindowKeysAndPadsReachTheFirstPlayersRecord)
{
    kvtest::HeadlessApp app;
    AppServices s = appServices();
    s.input = &appTableInput();
    appSetServices(s);
    OsHeadlessPads pads;
    qdPadsSetBackend(&pads);
    ASSERT_TRUE(appStartup());
    qdFlowLoader().waitUntilSettled();
    ASSERT_NE(app.renderer.display(), nullptr);
    EXPECT_EQ(inputDisplay, app.renderer.display());
    const float dt = 1.0f / 60.0f;
    const InputState& r = inputRecords[0];

    // The profile's default flipper keys are the two shift keys.
    app.window->injectKey(KeyLeftShift, true);
    appFrame(dt);
    EXPECT_TRUE(r.leftFlipper);
    EXPECT_FALSE(r.rightFlipper);
    app.window->injectKey(KeyLeftShift, false);
    app.window->injectKey(KeyRightShift, true);
    appFrame(dt);
    EXPECT_FALSE(r.leftFlipper);
    EXPECT_TRUE(r.rightFlipper);
    app.window->injectKey(KeyRightShift, false);
    appFrame(dt);
    EXPECT_FALSE(r.rightFlipper);

    // A pad's start button: pressed in the step it goes down, then held.
    OsPadState start{};
    start.buttons = OsPadStart;
    pads.connect(0, start);
    qdPad(0).connected = 1;
    appFrame(dt);
    EXPECT_NE(r.buttons & InputStart, 0u);
    EXPECT_NE(r.buttonsPressed & InputStart, 0u);
    appFrame(dt);
    EXPECT_NE(r.buttons & InputStart, 0u);
    EXPECT_EQ(r.buttonsPressed & InputStart, 0u);
    // A frame split in two merges twice: the press is seen once.
    pads.connect(0, OsPadState{});
    appFrame(dt);
    pads.connect(0, start);
    appFrame(0.04f);
    EXPECT_EQ(r.buttonsPressed & InputStart, 0u) << "taken by the first half step";
    EXPECT_NE(r.buttons & InputStart, 0u);

    appShutdown();
    EXPECT_EQ(inputDisplay, nullptr);
    qdPadsSetBackend(nullptr);
    qdPadsReset();
}
