#include "gui/components/ingame_stick.h"
#include "gui/components/onscreen_stick.h"
#include "engine/config_objects/rti.h"
#include "table/input/input_state.h"

#include <gtest/gtest.h>

namespace {

struct Stick : cOnScreenStickBaseComponent {
    int changes = 0, resets = 0;
    void OnDeflectionChanged() override { ++changes; }
    void OnOutputsReset() override { ++resets; }
};

TEST(OnScreenStick, DeflectionGrowsToTheTravelRangeThenStaysUnit)
{
    Stick s;
    s.outerRadius = 0.5f;
    s.knobRadius = 0.1f; // R = 0.4
    struct Case {
        float x, y, dx, dy;
    } cases[] = {{0.2f, 0, 0.5f, 0}, {0.4f, 0, 1, 0}, {0.8f, 0.6f, 0.8f, 0.6f}, {0, -0.1f, 0, -0.25f}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        s.SetDeflection(c.x, c.y);
        EXPECT_NEAR(s.deflection[0], c.dx, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(s.deflection[1], c.dy, 1e-6f) << c.x << "," << c.y;
        EXPECT_EQ(s.output[0], s.deflection[0]);
    }
    // No travel range, or a point that is not a number: never a division by zero.
    s.knobRadius = 0.5f;
    s.SetDeflection(0.3f, 0.4f);
    EXPECT_NEAR(s.deflection[0], 0.6f, 1e-6f);
    s.SetDeflection(std::nanf(""), 0);
    EXPECT_EQ(s.deflection[0], 0.0f);
}

TEST(OnScreenStick, UpdateFollowsTheAreasDragAndLockStopsIt)
{
    Stick s;
    s.outerRadius = 1.0f;
    s.Init();
    s.Activate();
    // A drag under way on the area starts the stick at its start point.
    s.touch.dragTouch = 4;
    s.touch.dragging = 1;
    s.touch.startX = 0.5f;
    s.Update(0);
    EXPECT_EQ(s.state, cOnScreenStickBaseComponent::Dragging);
    EXPECT_FLOAT_EQ(s.deflection[0], 0.5f);
    s.touch.valueX = -2.0f;
    s.Update(0);
    EXPECT_FLOAT_EQ(s.deflection[0], -1.0f);
    EXPECT_EQ(s.changes, 2);
    // Deactivated mid-drag, then activated: idle and zero without a change call.
    s.Deactivate();
    s.Activate();
    EXPECT_EQ(s.state, cOnScreenStickBaseComponent::Idle);
    EXPECT_EQ(s.deflection[0], 0.0f);
    EXPECT_EQ(s.changes, 2);
    // A drag the area holds after that starts the stick anew.
    s.touch.dragTouch = 5;
    s.touch.dragging = 1;
    s.Update(0);
    EXPECT_EQ(s.state, cOnScreenStickBaseComponent::Dragging);
    s.touch.dragTouch = -1;
    s.Update(0);
    EXPECT_EQ(s.state, cOnScreenStickBaseComponent::Idle);
    EXPECT_EQ(s.deflection[0], 0.0f);
    // Locked: the area takes nothing and updates change nothing.
    s.Lock();
    EXPECT_FALSE(s.touch.IsEnabled());
    s.touch.dragTouch = 2;
    s.touch.dragging = 1;
    const int before = s.changes;
    s.Update(0);
    EXPECT_EQ(s.state, cOnScreenStickBaseComponent::Locked);
    EXPECT_EQ(s.changes, before);
    s.Unlock();
    EXPECT_EQ(s.state, cOnScreenStickBaseComponent::Idle);
    EXPECT_TRUE(s.touch.IsEnabled());
    EXPECT_EQ(s.resets, 1);
    // Without an "Area" child the area has no node to hit.
    EXPECT_FALSE(s.touch.node.IsBound());
}

// The HUD's stick puts its deflection on the first player's analog axes:
// x as the first, minus y as the second while y is above 0; letting go
// puts both back to 0. Without its nodes it has no travel and stays still.
TEST(InGameStick, TheDeflectionGoesOnTheFirstPlayersAxes)
{
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();
    cClassRTIBase* rti = cClassRTIBase::FindClass(Qd::qdStringFromText("cInGameStickComponent"));
    ASSERT_NE(rti, nullptr);
    EXPECT_TRUE(rti->IsA(cOnScreenStickBaseComponent::GetStaticClassRTI()));
    EXPECT_NE(cClassRTIBase::FindInterface(rti, GUI::cGUITouchInputHandler::GetStaticClassRTI()), nullptr);

    inputResetLayer();
    cInGameStickComponent s;
    s.id = 4;
    s.Init();
    s.Activate();
    EXPECT_EQ(s.TravelRange(), 0.0f);
    s.touch.dragTouch = 1;
    s.touch.dragging = 1;
    s.touch.startX = 0.3f;
    s.Update(0);
    EXPECT_EQ(s.state, cOnScreenStickBaseComponent::Idle) << "no travel: the drag does not take the stick";
    EXPECT_EQ(inputRecords[0].leftStickX, 0.0f);

    // Radii as its nodes give them: area 0.5, knob 0.1.
    s.areaHalf = s.outerRadius = 0.5f;
    s.knobHalf = s.knobRadius = 0.1f;
    struct Case {
        float x, y, first, second;
    } cases[] = {{0.2f, 0.0f, 0.5f, 0.0f}, {0.0f, 0.2f, 0.0f, -0.5f}, {0.0f, -0.2f, 0.0f, 0.0f}, {0.8f, 0.6f, 0.8f, -0.6f}};
    s.Update(0);
    ASSERT_EQ(s.state, cOnScreenStickBaseComponent::Dragging);
    for (const Case& c : cases) {
        s.touch.valueX = c.x;
        s.touch.valueY = c.y;
        s.Update(0);
        EXPECT_NEAR(inputRecords[0].leftStickX, c.first, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(inputRecords[0].leftStickY, c.second, 1e-6f) << c.x << "," << c.y;
    }
    s.touch.dragTouch = -1;
    s.Update(0);
    EXPECT_EQ(inputRecords[0].leftStickX, 0.0f);
    EXPECT_EQ(inputRecords[0].leftStickY, 0.0f);
    s.Deactivate();
    EXPECT_EQ(inputFindTouchRect(4), -1);
}

} // namespace
