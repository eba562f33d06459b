// The HUD the demo table's play makes over itself, driven as the game
// drives it: the GUI's own step (the pause menu's, with the touches of the
// game window) before every table update. A finger (or the mouse button)
// held on the plunger zone and pulled down launches the ball; the progress
// text follows the game's score against the profile's best on the table.
#include "app/table_game_host.h"
#include "app/table_flow.h"
#include "app/table_hud.h"
#include "table_play_fixture.h"
#include "engine/core/display.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/dynamic_renderable.h"
#include "engine/render/display_manager.h"
#include "engine/render/render_context.h"
#include "game/meta/user_profile.h"
#include "gui/components/chooser.h"
#include "gui/components/ingame_stick.h"
#include "gui/components/onscreen_plunger.h"
#include "gui/components/progress_text.h"
#include "gui/framework/hud_layer.h"
#include "engine/scene/transformable.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/text_object.h"
#include "logic/table/gl_table.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "table/catalogue/table_catalogue.h"
#include "table/input/input_state.h"
#include "table/scene/play_table.h"
#include "table/sound/sound_player.h"
#include "table/util/text_list.h"
#include "engine/io/file_system.h"
#include "engine/render/render_device.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <string>

using namespace Qd;

namespace table_hud {

// Every pixel figure in these tests rests on this size: a touch is a fraction of it, and a
// normalized device span of 2 covers it, so a width of 0.5 there is 0.5 * 0.5 * 480 = 120 pixels.
constexpr s32 kWidth = 480, kHeight = 270;

// Given to the flow as its flowChangePending service. A flow with a change pending skips the
// table's step, so the constant false keeps the table stepping on every update.
bool noChange() { return false; }

// The game window's touches as the GUI reads them.
struct WindowTouches : GUI::cGUIInputSource {
    // Pads, keys and mouse report nothing, which leaves the touch list as the one input the GUI
    // gets from this source.
    Pad GetPad(s32) override { return {}; }
    bool KeyDown(s32) override { return false; }
    // The list is copied out on each read and not cleared, so a finger stays down over as many
    // updates as the test likes, until the test changes or clears the list.
    void GetTouches(std::vector<Touch>& out) override { out = touches; }
    void GetMouse(s32& x, s32& y, s32& w) override
    {
        x = 0;
        y = 0;
        w = 0;
    }
    std::vector<Touch> touches;
};

// Characters outside ASCII become '?', which is enough here: the results are searched for digits
// and commas or printed in failure messages.
std::string utf8(PureUcs2 t)
{
    std::string s;
    for (s32 i = 0; i < t.length; ++i)
        s += t.data[i] < 0x80 ? static_cast<char>(t.data[i]) : '?';
    return s;
}

// The game's window on SDL's offscreen driver, its GL system and the
// display manager over it, as the game makes them.
struct HudDisplay {
    // Members are destroyed in reverse order, so the display manager goes before the display and
    // the GL system it was given by reference. Keep this order.
    std::unique_ptr<GpuSystem> system;
    std::unique_ptr<Display> display;
    DisplayManager dm;
    bool open()
    {
        // Has to come before the window is opened, since SDL reads the variable when its video
        // part starts. The last argument replaces a value already set in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        auto window = kvtest::openGlWindow("hud", kWidth, kHeight);
        // A machine without a usable GL context ends here with false, before the system or display
        // exists. The callers must check the result before touching dm.
        if (!window || !window->hasGlContext())
            return false;
        system = gpuCreateGlSystem();
        display = std::make_unique<Display>(std::move(window));
        DisplayManager::Hooks hooks;
        // Waits asked for through this hook return at once, so the tests don't spend time on frame
        // pacing.
        hooks.sleepMs = [](u32) {};
        return dm.create(*system, *display, kWidth, kHeight, 0, nullptr, nullptr, hooks);
    }
};

// The HUD's movie on the display's device, the GUI started for it.
struct HudDevice {
    HudDevice()
    {
        // Without a display the constructor stops with ready still false, and the destructor then
        // leaves the GUI alone because it was never started.
        if (!gl.open())
            return;
        // Registration is for the whole process, and several tests of one run may come through
        // here, hence the check first.
        if (!cClassRTIBase::AllRegistered())
            cClassRTIBase::RegisterAll();
        auto* holder = new cTEVGUIParamHolder();
        holder->device = gl.dm.renderDevice();
        holder->displayWidth = kWidth;
        holder->displayHeight = kHeight;
        GUI::guiInstance().Init(holder);
        ready = true;
    }
    // The body runs before the member gl is destroyed, so the GUI shuts down while the render
    // device it was started with still exists.
    ~HudDevice()
    {
        if (ready)
            GUI::guiInstance().Shutdown();
    }
    HudDisplay gl;
    bool ready = false;
};

// The game mode picks the progress text the HUD makes from its movie; split
// screen follows the table's own player.
TEST(TableHud, TheGameModePicksTheProgressText)
{
    // The GUI is one instance shared by the whole process. One left started by an earlier test
    // would still hold that test's device, so the test stops here instead of building on it.
    ASSERT_EQ(GUI::guiInstance().ParamHolder(), nullptr) << "an earlier test left the GUI started";
    kvtest::startTableEngine();
    HudDevice device;
    if (!device.ready)
        KV_GL_FAILED();
    // Modes 0 and 1 expect the same class. The split-screen case uses player 1, so the ownPlayer
    // check below can tell a passed-on player from a plain zero.
    struct Case {
        s32 mode, player;
        const char* className;
    } cases[] = {{0, 0, "cInGameProgressText"},
                 {1, 0, "cInGameProgressText"},
                 {3, 0, "cInGameHSProgressText"},
                 {kGameModeSplitScreen, 1, "cInGameSSProgressText"}};
    for (const Case& c : cases) {
        // A new layer for each case, with the mode set before Load, because it is Load that makes
        // the progress text and the mode decides its class.
        GUI::cInGameGUILayer hud;
        hud.SetGameMode(c.mode, c.player);
        hud.Load(nullptr, GUI::guiInstance().Resources());
        ASSERT_NE(hud.ProgressText(), nullptr) << c.mode;
        const cClassRTIBase* rti = hud.ProgressText()->GetClassRTI();
        // The name is held as data and length, so the string is built from both instead of relying
        // on a terminating zero.
        EXPECT_EQ(std::string(rti->name.data, size_t(rti->name.length)), c.className) << c.mode;
        // The cast succeeds for the split-screen class and skips this check for the others. A
        // wrong class can't slip through that way, since the name was compared just above.
        if (auto* ss = dynamic_cast<cInGameSSProgressText*>(hud.ProgressText())) {
            EXPECT_EQ(ss->ownPlayer, c.player);
        }
        EXPECT_NE(hud.Plunger(), nullptr);
        EXPECT_NE(hud.Stick(), nullptr) << "the game's HUD movie has its stick";
        hud.Shutdown();
    }
}

// One long run whose parts build on each other: start the game, check the hint and the progress
// text, pull and release the plunger, then drag the stick. The stick part needs the plunger's
// finger lifted first, and each later check counts on the state the earlier ones left.
TEST(TableHud, AFingerOnThePlungerZoneLaunchesTheBallAndTheProgressTextFollowsTheScore)
{
    HudDisplay gl;
    if (!gl.open())
        KV_GL_FAILED() << osWindowLastError();
    DisplayManager& dm = gl.dm;

    OsMemoryAudioEngine* engine = kvtest::startTableEngine();
    GUI::cGUI& gui = GUI::guiInstance();
    ASSERT_EQ(gui.ParamHolder(), nullptr) << "an earlier test left the GUI started";
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();
    auto* holder = new cTEVGUIParamHolder();
    holder->device = dm.renderDevice();
    holder->displayWidth = kWidth;
    holder->displayHeight = kHeight;
    gui.Init(holder);
    WindowTouches touches;
    // The GUI keeps a pointer to this local object, so the source is set back to null at the end,
    // before the object goes out of scope.
    gui.Input().SetSource(&touches);
    tableCatalogScanFolder("data_steam/tables");
    installedTablesCommit();

    GameTablePlayOptions o = kvtest::scriptedDemo(engine);
    // Only the start: the plunger key is never pressed.
    o.script = {TableScriptEvent(10, "start", true), TableScriptEvent(12, "start", false)};
    o.display = &dm;
    GameTablePlayFactory plays(o);
    TableFlowServices s;
    s.plays = &plays;
    s.flowChangePending = &noChange;
    s.tablePackage = "data_steam/tables/demo.qdp|";
    {
        // The inner block makes the flow, and with it the table and its HUD, go away before the
        // GUI and the sound are shut down below.
        GameFlowObject_Table flow(s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        // The downcast holds because the flow's tables come from the GameTablePlayFactory set in
        // the services above.
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        ASSERT_NE(play->playTable(), nullptr) << play->openError();
        GUI::cInGameGUILayer& hud = appTableHost(*play).hud();
        auto* plunger = dynamic_cast<cSimpleInGamePlunger*>(hud.Plunger());
        ASSERT_NE(plunger, nullptr) << "the HUD made its plunger";
        auto* progress = dynamic_cast<cInGameProgressText*>(hud.ProgressText());
        ASSERT_NE(progress, nullptr) << "the HUD made the single game's progress text from its movie";
        EXPECT_TRUE(progress->IsActive());
        EXPECT_NE(progress->source, nullptr) << "the table's own records, not a test double";

        // The profile's best on the demo table, as the text reads it.
        GLTable* logic = play->logicTable();
        ASSERT_NE(logic, nullptr);
        UserProfileTableRecord* record = userProfileSections().tables.AccessRecord(logic->record.profileIndex);
        ASSERT_NE(record, nullptr);
        // Written after the HUD was made, so the text has already been activated with whatever the
        // record held before. The Deactivate and Activate below make it read the record afresh;
        // ownBest is checked for 1,000,000 further down.
        record->bestScore = 1000000;
        progress->Activate();
        progress->Deactivate();
        progress->Activate();

        const float dt = 1.0f / 60.0f;
        // The GUI goes first so that it has read the touches before the table steps in the same
        // frame. Swapping the two would shift the frame counts the checks below depend on.
        auto update = [&] {
            gui.Update(dt);
            flow.update(dt);
        };
        // Ends as soon as the plunger has a controller. The bound of 40 updates turns a game that
        // never starts into the failed assertion below instead of an endless loop.
        for (int i = 0; i < 40 && plunger->activeController == cInGamePlungerBase::kNoController; ++i)
            update();
        ASSERT_NE(plunger->activeController, cInGamePlungerBase::kNoController) << "the game started";
        // Half a second of game time at 60 updates a second, so the hint is seen in the middle of
        // its showing and not just at its first frame.
        for (int i = 0; i < 30; ++i)
            update();
        // The plunger hint: shown since the zone went live, playing its pull,
        // its plate inside the screen's lower right quarter.
        ASSERT_NE(plunger->hintContainer.node, nullptr) << "the HUD's movie has the plunger hint";
        ASSERT_NE(plunger->hintRoot.node, nullptr);
        EXPECT_EQ(plunger->hintState, cInGamePlungerBase::HintShowing);
        EXPECT_TRUE(plunger->hintContainerShown);
        ASSERT_NE(plunger->hintAnim.GetClipPlayer(), nullptr);
        EXPECT_TRUE(plunger->hintAnim.GetClipPlayer()->IsPlaying());
        cGUIQDMovieNode* plateNode = plunger->hintRoot.node->FindNode(PureString("Root.Plate", 10));
        ASSERT_NE(plateNode, nullptr);
        auto* plate = dynamic_cast<Fp::Transformable*>(static_cast<cGUIQDPlaneNode*>(plateNode)->object);
        ASSERT_NE(plate, nullptr);
        // Projects the four corners of the plate, 0.4 by 0.8 in its own units, and keeps their
        // extremes. The limits start inside out, so the first corner sets both ends.
        auto plateOnScreen = [&](float& x0, float& x1, float& y0, float& y1) {
            x0 = y0 = 1e9f, x1 = y1 = -1e9f;
            const Matrix_float& w = plate->getWorldMatrix();
            for (const float cx : {-0.2f, 0.2f})
                for (const float cy : {-0.4f, 0.4f}) {
                    const Point3_float p = w.transformPoint(Point3_float{cx, cy, 0.0f});
                    const Point3_float ndc = hud.Camera()->projectWorldPoint(p.x, p.y, p.z);
                    x0 = std::min(x0, ndc.x), x1 = std::max(x1, ndc.x);
                    y0 = std::min(y0, ndc.y), y1 = std::max(y1, ndc.y);
                }
        };
        {
            float x0, x1, y0, y1;
            plateOnScreen(x0, x1, y0, y1);
            // In normalized device coordinates x grows to the right and y grows upwards, so the
            // lower right quarter is x from 0 to 1 and y from -1 to 0.
            EXPECT_GT(x0, 0.0f);
            EXPECT_LT(x1, 1.0f);
            EXPECT_GT(y0, -1.0f);
            EXPECT_LT(y1, 0.0f);
            // 40 x 80 display pixels.
            EXPECT_NEAR((x1 - x0) * 0.5f * float(kWidth), 40.0f, 2.0f);
            // Half the normalized span times the window's size gives pixels: 80 pixels of 270 are
            // a span of about 0.593, and the 40 pixels of 480 above are about 0.167.
            EXPECT_NEAR((y1 - y0) * 0.5f * float(kHeight), 80.0f, 2.0f);
            EXPECT_TRUE(plate->visible);
        }
        EXPECT_EQ(progress->ownBest, 1000000);
        EXPECT_EQ(progress->mode, cInGameProgressText::Attempting);
        const std::string shown = utf8(progress->text.view());
        EXPECT_NE(shown.find("1,000,000"), std::string::npos) << shown;
        // The beaten notice, the text's longest, is drawn inside the window.
        {
            // With a best of -1 even a score of 0 is higher, so the notice appears without playing
            // for points. The real best is put back after the measurement.
            const Qd::s64 best = progress->ownBest;
            progress->ownBest = -1;
            progress->Refresh(true);
            EXPECT_EQ(progress->mode, cInGameProgressText::Beaten);
            cRenderableTextObject* t = guiNodeTextObject(progress->infoText);
            ASSERT_NE(t, nullptr);
            // Needed before the bounds below: with no vertices x0 would stay at 1e9 and x1 at
            // -1e9, and all four comparisons would pass on nothing.
            ASSERT_FALSE(t->MeshVertices().empty());
            Qd::Fp::Camera* camera = hud.Camera();
            ASSERT_NE(camera, nullptr);
            const Matrix_float world = t->Renderable().getWorldMatrix();
            float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
            for (const cGUITextVertex& v : t->MeshVertices()) {
                const Point3_float w = world.transformPoint(Point3_float{v.x, v.y, v.z});
                const Point3_float ndc = camera->projectWorldPoint(w.x, w.y, w.z);
                x0 = std::min(x0, ndc.x), x1 = std::max(x1, ndc.x);
                y0 = std::min(y0, ndc.y), y1 = std::max(y1, ndc.y);
            }
            EXPECT_GE(x0, -1.0f) << utf8(progress->text.view());
            EXPECT_LE(x1, 1.0f) << utf8(progress->text.view());
            EXPECT_GE(y0, -1.0f) << utf8(progress->text.view());
            EXPECT_LE(y1, 1.0f) << utf8(progress->text.view());
            progress->ownBest = best;
            progress->Refresh(true);
        }

        // Kept as the reference for two checks: the ball stays here during the pull, and it is
        // away from here after the release.
        float rest[3];
        play->session()->ballPosition(rest);
        ASSERT_GT(plunger->area.width, 0) << "the zone is laid out on the screen";
        // Touch positions are fractions of the window, while the area is in pixels, hence the
        // division. The finger goes down the middle of the zone, from 10 pixels below its top edge
        // to 5 above its bottom edge, so it never leaves the zone.
        const float x = (float(plunger->area.x) + float(plunger->area.width) / 2.0f) / float(kWidth);
        const float top = (float(plunger->area.y) + 10.0f) / float(kHeight);
        const float bottom = (float(plunger->area.y + plunger->area.height) - 5.0f) / float(kHeight);
        // The finger first goes down without moving and gets an update of its own, so the pull has
        // a starting point.
        touches.touches = {{0, x, top}};
        update();
        float most = 0.0f;
        for (int i = 1; i <= 20; ++i) {
            // Twenty equal steps: i = 10 is halfway down and i = 20 is exactly at bottom.
            touches.touches = {{0, x, top + (bottom - top) * float(i) / 20.0f}};
            update();
            // The largest value over the whole pull is kept, so the check doesn't depend on the
            // frame in which the record catches up with the finger.
            most = std::max(most, inputRecords[0].launchValue);
            float held[3];
            play->session()->ballPosition(held);
            EXPECT_NEAR(held[2], rest[2], 0.005f) << "the ball waits while the plunger is pulled";
        }
        EXPECT_GT(most, 0.9f) << "the pull reached the input record";
        EXPECT_EQ(plunger->hintState, cInGamePlungerBase::HintDone) << "the first pull ends the hint";
        EXPECT_FALSE(plunger->hintContainerShown);
        EXPECT_FALSE(plate->visible) << "the hint's plate is gone";
        EXPECT_EQ(inputRecords[0].launchSource, 2);
        // An empty list means the finger was lifted. One update is enough to end the pull; the
        // twenty after it, a third of a second, give the ball time to travel.
        touches.touches.clear();
        update();
        EXPECT_EQ(plunger->pulling, 0);
        for (int i = 0; i < 20; ++i)
            update();
        float away[3];
        play->session()->ballPosition(away);
        const float moved = std::hypot(away[0] - rest[0], away[1] - rest[1], away[2] - rest[2]);
        EXPECT_GT(moved, 0.1f) << "the released plunger sent the ball up the lane";

        // A finger on the stick, moved right a little, then far right, then
        // up: the deflection grows with the distance from the area's centre
        // and keeps unit length past the travel range, and it is on the
        // record the table steps with. The GUI translates the window's
        // touches from the pads the previous merge read, so the stick
        // follows the finger one frame later, as the plunger does.
        auto* stick = dynamic_cast<cInGameStickComponent*>(hud.Stick());
        ASSERT_NE(stick, nullptr) << "the HUD made its stick from its movie";
        EXPECT_TRUE(stick->IsActive());
        EXPECT_GT(stick->TravelRange(), 0.0f);
        float r[4];
        ASSERT_TRUE(stick->ScreenRect(r));
        // The rectangle holds its two x edges first and then its two y edges. Averaging each pair
        // gives the centre whichever edge of a pair comes first.
        const float cx = 0.5f * (r[0] + r[1]), cy = 0.5f * (r[2] + r[3]);
        // A stick without a node gives a null knob, which the assertion below reports instead of
        // the cast following a null pointer.
        Fp::Transformable* knob = stick->stickNode.node
                                      ? dynamic_cast<Fp::Transformable*>(
                                            stick->stickNode.GetNode<cGUIQDPlaneNode>()->object)
                                      : nullptr;
        ASSERT_NE(knob, nullptr) << "the knob plane";
        ASSERT_TRUE(stick->knobRestTaken);
        // Element [3][0] of the matrix is the translation along x, so the knob's travel can be
        // measured as a difference from this value.
        const float knobRestX = stick->knobRest.m[3][0];
        // A new finger with another id than the plunger's 0. Two updates follow because the stick
        // sees a touch one frame late.
        touches.touches = {{3, cx, cy}};
        update();
        update();
        // The translator's drag starts once the finger has gone its small
        // threshold (about 9 pixels on this window), and the first step
        // past it only arms the drag: left first, then back over the centre.
        touches.touches = {{3, cx - 0.025f, cy}};
        update();
        // The step to the left was 0.025 * 480 = 12 pixels, past the threshold. This one ends 4.8
        // pixels right of the centre, a small deflection well inside the travel range.
        touches.touches = {{3, cx + 0.01f, cy}};
        update();
        EXPECT_EQ(stick->state, cOnScreenStickBaseComponent::Dragging) << "the drag began where the finger went down";
        EXPECT_EQ(stick->values[0], 0.0f) << "the move reaches the stick one frame later";
        update();
        EXPECT_EQ(stick->state, cOnScreenStickBaseComponent::Dragging);
        EXPECT_GT(stick->values[0], 0.1f);
        EXPECT_LT(stick->values[0], 0.9f) << "inside the travel range the deflection is in proportion";
        EXPECT_NEAR(stick->values[1], 0.0f, 0.05f);
        EXPECT_EQ(inputRecords[0].leftStickX, stick->values[0]) << "the record holds the stick's deflection";
        // The knob moves by the travel range times the deflection, so a deflection of 0.5 puts it
        // half the range from its rest place.
        EXPECT_NEAR(knob->getLocalMatrix().m[3][0] - knobRestX, stick->TravelRange() * stick->values[0], 1e-5f)
            << "the knob follows the deflection";

        // Far right, into the plunger's zone: the grabbed finger stays the
        // stick's, at unit length.
        touches.touches = {{3, cx + 0.2f, cy}};
        update();
        update();
        EXPECT_NEAR(std::hypot(stick->values[0], stick->values[1]), 1.0f, 1e-4f);
        EXPECT_GT(inputRecords[0].leftStickX, 0.99f);
        EXPECT_EQ(plunger->pulling, 0) << "the plunger's zone did not take the stick's finger";
        // Up the screen: the record's second axis is minus the deflection's
        // y; down it stays 0.
        touches.touches = {{3, cx, cy - 0.2f}};
        update();
        update();
        EXPECT_GT(stick->values[1], 0.99f);
        EXPECT_LT(inputRecords[0].leftStickY, -0.99f);
        touches.touches = {{3, cx, cy + 0.2f}};
        update();
        update();
        EXPECT_LT(stick->values[1], -0.99f);
        EXPECT_EQ(inputRecords[0].leftStickY, 0.0f);
        EXPECT_FALSE(inputRecords[0].leftFlipper || inputRecords[0].rightFlipper) << "the centre band is no flipper zone";

        // Lifted (the gesture ends as a swipe): back at rest.
        touches.touches.clear();
        update();
        update();
        EXPECT_EQ(stick->state, cOnScreenStickBaseComponent::Idle);
        EXPECT_EQ(inputRecords[0].leftStickX, 0.0f);
        EXPECT_EQ(inputRecords[0].leftStickY, 0.0f);
        // Compared exactly, not within a tolerance: the knob has to return to the very rest
        // position, with no remainder left from the drags.
        EXPECT_EQ(knob->getLocalMatrix().m[3][0], knobRestX);
        // Device objects are released before the unload, and both happen while the display,
        // declared outside the block, is still alive.
        flow.releaseDeviceObjects();
        flow.unload();
    }
    gui.Input().SetSource(nullptr);
    // Leaves the shared GUI without a param holder, which is what the tests here assert before
    // they start it.
    gui.Shutdown();
    sndShutdown();
}

// The frame's target: the display's back buffer.
struct Target : TableRenderTarget {
    // Null until the test sets it. clear() goes through it unchecked, so it has to be set before
    // the flow renders.
    RenderContext* c = nullptr;
    RenderContext* context() override { return c; }
    void screenSize(s32& w, s32& h) override
    {
        w = kWidth;
        h = kHeight;
    }
    void clear(u32 argb) override
    {
        // The back buffer is bound first so that the clear lands on it and not on a target left
        // bound by an earlier pass. The clear is issued through direct(), so the cached states are
        // dropped afterwards.
        c->device().restoreBackBuffer();
        c->device().direct()->clear(kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil, argb, 1.0f, 0);
        c->device().invalidateStateCaches();
    }
};

// Widens each byte to one character, which is right for ASCII alone. Translated text must come
// from the text lists, not through here.
std::u16string utf16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// Where a HUD text's laid-out glyphs and its box fall on the screen, in
// pixels of the frame.
struct ScreenRect {
    // Starts inside out, so the first point added sets all four sides. A rectangle with no points
    // would count as lying inside any box.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    void add(Fp::Camera& camera, const Matrix_float& world, float x, float y)
    {
        const Point3_float w = world.transformPoint(Point3_float{x, y, 0.0f});
        const Point3_float ndc = camera.projectWorldPoint(w.x, w.y, w.z);
        // Maps -1..1 to pixels and turns y over, because rows count downwards: the centre (0, 0)
        // lands on (240, 135) and the top left corner (-1, 1) on (0, 0).
        const float px = (ndc.x + 1.0f) * 0.5f * float(kWidth), py = (1.0f - ndc.y) * 0.5f * float(kHeight);
        x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
};

// The progress text's box lies beside the playfield (the frame drawn
// without the HUD is bare there), and every text the progress texts show,
// in both languages and with the longest scores, is laid out inside it.
TEST(TableHud, TheProgressTextFitsItsBoxBesideThePlayfieldInBothLanguages)
{
    HudDisplay gl;
    if (!gl.open())
        KV_GL_FAILED() << osWindowLastError();
    DisplayManager& dm = gl.dm;
    RenderContext& context = *dm.renderContext();
    GameTablePlayOptions o = kvtest::scriptedDemo(kvtest::startTableEngine());
    o.display = &dm;
    GameTablePlayFactory plays(o);
    Target target;
    target.c = &context;
    TableFlowServices s;
    s.plays = &plays;
    s.target = &target;
    s.flowChangePending = &noChange;
    {
        GameFlowObject_Table flow(s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        ASSERT_NE(play->session(), nullptr) << play->openError();
        GUI::cInGameGUILayer& hud = appTableHost(*play).hud();
        for (int i = 0; i < 30; ++i)
            flow.update(1.0f / 60.0f);
        auto* progress = dynamic_cast<cInGameProgressTextBase*>(hud.ProgressText());
        ASSERT_NE(progress, nullptr);
        cRenderableTextObject* t = guiNodeTextObject(progress->infoText);
        ASSERT_NE(t, nullptr);
        Fp::Camera* camera = hud.Camera();
        ASSERT_NE(camera, nullptr);
        const Matrix_float world = t->Renderable().getWorldMatrix();
        ScreenRect box;
        // The text's box starts at its local origin and runs right and down, hence the minus on
        // the height. Two opposite corners are enough to span it.
        box.add(*camera, world, 0.0f, 0.0f);
        box.add(*camera, world, t->boxWidth, -t->boxHeight);

        // The table alone: no lit pixel under the box.
        play->scene().setHudOverlay(nullptr, nullptr);
        context.beginScene();
        flow.preRender();
        flow.render();
        context.endScene();
        GpuImage bare;
        ASSERT_TRUE(dm.renderDevice()->readBackBuffer(bare));
        play->scene().setHudOverlay(&hud.RenderList(), hud.Camera());
        ASSERT_EQ(bare.width, u32(kWidth));
        s32 lit = 0;
        // Clamped to the frame so that no pixel outside it is read; the + 1 takes in the last,
        // partly covered row and column.
        for (s32 y = std::max(0, s32(box.y0)); y < std::min(kHeight, s32(box.y1) + 1); ++y)
            for (s32 x = std::max(0, s32(box.x0)); x < std::min(kWidth, s32(box.x1) + 1); ++x) {
                const u32 p = bare.at(u32(x), u32(y));
                // Adds red, green and blue and lets nearly black pass: (16, 16, 16) sums to 48 and
                // is dark, (17, 16, 16) sums to 49 and counts as lit.
                if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 48)
                    ++lit;
            }
        EXPECT_EQ(lit, 0) << "the box " << box.x0 << "," << box.y0 << " - " << box.x1 << "," << box.y1
                          << " covers the table";
        // The clamped loop above can't notice a box that hangs over the left or top edge, so those
        // sides are checked by themselves.
        EXPECT_GE(box.x0, 0.0f);
        EXPECT_GE(box.y0, 0.0f);

        auto look = [](const char* id) { return guiLookUpText(qdStringFromText(id)); };
        for (const char* language : {"en-us", "de-de"}) {
            // The code is set before the load because the lists are loaded for the current
            // language. The texts are then looked up inside the loop, so each round gets its own
            // language.
            currentLanguageCode.set(qdStringFromText(language));
            textListsLoad(*qdDefaultFileSystem, qdStringFromText(kGuiTextListBase));
            const std::u16string longest = utf16("999,999,999");
            // Builds a text of two lines: the looked-up line with each %n replaced by arg, then
            // the longest score, followed by " / " and the same score again when ofBest is set.
            // With "Player 4", a line "%n: go" becomes "Player 4: go".
            auto lines = [&](const char* id, const char* arg, bool ofBest) {
                std::u16string first;
                // The view taken next points into this text, so the reference has to stay in scope
                // until the loop is done.
                const Ucs2& l = look(id);
                const PureUcs2 v = l.view();
                for (s32 i = 0; i < v.length; ++i) {
                    // The length test keeps a '%' at the very end from reading past the text; such
                    // a '%' is copied like any other character.
                    if (v.data[i] == '%' && i + 1 < v.length && v.data[i + 1] == 'n') {
                        first += utf16(arg);
                        ++i;
                    } else {
                        first += char16_t(v.data[i]);
                    }
                }
                return first + u"\n" + longest + (ofBest ? u" / " + longest : u"");
            };
            // Twelve W's stand for a very wide player name or score limit, since W is among the
            // widest letters; 59:59 fills all four digits of the time.
            const std::u16string texts[] = {
                lines("DRC_ATTEMPT_OWN_ALLTIME", "", true), lines("DRC_OWN_BEATEN", "", false),
                lines("DRC_HOTSEAT_TAKEOVER", "Player 4", true), lines("DRC_HOTSEAT_LEAD", "", false),
                lines("DRC_HOTSEAT_TAKEOVER", "WWWWWWWWWWWW", true), lines("INGAME_TIMELIMIT", "59:59", false),
                lines("INGAME_SCORELIMIT", "WWWWWWWWWWWW", false)};
            for (const std::u16string& text : texts) {
                // Cuts each character to one byte, so accented letters may print wrongly. It
                // serves the failure messages alone; the layout gets the full text.
                const std::string shown(text.begin(), text.end());
                progress->SetText(PureUcs2(reinterpret_cast<const u16*>(text.data()), s32(text.size())));
                // Without this check an empty layout would leave the glyph rectangle inside out
                // and pass the comparison below.
                ASSERT_FALSE(t->MeshVertices().empty()) << shown;
                const Matrix_float w = t->Renderable().getWorldMatrix();
                ScreenRect glyphs;
                for (const cGUITextVertex& v : t->MeshVertices())
                    glyphs.add(*camera, w, v.x, v.y);
                // Half a pixel of slack on each side absorbs rounding in the projection without
                // letting a glyph visibly leave the box.
                EXPECT_TRUE(glyphs.x0 >= box.x0 - 0.5f && glyphs.x1 <= box.x1 + 0.5f && glyphs.y0 >= box.y0 - 0.5f &&
                            glyphs.y1 <= box.y1 + 0.5f)
                    << language << " \"" << shown << "\" at " << glyphs.x0 << "," << glyphs.y0 << " - " << glyphs.x1
                    << "," << glyphs.y1 << " in the box " << box.x0 << "," << box.y0 << " - " << box.x1 << ","
                    << box.y1;
            }
        }
        // The language and the loaded lists are shared by the whole process, so both go back to
        // English for the tests that run after this one.
        currentLanguageCode.set(qdStringFromText("en-us"));
        textListsLoad(*qdDefaultFileSystem, qdStringFromText(kGuiTextListBase));
        flow.releaseDeviceObjects();
        flow.unload();
    }
    sndShutdown();
}

} // namespace table_hud
