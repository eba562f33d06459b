// The render context's camera, frustum and visibility tests, the GUI camera
// fit, picking a static mesh, a model's textures with its device objects,
// and the reader's material binding.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_math.h"
#include "engine/scene/frustum.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_geometry.h"
#include "model_test_support.h"

namespace ModelTest {
namespace {

using namespace Qd::Fp;

Matrix_float translation(float x, float y, float z)
{
    Matrix_float m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

TEST(RenderContextCamera, CameraGivesViewProjectionFrustumAndMirroredCull)
{
    ensureTypes();
    Device dev;
    PerspectiveCamera camera;
    camera.setProjection(1.0f, 1.0f, 1.0f, 10.0f);
    Matrix_float mirrored = translation(2, 0, 0);
    mirrored.m[0][0] = -1;
    camera.setWorldMatrix(mirrored);
    dev.context.setCullMode(1);
    dev.context.setCamera(camera);
    EXPECT_EQ(dev.context.frustum(), &camera.getFrustum());
    EXPECT_EQ(dev.context.cameraWorld().m[3][0], 2.0f);
    EXPECT_EQ(dev.context.view().m[3][0], 2.0f); // the inverse of the reflection and shift
    Matrix_float projection;
    camera.frustum.makeProjection(projection);
    EXPECT_EQ(std::memcmp(dev.context.projection().m, projection.m, sizeof projection.m), 0);
    EXPECT_EQ(dev.context.dirtyFlags() & (RenderContext::kDirtyView | RenderContext::kDirtyProjection),
              RenderContext::kDirtyView | RenderContext::kDirtyProjection);
    EXPECT_EQ(dev.device.cachedRenderState(GpuRs::CullMode), GpuCull::Ccw);
    // An unmirrored camera flips it back; a matrix camera has no frustum.
    camera.setWorldMatrix(Matrix_float::identity());
    dev.context.setCamera(camera);
    EXPECT_EQ(dev.device.cachedRenderState(GpuRs::CullMode), GpuCull::Cw);
    dev.context.setCamera(Matrix_float::identity(), Matrix_float::identity());
    EXPECT_EQ(dev.context.frustum(), nullptr);
}

TEST(RenderContextCamera, VisibilityTestsUseWorldViewAndScale)
{
    ensureTypes();
    Device dev;
    // Without a camera volume everything is visible.
    EXPECT_TRUE(dev.context.isPointVisible({0, 0, 100}));
    EXPECT_EQ(dev.context.isSphereVisible({0, 0, 100}, 1), kSphereInside);
    PerspectiveCamera camera;
    camera.setProjection(1.0f, 1.0f, 1.0f, 10.0f);
    camera.setWorldMatrix(translation(0, 0, 1)); // the eye at z 1 looking down -z
    dev.context.setCamera(camera);
    dev.context.setWorld(translation(0, 0, -4)); // object origin 5 in front
    EXPECT_TRUE(dev.context.isPointVisible({0, 0, 0}));
    EXPECT_FALSE(dev.context.isPointVisible({0, 0, 10}));  // behind the eye
    EXPECT_FALSE(dev.context.isPointVisible({0, 0, -10})); // beyond far
    EXPECT_EQ(dev.context.isSphereVisible({0, 0, 0}, 1), kSphereInside);
    Matrix_float big = translation(0, 0, -4);
    big.m[0][0] = big.m[1][1] = big.m[2][2] = 10;
    dev.context.setWorld(big); // radius 1 scaled by 10 crosses the planes
    EXPECT_EQ(dev.context.isSphereVisible({0, 0, 0}, 1), kSphereIntersecting);
    EXPECT_EQ(dev.context.isSphereVisibleWith(translation(0, 0, 50), {0, 0, 0}, 1), kSphereOutside);
    EXPECT_EQ(dev.context.isSphereVisibleWith(translation(0, 0, -4), {0, 0, 0}, 1), kSphereInside);
}

TEST(FitCamera, OrthoPerspectiveAndOtherKinds)
{
    ensureTypes();
    OrthoCamera orthoModel, ortho;
    PerspectiveCamera perspectiveModel, perspective;
    orthoModel.setProjection(-1, 1, -0.5f, 0.5f, 1, 10);
    orthoModel.setWorldMatrix(translation(1, 2, 3));
    ASSERT_EQ(qdFitCameraToScreen(orthoModel, ortho, perspective, false, 0, 1280, 720), &ortho);
    EXPECT_EQ(ortho.frustum.left, -1.0f);
    EXPECT_EQ(ortho.frustum.right, 1.0f);
    EXPECT_NEAR(ortho.frustum.bottom, -0.5625f, 1e-6f);
    EXPECT_NEAR(ortho.frustum.top, 0.5625f, 1e-6f);
    EXPECT_EQ(ortho.frustum.near, 1.0f);
    EXPECT_EQ(ortho.frustum.far, 10.0f);
    EXPECT_EQ(ortho.getWorldMatrix().m[3][1], 2.0f);

    perspectiveModel.setProjection(1.0f, 2.0f, 1.0f, 100.0f);
    const float s = 1280.0f / 720.0f;
    struct Case {
        bool keepVertical;
        s32 turns;
        float fov;
    };
    const Case cases[] = {{false, 0, 1.0f},
                          {true, 0, 2.0f * std::atan(std::tan(qdVerticalFov(1.0f, 2.0f) / 2) * s)},
                          {false, 1, qdVerticalFov(1.0f, 2.0f)}};
    for (const Case& c : cases) {
        ASSERT_EQ(qdFitCameraToScreen(perspectiveModel, ortho, perspective, c.keepVertical, c.turns, 1280, 720),
                  &perspective);
        EXPECT_NEAR(perspective.frustum.fov, c.fov, 1e-5f) << c.keepVertical << c.turns;
        EXPECT_NEAR(perspective.frustum.aspect, s, 1e-6f);
        EXPECT_EQ(perspective.frustum.far, 100.0f);
    }
    // A quarter turn turns the placement about z: x goes to y.
    const Matrix_float& w = perspective.getWorldMatrix();
    EXPECT_NEAR(w.m[0][1], 1.0f, 1e-6f);
    EXPECT_NEAR(w.m[0][0], 0.0f, 1e-6f);

    // Derived kinds are not fitted: the model camera comes back.
    StereoPerspectiveCamera stereo;
    EXPECT_EQ(qdFitCameraToScreen(stereo, ortho, perspective, false, 0, 1280, 720), &stereo);
}

TEST(MeshPick, NearestHitAndItsSurface)
{
    TestMaterials testMaterials;
    ModelWrite::Model m;
    m.materials = {material("A"), material("B")};
    ModelWrite::Mesh mesh;
    mesh.surfaces = {quad(0), quad(1)};
    mesh.surfaces[1].streams[0].data.clear();
    for (float f : {-1.f, -1.f, 1.f, 1.f, -1.f, 1.f, 1.f, 1.f, 1.f, -1.f, 1.f, 1.f}) // the same quad at z 1
        ModelWrite::putFloat(mesh.surfaces[1].streams[0].data, f);
    m.meshes = {mesh};
    m.root = meshNode("q", 0, 3, 0, -5);
    Model model;
    load(model, ModelWrite::write(m));
    ASSERT_EQ(model.lastError(), "");
    auto& sm = *static_cast<MultiStreamStaticMesh*>(model.root->renderable());
    RenderableSurface* hit = nullptr;
    // From the origin towards the node: the nearer quad (z 1 in the node, at
    // -4) is hit first.
    EXPECT_NEAR(sm.pick(*model.root, {0, 0, 0}, {6, 0, -10}, hit), 0.4f, 1e-6f);
    EXPECT_EQ(hit, sm.getSurface(1));
    // From behind: the other one.
    EXPECT_NEAR(sm.pick(*model.root, {3, 0, -10}, {0, 0, 10}, hit), 0.5f, 1e-6f);
    EXPECT_EQ(hit, sm.getSurface(0));
    // A miss leaves the surface alone.
    hit = nullptr;
    EXPECT_EQ(sm.pick(*model.root, {0, 0, 0}, {0, 10, -10}, hit), kNoHit);
    EXPECT_EQ(hit, nullptr);
}

TEST(ModelDevice, TexturesFollowTheDeviceObjects)
{
    Device dev;
    ModelWrite::Model m;
    m.materials = {ModelWrite::Material{}};
    ModelWrite::Mesh mesh;
    mesh.surfaces.push_back(quad(0));
    m.meshes = {mesh};
    m.root = meshNode("q", 0);
    Model model;
    load(model, ModelWrite::write(m));
    auto* t = new PlaneTexture();
    t->allocate(2, 2, 1, PIXELFORMAT_A8R8G8B8);
    const s32 slot = qdTextureCache().insert(t, true);
    t->release();
    model.textures.append(slot);
    model.textures.append(qdTextureCache().insert()); // a slot without a texture
    model.createDeviceObjects(dev.device, false);
    EXPECT_NE(dev.device.deviceTexture(slot), nullptr);
    EXPECT_EQ(dev.rec().count("createTexture 2 2"), 1u);
    model.releaseDeviceObjects(dev.device);
    EXPECT_EQ(dev.device.deviceTexture(slot), nullptr);
    qdTextureCache().remove(model.textures[1]);
    qdTextureCache().remove(slot);
}

TEST(ModelFile, MaterialsBindOnceTheModelIsRead)
{
    TestMaterials testMaterials;
    materialLog().clear();
    ModelWrite::Model m;
    m.materials = {material("A"), ModelWrite::Material{}, material("B")};
    ModelWrite::Mesh mesh;
    mesh.surfaces.push_back(quad(0));
    m.meshes = {mesh};
    m.root = meshNode("q", 0);
    Model model;
    load(model, ModelWrite::write(m));
    ASSERT_EQ(model.lastError(), "");
    // In slot order, with the components (the mesh collection) read.
    EXPECT_EQ(materialLog(), (std::vector<std::string>{"bind A 1", "bind B 1"}));
}

} // namespace
} // namespace ModelTest
