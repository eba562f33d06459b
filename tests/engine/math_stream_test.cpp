/*
 * Checks the exact characters and bytes that math values turn into when written to a stream, and
 * that binary values can be read back. Text tests wrap a value and a style number in a spec, run
 * the spec's writer into an in-memory sink and compare the collected string. Binary tests write
 * through a buffered stream, flush it so the bytes reach the sink, then compare them with hex
 * literals or feed them to the readers. The expected machine-order bytes are those of a
 * little-endian host.
 */
#include "engine/io/math_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Qd;

// Copies the bytes, so the float gets exactly this bit pattern. A cast would convert the number
// instead: 0x3f800000 would become about 1.07e9 rather than 1.0.
float floatBits(u32 b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Sizes the string from the sink before filling it, so zero bytes in binary or widened output are
// kept and count towards the length.
std::string contents(const CompoundArrayOutputStream& s)
{
    std::string out(static_cast<size_t>(s.size()), '\0');
    s.copyTo(out.data());
    return out;
}

// qdArg turns the spec into a writer and a value. Calling that writer directly keeps format-string
// parsing out of the result.
template <typename Spec>
std::string textOf(const Spec& spec)
{
    CompoundArrayOutputStream sink;
    const FormatArg a = qdArg(spec);
    a.writer(sink, a.value);
    return contents(sink);
}

std::vector<u8> bytesOf(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// Reads two digits per byte, so "41100000" gives 41 10 00 00 in that order. A trailing odd digit
// is dropped, and std::stoi throws when a pair yields no number.
std::vector<u8> hex(const std::string& text)
{
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<u8>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(MathText, MatrixStyles)
{
    const Matrix_float id;
    EXPECT_EQ(textOf(FormatMatrix{&id, 0}), "[1.000000, 0.000000, 0.000000, 0.000000]\n"
                                            "[0.000000, 1.000000, 0.000000, 0.000000]\n"
                                            "[0.000000, 0.000000, 1.000000, 0.000000]\n"
                                            "[0.000000, 0.000000, 0.000000, 1.000000]\n");
    // Style 1 prints the raw bits in hex without leading zeros: 1.0f is 3f800000 and 0.0f is just
    // 0.
    EXPECT_EQ(textOf(FormatMatrix{&id, 1}), "[3f800000, 0, 0, 0]\n[0, 3f800000, 0, 0]\n"
                                            "[0, 0, 3f800000, 0]\n[0, 0, 0, 3f800000]\n");

    // Groups are columns of the stored form: the translation ends lines 0-2.
    Matrix_float t;
    t.m[3][0] = 5;
    t.m[3][1] = 6;
    t.m[3][2] = 7;
    t.m[0][1] = 0.25f;
    EXPECT_EQ(textOf(FormatMatrix{&t, 0}), "[1.000000, 0.000000, 0.000000, 5.000000]\n"
                                           "[0.250000, 1.000000, 0.000000, 6.000000]\n"
                                           "[0.000000, 0.000000, 1.000000, 7.000000]\n"
                                           "[0.000000, 0.000000, 0.000000, 1.000000]\n");
    // Style 7 gives the one-line form with semicolons, as style 2 does for the smaller matrices,
    // and ends without a newline.
    EXPECT_EQ(textOf(FormatMatrix{&t, 7}),
              "[1.000000, 0.000000, 0.000000, 5.000000; 0.250000, 1.000000, 0.000000, 6.000000; "
              "0.000000, 0.000000, 1.000000, 7.000000; 0.000000, 0.000000, 0.000000, 1.000000]");
}

TEST(MathText, SmallerMatrixForms)
{
    const Matrix3_float id3;
    EXPECT_EQ(textOf(FormatMatrix3{&id3, 2}),
              "[1.000000, 0.000000, 0.000000; 0.000000, 1.000000, 0.000000; 0.000000, 0.000000, 1.000000]");

    Matrix3x4_float m34;
    m34.m[3][0] = 5;
    m34.m[3][2] = -1;
    EXPECT_EQ(textOf(FormatMatrix3x4{&m34, 1}), "[3f800000, 0, 0, 40a00000]\n[0, 3f800000, 0, 0]\n[0, 0, 3f800000, bf800000]\n");

    // This form stores three rows of four, so the text follows storage directly: m[1][0] starts
    // the second group. In the matrices above, m[1][0] is the second number of the first group.
    Matrix3x4Rows_float rows;
    rows.m[0][3] = 5; // translation x: end of stored row 0
    rows.m[1][0] = 2;
    EXPECT_EQ(textOf(FormatMatrix3x4Rows{&rows, 2}), "[1.000000, 0.000000, 0.000000, 5.000000; 2.000000, 1.000000, "
                                                     "0.000000, 0.000000; 0.000000, 0.000000, 1.000000, 0.000000]");
}

TEST(MathText, SpecialNaNPattern)
{
    Matrix3_float m;
    // An exponent with its bits all set and a nonzero fraction make this a NaN. The decimal styles
    // print a name for the pattern, while the hex style still shows its bits.
    m.m[0][0] = floatBits(0x7F800001u);
    const std::string s0 = textOf(FormatMatrix3{&m, 0});
    EXPECT_EQ(s0.substr(0, s0.find('\n')), "[specNaN, 0.000000, 0.000000]");
    const std::string s1 = textOf(FormatMatrix3{&m, 1});
    EXPECT_EQ(s1.substr(0, s1.find('\n')), "[7f800001, 0, 0]");
    EXPECT_EQ(textOf(FormatMatrix3{&m, 2}).substr(0, 10), "[specNaN, ");
}

TEST(MathText, Quaternion)
{
    // Half of 270 degrees is 135, so z is sin 135 = 0.707107 and w is cos 135 = -0.707107. The
    // axis-angle style reports the same turn as 270 - 360 = -90 degrees, or -1.570796 radians.
    const Quaternion_float q = Quaternion_float::fromAxisAngle({0, 0, 1}, 3.0f * 3.1415927f / 2.0f);
    EXPECT_EQ(textOf(FormatQuaternion{&q, 0}), "(0.000000, 0.000000, 0.707107, -0.707107)");
    EXPECT_EQ(textOf(FormatQuaternion{&q, 1}), "[(0.000000, 0.000000, 1.000000), -1.570796]");
    const Quaternion_float id;
    // A zero rotation has no axis of its own, so the text falls back to the x axis with angle 0.
    // Style 3 takes the axis-angle form, as style 1 does.
    EXPECT_EQ(textOf(FormatQuaternion{&id, 3}), "[(1.000000, 0.000000, 0.000000), 0.000000]");
}

TEST(MathText, Float2)
{
    EXPECT_EQ(textOf(FormatFloat2{1.5f, -2.0f, 0}), "(1.500000, -2.000000)");
    EXPECT_EQ(textOf(FormatFloat2{1.5f, -2.0f, 1}), "{1.500000, -2.000000}");
    EXPECT_EQ(textOf(FormatFloat2{1.5f, -2.0f, 2}), "1.500000, -2.000000");
}

TEST(MathText, WrappedInstancesWidenTheSameText)
{
    const Quaternion_float q(0, 0, 0, 1);
    const FormatQuaternion spec{&q, 0};
    const std::string narrow = textOf(spec);

    // Through "%n" in an 8-bit format.
    CompoundArrayOutputStream viaFormat;
    const FormatArg args[] = {qdArg(spec)};
    qdFormat(viaFormat, PureString("q=%n", 4), args, 1);
    EXPECT_EQ(contents(viaFormat), "q=" + narrow);

    // Buffered.
    CompoundArrayOutputStream bufferedSink;
    {
        // The text is 40 characters and the buffer size 16, so it cannot wait in the buffer as a
        // whole. The flush pushes out the remainder before the sink is read.
        BufferedOutputStream b(&bufferedSink, 16);
        const BufferedFormatArg a = qdArgBuffered(spec);
        a.writer(b, a.value);
        b.flush();
    }
    EXPECT_EQ(contents(bufferedSink), narrow);

    // Builds the expected wide text by putting unit - 1 zero bytes after each character, which is
    // little-endian order: '1' becomes 31 00 for unit 2 and 31 00 00 00 for unit 4. This works
    // because the text is plain ASCII.
    auto widened = [&](int unit) {
        std::string out;
        for (char c : narrow) {
            out.push_back(c);
            out.append(static_cast<size_t>(unit - 1), '\0');
        }
        return out;
    };
    const FormatArg16 a16 = qdArg16(spec);
    const FormatArg32 a32 = qdArg32(spec);
    CompoundArrayOutputStream u16Plain, u32Plain, u16Buf, u32Buf;
    a16.writer(u16Plain, a16.value);
    a32.writer(u32Plain, a32.value);
    {
        BufferedOutputStream b16(&u16Buf, 64), b32(&u32Buf, 64);
        a16.bufferedWriter(b16, a16.value);
        a32.bufferedWriter(b32, a32.value);
        b16.flush();
        b32.flush();
    }
    EXPECT_EQ(contents(u16Plain), widened(2));
    EXPECT_EQ(contents(u16Buf), widened(2));
    EXPECT_EQ(contents(u32Plain), widened(4));
    EXPECT_EQ(contents(u32Buf), widened(4));
}

// Gives sixteen distinct values from -0.5 to 14.5, so a swapped or skipped element shows up. Each
// is exact in binary, which lets the round trip be compared for equality.
Matrix_float sampleMatrix()
{
    Matrix_float m;
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = static_cast<float>(i) - 0.5f;
    return m;
}

TEST(MathBinary, MatrixBothByteOrders)
{
    const Matrix_float m = sampleMatrix();
    CompoundArrayOutputStream le, be, plain;
    {
        BufferedOutputStream bl(&le, 256), bb(&be, 256);
        writeMatrixBuffered(bl, m);
        writeMatrixBE(bb, m);
        bl.flush();
        bb.flush();
    }
    writeMatrix(plain, m);
    const std::string l = contents(le), b = contents(be);
    // Sixteen floats of four bytes. The size checks are ASSERTs because the input streams below
    // are told that each string holds 64 bytes, so a shorter result must end the test here.
    ASSERT_EQ(l.size(), 64u);
    ASSERT_EQ(b.size(), 64u);
    EXPECT_EQ(contents(plain), l);
    // Element 0 is -0.5 (bf000000), element 1 is 0.5 (3f000000).
    EXPECT_EQ(bytesOf(l.substr(0, 8)), hex("000000bf0000003f"));
    EXPECT_EQ(bytesOf(b.substr(0, 8)), hex("bf0000003f000000"));

    MemoryInputStream inLe(l.data(), 64), inBe(b.data(), 64);
    EXPECT_EQ(readMatrix(inLe), m);
    EXPECT_EQ(readMatrixBE(inBe), m);
}

TEST(MathBinary, PointsSpheresAndWords)
{
    CompoundArrayOutputStream sink;
    {
        BufferedOutputStream b(&sink, 8); // small: the writes overflow through
        writePoint3(b, {1.0f, -2.0f, 0.5f});
        writePoint3BE(b, {1.0f, -2.0f, 0.5f});
        BoundingSphere s;
        s.centre = {9, 9, 9};
        s.radius = -1.0f; // empty: centre written as 0
        writeSphere(b, s);
        // With radius 2 the stored centre of 9 (41100000) appears in the output, which also shows
        // that the zeros above were written without changing s.
        s.radius = 2.0f;
        writeSphereBE(b, s);
        writeFloatBE(b, 1.0f);
        writeUInt32(b, 0x11223344u);
        const u8 bytes[3] = {1, 2, 3};
        // The array writers keep machine order within each element: 0x0102 goes out as 02 01.
        // writeArray128 counts in groups of four words, so a count of 1 covers the whole of quad.
        const u16 halves[2] = {0x0102, 0x0304};
        const u32 words[1] = {0xAABBCCDDu};
        const u32 quad[4] = {1, 2, 3, 4};
        writeBytes(b, bytes, 3);
        writeArray16(b, halves, 2);
        writeArray32(b, words, 1);
        writeArray128(b, quad, 1);
        b.flush();
    }
    EXPECT_EQ(bytesOf(contents(sink)), hex("0000803f000000c00000003f"           // point LE
                                           "3f800000c00000003f000000"           // point BE
                                           "000000000000000000000000000080bf"   // empty sphere LE
                                           "41100000411000004110000040000000"   // sphere BE
                                           "3f800000"                           // float BE
                                           "44332211"                           // u32 machine order
                                           "010203" "02010403" "ddccbbaa"
                                           "01000000020000000300000004000000"));

    // Holds 28 bytes: 12 for the point and 16 for the vector. Both reads share one stream, so the
    // vector is right only if the point read consumed exactly 12.
    const std::vector<u8> be = hex("3f800000c00000003f000000" "3f800000c00000003f00000041200000");
    MemoryInputStream in(be.data(), static_cast<s32>(be.size()));
    EXPECT_EQ(readPoint3BE(in), Point3_float(1.0f, -2.0f, 0.5f));
    float v[4];
    readVector4BE(in, v);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(v[3], 10.0f);
}

// A matrix needs 64 bytes and the stream has 40, so the read must end the process rather than
// return a partly filled matrix. The stream is built inside the death statement because gtest runs
// that statement in a child process. The empty pattern accepts whatever is printed.
TEST(MathBinaryDeathTest, ShortMatrixReadStops)
{
    const std::vector<u8> shortData(40, 0);
    EXPECT_DEATH(
        {
            MemoryInputStream in(shortData.data(), 40);
            readMatrix(in);
        },
        "");
}

} // namespace
