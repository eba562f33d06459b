/*
 * Describes a ball-shooting test rig to the type system: its settings, functions and signals are
 * registered under fixed names, and its behaviour stays empty. The first call of getType fills one
 * static record through a builder, and later calls hand back the same record. The setter and
 * getter thunks bound there work straight on the members of TestBallShooter, so a setting needs
 * both a member in the class and a property entry here. The small provider class above it lets the
 * rig refer to a font without knowing a font class.
 */
#include "table/elements/test_shooter.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"

namespace {
// References to the display's "Font" objects. The rig never reads the font,
// so the reference is kept as a plain logic object.
class GLObjectPVPGLFont : public GLObjectPVP<GLTarget> {
public:
    // The type name Font exists here as text alone; the C++ side holds the reference as a GLTarget
    // pointer, so this code needs no font header.
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("ObjectSelector(Font,True)"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("Font"); }
};
} // namespace

TestBallShooter::~TestBallShooter() {
    decKeys.clear();
    incKeys.clear();
    testKeys.clear();
    fullTestKeys.clear();
}

// The providers are static because the record is handed their addresses and outlives the call.
// Nothing in this function sets the built flag itself; it is passed to the builder together with
// the record.
const GLTypeDescriptor* TestBallShooter::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP, activeP, overrideP, noRandomP, noPhysicsP;
    static GLFloatPVP xP, yP, zP, xrP, yrP, zrP, speedP;
    static GLObjectPVPGLArm armP;
    static GLInt64PVP ballP, delayP, minP, maxP, repeatP;
    static GLStringPVP decP, incP, testP, fullP;
    static GLObjectPVPGLFont fontP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("TestBallShooter").factory(&glFactory<TestBallShooter>).abstract(false).versions(0, GLAllVersions);
        // The defaults repeat the member initialisers in the header, for example 30, 9 and 41 for
        // the three frame settings. Change both places together, or a rig created in code and the
        // registered default will disagree.
        originalP.setDefault(false);
        enabledP.setDefault(false);
        activeP.setDefault(false);
        for (GLFloatPVP* p : {&xP, &yP, &zP, &xrP, &yrP, &zrP})
            p->setDefault(0.0f);
        ballP.setDefault(0);
        delayP.setDefault(30);
        minP.setDefault(9);
        maxP.setDefault(41);
        // The header gives the four key strings no initial text, so these defaults exist in this
        // function alone.
        decP.setDefault(GLStr::fromText("1"));
        incP.setDefault(GLStr::fromText("2"));
        testP.setDefault(GLStr::fromText("3"));
        fullP.setDefault(GLStr::fromText("4"));
        overrideP.setDefault(false);
        noRandomP.setDefault(false);
        speedP.setDefault(0.5f);
        repeatP.setDefault(3);
        noPhysicsP.setDefault(true);
        using T = TestBallShooter;
        b.property("originalProcessEnabled", &originalP, &glSetField<&T::originalProcessEnabled>,
                   &glGetField<&T::originalProcessEnabled>, GLFlagsSaved);
        b.property("processEnabled", &enabledP, &glSetField<&T::processEnabled>, &glGetField<&T::processEnabled>,
                   GLFlagsSaved);
        // Reaches the virtual enableProcess, which the rig overrides with an empty body, so
        // calling this function from a table leaves the rig out of the process list.
        b.function("enableProcess", "void", &glCall<&T::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&T::fnDisableProcess>);
        b.property("ENABLED", &activeP, &glSetField<&T::ENABLED>, &glGetField<&T::ENABLED>, GLFlagsSaved);
        b.property("Pos_X", &xP, &glSetField<&T::Pos_X>, &glGetField<&T::Pos_X>, GLFlagsSaved);
        b.property("Pos_Y", &yP, &glSetField<&T::Pos_Y>, &glGetField<&T::Pos_Y>, GLFlagsSaved);
        b.property("Pos_Z", &zP, &glSetField<&T::Pos_Z>, &glGetField<&T::Pos_Z>, GLFlagsSaved);
        b.property("Pos_X_RND", &xrP, &glSetField<&T::Pos_X_RND>, &glGetField<&T::Pos_X_RND>, GLFlagsSaved);
        b.property("Pos_Y_RND", &yrP, &glSetField<&T::Pos_Y_RND>, &glGetField<&T::Pos_Y_RND>, GLFlagsSaved);
        b.property("Pos_Z_RND", &zrP, &glSetField<&T::Pos_Z_RND>, &glGetField<&T::Pos_Z_RND>, GLFlagsSaved);
        // No default is set on this provider, nor on the one for the font; the members themselves
        // start as null.
        b.property("arm", &armP, &glSetField<&T::arm>, &glGetField<&T::arm>, GLFlagsSaved);
        b.property("ball_idx", &ballP, &glSetField<&T::ball_idx>, &glGetField<&T::ball_idx>, GLFlagsSaved);
        b.property("mindelay", &delayP, &glSetField<&T::mindelay>, &glGetField<&T::mindelay>, GLFlagsSaved);
        b.property("min_frame", &minP, &glSetField<&T::min_frame>, &glGetField<&T::min_frame>, GLFlagsSaved);
        b.property("max_frame", &maxP, &glSetField<&T::max_frame>, &glGetField<&T::max_frame>, GLFlagsSaved);
        // The registered name differs from the member it is bound to, here decKeys. The text is
        // what the type publishes, so renaming the member is harmless while changing the text
        // alters the published type.
        b.property("dec_xbox36_key_sequence_ABXYUDLR", &decP, &glSetField<&T::decKeys>, &glGetField<&T::decKeys>,
                   GLFlagsSaved);
        b.property("inc_xbox36_key_sequence_ABXYUDLR", &incP, &glSetField<&T::incKeys>, &glGetField<&T::incKeys>,
                   GLFlagsSaved);
        b.property("test_xbox36_key_sequence_ABXYUDLR", &testP, &glSetField<&T::testKeys>,
                   &glGetField<&T::testKeys>, GLFlagsSaved);
        b.property("fullTest_xbox36_key_sequence_ABXYUDLR", &fullP, &glSetField<&T::fullTestKeys>,
                   &glGetField<&T::fullTestKeys>, GLFlagsSaved);
        b.property("overideOtherDebugKeys", &overrideP, &glSetField<&T::overideOtherDebugKeys>,
                   &glGetField<&T::overideOtherDebugKeys>, GLFlagsSaved);
        b.property("disableRND", &noRandomP, &glSetField<&T::disableRND>, &glGetField<&T::disableRND>,
                   GLFlagsSaved);
        b.property("speedLimit", &speedP, &glSetField<&T::speedLimit>, &glGetField<&T::speedLimit>, GLFlagsSaved);
        b.property("testRepeat", &repeatP, &glSetField<&T::testRepeat>, &glGetField<&T::testRepeat>,
                   GLFlagsSaved);
        b.property("font", &fontP, &glSetField<&T::font>, &glGetField<&T::font>, GLFlagsSaved);
        b.property("disablePhysics", &noPhysicsP, &glSetField<&T::disablePhysics>,
                   &glGetField<&T::disablePhysics>, GLFlagsSaved);
        // All four functions share one empty method. They keep connections to these names
        // resolvable without giving the rig any action.
        b.function("fullTest", "void", &glCall<&T::nothing>);
        b.function("test", "void", &glCall<&T::nothing>);
        b.function("inc", "void", &glCall<&T::nothing>);
        b.function("dec", "void", &glCall<&T::nothing>);
        // The returned signal ids are dropped, as the rig has no code that sends either signal.
        b.signal("testComplette", "void");
        b.signal("Launch", "Qd::s64");
        b.publish();
    }
    return &record;
}
