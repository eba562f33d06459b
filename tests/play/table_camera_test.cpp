// The table camera: transition lengths from the roll change, the smoothing
// towards the target, the pair choice by the selection and the screen
// orientation, the ball-follow range and the shake.
#include <gtest/gtest.h>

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
