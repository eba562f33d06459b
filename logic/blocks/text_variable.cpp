/*
 * Holds a text and reports it, its length or its single characters by signal. Both ways of
 * changing the text end in set(), which stores its own copy and then signals; add() only builds
 * the joined text first. Receivers may change the variable during a signal, so Value is read
 * afresh where a later step depends on it.
 */
#include "logic/blocks/text_variable.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"

#include <vector>

Qd::s32 GLStringBase::sigString = -1;

void GLStringBase::get() {
    GLUcs2 value = Value;
    glSignalString(this, sigString, value);
}

const GLTypeDescriptor* GLStringBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLUcs2PVP valueP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("StringBase").factory(&glFactory<GLStringBase>).abstract(false).versions(0, GLAllVersions);
        valueP.setDefaultText(nullptr);
        b.property("Value", &valueP, &glSetField<&GLStringBase::Value>, &glGetField<&GLStringBase::Value>,
                   GLFlagsSaved);
        b.function("get", "void", &glCall<&GLStringBase::get>);
        sigString = b.signal("String", "GLUcs2");
        b.publish();
    }
    return &record;
}

// ---- GLString

Qd::s32 GLString::sigSetted = -1, GLString::sigChanged = -1, GLString::sigLength = -1, GLString::sigChar = -1,
        GLString::sigOutOfRange = -1;

// Sends setted on each call, and changed only if the text differs from the previous one: setting
// "ab" over "ab" sends setted alone. The comparison comes after the setted receivers have run and
// so sees what they left in Value.
void GLString::set(const GLUcs2* t) {
    GLUcs2 previous = Value;
    // A text of its own: later changes of the sender's text do not reach it.
    GLUcs2 copy;
    copy.assign(t->text, t->length);
    Value = static_cast<GLUcs2&&>(copy);
    GLUcs2 now = Value;
    glSignalString(this, sigSetted, now);
    if (!previous.equals(Value)) {
        now = Value;
        glSignalString(this, sigChanged, now);
    }
}

void GLString::add(const GLUcs2* t) {
    // Joined in a separate buffer, so Value is still intact while it is read, even when t is the
    // variable's own text.
    std::vector<Qd::u16> joined(Value.text, Value.text + Value.length);
    joined.insert(joined.end(), t->text, t->text + t->length);
    GLUcs2 whole;
    whole.assign(joined.data(), static_cast<Qd::s32>(joined.size()));
    set(&whole);
}

// Does no range check; the callers keep i between 0 and length - 1.
void GLString::emitChar(Qd::s32 i) {
    GLUcs2 one;
    one.assign(Value.text + i, 1);
    glSignalString(this, sigChar, one);
}

void GLString::getChar(const Qd::s64* i) {
    // Compared in 64 bits before the cast, so 4294967296 is out of range instead of wrapping to 0.
    // For a length of 3 the valid indexes are 0 to 2.
    if (*i >= 0 && *i < Value.length)
        emitChar(static_cast<Qd::s32>(*i));
    else
        glSignalVoid(this, sigOutOfRange);
}

void GLString::getAllChars() {
    // The text is read again before each step: a receiver may change it.
    for (Qd::s32 i = 0; i < Value.length; ++i)
        emitChar(i);
}

void GLString::getLength() { glSignalInt(this, sigLength, Value.length); }

const GLTypeDescriptor* GLString::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *GLStringBase::getType());
        b.name("String").factory(&glFactory<GLString>).abstract(false).versions(0, GLAllVersions);
        b.function("add", "GLUcs2", &glCall<&GLString::add>);
        b.function("set", "GLUcs2", &glCall<&GLString::set>);
        b.function("getChar", "Qd::s64", &glCall<&GLString::getChar>);
        b.function("getAllChars", "void", &glCall<&GLString::getAllChars>);
        b.function("getLength", "void", &glCall<&GLString::getLength>);
        sigSetted = b.signal("setted", "GLUcs2");
        sigChanged = b.signal("changed", "GLUcs2");
        sigLength = b.signal("length", "Qd::s64");
        sigChar = b.signal("char", "GLUcs2");
        sigOutOfRange = b.signal("outOfRange", "void");
        b.publish();
    }
    return &record;
}
