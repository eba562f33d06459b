// Frame-animated panels: rows and frame textures at registration, "play",
// "ReSet" and "setVisible", the frame stepping, the replay after a snapshot,
// the refusal of frame data that cannot be animated, and the row model's
// leaving the play table's list.
#include "tests/elements/target_panel_support.h"

#include "logic/core/logic_log.h"
#include "table/elements/bigyo_row_model.h"
#include "table/elements/frame_texture.h"

#include <gtest/gtest.h>

namespace {
// Picture "a" has no geometry_base and uses the panel's "pan" nodes; "b" brings its own "cls". "a"
// is a one-shot with three parts over a background, "b" has one part, no background and the
// default looping, so the two cover both kinds of playback.
const char* const Body = R"(    panel = create(0, "panel")
    a = create(1, "a")
    b = create(2, "b")
    panel.geometry_base = "pan"
    a.bigyoManager = panel
    a.Background_base = "bg_a"
    a.Background_frames = 3
    a.Background_FPS = 10.0
    a.Foreground_base = "fg_a"
    a.Foreground_frames = 4
    a.Foreground_FPS = 20.0
    a.Foreground_looped = FALSE
    a.Foreground_NumOfParts = 3
    b.bigyoManager = panel
    b.geometry_base = "cls"
    b.Foreground_base = "fg_b"
    b.Foreground_frames = 3
    b.Foreground_FPS = 20.0
    b.Foreground_NumOfParts = 1
)";

// Installs itself as the log sink for its lifetime and puts the previous one back. Such objects
// must be destroyed in reverse order of creation, or a sink that is already gone would be
// reinstalled.
struct CapturedLog : GLLogSink {
    std::string lines;
    GLLogSink* previous;
    CapturedLog() { previous = glSetLogSink(this); }
    ~CapturedLog() override { glSetLogSink(previous); }
    void write(const char* l) override { lines += std::string(l) + "\n"; }
};

// Loads Body plus optional extra script lines. The nodes must exist before the load, because the
// parts are bound to them by name and two-digit index.
struct PanelRig : Elem2Engine {
    explicit PanelRig(const std::string& extra = "") {
        for (const char* n : {"pan_00", "pan_01", "pan_02", "cls_00"})
            addNode(n, elem2At({0, 0, 0}));
        EXPECT_TRUE(load(elem2Description({"BigyoManager", "Bigyo", "Bigyo_Classic"}, std::string(Body) + extra)));
    }
    BigyoManager& panel() { return object<BigyoManager>("panel"); }
    // Valid only while the panel is attached: the detach pass sets rowModel to null.
    BigyoRowModel& model() { return *panel().rowModel; }
    GLBigyo& pic(const char* n) { return object<GLBigyo>(n); }
    // One bit mask per row, where bit n stands for a played part n. "5 0 " means parts 0 and 2 of
    // the first picture.
    std::string states() {
        std::string s;
        for (Qd::s32 v : panel().BigyoStates)
            s += std::to_string(v) + " ";
        return s;
    }
    std::string shown() {
        std::string s;
        for (auto& [name, node] : nodes)
            if (node->visible)
                s += name + " ";
        return s;
    }
    // Searches backwards for the newest entry that starts with the prefix; rfind with position 0
    // can match only at the start. Entries read "material/sampler=texture", so "2/1=" selects the
    // second sampler of material 2.
    std::string lastTexture(const std::string& prefix) {
        for (auto it = textureLog.rbegin(); it != textureLog.rend(); ++it)
            if (it->rfind(prefix, 0) == 0)
                return *it;
        return "";
    }
    Qd::s32 partFrame(Qd::s32 row, Qd::s32 part) { return model().row(row).parts[static_cast<size_t>(part)].frame; }
    bool playing(Qd::s32 row, Qd::s32 part) { return model().row(row).parts[static_cast<size_t>(part)].playing; }
};
} // namespace

TEST(FramePanel, PicturesRegisterInObjectOrderAndAskForTheirFrameTextures) {
    PanelRig r;
    EXPECT_EQ(r.pic("a").row, 0);
    EXPECT_EQ(r.pic("b").row, 1);
    EXPECT_EQ(r.states(), "0 0 ");
    // The smallest 32-bit value means that no picture is shown. It is written as a subtraction
    // because 2147483648 does not fit in an int literal.
    EXPECT_EQ(r.panel().VisibleObj, -2147483647 - 1);
    // Within a picture the background frames come before the foreground frames. Parts share their
    // picture's textures, so the count is 3 + 4 + 3 = 10 and not a multiple of the part count.
    const std::vector<std::string> expected = {
        "gfx_high/bg_a0000.qdt", "gfx_high/bg_a0001.qdt", "gfx_high/bg_a0002.qdt", "gfx_high/fg_a0000.qdt",
        "gfx_high/fg_a0001.qdt", "gfx_high/fg_a0002.qdt", "gfx_high/fg_a0003.qdt", "gfx_high/fg_b0000.qdt",
        "gfx_high/fg_b0001.qdt", "gfx_high/fg_b0002.qdt",
    };
    EXPECT_EQ(r.textures, expected);
    ASSERT_EQ(r.rowModels.size(), 1u);
    EXPECT_EQ(r.panelMaterials, 3) << "one material per part index of the largest picture";
    EXPECT_EQ(r.shown(), "") << "binding hides every part";
    // Four digits are a minimum width: a longer number is written in full, not cut.
    EXPECT_EQ(glBigyoFrameName(GLStr::fromText("x"), 12345), "x12345.qdt");
}

TEST(FramePanel, PlayClampsThePartShowsThePictureAndStopsAOneShotOnItsLastFrame) {
    PanelRig r;
    // Index 7 is clamped to the last part, 2, which sets bit 2 and gives the mask 4.
    r.callInt("a", "play", 7);
    EXPECT_EQ(r.states(), "4 0 ");
    EXPECT_EQ(r.panel().VisibleObj, 0);
    EXPECT_EQ(r.shown(), "pan_00 pan_01 pan_02 ");
    EXPECT_TRUE(r.playing(0, 2));
    // A negative index is clamped to part 0. Its bit joins the one already set: 4 + 1 = 5.
    r.callInt("a", "play", -2);
    EXPECT_EQ(r.states(), "5 0 ");
    // 20 frames a second: after 0.1 s frame 2, then the last frame and stop.
    r.frames(24, 1.0f / 240.0f, false);
    EXPECT_EQ(r.partFrame(0, 0), 2);
    // The background runs at its own rate: 0.1 s at 10 frames a second is one step.
    EXPECT_EQ(r.model().row(0).backgroundFrame, 1);
    // 72 steps in total are 0.3 s, or six frame steps, but the one-shot has four frames and stops
    // at index 3.
    r.frames(48, 1.0f / 240.0f, false);
    EXPECT_EQ(r.partFrame(0, 0), 3);
    EXPECT_FALSE(r.playing(0, 0));
    // A stopped one-shot part stays on its last frame when played again.
    r.callInt("a", "play", 0);
    r.frames(24, 1.0f / 240.0f, false);
    EXPECT_EQ(r.partFrame(0, 0), 3);
    // With a background and a second sampler: background on the first, part on the second.
    EXPECT_NE(r.lastTexture("2/0=").find("bg_a"), std::string::npos);
    EXPECT_EQ(r.lastTexture("2/1="), "2/1=gfx_high/fg_a0003.qdt");
    EXPECT_EQ(r.lastTexture("1/1="), "1/1=gfx_high/fg_a0000.qdt") << "a part never played shows frame 0";
    // ReSet rewinds the picture's parts and clears its bits; the picture stays.
    r.call("a", "ReSet");
    EXPECT_EQ(r.states(), "0 0 ");
    EXPECT_EQ(r.partFrame(0, 0), 0);
    EXPECT_EQ(r.panel().VisibleObj, 0);
    // Another picture shown: the first one's parts are hidden.
    r.call("b", "setVisible");
    EXPECT_EQ(r.shown(), "cls_00 ");
}

TEST(FramePanel, ALoopedPartContinuesAtFrameOne) {
    PanelRig r;
    r.callInt("b", "play", 0);
    // The four steps go 1, 2, 1, 2. A wrap to frame 0 would give 1, 2, 0, 1 and end on frame 1, so
    // the expected 2 tells the two apart.
    r.frames(48, 1.0f / 240.0f, false); // 0.2 s at 20 fps: four steps past frame 0 of three frames
    EXPECT_TRUE(r.playing(1, 0));
    EXPECT_EQ(r.partFrame(1, 0), 2);
}

TEST(FramePanel, TheResetLeavesNothingVisibleAndTheSnapshotReplaysThePlayedParts) {
    PanelRig r;
    r.callInt("b", "play", 0);
    r.callInt("a", "play", 0);
    r.callInt("a", "play", 2);
    // Makes picture 1 the visible one before saving, although a part of picture 0 was played last.
    r.call("b", "setVisible");
    r.frames(100, 1.0f / 240.0f, false);
    std::vector<Qd::u8> saved;
    ASSERT_TRUE(r.saveState(saved));
    r.resetPass();
    EXPECT_EQ(r.shown(), "");
    EXPECT_EQ(r.states(), "0 0 ");
    EXPECT_EQ(r.panel().VisibleObj, -2147483647 - 1);
    // substr(2) drops the material digit and the slash, so the check holds for whichever material
    // was written last.
    EXPECT_EQ(r.textureLog.back().substr(2), "1=bound") << "materials get their bound textures back";
    ASSERT_TRUE(r.restoreState(saved));
    // Picture 0 had parts 0 and 2 played: they replay from frame 0; picture 1
    // had a part played too and comes later in row order, so it stays visible.
    EXPECT_EQ(r.states(), "5 1 ");
    EXPECT_EQ(r.panel().VisibleObj, 1);
    EXPECT_EQ(r.shown(), "cls_00 ");
    EXPECT_TRUE(r.playing(0, 0));
    EXPECT_TRUE(r.playing(0, 2));
    EXPECT_FALSE(r.playing(0, 1));
    // The saved state keeps which parts were played, not how far they got: after 100 steps this
    // part had reached its last frame, yet it starts over.
    EXPECT_EQ(r.partFrame(0, 0), 0);
    EXPECT_TRUE(r.playing(1, 0));
}

// Adds a third picture "c" with bad frame data to the usual two. It must be left out with a log
// line naming it, while "a" and "b" keep their rows.
TEST(FramePanel, FrameDataThatCannotBeAnimatedIsRefusedAtRegistration) {
    struct Case {
        const char* what;
        const char* lines;
    };
    const Case cases[] = {
        {"background FPS 0", "    c.Background_frames = 2\n    c.Background_FPS = 0.0\n"},
        {"background FPS negative", "    c.Background_frames = 2\n    c.Background_FPS = -5.0\n"},
        {"background FPS unset", "    c.Background_frames = 2\n"},
        {"parts without foreground frames", "    c.Foreground_NumOfParts = 2\n    c.Foreground_FPS = 5.0\n"},
        {"parts with an unset foreground FPS", "    c.Foreground_NumOfParts = 2\n    c.Foreground_frames = 2\n"},
        {"negative part count", "    c.Foreground_NumOfParts = -3\n"},
        {"too many frames", "    c.Background_frames = 100000000000\n    c.Background_FPS = 5.0\n"},
    };
    for (const Case& c : cases) {
        // Declared before the rig so that the sink is in place during the load, when the refusal
        // is logged, and outlives the rig.
        CapturedLog log;
        PanelRig r(std::string("    c = create(1, \"c\")\n    c.bigyoManager = panel\n") + c.lines);
        // Row -1 marks an unregistered picture. The functions called below must check it before
        // they use it as an index.
        EXPECT_EQ(r.pic("c").row, -1) << c.what;
        EXPECT_NE(log.lines.find("c: "), std::string::npos) << c.what;
        EXPECT_EQ(r.model().rowCount(), 2) << c.what;
        // An unregistered picture's functions do nothing.
        r.callInt("c", "play", 1);
        r.call("c", "setVisible");
        r.call("c", "ReSet");
        EXPECT_EQ(r.states(), "0 0 ") << c.what;
        EXPECT_EQ(r.panel().VisibleObj, -2147483647 - 1) << c.what;
        // Stepping must also work with the refused picture present, for instance one whose frame
        // rate is 0.
        r.frames(2, 1.0f / 240.0f, false);
    }
}

TEST(FramePanel, APictureWithoutPartsShowsItsBackgroundAndPlayWritesNothing) {
    PanelRig r("    c = create(1, \"c\")\n    c.bigyoManager = panel\n"
               "    c.Background_base = \"bg_c\"\n    c.Background_frames = 2\n    c.Background_FPS = 5.0\n");
    ASSERT_EQ(r.pic("c").row, 2);
    EXPECT_TRUE(r.model().row(2).parts.empty());
    // There is no part to clamp the index to, so play can only make the picture visible.
    r.callInt("c", "play", 3);
    EXPECT_EQ(r.panel().VisibleObj, 2);
    // 60 steps are 0.25 s; at 5 frames a second that is 1.25 steps, so the background is on frame
    // 1.
    r.frames(60, 1.0f / 240.0f, false);
    EXPECT_EQ(r.model().row(2).backgroundFrame, 1);
}

TEST(FramePanel, DetachTakesTheRowModelOutOfThePlayTablesList) {
    PanelRig r;
    ASSERT_EQ(r.rowModels.size(), 1u);
    r.detachPass();
    EXPECT_TRUE(r.rowModels.empty());
    EXPECT_EQ(r.panel().rowModel, nullptr);
}
