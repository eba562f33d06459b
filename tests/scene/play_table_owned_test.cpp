// What the play table owns over a real table model: the view camera taken
// at the start pass from the model's "camera" node and moved by the camera
// update, and the panel materials of its row models, bound at the start
// pass, advanced after each step in which the physics ran and carried in
// the table snapshot.
#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/material/effect_material.h"
#include "engine/render/pixel_format.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "engine/anim/animation_channel.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/renderable.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"
#include "engine/scene/type_info.h"
#include "logic/core/data_buffer.h"
#include "physics/ball.h"
#include "physics/playfield_text.h"
#include "table/elements/bigyo_row_model.h"
#include "table/scene/play_table.h"
#include "table/scene/play_table_parts.h"
#include "tools/modelwrite/model_bytes.h"

#include <cstring>

namespace {

using Qd::s32;

void ensureTypes() {
    static bool built = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        Qd::qdAttachModelTypes();
        Qd::qdRegisterAnimationCreators();
        Qd::qdRegisterSceneTypes();
        Qd::qdRegisterEffectMaterialType();
        Qd::TypeInfo::buildTree();
        return true;
    }();
    (void)built;
}

ModelWrite::Node cameraNode(const char* name, float x, float fov, float zNear, float zFar) {
    ModelWrite::Node n;
    n.typeId = 0x1202;
    n.name = name;
    n.matrix[12] = x;
    n.matrix[13] = 1.0f;
    ModelWrite::Out lens;
    for (float f : {fov, 16.0f / 9.0f, zNear, zFar})
        lens.f(f);
    n.tail = lens.b;
    return n;
}

// root "table": the panel part nodes "panel_00" and "panel_01" (one quad
// each on an effect material with one sampler), a node "follower", a
// "post" with a collision description, and, unless left out, the table
// camera "camera" and a second camera "Camera_01" one metre aside.
std::vector<ModelWrite::u8> tableModel(bool cameras) {
    ModelWrite::Model m;
    ModelWrite::EffectRecord r;
    r.name = "panel";
    ModelWrite::EffectTechnique t;
    t.name = "T0";
    t.passes.push_back({"P0", 0, 0, 0});
    r.techniques.push_back(t);
    r.parameters.push_back({"textureSampler", 8, false, {}});
    r.sourceBlob = 1;
    m.materials = {ModelWrite::effectMaterial(r)};
    m.collections = true;
    m.programs.emplace_back();
    m.blobs.emplace_back();
    const std::string source = "sampler2D textureSampler;\n"
                               "float4x4 WorldViewProjection;\n"
                               "float4 mainVS(float3 p : POSITION) : POSITION { return mul(float4(p, 1.0), "
                               "WorldViewProjection); }\n"
                               "float4 mainPS() : COLOR { return tex2D(textureSampler, float2(0, 0)); }\n"
                               "technique T0 { pass P0 { VertexShader = compile vs_2_0 mainVS(); PixelShader = "
                               "compile ps_2_0 mainPS(); } }\n";
    m.blobs.emplace_back(source.begin(), source.end());
    m.root.name = "table";
    for (const char* name : {"panel_00", "panel_01"}) {
        ModelWrite::Mesh mesh;
        mesh.surfaces.push_back(ModelWrite::quadSurface());
        ModelWrite::Node n;
        n.typeId = 0x1002;
        n.name = name;
        n.meshIndex = static_cast<ModelWrite::u32>(m.meshes.size());
        m.meshes.push_back(mesh);
        m.root.children.push_back(n);
    }
    ModelWrite::Node follower;
    follower.name = "follower";
    m.root.children.push_back(follower);
    ModelWrite::Node post;
    post.name = "post";
    post.matrix[14] = -0.3f;
    std::string error;
    EXPECT_TRUE(Physics::buildPlayfieldRecord("cell 0.05\npost 0.0 0.0 0.02 0.03 12 Rubber\n", post.appBlock, error))
        << error;
    m.root.children.push_back(post);
    if (cameras) {
        m.root.children.push_back(cameraNode("camera", 0.0f, 0.9f, 0.2f, 50.0f));
        m.root.children.push_back(cameraNode("Camera_01", 1.0f, 0.7f, 1.0f, 9.0f));
    }
    return ModelWrite::write(m);
}

struct Host : PlayTableHost {
    CameraFrameInput input;
    bool covered = false;
    CameraFrameInput cameraInput() override { return input; }
    bool pauseMenuCovers() override { return covered; }
};

struct Owned : ::testing::Test {
    Host host;
    PlayTable play;
    void load(bool cameras) {
        ensureTypes();
        play.setHost(&host);
        const std::vector<ModelWrite::u8> bytes = tableModel(cameras);
        std::string error;
        ASSERT_TRUE(play.loadTableModel(bytes.data(), bytes.size(), error)) << error;
    }
};

// Textures in the program's cache, by slot; released with the fixture.
struct Textures {
    std::vector<s32> slots;
    std::vector<s32> make(int n) {
        std::vector<s32> made;
        for (int i = 0; i < n; ++i) {
            auto* t = new Qd::PlaneTexture();
            t->allocate(1, 1, 1, Qd::PIXELFORMAT_A8R8G8B8);
            made.push_back(Qd::qdTextureCache().insert(t, true));
            t->release();
        }
        slots.insert(slots.end(), made.begin(), made.end());
        return made;
    }
    ~Textures() {
        for (s32 s : slots)
            Qd::qdTextureCache().remove(s);
    }
};

Qd::Texture* shownTexture(PlayTable& play, const char* node) {
    Qd::Fp::Space* s = play.tableModel()->findNode(Qd::PureString(node, static_cast<s32>(std::strlen(node))));
    auto* e = dynamic_cast<Qd::EffectMaterial*>(s->renderable()->getSurface(0)->getMaterial());
    const s32 i = e ? e->findParameter(Qd::PureString("textureSampler", 14)) : -1;
    return i < 0 ? nullptr : e->parameters[static_cast<size_t>(i)].texture;
}

} // namespace

TEST_F(Owned, TheStartPassTakesTheCameraNodeAndACameraChangeTransitions) {
    load(true);
    host.input.screenWidth = 1600;
    host.input.screenHeight = 800;
    play.setUpDisplayAndHud();
    TableCameraView* camera = play.tableCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(play.cameraView(), camera) << "the camera logic reaches the same view";
    EXPECT_FLOAT_EQ(camera->renderCamera().frustum.fov, 0.9f);
    EXPECT_FLOAT_EQ(camera->camera().defaultNear, 0.2f);
    EXPECT_FLOAT_EQ(camera->camera().defaultFar, 50.0f);
    EXPECT_EQ(camera->camera().mode(), 0) << "no camera chosen before the logic's start";
    EXPECT_EQ(camera->camera().shakePhase(), -1.0f);

    // The logic chooses the second camera: placed at once.
    play.cameraView()->setCameraNode(GLStr::fromText("Camera_01"), true);
    EXPECT_NEAR(play.currentView().matrix.m[3][0], 1.0f, 1e-5f);
    EXPECT_NEAR(play.currentView().fov, 0.7f, 1e-6f);
    play.updateCamera(1.0f / 60.0f);
    EXPECT_EQ(camera->camera().transitionFrames(), 0) << "the start took the selection";
    EXPECT_NEAR(camera->renderCamera().getLocalMatrix().m[3][0], 1.0f, 1e-5f);

    // The screen turns: a transition of at least three frames starts and ends.
    host.input.orientation = 1;
    play.updateCamera(1.0f / 60.0f);
    const s32 frames = camera->camera().transitionFrames();
    EXPECT_GE(frames, 3);
    EXPECT_EQ(camera->camera().transitionCounter(), 1);
    for (s32 i = 1; i < frames; ++i)
        play.updateCamera(1.0f / 60.0f);
    EXPECT_EQ(camera->camera().transitionFrames(), 0);

    // A restart puts the view on its target and ends the shake.
    camera->camera().startShake(0.01f, 0.01f);
    play.resetForNewGame();
    EXPECT_EQ(camera->camera().shakePhase(), -1.0f);
    EXPECT_NEAR(play.currentView().matrix.m[3][0], 1.0f, 1e-5f);
}

TEST_F(Owned, AModelWithoutCameraNodeHasNoViewButPlays) {
    load(false);
    play.setUpDisplayAndHud();
    EXPECT_EQ(play.tableCamera(), nullptr);
    EXPECT_EQ(play.cameraView(), nullptr);
    play.updateCamera(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(play.currentView().fov, CameraView().fov);
    EXPECT_TRUE(play.step(1.0f / 240.0f, 1.0f));
}

TEST_F(Owned, PanelsBindAtTheStartPassAdvanceWithThePhysicsAndResumeFromASnapshot) {
    load(true);
    Textures tex;
    BigyoRowModel rows(&play);
    play.addRowModel(&rows);
    rows.addRow("panel", 2, 0.0f, 10.0f, true);
    rows.row(0).foreground = tex.make(4);
    play.setUpDisplayAndHud();
    ASSERT_EQ(rows.samplers(), BigyoRowModel::TextureSampler) << "bound by the start pass";
    EXPECT_EQ(play.rowModelCount(), 1);

    rows.SetActiveRow(0);
    rows.PlayFrameNode(0);
    const std::vector<s32>& fg = rows.rowAt(0).foreground;
    EXPECT_EQ(play.panelTexture(rows, 0, 0), fg[0]);
    EXPECT_EQ(shownTexture(play, "panel_00"), Qd::qdTextureCache().textureAt(fg[0]));

    // 0.1 s a frame: a step of 0.1 s shows the next frame on the playing part;
    // the flow object's own call after the step changes nothing more.
    ASSERT_TRUE(play.step(0.1f, 1.0f));
    play.afterStep(true, 0.1f);
    EXPECT_EQ(play.panelTexture(rows, 0, 0), fg[1]);
    EXPECT_EQ(shownTexture(play, "panel_00"), Qd::qdTextureCache().textureAt(fg[1]));
    EXPECT_EQ(play.panelTexture(rows, 1, 0), fg[0]) << "part 1 does not play";

    // Under the pause menu the physics does not run and the panel stays.
    host.covered = true;
    EXPECT_FALSE(play.step(0.1f, 1.0f));
    EXPECT_EQ(play.panelTexture(rows, 0, 0), fg[1]);
    host.covered = false;

    // A snapshot taken here continues as the uninterrupted run does.
    std::vector<Qd::u8> buffer(1 << 16);
    DataBufferStream out;
    out.openRaw(buffer.data(), static_cast<Qd::u32>(buffer.size()));
    play.writeState(out);
    ASSERT_TRUE(out.intact());
    std::vector<s32> uninterrupted;
    for (int i = 0; i < 5; ++i) {
        play.step(0.1f, 1.0f);
        uninterrupted.push_back(play.panelTexture(rows, 0, 0));
    }
    EXPECT_EQ(uninterrupted, (std::vector<s32>{fg[2], fg[3], fg[1], fg[2], fg[3]})) << "looped: frame 0 only once";
    DataBufferStream in;
    in.openRaw(buffer.data(), out.position);
    std::string error;
    ASSERT_TRUE(play.readState(in, 13, error)) << error;
    EXPECT_EQ(play.panelTexture(rows, 0, 0), fg[1]) << "the restored frame is shown";
    std::vector<s32> continued;
    for (int i = 0; i < 5; ++i) {
        play.step(0.1f, 1.0f);
        continued.push_back(play.panelTexture(rows, 0, 0));
    }
    EXPECT_EQ(continued, uninterrupted);

    play.removeRowModel(&rows);
    EXPECT_EQ(play.panelTexture(rows, 0, 0), -1);
    EXPECT_EQ(play.rowModelCount(), 0);
}

TEST_F(Owned, BodiesTakeTheirNodesDescriptionAndNodesFollowTheirBalls) {
    load(true);
    // The first body bound to the post takes its description; a second
    // body gets none until the first leaves the world.
    ElementScene& scene = play;
    Physics::RigidBody first, second;
    ASSERT_TRUE(scene.attachBodyToNode(&first, GLStr::fromText("post")));
    ASSERT_NE(first.shape, nullptr);
    EXPECT_NEAR(first.position.z, -0.3f, 1e-6f);
    EXPECT_FALSE(scene.attachBodyToNode(&second, GLStr::fromText("post"))) << "the node keeps no description";
    EXPECT_TRUE(scene.attachBodyToNode(&first, GLStr::fromText("post"))) << "its holder binds again";
    ASSERT_EQ(play.parts().bodies.count(), 1);
    EXPECT_EQ(&play.parts().bodies[0], &first);
    Physics::Collidable* shape = first.shape;
    play.detachBody(first);
    EXPECT_EQ(play.parts().bodies.count(), 0);
    ASSERT_TRUE(scene.attachBodyToNode(&second, GLStr::fromText("post")));
    EXPECT_EQ(second.shape, shape);
    play.setUpDisplayAndHud();
    EXPECT_TRUE(play.staticBodies().empty()) << "a taken description makes no static body";

    // A node tied to a ball without smoothing sits on it after every step.
    std::string error;
    Physics::Ball* ball = play.addBall({0.1f, 0.05f, 0.2f}, error);
    ASSERT_NE(ball, nullptr) << error;
    ASSERT_NE(play.cameraView(), nullptr);
    play.cameraView()->attachNodeToBall(GLStr::fromText("follower"), 0, CameraTableView::AttachPosition, 0.0f);
    ASSERT_EQ(play.parts().attachments.count(), 1);
    Qd::Fp::Space* follower = play.tableModel()->findNode(Qd::PureString("follower", 8));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(play.step(1.0f / 240.0f, 1.0f));
        const Qd::Point3_float at = follower->getWorldMatrix().getTranslation();
        EXPECT_NEAR(at.x, ball->position.x, 1e-6f) << i;
        EXPECT_NEAR(at.y, ball->position.y, 1e-6f) << i;
        EXPECT_NEAR(at.z, ball->position.z, 1e-6f) << i;
    }
    EXPECT_LT(ball->position.y, 0.05f) << "the ball fell: the node moved with it";

    // The ball takes a player record by name.
    TableClipList door;
    door.name = "door";
    door.clips.push_back({"open", 0.0f, 4.0f});
    ASSERT_TRUE(play.addClipAnimation(door, error)) << error;
    ASSERT_NE(play.addAnimation(GLStr::fromText("door")), nullptr);
    EXPECT_EQ(play.ballPlayerRecord(0), nullptr);
    ASSERT_TRUE(play.bindBallToPlayerRecord("door", 0, error)) << error;
    EXPECT_EQ(play.ballPlayerRecord(0), &play.player(0));
    EXPECT_FALSE(play.bindBallToPlayerRecord("doo", 0, error));
    EXPECT_EQ(error, "the table has no animation player record doo");
    EXPECT_FALSE(play.bindBallToPlayerRecord("door", 1, error)) << "the world has one ball";
    EXPECT_FALSE(play.bindBallToPlayerRecord("door", -1, error));

    // Guides record two nodes' positions.
    ASSERT_TRUE(play.addGuide("follower", "post", error)) << error;
    EXPECT_FALSE(play.addGuide("follower", "nothing", error));
    ASSERT_EQ(play.parts().guides.count(), 1);
    EXPECT_NEAR(play.parts().guides[0].to.z, -0.3f, 1e-6f);
}
