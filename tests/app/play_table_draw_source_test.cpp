// The demo table's play table as the renderer reads it, headless: the
// table model and a ball model as the scene, the camera from the table
// model's "camera" node, the dot frame on its display panel, the ball model
// at the physics ball, and a flipper's element turned with its node while
// the script holds the flipper up.
#include "app/table_game_host.h"
#include "table_play_fixture.h"
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "engine/material/effect_material.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_startup.h"
#include "engine/scene/space.h"
#include "logic/core/string_pool.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "os/audio/audio_memory.h"
#include "table/sound/sound_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace Qd;

namespace {

TEST(PlayTableDrawSource, DrawsThePlayTableFromItsModelsCameraAndBalls)
{
    GameTablePlayOptions o = kvtest::scriptedDemo(kvtest::startTableEngine());
    ASSERT_FALSE(o.script.empty());
    std::string error;
    {
        TablePlayer play(o, std::make_unique<GameTableHost>(o));
        ASSERT_TRUE(play.load(error)) << error;
        play.activate();
        ASSERT_NE(play.session(), nullptr) << play.openError();
        TableDrawSource& source = *play.drawSource();

        // The script holds the right flipper up from frame 960 to 972.
        while (play.scriptFrame() < 968) {
            play.step(1.0f / 60.0f, 1.0f);
            play.logicFrame(1.0f / 60.0f, true);
            play.updateCamera(1.0f / 60.0f);
        }
        // The trophy and score models are listed for their device data only:
        // their own passes draw them.
        ASSERT_EQ(source.modelCount(), 4) << "the table, trophy and score models and one ball";
        EXPECT_TRUE(source.modelVisible(0));
        EXPECT_FALSE(source.modelVisible(1));
        EXPECT_FALSE(source.modelVisible(2));
        EXPECT_TRUE(source.modelVisible(3));

        const CameraView view = source.cameraView();
        EXPECT_FLOAT_EQ(view.matrix.m[3][1], 0.62f);
        EXPECT_FLOAT_EQ(view.matrix.m[3][2], 0.98f);
        EXPECT_FLOAT_EQ(view.fov, 0.96f);
        EXPECT_FLOAT_EQ(view.zFar, 10.0f);

        Matrix_float panel;
        ASSERT_TRUE(source.dotPanel(panel));
        EXPECT_NEAR(panel.m[3][1], 0.045f, 1e-6f);
        EXPECT_NEAR(panel.m[3][2], -0.599f, 1e-6f);
        EXPECT_NE(source.dotFrame(), nullptr);
        EXPECT_GT(source.lampCount(), 0);
        // The demo's lamps light their inserts' materials: the renderer
        // draws no glow over them.
        for (s32 i = 0; i < source.lampCount(); ++i) {
            float at[3], level = 0;
            EXPECT_FALSE(source.lamp(i, at, level)) << "lamp " << i;
        }

        // The ball model rests where the physics ball is.
        Fp::Model& ball = source.model(3);
        const Matrix_float& at = ball.root->getWorldMatrix();
        EXPECT_GT(at.m[3][2], -0.7f);
        EXPECT_LT(at.m[3][2], 0.5f);
        EXPECT_TRUE(std::isfinite(at.m[3][0]));

        // The right flipper is up: its element turned away from the rest.
        Fp::Space* bat = source.model(0).findNode(PureString("RightFlipper.flipper.bat", 24));
        ASSERT_NE(bat, nullptr);
        const Matrix_float& w = bat->getWorldMatrix();
        const float rest = 155.0f * 3.14159265f / 180.0f;
        EXPECT_GT(std::fabs(w.m[0][0] - std::cos(rest)) + std::fabs(w.m[0][2] - std::sin(rest)), 0.05f);
        EXPECT_NEAR(w.m[1][1], 1.0f, 1e-5f) << "still upright";
        play.shutdown();
    }
    sndShutdown();
}

} // namespace
