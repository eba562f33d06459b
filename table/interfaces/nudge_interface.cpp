/*
 * Gives table logic a nudge with a stored X/Y vector and a pair of signals for a debug key. The
 * nudge goes straight to the table that glTableOf() finds and does nothing without one. DebugKeys
 * registers itself with that table in onStart(), and step() then turns a dispatched key event into
 * signals. The signal ids come from getType(), so the type must be built before step() can signal.
 */
#include "table/interfaces/nudge_interface.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball_services.h"

#include <string>

// ---- TableNudgeInterface

void TableNudgeInterface::nudge() {
    if (GLTable* t = glTableOf(this))
        t->nudge(X, Y);
}

const GLTypeDescriptor* TableNudgeInterface::getType() {
    using N = TableNudgeInterface;
    static GLTypeDescriptor record;
    // Nothing here sets this flag directly; it is handed to the builder together with the record.
    static Qd::u8 built = 0;
    static GLFloatPVP xP, yP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("TableNudgeInterface").factory(&glFactory<N>).versions(0, GLAllVersions);
        // These defaults repeat the initial values of X and Y in the class, so change both places
        // together.
        xP.setDefault(0.5f);
        yP.setDefault(0.5f);
        b.property("X", &xP, &glSetField<&N::X>, &glGetField<&N::X>, 2);
        b.property("Y", &yP, &glSetField<&N::Y>, &glGetField<&N::Y>, 2);
        b.function("setX", "float", &glCall<&N::fnSetX>);
        b.function("setY", "float", &glCall<&N::fnSetY>);
        b.function("nudge", "void", &glCall<&N::nudge>);
        b.publish();
    }
    return &record;
}

// ---- DebugKeys

Qd::s32 DebugKeys::sigPressed = -1;
Qd::s32 DebugKeys::sigReleased = -1;

DebugKeys::~DebugKeys() {
    Key.clear();
    xbox36_key_sequence_ABXYUDLR.clear();
}

void DebugKeys::onStart() {
    registerAfterRestore(this);
    // Only a to z are raised, so "f1" becomes "F1" and other bytes stay. The result is written
    // back to Key even when there is no table.
    std::string key = glStdString(Key);
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    Key.assign(key.data(), static_cast<Qd::s32>(key.size()));
    GLTable* t = glTableOf(this);
    if (!t)
        return;
    // The sequence is registered without a test, while the key name must pass the one below: "5"
    // is registered, "F1" is not.
    t->registerDebugKey(glStdString(xbox36_key_sequence_ABXYUDLR), this);
    // Only keys that begin with a blank or a digit are key names.
    if (!key.empty() && (key[0] == ' ' || (key[0] >= '0' && key[0] <= '9')))
        t->registerDebugKey(key, this);
}

void DebugKeys::step() {
    if (!active)
        return;
    // Both signals leave in the same call, so no hold time lies between them. An event that
    // arrives while inactive is dropped, not kept for later.
    glSignalVoid(this, sigPressed);
    glSignalVoid(this, sigReleased);
}

const GLTypeDescriptor* DebugKeys::getType() {
    using D = DebugKeys;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP;
    static GLStringPVP keyP, sequenceP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("DebugKeys").factory(&glFactory<D>).versions(0, GLAllVersions);
        originalP.setDefault(false);
        enabledP.setDefault(false);
        b.property("originalProcessEnabled", &originalP, &glSetField<&D::originalProcessEnabled>,
                   &glGetField<&D::originalProcessEnabled>, 3);
        b.property("processEnabled", &enabledP, &glSetField<&D::processEnabled>, &glGetField<&D::processEnabled>, 2);
        b.function("enableProcess", "void", &glCall<&D::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&D::fnDisableProcess>);
        b.property("Key", &keyP, &glSetField<&D::Key>, &glGetField<&D::Key>, 0);
        b.property("xbox36_key_sequence_ABXYUDLR", &sequenceP, &glSetField<&D::xbox36_key_sequence_ABXYUDLR>,
                   &glGetField<&D::xbox36_key_sequence_ABXYUDLR>, 0);
        sigPressed = b.signal("pressed", "void");
        sigReleased = b.signal("released", "void");
        b.publish();
    }
    return &record;
}
