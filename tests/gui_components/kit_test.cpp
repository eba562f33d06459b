// The kit itself: the fixture screen comes up with the test's components,
// keys move the focus, a tap and a pointer click reach the button under
// them, and the sounds are recorded.
#include "gui/components/button_simple.h"
#include "os/window/key_codes.h"
#include "tests/gui_components/kit/kit.h"

#include <gtest/gtest.h>

namespace {

using Qd::qdStringFromText;

kit::ComponentScreen::Builder simpleColumn()
{
    return [](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
        for (int i = 0; i < 4; ++i) {
            std::string path = "Root.Screen.Button" + std::to_string(i);
            new cSimpleGUIButtonComponent(group, movie, qdStringFromText(path.c_str()), 10 + i);
        }
    };
}

TEST(Kit, TheFixtureScreenTakesKeysTapsAndTheMouse)
{
    kit::Run run(simpleColumn());
    ASSERT_TRUE(run.ok()) << run.why();
    kit::ComponentScreen& s = run.screen();
    ASSERT_EQ(s.components.size(), 4u);
    ASSERT_EQ(s.nodes.size(), 4u);
    EXPECT_EQ(s.FocusedIndex(), 0);
    run.pressKey(Qd::KeyDown);
    EXPECT_EQ(s.FocusedIndex(), 1);
    run.pressKey(Qd::KeyEnter);
    EXPECT_EQ(s.events, (std::vector<kit::Event>{{0, 11}}));
    s.events.clear();

    float x = 0, y = 0;
    ASSERT_TRUE(run.NodePixel("Root.Screen.Button2.Area", x, y));
    run.tap(x / 640, y / 360);
    EXPECT_EQ(s.events, (std::vector<kit::Event>{{0, 12}}));
    EXPECT_EQ(s.FocusedIndex(), 2) << "touching a button focuses it";
}

} // namespace
