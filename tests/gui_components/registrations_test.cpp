// Every component class registered by name: creatable ones come out of a
// configuration by name with their parents and interfaces; abstract ones
// are names for is-a tests only.
#include "gui/components/registrations.h"

#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "gui/components/auto_nav.h"
#include "gui/components/collection_layout.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/gui.h"
#include "gui/framework/navigation.h"
#include "gui/framework/touch_handlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the runtime class registry behind the GUI components: lookup by name, creation, ancestry
// and interfaces. RegisterAll comes first in each test, since FindClass depends on it; the class
// information found is then compared with the component table or with expected lists, or used to
// create objects. One test goes the long way, writing configuration text, parsing it into a tree
// and letting the reader build the objects. Created objects are held through cRTIObjectRef and are
// released by an explicit Destroy.
Qd::PureString name(const char* t) { return Qd::qdStringFromText(t); }

// Copies each name by its stored length, so no terminator is needed, and keeps the list's order,
// which the comparisons below depend on.
std::vector<std::string> namesOf(const std::vector<cClassRTIBase*>& list)
{
    std::vector<std::string> out;
    for (cClassRTIBase* r : list)
        out.emplace_back(r->name.data, size_t(r->name.length));
    return out;
}

// Same as namesOf, except that each entry is a record that points to the interface's class
// information.
std::vector<std::string> interfacesOf(const cClassRTIBase* rti)
{
    std::vector<std::string> out;
    for (const cRTIInterfaceEntry& e : rti->interfaces)
        out.emplace_back(e.interfaceRti->name.data, size_t(e.interfaceRti->name.length));
    return out;
}

TEST(ComponentRegistrations, EveryClassIsRegisteredAndEachCreatableOneComesOutOfAConfiguration)
{
    cClassRTIBase::RegisterAll();
    // The returned count must match the size of the class table, so the two cannot drift apart
    // unnoticed.
    EXPECT_EQ(guiLinkComponentClasses(), static_cast<int>(guiComponentClasses().size()));
    std::string text;
    for (const sGUIComponentClass& c : guiComponentClasses()) {
        // The lookup by name and the class's own accessor must lead to the same object, which
        // shows that the name is not taken by a second registration. A null stops the test here
        // because the pointer is dereferenced below.
        cClassRTIBase* rti = cClassRTIBase::FindClass(name(c.name));
        ASSERT_NE(rti, nullptr) << c.name;
        EXPECT_EQ(rti, c.rti()) << c.name;
        EXPECT_TRUE(rti->registered) << c.name;
        // The pointer is known to be non-null, so a null cast result means the class is not
        // abstract. This ties the table's creatable flag to the kind of class information actually
        // registered.
        EXPECT_EQ(dynamic_cast<tAbstractClassRTI*>(rti) == nullptr, c.creatable) << c.name;
        // Adds one object per creatable class, for example O_cSimpleInGamePlunger = { Class =
        // cSimpleInGamePlunger }. The prefix keeps object names distinct from class names.
        if (c.creatable)
            text += std::string("O_") + c.name + " = { Class = " + c.name + " }\n";
    }
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    ASSERT_TRUE(parser.parseText(tree, text.data(), static_cast<Qd::s32>(text.size())));
    cGUIConfigReader reader;
    reader.ReadTree(tree);
    // A refusal would mean that the reader could not accept one of the classes named in the text.
    EXPECT_EQ(reader.RefusalCount(), 0);
    Qd::s32 creatable = 0;
    // The flag adds 1 or 0, giving the number of objects written to the text above.
    for (const sGUIComponentClass& c : guiComponentClasses())
        creatable += c.creatable;
    ASSERT_EQ(reader.ObjectCount(), creatable);
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        EXPECT_NE(ref.object, nullptr);
        // The test releases each object itself, and Destroy must also clear the pointer in the
        // reference so that it cannot be used again by mistake.
        ref.Destroy();
        EXPECT_EQ(ref.object, nullptr);
    }
}

TEST(ComponentRegistrations, ParentsAndInterfacesInTheirOrder)
{
    cClassRTIBase::RegisterAll();
    struct Case {
        const char* cls;
        // Both lists are compared in order. Parents run from the nearest class up to
        // cGUIComponent, and each class lists its whole chain, not just its direct parent. The
        // order of interfaces is the class's own: cGUISlider has cTEVAutoNavInterfaceBase first,
        // where the others have it last. Empty lists are expected results too, as for
        // cGUIChooserBase, although cGUIChooser names that class among its parents.
        std::vector<std::string> parents, interfaces;
    } cases[] = {
        {"cGUIListBox", {"cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode"}},
        {"cScrollableTextComponent", {"cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler"}},
        {"cGUIScrollBar", {"cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler"}},
        {"cGUIAnimatedScrollBar", {"cGUIScrollBar", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler"}},
        {"cSimpleInGamePlunger", {"cInGamePlungerBase", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler"}},
        {"cInGamePlunger", {"cInGamePlungerBase", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler"}},
        {"cInGameProgressText", {"cBasicGUIComponent", "cGUIComponent"}, {}},
        {"cInGameSSProgressText", {"cBasicGUIComponent", "cGUIComponent"}, {}},
        {"cInGameHSProgressText", {"cBasicGUIComponent", "cGUIComponent"}, {}},
        {"cMETROOnlineStateIndicator", {"cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cTEVAutoNavInterfaceBase"}},
        {"cMETROConnectionIndicatorButton", {"cMETROButtonComponent", "cGUIButtonComponent", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cGUILayoutObjectInterface", "cTEVAutoNavInterfaceBase"}},
        {"cSimpleGUIButtonComponent", {"cGUIButtonComponent", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cGUILayoutObjectInterface"}},
        {"cButtonSetButton", {"cGUIButtonComponent", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cGUILayoutObjectInterface", "cTEVAutoNavInterfaceBase"}},
        {"cMETROButtonComponent", {"cGUIButtonComponent", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cGUILayoutObjectInterface", "cTEVAutoNavInterfaceBase"}},
        {"cMETROBackButton", {"cMETROButtonComponent", "cGUIButtonComponent", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cGUILayoutObjectInterface", "cTEVAutoNavInterfaceBase"}},
        {"cGUIMultiScreenButton", {"cButtonSetButton", "cGUIButtonComponent", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cGUILayoutObjectInterface", "cTEVAutoNavInterfaceBase"}},
        {"cSimpleLabelButton", {}, {}},
        {"cGUIQDPlaneButton", {}, {}},
        {"cPressableGUIButton", {"cButtonSetButton", "cGUIButtonComponent", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cGUILayoutObjectInterface", "cTEVAutoNavInterfaceBase"}},
        {"cGUIChooserBase", {}, {}},
        {"cGUIDefaultChooser", {}, {}},
        {"cGUIChooser", {"cGUIDefaultChooser", "cGUIChooserBase", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cTEVAutoNavInterfaceBase"}},
        {"cMETROChooser", {"cGUIDefaultChooser", "cGUIChooserBase", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cTEVAutoNavInterfaceBase"}},
        {"cMETROTextSwitch", {"cLinearSwitchBaseComponent", "cDialSwitchBaseComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler"}},
        {"cGUITextureChooser", {"cGUIDefaultChooser", "cGUIChooserBase", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cTEVAutoNavInterfaceBase"}},
        {"cIndicatorInterface", {}, {}},
        {"cIndicatorHandlerComponent", {"cBasicGUIComponent", "cGUIComponent"}, {"cIndicatorInterface"}},
        {"cMETROScrollBarComponent", {"cGUIScrollBar", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler"}},
        {"cCircleIndicatorHandlerComponent", {"cBasicGUIComponent", "cGUIComponent"}, {"cIndicatorInterface"}},
        {"cWIIUIndicatorHandlerComponent", {"cBasicGUIComponent", "cGUIComponent"}, {"cIndicatorInterface"}},
        {"cMenuButtonBaseComponent", {}, {}},
        {"cMenuButtonComponent", {"cMenuButtonBaseComponent", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cTEVAutoNavInterfaceBase"}},
        {"cMETROMenuButtonComponent", {"cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cTEVAutoNavInterfaceBase"}},
        {"cGUIShortcutButton", {"cGUIButtonComponent", "cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cGUILayoutObjectInterface"}},
        {"cGUISliderBase", {}, {}},
        {"cGUISlider", {"cGUISliderBase", "cBasicGUIComponent", "cGUIComponent"}, {"cTEVAutoNavInterfaceBase", "cGUITouchInputHandler"}},
        {"cTableCollectionComponent", {"cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cTEVAutoNavInterfaceBase"}},
        {"cCollectionIconComponent", {"cBasicNavComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cGUINavigationNode", "cTEVAutoNavInterfaceBase"}},
        {"cCollectionLayoutCreator", {}, {}},
        {"cTableSwitchComponent", {"cLinearSwitchBaseComponent", "cDialSwitchBaseComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cTEVAutoNavInterfaceBase"}},
        {"cWIIUTableSwitchComponent", {"cTableSwitchComponent", "cLinearSwitchBaseComponent", "cDialSwitchBaseComponent", "cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler", "cTEVAutoNavInterfaceBase"}},
        {"cTEVAutoNavInterfaceBase", {}, {}},
        {"cInGamePlaneButton", {"cBasicGUIComponent", "cGUIComponent"}, {"cGUITouchInputHandler"}},
    };
    for (const Case& c : cases) {
        // The parent and interface lists are read through tChildRTIClass, so even a class with
        // empty lists must be of that kind. An unknown name and a different kind of class
        // information both end as null and fail the next check.
        auto* rti = dynamic_cast<tChildRTIClass*>(cClassRTIBase::FindClass(name(c.cls)));
        ASSERT_NE(rti, nullptr) << c.cls;
        // These are copies, so the renaming below leaves the registry untouched.
        std::vector<std::string> parents = namesOf(rti->parents);
        // The framework registers cGUIComponent under its namespaced name.
        for (std::string& p : parents)
            if (p == "GUI::cGUIComponent")
                p = "cGUIComponent";
        std::vector<std::string> interfaces = interfacesOf(rti);
        // Searching backwards from position 0 can match only at the very start, so a GUI::
        // elsewhere in a name would stay. The 5 is the length of that prefix:
        // GUI::cGUITouchInputHandler would become cGUITouchInputHandler.
        for (std::string& i : interfaces)
            if (i.rfind("GUI::", 0) == 0)
                i = i.substr(5);
        EXPECT_EQ(parents, c.parents) << c.cls;
        EXPECT_EQ(interfaces, c.interfaces) << c.cls;
    }
    // IsA must find both the nearest parent and the far end of the chain. cGUIComponent is reached
    // through its accessor, because its registered name carries the namespace.
    cClassRTIBase* plunger = cClassRTIBase::FindClass(name("cSimpleInGamePlunger"));
    EXPECT_TRUE(plunger->IsA(cClassRTIBase::FindClass(name("cInGamePlungerBase"))));
    EXPECT_TRUE(plunger->IsA(GUI::cGUIComponent::GetStaticClassRTI()));
    cClassRTIBase* back = cClassRTIBase::FindClass(name("cMETROBackButton"));
    // The middle of a long chain counts as well: these three lie between cMETROButtonComponent and
    // cGUIComponent in the back button's parents.
    for (const char* a : {"cGUIButtonComponent", "cBasicNavComponent", "cBasicGUIComponent"})
        EXPECT_TRUE(back->IsA(cClassRTIBase::FindClass(name(a)))) << a;
    EXPECT_TRUE(back->IsA(GUI::cGUIComponent::GetStaticClassRTI()));
    cClassRTIBase* wiiu = cClassRTIBase::FindClass(name("cWIIUTableSwitchComponent"));
    for (const char* a : {"cTableSwitchComponent", "cLinearSwitchBaseComponent"})
        EXPECT_TRUE(wiiu->IsA(cClassRTIBase::FindClass(name(a)))) << a;
    // cMETROBackButton is both a cGUIButtonComponent and a cBasicNavComponent, yet asking
    // cGUIButtonComponent itself gives false. IsA therefore cannot be chained through an abstract
    // class, and a concrete class that left an ancestor out of its own list would lose it.
    cClassRTIBase* button = cClassRTIBase::FindClass(name("cGUIButtonComponent"));
    EXPECT_FALSE(button->IsA(cClassRTIBase::FindClass(name("cBasicNavComponent"))));
    // An abstract class is-a nothing but itself.
    cClassRTIBase* base = cClassRTIBase::FindClass(name("cInGamePlungerBase"));
    // The plunger created from this base does pass the same test, through its own parent list.
    EXPECT_FALSE(base->IsA(GUI::cGUIComponent::GetStaticClassRTI()));
}

TEST(ComponentRegistrations, ACreatedPlungerPresentsItsTouchAreaAndTheLayoutItsDefaults)
{
    cClassRTIBase::RegisterAll();
    cRTIObjectRef plunger = cClassRTIBase::FindClass(name("cSimpleInGamePlunger"))->Create();
    // The cast yields a second reference to the same object, seen through its touch interface.
    // Only plunger is destroyed, once, and touch must not be used after that.
    cRTIObjectRef touch = plunger.CastTo(GUI::cGUITouchInputHandler::GetStaticClassRTI());
    EXPECT_NE(touch.object, nullptr);
    plunger.Destroy();
    cRTIObjectRef layout = cClassRTIBase::FindClass(name("cCollectionLayoutCreator"))->Create();
    // The cast is unchecked and holds only because the object was created under this very class
    // name.
    auto* c = static_cast<cCollectionLayoutCreator*>(layout.object);
    // No configuration has been read into the object, so these are the values it has straight
    // after creation.
    EXPECT_FALSE(c->UseDynamicMatrix);
    EXPECT_TRUE(c->KeepGroupsInLine);
    EXPECT_EQ(c->MaxSize, 64);
    // Ends the life of the object c points to, so it has to follow the last read through c.
    layout.Destroy();
}

} // namespace
