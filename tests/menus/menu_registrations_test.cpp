// Every menu and screen class is registered by its configuration name and,
// when it is not abstract, created from configuration by that name.
#include "engine/io/config_parser.h"
#include "game/menus/menu_registrations.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/rti.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Walks the whole list of registered classes and checks that a lookup by name gives back the same
// entry, and that every class not listed as abstract can be built from a one-object configuration
// text. Both registration calls run ahead of the lookups and the reads.
TEST(MenuRegistrations, EveryMenuClassIsFoundByNameAndTheConcreteOnesAreCreatedFromConfiguration)
{
    menuRegisterClasses();
    cClassRTIBase::RegisterAll();
    int count = 0;
    const cClassRTIBase* const* classes = menuRegisteredClasses(count);
    ASSERT_GT(count, 0);
    // Kept by hand: the check below fails both for an abstract class left out of this list and for
    // a listed class that is concrete.
    const char* abstract[] = {"cTEVMenuObject", "cOrientedScreenHandler", "cGUIMenuInterface", "cGUIMenuOption",
                              "cGUIMenuOptionEventHandler", "cGUIFunctionMenuOptionEventHandler",
                              "cMETROMultiPanelScreen", "cBasicLeaderboardDataRow"};
    for (int i = 0; i < count; ++i) {
        std::string name(classes[i]->name.data, static_cast<size_t>(classes[i]->name.length));
        EXPECT_EQ(cClassRTIBase::FindClass(classes[i]->name), classes[i]) << name;
        EXPECT_TRUE(classes[i]->registered) << name;
        bool isAbstract = false;
        for (const char* a : abstract)
            isAbstract = isAbstract || name == a;
        EXPECT_EQ(dynamic_cast<const tAbstractClassRTI*>(classes[i]) != nullptr, isAbstract) << name;
        if (isAbstract)
            continue;
        std::string text = "Made = { Class = \"" + name + "\" }\n";
        Qd::ConfigStruct tree;
        Qd::ConfigParser parser;
        // A failed parse ends the whole test, while the EXPECT checks let the loop go on to the
        // next class.
        ASSERT_TRUE(parser.parseText(tree, text.data(), static_cast<Qd::s32>(text.size())));
        cGUIConfigReader reader;
        reader.ReadTree(tree);
        cRTIObjectRef made = reader.FindNamedObject(Qd::qdStringFromText("Made"));
        EXPECT_FALSE(made.IsNull()) << name;
        EXPECT_EQ(made.rti, classes[i]) << name;
        // Each pass destroys its own object while the reader that made it is still alive.
        made.Destroy();
    }
}
