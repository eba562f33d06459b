/*
 * Converts values between the signal types, among them numbers and scores to text. Each block
 * takes a value in a function, converts it and sends the result on its own signal within the same
 * call, so no state is kept from one call to the next besides the properties. The text casts first
 * translate their stored text and then, for numbers, use it as the format. The formatters accept
 * any text: one without a usable conversion comes back unchanged. Signal indexes are -1 until the
 * type's getType() has run.
 */
#include "logic/blocks/casts.h"

#include "logic/blocks/block_support.h"
#include "logic/core/gl_interface.h"
#include "logic/core/text_helpers.h"
#include "logic/providers/enum_providers.h"
#include "logic/providers/scalar_providers.h"

#include "engine/io/format.h"
#include "engine/io/output_stream.h"

#include <charconv>
#include <cwctype>

namespace {
// Room of the formatting buffers on the stack. A width asked by the format
// text is filled up to the room that is left.
constexpr Qd::s32 TextRoom = 2048;
// Upper limit for the width in an integer format, which keeps padding from using up the whole
// buffer.
constexpr Qd::s32 MaxFill = 255;

// Collects output text on the stack. Units past TextRoom are dropped silently, so overlong text is
// cut at the end and the writers need no length checks of their own.
struct UnitBuffer {
    Qd::u16 units[TextRoom];
    Qd::s32 n = 0;
    void put(Qd::u16 u) {
        if (n < TextRoom)
            units[n++] = u;
    }
    void put(Qd::PureUcs2 s) {
        for (Qd::s32 i = 0; i < s.length; ++i)
            put(s.data[i]);
    }
    void putChars(const char* s, Qd::s32 count) {
        for (Qd::s32 i = 0; i < count; ++i)
            put(glWidenChar(s[i]));
    }
    GLUcs2 text() const {
        GLUcs2 out;
        out.assign(units, n);
        return out;
    }
};

// The first '%' that is not directly followed by another '%' and has a unit
// after it; -1 when none.
Qd::s32 findSpecification(Qd::PureUcs2 t) {
    // Stopping one short of the end makes the look at the next unit valid. In "100%" the sign has
    // nothing after it, so the result is -1.
    for (Qd::s32 i = 0; i + 1 < t.length; ++i)
        if (t.data[i] == '%' && t.data[i + 1] != '%')
            return i;
    return -1;
}

void precache(const GLUcs2& text) {
    // Without a host nothing is precached, and the casts work all the same.
    if (GLInterface* host = glHost())
        host->precacheTextUcs2(text.view());
}

// The object must belong to an engine, as the pointer is used without a test.
GLUcs2 translate(const GLTarget* object, const GLUcs2& key) { return glTranslateUcs2(*object->engine, key.view()); }

// True for '%' [flags] [width] ['.' precision] (e|f|g), at most 11 units.
bool isSingleFloatConversion(Qd::PureUcs2 spec) {
    // The upper limit also bounds what glFormatFloatCast() copies into its specification field,
    // together with the closing zero.
    if (spec.length < 2 || spec.length > 11 || spec.data[0] != '%')
        return false;
    Qd::s32 i = 1;
    // Tests the current unit against a set without moving on, and answers false at the end of the
    // text, which is what stops the loops below.
    auto is = [&](const char* set) {
        if (i >= spec.length)
            return false;
        for (const char* p = set; *p; ++p)
            if (spec.data[i] == static_cast<Qd::u16>(*p))
                return true;
        return false;
    };
    while (is("-+ #0"))
        ++i;
    while (is("0123456789"))
        ++i;
    if (is(".")) {
        ++i;
        while (is("0123456789"))
            ++i;
    }
    // The conversion letter must be the last unit, so nothing may follow it or stand before it
    // unparsed. "%5.2f" stops at index 4 of 5 units and passes; "%lf" stops at the l and fails.
    return i == spec.length - 1 && is("efg");
}
} // namespace

// Replaces the first conversion in the text by the number and keeps what stands around it. "%3d"
// with 7 gives two spaces and 7, "%05d" with 42 gives 00042, and "%-4d" puts the fill after the
// number.
GLUcs2 glFormatIntCast(Qd::PureUcs2 t, Qd::s64 v) {
    Qd::s32 i = findSpecification(t);
    if (i < 0) {
        GLUcs2 same;
        same.assign(t.data, t.length);
        return same;
    }
    Qd::s32 k = i + 1;
    int alignment = 1; // spaces before
    // findSpecification() guarantees a unit after the percent sign, so this read needs no length
    // test; the reads after it do.
    if (t.data[k] == '0') {
        alignment = 2;
        ++k;
    } else if (k < t.length && t.data[k] == '-') {
        alignment = 3;
        ++k;
    }
    Qd::s32 width = 0, digits = 0;
    // The width stops growing once it exceeds MaxFill, so a long row of digits can't overflow it:
    // "%99999d" stops at 999 and is then cut to 255. The digits are still counted to the end,
    // because the suffix position depends on them.
    while (k + digits < t.length && t.data[k + digits] >= '0' && t.data[k + digits] <= '9') {
        if (width <= MaxFill)
            width = width * 10 + (t.data[k + digits] - '0');
        ++digits;
    }
    if (width > MaxFill)
        width = MaxFill;
    // Whatever unit stands here is skipped without being checked. In "%3d pts" the digits end at
    // index 2, the d is dropped and the suffix starts at 3.
    Qd::s32 suffixStart = k + digits + 1; // the conversion unit is dropped
    // A signed 32-bit number needs at most 11 characters, so the conversion can't run out of room
    // and its error code is not tested. Only the low 32 bits are shown: 4294967301 prints as 5.
    char number[16];
    auto r = std::to_chars(number, number + sizeof number, static_cast<Qd::s32>(static_cast<Qd::u32>(v)));
    Qd::s32 len = static_cast<Qd::s32>(r.ptr - number);

    UnitBuffer out;
    out.put(Qd::PureUcs2(t.data, i));
    Qd::s32 fill = width > len ? width - len : 0;
    if (alignment == 1 || alignment == 2)
        for (Qd::s32 f = 0; f < fill; ++f)
            out.put(alignment == 2 ? '0' : ' ');
    out.putChars(number, len);
    if (alignment == 3)
        for (Qd::s32 f = 0; f < fill; ++f)
            out.put(' ');
    // If the text ends right after the width, as in "%5", suffixStart lies past the end and the
    // remaining length would be negative.
    if (suffixStart < t.length)
        out.put(Qd::PureUcs2(t.data + suffixStart, t.length - suffixStart));
    return out.text();
}

// Cuts the text into prefix, conversion and suffix, and formats only the middle part. In "Time
// %.1f s" the conversion covers indexes 5 to 8, and 2.5 gives "Time 2.5 s". A text without a valid
// conversion is returned as it is.
GLUcs2 glFormatFloatCast(Qd::PureUcs2 t, float x) {
    GLUcs2 same;
    same.assign(t.data, t.length);
    Qd::s32 j = findSpecification(t);
    if (j < 0)
        return same;
    Qd::s32 end = j + 1;
    // The first e, f or g after the percent sign is taken as the end of the conversion, even if
    // other text lies between; isSingleFloatConversion() then rejects such a stretch.
    while (end < t.length && t.data[end] != 'e' && t.data[end] != 'f' && t.data[end] != 'g')
        ++end;
    if (end >= t.length)
        return same;
    Qd::PureUcs2 spec(t.data + j, end + 1 - j);
    // Table text never reaches the C formatter unless it is one float
    // conversion: anything else is shown as written.
    if (!isSingleFloatConversion(spec))
        return same;
    Qd::FormatFloat f{};
    f.value = x;
    // Narrowing to char loses nothing, because the check above let only ASCII units through.
    for (Qd::s32 u = 0; u < spec.length; ++u)
        f.specification[u] = static_cast<char>(spec.data[u]);
    f.specification[spec.length] = 0;
    char text[160];
    Qd::StaticArrayBase<char> array(text, sizeof text);
    Qd::CharArrayOutputStream stream(array);
    Qd::qdWriteFormatFloat(stream, f);

    UnitBuffer out;
    out.put(Qd::PureUcs2(t.data, j));
    // The length comes from array.count after the write, not from a closing zero in the buffer.
    out.putChars(text, array.count);
    out.put(Qd::PureUcs2(t.data + end + 1, t.length - end - 1));
    return out.text();
}

// ---- Converters

Qd::s32 VOID2BOOL::sigOut = -1;
void VOID2BOOL::fnTrue() { glSignalBool(this, sigOut, true); }
void VOID2BOOL::fnFalse() { glSignalBool(this, sigOut, false); }

const GLTypeDescriptor* VOID2BOOL::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("VOID2BOOL").factory(&glFactory<VOID2BOOL>).abstract(false).versions(0, GLAllVersions);
        b.function("true", "void", &glCall<&VOID2BOOL::fnTrue>);
        b.function("false", "void", &glCall<&VOID2BOOL::fnFalse>);
        sigOut = b.signal("out", "bool");
        b.publish();
    }
    return &record;
}

Qd::s32 BOOL2VOID::sigTrue = -1, BOOL2VOID::sigFalse = -1;
// Unlike Cast_BOOL_VOID, which sends the same signal for either value, this keeps the value as the
// choice of signal.
void BOOL2VOID::boolean(const bool* v) { glSignalVoid(this, *v ? sigTrue : sigFalse); }

const GLTypeDescriptor* BOOL2VOID::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BOOL2VOID").factory(&glFactory<BOOL2VOID>).abstract(false).versions(0, GLAllVersions);
        b.function("boolean", "bool", &glCall<&BOOL2VOID::boolean>);
        sigTrue = b.signal("true", "void");
        sigFalse = b.signal("false", "void");
        b.publish();
    }
    return &record;
}

Qd::s32 FLOAT2INT::sigTrunc = -1, FLOAT2INT::sigRound = -1;
// Sends both results for each input, trunc first: 2.5 gives 2 and then 3. NaN and values outside
// 32 bits give the lowest 32-bit value.
void FLOAT2INT::input(const float* v) {
    float x = *v;
    glSignalInt(this, sigTrunc, glTruncToInt32(x));
    // The sum is cut toward zero again, so -1.5 gives -1 here, while Cast_FLOAT_INT gives -2. The
    // cast holds the sum to single precision before it widens to double.
    glSignalInt(this, sigRound, glTruncToInt32(static_cast<float>(x + 0.5f)));
}

const GLTypeDescriptor* FLOAT2INT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("FLOAT2INT").factory(&glFactory<FLOAT2INT>).abstract(false).versions(0, GLAllVersions);
        b.function("input", "float", &glCall<&FLOAT2INT::input>);
        sigTrunc = b.signal("trunc", "Qd::s64");
        sigRound = b.signal("round", "Qd::s64");
        b.publish();
    }
    return &record;
}

// ---- Casts


#define KV_CAST_TYPE(Class, In, Out, ...)                                                      \
    const GLTypeDescriptor* Class::getType() {                                                   \
        static GLTypeDescriptor record;                                                          \
        static Qd::u8 built = 0;                                                                 \
        if (!built) {                                                                            \
            GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());                        \
            b.name(#Class).factory(&glFactory<Class>).abstract(false).versions(0, GLAllVersions); \
            __VA_ARGS__;                                                                             \
            b.function("cast", In, &glCall<&Class::cast>);                                       \
            sigSignal = b.signal("signal", Out);                                                 \
            b.publish();                                                                         \
        }                                                                                        \
        return &record;                                                                          \
    }                                                                                            \
    Qd::s32 Class::sigSignal = -1;

void Cast_VOID_BOOL::cast() { glSignalBool(this, sigSignal, data); }
// The braces become the macro's extra statements, run before the function and signal are
// registered. The provider is static because the builder receives its address. The flag word 0
// lacks the saved bit that the text cast sets for its data.
KV_CAST_TYPE(Cast_VOID_BOOL, "void", "bool", {
    static GLBoolPVP p;
    p.setDefault(false);
    b.property("data", &p, &glSetField<&Cast_VOID_BOOL::data>, &glGetField<&Cast_VOID_BOOL::data>, 0);
})

void Cast_VOID_INT::cast() { glSignalInt(this, sigSignal, data); }
KV_CAST_TYPE(Cast_VOID_INT, "void", "Qd::s64", {
    static GLInt64PVP p;
    p.setDefault(0);
    b.property("data", &p, &glSetField<&Cast_VOID_INT::data>, &glGetField<&Cast_VOID_INT::data>, 0);
})

void Cast_VOID_FLOAT::cast() { glSignalFloat(this, sigSignal, data); }
KV_CAST_TYPE(Cast_VOID_FLOAT, "void", "float", {
    static GLFloatPVP p;
    p.setDefault(0.0f);
    b.property("data", &p, &glSetField<&Cast_VOID_FLOAT::data>, &glGetField<&Cast_VOID_FLOAT::data>, 0);
})

void Cast_VOID_STRING::cast() {
    // The text is translated on each cast and not stored, so a different translation shows from
    // the next cast on.
    GLUcs2 text = translate(this, data);
    glSignalString(this, sigSignal, text);
}
void Cast_VOID_STRING::onStart() { precache(data); }
KV_CAST_TYPE(Cast_VOID_STRING, "void", "GLUcs2", {
    static GLUcs2PVP p;
    p.setDefaultText(nullptr);
    b.property("data", &p, &glSetField<&Cast_VOID_STRING::data>, &glGetField<&Cast_VOID_STRING::data>,
               GLFlagsSaved);
})

void Cast_BOOL_VOID::cast(const bool*) { glSignalVoid(this, sigSignal); }
// The empty braces stand for the property block: this type has nothing to configure.
KV_CAST_TYPE(Cast_BOOL_VOID, "bool", "void", {})
void Cast_INT_VOID::cast(const Qd::s64*) { glSignalVoid(this, sigSignal); }
KV_CAST_TYPE(Cast_INT_VOID, "Qd::s64", "void", {})
void Cast_FLOAT_VOID::cast(const float*) { glSignalVoid(this, sigSignal); }
KV_CAST_TYPE(Cast_FLOAT_VOID, "float", "void", {})
void Cast_STRING_VOID::cast(const GLUcs2*) { glSignalVoid(this, sigSignal); }
KV_CAST_TYPE(Cast_STRING_VOID, "GLUcs2", "void", {})

// Halves away from zero.
void Cast_FLOAT_INT::cast(const float* v) {
    float x = *v;
    // The half takes the sign of the input before the cut toward zero: -2.5 becomes -3.0 and gives
    // -3, while 2.4 becomes 2.9 and gives 2.
    glSignalInt(this, sigSignal, glTruncToInt32(x < 0.0f ? static_cast<float>(x - 0.5f) : static_cast<float>(x + 0.5f)));
}
KV_CAST_TYPE(Cast_FLOAT_INT, "float", "Qd::s64", {})

void Cast_INT_FLOAT::cast(const Qd::s64* v) { glSignalFloat(this, sigSignal, static_cast<float>(*v)); }
KV_CAST_TYPE(Cast_INT_FLOAT, "Qd::s64", "float", {})

void Cast_INT_STRING::cast(const Qd::s64* v) {
    // The format is translated before the number goes in, so a translation can change the width or
    // the words around the number.
    GLUcs2 t = translate(this, formating);
    GLUcs2 text = glFormatIntCast(t.view(), *v);
    glSignalString(this, sigSignal, text);
}
void Cast_INT_STRING::onStart() { precache(formating); }
// The default pads on the left to three places; longer numbers are not cut.
KV_CAST_TYPE(Cast_INT_STRING, "Qd::s64", "GLUcs2", {
    static GLUcs2PVP p;
    p.setDefaultText("%3d");
    b.property("formating", &p, &glSetField<&Cast_INT_STRING::formating>,
               &glGetField<&Cast_INT_STRING::formating>, GLFlagsSaved);
})

void Cast_FLOAT_STRING::cast(const float* v) {
    // The translated format may differ from the entries of the list, and glFormatFloatCast()
    // checks it before use.
    GLUcs2 t = translate(this, formating);
    GLUcs2 text = glFormatFloatCast(t.view(), *v);
    glSignalString(this, sigSignal, text);
}
void Cast_FLOAT_STRING::onStart() { precache(formating); }
// The comma between the template arguments below is not inside parentheses, so the preprocessor
// splits the block there; the macro's variadic tail joins it again.
KV_CAST_TYPE(Cast_FLOAT_STRING, "float", "GLUcs2", {
    static GLEnumPVP<FloatFormatList, GLUcs2> p;
    p.setDefault(FloatFormatList::value(0));
    b.property("formating", &p, &glSetField<&Cast_FLOAT_STRING::formating>,
               &glGetField<&Cast_FLOAT_STRING::formating>, GLFlagsSaved);
})

#undef KV_CAST_TYPE

// ---- Score text

Qd::s32 Point2String::sigStr = -1;

void Point2String::point(const Qd::s64* v) {
    GLUcs2 text = glFormatScore(*engine, static_cast<Qd::u64>(*v), convertMillion);
    // With empty text there is nothing to convert, and the original is sent as it is.
    if (upperCase && text.length > 0) {
        UnitBuffer upper;
        for (Qd::s32 i = 0; i < text.length; ++i) {
            Qd::u16 u = text.text[i];
            // Only a to z are raised; accented letters, digits and separators pass unchanged.
            upper.put(u >= 'a' && u <= 'z' ? static_cast<Qd::u16>(u - 'a' + 'A') : u);
        }
        // Replaced only after the loop, which still reads from the old text.
        text = upper.text();
    }
    glSignalString(this, sigStr, text);
}

const GLTypeDescriptor* Point2String::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP millionP, upperP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        // The registered name is shorter than the class name, so a lookup by type name has to use
        // "Point2Str".
        b.name("Point2Str").factory(&glFactory<Point2String>).abstract(false).versions(0, GLAllVersions);
        millionP.setDefault(true);
        upperP.setDefault(false);
        b.property("convertMillion", &millionP, &glSetField<&Point2String::convertMillion>,
                   &glGetField<&Point2String::convertMillion>, GLFlagsSaved);
        b.property("upperCase", &upperP, &glSetField<&Point2String::upperCase>,
                   &glGetField<&Point2String::upperCase>, GLFlagsSaved);
        b.function("point", "Qd::s64", &glCall<&Point2String::point>);
        sigStr = b.signal("str", "GLUcs2");
        b.publish();
    }
    return &record;
}
