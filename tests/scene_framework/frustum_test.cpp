/*
 * Checks the view volumes on their own, without cameras: containment, projection matrices, derived
 * terms, corners and bounding spheres. A table of factories lets one containment test run each
 * kind through the common base interface against shared point, sphere and box cases. Volumes look
 * down -z in view space, and matrices multiply row vectors. The oblique kinds wrap another frustum
 * in their held member and add a clip plane, so their tests set up the held frustum first and
 * compare against it. Operations that a kind does not support are expected to end the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/frustum.h"

using namespace Qd;
using namespace Qd::Fp;

namespace {

constexpr float kHalfPi = 1.5707964f;

// Entries list just the non-zero elements as a flat index and a value. Anything not listed is
// expected to be 0, so a stray term in the matrix fails as well.
void expectMatrix(const Matrix_float& m, const std::vector<std::pair<int, float>>& entries, float tol = 1e-5f)
{
    float want[16] = {};
    for (const auto& [index, value] : entries)
        want[index] = value;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i / 4][i % 4], want[i], tol) << "m" << i / 4 << i % 4;
}

// Index of m_rc.
constexpr int at(int r, int c) { return r * 4 + c; }

// fov pi/2, aspect 1, near 1, far 100: xScale = yScale = 1.
void setUnitPerspective(PerspectiveFrustum& f) { f.set(kHalfPi, 1.0f, 1.0f, 100.0f); }

// Plain field writes are enough for this kind in these tests, whereas the perspective setup goes
// through set() so that its scales and norms are computed.
void setOrtho(OrthoFrustum& f)
{
    f.left = -2;
    f.right = 2;
    f.bottom = -1;
    f.top = 1;
    f.near = 1;
    f.far = 10;
}

// One row of the test table. The factory builds a fresh frustum on each call, so a test can change
// its copy without affecting another.
struct Kind {
    std::string name;
    std::function<std::unique_ptr<Frustum>()> make;
    // Selects which set of expected results applies, since the orthographic box and the
    // perspective pyramid have different limits.
    bool ortho;
    bool pointTests; // the oblique kinds have no point test
};

std::vector<Kind> kinds()
{
    // The six perspective-based kinds share one set of expectations. The margin stays at its
    // default, the stereo terms must not move the culling planes, and the clip plane (0, 0, -1,
    // -1) means -z - 1 = 0, which is the near plane itself at z = -1.
    return {
        {"Ortho", [] { auto f = std::make_unique<OrthoFrustum>(); setOrtho(*f); return std::unique_ptr<Frustum>(std::move(f)); }, true, true},
        {"Perspective", [] { auto f = std::make_unique<PerspectiveFrustum>(); setUnitPerspective(*f); return std::unique_ptr<Frustum>(std::move(f)); }, false, true},
        {"MarginPerspective", [] { auto f = std::make_unique<MarginPerspectiveFrustum>(); setUnitPerspective(*f); return std::unique_ptr<Frustum>(std::move(f)); }, false, true},
        {"StereoPerspective", [] { auto f = std::make_unique<StereoPerspectiveFrustum>(); setUnitPerspective(*f); f->setStereo(0.1f, 0.3f); return std::unique_ptr<Frustum>(std::move(f)); }, false, true},
        {"StereoMarginPerspective", [] { auto f = std::make_unique<StereoMarginPerspectiveFrustum>(); setUnitPerspective(*f); f->setStereo(0.1f, 0.3f); return std::unique_ptr<Frustum>(std::move(f)); }, false, true},
        {"ObliquePerspective", [] { auto f = std::make_unique<ObliquePerspectiveFrustum>(); setUnitPerspective(f->held); f->setClipPlane(0, 0, -1, -1); return std::unique_ptr<Frustum>(std::move(f)); }, false, false},
        {"ObliqueStereoPerspective", [] { auto f = std::make_unique<ObliqueStereoPerspectiveFrustum>(); setUnitPerspective(f->held); f->setClipPlane(0, 0, -1, -1); return std::unique_ptr<Frustum>(std::move(f)); }, false, false},
    };
}

// Points exactly on a plane count as inside, which the boundary rows of both tables pin down.
struct PointCase {
    Point3_float p;
    bool inside;
};
// The expected value is one of three answers: inside, outside or intersecting.
struct SphereCase {
    Point3_float c;
    float r;
    s32 want;
};
// Given by its lowest and highest corner. Boxes are answered with the same constants as spheres.
struct BoxCase {
    Point3_float lo, hi;
    s32 want;
};

// Perspective volume: |x|, |y| <= -z, 1 <= -z <= 100.
const PointCase kPerspectivePoints[] = {
    {{0, 0, -50}, true},      {{0, 0, -1}, true},   {{0, 0, -100}, true},    {{50, 0, -50}, true}, // on a side plane
    {{-50, 50, -50}, true},   {{50.1f, 0, -50}, false}, {{0, 0, -0.5f}, false}, {{0, 0, -100.5f}, false},
    {{0, -60, -50}, false},
};
// Distances are measured at right angles to the planes: (60, 0, -50) is 10 / sqrt(2), about 7.07,
// beyond a side plane, so radius 1 stays outside. A sphere of radius 100 around the middle pokes
// through the planes, so it is intersecting and not inside.
const SphereCase kPerspectiveSpheres[] = {
    {{0, 0, -50}, 1, kSphereInside},         {{0, 0, -50}, 0, kSphereInside}, // degenerate radius
    {{0, 0, -0.5f}, 1, kSphereIntersecting}, {{0, 0, 2.5f}, 1, kSphereOutside},
    {{0, 0, -100}, 1, kSphereIntersecting},  {{0, 0, -102}, 1, kSphereOutside},
    {{50, 0, -50}, 1, kSphereIntersecting},  {{60, 0, -50}, 1, kSphereOutside},
    {{0, -60, -50}, 1, kSphereOutside},      {{0, 0, -50}, 100, kSphereIntersecting},
};
// At z = -49 to -51 the side planes lie at x = 49 to 51, so the box from x = 40 to 60 straddles
// one of them and the box from x = 70 is clear of it.
const BoxCase kPerspectiveBoxes[] = {
    {{-1, -1, -51}, {1, 1, -49}, kSphereInside},         {{0, 0, -50}, {0, 0, -50}, kSphereInside}, // a point
    {{-1, -1, 0.5f}, {1, 1, 2}, kSphereOutside},        {{-1, -1, -101}, {1, 1, -99}, kSphereIntersecting},
    {{40, -1, -51}, {60, 1, -49}, kSphereIntersecting}, {{70, 70, -51}, {80, 80, -49}, kSphereOutside},
};

// Orthographic volume: -2 <= x <= 2, -1 <= y <= 1, 1 <= -z <= 10.
const PointCase kOrthoPoints[] = {
    {{0, 0, -5}, true},      {{2, 1, -10}, true}, {{-2, -1, -1}, true}, {{2.01f, 0, -5}, false},
    {{0, 0, 0}, false},      {{0, 0, -10.5f}, false}, {{0, -1.5f, -5}, false},
};
// The half height is 1, so radius 1.5 at the centre crosses the top and bottom while 0.5 fits. The
// sphere at x = 5 is 3 beyond the right plane, more than its radius.
const SphereCase kOrthoSpheres[] = {
    {{0, 0, -5}, 0.5f, kSphereInside},       {{0, 0, -5}, 0, kSphereInside},
    {{0, 0, -5}, 1.5f, kSphereIntersecting}, {{5, 0, -5}, 1, kSphereOutside},
    {{0, 0, 1}, 0.5f, kSphereOutside},       {{0, 0, -10}, 0.5f, kSphereIntersecting},
    {{0, 3, -5}, 1, kSphereOutside},
};
// The last box spans x = 1 to 3 across the right plane at 2; the one before it starts at 3 and
// lies fully beyond.
const BoxCase kOrthoBoxes[] = {
    {{-1, -0.5f, -6}, {1, 0.5f, -4}, kSphereInside}, {{0, 0, -5}, {0, 0, -5}, kSphereInside},
    {{3, 0, -5}, {4, 0.5f, -4}, kSphereOutside},      {{1, 0, -5}, {3, 0.5f, -4}, kSphereIntersecting},
};

TEST(Frustums, ContainmentOfPointsSpheresAndBoxesForEveryKind)
{
    for (const Kind& kind : kinds()) {
        // Adds the kind's name to a failure message, since the same cases run for each kind.
        SCOPED_TRACE(kind.name);
        auto f = kind.make();
        // The oblique kinds must skip this block, because calling their point test would end the
        // whole test process.
        if (kind.pointTests) {
            // The two arrays differ in length and so in type, and a conditional expression needs
            // one common type; copying them into vectors provides it. The loop keeps the temporary
            // vector alive.
            for (const PointCase& c : kind.ortho ? std::vector<PointCase>(std::begin(kOrthoPoints), std::end(kOrthoPoints))
                                                 : std::vector<PointCase>(std::begin(kPerspectivePoints), std::end(kPerspectivePoints)))
                EXPECT_EQ(f->containsPoint(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
        }
        for (const SphereCase& c : kind.ortho ? std::vector<SphereCase>(std::begin(kOrthoSpheres), std::end(kOrthoSpheres))
                                              : std::vector<SphereCase>(std::begin(kPerspectiveSpheres), std::end(kPerspectiveSpheres)))
            EXPECT_EQ(f->classifySphere(c.c, c.r), c.want) << c.c.x << " " << c.c.y << " " << c.c.z << " r " << c.r;
        for (const BoxCase& c : kind.ortho ? std::vector<BoxCase>(std::begin(kOrthoBoxes), std::end(kOrthoBoxes))
                                           : std::vector<BoxCase>(std::begin(kPerspectiveBoxes), std::end(kPerspectiveBoxes)))
            EXPECT_EQ(f->classifyBox(c.lo, c.hi), c.want) << c.lo.x << " " << c.lo.y << " " << c.lo.z;
        float n = 0, fa = 0;
        f->getNearFar(n, fa);
        EXPECT_EQ(n, 1.0f);
        // For the oblique kinds the distances are those of the held frustum, 1 and 100, even
        // though a clip plane is set.
        EXPECT_EQ(fa, kind.ortho ? 10.0f : 100.0f);
    }
}

TEST(Frustums, MarginPushesEveryPlaneOutwards)
{
    MarginPerspectiveFrustum f;
    setUnitPerspective(f);
    EXPECT_FALSE(f.containsPoint({0, 0, -0.5f}));
    // The centre is 0.5 short of the near plane, farther than the radius 0.2, so without a margin
    // nothing touches.
    EXPECT_EQ(f.classifySphere({0, 0, -0.5f}, 0.2f), kSphereOutside);
    f.margin = 1.0f;
    EXPECT_TRUE(f.containsPoint({0, 0, -0.5f}));
    // A side plane has the normal (1, 0, 1) / sqrt(2). Moving it outwards by 1 shifts its crossing
    // along x by sqrt(2) at a fixed z, and the points 0.01 to either side bracket that limit.
    EXPECT_TRUE(f.containsPoint({50.0f + std::sqrt(2.0f) - 0.01f, 0, -50}));
    EXPECT_FALSE(f.containsPoint({50.0f + std::sqrt(2.0f) + 0.01f, 0, -50}));
    // The sphere lies wholly beyond the real near plane, so the margin turns its answer from
    // outside into intersecting, not into inside.
    EXPECT_EQ(f.classifySphere({0, 0, -0.5f}, 0.2f), kSphereIntersecting);
    EXPECT_EQ(f.classifySphere({0, 0, -50}, 0.2f), kSphereInside);
}

TEST(Frustums, PerspectiveProjectionMatricesInEveryConvention)
{
    PerspectiveFrustum f;
    f.set(kHalfPi, 2.0f, 1.0f, 100.0f); // xScale 1, yScale 2
    Matrix_float m;
    f.makeProjectionSignedDepth(m);
    // Signed depth uses -(far + near) / (far - near) and -2 * far * near / (far - near). At z = -1
    // that is 101/99 - 200/99 = -1, and at z = -100 it reaches 1.
    expectMatrix(m, {{at(0, 0), 1}, {at(1, 1), 2}, {at(2, 2), -101.0f / 99}, {at(2, 3), -1}, {at(3, 2), -200.0f / 99}});
    f.makeProjection(m);
    expectMatrix(m, {{at(0, 0), 1}, {at(1, 1), 2}, {at(2, 2), -100.0f / 99}, {at(2, 3), -1}, {at(3, 2), -100.0f / 99}});
    f.makeProjectionRotated(m);
    // The scales move off the diagonal for a quarter turn: clip x becomes 2y and clip y becomes
    // -x. Both depth terms also change sign compared with the unrotated matrix.
    expectMatrix(m, {{at(0, 1), -1}, {at(1, 0), 2}, {at(2, 2), 100.0f / 99}, {at(2, 3), -1}, {at(3, 2), 100.0f / 99}});
    f.makeProjectionSignedDepthRotated(m);
    // This one turns the opposite way, clip x = -2y and clip y = x, and keeps the depth terms of
    // the unrotated signed matrix.
    expectMatrix(m, {{at(0, 1), 1}, {at(1, 0), -2}, {at(2, 2), -101.0f / 99}, {at(2, 3), -1}, {at(3, 2), -200.0f / 99}});

    // Slot 5 maps near to depth 0 and far to depth -1.
    f.makeProjectionRotated(m);
    for (const auto& [z, depth] : {std::pair{-1.0f, 0.0f}, std::pair{-100.0f, -1.0f}}) {
        float v[4] = {0, 0, z, 1};
        m.transformVector4(v);
        EXPECT_NEAR(v[2] / v[3], depth, 1e-5f);
    }
}

TEST(Frustums, OrthographicProjectionMatricesInEveryConvention)
{
    OrthoFrustum f;
    // An off-centre volume makes the translation terms non-zero. With left -1 and right 3 the
    // scale is 2/4 = 0.5 and the offset is -(3 - 1) / 4 = -0.5; a symmetric volume would hide an
    // error there.
    f.left = -1;
    f.right = 3;
    f.bottom = -1;
    f.top = 3;
    f.near = 1;
    f.far = 11;
    Matrix_float m;
    f.makeProjectionSignedDepth(m);
    // Depth is -0.2 * z - 1.2, so z = -1 gives -1 and z = -11 gives 1.
    expectMatrix(m, {{at(0, 0), 0.5f}, {at(1, 1), 0.5f}, {at(2, 2), -0.2f}, {at(3, 0), -0.5f}, {at(3, 1), -0.5f}, {at(3, 2), -1.2f}, {at(3, 3), 1}});
    f.makeProjection(m);
    // Depth is -0.1 * z - 0.1, so the same two planes give 0 and 1.
    expectMatrix(m, {{at(0, 0), 0.5f}, {at(1, 1), 0.5f}, {at(2, 2), -0.1f}, {at(3, 0), -0.5f}, {at(3, 1), -0.5f}, {at(3, 2), -0.1f}, {at(3, 3), 1}});
    f.makeProjectionRotated(m);
    expectMatrix(m, {{at(0, 1), -0.5f}, {at(1, 0), 0.5f}, {at(2, 2), 0.1f}, {at(3, 0), -0.5f}, {at(3, 1), -0.5f}, {at(3, 2), 0.1f}, {at(3, 3), 1}});
    f.makeProjectionSignedDepthRotated(m);
    expectMatrix(m, {{at(0, 1), 0.5f}, {at(1, 0), -0.5f}, {at(2, 2), -0.2f}, {at(3, 0), -0.5f}, {at(3, 1), -0.5f}, {at(3, 2), -1.2f}, {at(3, 3), 1}});
}

TEST(Frustums, StereoTermsEnterEveryProjection)
{
    for (int kind = 0; kind < 2; ++kind) {
        // Held through the perspective base, so the calls below have to reach the stereo behaviour
        // through that base pointer.
        std::unique_ptr<PerspectiveFrustum> f;
        if (kind == 0) {
            auto s = std::make_unique<StereoPerspectiveFrustum>();
            s->setStereo(0.1f, 0.3f);
            f = std::move(s);
        } else {
            auto s = std::make_unique<StereoMarginPerspectiveFrustum>();
            s->setStereo(0.1f, 0.3f);
            f = std::move(s);
        }
        // Runs after setStereo on purpose: setting the projection must leave the stereo terms in
        // place, or the comparison below would find zeros.
        setUnitPerspective(*f);
        PerspectiveFrustum plain;
        setUnitPerspective(plain);
        void (Frustum::*slots[4])(Matrix_float&) const = {&Frustum::makeProjectionSignedDepth, &Frustum::makeProjection,
                                                          &Frustum::makeProjectionRotated,
                                                          &Frustum::makeProjectionSignedDepthRotated};
        for (auto slot : slots) {
            Matrix_float a, b;
            (f.get()->*slot)(a);
            (plain.*slot)(b);
            // The first term scales with depth and the second is constant, so both feed clip x.
            // They are expected in column 0 for the rotated matrices too, and the remaining
            // elements must match the plain matrix exactly.
            b.m[2][0] = 0.1f;
            b.m[3][0] = 0.3f;
            EXPECT_EQ(a, b);
        }
        // Projection ignores the stereo terms.
        EXPECT_NEAR(f->project(0, 0, -1).z, -1.0f, 1e-6f);
    }
}

TEST(Frustums, ObliqueNearPlaneReplacesTheThirdColumn)
{
    ObliquePerspectiveFrustum f;
    setUnitPerspective(f.held);
    // With the near plane as clip plane, the replaced depth column must come out the same as the
    // ordinary one, so the whole matrix equals that of the held frustum.
    f.setClipPlane(0, 0, -1, -1); // the near plane itself
    Matrix_float a, b;
    f.makeProjection(a);
    f.held.makeProjection(b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << c;
    f.makeProjectionSignedDepth(a);
    f.held.makeProjectionSignedDepth(b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << c;

    // A tilted plane: points on it land on depth 0 (slot 4) or -1 (slot 3),
    // the far plane stays at depth 1.
    f.setClipPlane(0, 0.5f, -1, -3);
    f.makeProjection(a);
    float onPlane[4] = {1, 2, -2, 1}; // 0.5 * 2 + 2 - 3 = 0
    a.transformVector4(onPlane);
    EXPECT_NEAR(onPlane[2] / onPlane[3], 0.0f, 1e-5f);
    f.makeProjectionSignedDepth(a);
    // The transform overwrites its argument, so the second matrix needs a new copy of the point.
    float onPlane2[4] = {1, 2, -2, 1};
    a.transformVector4(onPlane2);
    EXPECT_NEAR(onPlane2[2] / onPlane2[3], -1.0f, 1e-5f);

    ObliqueStereoPerspectiveFrustum s;
    setUnitPerspective(s.held);
    s.held.setStereo(0.1f, 0.3f);
    // Replacing the depth column leaves column 0 alone, so the stereo terms set above survive into
    // the oblique matrix.
    s.setClipPlane(0, 0, -1, -1);
    s.makeProjection(a);
    s.held.makeProjection(b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << c;
}

TEST(Frustums, DerivedTermsFollowEverySetter)
{
    PerspectiveFrustum f;
    setUnitPerspective(f);
    EXPECT_NEAR(f.xScale, 1.0f, 1e-6f);
    EXPECT_NEAR(f.yScale, 1.0f, 1e-6f);
    // The norms are sqrt(1 + scale * scale): scale 1 gives sqrt(2), and yScale 2 below gives
    // sqrt(5).
    EXPECT_NEAR(f.xNorm, std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(f.yNorm, std::sqrt(2.0f), 1e-6f);
    f.setAspect(2.0f);
    EXPECT_NEAR(f.xScale, 1.0f, 1e-6f);
    EXPECT_NEAR(f.yScale, 2.0f, 1e-6f);
    EXPECT_NEAR(f.yNorm, std::sqrt(5.0f), 1e-6f);
    f.setVerticalFov(kHalfPi);
    // A vertical angle of pi/2 means yScale 1; at aspect 2 that makes xScale 0.5, and the stored
    // horizontal angle becomes 2 * atan(2).
    EXPECT_NEAR(f.fov, 2.0f * std::atan(2.0f), 1e-6f);
    EXPECT_NEAR(f.yScale, 1.0f, 1e-5f);
    f.setFov(kHalfPi);
    EXPECT_EQ(f.aspect, 2.0f);
    EXPECT_EQ(f.near, 1.0f);
    EXPECT_NEAR(f.xScale, 1.0f, 1e-6f);
}

TEST(Frustums, ProjectAndUnprojectRoundTrip)
{
    PerspectiveFrustum p;
    setUnitPerspective(p);
    EXPECT_NEAR(p.project(0, 0, -1).z, -1.0f, 1e-6f);
    EXPECT_NEAR(p.project(0, 0, -100).z, 1.0f, 1e-6f);
    OrthoFrustum o;
    setOrtho(o);
    EXPECT_NEAR(o.project(0, 0, -1).z, -1.0f, 1e-6f);
    EXPECT_NEAR(o.project(0, 0, -10).z, 1.0f, 1e-6f);
    // The first point is outside the orthographic box, x = 3 against a right plane at 2, so
    // projecting must not clamp for the round trip to hold.
    const Point3_float pts[] = {{3, -2, -10}, {0.5f, 0.25f, -1.5f}, {-1.5f, 0.75f, -9}};
    // The casts give both pointers the same base type, which the braced list needs.
    for (const Frustum* f : {static_cast<const Frustum*>(&p), static_cast<const Frustum*>(&o)}) {
        for (const Point3_float& v : pts) {
            const Point3_float ndc = f->project(v.x, v.y, v.z);
            const Point3_float back = f->unproject(ndc.x, ndc.y, ndc.z);
            EXPECT_NEAR(back.x, v.x, 1e-4f);
            EXPECT_NEAR(back.y, v.y, 1e-4f);
            EXPECT_NEAR(back.z, v.z, 1e-4f);
        }
    }
}

TEST(Frustums, CornersAndBoundingSpheres)
{
    PerspectiveFrustum p;
    setUnitPerspective(p);
    Point3_float c[8];
    p.getCorners(c);
    // Index 0 is a near corner and index 6 the diagonally opposite far one for both kinds. The
    // order within a face differs, though: the perspective list starts at the bottom left, the
    // orthographic one at the top left.
    EXPECT_NEAR(c[0].x, -1, 1e-6f);
    EXPECT_NEAR(c[0].y, -1, 1e-6f);
    EXPECT_EQ(c[0].z, -1);
    EXPECT_NEAR(c[6].x, 100, 1e-4f);
    EXPECT_NEAR(c[6].y, 100, 1e-4f);
    EXPECT_EQ(c[6].z, -100);
    // The corners lie exactly on the side planes, so x and y are pulled in slightly to keep
    // rounding from deciding the answer. Their z is exact and needs no such slack.
    for (const Point3_float& v : c)
        EXPECT_TRUE(p.containsPoint({v.x * 0.999f, v.y * 0.999f, v.z}));
    OrthoFrustum o;
    setOrtho(o);
    o.getCorners(c);
    EXPECT_EQ(c[0].x, -2);
    EXPECT_EQ(c[0].y, 1);
    EXPECT_EQ(c[0].z, -1);
    EXPECT_EQ(c[6].x, 2);
    EXPECT_EQ(c[6].y, -1);
    EXPECT_EQ(c[6].z, -10);

    // Short and wide (k = 100): centred on the far face.
    PerspectiveFrustum wide;
    wide.near = 10;
    wide.far = 11;
    // The scales are assigned directly, so fov and the norms do not match them; the sphere has to
    // follow from near, far and the scales. A corner at depth d is then 100 * d from the axis,
    // which is 1100 at the far face.
    wide.xScale = wide.yScale = std::sqrt(2.0f) / 100.0f;
    float s[4];
    wide.getBoundingSphere(s);
    EXPECT_EQ(s[2], -11.0f);
    EXPECT_NEAR(s[3], 1100.0f, 0.01f);
    // Long and thin (k = 0.1): between the faces.
    PerspectiveFrustum thin;
    thin.near = 1;
    thin.far = 1000;
    thin.xScale = thin.yScale = std::sqrt(2.0f) / 0.1f;
    thin.getBoundingSphere(s);
    // The centre is equally far from near and far corners: (1 + k * k) * (near + far) / 2 = 1.01 *
    // 1001 / 2 = 505.505. The same formula for the wide case lands far beyond the far face, which
    // is why that centre stops there.
    EXPECT_NEAR(s[2], -505.505f, 1e-3f);
    // Holds every corner.
    thin.getCorners(c);
    for (const Point3_float& v : c) {
        const float dz = v.z - s[2];
        EXPECT_LE(std::sqrt(v.x * v.x + v.y * v.y + dz * dz), s[3] * 1.0001f);
    }
}

TEST(FrustumsDeathTest, OperationsAKindLacksStopTheProgram)
{
    // This style runs the test again from its start in a fresh child process, so the statements
    // before each death check are repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OrthoFrustum o;
    setOrtho(o);
    float s[4];
    // The text is a pattern matched against the child's error output, so the stop message has to
    // name the operation.
    EXPECT_DEATH(o.getBoundingSphere(s), "getBoundingSphere");
    ObliquePerspectiveFrustum f;
    setUnitPerspective(f.held);
    EXPECT_DEATH(f.containsPoint({0, 0, -5}), "containsPoint");
}

} // namespace
