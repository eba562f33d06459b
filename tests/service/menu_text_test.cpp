// The menu's text drawer: alignment codes, the returned column, clipping,
// blinking and scrolling, and golden frames of whole pages.
#include "tests/service/service_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
std::string menuOnly() {
    return serviceLogic({"OperatorMenu", "Font", "GUIMenu", "GUIEntry", "ReplicatorFocus"}, R"(    font = create(1, "font")
    long = create(3, "long")
    short = create(3, "short")
    root = create(2, "root")
    rep = create(4, "rep")
    menu = create(0, "menu")
    menu.font = font
    root.tag = "MENU"
    root.EntryName = "Operator menu"
    long.EntryName = "A VERY LONG ENTRY NAME THAT DOES NOT FIT ON THE DISPLAY"
    short.EntryName = "Short"
    menu.connect(Childs, root, parent)
    root.connect(Childs, rep, input)
    rep.connect(Signal1, short, parent)
    rep.connect(Signal2, long, parent)
)");
}

// Columns of the frame's first and last lit dot in the rows, -1 when none.
std::pair<int, int> litColumns(const Qd::u8* frame, int top, int rows) {
    int first = -1, last = -1;
    for (int y = top; y < top + rows; ++y)
        for (int x = 0; x < 128; ++x)
            if (frame[y * 128 + x] != 0) {
                if (first < 0 || x < first)
                    first = x;
                last = std::max(last, x);
            }
    return {first, last};
}
} // namespace

TEST(MenuText, AlignmentCodesAndTheReturnedColumn) {
    ServiceTable t(menuOnly());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    t.table().openOperatorMenu();
    MenuDrawContext c{&t.menu(), true};
    const Qd::u8* f = t.play().resources.frame;
    // "AB" in the demo font is 7 dots wide and 7 high.
    struct Case {
        const char* v;
        const char* h;
        int returned, firstX, top;
    } cases[] = {
        {"0", "0", 10, 0, 0},     {"0", "L", 10, 0, 0},    {"0", "12", 22, 12, 0},  {"0", "c", 70, 60, 0},
        {"0", "C", 70, 60, 0},    {"0", "R", 129, 119, 0}, {"D", "0", 10, 0, 25},   {"b", "0", 10, 0, 25},
        {"C", "0", 10, 0, 13},    {"t", "0", 10, 0, 0},    {"3.6", "2.4", 12, 2, 4}, {"0", "junk", 10, 0, 0},
        {"0", "inf", 10, 0, 0},
    };
    for (const Case& k : cases) {
        menuClearFrame(c);
        EXPECT_EQ(menuDrawText(k.v, menuText("ab"), c, k.h, false), k.returned) << k.v << " " << k.h;
        int top = -1;
        for (int y = 0; y < 32 && top < 0; ++y)
            if (litColumns(f, y, 1).first >= 0)
                top = y;
        EXPECT_EQ(top, k.top) << k.v << " " << k.h;
        EXPECT_EQ(litColumns(f, 0, 32).first, k.firstX) << k.v << " " << k.h;
    }
    // An unrecognised vertical code puts the text far above the frame.
    menuClearFrame(c);
    menuDrawText("X", menuText("ab"), c, "0", false);
    EXPECT_EQ(litColumns(f, 0, 32).first, -1);
}

TEST(MenuText, BlinkingTextsHideAndOverlongTextsScroll) {
    ServiceTable t(menuOnly());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    t.table().openOperatorMenu();
    MenuDrawContext off{&t.menu(), false};
    const Qd::u8* f = t.play().resources.frame;
    menuClearFrame(off);
    menuDrawText("0", menuText("ab"), off, "0", true);
    EXPECT_EQ(litColumns(f, 0, 32).first, -1) << "a blinking text is hidden in the off phase";
    // A text of 30 units (119 dots) at x 40 overflows by 33 dots: it scrolls
    // behind the fixed left edge at 40 and ignores the blink flag.
    const GLUcs2 wide = menuText("ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
    for (Qd::s32 counter : {0, 60, 120, 180}) {
        t.menu().frameCounter = counter;
        menuClearFrame(off);
        EXPECT_EQ(menuDrawText("0", wide, off, "40", true), 162);
        EXPECT_GE(litColumns(f, 0, 32).first, 40) << counter;
    }
    t.menu().frameCounter = 0;
    EXPECT_FLOAT_EQ(menuScrollOffset(off, -14.0f), 0.0f);
    t.menu().frameCounter = 120;
    EXPECT_FLOAT_EQ(menuScrollOffset(off, -14.0f), 14.0f) << "rests at the far end half a period later";
    t.menu().frameCounter = 60;
    const float mid = menuScrollOffset(off, -14.0f);
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 14.0f);
}

TEST(MenuText, AnimationFrameIndexIsClamped) {
    EXPECT_EQ(menuAnimationFrameIndex(12.7f, 10), 9);
    EXPECT_EQ(menuAnimationFrameIndex(-0.5f, 10), 0);
    EXPECT_EQ(menuAnimationFrameIndex(3.9f, 10), 3);
    EXPECT_EQ(menuAnimationFrameIndex(NAN, 10), 0);
}

// Golden frames of a scripted session: the root page in the blink-on and
// blink-off phase, the long entry scrolled, and the page repainted after an
// idle stretch.
TEST(MenuText, GoldenFramesOfTheMenuPage) {
    ServiceTable t(menuOnly());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    t.table().openOperatorMenu();
    std::string frames;
    t.frames(10);
    frames += "blink on (frame 10)\n" + t.frameAscii();
    t.frames(20);
    frames += "blink off (frame 30)\n" + t.frameAscii();
    t.key('r');
    t.frames(119);
    frames += "long entry scrolled (120 frames after the key)\n" + t.frameAscii();
    t.frames(300);
    frames += "idle (420 frames after the key)\n" + t.frameAscii();
    EXPECT_EQ(frames, serviceGolden("menu_page.txt", frames));
}
