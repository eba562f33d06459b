// Text variables: StringBase holds one 16-bit text and sends it on "get";
// String also assigns, appends and takes the text apart.
#pragma once
#include "logic/core/target.h"

class GLStringBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    GLUcs2 Value;
    void get();
    // The current text, valid until the variable changes.
    virtual const GLUcs2& getText() const { return Value; }
    static Qd::s32 sigString;
};

class GLString : public GLStringBase {
public:
    static const GLTypeDescriptor* getType();
    void add(const GLUcs2* t);
    void set(const GLUcs2* t);
    void getChar(const Qd::s64* i);
    void getAllChars();
    void getLength();
    void reset() override { Value.clear(); }
    static Qd::s32 sigSetted, sigChanged, sigLength, sigChar, sigOutOfRange;

private:
    void emitChar(Qd::s32 i);
};
