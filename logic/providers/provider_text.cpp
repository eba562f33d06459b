/*
 * Makes strings from std::string bytes, picks the allocator for an engine and trims braces from
 * element tokens.
 */
#include "logic/providers/provider_text.h"

#include "logic/core/engine.h"
#include "logic/core/string_makers.h"

GLStr glOwnedStr(const std::string& text) {
    GLStr s;
    s.assign(text.data(), static_cast<Qd::s32>(text.size()));
    return s;
}

GLStr glKeptStr(const std::string& text) {
    return glMakeStr(glGlobalAllocator(), text.data(), static_cast<Qd::s32>(text.size()));
}

GLBlockAllocator& glAllocatorOf(GLEngine* engine) {
    return engine ? static_cast<GLBlockAllocator&>(*engine) : glGlobalAllocator();
}

GLToken glStripElementBraces(GLToken t) {
    // A lone brace stays, as the length must exceed 1; "{1}" loses both braces, "{{1" only the
    // first.
    if (t.length > 1 && t.data[0] == '{') {
        ++t.data;
        --t.length;
    }
    if (t.length > 1 && t.data[t.length - 1] == '}')
        --t.length;
    return t;
}
