// The registry holds the 36 ball-handling types with their bases, and a
// fresh object of each starts from the stored defaults.
#include "tests/balls/balls_support.h"

#include "logic/core/type_map.h"

#include <gtest/gtest.h>

namespace {

struct Expected {
    const char* name;
    const char* base; // a type of the inheritance chain, or null
};

// A null base means that no base is checked, not that the type has none. The names are looked up
// exactly as spelled here, so a row must follow the registered spelling even where it looks odd.
const Expected kTypes[] = {
    {"HotSeatHandler", nullptr},       {"BalloutBase", nullptr},
    {"Ballout", "BalloutBase"},        {"OwnedBallout", "BalloutBase"},
    {"RawVelocityController", nullptr}, {"BallMoverNG", nullptr},
    {"BallMover", nullptr},            {"Porszivo", nullptr},
    {"DBG_BallMover", nullptr},        {"Explosion", nullptr},
    {"SlowBox", nullptr},              {"ArcadeFX", nullptr},
    {"Ball", "ArcadeFX"},              {"PendulumBallConstraint", nullptr},
    {"DistanceMeter", nullptr},        {"BallCollisionParameters", nullptr},
    {"BallCaptureInterface", nullptr}, {"AttachBallToSpline", nullptr},
    {"ShadowBox", nullptr},            {"VapourTail", "ArcadeFX"},
    {"DebugLastLaunched", nullptr},    {"LauncherBase", nullptr},
    {"PlungerLauncher", "LauncherBase"}, {"PlungerLauncer_preNG", "PlungerLauncher"},
    {"Launcher", "LauncherBase"},      {"BallSaverBase", nullptr},
    {"BallSaver", "BallSaverBase"},    {"BallSaverNG", "BallSaverBase"},
    {"ExtraBallHandler", nullptr},     {"ScoreDisplaySetup", nullptr},
    {"BallManager", "ExtraBallHandler"}, {"BallManagerInterface", nullptr},
    {"Ranking", nullptr},              {"WackySpeedKeeper", nullptr},
    {"BallInformator", nullptr},       {"DirectionalSpeed", nullptr},
};

// Returns null for an unknown name, which lets the tests check that a name is absent as well as
// present. The size that the lookup also reports is not needed here.
const GLTypeDescriptor* typeNamed(const char* name) {
    const GLTypeDescriptor* t = nullptr;
    Qd::s32 size = 0;
    return GLTypeMap::instance().findType(t, GLStr::fromText(name), size) ? t : nullptr;
}

// Reads one property out of the object's text form. The line break in front of the key keeps a
// longer name with the same ending from matching: "index" must not be found inside "xindex". For a
// line "index = None" the result is "None". If no line break follows the value, the rest of the
// text is returned.
std::string propertyText(GLTarget* o, const char* property) {
    std::string all = o->toText();
    std::string key = std::string(property) + " = ";
    size_t at = all.find("\n" + key);
    if (at == std::string::npos)
        return "<missing>";
    at += 1 + key.size();
    return all.substr(at, all.find('\n', at) - at);
}

TEST(BallRegistry, AllTypesWithTheirBases) {
    registerBallTestTypes();
    // Ties the table to the expected count at compile time, so a row added or dropped without
    // changing the number does not build.
    static_assert(sizeof kTypes / sizeof kTypes[0] == 36);
    for (const Expected& e : kTypes) {
        const GLTypeDescriptor* t = typeNamed(e.name);
        // These two are assertions because the lines after them use the descriptor, and because a
        // type without a factory could not be created by name.
        ASSERT_NE(t, nullptr) << e.name;
        ASSERT_NE(t->factory, nullptr) << e.name;
        if (e.base) {
            EXPECT_TRUE(t->inheritsFrom(e.base)) << e.name << " from " << e.base;
        }
    }
    // Registered names, not class names.
    EXPECT_EQ(typeNamed("VapourTrail"), nullptr);
    EXPECT_EQ(typeNamed("GLBall"), nullptr);
    // The base is two steps up, through PlungerLauncher, so this covers the whole chain and not
    // just the direct parent in the table.
    EXPECT_TRUE(typeNamed("PlungerLauncer_preNG")->inheritsFrom("LauncherBase"));
    // The stored spellings of members.
    const GLTypeDescriptor* launcher = typeNamed("Launcher");
    EXPECT_GE(launcher->signals.count(), 3);
    // Members are checked by position as well as by spelling. A signal registered earlier in the
    // list, or in a base type, would move the ones after it and fail here.
    EXPECT_TRUE(launcher->signals[1].name.equalsText("ballLaunchedManualy"));
    const GLTypeDescriptor* plunger = typeNamed("PlungerLauncer_preNG");
    EXPECT_TRUE(plunger->signals[3].name.equalsText("maunualLaunchNeed"));
    EXPECT_TRUE(plunger->signals[4].name.equalsText("startBallSaverAfterLaunch"));
    const GLTypeDescriptor* bmi = typeNamed("BallManagerInterface");
    EXPECT_TRUE(bmi->functions[8].name.equalsText("launcANewBall"));
    EXPECT_TRUE(bmi->functions[9].name.equalsText("launcANewBall_manual"));
    // The ball manager's extra-ball members come first.
    const GLTypeDescriptor* bm = typeNamed("BallManager");
    // These members belong to ExtraBallHandler, and inherited members are placed ahead of the
    // type's own.
    EXPECT_TRUE(bm->properties[0].name.equalsText("Limit"));
    EXPECT_TRUE(bm->signals[0].name.equalsText("extraBall"));
    EXPECT_TRUE(bm->signals[2].name.equalsText("penalty"));
}

// Each row creates its own object, so nothing done for one row can colour the default seen by
// another. Float properties are compared by value and the others by their text form.
TEST(BallRegistry, Defaults) {
    registerBallTestTypes();
    GLEngine engine(100, 0);
    struct Case {
        const char* type;
        const char* property;
        const char* text;
    };
    // The texts are written as the object prints them: strings keep their quotes, flags read True
    // or False, and an unset value reads None.
    const Case cases[] = {
        {"Ball", "index", "None"},
        {"Ball", "ActiveSave", "True"},
        {"Ball", "defaultPhysics", "True"},
        {"Ball", "Captured", "False"},
        {"Porszivo", "Rgb", "255"},
        {"Porszivo", "rGb", "0"},
        {"Porszivo", "processEnabled", "False"},
        {"BallManager", "noBalls", "3"},
        {"BallManager", "ExtraPerBall", "2"},
        {"BallManager", "ActualyCalculatedBallsLeftOnThePlayfiled", "None"},
        {"BallManager", "dotmatrixDefaultPosition", "\"TopLeft\""},
        {"Launcher", "handleVisszaSzorulas", "True"},
    };
    struct FloatCase {
        const char* type;
        const char* property;
        float value;
    };
    // The comparison is exact, with no tolerance, because a default is stored and read back
    // without any arithmetic. Write the value with the same literal as the registration.
    const FloatCase floats[] = {
        {"Ball", "Mass", 120.0f},
        {"Ball", "Radius", 0.0135f},
        {"Ball", "gravityMultiplier", 1.0f},
        {"SlowBox", "angular_v2", 0.025f},
        {"SlowBox", "v0", 0.0f},
        {"Launcher", "launchTimeOut", 1.0f},
        {"WackySpeedKeeper", "max_speed", 5.0f},
        {"WackySpeedKeeper", "min_speed", 0.2f},
        {"BallCollisionParameters", "RestitutionCoefficient", 0.9f},
        {"Explosion", "MaxZ_distance", 999.0f},
        {"VapourTail", "thresholdVelocity", 1.0f},
        {"Porszivo", "HeadAngleThreshold", 1.75f},
    };
    for (const FloatCase& c : floats) {
        GLStr n = GLStr::fromText(c.type);
        GLTarget* o = engine.createObject(n, n, n, false);
        ASSERT_NE(o, nullptr) << c.type;
        // A missing property gives a negative index, which must not reach getPropertyValue, hence
        // the assertion.
        Qd::s32 p = o->findProperty(GLStr::fromText(c.property));
        ASSERT_GE(p, 0) << c.type << "." << c.property;
        // The value arrives as an untyped pointer and is read as a float. A property of another
        // type in this table would be misread rather than reported.
        EXPECT_EQ(*static_cast<const float*>(o->getPropertyValue(p)), c.value) << c.type << "." << c.property;
    }
    for (const Case& c : cases) {
        GLStr n = GLStr::fromText(c.type);
        GLTarget* o = engine.createObject(n, n, n, false);
        ASSERT_NE(o, nullptr) << c.type;
        EXPECT_EQ(propertyText(o, c.property), c.text) << c.type << "." << c.property;
    }
}

}  // namespace
