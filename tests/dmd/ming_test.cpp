// The next-generation display and its children: switching on and off, the
// render signal through a replicator, side codes, clips, blink phases and
// back-and-forth scrolling; and the initials entry driven by an input
// script.
#include "tests/dmd/dmd_scene.h"

#include <gtest/gtest.h>

namespace {
const std::string& trace() { return DmTrace::instance().text; }
} // namespace

TEST(DmdMing, OnOffAndGoldenFramesOfItsChildren) {
    DmScene s("scene_ming.py");
    auto* ng = s.get<DMING>("ng");
    auto* side = s.get<DMING_Text>("side");
    EXPECT_EQ(dmUtf8(side->msg), "AB"); // the font's AllCaps
    EXPECT_FALSE(ng->Run);              // data's Run is undone at start
    EXPECT_EQ(s.dm->active.count(), 0);
    s.call("ng", "setOff");
    EXPECT_EQ(s.dm->active.count(), 0);
    s.call("ng", "setOn");
    s.frames(2);
    s.call("ng", "setOn");
    EXPECT_EQ(s.dm->active.count(), 1);
    EXPECT_FLOAT_EQ(ng->StartTime, s.e.time);
    s.call("anim", "play");
    s.frames(3); // paint 5: blink phase off, scroll at its start
    std::string frames = s.ascii();
    s.frames(7); // paint 12: blink phase on
    EXPECT_TRUE(ng->blinkPhase);
    frames += s.ascii();
    s.frames(8); // 2 s after setOn: the scrolled text shows its end
    frames += s.ascii();
    EXPECT_EQ(frames, dmGolden("golden_ming.txt", frames));
    s.call("ng", "setOff");
    s.frames(1);
    EXPECT_EQ(s.ascii().find_first_not_of(".\n"), std::string::npos);
}

TEST(DmdMing, TextPlacementCaseTable) {
    DmScene s("scene_ming.py");
    auto* ng = s.get<DMING>("ng");
    GLFont* font = s.get<GLFont>("font");
    GLUcs2 text = dmText("AB");
    Qd::s32 w = GLDotMatrixTextPool::instance().layoutText(font, text)->layout.width;
    struct Case {
        const char* x;
        Qd::s32 clip, limit, left;
    } cases[] = {
        {"R", 128, 0, 128 - w}, {"r", 128, 120, 120}, {"C", 100, 0, (100 - w) / 2}, {"Q", 128, 0, 0},
        {"-5", 128, 0, -5},     {"0x10", 128, 0, 16}, {"010", 128, 0, 8},          {"L", 128, 0, 0},
    };
    ng->painter = s.dm;
    for (const Case& c : cases) {
        Qd::s32 after = dmingDrawText(font, GLStr::fromText(c.x), ng, GLStr::fromText("0"), text, false, c.clip, 32,
                                      c.limit, 1.0f);
        EXPECT_EQ(after - w - 1, c.left) << c.x;
    }
    Qd::s64 v = 0;
    for (const char* bad : {"", "1x", " 1", "+1", "99999999999999999999999"})
        EXPECT_FALSE(dmParseIntText(GLStr::fromText(bad), v)) << bad;
    ng->painter = nullptr;
}

TEST(DmdMing, ClipWidthFollowsXWhenUnset) {
    struct Case {
        Qd::s64 configured;
        Qd::s64 atStart, afterSetX;
    } cases[] = {{GLUnsetInt64, 108, 108}, {-1, 108, 88}, {50, 50, 50}};
    for (const Case& c : cases) {
        DmScene s("scene_ming.py");
        auto* t = s.get<DMING_Text>("side");
        t->x = GLStr::fromText("20");
        t->clipWidth = c.configured;
        t->onStart();
        EXPECT_EQ(t->clipWidth, c.atStart);
        Qd::s64 forty = 40;
        t->setX(&forty);
        EXPECT_EQ(t->clipWidth, c.afterSetX);
        EXPECT_TRUE(t->x.equalsText("40"));
        // Reset brings back what start saved.
        t->reset();
        EXPECT_TRUE(t->x.equalsText("20"));
        EXPECT_EQ(t->clipWidth, c.atStart);
    }
}

TEST(DmdInitials, InputScriptTrace) {
    DmScene s("scene_initials.py");
    s.traceSignals({"ic"});
    s.call("ng", "setOn");
    s.call("ic", "getInitial");
    auto* ic = s.get<InitialsConsole>("ic");
    auto& e = s.e;
    struct Step {
        Qd::u32 pressed;
        float stick;
        Qd::s32 key;
    } script[] = {
        {0x30, 0.0f, 0},   // next: B
        {0x1, 0.0f, 0},    // confirm B
        {0, 1.0f, 0},      // stick edge: next, 0
        {0, 1.0f, 0},      // held: nothing
        {0, 0.0f, 13},     // Return: 0
        {0x2000, 0.0f, 0}, // previous: B
        {0x1, 0.0f, 0},    // confirm B: full
        {0x30, 0.0f, 0},   // full: moves do nothing
        {0, 0.0f, 8},      // Backspace
        {0xC0, 0.0f, 0},   // previous: A
        {0x1, 0.0f, 0},    // confirm A: full again
        {0x1, 0.0f, 0},    // confirm: done
    };
    std::string frames;
    for (const Step& st : script) {
        e.pressed = st.pressed;
        e.stick = st.stick;
        e.keys = st.key ? std::vector<Qd::s32>{st.key} : std::vector<Qd::s32>{};
        s.frames(1);
        if (&st == &script[1] || &st == &script[10])
            frames += s.ascii();
    }
    EXPECT_EQ(trace(), "0 ic.initialCrusor '_'\n"
                       "0 ic.initial ' --'\n"
                       "0 ic.activated\n"
                       "0 nudge off\n"
                       "0 menuInputMode 2\n"
                       "1 ic.needTextPos -8\n"
                       "2 ic.initialCrusor 'B_'\n"
                       "2 ic.initial 'B -'\n"
                       "3 ic.needTextPos -8\n"
                       "5 ic.initialCrusor 'B0_'\n"
                       "5 ic.initial 'B0 '\n"
                       "6 ic.needTextPos 8\n"
                       "7 ic.initialCrusor ''\n"
                       "7 ic.initial 'B0B'\n"
                       "9 ic.initialCrusor 'B0_'\n"
                       "9 ic.initial 'B0 '\n"
                       "10 ic.needTextPos 8\n"
                       "11 ic.initialCrusor ''\n"
                       "11 ic.initial 'B0A'\n"
                       "12 ic.done\n"
                       "12 ic.initial 'B0A'\n"
                       "12 menuInputMode 0\n"
                       "12 ic.deactivated\n");
    EXPECT_EQ(dmUtf8(ic->Name), "B0A");
    EXPECT_FALSE(ic->active);
    EXPECT_EQ(frames, dmGolden("golden_initials.txt", frames));
}

TEST(DmdInitials, DeleteMarkCancelAndBounds) {
    DmScene s("scene_initials.py");
    auto* ic = s.get<InitialsConsole>("ic");
    s.traceSignals({"ic"});
    s.call("ic", "getInitial");
    EXPECT_EQ(dmUtf8(ic->currentCharacters()), "AB0");
    s.e.pressed = 0x1; // confirm A
    s.frames(1);
    EXPECT_EQ(dmUtf8(ic->currentCharacters()), "AB0#");
    ic->X = 3; // the delete mark
    s.frames(1);
    // Emptied: the mark leaves the list and X moves to its new end.
    EXPECT_EQ(ic->entered.length, 0);
    EXPECT_EQ(ic->X, 2);
    // Back on an empty entry does nothing; a restored X past the list is
    // not read outside it.
    s.e.pressed = 0x2;
    s.frames(1);
    ic->X = 40;
    s.e.pressed = 0x1;
    s.frames(1);
    s.e.pressed = 0;
    s.frames(1);
    DmTrace::instance() = DmTrace{};
    s.call("ic", "cancel");
    EXPECT_EQ(trace(), "0 ic.initial ''\n0 menuInputMode 0\n0 ic.deactivated\n");
    // An entry longer than the buffer is held to its 16 units.
    ic->initialLenght = 40;
    s.call("ic", "getInitial");
    s.e.pressed = 0x1;
    ic->X = 0;
    s.frames(20);
    EXPECT_EQ(ic->entered.length, DmInitialsText::Capacity);
}

TEST(DmdInitials, RestoreResumesAnEntryAndResetEndsIt) {
    DmScene s("scene_initials.py");
    auto* ic = s.get<InitialsConsole>("ic");
    s.call("ic", "getInitial");
    s.e.pressed = 0x1;
    s.frames(1);
    s.e.pressed = 0;
    s.traceSignals({"ic"});
    DmTrace::instance() = DmTrace{};
    // A restore during an entry takes the input again and repeats the texts
    // of the restored Name (the entered text itself is not saved).
    EXPECT_FALSE(ic->afterSnapshotRead());
    EXPECT_EQ(trace(), "0 nudge off\n0 menuInputMode 2\n0 ic.initialCrusor 'A_'\n0 ic.initial 'A -'\n");
    ic->X = 2;
    ic->Pos = 5;
    ic->reset();
    EXPECT_EQ(ic->X, 0);
    EXPECT_EQ(ic->Pos, 0);
    EXPECT_EQ(ic->entered.length, 0);
    EXPECT_TRUE(ic->Name.isEmpty());
    EXPECT_FALSE(ic->active); // the configured processing state: off
}
