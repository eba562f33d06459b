/*
 * Appends runs of numbered members, such as a block's equal inputs or outputs, to a type record
 * under construction. Each run function reads the current member count, adds `count` members from
 * there and returns the index of the first, from which a caller can compute the others.
 */
#include "logic/blocks/routing_build.h"

#include "logic/core/logic_log.h"
#include "logic/core/string_makers.h"

#include <cstdio>

namespace {
// prefix + number with at least `digits` digits, kept for the program's run.
GLStr runMemberName(const char* prefix, Qd::s32 number, Qd::s32 digits) {
    char buffer[128];
    // The number is padded with zeros: prefix "In", number 3 and digits 2 give "In03", while 12
    // gives "In12".
    int n = std::snprintf(buffer, sizeof buffer, "%s%0*d", prefix, static_cast<int>(digits), static_cast<int>(number));
    if (n < 0)
        n = 0;
    // snprintf returns the length it wanted, not what it wrote; a longer name is cut to the 127
    // characters that fit.
    if (n >= static_cast<int>(sizeof buffer))
        n = sizeof buffer - 1;
    return glMakeStr(glGlobalAllocator(), buffer, n);
}
} // namespace

// With 4 properties present, first 1 and count 3, the new ones get indices 4 to 6 and numbers 1 to
// 3, while the shared setter and getter tell them apart by 0 to 2.
Qd::s32 glRunProperties(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count,
                        GLPropertyValueProviderBase* provider, GLMemberCall::Thunk setter, GLMemberCall::Thunk getter,
                        Qd::u32 flags, Qd::u32 minVersion, Qd::u32 maxVersion) {
    GLTypeDescriptor& r = b.record();
    Qd::s32 start = r.properties.count();
    GLStr family = GLStr::fromText(prefix);
    for (Qd::s32 i = 0; i < count; ++i) {
        // The thunk's index has 16 bits, which limits a run to 65536 members before it wraps.
        auto index = static_cast<Qd::u16>(i);
        r.properties.emplace().init(start + i, family, i, runMemberName(prefix, first + i, 1),
                                    GLMemberCall{nullptr, setter, index}, GLMemberCall{nullptr, getter, index},
                                    provider, flags, minVersion, maxVersion);
    }
    return start;
}

Qd::s32 glRunFunctions(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count, const char* argumentType,
                       GLMemberCall::Thunk call, Qd::s32 digits) {
    GLTypeDescriptor& r = b.record();
    Qd::s32 start = r.functions.count();
    GLStr family = GLStr::fromText(prefix);
    for (Qd::s32 i = 0; i < count; ++i)
        r.functions.emplace().init(start + i, family, i, runMemberName(prefix, first + i, digits),
                                   GLMemberCall{nullptr, call, static_cast<Qd::u16>(i)},
                                   glMemberTypeName(argumentType));
    return start;
}

Qd::s32 glRunSignals(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count, const char* valueType) {
    GLTypeDescriptor& r = b.record();
    Qd::s32 start = r.signals.count();
    GLStr family = GLStr::fromText(prefix);
    for (Qd::s32 i = 0; i < count; ++i)
        r.signals.emplace().init(start + i, family, i, runMemberName(prefix, first + i, 1),
                                 glMemberTypeName(valueType));
    return start;
}

// Only reports: the caller must reduce the size itself. For size 40 and limit 32 the message ends
// with 32 as the size in effect.
void glLogClampedSize(const GLTypeDescriptor* type, const GLStr& objectName, Qd::s32 size, Qd::s32 limit) {
    glLog("%.*s: instance size %d of %.*s exceeds the %d members its type holds; the size is %d",
          objectName.length, objectName.text, static_cast<int>(size), type->name.length, type->name.text,
          static_cast<int>(limit), static_cast<int>(limit));
}
