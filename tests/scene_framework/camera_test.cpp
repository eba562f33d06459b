/*
 * Checks the scene cameras from loading through projection, view, culling, animation, cloning and
 * mirroring. Records are built as bytes, read back through the typed node reader and cast to the
 * expected camera, while the remaining tests set up cameras directly. A camera combines a frustum,
 * which works in view space looking down -z, with a placement matrix, so most world-space
 * expectations are view-space results carried through that placement. Matrices use row vectors,
 * with translation in row 3. The fixture registers the scene types before each test body runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/io/input_stream.h"
#include "engine/scene/camera.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "scene_test_support.h"

using namespace Qd;
using namespace Qd::Fp;
using SceneTest::Bytes;

namespace {

// With this field of view tan(fov / 2) is 1, so xScale is 1 and the side planes run at 45 degrees,
// which keeps the expected numbers simple.
constexpr float kHalfPi = 1.5707964f;

class Cameras : public ::testing::Test {
protected:
    void SetUp() override { SceneTest::ensureSceneTypes(); }
};

// The tolerance is absolute and applies to each element; a failure prints the row and column that
// differ.
void expectNear(const Matrix_float& a, const float (&want)[4][4], float tol = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], want[r][c], tol) << r << "," << c;
}

// A camera node record: type id, base record, identity local matrix, no
// constraints, then the camera's floats.
Bytes cameraRecord(u32 id, std::initializer_list<float> values)
{
    Bytes b;
    // The order of these appends is the record layout the loader reads, so a change to the format
    // has to be mirrored here. The zero is the constraint count. Perspective values follow as fov,
    // aspect, near, far; orthographic ones as left, right, bottom, top, near, far.
    b.u32(id).append(SceneTest::baseRecord(1, "cam")).identity().u32(0);
    for (float v : values)
        b.f32(v);
    return b;
}

std::unique_ptr<Space> readNode(const Bytes& b, ObjectTable& table)
{
    MemoryInputStream in(b.data.data(), b.size());
    // The reader hands back a raw pointer that the caller owns. When it throws, no pointer arrives
    // here, so nothing is left to delete.
    return std::unique_ptr<Space>(Space::readTyped(in, table));
}

// At (10, 0, 0) looking down world -x: local z is world +x.
Matrix_float lookingDownMinusX()
{
    Matrix_float m;
    // Rows 0 to 2 are the camera's local axes in world space. Row 0 is x cross-checked by
    // handedness: (0,0,-1) cross (0,1,0) gives (1,0,0), which is row 2, so the placement is a pure
    // rotation and not a reflection.
    m.m[0][0] = 0, m.m[0][1] = 0, m.m[0][2] = -1;
    m.m[1][0] = 0, m.m[1][1] = 1, m.m[1][2] = 0;
    m.m[2][0] = 1, m.m[2][1] = 0, m.m[2][2] = 0;
    m.m[3][0] = 10, m.m[3][1] = 0, m.m[3][2] = 0;
    return m;
}

TEST_F(Cameras, LoadedCamerasCarryTheirProjection)
{
    ObjectTable table;
    auto node = readNode(cameraRecord(0x1202, {kHalfPi, 1.5f, 1.0f, 100.0f}), table);
    auto* p = dynamic_cast<PerspectiveCamera*>(node.get());
    ASSERT_NE(p, nullptr);
    // xScale is 1 / tan(fov / 2) = 1, and yScale is xScale times the aspect, 1 * 1.5.
    EXPECT_NEAR(p->frustum.xScale, 1.0f, 1e-6f);
    EXPECT_NEAR(p->frustum.yScale, 1.5f, 1e-6f);
    Matrix_float m;
    p->getFrustum().makeProjection(m);
    // Depth runs from 0 to 1 here. A point at z = -1 gives 100/99 - 100/99 = 0, and one at z =
    // -100 gives 9900/99 = 100, which divided by w = 100 is 1.
    const float wantPerspective[4][4] = {{1, 0, 0, 0}, {0, 1.5f, 0, 0}, {0, 0, -100.0f / 99, -1}, {0, 0, -100.0f / 99, 0}};
    expectNear(m, wantPerspective);

    auto orthoNode = readNode(cameraRecord(0x1201, {-4, 4, -3, 3, 1, 21}), table);
    auto* o = dynamic_cast<OrthoCamera*>(orthoNode.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->frustum.left, -4);
    EXPECT_EQ(o->frustum.far, 21);
    o->getFrustum().makeProjection(m);
    // The scales are 2/8 and 2/6. Depth is -0.05 * z - 0.05, so z = -1 gives 0 and z = -21 gives
    // 1.
    const float wantOrtho[4][4] = {{0.25f, 0, 0, 0}, {0, 1.0f / 3, 0, 0}, {0, 0, -0.05f, 0}, {0, 0, -0.05f, 1}};
    expectNear(m, wantOrtho);
}

TEST_F(Cameras, BadCameraRecordsAreLoadErrors)
{
    const Bytes good = cameraRecord(0x1202, {kHalfPi, 1.5f, 1.0f, 100.0f});
    // Each step drops one more trailing float, until at 16 bytes all four camera values are gone
    // and the record ends right after the shared node part.
    for (int cut = 4; cut <= 16; cut += 4) {
        ObjectTable table;
        Bytes b;
        b.data.assign(good.data.begin(), good.data.end() - cut);
        EXPECT_THROW(readNode(b, table), SceneLoadError) << cut;
        // A failed load must not leave a half-read node registered in the table.
        EXPECT_EQ(table.spaces.count(), 0);
    }
    // Full-length records with a non-finite value are refused too: in the field of view for the
    // perspective camera, in the far distance for the orthographic one.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        ObjectTable table;
        EXPECT_THROW(readNode(cameraRecord(0x1202, {bad, 1.5f, 1.0f, 100.0f}), table), SceneLoadError);
        EXPECT_THROW(readNode(cameraRecord(0x1201, {-1, 1, -1, 1, 1, bad}), table), SceneLoadError);
    }
}

TEST_F(Cameras, ViewMatrixIsTheInverseWorldMatrixAndFollowsMoves)
{
    PerspectiveCamera cam;
    cam.setProjection(kHalfPi, 1.0f, 1.0f, 100.0f);
    cam.setLocalMatrix(lookingDownMinusX());
    // For a rigid placement the inverse is the transposed rotation, with the translation carried
    // through it: (-10, 0, 0) becomes (0, 0, -10).
    const float want[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, -10, 1}};
    expectNear(cam.getViewMatrix(), want);

    // The origin is 10 in front of the eye.
    const Point3_float ndc = cam.projectWorldPoint(0, 0, 0);
    // Projection to normalised coordinates uses signed depth, -1 at near and 1 at far. At view z =
    // -10 this is -810 / -990, about 0.818.
    EXPECT_NEAR(ndc.z, (101.0f * -10 + 200) / (-10.0f * 99), 1e-5f);
    // Depth -1 is the near plane, one unit ahead of the eye at x = 10, hence x = 9.
    const Point3_float nearCentre = cam.unprojectToWorld(0, 0, -1);
    EXPECT_NEAR(nearCentre.x, 9.0f, 1e-5f);
    const Point3_float farCorner = cam.unprojectToWorld(1, 1, 1);
    // The far corner is (100, 100, -100) in view space. Its z moves it 100 along world -x, from 10
    // to -90, and its x maps to world -z.
    EXPECT_NEAR(farCorner.x, -90.0f, 1e-3f);
    EXPECT_NEAR(farCorner.y, 100.0f, 1e-3f);
    EXPECT_NEAR(farCorner.z, -100.0f, 1e-3f);

    // Moving the camera refreshes the cached view.
    Matrix_float moved = lookingDownMinusX();
    moved.m[3][0] = 20;
    cam.setLocalMatrix(moved);
    EXPECT_NEAR(cam.getViewMatrix().m[3][2], -20.0f, 1e-5f);
}

TEST_F(Cameras, CullingInWorldSpace)
{
    PerspectiveCamera cam;
    cam.setProjection(kHalfPi, 1.0f, 1.0f, 100.0f);
    cam.setLocalMatrix(lookingDownMinusX());
    EXPECT_TRUE(cam.containsWorldPoint({0, 0, 0}));
    EXPECT_FALSE(cam.containsWorldPoint({20, 0, 0}));
    // The side planes are 10 / sqrt(2), about 7.07, away from the origin, so radius 1 fits easily.
    EXPECT_EQ(cam.classifyWorldSphere({0, 0, 0}, 1), kSphereInside);
    EXPECT_EQ(cam.classifyWorldSphere({20, 0, 0}, 1), kSphereOutside);
    // The centre is 0.5 ahead of the eye and so 0.5 short of the near plane, which radius 1
    // reaches across.
    EXPECT_EQ(cam.classifyWorldSphere({9.5f, 0, 0}, 1), kSphereIntersecting);
    // The radius grows with the object's largest axis scale.
    Matrix_float m;
    EXPECT_EQ(cam.classifyBoundingSphere(m, {0, 0, 0}, 6), kSphereInside);
    // Doubling one axis makes the effective radius 12, more than the 7.07 to the side planes; the
    // unscaled radius 6 still fitted.
    m.scaleRows(1, 2, 1);
    EXPECT_EQ(cam.classifyBoundingSphere(m, {0, 0, 0}, 6), kSphereIntersecting);
    m = Matrix_float();
    m.m[3][0] = 30;
    EXPECT_EQ(cam.classifyBoundingSphere(m, {0, 0, 0}, 1), kSphereOutside);
}

TEST_F(Cameras, AspectChangesKeepWidthOrHeight)
{
    PerspectiveCamera p;
    p.setProjection(kHalfPi, 1.0f, 1.0f, 100.0f);
    p.setAspectKeepHeight(2.0f);
    // The stored fov is horizontal. Keeping yScale at 1 with aspect 2 makes xScale 0.5, so fov is
    // 2 * atan(2).
    EXPECT_NEAR(p.frustum.fov, 2.0f * std::atan(2.0f), 1e-6f);
    EXPECT_NEAR(p.frustum.yScale, 1.0f, 1e-5f); // vertical field of view still pi/2
    p.setAspectKeepWidth(1.0f);
    EXPECT_NEAR(p.frustum.fov, 2.0f * std::atan(2.0f), 1e-6f);
    // Keeping the width leaves xScale at 0.5, and yScale becomes 0.5 * 1.
    EXPECT_NEAR(p.frustum.yScale, 0.5f, 1e-5f);

    OrthoCamera o;
    o.setProjection(-4, 4, -1, 1, 1, 10);
    o.setAspectKeepWidth(2.0f);
    // Width 8 at aspect 2 needs height 4. The next call keeps that height, and aspect 0.5 then
    // gives width 2.
    EXPECT_EQ(o.frustum.bottom, -2);
    EXPECT_EQ(o.frustum.top, 2);
    o.setAspectKeepHeight(0.5f);
    EXPECT_EQ(o.frustum.left, -1);
    EXPECT_EQ(o.frustum.right, 1);
}

TEST_F(Cameras, FovHandleAnimatesOnlyThePerspectiveFrustum)
{
    PerspectiveCamera p;
    p.setProjection(kHalfPi, 2.0f, 1.0f, 100.0f);
    p.setFloat(kCameraFovHandle, 1.0f);
    EXPECT_EQ(p.frustum.fov, 1.0f);
    EXPECT_EQ(p.frustum.aspect, 2.0f);
    EXPECT_EQ(p.frustum.near, 1.0f);
    // Writing the animated angle must also refresh the derived scales, or projection and culling
    // would go on using the old angle.
    EXPECT_NEAR(p.frustum.xScale, 1.0f / std::tan(0.5f), 1e-5f);
    EXPECT_EQ(p.getLocalMatrix(), Matrix_float());
    // Other handles stay the transformable's: handle 0 is translation x.
    p.setFloat(0, 3.0f);
    EXPECT_EQ(p.getLocalMatrix().m[3][0], 3.0f);
    EXPECT_EQ(p.frustum.fov, 1.0f);

}

// A float handle neither the camera nor the transformable layer has (1024
// on an orthographic camera, 17 on either) is answered there: it is no
// property (a binding refuses the track) and writing it changes nothing.
TEST_F(Cameras, UnknownFloatHandlesAreTheTransformablesToAnswer)
{
    OrthoCamera o;
    o.setProjection(-4, 4, -1, 1, 1, 10);
    PerspectiveCamera p;
    p.setProjection(kHalfPi, 2.0f, 1.0f, 100.0f);
    EXPECT_FALSE(o.hasProperty(AnimatableSetter::Float, kCameraFovHandle));
    EXPECT_TRUE(p.hasProperty(AnimatableSetter::Float, kCameraFovHandle));
    for (s32 h : {17, -1, 3, 1025})
        EXPECT_FALSE(p.hasProperty(AnimatableSetter::Float, h)) << h;
    EXPECT_TRUE(p.hasProperty(AnimatableSetter::Float, 2));
    EXPECT_TRUE(p.hasProperty(AnimatableSetter::Float, 16));
    EXPECT_TRUE(o.hasProperty(AnimatableSetter::Matrix3x4, 99));
    o.setFloat(kCameraFovHandle, 1.0f);
    p.setFloat(17, 1.0f);
    EXPECT_EQ(o.getLocalMatrix(), Matrix_float());
    EXPECT_EQ(p.getLocalMatrix(), Matrix_float());
    EXPECT_EQ(o.frustum.left, -4.0f);
    EXPECT_EQ(p.frustum.fov, kHalfPi);
}

TEST_F(Cameras, ClonesCopyFrustumValuesWithoutRecomputing)
{
    PerspectiveCamera p;
    p.setProjection(kHalfPi, 1.5f, 1.0f, 100.0f);
    // The computed value would be sqrt(2), so 42 can reach the clone only by being copied.
    p.frustum.xNorm = 42.0f; // a value recomputing would lose
    p.setLocalMatrix(lookingDownMinusX());
    ObjectTable s, c;
    std::unique_ptr<Space> copy(p.clone(1, s, c));
    auto* pc = dynamic_cast<PerspectiveCamera*>(copy.get());
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->frustum.xNorm, 42.0f);
    EXPECT_EQ(pc->frustum.yScale, p.frustum.yScale);
    EXPECT_EQ(pc->getLocalMatrix(), lookingDownMinusX());
    // Comparing type descriptors shows the clone is a full perspective camera and not just a node
    // with the same placement.
    EXPECT_EQ(pc->typeInfo(), &qdSceneType(SceneType::PerspectiveCamera));

    OrthoCamera o;
    o.setProjection(-4, 4, -1, 1, 1, 10);
    std::unique_ptr<Space> oc(o.clone(1, s, c));
    auto* occ = dynamic_cast<OrthoCamera*>(oc.get());
    ASSERT_NE(occ, nullptr);
    EXPECT_EQ(occ->frustum.right, 4);
    EXPECT_EQ(occ->frustum.top, 1);
}

TEST_F(Cameras, MirrorPlacementReflectsInTheWorldPlane)
{
    PerspectiveCamera source;
    source.setProjection(kHalfPi, 1.0f, 1.0f, 100.0f);
    Matrix_float at;
    at.m[3][1] = 1;
    source.setLocalMatrix(at);

    const float up[4] = {0, 1, 0, 0}, down[4] = {0, -1, 0, 0};
    ObliquePerspectiveCamera a, b;
    // The source sits at y = 1, so its reflection in the plane y = 0 sits at y = -1 whichever way
    // the plane's normal points. The normal decides the sign of the clip plane.
    a.setMirrored(source, up);
    b.setMirrored(source, down);
    for (ObliquePerspectiveCamera* m : {&a, &b}) {
        const Matrix_float& w = m->getWorldMatrix();
        EXPECT_NEAR(w.m[3][1], -1.0f, 1e-6f);
        EXPECT_TRUE(w.isMirrored());
        EXPECT_EQ(m->frustum.held.fov, kHalfPi);
    }
    // Same placement, opposite clip planes.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a.frustum.clipPlane[i], -b.frustum.clipPlane[i], 1e-6f);
    // Guards the comparison above, which two all-zero planes would also pass.
    EXPECT_NE(a.frustum.clipPlane[1], 0.0f);

    // Unmirrored: the source's placement, the plane carried into view space.
    ObliquePerspectiveCamera same;
    // The check below compares a ratio of plane terms, so it holds whatever scale the plane is
    // stored at.
    same.setFromCamera(source, up);
    EXPECT_EQ(same.getWorldMatrix(), source.getWorldMatrix());
    // World plane y = 0 seen from y = 1 in view space: y_view + 1 = 0.
    EXPECT_NEAR(same.frustum.clipPlane[1] / same.frustum.clipPlane[3], 1.0f, 1e-6f);

    PerspectiveCamera plain;
    PerspectiveCamera::setMirrored(source, plain, up);
    EXPECT_NEAR(plain.getWorldMatrix().m[3][1], -1.0f, 1e-6f);
    EXPECT_TRUE(plain.getWorldMatrix().isMirrored());

    StereoPerspectiveCamera stereoSource, stereo;
    stereoSource.frustum.set(kHalfPi, 1.0f, 1.0f, 100.0f);
    stereoSource.frustum.setStereo(0.1f, 0.3f);
    stereo.frustum.setStereo(0.5f, 0.7f);
    // The static form writes into an existing target camera and leaves its stereo terms alone,
    // unlike the oblique member form further down.
    StereoPerspectiveCamera::setMirrored(stereoSource, stereo, up);
    EXPECT_EQ(stereo.frustum.stereoShift, 0.5f); // keeps its own terms
    ObliqueStereoPerspectiveCamera obliqueStereo;
    obliqueStereo.setMirrored(stereoSource, up, 0.25f);
    EXPECT_EQ(obliqueStereo.frustum.held.stereoShift, 0.1f); // takes the source's
}

} // namespace
