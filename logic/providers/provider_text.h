// Text helpers shared by the container and enumeration providers: owned and
// kept results, the allocator of a context engine, and token tests.
#pragma once
#include "engine/core/string.h"
#include "logic/core/gl_string.h"
#include "logic/providers/value_provider.h"

#include <string>

class GLEngine;
class GLBlockAllocator;

// An owned copy (GLStringPool) of the bytes.
GLStr glOwnedStr(const std::string& text);
// A copy kept for the rest of the process in glGlobalAllocator (not owned).
GLStr glKeptStr(const std::string& text);
inline std::string glStdString(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }
inline std::string glStdString(Qd::PureString s) {
    return s.data ? std::string(s.data, static_cast<size_t>(s.length)) : std::string();
}
// The engine's block memory, or glGlobalAllocator() without an engine.
GLBlockAllocator& glAllocatorOf(GLEngine* engine);
inline bool glTokenIs(const GLToken& t, char c) { return t.length == 1 && t.data[0] == c; }
// A brace written against an element ("{1", "2}") is taken off, so that the
// containers' own text form reads back.
GLToken glStripElementBraces(GLToken t);
