/*
 * Builds the names of numbered members and appends whole families of properties, functions or
 * signals to a type record that is still being built. In each family the name shows first + i, or
 * i itself in the suffix variant, while position i is the index. The members of one family lie
 * next to each other in the record, and the returned start is the place of the first, so member i
 * sits at start + i.
 */
#include "table/sensors/numbered_members.h"

#include "logic/core/block_allocator.h"
#include "logic/core/type_descriptor.h"

#include <cstdio>
#include <cstring>

// zeroFill sets a minimum width and cuts no digits: 7 becomes "07", 123 stays "123".
GLStr glNumberedName(const char* prefix, Qd::s32 number, bool zeroFill, const char* suffix) {
    char buffer[256];
    int n = std::snprintf(buffer, sizeof buffer, zeroFill ? "%s%02d%s" : "%s%d%s", prefix, static_cast<int>(number),
                          suffix);
    if (n < 0)
        n = 0;
    // snprintf returns the length the full text would have had. A 300-character name is therefore
    // cut to 255 here; otherwise the memcpy would read past the buffer.
    if (n >= static_cast<int>(sizeof buffer))
        n = sizeof buffer - 1;
    char* text = static_cast<char*>(glGlobalAllocator().allocate(static_cast<Qd::u32>(n) + 1));
    std::memcpy(text, buffer, static_cast<size_t>(n));
    text[n] = 0;
    return GLStr::fromTextRange(text, n);
}

Qd::s32 glNumberedProperties(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count, bool zeroFill,
                             GLPropertyValueProviderBase* provider, GLMemberCall::Thunk setter,
                             GLMemberCall::Thunk getter, Qd::u32 flags) {
    GLTypeDescriptor& r = b.record();
    // Read before the loop adds anything. With 5 properties present and first = 1, the first new
    // one is property 5, shows number 1 and hands index 0 to its thunks.
    Qd::s32 start = r.properties.count();
    GLStr family = GLStr::fromText(prefix);
    for (Qd::s32 i = 0; i < count; ++i) {
        // The index has 16 bits, so a family can have at most 65536 members with distinct indices.
        auto index = static_cast<Qd::u16>(i);
        r.properties.emplace().init(start + i, family, i, glNumberedName(prefix, first + i, zeroFill),
                                    GLMemberCall{nullptr, setter, index}, GLMemberCall{nullptr, getter, index},
                                    provider, flags, 0, GLAllVersions);
    }
    return start;
}

// Numbers start at 0 without zero-filling, so the number in the name equals the index.
Qd::s32 glNumberedPropertiesWithSuffix(GLTypeBuilder& b, const char* family, const char* prefix, const char* suffix,
                                       Qd::s32 count, GLPropertyValueProviderBase* provider,
                                       GLMemberCall::Thunk setter, GLMemberCall::Thunk getter, Qd::u32 flags) {
    GLTypeDescriptor& r = b.record();
    Qd::s32 start = r.properties.count();
    GLStr f = GLStr::fromText(family);
    for (Qd::s32 i = 0; i < count; ++i) {
        auto index = static_cast<Qd::u16>(i);
        r.properties.emplace().init(start + i, f, i, glNumberedName(prefix, i, false, suffix),
                                    GLMemberCall{nullptr, setter, index}, GLMemberCall{nullptr, getter, index},
                                    provider, flags, 0, GLAllVersions);
    }
    return start;
}

Qd::s32 glNumberedFunctions(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count, bool zeroFill,
                            const char* argumentType, GLMemberCall::Thunk call) {
    GLTypeDescriptor& r = b.record();
    Qd::s32 start = r.functions.count();
    GLStr family = GLStr::fromText(prefix);
    for (Qd::s32 i = 0; i < count; ++i)
        r.functions.emplace().init(start + i, family, i, glNumberedName(prefix, first + i, zeroFill),
                                   GLMemberCall{nullptr, call, static_cast<Qd::u16>(i)},
                                   glMemberTypeName(argumentType));
    return start;
}

// Signals take no thunk; a caller that raises one has to work out its id as start + i.
Qd::s32 glNumberedSignals(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count, bool zeroFill,
                          const char* valueType) {
    GLTypeDescriptor& r = b.record();
    Qd::s32 start = r.signals.count();
    GLStr family = GLStr::fromText(prefix);
    for (Qd::s32 i = 0; i < count; ++i)
        r.signals.emplace().init(start + i, family, i, glNumberedName(prefix, first + i, zeroFill),
                                 glMemberTypeName(valueType));
    return start;
}
