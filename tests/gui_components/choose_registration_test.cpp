// The class registrations of the choosers, switches, sliders, indicators
// and progress texts: each created by its name, its parents and the
// interfaces screens look up.
#include "gui/components/auto_nav.h"
#include "gui/components/chooser.h"
#include "gui/components/page_indicator.h"
#include "gui/components/progress_text.h"
#include "gui/components/slider.h"
#include "gui/components/text_switch.h"
#include "gui/components/texture_chooser.h"
#include "engine/config_objects/rti.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Looks classes up by name in the run-time class registry and checks what an entry promises: its
// parents, its interfaces, and an object that can be created, cast and destroyed. RegisterAll()
// has to run before the first lookup. The second test compares addresses, because an interface can
// be served by a member of the object.
cClassRTIBase* named(const char* n) { return cClassRTIBase::FindClass(Qd::qdStringFromText(n)); }

TEST(ChooseRegistration, EachClassIsCreatedByItsNameWithItsParentsAndInterfaces)
{
    // Both tests make this call, so either can run alone under a filter; it therefore has to bear
    // being repeated in one process.
    cClassRTIBase::RegisterAll();
    struct Case {
        const char* name;
        std::vector<const char*> isA;
        std::vector<const char*> interfaces;
    };
    // The isA lists may leave parents out and follow no required order, since each name is just
    // tested with IsA(). The interfaces lists must be complete and in registration order, as count
    // and position are both compared; an empty one demands a class without interfaces.
    const std::vector<Case> cases = {
        {"cGUIChooser", {"cGUIDefaultChooser", "cGUIChooserBase", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"},
         {"cGUITouchInputHandler", "cGUINavigationNode", "cTEVAutoNavInterfaceBase"}},
        {"cMETROChooser", {"cGUIDefaultChooser", "cGUIChooserBase", "cBasicNavComponent"},
         {"cGUITouchInputHandler", "cGUINavigationNode", "cTEVAutoNavInterfaceBase"}},
        {"cGUITextureChooser", {"cGUIDefaultChooser", "cGUIChooserBase", "cBasicNavComponent"},
         {"cGUITouchInputHandler", "cGUINavigationNode", "cTEVAutoNavInterfaceBase"}},
        // The switch bases register no names of their own yet.
        {"cMETROTextSwitch", {"cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler"}},
        {"cGUISlider", {"cGUISliderBase", "cBasicGUIComponent", "cGUIComponent"},
         {"cTEVAutoNavInterfaceBase", "cGUITouchInputHandler"}},
        {"cIndicatorHandlerComponent", {"cBasicGUIComponent", "cGUIComponent"}, {"cIndicatorInterface"}},
        {"cCircleIndicatorHandlerComponent", {"cBasicGUIComponent", "cGUIComponent"}, {"cIndicatorInterface"}},
        {"cWIIUIndicatorHandlerComponent", {"cBasicGUIComponent", "cGUIComponent"}, {"cIndicatorInterface"}},
        {"cMETROScrollBarComponent", {"cGUIScrollBar", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler"}},
        {"cInGameProgressText", {"cBasicGUIComponent", "cGUIComponent"}, {}},
        {"cInGameSSProgressText", {"cBasicGUIComponent", "cGUIComponent"}, {}},
        {"cInGameHSProgressText", {"cBasicGUIComponent", "cGUIComponent"}, {}},
        {"cTEVAutoNavInterfaceBase", {}, {}},
    };
    for (const Case& c : cases) {
        cClassRTIBase* rti = named(c.name);
        ASSERT_NE(rti, nullptr) << c.name;
        EXPECT_TRUE(rti->registered) << c.name;
        for (const char* parent : c.isA) {
            ASSERT_NE(named(parent), nullptr) << parent;
            EXPECT_TRUE(rti->IsA(named(parent))) << c.name << " is-a " << parent;
        }
        // Equal counts are needed before the loop below uses positions from the expected list to
        // index rti->interfaces.
        ASSERT_EQ(rti->interfaces.size(), c.interfaces.size()) << c.name;
        for (size_t i = 0; i < c.interfaces.size(); ++i)
            EXPECT_EQ(rti->interfaces[i].interfaceRti, named(c.interfaces[i])) << c.name << " interface " << i;
        cRTIObjectRef made = rti->Create();
        ASSERT_NE(made.object, nullptr) << c.name;
        EXPECT_EQ(made.rti, rti);
        for (const char* i : c.interfaces)
            EXPECT_NE(made.CastTo(named(i)).object, nullptr) << c.name << " as " << i;
        made.Destroy();
        EXPECT_EQ(made.object, nullptr);
    }
}

TEST(ChooseRegistration, TheSlidersTouchInterfaceIsFoundThoughSecond)
{
    cClassRTIBase::RegisterAll();
    cGUISlider slider;
    cRTIObjectRef ref{&slider, slider.GetClassRTI()};
    // cGUISlider lists auto-navigation first and touch second, each served by a member. A cast
    // that returned the slider itself, or the first interface for both requests, would fail here.
    EXPECT_EQ(ref.CastTo(GUI::cGUITouchInputHandler::GetStaticClassRTI()).object,
              static_cast<GUI::cGUITouchInputHandler*>(&slider.touch));
    EXPECT_EQ(ref.CastTo(cTEVAutoNavInterfaceBase::GetStaticClassRTI()).object,
              static_cast<cTEVAutoNavInterfaceBase*>(&slider.autoNav));
}

} // namespace
