/*
 * Registers small routing blocks that receive a ball contact and pass it, or one value from it,
 * straight on. The cast and extraction blocks each emit through signal 0, the one signal castType
 * gives them, while ReplicatorContact walks all of its signals. Everything happens inside the
 * incoming call, so a block's receivers have run before its input function returns. KV_CAST_TYPE
 * writes the getType of each single-signal block.
 */
#include "table/elements/contact_cast.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/routing_build.h"
#include "physics/ball.h"
#include "physics/contact.h"
#include "table/elements/element_play_extras.h"

#include <cmath>
#include <cstdio>

namespace {

// The penetration of a contact: the ball's radius less its centre's
// distance from the contact point.
float depthOf(const Physics::Contact& c) {
    // A contact without a ball is measured with the standard radius. The stored distance is
    // squared, hence the root: radius 13 and distanceSq 144 give 13 - 12 = 1. A point farther away
    // than the radius gives a negative depth.
    float radius = c.ball ? c.ball->radius : Physics::kBallRadius;
    return radius - std::sqrt(c.distanceSq);
}

// The record and the built flag belong to the calling getType, so each class keeps its own
// descriptor and fills it once. The cast functions rely on the single signal registered here
// having index 0.
template <class C>
const GLTypeDescriptor* castType(GLTypeDescriptor& record, Qd::u8& built, const char* typeName,
                                 const char* functionName, void* (*call)(GLTarget*, Qd::u16, const void*),
                                 const char* signalName, const char* valueType) {
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name(typeName).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        b.function(functionName, "Physics::Contact", call);
        b.signal(signalName, valueType);
        b.publish();
    }
    return &record;
}

} // namespace

GLStr glContactVelocityText(float normalVelocity) {
    // "%.6f" of the largest float takes 46 characters.
    char text[64];
    // For 1.5 the text is "v: 1.500000" and n is 11. snprintf returns the length it wanted to
    // write, or a negative number on failure, so the length is limited to the 63 characters that
    // fit and a failure gives an empty text.
    int n = std::snprintf(text, sizeof text, "v: %.6f", static_cast<double>(normalVelocity));
    GLStr s;
    s.assign(text, n > 0 ? (n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1) : 0);
    return s;
}

// The contact is not read here, so its content does not matter; the blocks below follow the
// pointer untested and need a real contact.
void Cast_Contact_VOID::cast(const Physics::Contact*) { glSignalVoid(this, 0); }
void Cast_Contact_INT::cast(const Physics::Contact* c) { glSignalInt(this, 0, glContactBallIndex(this, *c)); }
void Cast_Contact_FLOAT::cast(const Physics::Contact* c) { glSignalFloat(this, 0, c->normalVelocity); }
void Cast_Contact_STRING::cast(const Physics::Contact* c) {
    // The text lives only until this function returns, so a receiver that wants to keep it must
    // copy it.
    GLStr text = glContactVelocityText(c->normalVelocity);
    glEmitSignal(this, 0, &text);
}
void Contact2BallIdx::contact(const Physics::Contact* c) { glSignalInt(this, 0, glContactBallIndex(this, *c)); }
void Contact2Velocity::contact(const Physics::Contact* c) { glSignalFloat(this, 0, c->normalVelocity); }
void Contact2Depth::contact(const Physics::Contact* c) { glSignalFloat(this, 0, depthOf(*c)); }

void ReplicatorContact::input(const Physics::Contact* contact) {
    // One copy for every receiver: the body's record is never changed.
    Physics::Contact copy = *contact;
    // Outputs are served in index order, and each is given the address of the same local copy,
    // which is gone once this returns.
    for (Qd::u32 i = 0; i < signalCount; ++i)
        glEmitContact(getConnection(static_cast<Qd::s32>(i)), &copy);
}

// The class and function names become the registered names, so renaming either in C++ also changes
// the name under which it is registered.
#define KV_CAST_TYPE(Class, Function, Signal, ValueType)                                                 \
    const GLTypeDescriptor* Class::getType() {                                                           \
        static GLTypeDescriptor record;                                                                  \
        static Qd::u8 built = 0;                                                                         \
        return castType<Class>(record, built, #Class, #Function, &glCall<&Class::Function>, Signal,      \
                               ValueType);                                                               \
    }
KV_CAST_TYPE(Cast_Contact_VOID, cast, "signal", "void")
KV_CAST_TYPE(Cast_Contact_INT, cast, "signal", "Qd::s64")
KV_CAST_TYPE(Cast_Contact_FLOAT, cast, "signal", "float")
KV_CAST_TYPE(Cast_Contact_STRING, cast, "signal", "GLStr")
KV_CAST_TYPE(Contact2BallIdx, contact, "ballIdx", "Qd::s64")
KV_CAST_TYPE(Contact2Velocity, contact, "velocity", "float")
KV_CAST_TYPE(Contact2Depth, contact, "depth", "float")
#undef KV_CAST_TYPE

const GLTypeDescriptor* ReplicatorContact::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("ReplicatorContact").factory(&glFactory<ReplicatorContact>).abstract(false).versions(0, GLAllVersions);
        b.function("input", "Physics::Contact", &glCall<&ReplicatorContact::input>);
        glRunSignals(b, "Signal", 1, OutputCount, "Physics::Contact");
        b.publish();
    }
    return &record;
}
