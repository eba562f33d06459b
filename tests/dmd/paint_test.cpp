// The display step: paint order, the interface on top, delayed paints,
// stopProcess, the colour presets, and the clearer driven by the arms.
#include "tests/dmd/dmd_scene.h"

#include <gtest/gtest.h>

TEST(DmdPaint, PriorityStopProcessAndDelayedPaintFrames) {
    DmScene s("scene_paint.py");
    s.emitOn("ev_bar", "back");
    s.frames(2);
    std::string frames = s.ascii();
    EXPECT_EQ(s.dm->current, s.get<DMInterfaceBase>("back"));
    s.emitOn("ev_w", "front");
    s.emitOn("ev_b", "overlay");
    s.frames(1);
    // front stops the walk; overlay paints after it, over it.
    frames += s.ascii();
    EXPECT_EQ(s.dm->current, s.get<DMInterfaceBase>("front"));
    EXPECT_TRUE(s.get<DMInterface>("back")->Run); // running unseen
    s.frames(5);
    // W ended: back is seen again with its bar grown meanwhile.
    frames += s.ascii();
    EXPECT_EQ(s.dm->current, s.get<DMInterfaceBase>("back"));
    s.get<DMInterface>("front")->stopProcess = false;
    s.emitOn("ev_w", "front");
    s.frames(1);
    // Without stopProcess on front, back paints after it, over it.
    frames += s.ascii();
    EXPECT_EQ(frames, dmGolden("golden_paint.txt", frames));
}

TEST(DmdPaint, CurrentInterfaceStaysWhenNothingStops) {
    DmScene s("scene_paint.py");
    s.emitOn("ev_b", "overlay");
    s.frames(1);
    EXPECT_EQ(s.dm->current, nullptr); // overlay never answers stop
    s.emitOn("ev_w", "front");
    s.frames(1);
    auto* front = s.get<DMInterfaceBase>("front");
    EXPECT_EQ(s.dm->current, front);
    front->clear();
    s.frames(1);
    EXPECT_EQ(s.dm->current, front); // no longer listed, still current
}

TEST(DmdPaint, ColourPresetsClamp) {
    DmScene s("scene_paint.py");
    s.dm->setColorPreset(9);
    EXPECT_EQ(s.dm->palette->colours[8], 0xFFFF6666u);
    s.dm->setColorPreset(-1);
    EXPECT_EQ(s.dm->palette->colours[8], 0xFFFFFF00u);
    EXPECT_EQ(s.e.resources.currentPalette, s.dm->palette);
    // The words of one preset, shade by shade, as the upload reads them.
    s.dm->setColorPreset(3);
    const Qd::u32 preset3[12] = {0xFF003311, 0xD0000000, 0xC8000000, 0xC8000000, 0xFF009933, 0xD0003311,
                                 0xC8000000, 0xC8003311, 0xFF00FF66, 0xD0009933, 0xC8003311, 0xC8009933};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(s.dm->palette->colours[i], preset3[i]) << i;
}

TEST(DmdClearer, ArmsAndPassRules) {
    struct Case {
        bool topClear, topStop, ignore;
        bool hiCleared, loCleared;
    } cases[] = {
        {true, true, false, true, false},   {true, false, false, true, true},   {false, true, false, false, false},
        {false, false, false, false, false}, {false, true, true, false, false}, {false, false, true, false, true},
    };
    for (const Case& c : cases) {
        DmScene s("scene_paint.py");
        s.e.createObject(GLStr::fromText("DotMatrixClearer"), GLStr::fromText("clr"), GLStr::fromText("clr"), true);
        s.emitOn("ev_bar", "back");
        s.emitOn("ev_w", "front");
        auto* hi = s.get<DMInterface>("front");
        auto* lo = s.get<DMInterface>("back");
        lo->userClearAllowed = true;
        hi->userClearAllowed = c.topClear;
        hi->stopProcess = c.topStop;
        s.get<DotMatrixClearer>("clr")->ignore_unclearable_background_interfaces = c.ignore;
        s.call("clr", "arm_1_up");
        s.call("clr", "arm_2_up");
        EXPECT_EQ(!hi->holdsContent(), c.hiCleared) << c.topClear << c.topStop << c.ignore;
        EXPECT_EQ(!lo->holdsContent(), c.loCleared) << c.topClear << c.topStop << c.ignore;
    }
    DmScene s("scene_basic.py");
    s.call("em_hello", "emit");
    auto* hi = s.get<DMInterface>("hi");
    for (const char* arm : {"arm_2_up", "arm_1_up", "arm_2_down", "arm_1_down", "arm_1_up", "arm_1_down", "arm_2_up"})
        s.call("clr", arm);
    EXPECT_TRUE(hi->holdsContent());
    s.call("clr", "arm_1_up");
    EXPECT_FALSE(hi->holdsContent());
    s.call("clr", "arm_1_up");
}

TEST(DmdPaint, SubtitlesFollowTheTableSwitch) {
    for (bool on : {false, true}) {
        DmScene s("scene_paint.py");
        s.get<DotmatrixAnimation>("bar")->subtitle = s.get<MessageBase>("m_w");
        s.dm->subtitles = on;
        s.emitOn("ev_bar", "back");
        EXPECT_EQ(s.get<DMInterface>("back")->Messages.count(), on ? 1 : 0);
        EXPECT_EQ(s.get<DMInterface>("back")->getStateInt(), on ? 3 : 1);
    }
}
