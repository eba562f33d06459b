/*
 * Backs the enumeration providers with shared text helpers, the unnamed integer provider and the
 * tables of the named lists. The header's templates reach a list through its static functions
 * alone, and an entry's position ties together its name, its value and its stored byte, so
 * reordering a table changes what saved bytes mean. Tables that need construction are
 * function-local statics, built on first use and left unchanged, which lets value() hand out
 * references. Parse failures go to the provider's error state and bad stored positions to the log.
 */
#include "logic/providers/enum_providers.h"

#include "engine/core/exception.h"
#include "logic/core/logic_log.h"
#include "logic/core/string_makers.h"
#include "logic/providers/provider_text.h"

#include <charconv>
#include <cstring>
#include <vector>

namespace GLEnumDetail {

// An empty list gives StringListProvider([]), and names go between the quotes unescaped.
std::string providerText(Qd::s32 count, Qd::PureString (*name)(Qd::s32)) {
    std::string s = "StringListProvider([";
    for (Qd::s32 i = 0; i < count; ++i) {
        if (i)
            s += ", ";
        s += '"';
        s += glStdString(name(i));
        s += '"';
    }
    s += "])";
    return s;
}

// The quotes become part of the text, while the header's fromText matches the bare name, so they
// have to be off before a text gets there.
void quotedName(GLStr& out, GLBlockAllocator& allocator, Qd::PureString name) {
    std::string s = "\"" + glStdString(name) + "\"";
    out = glMakeStr(allocator, s.data(), static_cast<Qd::s32>(s.size()));
}

// The hint is the list's provider text, so the message ends with the names that would have been
// accepted.
std::string invalidValueMessage(const GLToken& text, const GLStr& hint) {
    return "Invalid enum value : " + glStdString(text) + "\nEnum definition:\n" + glStdString(hint);
}

// A value outside its list is stored as 0xFF, so reading such a byte back also ends here.
void logBadPosition(const char* typeName, Qd::u32 position, Qd::s32 count) {
    glLog("enumeration %s: stored position %u is outside its %d entries; the value is unset", typeName, position,
          count);
}

} // namespace GLEnumDetail

// ---- GLIntEnumPVP

void GLIntEnumPVP::toText(GLStr& out, GLBlockAllocator& allocator, const Qd::s32& value) const {
    // INT32_MIN is the unset value from the constructor; testing it first keeps it from printing
    // as -2147483648.
    if (value == INT32_MIN) {
        out = GLStr::fromText("None");
        return;
    }
    // The longest value, -2147483647, takes 11 characters, so to_chars cannot run out of room. It
    // writes no terminator, hence the length taken from r.ptr.
    char buffer[16];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out = glMakeStr(allocator, buffer, static_cast<Qd::s32>(r.ptr - buffer));
}

void GLIntEnumPVP::readStream(GLEngine*, GLLogicReader& reader, Qd::s32& destination) {
    // The cast through a signed byte restores negative values: 0xFF becomes -1 and 0x80 becomes
    // -128.
    destination = static_cast<Qd::s8>(reader.readU8());
}

// A text that is not a number is reported through the error state and the
// default kept; it never stops the description's load.
Qd::s32 GLIntEnumPVP::fromText(GLEngine*, const GLToken& text) {
    // Cleared first, so an error left by an earlier text is not taken for one in this text.
    clearError();
    if (Qd::qdStringEqualsText(text, "None"))
        return INT32_MIN;
    try {
        return text.toInt();
    } catch (const Qd::NumberParseException&) {
        std::string message = "Invalid enum value : " + glStdString(text) + "\nEnum definition:\nint";
        setError(message.c_str());
        glLog("%s", message.c_str());
        // The named lists return their unset value at this point; this provider falls back to its
        // default.
        return defaultValue;
    }
}

// Only the low byte is kept, so values from -128 to 127 survive the trip: -1 is stored as 0xFF and
// readBuffer extends it back to -1. A full stream gets nothing.
void GLIntEnumPVP::writeBuffer(DataBufferStream& stream, const Qd::s32& value, Qd::u32) const {
    if (stream.remaining() >= 1)
        glBufferWriteU8(stream, static_cast<Qd::u8>(value & 0xFF));
}

void GLIntEnumPVP::readBuffer(GLEngine*, DataBufferStream& stream, Qd::s32& destination, Qd::u32) {
    // With no byte left the result is 0, not the unset value.
    destination = stream.remaining() >= 1 ? static_cast<Qd::s8>(glBufferReadU8(stream)) : 0;
}

// ---- Lists

namespace {
// at() does not test i against count; callers stay within 0 to count - 1, as the templates' loops
// and entryAt do.
struct Names {
    const char* const* names;
    Qd::s32 count;
    Qd::PureString at(Qd::s32 i) const {
        return Qd::PureString(names[i], static_cast<Qd::s32>(std::strlen(names[i])));
    }
};

// Values equal to positions, for the integer lists.
template <typename V, int N>
const V& positionValue(Qd::s32 i) {
    // There is one table per value type and length, so PauseModeList and BorderList, both with
    // four Qd::s32 entries, share theirs.
    static const auto table = [] {
        std::vector<V> v;
        for (int k = 0; k < N; ++k)
            v.push_back(static_cast<V>(k));
        return v;
    }();
    return table[static_cast<size_t>(i)];
}

// "P" and n, at least two characters with zero fill after the sign rule of
// the integer writer: zeros go before the whole digit text ("P-9", "P00").
std::string numberedName(int n) {
    char digits[16];
    auto r = std::to_chars(digits, digits + sizeof digits, n);
    std::string d(digits, r.ptr);
    // The minus sign counts as a character: -9 is long enough already, while 5 becomes 05.
    while (d.size() < 2)
        d.insert(d.begin(), '0');
    return "P" + d;
}

// The fixed names take the first positions and the numbered ones follow, with last included.
std::vector<std::string> positionNames(std::initializer_list<const char*> fixed, int first, int last) {
    std::vector<std::string> names(fixed.begin(), fixed.end());
    for (int n = first; n <= last; ++n)
        names.push_back(numberedName(n));
    return names;
}

// Four fixed names and 160 numbered ones make 164 entries: P-32 is at position 4, P00 at 36 and
// P127 at 163. Positions have to stay below 0xFF, which marks a value outside the list.
const std::vector<std::string>& hposNames() {
    static const auto names = positionNames({"Left", "Right", "WideRight", "Center"}, -32, 127);
    return names;
}
// Three fixed names and 64 numbered ones make 67 entries, with P00 at position 35.
const std::vector<std::string>& vposNames() {
    static const auto names = positionNames({"Up", "Down", "Center"}, -32, 31);
    return names;
}
// The name function is a template argument, so each list gets a table of its own, in the same
// order as its names.
template <const std::vector<std::string>& (*Names)()>
const std::vector<GLStr>& strValues() {
    static const auto values = [] {
        std::vector<GLStr> v;
        for (const std::string& n : Names())
            v.push_back(glKeptStr(n));
        return v;
    }();
    return values;
}
// Called on the static name tables alone, whose strings stay in place once built, so the pointer
// remains good.
Qd::PureString view(const std::string& s) { return Qd::PureString(s.data(), static_cast<Qd::s32>(s.size())); }
} // namespace

// The count comes from the name array and value(i) is i itself, so a name added at the end extends
// a list fully. One inserted earlier shifts the values and stored bytes of those after it.
#define GL_INT_LIST(ListName, ValueType, TypeName, Unset, ...)                                                 \
    namespace {                                                                                                \
    const char* const ListName##Names[] = {__VA_ARGS__};                                                       \
    constexpr Qd::s32 ListName##Count = static_cast<Qd::s32>(sizeof(ListName##Names) / sizeof(const char*));   \
    }                                                                                                          \
    Qd::s32 ListName::count() { return ListName##Count; }                                                      \
    Qd::PureString ListName::name(Qd::s32 i) { return Names{ListName##Names, ListName##Count}.at(i); }         \
    const ListName::Value& ListName::value(Qd::s32 i) { return positionValue<Value, ListName##Count>(i); }     \
    const char* ListName::typeName() { return TypeName; }                                                      \
    ListName::Value ListName::unset() { return static_cast<Value>(Unset); }                                    \
    bool ListName::equal(const Value& a, const Value& b) { return a == b; }

// INT32_MIN equals no position, so unset stays distinct from the entries. LauncherModeList
// differs: its unset value 0 is also its first entry, which toText therefore prints as None
// without quotes.
GL_INT_LIST(GLQueueTypeList, Qd::s32, "int", INT32_MIN, "STACK", "QUEUE")
GL_INT_LIST(PauseModeList, Qd::s32, "int", INT32_MIN, "Pause", "Cancel", "Force", "Restart")
GL_INT_LIST(GLExpressionList, Qd::s32, "int", INT32_MIN, "First Occurrence (=)", "Every Occurrence (mod)",
            ">= Occurrence", "> Occurrence", "< Occurrence", "<= Occurrence")
GL_INT_LIST(GameModeMultiSwitchModeList, Qd::s32, "int", INT32_MIN, "RUN_next", "RUN_stop", "NOT_run_next",
            "NOT_run_stop", "PAUSED_next", "PAUSED_stop", "NOT_PAUSED_next", "NOT_PAUSED_stop", "ACTIVAED_next",
            "ACTIVAED_stop", "NOT_ACTIVATED_next", "NOT_ACTIVATED_stop")
GL_INT_LIST(DotmatrixPositionList, Qd::s32, "int", INT32_MIN, "TopLeft", "TopCenter", "TopRight", "BottomLeft",
            "BottomRight")
GL_INT_LIST(BorderList, Qd::s32, "int", INT32_MIN, "Black", "Half", "Full", "Transparent")
GL_INT_LIST(GLCameraDisableModeList, GLCameraDisableMode, "GLCameraDisableMode", INT32_MIN, "True", "False",
            "vantorDevezez_platformDefault")
GL_INT_LIST(GLOSBList, Qd::s64, "int", INT32_MIN, "Left", "Right", "Launch", "Back", "Fullscreen Launch")
GL_INT_LIST(GLOSBPosList, Qd::s64, "int", INT32_MIN, "Default", "Left", "Right", "Top", "Bottom")
GL_INT_LIST(LauncherModeList, Qd::s64, "int", 0, "None", "Left", "Right")

#undef GL_INT_LIST

// ---- DebugColorList

namespace {
const char* const debugColorNames[] = {"NONE", "RED", "GREEN", "BLUE", "YELLOW", "PURPLE", "CYAN", "WHITE", "BLACK"};
// Runs parallel to the names. NONE and BLACK have equal values and position() returns the first
// match, so both are stored as 0 and printed as NONE.
const GLColorRgb3f debugColors[] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},     {0, 0, 255}, {255, 255, 0},
                                    {255, 0, 255}, {0, 255, 255}, {255, 255, 255}, {0, 0, 0}};
} // namespace

// This 9, the one in name() and the lengths of both arrays have to change together.
Qd::s32 DebugColorList::count() { return 9; }
Qd::PureString DebugColorList::name(Qd::s32 i) { return Names{debugColorNames, 9}.at(i); }
const GLColorRgb3f& DebugColorList::value(Qd::s32 i) { return debugColors[i]; }
const char* DebugColorList::typeName() { return "ColorRgb3f"; }
// Lies outside the 0 to 255 scale, so it equals no entry, black included.
GLColorRgb3f DebugColorList::unset() { return GLColorRgb3f{-1.0f, -1.0f, -1.0f}; }
bool DebugColorList::equal(const GLColorRgb3f& a, const GLColorRgb3f& b) {
    // The match is exact, so a colour even a fraction away from an entry counts as not in the
    // list.
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// ---- Message positions

Qd::s32 HPosList::count() { return static_cast<Qd::s32>(hposNames().size()); }
Qd::PureString HPosList::name(Qd::s32 i) { return view(hposNames()[static_cast<size_t>(i)]); }
const GLStr& HPosList::value(Qd::s32 i) { return strValues<&hposNames>()[static_cast<size_t>(i)]; }
const char* HPosList::typeName() { return "GLStr"; }
GLStr HPosList::unset() { return GLStr(); }
bool HPosList::equal(const GLStr& a, const GLStr& b) { return a.equals(b); }

Qd::s32 VPosList::count() { return static_cast<Qd::s32>(vposNames().size()); }
Qd::PureString VPosList::name(Qd::s32 i) { return view(vposNames()[static_cast<size_t>(i)]); }
const GLStr& VPosList::value(Qd::s32 i) { return strValues<&vposNames>()[static_cast<size_t>(i)]; }
const char* VPosList::typeName() { return "GLStr"; }
GLStr VPosList::unset() { return GLStr(); }
bool VPosList::equal(const GLStr& a, const GLStr& b) { return a.equals(b); }

// ---- FloatFormatList

namespace {
// Serves as both the names and, converted, the values, so the two cannot drift apart.
const char* const floatFormatNames[] = {"%0.2f", "%0.1f", "%0.0f"};
}

Qd::s32 FloatFormatList::count() { return 3; }
Qd::PureString FloatFormatList::name(Qd::s32 i) { return Names{floatFormatNames, 3}.at(i); }
const GLUcs2& FloatFormatList::value(Qd::s32 i) {
    // The table is kept for the whole run and value() receives no allocator, hence the global one.
    static const auto values = [] {
        std::vector<GLUcs2> v;
        for (const char* n : floatFormatNames)
            v.push_back(glMakeUcs2FromText(glGlobalAllocator(), Qd::qdStringFromText(n)));
        return v;
    }();
    return values[static_cast<size_t>(i)];
}
const char* FloatFormatList::typeName() { return "ucs2"; }
GLUcs2 FloatFormatList::unset() { return GLUcs2(); }
bool FloatFormatList::equal(const GLUcs2& a, const GLUcs2& b) { return a.equals(b); }
