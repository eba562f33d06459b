// The demo table's cameras in the headless run: the pad's view button goes
// through the input record to the camera manager, whose choice steps
// through the table's views, the play table's view follows it, and a
// snapshot carries the choice into a fresh run.
#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "logic/table/gl_table.h"
#include "table/cameras/cameras.h"
#include "table/session/table_session.h"
#include "table/play/table_camera_view.h"
#include "table/scene/headless_run_sides.h"
#include "table/scene/play_table.h"
#include "tests/table/table_doubles.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
const std::string DemoFolder = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string DemoPackage = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo.qdp";
const std::string DemoInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";
const Qd::s32 DemoEndFrame = 11031;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The headless sides, with the view camera moved every frame as the game's
// frame moves it.
class CameraSides : public HeadlessRunSides {
public:
    void attach(PhysicsPlayTable& play, GLTable& table) override {
        HeadlessRunSides::attach(play, table);
        play_ = static_cast<PlayTable*>(&play);
        table_ = &table;
    }
    void afterFrame(GLTable& table, float dt) override {
        HeadlessRunSides::afterFrame(table, dt);
        play_->updateCamera(TableSession::FrameTime);
    }

    CameraManagerNG* manager() const {
        return dynamic_cast<CameraManagerNG*>(table_->findObjectByOwnName(GLStr::fromText("Cameras")));
    }
    // The world position of a camera node of the table model.
    std::vector<float> nodePosition(const char* name) const {
        const Qd::PureString text(name, static_cast<Qd::s32>(std::strlen(name)));
        const CameraNode n = readCameraNode(findCameraPair(*play_->tableModel(), text).node);
        return {n.world.m[3][0], n.world.m[3][1], n.world.m[3][2]};
    }
    // The world position of any node of the table model.
    std::vector<float> nodeWorld(const char* name) const {
        Qd::Fp::Space* n = play_->tableModel()->findNode(Qd::PureString(name, static_cast<Qd::s32>(std::strlen(name))));
        if (!n)
            return {0.0f, 0.0f, 0.0f};
        const Qd::Matrix_float& w = n->getWorldMatrix();
        return {w.m[3][0], w.m[3][1], w.m[3][2]};
    }
    std::vector<float> viewPosition() const {
        const CameraView v = play_->currentView();
        return {v.matrix.m[3][0], v.matrix.m[3][1], v.matrix.m[3][2]};
    }
    float distanceTo(const char* node) const {
        const std::vector<float> a = viewPosition(), b = nodePosition(node);
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }

    PlayTable* play_ = nullptr;
    GLTable* table_ = nullptr;
};

// A game started, then the view button pressed for `hold` frames at each
// of `presses`.
std::vector<TableScriptEvent> script(const std::vector<Qd::s32>& presses, Qd::s32 hold = 8) {
    std::vector<TableScriptEvent> events = {{10, "start", true}, {12, "start", false}};
    for (Qd::s32 at : presses) {
        events.emplace_back(at, "view", true, "pad", "X");
        events.emplace_back(at + hold, "view", false, "pad", "X");
    }
    return events;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class DemoCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTableDoubleTypes(false);
        KV_NEEDS_GAME_DATA(DemoPackage);
    }
    void open(TableSession& run, const std::vector<TableScriptEvent>& events) {
        std::string error;
        ASSERT_TRUE(run.open(DemoFolder, error)) << error;
        run.setEvents(events);
    }
};

TEST_F(DemoCameraTest, ViewButtonStepsThroughTheViews) {
    CameraSides sides;
    TableSession run(&sides);
    open(run, script({300, 900, 1500}));
    run.enableTrace();
    ASSERT_NE(sides.manager(), nullptr);
    // Half a second after each press the view has settled on the camera
    // node of the new choice (the ball lies in the plunger lane, below the
    // low dummy: the ball view uses its near camera).
    struct Step {
        Qd::s32 frame;
        Qd::s64 actual;
        const char* node;
    };
    const Step steps[] = {
        {290, 0, "camera"},
        {890, 1, "camera_low"},
        {1490, 2, "camera_follow_near"},
        {2090, 0, "camera"},
    };
    for (const Step& s : steps) {
        run.runTo(s.frame);
        EXPECT_EQ(sides.manager()->Actual, s.actual) << "frame " << s.frame;
        EXPECT_LT(sides.distanceTo(s.node), 1e-3f) << "frame " << s.frame << " view on " << s.node;
        EXPECT_EQ(sides.play_->tableCamera()->refusals(), 0) << sides.play_->tableCamera()->lastRefusal();
    }
    EXPECT_EQ(count(run.trace(), " Cameras cameraJustPressed "), 3u);
}

TEST_F(DemoCameraTest, LongHoldChangesNoCamera) {
    // Held for half a second: the special view while held, no camera
    // change on release.
    CameraSides sides;
    TableSession run(&sides);
    open(run, script({300}, 120));
    run.enableTrace();
    run.runTo(400);
    ASSERT_NE(sides.manager(), nullptr);
    EXPECT_EQ(sides.manager()->specialViewActive, 1);
    run.runTo(500);
    EXPECT_EQ(sides.manager()->specialViewActive, 0);
    EXPECT_EQ(sides.manager()->Actual, 0);
    EXPECT_EQ(count(run.trace(), " Cameras cameraJustPressed "), 0u);
    EXPECT_LT(sides.distanceTo("camera"), 1e-3f);
}

TEST_F(DemoCameraTest, SnapshotCarriesTheChoice) {
    // The demo game with the low view chosen early; saved after the choice
    // and continued in a fresh run to the end of the game, whose reset reads
    // the stored choice back.
    std::vector<TableScriptEvent> events;
    std::string error;
    ASSERT_TRUE(glParseTableScript(readText(DemoInput), events, error)) << error;
    events.emplace_back(300, "view", true, "pad", "X");
    events.emplace_back(308, "view", false, "pad", "X");
    std::stable_sort(events.begin(), events.end(),
                     [](const TableScriptEvent& a, const TableScriptEvent& b) { return a.frame < b.frame; });
    CameraSides whole;
    TableSession uninterrupted(&whole);
    open(uninterrupted, events);
    uninterrupted.runTo(DemoEndFrame);

    CameraSides first, second;
    TableSession saved(&first);
    open(saved, events);
    saved.runTo(600);
    ASSERT_EQ(first.manager()->Actual, 1);
    std::vector<Qd::u8> image;
    ASSERT_TRUE(saved.saveSnapshot(image, error)) << error;

    TableSession resumed(&second);
    open(resumed, events);
    ASSERT_TRUE(resumed.restoreSnapshot(image, error)) << error;
    // The restore shows the restored choice at once.
    EXPECT_EQ(second.manager()->Actual, 1);
    EXPECT_LT(second.distanceTo("camera_low"), 1e-3f);
    resumed.runTo(DemoEndFrame);
    EXPECT_EQ(resumed.reports(), uninterrupted.reports());
    ASSERT_FALSE(uninterrupted.reports().empty());
    EXPECT_EQ(uninterrupted.reports().back(), "game over at frame 10999: score 5840");
    EXPECT_EQ(resumed.stateHash(), uninterrupted.stateHash());
    EXPECT_EQ(second.manager()->Actual, 1) << "the game's end keeps the choice";
}

// A nudge moves the table (its model's root, and every node under it) under
// a view that stands still, by the bump's (1 - cos) / 2 of its 1 cm for the
// bump's 2 pi / 50 s, and the table comes back; the same game without the
// nudge keeps its table where it was.
TEST_F(DemoCameraTest, ANudgeMovesTheTableUnderTheView) {
    const std::vector<TableScriptEvent> game = {
        {10, "start", true}, {12, "start", false}, {40, "plunger", true}, {90, "plunger", false}};
    std::vector<TableScriptEvent> nudged = game;
    nudged.emplace_back(400, "nudge_left", true);
    nudged.emplace_back(404, "nudge_left", false);
    CameraSides stillSides, nudgedSides;
    TableSession still(&stillSides), moved(&nudgedSides);
    open(still, game);
    open(moved, nudged);
    auto distance = [](const std::vector<float>& a, const std::vector<float>& b) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    };
    float most = 0.0f, viewMoved = 0.0f;
    Qd::s32 movedFrames = 0;
    for (Qd::s32 f = 400; f < 480; ++f) {
        still.runTo(f);
        moved.runTo(f);
        // A bumper's place as the view sees it.
        const std::vector<float> a = stillSides.nodeWorld("BumperLeft"), b = nudgedSides.nodeWorld("BumperLeft");
        const std::vector<float> va = stillSides.viewPosition(), vb = nudgedSides.viewPosition();
        const std::vector<float> seenA = {a[0] - va[0], a[1] - va[1], a[2] - va[2]};
        const std::vector<float> seenB = {b[0] - vb[0], b[1] - vb[1], b[2] - vb[2]};
        const float d = distance(seenA, seenB);
        viewMoved = std::max(viewMoved, distance(va, vb));
        most = std::max(most, d);
        if (d > 1e-6f)
            ++movedFrames;
        if (f >= 470) {
            EXPECT_LT(d, 1e-6f) << "frame " << f << ": the bump is over";
        }
    }
    EXPECT_GT(most, 0.0095f) << "the table moves by the bump's full centimetre";
    EXPECT_LT(most, 0.0105f);
    EXPECT_LT(viewMoved, 1e-6f) << "the view stands still";
    EXPECT_GT(movedFrames, 20) << "about 30 frames of bump";
    EXPECT_LT(movedFrames, 40);
}
} // namespace
