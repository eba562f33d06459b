/*
 * Adds runs of numbered properties, functions or signals to a type that is being built, and maps
 * value kinds to type names and value pointers. Each run function appends count members and
 * returns the index of the first, from which a caller reaches member k as start + k.
 */
#include "logic/blocks/delay_members.h"

Qd::s32 glNumberedProperties(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count,
                             GLPropertyValueProviderBase* provider, GLMemberCall::Thunk setter,
                             GLMemberCall::Thunk getter, Qd::u32 flags) {
    GLTypeDescriptor& r = b.record();
    // Taken before anything is appended, so a type that already has 5 properties gets start 5, and
    // its run occupies 5, 6 and so on.
    Qd::s32 start = r.properties.count();
    GLStr family = GLStr::fromText(prefix);
    for (Qd::s32 i = 0; i < count; ++i) {
        auto index = static_cast<Qd::u16>(i);
        // The visible name uses i + first while the calls carry i: with prefix "Pause" and first
        // 1, element 0 is "Pause1". The index is stored in 16 bits, so a run must not exceed 65536
        // members.
        r.properties.emplace().init(start + i, family, i, glFamilyMemberName(prefix, i + first),
                                    GLMemberCall{nullptr, setter, index}, GLMemberCall{nullptr, getter, index},
                                    provider, flags, 0, GLAllVersions);
    }
    return start;
}

Qd::s32 glNumberedFunctions(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count,
                            const char* argumentType, GLMemberCall::Thunk call) {
    GLTypeDescriptor& r = b.record();
    Qd::s32 start = r.functions.count();
    GLStr family = GLStr::fromText(prefix);
    for (Qd::s32 i = 0; i < count; ++i)
        r.functions.emplace().init(start + i, family, i, glFamilyMemberName(prefix, i + first),
                                   GLMemberCall{nullptr, call, static_cast<Qd::u16>(i)},
                                   glMemberTypeName(argumentType));
    return start;
}

Qd::s32 glNumberedSignals(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count,
                          const char* valueType) {
    GLTypeDescriptor& r = b.record();
    Qd::s32 start = r.signals.count();
    GLStr family = GLStr::fromText(prefix);
    for (Qd::s32 i = 0; i < count; ++i)
        r.signals.emplace().init(start + i, family, i, glFamilyMemberName(prefix, i + first),
                                 glMemberTypeName(valueType));
    return start;
}

// A kind outside 0 to 4 yields "void" instead of reading past the table.
const char* glKindTypeName(int kind) {
    static const char* const names[] = {"void", "bool", "Qd::s64", "float", "GLUcs2"};
    return kind >= 0 && kind < 5 ? names[kind] : "void";
}

// The zero slot is static, so the returned pointer stays valid after the call, and its 8 bytes
// cover a bool, a float or a 64-bit integer.
const void* glKindValue(int kind, const void* value) {
    static const Qd::u64 zero = 0;
    return kind == GLKindVoid || !value ? &zero : value;
}
