// Numbered member runs whose names count from a first number ("Signal1" to
// "Signal32", "Pause1" to "Pause16"): member k of a run is named by the
// prefix and k + first, and its member call carries the element index k.
#pragma once
#include "logic/core/type_builder.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/provider_text.h"

#include <string>

Qd::s32 glNumberedProperties(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count,
                             GLPropertyValueProviderBase* provider, GLMemberCall::Thunk setter,
                             GLMemberCall::Thunk getter, Qd::u32 flags);
Qd::s32 glNumberedFunctions(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count,
                            const char* argumentType, GLMemberCall::Thunk call);
Qd::s32 glNumberedSignals(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count,
                          const char* valueType);

// Value kinds of the typed block families, in the order VOID, BOOL, INT,
// FLOAT, STRING, with their registered type names.
enum GLValueKind : int { GLKindVoid = 0, GLKindBool = 1, GLKindInt = 2, GLKindFloat = 3, GLKindString = 4 };
const char* glKindTypeName(int kind);

// The value a call of kind k passes on: a zero slot for VOID (whatever the
// caller handed in), else the caller's value itself.
const void* glKindValue(int kind, const void* value);

// Registered name and value kind of one typed block.
struct GLSwitchKind {
    const char* name;
    int kind;
};

// The reference provider for objects of class X registered under K's name.
template <class X, const GLSwitchKind& K>
class GLObjectPVPNamed : public GLObjectPVP<X> {
public:
    void getProviderText(GLStr& out, Qd::u32) const override {
        static const GLStr kept = glKeptStr(std::string("ObjectSelector(") + K.name + ",True)");
        out = kept;
    }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText(K.name); }
};
