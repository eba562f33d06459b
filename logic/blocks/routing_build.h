// Helpers shared by the routing and selection blocks: numbered member runs
// whose names start at a given number (and may be zero-padded), a factory
// that bounds the instance size by the family's fixed storage, and signal
// emission with a value of any of the five logic value types.
#pragma once
#include "logic/blocks/block_support.h"
#include "logic/core/value_types.h"

#include <type_traits>

// Lowest float that still counts as a set value for the "below half" tests:
// -FLT_MAX / 2 (bits 0xfeffffff).
constexpr float GLHalfUnsetFloat = -std::numeric_limits<float>::max() / 2.0f;

// Names prefix + (first + i) for i = 0 .. count-1, at least `digits` digits;
// member number i. Each returns the index of the first record.
Qd::s32 glRunProperties(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count,
                        GLPropertyValueProviderBase* provider, GLMemberCall::Thunk setter, GLMemberCall::Thunk getter,
                        Qd::u32 flags, Qd::u32 minVersion = 0, Qd::u32 maxVersion = GLAllVersions);
Qd::s32 glRunFunctions(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count, const char* argumentType,
                       GLMemberCall::Thunk call, Qd::s32 digits = 1);
Qd::s32 glRunSignals(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count, const char* valueType);

// Logs that an object's instance size was cut to its family's storage.
void glLogClampedSize(const GLTypeDescriptor* type, const GLStr& objectName, Qd::s32 size, Qd::s32 limit);

// Factory of a sized class whose storage holds Limit numbered members: a
// larger size from the type name is clamped to Limit, with a logged reason.
template <class C, Qd::s32 Limit>
GLTarget* glBoundedFactory(GLEngine* engine, const GLTypeDescriptor* type, Qd::s32 instanceSize, const GLStr& name,
                           bool runHooks) {
    if (instanceSize > Limit) {
        glLogClampedSize(type, name, instanceSize, Limit);
        instanceSize = Limit;
    }
    return glFactory<C>(engine, type, instanceSize, name, runHooks);
}

// The registered name of a value type.
template <class V>
constexpr const char* glValueTypeName() {
    if constexpr (std::is_same_v<V, GLVoid>)
        return "void";
    else if constexpr (std::is_same_v<V, bool>)
        return "bool";
    else if constexpr (std::is_same_v<V, Qd::s64>)
        return "Qd::s64";
    else if constexpr (std::is_same_v<V, float>)
        return "float";
    else {
        static_assert(std::is_same_v<V, GLUcs2>);
        return "GLUcs2";
    }
}

// Emits signal `signal` of the emitter with a value of type V (none for void).
template <class V>
inline void glRouteEmit(const GLTarget* emitter, Qd::s32 signal, const V* value) {
    if constexpr (std::is_same_v<V, GLVoid>) {
        (void)value;
        glSignalVoid(emitter, signal);
    } else {
        glEmitSignal(emitter, signal, value);
    }
}

// Record getter of a class C whose builder is C::build(GLTypeBuilder&).
#define KV_ROUTING_GET_TYPE(Class, BaseRecord)                                                     \
    const GLTypeDescriptor* Class::getType() {                                                     \
        static GLTypeDescriptor record;                                                            \
        static Qd::u8 built = 0;                                                                   \
        if (!built) {                                                                              \
            GLTypeBuilder b(record, built, BaseRecord);                                            \
            build(b);                                                                              \
            b.publish();                                                                           \
        }                                                                                          \
        return &record;                                                                            \
    }
