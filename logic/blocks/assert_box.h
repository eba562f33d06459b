// Assert boxes: checkpoints that accept every input and do nothing with it.
// Their text property is kept and saved; nothing reads it.
#pragma once
#include "logic/blocks/routing_build.h"

// Holds the text shared by the four box types. GLAssertBoxOf adds an input for one value type, and
// KV_ASSERT_BOX makes a named class with its own type record from each instance.
class AssertBoxBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
    GLUcs2 haFalse_akkor_megall;
};

template <class V>
class GLAssertBoxOf : public AssertBoxBase {
public:
    // The parameter is unnamed and no signal is registered, so a chain wired to this input ends
    // here.
    void input(const V*) {}
    static void buildMembers(GLTypeBuilder& b) {
        // Taking the registered argument type from V keeps it in step with the signature of
        // input().
        b.function("input", glValueTypeName<V>(), &glCall<&GLAssertBoxOf<V>::input>);
    }
};

#define KV_ASSERT_BOX(Class, V)                                                                    \
    class Class : public GLAssertBoxOf<V> {                                                        \
    public:                                                                                        \
        static const GLTypeDescriptor* getType();                                                  \
        static void build(GLTypeBuilder& b);                                                       \
    }
KV_ASSERT_BOX(AssertBoxVOID, GLVoid);
KV_ASSERT_BOX(AssertBoxINT, Qd::s64);
KV_ASSERT_BOX(AssertBoxFLOAT, float);
KV_ASSERT_BOX(AssertBoxSTRING, GLUcs2);
#undef KV_ASSERT_BOX
