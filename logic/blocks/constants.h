// Constant blocks (one value, sent on "get") and the sine box.
#pragma once
#include "logic/core/target.h"

// get only reads Const, so it can be triggered repeatedly with the same result.
class ConstBOOL : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    bool Const = false;
    void get();
    // Signal index, -1 until getType has registered the signal; get emits on it.
    static Qd::s32 sigNumber;
};
class ConstINT : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 Const = 0;
    void get();
    static Qd::s32 sigNumber;
};
class ConstFLOAT : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    float Const = 0.0f;
    void get();
    static Qd::s32 sigNumber;
};
// Sends its text untranslated.
class ConstSTRING : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    GLUcs2 Const;
    void get();
    static Qd::s32 sigNumber;
};
// Works like ConstINT, but its property is named Number.
class IntConst : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 Number = 0;
    void get();
    static Qd::s32 sigNumber;
};

// output := f(input_scale * x + input_offset) * output_scale + output_offset.
class SinusBox : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    // These initial values equal the property defaults set in getType; change both together.
    float input_scale = 1.0f;
    float input_offset = 0.0f;
    float output_scale = 1.0f;
    float output_offset = 0.0f;
    // The angle is in radians, and the result goes out on sigOutput instead of being returned.
    void sin(const float* x);
    void cos(const float* x);
    static Qd::s32 sigOutput;
};
