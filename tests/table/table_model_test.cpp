// The demo's table model: the nodes the table logic names, each with its
// collision description, every element model placed at its node (a body
// moving the node moves the element) with placed copies sharing their
// meshes, the camera the start pass reads and the display panel; the
// animations its logic plays found as files.
#include <gtest/gtest.h>

#include "engine/anim/animation_channel.h"
#include "engine/io/file_system_general.h"
#include "engine/material/effect_material.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_startup.h"
#include "engine/scene/space.h"
#include "table/scene/table.h"
#include "tests/support/needs.h"

#include <cstring>
#include <filesystem>
#include <memory>

namespace {

const std::string DemoGame = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo/game";

Qd::PureString pure(const char* s) { return Qd::PureString(s, static_cast<Qd::s32>(std::strlen(s))); }

class DemoTableModel : public ::testing::Test {
protected:
    void SetUp() override {
        KV_NEEDS_GAME_DATA(DemoGame + "/table.qdm");
        static const Qd::s32 types =
            (Qd::qdRegisterAnimationCreators(), Qd::qdAttachModelTypes(), Qd::qdRegisterEffectMaterialType(),
             Qd::qdSceneEngineStart());
        (void)types;
        files.setStreamSlots(2);
        table = std::make_unique<Table>(DemoGame + "/");
        table->setFiles(&files);
        std::string error;
        ASSERT_TRUE(table->loadGuiModels("table.qdm", "score.qdm", error)) << error;
    }
    Qd::Fp::Space* find(const char* name) { return table->tableModel()->findNode(pure(name)); }

    Qd::FileSystem_General files;
    std::unique_ptr<Table> table;
};

} // namespace

TEST_F(DemoTableModel, HoldsTheNodesTheLogicNamesWithTheirCollisionDescriptions) {
    const struct {
        const char* name;
        bool shaped;
    } nodes[] = {{"plungerLane", false},    {"LeftFlipper", true},   {"RightFlipper", true},   {"LeftSlingLower", true},
                 {"LeftSlingUpper", true},  {"RightSlingUpper", true}, {"RightSlingLower", true}, {"BumperLeft", true},
                 {"BumperRight", true},     {"BumperBottom", true},  {"MagnetCentre", false},  {"orbit_gate", true},
                 {"left_target", true},     {"popup_button", true},  {"flag", false},          {"flag_mark_a", false},
                 {"flag_mark_b", false},    {"inlane_left", true},   {"inlane_right", true},   {"ramp_head", true},
                 {"ramp_tail", true},       {"lane_rest", true},     {"spinner_flap", true}};
    for (const auto& n : nodes) {
        const GLStr name = GLStr::fromText(n.name);
        Physics::RigidBody body;
        ASSERT_NE(table->sceneNode(name), nullptr) << n.name;
        EXPECT_EQ(table->attachBodyToNode(static_cast<Physics::RigidBodyBase*>(&body), name), n.shaped) << n.name;
        body.shape = nullptr;
    }
    // The flippers turn about the vertical: the left one's third axis up,
    // the right one's down; both pivots 14 cm apart.
    Qd::Matrix_float left, right;
    ASSERT_TRUE(table->nodeMatrix(GLStr::fromText("LeftFlipper"), left));
    ASSERT_TRUE(table->nodeMatrix(GLStr::fromText("RightFlipper"), right));
    EXPECT_EQ(left.m[2][1], 1.0f);
    EXPECT_EQ(right.m[2][1], -1.0f);
    EXPECT_NEAR(right.m[3][0] - left.m[3][0], 0.14f, 1e-6f);
    // The clips the logic plays come from the table's animation files.
    for (const char* name : {"bumperCapLeft", "bumperCapRight", "bumperCapBottom", "popupButton"})
        EXPECT_NE(table->addAnimation(GLStr::fromText(name)), nullptr) << name;
}

TEST_F(DemoTableModel, PlacesEveryElementAtItsNodeAndFollowsTheNode) {
    const char* elements[] = {"playfield",       "LeftFlipper.flipper", "RightFlipper.flipper", "BumperLeft.bumper",
                              "BumperRight.bumper", "BumperBottom.bumper", "slingplastic_left",  "slingplastic_right",
                              "post_1",          "post_11",             "ramp_top",             "ramp_left",
                              "ramp_right",      "spinner",             "diverter",             "display",
                              "cabinet"};
    for (const char* name : elements) {
        Qd::Fp::Space* root = find(name);
        ASSERT_NE(root, nullptr) << name;
        bool drawn = root->renderable() != nullptr;
        for (Qd::Fp::Space* c = root->firstChild(); c; c = c->nextSibling())
            drawn = drawn || c->renderable() != nullptr;
        EXPECT_TRUE(drawn) << name << " carries its mesh";
    }
    // Copies of one element share its mesh.
    Qd::Fp::Space* leftBat = find("LeftFlipper.flipper.bat");
    Qd::Fp::Space* rightBat = find("RightFlipper.flipper.bat");
    ASSERT_TRUE(leftBat && rightBat);
    EXPECT_EQ(leftBat->renderable(), rightBat->renderable());
    EXPECT_EQ(find("post_1")->renderable(), find("post_11")->renderable());
    // The flipper stands upright on its hinged node, and turns with it.
    EXPECT_NEAR(leftBat->getWorldMatrix().m[1][1], 1.0f, 1e-6f);
    EXPECT_NEAR(rightBat->getWorldMatrix().m[1][1], 1.0f, 1e-6f);
    Physics::SceneNode* flipper = table->sceneNode(GLStr::fromText("LeftFlipper"));
    Qd::Matrix_float turned = flipper->getWorldMatrix();
    for (int c = 0; c < 3; ++c)
        std::swap(turned.m[0][c], turned.m[1][c]);
    for (int c = 0; c < 3; ++c)
        turned.m[1][c] = -turned.m[1][c];
    flipper->setWorldMatrix(turned);
    const Qd::Matrix_float& bat = leftBat->getWorldMatrix();
    const Qd::Matrix_float& node = flipper->getWorldMatrix();
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(bat.m[0][c], node.m[0][c], 1e-6f) << c;
        EXPECT_NEAR(bat.m[3][c], node.m[3][c], 1e-6f) << c;
    }
}

TEST_F(DemoTableModel, TheStartPassReadsItsCameraAndListsItsScene) {
    table->setUpDisplayAndHud();
    CameraNode camera;
    ASSERT_TRUE(table->cameraParameters(camera));
    EXPECT_FLOAT_EQ(camera.fov, 0.96f);
    EXPECT_FLOAT_EQ(camera.zNear, 0.05f);
    EXPECT_FLOAT_EQ(camera.zFar, 10.0f);
    EXPECT_FLOAT_EQ(camera.world.m[3][1], 0.62f);
    EXPECT_FLOAT_EQ(camera.world.m[3][2], 0.98f);
    // Looking down its -z towards the playfield's middle.
    EXPECT_GT(camera.world.m[2][1], 0.0f);
    EXPECT_GT(camera.world.m[2][2], 0.0f);
    ASSERT_EQ(table->sceneList().size(), 1u);
    EXPECT_EQ(table->sceneList()[0], table->tableModel());
    EXPECT_EQ(table->reflectionList().size(), table->tableModel()->nodes.size());
    // The panel the dot frame is shown on, in front of the display.
    Qd::Fp::Space* panel = find("display_panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_GT(panel->getWorldMatrix().m[3][2], find("display")->getWorldMatrix().m[3][2]);
    EXPECT_NEAR(panel->getWorldMatrix().m[0][0] / panel->getWorldMatrix().m[1][1], 4.0f * 0.96f / 0.9f, 1e-4f);
}
