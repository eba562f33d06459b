// Signal converters and casts between the value types of logic signals,
// and the score-to-text block. Each answers one call with its output signal.
#pragma once
#include "logic/core/target.h"

class VOID2BOOL : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void fnTrue();
    void fnFalse();
    static Qd::s32 sigOut;
};

class BOOL2VOID : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void boolean(const bool* v);
    static Qd::s32 sigTrue, sigFalse;
};

class FLOAT2INT : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void input(const float* v);
    static Qd::s32 sigTrunc, sigRound;
};

// Casts with a stored value sent on a void trigger.
class Cast_VOID_BOOL : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    bool data = false;
    void cast();
    static Qd::s32 sigSignal;
};
class Cast_VOID_INT : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 data = 0;
    void cast();
    static Qd::s32 sigSignal;
};
class Cast_VOID_FLOAT : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    float data = 0.0f;
    void cast();
    static Qd::s32 sigSignal;
};
// Sends the translation of its text.
class Cast_VOID_STRING : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    GLUcs2 data;
    void cast();
    void onStart() override;
    static Qd::s32 sigSignal;
};

// Casts that drop their value.
class Cast_BOOL_VOID : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void cast(const bool*);
    static Qd::s32 sigSignal;
};
class Cast_INT_VOID : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void cast(const Qd::s64*);
    static Qd::s32 sigSignal;
};
class Cast_FLOAT_VOID : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void cast(const float*);
    static Qd::s32 sigSignal;
};
class Cast_STRING_VOID : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void cast(const GLUcs2*);
    static Qd::s32 sigSignal;
};

class Cast_FLOAT_INT : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void cast(const float* v);
    static Qd::s32 sigSignal;
};
class Cast_INT_FLOAT : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void cast(const Qd::s64* v);
    static Qd::s32 sigSignal;
};

// Formats the low 32 bits of the value into the (translated) format text.
class Cast_INT_STRING : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    GLUcs2 formating;
    void cast(const Qd::s64* v);
    void onStart() override;
    static Qd::s32 sigSignal;
};

// Formats the value with the one float conversion of the format text.
class Cast_FLOAT_STRING : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    GLUcs2 formating;
    void cast(const float* v);
    void onStart() override;
    static Qd::s32 sigSignal;
};

class Point2String : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    bool convertMillion = true;
    bool upperCase = false;
    void point(const Qd::s64* v);
    static Qd::s32 sigStr;
};

// The text Cast_INT_STRING makes of v with the format t (exposed for tests).
GLUcs2 glFormatIntCast(Qd::PureUcs2 t, Qd::s64 v);
// The text Cast_FLOAT_STRING makes of x with the format t. Only a single
// float conversion ('%', flags, width, precision, one of f, e, g) is
// formatted; any other specification leaves the text as it is.
GLUcs2 glFormatFloatCast(Qd::PureUcs2 t, float x);
