// The table over its model (nodes, collision descriptions, optional models)
// and the play table's step: countdown, pauses, sounds and rumble from the
// second table, game over and its snapshot part.
#include <gtest/gtest.h>

#include "engine/anim/animation.h"
#include "engine/io/file_output_stream.h"
#include "engine/render/texture.h"
#include "engine/material/effect_material.h"
#include "engine/core/clock.h"
#include "engine/io/file_system_general.h"
#include "engine/anim/animation_channel.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"
#include "engine/scene/type_info.h"
#include "logic/core/data_buffer.h"
#include "physics/ball.h"
#include "physics/playfield_text.h"
#include "table/scene/collision_block.h"
#include "table/scene/play_table.h"
#include "table/util/hud_layout.h"
#include "tools/modelwrite/model_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// The static is set by a lambda, so registration runs once per process however many tests call
// this, and the clock is started only if nothing has started it before. The type tree is built
// last, after the attach and register calls, so that it sees what they added.
void ensureModelTypes() {
    static bool built = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        using namespace Qd;
        qdAttachModelTypes();
        qdRegisterAnimationCreators();
        qdRegisterSceneTypes();
        TypeInfo::buildTree();
        return true;
    }();
    (void)built;
}

// Turns a textual playfield description into the binary record a node can carry as its block. A
// failed build is reported with EXPECT, which does not end the test: the caller still gets
// whatever bytes were written.
std::vector<Qd::u8> record(const std::string& text) {
    std::vector<Qd::u8> out;
    std::string error;
    EXPECT_TRUE(Physics::buildPlayfieldRecord(text, out, error)) << error;
    return out;
}

ModelWrite::Node node(const std::string& name, float x, float y, float z, std::vector<Qd::u8> block = {}) {
    ModelWrite::Node n;
    n.name = name;
    // Elements 12 to 14 hold the translation, which the tests read back as m[3][0] to m[3][2].
    // With x = 0.1 and z = 0.2 for "post", m[3][0] is 0.1 and m[3][2] is 0.2.
    n.matrix[12] = x, n.matrix[13] = y, n.matrix[14] = z;
    n.appBlock = std::move(block);
    return n;
}

// A table model: a wall the logic does not bind, a post it may bind, a
// node without description, a camera, level-of-detail and nonnudge nodes.
std::vector<Qd::u8> tableModel(std::vector<Qd::u8> postBlock = {}) {
    ModelWrite::Model m;
    m.root.name = "root";
    ModelWrite::Node playfield = node("playfield", 0, 0, 0);
    playfield.children.push_back(node("nonnudge_glass", 0, 0.1f, 0));
    playfield.children.push_back(node("wall", 0, 0, -0.4f, record("cell 0.05\nwall -0.1 0.0 0.1 0.0 0.03 6 Metal\n")));
    // An empty argument means the default post, so a caller cannot use it to ask for a post
    // without a description; "marker" serves that purpose.
    if (postBlock.empty())
        postBlock = record("cell 0.05\npost 0.0 0.0 0.02 0.03 12 Rubber\n");
    playfield.children.push_back(node("post", 0.1f, 0, 0.2f, postBlock));
    playfield.children.push_back(node("marker", 0.05f, 0.02f, 0.3f));
    // push_back stores a copy, so the playfield's children have to be complete before it is added;
    // later changes to the local node would not reach the model.
    m.root.children.push_back(playfield);
    m.root.children.push_back(node("camera", 0, 1, 1));
    m.root.children.push_back(node("apron_LOW", 0, 0, 0));
    m.root.children.push_back(node("apron_HIGH", 0, 0, 0));
    return ModelWrite::write(m);
}

GLStr str(const char* s) { return GLStr::fromText(s); }

} // namespace

// The marker becomes gfx_high or gfx_low according to the flag, and a path without it passes
// unchanged. With two markers just the last is replaced: "<GFXDIR>/<GFXDIR>/" gives
// "<GFXDIR>/gfx_high/".
TEST(TableModel, GraphicsFolderMarker) {
    struct Case {
        const char* path;
        bool high;
        const char* expected;
    } cases[] = {
        {"gfx/", true, "gfx/"},
        {"tables/t1/<GFXDIR>/", true, "tables/t1/gfx_high/"},
        {"tables/t1/<GFXDIR>/", false, "tables/t1/gfx_low/"},
        {"<GFXDIR>/<GFXDIR>/", true, "<GFXDIR>/gfx_high/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Table::resolveGraphicsPath(c.path, c.high), c.expected) << c.path;
    // The constructor resolves the marker in its first argument, while the third is put before the
    // dot matrix folder.
    Table t("a/<GFXDIR>/", true, "root/");
    EXPECT_EQ(t.tablePath(), "a/gfx_high/");
    EXPECT_EQ(t.dotMatrix.prefix, "root/dotmatrix/");
    EXPECT_FLOAT_EQ(t.physicsSlice, 0.0012f);
    // Only the sum of the three iteration counts is pinned here, so moving iterations from one
    // phase to another would still pass.
    EXPECT_EQ(t.snappingIterations + t.bluntIterations + t.separationIterations, 9);
}

TEST(TableModel, NodesCarryTheirCollisionDescriptionsAndMoveTheModel) {
    ensureModelTypes();
    Table t;
    const std::vector<Qd::u8> bytes = tableModel();
    std::string error;
    ASSERT_TRUE(t.loadTableModel(bytes.data(), bytes.size(), error)) << error;

    Qd::Matrix_float m;
    ASSERT_TRUE(t.nodeMatrix(str("post"), m));
    EXPECT_FLOAT_EQ(m.m[3][0], 0.1f);
    EXPECT_FLOAT_EQ(m.m[3][2], 0.2f);
    // An unknown name is an ordinary false result, not an error that ends the lookup.
    EXPECT_FALSE(t.nodeMatrix(str("nothing"), m));

    // The logic binds the post; the wall stays a static body.
    Physics::RigidBody post;
    // The post is bound before setUpDisplayAndHud, so that the single static body expected after
    // that call is the wall, recognised by its z of -0.4.
    EXPECT_TRUE(t.attachBodyToNode(static_cast<Physics::RigidBodyBase*>(&post), str("post")));
    EXPECT_NE(post.shape, nullptr);
    Physics::RigidBody bare;
    EXPECT_FALSE(t.attachBodyToNode(static_cast<Physics::RigidBodyBase*>(&bare), str("marker")))
        << "a node without collision description binds no shaped body";
    t.setUpDisplayAndHud();
    // The size is asserted, not merely expected, because the next line indexes the first element.
    ASSERT_EQ(t.staticBodies().size(), 1u);
    EXPECT_FLOAT_EQ(t.staticBodies()[0]->position.z, -0.4f);

    // A body's node is the model node.
    Physics::SceneNode* n = t.sceneNode(str("marker"));
    ASSERT_NE(n, nullptr);
    Qd::Matrix_float moved = n->getWorldMatrix();
    moved.m[3][1] = 0.5f;
    n->setWorldMatrix(moved);
    // The length is passed beside the text and must match it: "marker" has 6 characters. The
    // change made through the physics node must show up in the model's own node, which proves that
    // the two are linked and no detached copy was moved.
    Qd::Fp::Space* space = t.tableModel()->findNode(Qd::PureString("marker", 6));
    EXPECT_FLOAT_EQ(space->getWorldMatrix().m[3][1], 0.5f);

    // Start pass: nonnudge objects leave the playfield, the camera and the
    // level-of-detail sets are found.
    Qd::Fp::Space* glass = t.tableModel()->findNode(Qd::PureString("nonnudge_glass", 14));
    // The node was taken off its parent but stays findable by name in the model, so detaching is
    // not deletion.
    EXPECT_EQ(glass->parent(), nullptr);
    EXPECT_NE(t.cameraNode(), nullptr);
    EXPECT_EQ(t.lowNodes().size(), 1u);
    EXPECT_EQ(t.highNodes().size(), 1u);
    EXPECT_TRUE(t.trophyNodes().empty());
}

// The mirror part runs the same model bytes through several settings; the camera part then loads
// them once more to check when the lens values become readable.
TEST(TableModel, TheStartPassListsTheSceneKeepsTheMirrorSetOutAndReadsTheCamera) {
    ensureModelTypes();
    ModelWrite::Model m;
    m.root.name = "root";
    ModelWrite::Node playfield = node("playfield", 0, 0, 0);
    playfield.children.push_back(node("post", 0.1f, 0, 0.2f));
    ModelWrite::Node hide = node("hideMirror", 0, 0.2f, 0);
    // "glass" is not named in any case, yet it is expected out of the mirror whenever "hideMirror"
    // is: the marking covers the whole subtree.
    hide.children.push_back(node("glass", 0, 0.01f, 0));
    ModelWrite::Node camera = node("camera", 0, 0.6f, 1.0f);
    camera.typeId = 0x1202; // a perspective camera: fov, aspect, near, far
    // The four lens values are written as consecutive floats and attached as the node's tail, in
    // the order named above; swapping two would be read back as, for example, a wrong near
    // distance.
    ModelWrite::Out lens;
    for (float f : {0.75f, 1.5f, 0.05f, 12.0f})
        lens.f(f);
    camera.tail = lens.b;
    // The children are copied here, so the camera's type and tail must already be set.
    m.root.children = {playfield, hide, node("apron", 0, 0, 0.5f), camera};
    const std::vector<Qd::u8> bytes = ModelWrite::write(m);

    // Each case gives the settings and the names expected to be missing from the reflection list.
    // In the third case "playfield" takes "post" with it and "hideMirror" takes "glass", which
    // leaves root, apron and camera listed. In the fourth, "missing" matches no node and is passed
    // over.
    struct Case {
        bool reflections;
        std::vector<std::string> hidden;
        std::vector<std::string> outOfMirror;
    } cases[] = {
        // Without listed names, or with reflections off, the marks stay as
        // loaded: none.
        {true, {}, {}},
        {false, {"playfield"}, {}},
        {true, {"playfield"}, {"playfield", "post", "hideMirror", "glass"}},
        {true, {"apron", "missing"}, {"apron", "hideMirror", "glass"}},
    };
    for (const Case& c : cases) {
        // A fresh table per case keeps marks set by one start pass from leaking into the next.
        Table t;
        std::string error;
        ASSERT_TRUE(t.loadTableModel(bytes.data(), bytes.size(), error)) << error;
        // Both settings are assigned before setUpDisplayAndHud, because the start pass is what
        // turns them into marks and lists.
        t.reflections = c.reflections;
        t.mirrorHiddenNodes = c.hidden;
        t.setUpDisplayAndHud();
        ASSERT_EQ(t.sceneList().size(), 1u);
        EXPECT_EQ(t.sceneList()[0], t.tableModel());
        std::vector<std::string> out;
        for (Qd::Fp::Space* s : t.tableModel()->nodes) {
            const bool listed = std::find(t.reflectionList().begin(), t.reflectionList().end(), s) !=
                                t.reflectionList().end();
            // The two answers must be opposites for every node of the model: in the reflection
            // list means not hidden, and the reverse. NE on two booleans checks exactly that.
            EXPECT_NE(listed, t.hiddenInMirror(s));
            if (!listed)
                out.emplace_back(s->name.data(), static_cast<size_t>(s->name.length()));
        }
        // Both name lists are sorted, so the test fixes which nodes are left out and not the order
        // in which the model stores them.
        std::sort(out.begin(), out.end());
        std::vector<std::string> expected = c.outOfMirror;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(out, expected) << c.reflections << " " << c.hidden.size();
    }

    Table t;
    std::string error;
    ASSERT_TRUE(t.loadTableModel(bytes.data(), bytes.size(), error)) << error;
    CameraNode read;
    // The model is already loaded at this point, but the parameters stay unavailable until the
    // start pass has run.
    EXPECT_FALSE(t.cameraParameters(read)) << "read at the start pass";
    t.setUpDisplayAndHud();
    ASSERT_TRUE(t.cameraParameters(read));
    EXPECT_FLOAT_EQ(read.fov, 0.75f);
    EXPECT_FLOAT_EQ(read.zNear, 0.05f);
    EXPECT_FLOAT_EQ(read.zFar, 12.0f);
    EXPECT_FLOAT_EQ(read.world.m[3][1], 0.6f);
    EXPECT_FLOAT_EQ(read.world.m[3][2], 1.0f);
    // A "camera" that is no camera is refused, not read.
    Table plain;
    const std::vector<Qd::u8> other = tableModel();
    ASSERT_TRUE(plain.loadTableModel(other.data(), other.size(), error)) << error;
    plain.setUpDisplayAndHud();
    // Finding the node and reading its lens are separate steps: a plain node named "camera" is
    // still returned by cameraNode, and only cameraParameters turns it down.
    EXPECT_NE(plain.cameraNode(), nullptr);
    EXPECT_FALSE(plain.cameraParameters(read));
}

TEST(TableModel, BadCollisionBlocksAndMissingModelsAreRefused) {
    ensureModelTypes();
    std::vector<Qd::u8> good = record("cell 0.05\npost 0.0 0.0 0.02 0.03 12 Rubber\n");
    // One block loses its second half and the other gains a single byte at the end. A record must
    // therefore be used up exactly: bytes left over are refused just as missing ones are.
    std::vector<Qd::u8> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<Qd::u8> longer = good;
    longer.push_back(0);
    for (const auto& block : {cut, longer}) {
        Table t;
        const std::vector<Qd::u8> bytes = tableModel(block);
        std::string error;
        EXPECT_FALSE(t.loadTableModel(bytes.data(), bytes.size(), error));
        // The message has to name the node that carries the bad block, and the refused load must
        // leave the table without a model instead of with a partly built one.
        EXPECT_NE(error.find("post"), std::string::npos) << error;
        EXPECT_EQ(t.tableModel(), nullptr);
    }
    std::string error;
    // No block at all is not a failure: the result is null as for a refused block, but the error
    // text stays empty. A caller tells the two apart by the text.
    EXPECT_EQ(readTableCollisionBlock(nullptr, 0, error), nullptr);
    EXPECT_EQ(error, "");

    // Files: the table model is required, the others are skipped.
    const std::string dir = std::filesystem::temp_directory_path() / ("kv_play_table_" + std::to_string(getpid()));
    // The process id in the folder name keeps test processes running at the same time from writing
    // into each other's files.
    std::filesystem::create_directories(dir);
    Qd::FileSystem_General files;
    files.setStreamSlots(2);
    Table missing(dir + "/");
    missing.setFiles(&files);
    // The folder exists but holds no table.qdm yet, so this load fails on the required file and
    // must name it.
    EXPECT_FALSE(missing.loadGuiModels("table.qdm", "score.qdm", error));
    EXPECT_NE(error.find("table.qdm"), std::string::npos);
    const std::vector<Qd::u8> bytes = tableModel();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the table loads it.
    std::ofstream(dir + "/table.qdm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Table t(dir + "/");
    t.setFiles(&files);
    t.guiFolder = dir + "/gui/";
    // Neither score.qdm nor anything in the gui folder was written, so this load succeeds with
    // both optional models left null.
    ASSERT_TRUE(t.loadGuiModels("table.qdm", "score.qdm", error)) << error;
    EXPECT_EQ(t.loadLog().size(), 3u);
    EXPECT_EQ(t.scoreModel(), nullptr);
    EXPECT_EQ(t.tableGuiModel(), nullptr);
    t.setUpDisplayAndHud();
    std::filesystem::remove_all(dir);
}

// The texture files a table model's materials name load from the table's
// files with the model, and the materials take them; one that cannot be read
// refuses the table model, naming the file.
TEST(TableModel, ItsTextureFilesLoadWithItAndAMissingOneRefusesIt) {
    ensureModelTypes();
    // Registered in addition to the common types, since this test needs the loaded material to be
    // an EffectMaterial.
    Qd::qdRegisterEffectMaterialType();
    const std::string dir = std::filesystem::temp_directory_path() / ("kv_table_tex_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir + "/art");
    // The effect declares artSampler, the same name the material line in the model text uses for
    // its texture; the parameter lookup further down depends on the two agreeing.
    std::ofstream(dir + "/plain.fx")
        << "sampler2D artSampler;\nfloat4x4 WorldViewProjection;\n"
           "float4 mainVS(float3 p : POSITION) : POSITION { return mul(float4(p, 1.0), WorldViewProjection); }\n"
           "float4 mainPS() : COLOR { return 0; }\n"
           "technique T0 { pass P0 { VertexShader = compile vs_2_0 mainVS(); PixelShader = compile ps_2_0 "
           "mainPS(); } }\n";
    // Writes the model text, runs the modelwrite tool on it and returns the result of the shell
    // call, 0 on success. Each call overwrites model.txt, which is fine because the tool has
    // finished by the time std::system returns.
    const auto model = [&](const std::string& out, const std::string& file) {
        std::ofstream(dir + "/model.txt") << "material lit m plain.fx 1 1 1 texture artSampler " << file << "\n"
                                          << "mesh q 0\nquaduv 0 0 1 1 0 0 0 1 1\nnode root - mesh q\n";
        const std::string command =
            KV_BINARY_DIR "/tools/modelwrite " + dir + "/model.txt " + dir + "/" + out + " 2>/dev/null";
        return std::system(command.c_str());
    };
    // Both models are written while neither texture file exists: the tool stores just the name,
    // and the file is first needed when the table loads.
    ASSERT_EQ(model("table.qdm", "art/present.qdt"), 0);
    ASSERT_EQ(model("other.qdm", "art/absent.qdt"), 0);
    {
        // The image is 4 by 2 so that width and height differ; a loader that swapped them would
        // fail the checks at the end.
        Qd::PlaneTexture art;
        art.allocate(4, 2, 1, Qd::PIXELFORMAT_R8G8B8);
        std::memset(art.pixels, 0x80, static_cast<size_t>(art.dataSize()));
        const std::string path = dir + "/art/present.qdt";
        Qd::BufferedFileOutputStream stream(Qd::PureString(path.data(), static_cast<Qd::s32>(path.size())));
        art.writeEngineImage(stream);
        // The stream is closed before the load so that the whole image is on disk when the table
        // reads it.
        stream.close();
    }
    Qd::FileSystem_General files;
    files.setStreamSlots(2);
    std::string error;
    Table t(dir + "/");
    t.setFiles(&files);
    ASSERT_TRUE(t.loadGuiModels("table.qdm", "", error)) << error;
    // The cast gives null both for a material that was not found and for one of another type, so
    // the assertion after it covers the two cases.
    auto* m = dynamic_cast<Qd::EffectMaterial*>(t.tableModel()->findMaterial(Qd::PureString("m", 1)));
    ASSERT_NE(m, nullptr);
    const Qd::s32 sampler = m->findParameter(Qd::PureString("artSampler", 10));
    // A negative index would mean that the parameter is unknown. It has to be ruled out before the
    // cast to size_t, which would turn it into a huge index.
    ASSERT_GE(sampler, 0);
    const auto* art = dynamic_cast<const Qd::PlaneTexture*>(m->parameters[static_cast<size_t>(sampler)].texture);
    ASSERT_NE(art, nullptr) << "the material holds the loaded texture";
    EXPECT_EQ(art->width, 4);
    EXPECT_EQ(art->height, 2);

    Table refused(dir + "/");
    refused.setFiles(&files);
    EXPECT_FALSE(refused.loadGuiModels("other.qdm", "", error));
    EXPECT_NE(error.find("art/absent.qdt: texture missing or unreadable"), std::string::npos) << error;
    // The geometry in other.qdm is the same as in the accepted model, so the refusal comes from
    // the texture alone, and it leaves no table model behind.
    EXPECT_EQ(refused.tableModel(), nullptr);
    std::filesystem::remove_all(dir);
}

// ---- The play table's step

namespace {

// Stands in for the game around the table: questions are answered from the public fields a test
// sets, and commands are appended to calls as text. Comparing that list checks which commands were
// given and their order in one go.
class RecordingHost : public PlayTableHost {
public:
    bool messageBox = false, covered = false, interrupt = false, skip = false;
    Qd::u32 buttons = 0;
    Qd::s32 mode = 0, positionStep = 0, sizeStep = 0;
    Qd::u16 settings = 0;
    std::vector<std::string> calls;

    bool messageBoxOpen() override { return messageBox; }
    bool pauseMenuCovers() override { return covered; }
    bool interrupted() override { return interrupt; }
    Qd::u32 inputButtons(Qd::s32) override { return buttons; }
    // A press is used up by being read: the flag is copied, then cleared, so one press serves one
    // step. Only a press that was really taken is logged.
    bool takeCountdownSkip(Qd::s32 player) override {
        const bool s = skip;
        skip = false;
        if (s)
            calls.push_back("skip " + std::to_string(player));
        return s;
    }
    // The steps are not cleared on reading, so a test that sets them moves the setting again with
    // each further step of the table.
    void displaySettingSteps(Qd::s32& p, Qd::s32& s) override { p = positionStep, s = sizeStep; }
    Qd::u16 displaySettings() override { return settings; }
    void setDisplaySettings(Qd::u16 w) override { settings = w; }
    Qd::s32 gameMode() override { return mode; }
    void showPauseScreen() override { calls.push_back("pause screen"); }
    void stopAllRumble() override { calls.push_back("stop rumble"); }
    void pauseSoundCategory(Qd::s32 c) override { calls.push_back("pause sounds " + std::to_string(c)); }
    void resumeAllSounds() override { calls.push_back("resume sounds"); }
    void showResultScreen(Qd::s64 score, Qd::s32 id) override {
        calls.push_back("result " + std::to_string(score) + " " + std::to_string(id));
    }
    void showHotSeatResult(const std::vector<std::pair<Qd::s32, Qd::s64>>& e) override {
        std::string line = "hot seat";
        for (const auto& [p, s] : e)
            line += " " + std::to_string(p) + ":" + std::to_string(s);
        calls.push_back(line);
    }
};

constexpr float Dt = 1.0f / 240.0f;

// A play table with a long floor and a ball rolling along it, stepped past
// its first second so that the ball counts as under way.
struct RollingTable {
    PlayTable play;
    RecordingHost host;
    // Points to the ball that addBall returned; the fixture does not delete it.
    Physics::Ball* ball = nullptr;

    RollingTable() {
        std::string error;
        const std::vector<Qd::u8> floor = record("cell 0.1\nfloor -1 -4 1 4 6 12 Wood\n");
        EXPECT_TRUE(play.loadPlayfield(floor.data(), floor.size(), error)) << error;
        GLPhysicsMaterial wood;
        wood.restitution = 0.5f;
        wood.staticFriction = 0.2f;
        wood.kineticFriction = 0.1f;
        // Slots 0 and 1 keep their own materials; the wood values go to the slots from 2 upwards.
        for (Qd::s32 slot = 2; slot < Physics::kSurfaceMaterialCount; ++slot)
            play.setMaterial(slot, wood);
        // The centre is one ball radius above zero height, so the ball starts resting on the
        // floor, and z = -3.5 is half a unit inside the edge at -4, which leaves a long way to
        // roll.
        ball = play.addBall({0.0f, Physics::kBallRadius, -3.5f}, error);
        EXPECT_NE(ball, nullptr) << error;
        play.setHost(&host);
        // 250 steps of 1/240 s make about 1.04 s, just past the first second. Shortening this loop
        // would leave the ball not yet under way, and the countdown would end at once.
        for (int i = 0; i < 250; ++i)
            play.step(Dt, 1.0f);
        // Whatever the warm-up produced is dropped, so each test sees only the calls it causes
        // itself.
        host.calls.clear();
    }
};

} // namespace

TEST(PlayTableStep, AfterAMessageBoxTheCountdownShowsThreeTwoOneWhileThePhysicsWaits) {
    RollingTable t;
    const float before = t.play.playTime();
    t.host.messageBox = true;
    EXPECT_FALSE(t.play.step(Dt, 1.0f));
    // The step with the open box sets the countdown to its full length and already takes one off,
    // hence one less than CountdownSteps.
    EXPECT_EQ(t.play.countdown(), PlayTable::CountdownSteps - 1);
    EXPECT_EQ(t.host.calls, (std::vector<std::string>{"stop rumble", "pause sounds 0", "pause sounds 1"}));
    t.host.messageBox = false;
    t.host.calls.clear();

    const float z = t.ball->position.z;
    std::vector<Qd::s32> digits;
    int steps = 0;
    // The countdown goes from CountdownSteps - 1 down to -1, which takes exactly CountdownSteps
    // steps. The limit of 400 only keeps a countdown that never ends from hanging the test.
    while (t.play.countdown() >= 0 && steps < 400) {
        EXPECT_FALSE(t.play.step(Dt, 2.0f));
        ++steps;
        // A digit is noted only when it changes, so the list holds the sequence and not one entry
        // per step. The closing -1 is read after the last step, when no digit is shown any more.
        if (digits.empty() || digits.back() != t.play.countdownDigit())
            digits.push_back(t.play.countdownDigit());
    }
    EXPECT_EQ(steps, PlayTable::CountdownSteps);
    EXPECT_EQ(digits, (std::vector<Qd::s32>{3, 2, 1, -1}));
    // Exact comparison is intended: the ball must not have moved at all, not even by a rounding
    // error. The step that reaches -1 still returns false, and the physics runs again only in the
    // step after it.
    EXPECT_EQ(t.ball->position.z, z) << "the physics waits while the countdown runs";
    EXPECT_EQ(t.play.playTime(), before) << "no play time while the countdown runs";
    EXPECT_TRUE(t.host.calls.empty());

    // Running again: sounds resume; play time grows by the unscaled time.
    EXPECT_TRUE(t.play.step(Dt, 2.0f));
    EXPECT_EQ(t.host.calls, (std::vector<std::string>{"resume sounds"}));
    // The step is made at speed 2, yet play time grows by one Dt and not by two.
    EXPECT_FLOAT_EQ(t.play.playTime(), before + Dt);
    EXPECT_NE(t.ball->position.z, z);
}

TEST(PlayTableStep, TheSkipPressEndsTheCountdownInTheSameStep) {
    RollingTable t;
    t.host.covered = true;
    // Unlike the message box, the covering menu holds the countdown at its full length: it begins
    // to fall only with the first step after the menu is gone.
    t.play.step(Dt, 1.0f);
    EXPECT_EQ(t.play.countdown(), PlayTable::CountdownSteps) << "covered by the pause menu it stays";
    EXPECT_FALSE(t.play.isLive());
    t.host.covered = false;
    t.play.step(Dt, 1.0f);
    EXPECT_EQ(t.play.countdownDigit(), 3);
    t.host.skip = true;
    // A true result means that this step also ran the game, so no step is lost between the press
    // and the restart.
    EXPECT_TRUE(t.play.step(Dt, 1.0f));
    EXPECT_EQ(t.play.countdown(), -1);
    EXPECT_EQ(t.play.countdownDigit(), -1);
    EXPECT_TRUE(t.play.isLive());
}

TEST(PlayTableStep, WithoutABallUnderWayTheCountdownEndsAtOnce) {
    // A bare table without playfield or ball: the message box pauses it as usual, but the very
    // next step runs.
    PlayTable play;
    RecordingHost host;
    play.setHost(&host);
    host.messageBox = true;
    play.step(Dt, 1.0f);
    host.messageBox = false;
    EXPECT_TRUE(play.step(Dt, 1.0f));
    EXPECT_EQ(play.countdown(), -1);
}

TEST(PlayTableStep, InterruptionsShowThePauseScreenOnTheMainTableOnly) {
    for (bool main : {true, false}) {
        PlayTable play;
        RecordingHost host;
        MainThreadCalls calls;
        play.setHost(&host);
        play.setMainTable(main, &calls);
        host.buttons = PlayTable::PauseButton;
        EXPECT_FALSE(play.step(Dt, 1.0f));
        // The button is released so that the second interruption can come from the lost focus
        // alone. That flag is used up by one step, as the third step runs without anything being
        // reset.
        host.buttons = 0;
        play.setFocusLost();
        EXPECT_FALSE(play.step(Dt, 1.0f));
        EXPECT_TRUE(play.step(Dt, 1.0f));
        // The second interruption adds the pause screen and the rumble stop but no sound calls,
        // because the sounds are already paused. They are resumed once, by the step that runs
        // again.
        if (main)
            EXPECT_EQ(host.calls, (std::vector<std::string>{"pause screen", "stop rumble", "pause sounds 0",
                                                             "pause sounds 1", "pause screen", "stop rumble",
                                                             "resume sounds"}));
        else
            EXPECT_TRUE(host.calls.empty()) << "the second table shows no screen and leaves the rest to the main thread";
    }
}

// Only the worker touches the second table and its host while it runs, and only this thread
// touches mainHost; the posted calls are the one object both threads use.
TEST(PlayTableStep, TheSecondTablePostsRumbleAndSoundsToTheMainThread) {
    PlayTable second;
    RecordingHost secondHost, mainHost;
    MainThreadCalls calls;
    second.setHost(&secondHost);
    second.setMainTable(false, &calls);
    secondHost.messageBox = true;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            second.step(Dt, 1.0f);
    });
    // The main thread runs what was posted while the second table steps.
    for (int i = 0; i < 50; ++i)
        calls.run(mainHost);
    worker.join();
    // One more run after the join picks up what was posted after the loop's last pass. Without it
    // the count below would depend on how the threads were scheduled.
    calls.run(mainHost);
    EXPECT_TRUE(secondHost.calls.empty());
    ASSERT_GE(mainHost.calls.size(), 3u);
    EXPECT_EQ(mainHost.calls[0], "stop rumble");
    EXPECT_EQ(mainHost.calls[1], "pause sounds 0");
    EXPECT_EQ(mainHost.calls[2], "pause sounds 1");
    // How often the calls repeat depends on how posting and running interleave, so beyond the
    // first three only their kind is checked.
    for (const std::string& c : mainHost.calls)
        EXPECT_TRUE(c == "stop rumble" || c.rfind("pause sounds", 0) == 0) << c;
    // The latest sound request wins.
    calls.postPauseSounds();
    // This request replaces the pause still waiting to be run, so a single run yields the resume
    // and nothing of the pause.
    calls.postResumeSounds();
    mainHost.calls.clear();
    calls.run(mainHost);
    EXPECT_EQ(mainHost.calls, (std::vector<std::string>{"resume sounds"}));
}

// Positions run from 0 to 4 and sizes from 0 to 3, wrapping at both ends: position 4 plus 1 gives
// 0, position 0 minus 1 gives 4, size 0 minus 1 gives 3 and size 3 plus 1 gives 0. The last case
// changes both without wrapping.
TEST(PlayTableStep, DisplaySettingShortcutsWrap) {
    struct Case {
        Qd::s32 position, size, positionStep, sizeStep, newPosition, newSize;
    } cases[] = {
        {4, 2, 1, 0, 0, 2},
        {0, 0, 0, -1, 0, 3},
        {0, 3, -1, 1, 4, 0},
        {2, 1, 1, 1, 3, 2},
    };
    for (const Case& c : cases) {
        PlayTable play;
        RecordingHost host;
        play.setHost(&host);
        Qd::HudDisplaySettings s;
        s.position = c.position;
        s.size = c.size;
        // The picture setting is packed into the same word as position and size; it is set to a
        // value other than zero to show that the shortcuts leave it alone.
        s.pipSetting = 1;
        host.settings = Qd::hudPackDisplaySettings(s);
        host.positionStep = c.positionStep;
        host.sizeStep = c.sizeStep;
        play.step(Dt, 1.0f);
        Qd::HudDisplaySettings out;
        Qd::hudUnpackDisplaySettings(out, host.settings);
        EXPECT_EQ(out.position, c.newPosition);
        EXPECT_EQ(out.size, c.newSize);
        EXPECT_EQ(out.pipSetting, 1);
    }
}

TEST(PlayTableGame, GameOverAndInvalidation) {
    PlayTable play;
    RecordingHost host;
    play.setHost(&host);
    // The id comes back as the second number of the result call, "result 12345 7".
    play.tableId = 7;
    play.resetGameState();
    EXPECT_TRUE(play.gameRunning());
    play.invalidateChallenge(1);
    EXPECT_TRUE(play.messagePending());
    play.invalidateChallenge(2);
    EXPECT_EQ(play.invalidationCause(), 2) << "a second cause replaces the first";
    play.onGameOver(12345, 1, 0);
    EXPECT_FALSE(play.gameRunning());
    EXPECT_TRUE(play.gameOverShown());
    EXPECT_EQ(host.calls, (std::vector<std::string>{"result 12345 7"}));
    // The result screen takes over from a message box.
    host.messageBox = true;
    // An open message box would normally hold the step and return false; while the game over is
    // shown the step goes through.
    EXPECT_TRUE(play.step(Dt, 1.0f));
    play.clearGameOver();
    EXPECT_FALSE(play.gameOverShown());

    host.calls.clear();
    const Qd::s64 scores[4] = {10, 20, 30, 40};
    play.onHotSeatGameOver(3, scores);
    // Three players use the first three of the four scores. Five players are more than there are
    // scores, and that call shows nothing: the list holds only the line from the first one.
    play.onHotSeatGameOver(5, scores);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"hot seat 3:30 2:20 1:10"}));
}

TEST(PlayTableGame, SnapshotPartBytesAndTheRestoredCountdown) {
    // The game part, little-endian: running, score, player, cause, pending.
    const std::vector<Qd::u8> golden = {0x01, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x02,
                                        0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // One byte for running, eight for the score, four each for player and cause and one for
    // pending make 18. The score bytes 08 to 01 read as 0x0102030405060708, and four FF bytes as
    // the cause -1.
    ASSERT_EQ(golden.size(), PlayTable::GamePartBytes);
    PlayTable first;
    std::vector<Qd::u8> buffer(1 << 16);
    DataBufferStream out;
    out.openRaw(buffer.data(), static_cast<Qd::u32>(buffer.size()));
    first.writeState(out);
    ASSERT_TRUE(out.intact());
    // The trophy state follows the game part.
    const Qd::u32 tablePart = out.position - PlayTable::GamePartBytes - Table::TrophyStateBytes;
    std::copy(golden.begin(), golden.end(), buffer.begin() + tablePart);

    PlayTable second;
    DataBufferStream in;
    // The reader is given only the bytes written, not the whole buffer, so that reading past the
    // end of the state cannot go unnoticed.
    in.openRaw(buffer.data(), out.position);
    std::string error;
    ASSERT_TRUE(second.readState(in, 13, error)) << error;
    EXPECT_TRUE(second.gameRunning());
    EXPECT_EQ(second.sampledScore(), 0x0102030405060708);
    EXPECT_EQ(second.currentPlayer, 2);
    EXPECT_EQ(second.invalidationCause(), -1);
    EXPECT_EQ(second.countdown(), PlayTable::CountdownSteps) << "a restored game resumes with the countdown";

    std::vector<Qd::u8> again(1 << 16);
    DataBufferStream out2;
    out2.openRaw(again.data(), static_cast<Qd::u32>(again.size()));
    second.writeState(out2);
    ASSERT_EQ(out2.position, out.position);
    // Writing the restored table gives the same 18 bytes at the same place, so nothing of the game
    // part is lost or altered on the way through.
    EXPECT_TRUE(std::equal(golden.begin(), golden.end(), again.begin() + tablePart));

    // The model side's section ends the state, after its length word.
    Qd::u32 lengthAt = 0;
    // Finds the length word by its value: it must equal the number of bytes from behind itself to
    // the end of the state. Each byte offset is tried, since the word need not be aligned, and a
    // later match replaces an earlier one.
    for (Qd::u32 at = 0; at + 4 <= tablePart; ++at) {
        Qd::u32 v;
        std::memcpy(&v, buffer.data() + at, 4);
        if (v == out.position - at - 4)
            lengthAt = at;
    }
    // Zero is the starting value, so it stands for no match.
    ASSERT_GT(lengthAt, 0u);
    // Cut inside the game part (its length word told so): refused. Cut at
    // its start (a state written before it existed): the game defaults.
    // Cut inside the trophy state: refused; at its start: no trophy.
    constexpr Qd::u32 T = Table::TrophyStateBytes;
    // Cuts are counted from the end, where the trophy state lies. T + 1 to T + 17 remove part of
    // the 18 game bytes, the last leaving a single one, and T + GamePartBytes removes the part as
    // a whole.
    for (Qd::u32 cut : {1u, 5u, T, T + 1u, T + 5u, T + 9u, T + 17u, T + PlayTable::GamePartBytes}) {
        std::vector<Qd::u8> shorter(buffer.begin(), buffer.begin() + (out.position - cut));
        Qd::u32 length;
        std::memcpy(&length, shorter.data() + lengthAt, 4);
        // The length word is lowered by the same amount, so the section agrees with the shorter
        // buffer. Otherwise the length itself could cause the refusal, and the checks for a cut
        // part would not be reached.
        length -= cut;
        std::memcpy(shorter.data() + lengthAt, &length, 4);
        PlayTable third;
        DataBufferStream shortIn;
        shortIn.openRaw(shorter.data(), static_cast<Qd::u32>(shorter.size()));
        const bool read = third.readState(shortIn, 13, error);
        if (cut == T + PlayTable::GamePartBytes) {
            EXPECT_TRUE(read) << error;
            EXPECT_FALSE(third.gameRunning());
            // The countdown is set by the restore itself and not by the game part, so it is there
            // even when that part is absent.
            EXPECT_EQ(third.countdown(), PlayTable::CountdownSteps);
        } else if (cut == T) {
            EXPECT_TRUE(read) << error;
            EXPECT_TRUE(third.gameRunning());
            // The golden game part is intact here, so the game is running, and only the trophy
            // falls back to -1 for none.
            EXPECT_EQ(third.shownTrophy(), -1);
        } else if (cut < T) {
            EXPECT_FALSE(read) << cut;
            EXPECT_NE(error.find("trophy state is cut short"), std::string::npos) << error;
        } else {
            EXPECT_FALSE(read) << cut;
            EXPECT_NE(error.find("game state is cut short"), std::string::npos) << error;
        }
    }
}
