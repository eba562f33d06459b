// The table HUD over a GUI model: the nodes the start pass keeps and hides,
// their placement from the layout (panel, icons, text plane, countdown,
// operator menu, hot-seat bars) and the click rectangles the input reads.
#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/io/file_system_general.h"
#include "engine/io/input_stream.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "engine/scene/type_info.h"
#include "table/input/input_state.h"
#include "table/scene/table_hud.h"
#include "table/util/hud_layout.h"
#include "tools/modelwrite/model_bytes.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <cstring>
#include <memory>

namespace {

using Qd::Fp::Space;

void ensureTypes()
{
    static bool built = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        Qd::qdAttachModelTypes();
        Qd::qdRegisterSceneTypes();
        Qd::TypeInfo::buildTree();
        return true;
    }();
    (void)built;
}

const char* const kNodes[] = {"dmx_back",          "dotMatrix",         "icon_cam",         "icon_pause",
                              "icon_cam_select",   "icon_pause_select", "icon_left",        "icon_right",
                              "icon_ok",           "icon_cancel",       "rectangle_counter", "multi_bg_line",
                              "plane_multi_text",  "multi_arrow_red",   "multi_arrow_green", "multi_arrow_blue",
                              "multi_arrow_yellow", "dummy_icon_launch", "dummy_nudge_left", "dummy_nudge_right"};

// A GUI model: a camera at the root with every HUD node under it, less the
// one named by `without`.
std::unique_ptr<Qd::Fp::Model> guiModel(const std::string& without = {}, bool camera = true)
{
    ensureTypes();
    ModelWrite::Model m;
    m.root.name = "guicam";
    if (camera) {
        m.root.typeId = 0x1202;
        ModelWrite::Out lens;
        for (float f : {0.8f, 1.7777778f, 0.1f, 1000.0f})
            lens.f(f);
        m.root.tail = lens.b;
    }
    for (const char* name : kNodes)
        if (without != name) {
            ModelWrite::Node n;
            n.name = name;
            m.root.children.push_back(n);
        }
    const std::vector<Qd::u8> bytes = ModelWrite::write(m);
    auto model = std::make_unique<Qd::Fp::Model>(Qd::PureString("tablegui.qdm", 12));
    Qd::MemoryInputStream in(bytes.data(), static_cast<Qd::s32>(bytes.size()));
    Qd::Fp::Model::readHeader(in);
    Qd::Fp::Model::read(Qd::PureString("tablegui.qdm", 12), *model, in, nullptr);
    return model;
}

const Qd::Matrix_float& local(Space* node) { return dynamic_cast<Qd::Fp::Transformable&>(*node).getLocalMatrix(); }

// The GUI-space position of a canvas pixel on a canvas.
float unitX(float px, float width) { return (px - width * 0.5f) * TableHud::PixelUnits + 0.005f; }
float unitY(float py, float height) { return (height * 0.5f - py) * TableHud::PixelUnits + 0.005f; }

struct Hud {
    std::unique_ptr<Qd::Fp::Model> model = guiModel();
    TableHud hud;
    Hud()
    {
        std::string error;
        EXPECT_TRUE(hud.setUp(model.get(), error)) << error;
    }
};

} // namespace

TEST(TableHud, TheStartPassKeepsTheNodesHidesTheLaterOnesAndRefusesAModelWithoutARequiredOne)
{
    Hud h;
    ASSERT_TRUE(h.hud.ready());
    EXPECT_NE(h.hud.camera(), nullptr);
    EXPECT_EQ(h.hud.pipNode(), nullptr) << "the picture-in-picture node is optional";
    for (const char* name : {"multi_bg_line", "plane_multi_text", "icon_cam_select", "icon_pause_select", "icon_left",
                             "icon_right", "icon_ok", "icon_cancel", "multi_arrow_red", "multi_arrow_yellow",
                             "rectangle_counter"})
        EXPECT_EQ(h.model->findNode(Qd::PureString(name, static_cast<Qd::s32>(std::strlen(name))))->visible, 0)
            << name;
    EXPECT_EQ(h.hud.dotMatrixNode()->visible, 1);

    // Required nodes and the camera; "dmx_back" may be missing.
    for (const char* missing : {"dotMatrix", "rectangle_counter", "icon_pause", "multi_arrow_blue", "dummy_nudge_right"}) {
        auto model = guiModel(missing);
        TableHud hud;
        std::string error;
        EXPECT_FALSE(hud.setUp(model.get(), error)) << missing;
        EXPECT_NE(error.find(missing), std::string::npos) << error;
        EXPECT_FALSE(hud.ready());
        EXPECT_EQ(hud.model(), nullptr);
        EXPECT_FALSE(hud.layout(TableHudFrame{}));
    }
    auto noBack = guiModel("dmx_back");
    TableHud hud;
    std::string error;
    EXPECT_TRUE(hud.setUp(noBack.get(), error)) << error;
    auto noCamera = guiModel({}, false);
    EXPECT_FALSE(hud.setUp(noCamera.get(), error));
    EXPECT_NE(error.find("camera"), std::string::npos) << error;
    EXPECT_FALSE(hud.setUp(nullptr, error));
}

TEST(TableHud, TheDefaultLayoutPlacesPanelIconsAndClickRectanglesOnTheCanvas)
{
    Hud h;
    TableHudFrame f; // 1280 x 720, default settings word: top left, size 2
    ASSERT_TRUE(f.hudOff == false);
    EXPECT_TRUE(h.hud.layout(f));

    // The camera looks at the canvas: half its width spans tan(fov / 2).
    const Qd::Fp::PerspectiveCamera& cam = *h.hud.camera();
    const float depth = 0.005f * 1280.0f / std::tan(0.4f);
    EXPECT_NEAR(cam.frustum.aspect, 1280.0f / 720.0f, 1e-6f);
    float zNear = 0, zFar = 0;
    cam.frustum.getNearFar(zNear, zFar);
    EXPECT_NEAR(zNear, 0.99f * depth, 1e-3f);
    EXPECT_NEAR(zFar, 1000.0f * depth, 1.0f);

    // Panel 262 x 70 at (64, 36), scale 262 / 512.
    float panel[4];
    h.hud.panelRect(panel);
    EXPECT_EQ(h.hud.panelSize(), 2);
    EXPECT_FLOAT_EQ(panel[0], 64.0f);
    EXPECT_FLOAT_EQ(panel[1], 36.0f);
    EXPECT_FLOAT_EQ(panel[2], 262.0f);
    EXPECT_FLOAT_EQ(panel[3], 70.0f);
    const Qd::Matrix_float& dm = local(h.hud.dotMatrixNode());
    EXPECT_NEAR(dm.m[3][0], unitX(64, 1280), 1e-5f);
    EXPECT_NEAR(dm.m[3][1], unitY(36, 720), 1e-5f);
    EXPECT_NEAR(dm.m[3][2], -depth, 1e-4f);
    EXPECT_NEAR(dm.m[0][0], 262.0f / 512.0f, 1e-6f);
    EXPECT_NEAR(dm.m[1][1], 262.0f / 512.0f, 1e-6f);

    // Icons: pause (1142, 36), camera (1058, 36); their rectangles 74 pixels.
    EXPECT_EQ(h.hud.pauseIcon()->visible, 1);
    EXPECT_NEAR(local(h.hud.pauseIcon()).m[3][0], unitX(1142, 1280), 1e-5f);
    EXPECT_NEAR(local(h.hud.cameraIcon()).m[3][0], unitX(1058, 1280), 1e-5f);
    EXPECT_FLOAT_EQ(pauseTouchRect[0], 1142.0f / 1280.0f);
    EXPECT_FLOAT_EQ(pauseTouchRect[1], 1216.0f / 1280.0f);
    EXPECT_FLOAT_EQ(pauseTouchRect[2], 36.0f / 720.0f);
    EXPECT_FLOAT_EQ(pauseTouchRect[3], 110.0f / 720.0f);
    EXPECT_FLOAT_EQ(viewTouchRect[0], 1058.0f / 1280.0f);
    EXPECT_FLOAT_EQ(viewTouchRect[1], 1132.0f / 1280.0f);

    // The text plane shows only in the in-game layer's state 3.
    EXPECT_EQ(h.hud.textPlane()->visible, 0);
    f.hudLayerState = 3;
    h.hud.layout(f);
    EXPECT_EQ(h.hud.textPlane()->visible, 1);
    EXPECT_NEAR(local(h.hud.textPlane()).m[3][1], unitY(108, 720), 1e-5f);

    // Launch dummy (1142, 370); no nudge dummies without the mask.
    EXPECT_NEAR(local(h.hud.launchDummy()).m[3][1], unitY(370, 720), 1e-5f);
    EXPECT_EQ(h.hud.nudgeDummy(0)->visible, 0);
    f.nudgeMask = Qd::HudNudgeLeft;
    h.hud.layout(f);
    EXPECT_EQ(h.hud.nudgeDummy(0)->visible, 1);
    EXPECT_NEAR(local(h.hud.nudgeDummy(0)).m[3][0], unitX(64 + 170, 1280), 1e-5f);

    // Switched off: laid out but not drawn. Size 0: no panel.
    f.hudOff = true;
    EXPECT_FALSE(h.hud.layout(f));
    f.hudOff = false;
    f.displaySettings = 24592 & ~(3 << 3);
    h.hud.layout(f);
    EXPECT_EQ(h.hud.panelSize(), 0);
    EXPECT_EQ(h.hud.dotMatrixNode()->visible, 0);
}

TEST(TableHud, LargeScreensDoubleTheIconsAndTurnedScreensTurnTheRectangles)
{
    Hud h;
    TableHudFrame f;
    f.screenWidth = 1920;
    f.screenHeight = 1080;
    h.hud.layout(f);
    // Margins 96 x 54; pause icon at R - 148.
    EXPECT_FLOAT_EQ(pauseTouchRect[0], float(1920 - 96 - 148) / 1920.0f);
    EXPECT_FLOAT_EQ(pauseTouchRect[1], float(1920 - 96) / 1920.0f);
    EXPECT_FLOAT_EQ(pauseTouchRect[3], float(54 + 148) / 1080.0f);
    EXPECT_NEAR(local(h.hud.pauseIcon()).m[0][0], 2.0f, 1e-6f) << "node scale doubles";
    float panel[4];
    h.hud.panelRect(panel);
    EXPECT_FLOAT_EQ(panel[2], 524.0f);

    // Orientation 2: the anchor is turned to (CW - x, CH - y) and the icon
    // extends towards -x and -y; the node turns half round.
    f.orientation = 2;
    h.hud.layout(f);
    const float ax = float(96 + 148), ay = float(1080 - 54);
    EXPECT_FLOAT_EQ(pauseTouchRect[0], (ax - 148.0f) / 1920.0f);
    EXPECT_FLOAT_EQ(pauseTouchRect[1], ax / 1920.0f);
    EXPECT_FLOAT_EQ(pauseTouchRect[2], (ay - 148.0f) / 1080.0f);
    EXPECT_FLOAT_EQ(pauseTouchRect[3], ay / 1080.0f);
    EXPECT_NEAR(local(h.hud.pauseIcon()).m[0][0], -2.0f, 1e-6f);
    // The panel's rectangle lies left of and above its turned anchor.
    h.hud.panelRect(panel);
    EXPECT_FLOAT_EQ(panel[0], float(1920 - 96 - 524));
    EXPECT_FLOAT_EQ(panel[1], float(1080 - 54 - 140));
}

TEST(TableHud, TheCountdownShowsAtTheCentreOfItsHalfScaledAndTurned)
{
    struct Case {
        Qd::s32 viewport;
        float fx;
    } cases[] = {{0, 0.5f}, {1, 0.25f}, {2, 0.75f}};
    for (const Case& c : cases) {
        Hud h;
        TableHudFrame f;
        f.viewport = c.viewport;
        f.countdownDigit = 2;
        f.countdownSize = 0.25f;
        h.hud.layout(f);
        Space* counter = h.hud.counterNode();
        ASSERT_EQ(counter->visible, 1) << c.viewport;
        const Qd::Matrix_float& m = local(counter);
        EXPECT_NEAR(m.m[3][0], (c.fx - 0.5f) * 1280.0f * 0.01f + 0.005f, 1e-5f) << c.viewport;
        EXPECT_NEAR(m.m[3][1], 0.005f, 1e-5f);
        // A quarter turn of the scaled node: x axis along y.
        EXPECT_NEAR(m.m[0][0], 0.0f, 1e-6f);
        EXPECT_NEAR(std::fabs(m.m[0][1]), 0.25f, 1e-6f);
        f.countdownDigit = -1;
        h.hud.layout(f);
        EXPECT_EQ(counter->visible, 0);
    }
}

TEST(TableHud, TheOperatorMenuCentresItsPanelAndTakesTheIconsAway)
{
    Hud h;
    TableHudFrame f;
    f.menuInputMode = 1;
    f.playerBarTable = true;
    h.hud.layout(f);
    // Size 3: (128 x 3 + 6) x (32 x 3 + 6) centred on 1280 x 720.
    float panel[4];
    h.hud.panelRect(panel);
    EXPECT_EQ(h.hud.panelSize(), 3);
    EXPECT_FLOAT_EQ(panel[0], float((1280 - 390) / 2));
    EXPECT_FLOAT_EQ(panel[1], float((720 - 102) / 2));
    EXPECT_EQ(h.hud.backNode()->visible, 1);
    EXPECT_EQ(h.hud.cameraIcon()->visible, 0);
    EXPECT_EQ(h.hud.pauseIcon()->visible, 0);
    EXPECT_FLOAT_EQ(viewTouchRect[0], -1.0f);
    EXPECT_FLOAT_EQ(pauseTouchRect[0], -1.0f);
    // No extent is left from the icons' last place: nothing on the screen is inside.
    EXPECT_LT(viewTouchRect[1], 0.0f);
    EXPECT_LT(pauseTouchRect[1], 0.0f);

    // A table of split screen (an initials entry takes the same mode):
    // centred on its own half, whole inside it.
    for (Qd::s32 half : {1, 2}) {
        f.viewport = half;
        h.hud.layout(f);
        h.hud.panelRect(panel);
        const float left = half == 1 ? 0.0f : 640.0f;
        EXPECT_FLOAT_EQ(panel[0], left + float((640 - 390) / 2)) << half;
        EXPECT_FLOAT_EQ(panel[1], float((720 - 102) / 2)) << half;
        EXPECT_GE(panel[0], left) << half;
        EXPECT_LE(panel[0] + panel[2], left + 640.0f) << half;
    }
    f.viewport = 0;

    // A position of its own: the layout's, with the inset.
    f.operatorPosition = 0;
    f.operatorSize = 1;
    h.hud.layout(f);
    h.hud.panelRect(panel);
    EXPECT_FLOAT_EQ(panel[0], 64.0f + 100.0f);
    EXPECT_FLOAT_EQ(panel[2], 134.0f);

    // Back to play: the icons return, the background goes.
    f.menuInputMode = 0;
    h.hud.layout(f);
    EXPECT_EQ(h.hud.backNode()->visible, 0);
    EXPECT_EQ(h.hud.pauseIcon()->visible, 1);
    EXPECT_GT(pauseTouchRect[0], 0.0f);
}

TEST(TableHud, AWithoutBarsTableKeepsTheMiddleSizeAndTheLeftPlace)
{
    Hud h;
    TableHudFrame f;
    Qd::HudDisplaySettings s;
    s.position = 1;
    s.size = 3;
    f.displaySettings = Qd::hudPackDisplaySettings(s);
    h.hud.layout(f);
    float panel[4];
    h.hud.panelRect(panel);
    EXPECT_EQ(h.hud.panelSize(), 2);
    EXPECT_FLOAT_EQ(panel[0], 64.0f);
    f.playerBarTable = true;
    h.hud.layout(f);
    h.hud.panelRect(panel);
    EXPECT_EQ(h.hud.panelSize(), 3);
    EXPECT_FLOAT_EQ(panel[0], float((64 + 1216 - 390) / 2));
}

TEST(TableHud, HotSeatBarsFollowTheirPlayersAndEnlargeTheCurrentOne)
{
    Hud h;
    TableHudFrame f;
    f.hotSeat = true;
    f.playerBarTable = true;
    f.playerCount = 2;
    f.playerProgress = {0.5f, 1.5f, 0.0f, 0.0f};
    f.currentPlayer = 1;
    h.hud.layout(f);
    EXPECT_EQ(h.hud.barLine()->visible, 1);
    EXPECT_EQ(h.hud.arrow(0)->visible, 1);
    EXPECT_EQ(h.hud.arrow(2)->visible, 0) << "only the players' arrows";
    EXPECT_FLOAT_EQ(h.hud.barTarget(1), 1.0f) << "a ratio past the target is clamped";
    EXPECT_FLOAT_EQ(h.hud.barValue(0), 0.5f) << "the first frame shows the target";
    EXPECT_NEAR(local(h.hud.arrow(1)).m[0][0], TableHud::CurrentArrowScale, 1e-6f);
    EXPECT_NEAR(local(h.hud.arrow(0)).m[0][0], 1.0f, 1e-6f);
    // Bar anchor (64, 36 + 70): the arrow of player 0 halfway along 262.
    EXPECT_NEAR(local(h.hud.arrow(0)).m[3][0], unitX(64 + 131, 1280), 1e-5f);

    // Then the shown value moves a tenth of the way a frame.
    f.playerProgress[0] = 1.0f;
    h.hud.layout(f);
    EXPECT_FLOAT_EQ(h.hud.barValue(0), 0.55f);
    EXPECT_FLOAT_EQ(h.hud.barTarget(0), 1.0f);

    // A non-finite ratio reads as none done.
    f.playerProgress[0] = std::nanf("");
    h.hud.layout(f);
    EXPECT_FLOAT_EQ(h.hud.barTarget(0), 0.0f);

    // Without a player list nothing of the bars shows.
    f.playerCount = 0;
    h.hud.layout(f);
    EXPECT_EQ(h.hud.barLine()->visible, 0);
    EXPECT_EQ(h.hud.arrow(0)->visible, 0);
}

TEST(HudCounterTextures, MissingOrBrokenDigitImagesAreLoggedAndLeftOut)
{
    ensureTypes();
    const std::string dir =
        std::filesystem::temp_directory_path() / ("kv_table_hud_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/gui_counter_2.qdt", std::ios::binary) << "not an image at all";
    Qd::FileSystem_General files;
    files.setStreamSlots(2);
    HudCounterTextures digits;
    std::vector<std::string> log;
    digits.load(&files, dir + "/", log);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[1].find("gui_counter_2.qdt"), std::string::npos) << log[1];
    for (Qd::s32 d = 0; d <= 4; ++d)
        EXPECT_EQ(digits.digit(d), nullptr) << d;
    log.clear();
    digits.load(nullptr, dir + "/", log);
    EXPECT_EQ(log.size(), 3u) << "no files: every digit is left out";
    std::filesystem::remove_all(dir);
}
