// Adjustments, presets and the settings handler: stepping over empty
// labels, the edit and save cycle, presets and free settings, the preset
// index and mean level, play mode 1, and the stored groups across runs.
#include "tests/service/service_support.h"

#include <gtest/gtest.h>

namespace {
// Builds the menu shared by these tests. balls has labels at positions 0, 1 and 4 only, which
// leaves gaps to step over; tilt has no Hard preset; volume is a FreeSetting with only
// NormalFactory and Hard. The setted signals are connected to a sink because the recorder sees
// connected signals only. Extra lines go after the connections and need the same indent.
std::string settingLogic(const std::string& extra = "", const std::string& auditName = "games") {
    std::string text = R"(    font = create(8, "font")
    balls = create(2, "balls")
    tilt = create(2, "tilt")
    volume = create(3, "volume")
    AUDIT = create(5, "AUDIT")
    gamesI = create(6, "gamesI")
    sink = create(7, "sink")
    exits = create(7, "exits")
    folder = create(9, "folder")
    rep = create(10, "rep")
    root = create(11, "root")
    rrep = create(10, "rrep")
    preset = create(4, "preset")
    handler = create(1, "handler")
    menu = create(0, "menu")
    menu.font = font
    root.tag = "A"
    folder.tag = "ADJ"
    balls.EntryName = "BALLS PER GAME"
    balls.value_0 = "THREE"
    balls.value_1 = "FOUR"
    balls.value_4 = "FIVE"
    balls.ExtraEasy = 4
    balls.Easy = 4
    balls.NormalFactory = 0
    balls.Hard = 0
    balls.ExtraHard = 1
    tilt.EntryName = "TILT WARNINGS"
    tilt.value_0 = "ONE"
    tilt.value_1 = "TWO"
    tilt.value_2 = "THREE"
    tilt.ExtraEasy = 2
    tilt.Easy = 2
    tilt.NormalFactory = 1
    tilt.ExtraHard = 0
    volume.value_0 = "LOW"
    volume.value_1 = "HIGH"
    volume.NormalFactory = 1
    volume.Hard = 0
    AUDIT.EntryName = "GAMES"
    gamesI.Booking = AUDIT
    balls.connect(setted, sink, set)
    tilt.connect(setted, sink, set)
    volume.connect(setted, sink, set)
    balls.connect(exit, exits, add)
    menu.connect(Childs, root, parent)
    root.connect(Childs, rrep, input)
    rrep.connect(Signal1, folder, parent)
    folder.connect(Childs, rep, input)
    rep.connect(Signal1, balls, parent)
    rep.connect(Signal2, tilt, parent)
    rep.connect(Signal3, volume, parent)
)";
    // Puts the audit's name in place of each AUDIT, both as variable and as object name: "played"
    // gives played = create(5, "played"). The search restarts from the front each time, so a name
    // that contains AUDIT itself would never let the loop end.
    for (size_t at; (at = text.find("AUDIT")) != std::string::npos;)
        text.replace(at, 5, auditName);
    // The order is fixed by the numbers in the create() calls above: OperatorMenu is 0, Setting 2,
    // GUIMenu 11. A new type belongs at the end, or those numbers must change too.
    return serviceLogic({"OperatorMenu", "SettingsHandler", "Setting", "FreeSetting", "PreSetter", "BookingINT",
                         "BookingInterface_INT", "IntNumber", "Font", "GUIItemFolder", "ReplicatorFocus", "GUIMenu"},
                        text + extra);
}

// Picks the setted lines out of a trace and joins them with semicolons, so "balls setted 1\nballs
// exit void\n" becomes "balls setted 1;". This lets a test check values, order and count in one
// comparison.
std::string setted(const std::string& trace) {
    std::string out;
    size_t at = 0;
    while ((at = trace.find(" setted ", at)) != std::string::npos) {
        size_t start = trace.rfind('\n', at);
        // The first line of the trace has no newline before it, so it starts at 0.
        start = start == std::string::npos ? 0 : start + 1;
        size_t end = trace.find('\n', at);
        out += trace.substr(start, end - start) + ";";
        at = end;
    }
    return out;
}
} // namespace

TEST(Settings, SteppingSkipsEmptyLabelsAndWraps) {
    ServiceTable t(settingLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* balls = t.as<Setting>("balls");
    struct Case {
        Qd::s32 from;
        bool next;
        // From 1, next passes the empty 2 and 3 and stops at 4; from 4 it passes 5 to 9 and wraps
        // to 0. Starting values outside the positions must land on a label too: -7 goes forward to
        // 0, and 42 goes back to 4.
        Qd::s32 to;
    } cases[] = {{1, true, 4}, {4, true, 0}, {0, false, 4}, {4, false, 1}, {-7, true, 0}, {42, false, 4}};
    for (const Case& c : cases) {
        balls->value = c.from;
        c.next ? balls->stepNext() : balls->stepPrevious();
        EXPECT_EQ(balls->value, c.to) << c.from << (c.next ? " next" : " previous");
    }
    // Every label empty: stepping ends at once without a change.
    for (GLStr& l : balls->valueLabels)
        l.clear();
    balls->value = 3;
    balls->stepNext();
    balls->stepPrevious();
    EXPECT_EQ(balls->value, 3);
}

TEST(Settings, EditSaveCycleStoresEmitsOnceAndCountsDown) {
    ServiceTable t(settingLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* balls = t.as<Setting>("balls");
    EXPECT_EQ(balls->value, 0);
    EXPECT_TRUE(balls->isFactory());
    t.table().openOperatorMenu();
    t.key('e');
    // The rest of the test needs balls in focus, so a wrong focus ends it here.
    ASSERT_EQ(t.menu().focused, balls);
    std::string frames = "browsing at the factory value\n" + t.frameAscii();
    // Drops what starting and opening the menu emitted, so the next trace holds the cancelled edit
    // alone.
    t.takeTrace();
    // Enter, right, back: nothing stored, nothing emitted.
    t.key('e');
    t.key('r');
    // Editing changes value at once, while the stored number waits for Enter. That is why Back can
    // return to 0 below.
    EXPECT_EQ(balls->value, 1);
    t.key('b');
    EXPECT_EQ(balls->value, 0);
    EXPECT_EQ(balls->editState, 0);
    EXPECT_EQ(setted(t.takeTrace()), "");
    // Enter, right, enter: stored, emitted once, 99 frames of confirmation.
    t.key('e');
    t.key('r');
    frames += "editing\n" + t.frameAscii();
    t.key('e');
    EXPECT_EQ(setted(t.takeTrace()), "balls setted 1;");
    EXPECT_EQ(balls->storedNumber(), 1);
    frames += "saving\n" + t.frameAscii();
    // The Enter that saved has already run one frame, so 1 + 97 = 98 frames have passed here and
    // the confirmation must still be showing. The single frame after it is the 99th.
    t.frames(97);
    EXPECT_GT(balls->editState, 1);
    t.frames(1);
    EXPECT_EQ(balls->editState, 1) << "back in editing after 99 frames";
    frames += "editing again\n" + t.frameAscii();
    // The four captures are compared as one text, so the golden file covers browsing, editing,
    // saving and editing again in that order.
    EXPECT_EQ(frames, serviceGolden("setting_pages.txt", frames));
    // Back while browsing returns to the parent and emits "exit".
    t.key('b');
    // Two Backs are needed: the confirmation ended in editing, so the first leaves editing and the
    // second leaves the setting.
    t.key('b');
    EXPECT_EQ(t.menu().focused, t.object("root"));
    EXPECT_NE(t.takeTrace().find("balls exit void"), std::string::npos);
}

TEST(Settings, PresetsAndFreeSettings) {
    ServiceTable t(settingLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* handler = t.as<SettingsHandler>("handler");
    // balls at 0 fits both NormalFactory and Hard, but tilt at 1 fits NormalFactory alone, which
    // leaves index 2.
    EXPECT_EQ(handler->getPresetIndex(), 2) << "factory settings";
    t.takeTrace();
    t.call("preset", "resetHardSettings");
    // tilt's unset Hard gives position 0; the free volume keeps and emits
    // its stored value... which its Hard of 0 replaces.
    EXPECT_EQ(setted(t.takeTrace()), "balls setted 0;tilt setted 0;volume setted 0;");
    // balls at 0 fits NormalFactory and Hard, while tilt at 0 fits only ExtraHard. The 0 that tilt
    // got from its unset Hard doesn't count as a match for Hard.
    EXPECT_EQ(handler->getPresetIndex(), -1) << "tilt matches no preset";
    t.call("preset", "resetEasySettings");
    EXPECT_EQ(setted(t.takeTrace()), "balls setted 4;tilt setted 2;volume setted 0;") << "a free setting without the "
                                                                                         "preset keeps its value";
    EXPECT_EQ(handler->getPresetIndex(), 0) << "Easy and ExtraEasy agree: the lower answers";
    // balls at 4 and tilt at 2 each match ExtraEasy (0) and Easy (1), which makes four matches
    // with the sum 2; 2 / 4 + 0.5 is 1. The free volume takes no part.
    EXPECT_EQ(handler->getMeanPresetLevel(), 1) << "(0 + 1 + 0 + 1) / 4 + 0.5";
    EXPECT_FALSE(t.table().settingsAtFactory());
    t.call("preset", "resetFactorySettings");
    EXPECT_TRUE(t.table().settingsAtFactory());
    EXPECT_EQ(handler->getMeanPresetLevel(), 2);
    // Only ExtraHard (not counted) matches: no mean, not a 0 / 0.
    t.as<Setting>("balls")->setValue(1);
    t.as<Setting>("tilt")->setValue(0);
    // 1 is the ExtraHard position of balls and 0 that of tilt, and neither value fits another
    // preset of its setting.
    EXPECT_EQ(handler->getPresetIndex(), 4);
    EXPECT_EQ(handler->getMeanPresetLevel(), -1);
    // A preset outside 0 .. 9 is held at the last position.
    t.as<Setting>("balls")->Hard = 77;
    t.as<Setting>("balls")->applyPreset("Hard");
    // Position 9 has no label here: applying a preset limits the range but doesn't move on to a
    // labelled position, as stepping does.
    EXPECT_EQ(t.as<Setting>("balls")->value, 9);
}

TEST(Settings, PlayModeOneEmitsFactoryValues) {
    ServiceTable t(settingLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    t.as<Setting>("balls")->setValue(4);
    t.as<Setting>("volume")->setValue(0);
    // Switches on the mode under test after the values are set, so that stored and factory values
    // differ: balls holds 4 against a factory 0.
    t.menu().exempt = 1;
    t.takeTrace();
    t.as<SettingsHandler>("handler")->reemitSettings();
    // balls and tilt report their factory positions 0 and 1 although balls stores 4. The free
    // volume reports its stored 0, not its factory 1.
    EXPECT_EQ(setted(t.takeTrace()), "balls setted 0;tilt setted 1;volume setted 0;");
}

TEST(Settings, StoredTextThatIsNoNumberReadsAsFactory) {
    ServiceTable t(settingLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* tilt = t.as<Setting>("tilt");
    // Writes straight into the stored group, past setValue, because a setting's own methods store
    // positions and this needs a text. 1 is tilt's factory position.
    tilt->handler->settingsGroup->values[tilt->storageIndex] = BookingValue(menuText("lots"));
    EXPECT_EQ(tilt->storedNumber(), 1);
    tilt->onActivate();
    EXPECT_EQ(tilt->value, 1);
}

TEST(Settings, TwoRunsShareTheStoredGroupsUntilTheLayoutChanges) {
    // Declared outside the blocks so that it outlives the tables. Each block destroys its table
    // before the next one opens the same records.
    ProfileSide profile;
    {
        ServiceTable t(settingLogic(), &profile);
        ASSERT_TRUE(t.loaded()) << t.table().loadError();
        t.start();
        t.callInt("gamesI", "add", 3);
        t.call("preset", "resetEasySettings");
        t.table().openOperatorMenu();
        t.key('e');
        // Right while browsing moves from balls to its neighbour tilt. The next three keys edit
        // it: from Easy's 2, the step passes the empty 3 to 9 and wraps to 0, and Enter stores
        // that.
        t.key('r');
        t.key('e');
        t.key('r');
        t.key('e');
        EXPECT_EQ(t.as<Setting>("tilt")->storedNumber(), 0) << "edited from Easy's 2 through 0";
        // Clears the count since the last reset but not the all-time count, so the next run must
        // read 0 and 3.
        t.call("handler", "resetBookings");
    }
    {
        ServiceTable t(settingLogic(), &profile);
        ASSERT_TRUE(t.loaded()) << t.table().loadError();
        t.start();
        EXPECT_EQ(t.as<Setting>("balls")->value, 4);
        EXPECT_EQ(t.as<Setting>("tilt")->value, 0);
        BookingValuePair p = t.as<Booking>("games")->getValues();
        EXPECT_EQ(p.sinceReset.toInt64(), 0);
        EXPECT_EQ(p.allTime.toInt64(), 3);
        // balls kept Easy's 4 while tilt was edited to 0, which only its ExtraHard has, so no
        // preset fits both.
        EXPECT_EQ(t.as<SettingsHandler>("handler")->getPresetIndex(), -1);
    }
    {
        // A renamed audit: every stored audit and adjustment starts again.
        ServiceTable t(settingLogic("", "played"), &profile);
        ASSERT_TRUE(t.loaded()) << t.table().loadError();
        t.start();
        // 0 is the factory position, not the 4 stored by the first run: changing one audit's name
        // discards the adjustments as well.
        EXPECT_EQ(t.as<Setting>("balls")->value, 0);
        EXPECT_EQ(t.as<Booking>("played")->getValues().allTime.toInt64(), 0);
    }
}
