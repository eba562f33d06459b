/*
 * Exercises the run-time class descriptors: lookup by name, parent and interface relations,
 * casting, registration and teardown, and the limits of the class table, then a few string-view
 * and range-move helpers. A descriptor takes a slot in one process-wide table when it is
 * constructed and gives it up when destroyed, so the tests share that state. Tests that need the
 * registered property or interface lists call RegisterAll first, because the teardown test empties
 * them. The file-level test descriptors stay in the table for the whole run, which is why the
 * census has to expect them too.
 */
#include "engine/config_objects/game_config.h"
#include "engine/config_objects/rti.h"
#include "gui/framework/message_box.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/text_helpers.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using Qd::PureString;
using Qd::qdStringFromText;

namespace {

PureString rtiName(const char* t) { return qdStringFromText(t); }

// Interfaces for the replacement rule: I2 derives from I1, I3 is unrelated.
tAbstractClassRTI g_i1("RtiTestI1");
tAbstractClassRTI g_i3("RtiTestI3");
// The parent link is added by hand after the base constructor has run. g_i1 stands earlier in this
// file, so it is already constructed when its address is taken.
struct DerivedInterface : tAbstractClassRTI {
    DerivedInterface() : tAbstractClassRTI("RtiTestI2") { parents.push_back(&g_i1); }
} g_i2;
// Hands the object back at the same address, paired with the given descriptor. The replacement
// test needs only a valid function to fill its interface entries.
cRTIObjectRef rtiTestCast(void* o, cClassRTIBase* r) { return {o, r}; }

TEST(ClassRTI, LooksUpExactNamesOnly)
{
    cClassRTIBase::RegisterAll();
    EXPECT_GE(cClassRTIBase::FindClassIndex(rtiName("cGUILayer")), 0);
    EXPECT_EQ(cClassRTIBase::FindClass(rtiName("cGUILayer")), GUI::cGUILayer::GetStaticClassRTI());
    // Matching is by the whole name and is case-sensitive: a scope prefix, lower case or a
    // trailing blank each make a miss, reported as -1.
    for (const char* miss : {"GUI::cGUILayer", "cguilayer", "cGUILayer ", ""})
        EXPECT_EQ(cClassRTIBase::FindClassIndex(rtiName(miss)), -1) << miss;
    EXPECT_EQ(cClassRTIBase::FindClassIndex(PureString()), -1);
    cClassRTIBase* widget = guitest::Widget::GetStaticClassRTI();
    // classIndex is the slot ClassAt reads, so a descriptor must lead back to itself.
    EXPECT_EQ(cClassRTIBase::ClassAt(widget->classIndex), widget);
    // The result is a zero-based position in the property list, so inserting a Widget property
    // before Weight changes this number.
    EXPECT_EQ(cClassRTIBase::FindProperty(widget, rtiName("Weight")), 4);
    EXPECT_EQ(cClassRTIBase::FindProperty(widget, rtiName("weight")), -1);
}

TEST(ClassRTI, IsAWalksTheParentGraph)
{
    cClassRTIBase::RegisterAll();
    cClassRTIBase* gadget = guitest::Gadget::GetStaticClassRTI();
    EXPECT_TRUE(g_i3.IsA(&g_i3)); // itself, without parents
    EXPECT_TRUE(g_i2.IsA(&g_i1));
    EXPECT_FALSE(g_i1.IsA(&g_i2));
    EXPECT_TRUE(gadget->IsA(guitest::Widget::GetStaticClassRTI()));
    // IsA follows parents alone; a class that merely offers Shape as an interface is reached
    // through CastTo instead.
    EXPECT_FALSE(gadget->IsA(guitest::Shape::GetStaticClassRTI())); // an interface, not a parent
}

TEST(ClassRTI, AnInterfaceReplacesItsRelativesAndFindsTheFirstRelated)
{
    tClassRTI host("RtiTestHost", nullptr, nullptr, nullptr);
    cClassRTIBase::AddInterface(&host, {&g_i1, &rtiTestCast});
    cClassRTIBase::AddInterface(&host, {&g_i3, &rtiTestCast});
    // Before this call the list is I1, I3. I2 derives from I1, so the I1 entry goes and I2 is
    // appended, leaving I3, I2.
    cClassRTIBase::AddInterface(&host, {&g_i2, &rtiTestCast});
    ASSERT_EQ(host.interfaces.size(), 2u);
    EXPECT_EQ(host.interfaces[0].interfaceRti, &g_i3);
    EXPECT_EQ(host.interfaces[1].interfaceRti, &g_i2);
    // A request for the base interface finds the derived entry.
    EXPECT_EQ(cClassRTIBase::FindInterface(&host, &g_i1)->interfaceRti, &g_i2);
    // Only the interface list is searched, so a descriptor without entries does not find even
    // itself.
    EXPECT_EQ(cClassRTIBase::FindInterface(&g_i1, &g_i1), nullptr);
}

TEST(ClassRTI, CastsAnObjectToAnInterfaceAtItsOwnAddress)
{
    cClassRTIBase::RegisterAll();
    auto* gadget = new guitest::Gadget();
    cRTIObjectRef ref{gadget, guitest::Gadget::GetStaticClassRTI()};
    cRTIObjectRef round = ref.CastTo(guitest::Shape::GetStaticClassRTI());
    // The casts go through RoundShape to Shape so that the compiler applies the same base offset
    // the interface cast has to produce.
    EXPECT_EQ(round.object, static_cast<guitest::Shape*>(static_cast<guitest::RoundShape*>(gadget)));
    EXPECT_NE(round.object, static_cast<void*>(gadget)); // the second base lies further in
    // The result carries the descriptor of the entry that matched, RoundShape, and not the Shape
    // that was asked for.
    EXPECT_EQ(round.rti, guitest::RoundShape::GetStaticClassRTI());
    EXPECT_TRUE(ref.CastTo(&g_i1).IsNull());
    ref.Destroy();
    EXPECT_EQ(ref.object, nullptr);
    cRTIObjectRef none;
    none.Destroy(); // nothing for a null object
}

TEST(ClassRTI, TeardownEmptiesEveryListAndRegisterFillsThemAgain)
{
    cClassRTIBase::RegisterAll();
    EXPECT_TRUE(cClassRTIBase::AllRegistered());
    cClassRTIBase::TeardownAll();
    EXPECT_TRUE(cClassRTIBase::TornDown());
    EXPECT_FALSE(cClassRTIBase::AllRegistered());
    // The descriptors themselves outlive the teardown and can still be passed in; their property
    // lists are empty, so the search gives -1.
    EXPECT_EQ(cClassRTIBase::FindProperty(cGameConfig::GetStaticClassRTI(), rtiName("GameVersion")), -1);
    EXPECT_EQ(cClassRTIBase::FindProperty(guitest::Widget::GetStaticClassRTI(), rtiName("Count")), -1);
    // Besides being checked here, this restores the shared lists for tests that run later in the
    // same process.
    cClassRTIBase::RegisterAll();
    EXPECT_FALSE(cClassRTIBase::TornDown());
    EXPECT_EQ(cClassRTIBase::FindProperty(cGameConfig::GetStaticClassRTI(), rtiName("GameVersion")), 0);
    // An exact count also shows that registering again does not append to old entries: a doubled
    // list would hold 20.
    EXPECT_EQ(guitest::Widget::GetStaticClassRTI()->properties.size(), 10u);
}

TEST(ClassRTI, TheTableRefusesAClassPastItsLastSlot)
{
    // The starting count depends on what is linked in, so it is measured here and compared again
    // after the fillers are gone.
    const Qd::s32 before = cClassRTIBase::ClassCount();
    // The table refers to descriptors by address, so each filler is allocated on its own; stored
    // by value, they would move as the vector grows.
    std::vector<std::unique_ptr<tAbstractClassRTI>> fill;
    while (cClassRTIBase::ClassCount() < cClassRTIBase::kTableSize)
        fill.push_back(std::make_unique<tAbstractClassRTI>("RtiTestFiller"));
    // With the table full, construction still succeeds, but the descriptor gets kNoIndex and
    // cannot be found by name.
    tAbstractClassRTI past("RtiTestPastTheTable");
    EXPECT_EQ(past.classIndex, cClassRTIBase::kNoIndex);
    EXPECT_EQ(cClassRTIBase::ClassCount(), cClassRTIBase::kTableSize);
    EXPECT_EQ(cClassRTIBase::FindClassIndex(rtiName("RtiTestPastTheTable")), -1);
    // The refused descriptor is still alive here, yet the count returns to its starting value
    // because it never held a slot.
    fill.clear();
    // Destroyed descriptors leave the table; the others keep their lookups.
    EXPECT_EQ(cClassRTIBase::ClassCount(), before);
    cClassRTIBase* widget = guitest::Widget::GetStaticClassRTI();
    EXPECT_EQ(cClassRTIBase::ClassAt(cClassRTIBase::FindClassIndex(rtiName("Widget"))), widget);
}

// The census: every class this program registers, the framework's own and
// the tests', once each, within the table.
TEST(ClassRTI, CensusListsEveryRegisteredClass)
{
    // The screen and message-box layers' records stay in this suite's link.
    ASSERT_NE(cTEVScreenLayer::GetStaticClassRTI(), nullptr);
    ASSERT_NE(cGUIMsgBoxLayer::GetStaticClassRTI(), nullptr);
    std::vector<std::string> names;
    for (Qd::s32 i = 0; i < cClassRTIBase::ClassCount(); ++i) {
        PureString n = cClassRTIBase::ClassAt(i)->name;
        // The name is copied by its stated length, without relying on a terminator.
        names.emplace_back(n.data, static_cast<size_t>(n.length));
    }
    // A newly registered class must be added to one of these lists, or it shows up as extra below.
    // The three RtiTest names are this file's own static descriptors; the fillers have no place
    // here because they are destroyed with their test.
    std::vector<std::string> expected = {"cGUILayer", "cGUIComponent", "cGameConfig", "RtiTestI1", "RtiTestI3", "RtiTestI2"};
    for (const std::string& n : guitest::testClassNames())
        expected.push_back(n);
    // The movie node classes.
    for (const char* n : {"cGUIQDMovieNode", "cGUIQDModelNode", "cGUIModelInterfaceNode", "cGUIQDLinkedGroupNode",
                          "cGUIQDAnimNode", "cGUIQDSpaceOwnerNode", "cGUIQDMaterialNode", "cGUIQDPlaneNode",
                          "cGUIDummyLinkNode", "cGUIQDGroupNode", "cGUIQDRectangleAreaNode", "cGUIQDClipAreaNode",
                          "cGUIQDDataNode"})
        expected.push_back(n);
    // The text node classes.
    for (const char* n : {"cGUIQDTextNode", "cGUIQDStaticTextNode", "cGUIQDDynamicTextNode", "cGUIQDTextGroupNode",
                          "cGUIQDSubTextNode"})
        expected.push_back(n);
    // The game layer base with its interfaces, and the game's layers.
    for (const char* n : {"cTEVGUILayer", "cTEVGUILayerInterface", "cTEVGUIFlaggedRenderableLayerInterface",
                          "TestGameLayerForScreens", "cInGameGUILayer", "cOpMenuModeLayer", "cWIN8SnapLayer", "cButtonLayer", "cMetaGameInfoLayer"})
        expected.push_back(n);
    // The screens, the screen and message-box layers and touch input.
    for (const char* n : {"cGUIScreenCollection", "cGUIScreenHandler", "cTEVScreenLayer",
                          "cTEVScreenLayerHandler", "cTEVScreenLayerInterface", "cGUIMsgBoxLayer"})
        expected.push_back(n);
    // Input, navigation, components and layouts.
    for (const char* n : {"cGUITouchInputHandler", "cGUINavigationNode", "cBasicGUIComponent", "cGUIAreaLayoutComponent",
                          "cGUILayoutObjectInterface", "cGUILayoutContainer", "cGUILayoutParam", "cGUILayoutLinear"})
        expected.push_back(n);
    // set_difference needs both ranges sorted. It also counts repeats, so a name registered twice
    // but expected once is left over in extra.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> extra, missing;
    std::set_difference(names.begin(), names.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::set_difference(expected.begin(), expected.end(), names.begin(), names.end(), std::back_inserter(missing));
    EXPECT_TRUE(extra.empty()) << "registered but not expected: " << testing::PrintToString(extra);
    EXPECT_TRUE(missing.empty()) << "expected but not registered: " << testing::PrintToString(missing);
    EXPECT_LE(cClassRTIBase::ClassCount(), cClassRTIBase::kTableSize);
    std::string census;
    for (const std::string& n : names)
        census += n + " ";
    // Stores the sorted names with the test's result, so the list can be read from the report even
    // when the test passes.
    RecordProperty("census", census);
}

TEST(TextHelpers, PrefixInequalityTailAndMove)
{
    EXPECT_TRUE(guiStartsWith(rtiName("Root.Buttons"), rtiName("Root")));
    EXPECT_FALSE(guiStartsWith(rtiName("Ro"), rtiName("Root")));
    EXPECT_TRUE(guiStartsWith(PureString(), rtiName("")));
    EXPECT_FALSE(guiStartsWith(PureString(), rtiName("R")));
    // A view without data and a zero-length view with a data pointer count as different, so this
    // is not a plain comparison of contents.
    EXPECT_TRUE(guiViewsDiffer(PureString(), PureString("", 0)));
    EXPECT_FALSE(guiViewsDiffer(PureString(), PureString()));
    EXPECT_FALSE(guiViewsDiffer(rtiName("ab"), rtiName("ab")));
    EXPECT_TRUE(guiViewsDiffer(rtiName("ab"), rtiName("ac")));
    PureString tail = guiRight(rtiName("layers.cfg"), 3);
    // The tail is read with an explicit length of 3.
    EXPECT_EQ(std::string(tail.data, 3), "cfg");

    Qd::u64 a[5] = {1, 2, 3, 4, 5};
    // The arguments are count, destination and source, and the end of the destination comes back:
    // a + 1 + 3 = a + 4. Since the destination overlaps the source from above, copying must start
    // at the top; going upwards would smear the first value and give 1, 1, 1, 1, 5.
    Qd::u64* end = qdMoveRange8(3, a + 1, a); // one slot up, overlapping
    EXPECT_EQ(end, a + 4);
    EXPECT_EQ((std::vector<Qd::u64>(a, a + 5)), (std::vector<Qd::u64>{1, 1, 2, 3, 5}));
    // Now the destination lies below the source, so the safe direction is upwards; starting at the
    // top would give 3, 3, 3, 3, 5. The fifth element is outside both moves and keeps its 5.
    qdMoveRange8(3, a, a + 1); // and back down
    EXPECT_EQ((std::vector<Qd::u64>(a, a + 5)), (std::vector<Qd::u64>{1, 2, 3, 3, 5}));
}

} // namespace
