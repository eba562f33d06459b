/*
 * Writes matrices, quaternions and float pairs as text, and moves matrices, points, spheres and
 * raw arrays through binary streams. For text, a qdArg function pairs a spec's address with a
 * Writers function, which wraps the destination where needed and calls the type's format function;
 * the matrix ones share writeMatrixText. For binary, readers fill a whole local through readWhole
 * before converting, and float writers send one 32-bit word per float. The BE functions swap the
 * bytes of the integer bit pattern; the others pass it unchanged.
 */
#include "engine/io/math_stream.h"

#include "engine/core/math.h"

#include <cstring>

namespace Qd {

namespace {

// The bits are copied, since reading a float through a u32 pointer breaks the aliasing rules;
// floatOf is the inverse.
u32 bitsOf(float f)
{
    u32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float floatOf(u32 b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

void text(OutputStream& s, const char* t) { s.write(t, static_cast<s32>(std::strlen(t))); }

void element(OutputStream& s, float v) { qdWriteFormatFloat(s, qdMakeFloatSpec(v, "f")); }

// Prints the bit pattern, not the number, so no rounding occurs: 1.0f is passed on as 0x3F800000.
void elementHex(OutputStream& s, float v) { qdWriteFormatUInt32(s, qdMakeIntSpec(bitsOf(v), -1, 0, 16)); }

// groups x values, read through at(group, index).
template <typename At>
void writeMatrixText(OutputStream& s, s32 style, int groups, int values, At at)
{
    // Styles 0 and 1 put each group on its own line, as [a, b] then [c, d]; other styles give one
    // line, [a, b; c, d]. Only style 1 prints bit patterns.
    const bool lines = style == 0 || style == 1;
    if (!lines)
        text(s, "[");
    for (int g = 0; g < groups; ++g) {
        if (lines)
            text(s, "[");
        else if (g > 0)
            text(s, "; ");
        for (int v = 0; v < values; ++v) {
            if (v > 0)
                text(s, ", ");
            if (style == 1)
                elementHex(s, at(g, v));
            else
                element(s, at(g, v));
        }
        if (lines)
            text(s, "]\n");
    }
    if (!lines)
        text(s, "]");
}

// The plain writer behind a record, and its wrapped instances for buffered,
// UCS-2 and UTF-32 destinations.
template <typename Spec, void (*Write)(OutputStream&, const Spec&)>
struct Writers {
    static void plain(OutputStream& s, const void* v) { Write(s, *static_cast<const Spec*>(v)); }
    static void buffered(BufferedOutputStream& s, const void* v)
    {
        BufferedOutputStream_OutputStreamWrapper w(s);
        plain(w, v);
    }
    static void ucs2(OutputStream& s, const void* v)
    {
        CharToUcs2_OutputStream_OutputStreamWrapper w(s);
        plain(w, v);
    }
    static void ucs2Buffered(BufferedOutputStream& s, const void* v)
    {
        CharToUcs2_BufferedOutputStream_OutputStreamWrapper w(s);
        plain(w, v);
    }
    static void utf32(OutputStream& s, const void* v)
    {
        CharToUtf32_OutputStream_OutputStreamWrapper w(s);
        plain(w, v);
    }
    static void utf32Buffered(BufferedOutputStream& s, const void* v)
    {
        CharToUtf32_BufferedOutputStream_OutputStreamWrapper w(s);
        plain(w, v);
    }
};

void writeFloatLE(BufferedOutputStream& s, float f) { s.writeUnit32(bitsOf(f)); }

template <typename T>
void readWhole(InputStream& s, T& out)
{
    // A must-read: short reads stop inside readBytes, so no partial value
    // ever reaches the caller.
    T tmp;
    // T is an array type such as float[4][4], so sizeof covers every element, 64 bytes there;
    // arrays cannot be assigned, hence the copy below.
    s.readBytes(&tmp, static_cast<s32>(sizeof tmp));
    std::memcpy(&out, &tmp, sizeof tmp);
}

} // namespace

void qdWriteFormatMatrix(OutputStream& stream, const FormatMatrix& spec)
{
    const Matrix_float& m = *spec.value;
    // The group index is the second subscript, so the first group printed is m[0][0], m[1][0],
    // m[2][0], m[3][0].
    writeMatrixText(stream, spec.style, 4, 4, [&](int g, int v) { return m.m[v][g]; });
}

void qdWriteFormatMatrix3(OutputStream& stream, const FormatMatrix3& spec)
{
    const Matrix3_float& m = *spec.value;
    writeMatrixText(stream, spec.style, 3, 3, [&](int g, int v) { return m.m[v][g]; });
}

void qdWriteFormatMatrix3x4(OutputStream& stream, const FormatMatrix3x4& spec)
{
    const Matrix3x4_float& m = *spec.value;
    writeMatrixText(stream, spec.style, 3, 4, [&](int g, int v) { return m.m[v][g]; });
}

void qdWriteFormatMatrix3x4Rows(OutputStream& stream, const FormatMatrix3x4Rows& spec)
{
    const Matrix3x4Rows_float& m = *spec.value;
    // Here the group is the first subscript, the reverse of Matrix3x4_float, so both layouts print
    // as three groups of four.
    writeMatrixText(stream, spec.style, 3, 4, [&](int g, int v) { return m.m[g][v]; });
}

void qdWriteFormatQuaternion(OutputStream& stream, const FormatQuaternion& spec)
{
    const Quaternion_float& q = *spec.value;
    if (spec.style == 0) {
        text(stream, "(");
        element(stream, q.x);
        text(stream, ", ");
        element(stream, q.y);
        text(stream, ", ");
        element(stream, q.z);
        text(stream, ", ");
        element(stream, q.w);
        text(stream, ")");
        return;
    }
    const Point3_float axis = Point3_float(q.x, q.y, q.z).safeNormalized();
    // w is the cosine of half the angle, so doubling gives 0 to 2 pi; values above pi drop a full
    // turn, which is the same rotation with a negative angle. For w = -0.5 the half angle is 2 pi
    // / 3, the angle 4 pi / 3, and -2 pi / 3 is printed.
    float angle = 2.0f * qdAcos(q.w);
    if (angle > kPi)
        angle -= kTwoPi;
    text(stream, "[(");
    element(stream, axis.x);
    text(stream, ", ");
    element(stream, axis.y);
    text(stream, ", ");
    element(stream, axis.z);
    text(stream, "), ");
    element(stream, angle);
    text(stream, "]");
}

void qdFormatFloat2(OutputStream& stream, const FormatFloat2& spec)
{
    const char* open = spec.style == 0 ? "(" : spec.style == 1 ? "{" : "";
    const char* close = spec.style == 0 ? ")" : spec.style == 1 ? "}" : "";
    text(stream, open);
    element(stream, spec.a);
    text(stream, ", ");
    element(stream, spec.b);
    text(stream, close);
}

// Each argument keeps the spec's address, not a copy, so the spec must outlive the formatting
// call. A spec built as a temporary lasts only to the end of the full expression that creates it.
#define KV_MATH_FORMAT_ARGS(Type, Write)                                                             \
    FormatArg qdArg(const Type& spec) { return {&spec, &Writers<Type, Write>::plain}; }              \
    BufferedFormatArg qdArgBuffered(const Type& spec) { return {&spec, &Writers<Type, Write>::buffered}; } \
    FormatArg16 qdArg16(const Type& spec)                                                            \
    {                                                                                                \
        return {&spec, &Writers<Type, Write>::ucs2, &Writers<Type, Write>::ucs2Buffered};            \
    }                                                                                                \
    FormatArg32 qdArg32(const Type& spec)                                                            \
    {                                                                                                \
        return {&spec, &Writers<Type, Write>::utf32, &Writers<Type, Write>::utf32Buffered};          \
    }
KV_MATH_FORMAT_ARGS(FormatMatrix, qdWriteFormatMatrix)
KV_MATH_FORMAT_ARGS(FormatMatrix3, qdWriteFormatMatrix3)
KV_MATH_FORMAT_ARGS(FormatMatrix3x4, qdWriteFormatMatrix3x4)
KV_MATH_FORMAT_ARGS(FormatMatrix3x4Rows, qdWriteFormatMatrix3x4Rows)
KV_MATH_FORMAT_ARGS(FormatQuaternion, qdWriteFormatQuaternion)
KV_MATH_FORMAT_ARGS(FormatFloat2, qdFormatFloat2)
#undef KV_MATH_FORMAT_ARGS

Matrix_float readMatrix(InputStream& stream)
{
    Matrix_float m;
    readWhole(stream, m.m);
    return m;
}

Matrix_float readMatrixBE(InputStream& stream)
{
    u32 words[16];
    readWhole(stream, words);
    Matrix_float m;
    // Swapped as integers before they become floats. Word 6 goes to m[6 / 4][6 % 4] = m[1][2].
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = floatOf(__builtin_bswap32(words[i]));
    return m;
}

void readVector4BE(InputStream& stream, float out[4])
{
    u32 words[4];
    readWhole(stream, words);
    for (int i = 0; i < 4; ++i)
        out[i] = floatOf(__builtin_bswap32(words[i]));
}

Point3_float readPoint3BE(InputStream& stream)
{
    u32 words[3];
    readWhole(stream, words);
    return {floatOf(__builtin_bswap32(words[0])), floatOf(__builtin_bswap32(words[1])),
            floatOf(__builtin_bswap32(words[2]))};
}

void writeMatrix(OutputStream& stream, const Matrix_float& m)
{
    // Sixteen separate four-byte writes in the order readMatrix expects, each float's bytes as
    // they lie in memory.
    for (const auto& row : m.m)
        for (const float& f : row)
            stream.write(&f, static_cast<s32>(sizeof f));
}

void writeMatrixBuffered(BufferedOutputStream& stream, const Matrix_float& m)
{
    for (const auto& row : m.m)
        for (float f : row)
            writeFloatLE(stream, f);
}

void writeMatrixBE(BufferedOutputStream& stream, const Matrix_float& m)
{
    for (const auto& row : m.m)
        for (float f : row)
            writeFloatBE(stream, f);
}

void writePoint3(BufferedOutputStream& stream, const Point3_float& p)
{
    writeFloatLE(stream, p.x);
    writeFloatLE(stream, p.y);
    writeFloatLE(stream, p.z);
}

void writePoint3BE(BufferedOutputStream& stream, const Point3_float& p)
{
    writeFloatBE(stream, p.x);
    writeFloatBE(stream, p.y);
    writeFloatBE(stream, p.z);
}

void writeSphere(BufferedOutputStream& stream, const BoundingSphere& s)
{
    // An empty sphere is written with a default-constructed centre, so its own centre never
    // reaches the stream; the radius goes out unchanged, and the layout stays four words.
    writePoint3(stream, s.isEmpty() ? Point3_float() : s.centre);
    writeFloatLE(stream, s.radius);
}

void writeSphereBE(BufferedOutputStream& stream, const BoundingSphere& s)
{
    writePoint3BE(stream, s.isEmpty() ? Point3_float() : s.centre);
    writeFloatBE(stream, s.radius);
}

// 1.0f is 0x3F800000; swapped it is 0x0000803F, which a little-endian store lays out as 3F 80 00
// 00.
void writeFloatBE(BufferedOutputStream& stream, float f) { stream.writeUnit32(__builtin_bswap32(bitsOf(f))); }

void writeUInt32(BufferedOutputStream& stream, u32 v) { stream.writeUnit32(v); }

void writeBytes(BufferedOutputStream& stream, const void* items, s32 count) { stream.writeBytes(items, count); }

// count is in elements, here two bytes each, and items go out in memory order. The product is an
// s32, so count must not pass 1073741823.
void writeArray16(BufferedOutputStream& stream, const void* items, s32 count) { stream.writeBytes(items, 2 * count); }

void writeArray32(BufferedOutputStream& stream, const void* items, s32 count) { stream.writeBytes(items, 4 * count); }

// At 16 bytes per element the s32 product limits count to 134217727.
void writeArray128(BufferedOutputStream& stream, const void* items, s32 count) { stream.writeBytes(items, 16 * count); }

} // namespace Qd
