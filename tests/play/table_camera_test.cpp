// The table camera: transition lengths from the roll change, the smoothing
// towards the target, the pair choice by the selection and the screen
// orientation, the ball-follow range and the shake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "table/play/table_camera.h"

namespace {

CameraNode at(float x, float fov)
{
    CameraNode n;
    n.world.m[3][0] = x;
    n.fov = fov;
    return n;
}

CameraPair same(const CameraNode& n) { return {n, n}; }

} // namespace

TEST(TableCamera, TransitionsLastByTheirRoll)
{
    struct Case {
        Qd::s32 camera, orientation, frames;
    };
    // A quarter turn: floor(pi/2 x 30 + 0.5) + 3 = 50; no roll change: 3.
    for (const Case& k : {Case{0, 1, 50}, Case{1, 0, 3}, Case{0, 2, 50}}) {
        TableCamera c;
        c.setCameraNode(same(at(0, 0.8f)), true);
        c.setSelection(k.camera, k.orientation);
        c.update(1.0f / 60.0f);
        EXPECT_EQ(c.transitionFrames(), k.frames) << k.camera << " " << k.orientation;
        int frames = 1;
        while (c.transitionFrames() > 0 && frames < 100) {
            c.update(1.0f / 60.0f);
            ++frames;
        }
        EXPECT_EQ(frames, k.frames);
        EXPECT_NEAR(c.view().roll, std::remainder(k.orientation * std::numbers::pi_v<float> / 2, 2 * std::numbers::pi_v<float>), 1e-5f);
    }
}

TEST(TableCamera, SmoothsTowardsTheTargetAndPicksTheVariant)
{
    TableCamera c;
    c.setCameraNode({at(0, 0.8f), at(4, 0.4f)}, true);
    EXPECT_TRUE(c.placed());
    EXPECT_EQ(c.view().matrix.m[3][0], 0.0f);
    c.setCameraNode({at(2, 0.6f), at(4, 0.4f)}, false);
    EXPECT_EQ(c.view().matrix.m[3][0], 0.0f) << "placed and not forced: the update moves it";
    c.update(1.0f);
    EXPECT_NEAR(c.view().matrix.m[3][0], 2.0f * (1.0f - TableCamera::Retained), 1e-4f);
    EXPECT_NEAR(c.view().fov, 0.6f * (1.0f - TableCamera::Retained) + 0.8f * TableCamera::Retained, 1e-5f);
    // Selection 1 + orientation 0 is odd: the "_su" variant.
    c.setSelection(1, 0);
    EXPECT_EQ(c.computeTarget().matrix.m[3][0], 4.0f);
    c.setSelection(1, 1);
    EXPECT_EQ(c.computeTarget().matrix.m[3][0], 2.0f);
    // Without a variant the node serves every orientation.
    TableCamera d;
    d.setCameraNode(same(at(3, 0.5f)), true);
    for (Qd::s32 o = 0; o < 4; ++o) {
        d.setSelection(0, o);
        EXPECT_EQ(d.computeTarget().matrix.m[3][0], 3.0f) << o;
    }
}

TEST(TableCamera, ClipPlanesAreTheNodesOwnOnlyWhenItSaysSo)
{
    TableCamera c;
    c.defaultNear = 0.05f;
    c.defaultFar = 20.0f;
    CameraNode own = at(0, 0.8f);
    own.zNear = 1.0f;
    own.zFar = 3.0f;
    CameraNode plain = own;
    own.ownClipPlanes = true;
    c.setCameraNode(same(plain), true);
    EXPECT_EQ(c.view().zNear, 0.05f);
    EXPECT_EQ(c.view().zFar, 20.0f);
    c.setCameraNode(same(own), true);
    EXPECT_EQ(c.view().zNear, 1.0f);
    EXPECT_EQ(c.view().zFar, 3.0f);
}

TEST(TableCamera, BallFollowUsesOneCameraOutsideTheDummies)
{
    TableCamera c;
    c.setBallFollow(same(at(0, 0.8f)), same(at(10, 0.4f)), 1.0f, 3.0f, true);
    struct Case {
        float z, x, fov;
    };
    for (const Case& k : {Case{0.0f, 0, 0.8f}, Case{5.0f, 10, 0.4f}, Case{2.0f, 5, 0.6f}}) {
        c.setBallZ(k.z);
        CameraView v = c.computeTarget();
        EXPECT_NEAR(v.matrix.m[3][0], k.x, 1e-4f) << k.z;
        EXPECT_NEAR(v.fov, k.fov, 1e-6f) << k.z;
    }
    TableCamera none;
    EXPECT_THROW(none.computeTarget(), std::logic_error) << "a mode outside 1 to 3";
}

TEST(TableCamera, ShakeRunsOneTurnAndIgnoresASecondStart)
{
    TableCamera c;
    c.startShake(0.01f, 0.02f);
    c.startShake(1.0f, 1.0f);
    c.stepShake(std::numbers::pi_v<float> / 50.0f);
    EXPECT_NEAR(c.shakeOffsetX(), 0.01f, 1e-6f) << "half a turn: the full amplitude";
    EXPECT_NEAR(c.shakeOffsetZ(), 0.02f, 1e-6f);
    c.stepShake(std::numbers::pi_v<float> / 50.0f + 1e-4f);
    EXPECT_EQ(c.shakePhase(), -1.0f);
    EXPECT_EQ(c.shakeOffsetX(), 0.0f);
}

namespace {

// Drives the free-look vector to v (x, y, z) in one long step.
void settleLook(TableCamera& c, float x, float y, float z, bool live = true)
{
    CameraLook look;
    look.values[0] = x;
    look.values[1] = y;
    look.values[2] = z;
    look.pointerLook = live;
    c.setLook(look);
    c.update(100.0f);
}

} // namespace

TEST(TableCamera, FreeLookTurnsFromItsRestPosition)
{
    TableCamera c;
    settleLook(c, 0, 1, 0);
    c.setFreeLook(same(at(0, 0.8f)), same(at(10, 0.4f)), 0, 1, true);
    EXPECT_EQ(c.mode(), TableCamera::FreeLookMode);
    EXPECT_NEAR(c.lookRest()[1], 1.0f, 1e-5f) << "the vector at set-up is the rest";
    EXPECT_NEAR(c.computeTarget().matrix.m[3][0], 5.0f, 1e-4f) << "at rest: halfway";
    struct Case {
        float y, z, l;
    };
    // l = 3 x (rest.y x current.z - current.y x rest.z) + 0.5, normalised
    // and with x ignored: a turn of 1/6 radian's sine reaches the far camera.
    for (const Case& k : {Case{1, 0, 0.5f}, Case{0.8f, 0.6f, 2.3f}, Case{0.98f, -0.1f, 0.5f - 0.3f / std::sqrt(0.9704f)}}) {
        settleLook(c, 7.0f, k.y, k.z);
        c.computeTarget();
        EXPECT_NEAR(c.lastBlend(), k.l, 1e-4f) << k.y << " " << k.z;
    }
    EXPECT_NEAR(c.computeTarget().matrix.m[3][0], (0.5f - 0.3f / std::sqrt(0.9704f)) * 10, 1e-3f);
    settleLook(c, 0, 0.8f, 0.6f);
    EXPECT_NEAR(c.computeTarget().matrix.m[3][0], 10.0f, 1e-4f) << "past the far camera: the far one alone";
    // A vector too short re-anchors the rest at it and centres the view.
    settleLook(c, 0, 0.05f, 0.05f);
    c.computeTarget();
    EXPECT_EQ(c.lastBlend(), 0.5f);
    EXPECT_NEAR(c.lookRest()[1], 0.05f, 1e-5f);
}

TEST(TableCamera, FreeLookWithoutTheVectorUsesThePadOrThePointer)
{
    TableCamera c;
    c.setFreeLook(same(at(0, 0.8f)), same(at(10, 0.4f)), 0, 1, true);
    struct Case {
        float v0, v1;
        bool pad;
        float pointerY, height, l;
    };
    for (const Case& k : {Case{0.4f, 0.9f, true, 0, 0, 0.8f}, Case{0, -0.4f, true, 0, 0, 0.2f},
                          Case{0.4f, 0, false, 180, 720, 0.75f}, Case{0, 0, false, 100, 0, 0.5f}}) {
        CameraLook look;
        look.values[0] = k.v0;
        look.values[1] = k.v1;
        look.padLook = k.pad;
        look.pointerY = k.pointerY;
        look.screenHeight = k.height;
        c.setLook(look);
        c.computeTarget();
        EXPECT_NEAR(c.lastBlend(), k.l, 1e-6f) << k.v0 << " " << k.v1 << " " << k.pad;
    }
}

TEST(TableCamera, TheLookVectorTurnsWithTheScreen)
{
    struct Case {
        Qd::s32 orientation;
        float x, y;
    };
    for (const Case& k : {Case{0, 0.3f, 0.7f}, Case{1, 0.7f, -0.3f}, Case{2, -0.7f, 0.3f}, Case{3, -0.3f, -0.7f}}) {
        TableCamera c;
        c.setSelection(0, k.orientation);
        settleLook(c, 0.3f, 0.7f, 0.2f);
        EXPECT_NEAR(c.lookVector()[0], k.x, 1e-5f) << k.orientation;
        EXPECT_NEAR(c.lookVector()[1], k.y, 1e-5f) << k.orientation;
        EXPECT_NEAR(c.lookVector()[2], 0.2f, 1e-5f) << k.orientation;
    }
    // One frame blends with p = 0.05^dt.
    TableCamera c;
    CameraLook look;
    look.values[2] = 1.0f;
    c.setLook(look);
    c.update(1.0f);
    EXPECT_NEAR(c.lookVector()[2], 0.95f, 1e-6f);
}

TEST(TableCamera, TransitionDipsTheFieldOfViewAndEndsOnTarget)
{
    TableCamera c;
    c.setCameraNode({at(0, 0.8f), at(6, 0.8f)}, true);
    c.setSelection(1, 0);
    const float dt = 1.0f / 60.0f;
    float lowest = 1.0f;
    float previousX = 0.0f;
    bool monotone = true;
    for (int i = 0; i < 3; ++i) {
        c.update(dt);
        lowest = std::min(lowest, c.view().fov);
        monotone = monotone && c.view().matrix.m[3][0] >= previousX;
        previousX = c.view().matrix.m[3][0];
    }
    EXPECT_EQ(c.transitionFrames(), 0);
    EXPECT_TRUE(monotone);
    // Frame 2 of 3: s1 = 20/27, the dip factor 1 - (1 - cos(2 pi s1)) / 4.
    const float s1 = 20.0f / 27.0f;
    EXPECT_NEAR(lowest, 0.8f * (1.0f - (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * s1)) / 4.0f), 1e-4f);
    EXPECT_NEAR(c.view().fov, 0.8f, 1e-4f) << "the last frame has no dip";
    // The start matrix is drawn towards the target with the retained share
    // each frame; the last frame lands on it.
    const float o = std::pow(TableCamera::Retained, dt);
    EXPECT_NEAR(c.view().matrix.m[3][0], 6.0f * (1.0f - o * o * o), 1e-3f);
    // The start-pass reset: no mode (the update then only follows the look
    // control), not placed, shake off.
    c.startShake(1, 1);
    c.reset();
    EXPECT_FALSE(c.placed());
    EXPECT_EQ(c.mode(), 0);
    EXPECT_EQ(c.shakePhase(), -1.0f);
    EXPECT_NO_THROW(c.update(dt));
}
