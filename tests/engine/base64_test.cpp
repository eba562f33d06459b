/*
 * Checks two text encodings of bytes: Base64 with line breaks and padding, and a six-bit code
 * whose leading characters carry the byte count. The helpers turn the engine's strings into
 * std::string, so cases compare whole values. Round trips run beside fixed expected texts, because
 * an encoder and decoder that share a mistake would still agree with each other. Refused input is
 * checked through isNull() or -1, since the helpers turn a null result into an empty string.
 */
#include "engine/io/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qd;

namespace {

std::string str(const String& s)
{
    return s.data ? std::string(s.data, static_cast<size_t>(s.length)) : std::string();
}

std::string encode(const std::string& bytes)
{
    return str(qdBase64Encode(bytes.data(), static_cast<s32>(bytes.size())));
}

std::string decode(const std::string& text)
{
    return str(qdBase64DecodeToString(text.data(), static_cast<s32>(text.size())));
}

std::string pattern(size_t n)
{
    // 37 is odd, so the low byte passes through all 256 values before the pattern repeats.
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 37 + 11);
    return s;
}

} // namespace

TEST(Base64Test, KnownVectors)
{
    // The last case gives its length explicitly because it ends in a zero byte. FF FE 00 splits
    // into 63, 63, 56 and 0, which are '/', '/', '4' and 'A'.
    const std::pair<std::string, std::string> cases[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(encode(bytes), text);
        EXPECT_EQ(decode(text), bytes) << text;
        EXPECT_EQ(qdBase64DecodedLength(text.data(), static_cast<s32>(text.size())),
                  static_cast<s32>(bytes.size()));
    }
    EXPECT_TRUE(qdBase64Encode("", 0).isNull());
}

TEST(Base64Test, LinesHoldExactly76Characters)
{
    // 57 bytes make 19 groups of four characters, exactly one full line, so no break follows.
    const std::string one = encode(pattern(57));
    EXPECT_EQ(one.size(), 76u);
    EXPECT_EQ(one.find('\r'), std::string::npos);

    // 58 bytes make 80 characters. The break after 76 brings the size to 82, and one byte in the
    // last group leaves two padding signs.
    const std::string two = encode(pattern(58));
    ASSERT_EQ(two.size(), 82u);
    EXPECT_EQ(two.substr(76, 2), "\r\n");
    EXPECT_EQ(two.substr(80), "==");
    EXPECT_EQ(decode(two), pattern(58));

    // Longer texts: every line 76 characters, never a trailing break.
    for (size_t n : {114u, 115u, 1000u}) {
        const std::string text = encode(pattern(n));
        const size_t chars = (n + 2) / 3 * 4;
        // Breaks stand only between lines. 114 bytes give 152 characters and 151 / 76 = 1 break;
        // 115 give 156 and two.
        EXPECT_EQ(text.size(), chars + 2 * ((chars - 1) / 76));
        EXPECT_NE(text.substr(text.size() - 2), "\r\n");
        // Each full line takes 78 positions, its 76 characters and the break.
        for (size_t i = 76; i < text.size(); i += 78)
            EXPECT_EQ(text.substr(i, 2), "\r\n") << n << " at " << i;
        EXPECT_EQ(decode(text), pattern(n));
    }
}

TEST(Base64Test, DecodingIgnoresSeparatorsAndStopsAtPadding)
{
    EXPECT_EQ(decode("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(decode(" Zm 9v-Y!m\tFy "), "foobar");
    // The first padding sign ends decoding, so the second group is not read.
    EXPECT_EQ(decode("Zm8=Zm9v"), "fo");
    EXPECT_EQ(decode(""), "");
}

TEST(Base64Test, PendingValueCountsDecideTheTail)
{
    // 6 values give 4 bytes, 7 give 5, 5 leave one value over: invalid.
    EXPECT_EQ(qdBase64DecodedLength("Zm9vYm", 6), 4);
    EXPECT_EQ(qdBase64DecodedLength("Zm9vYmE", 7), 5);
    // Five values are one group and six spare bits, too few for another byte.
    EXPECT_EQ(qdBase64DecodedLength("Zm9vY==", 7), -1);
    u8 out[8];
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(qdBase64Decode(out, "Zm9vY", 5), -1);
    for (u8 b : out)
        EXPECT_EQ(b, 0xAA); // nothing written
    EXPECT_TRUE(qdBase64DecodeToString("Zm9vY", 5).isNull());
    EXPECT_EQ(qdBase64Decode(out, "Zm9vYmE", 7), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "fooba");
}

TEST(Base64Test, SixBitCodecRoundTripsAndHeaders)
{
    // The sizes sit on both sides of the header changes: 58 is the last one-character length, and
    // 4095 the last that fits two six-bit digits after 'k'.
    for (size_t n : {0u, 1u, 2u, 3u, 58u, 59u, 4095u, 4096u, 70000u}) {
        const std::string bytes = pattern(n);
        const String text = qdEncode6Bit(bytes.data(), static_cast<s32>(n));
        const std::string t = str(text);
        for (char c : t)
            ASSERT_TRUE(c >= '0' && c <= 'o') << n;
        const char lead = t[0];
        if (n < 59) {
            EXPECT_EQ(lead, static_cast<char>('0' + n));
        } else if (n < 4096) {
            EXPECT_EQ(lead, 'k');
        } else if (n < (1u << 18)) {
            EXPECT_EQ(lead, 'l');
        }
        EXPECT_EQ(str(qdDecode6Bit(text.view())), bytes) << n;
    }
}

// Each digit is its value added to '0'. For "abc" the values are 33, 9, 54 and 24, giving "Q9fH"
// after the length '3'.
TEST(Base64Test, SixBitGoldenBytes)
{
    // "abc": t = 0x636261, low six bits first.
    EXPECT_EQ(str(qdEncode6Bit("abc", 3)), "3" "Q9fH");
    // 0xFF gives the low six bits, 63, as 'o', then the remaining 3.
    EXPECT_EQ(str(qdEncode6Bit("\xFF", 1)), "1" "o3");
    // 59 bytes: long header 'k' and two digits 0, 59.
    EXPECT_EQ(str(qdEncode6Bit(pattern(59).data(), 59)).substr(0, 3), "k0k");
}

TEST(Base64Test, SixBitDecoderRefusesBrokenTexts)
{
    EXPECT_TRUE(qdDecode6Bit(PureString()).isNull());
    EXPECT_TRUE(qdDecode6Bit(PureString("5ab", 3)).isNull());   // 5 bytes claimed, 2 characters
    EXPECT_TRUE(qdDecode6Bit(PureString("k0", 2)).isNull());    // header cut
    EXPECT_TRUE(qdDecode6Bit(PureString("2~~~", 4)).isNull());  // outside '0'..'o'
    EXPECT_TRUE(qdDecode6Bit(PureString("oooooo", 6)).isNull()); // length beyond 2^31
    // Lengths from 1.5 GiB to 2^31 - 1 whose body length overflows 32 bits:
    // refused from the header, never allocated.
    for (const char* text : {"o1ooooo", "o1P0000", "o1ooooo0000", "o1Poooo0123"})
        EXPECT_TRUE(qdDecode6Bit(qdStringFromText(text)).isNull()) << text;
    // A zero length is valid and gives a non-null empty string, so refusal must be told by
    // isNull() and not by length.
    const String empty = qdDecode6Bit(PureString("0", 1));
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length, 0);
}
