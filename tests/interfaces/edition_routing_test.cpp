// Edition routing: the program's key selects its signal by name in every
// member, the value passes through unchanged, and the old fixed checker
// answers its Win8 and vantor signals.
#include "tests/interfaces/interfaces_support.h"

#include "table/interfaces/edition_routing.h"

#include <gtest/gtest.h>

namespace {

// Wires routing objects to counters and value holders, calls them by name and reads from the trace
// which signal went out. The start pass fills selectedSignal, and a later getPlatform emits that
// signal with the argument it was given, so a call made before the start emits nothing. The second
// test covers the key lists and the checker whose answers are fixed.
TEST(EditionRouting, TheProgramKeySelectsItsSignalByName) {
    InterfaceTable t(interfaceLogic({"VersionCheckerNG", "VersionCheckerNG_BOOL", "VersionCheckerNG_INT",
                                     "VersionCheckerNG_STRING", "VersionCheckerNG_FLOAT", "IntNumber", "String",
                                     "BOOL2VOID", "FloatNumber"},
                                    R"(    v = create(0, "v")
    vs = create(0, "vs")
    b = create(1, "b")
    i = create(2, "i")
    s = create(3, "s")
    f = create(4, "f")
    n = create(5, "n")
    text = create(6, "text")
    yes = create(7, "yes")
    x = create(8, "x")
    v.connect(win8_kvl2, n, inc1)
    vs.connect(steam_kvl2, n, inc1)
    b.connect(win8_kvl2, yes, boolean)
    i.connect(win8_kvl2, n, set)
    i.connect(steam_kvl2, n, set)
    i.connect(osx_hq7, n, set)
    s.connect(win8_kvl2, text, set)
    f.connect(win8_kvl2, x, set)
)"));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    // Before the start pass nothing is selected.
    t.callInt("i", "getPlatform", 1);
    t.start();
    // The two members hold different numbers for the same name, win8_kvl2, so a number from one
    // member must not be used with another.
    EXPECT_EQ(t.as<VersionCheckerNG>("v")->selectedSignal, 1);
    EXPECT_EQ(t.as<VersionCheckerNG_BOOL>("b")->selectedSignal, 2);
    t.call("v", "getPlatform");
    t.call("vs", "getPlatform");
    bool yes = true;
    t.call("b", "getPlatform", &yes);
    t.callInt("i", "getPlatform", 7);
    GLUcs2 word;
    word.assignText("Ed");
    t.call("s", "getPlatform", &word);
    t.callFloat("f", "getPlatform", 0.25f);
    // The lines that are absent count too: vs is wired to steam_kvl2 only and leaves none, i is
    // wired to three signals and shows one, and the early call with 1 is not there.
    EXPECT_EQ(t.takeTrace(), "v win8_kvl2 void\nb win8_kvl2 true\ni win8_kvl2 7\ns win8_kvl2 'Ed'\nf win8_kvl2 0.25\n");
    // A restart selects again with the same answer.
    t.table().resetPass();
    t.table().startPass();
    EXPECT_EQ(t.as<VersionCheckerNG_INT>("i")->selectedSignal, 2);
}

TEST(EditionRouting, KeyListsAndTheFixedChecker) {
    // The two lists hold the same keys; only "osx_hq7" moves.
    std::vector<std::string> a(VersionCheckerBase::KeyListA, VersionCheckerBase::KeyListA + 28);
    std::vector<std::string> b(VersionCheckerBase::KeyListB, VersionCheckerBase::KeyListB + 28);
    EXPECT_EQ(a[16], "osx_hq7");
    EXPECT_EQ(b[0], "osx_hq7");
    // Sorting drops the order, so the comparison checks the keys alone; the position checks have
    // to come before it.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    EXPECT_TRUE(VersionCheckerBase::getType()->abstract);
    EXPECT_FALSE(VersionCheckerNG::getType()->abstract);

    InterfaceTable t(interfaceLogic({"VersionChceker_OnlyForBigTrouble", "IntNumber"},
                                    R"(    old = create(0, "old")
    n = create(1, "n")
    old.connect(platform_Win8, n, inc1)
    old.connect(platform_Win, n, inc1)
    old.connect(platform_Steam, n, inc1)
    old.connect(version_vantor, n, inc1)
    old.connect(version_kvl2, n, inc1)
)"));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* old = t.as<VersionChceker_OnlyForBigTrouble>("old");
    EXPECT_EQ(old->platformSignal, 9);
    EXPECT_EQ(old->versionSignal, 14);
    t.call("old", "getPlatform");
    t.call("old", "getVersion");
    // All five signals are connected, yet each call emits just one.
    EXPECT_EQ(t.takeTrace(), "old platform_Win8 void\nold version_vantor void\n");
}

} // namespace
