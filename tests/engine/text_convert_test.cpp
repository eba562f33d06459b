/*
 * Checks conversions between UTF-8, UCS-2 and UTF-32, the sort order of paths, and finding the
 * last lines in a ring buffer. The decoders advance the caller's pointer, so the tests check where
 * it stops as well as the value. The bounded encoders return a byte count, or -1 when the output
 * is too small. Each test builds its own data and shares no state with the others.
 */
#include "engine/core/string.h"
#include "engine/io/text_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qd;

namespace {

PureString view(const std::string& s)
{
    return PureString(s.data(), static_cast<s32>(s.size()));
}

// u16 and char16_t are both 16 bits wide, so the units can be compared directly with u"" literals.
std::u16string text(const Ucs2& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.data), static_cast<size_t>(s.length));
}

} // namespace

TEST(TextConvertTest, CheckedDecodeTable)
{
    struct Case {
        std::string bytes;
        s32 codePoint;
        s32 consumed;
    };
    // A refused sequence still advances the pointer, so a decoding loop makes progress: a bad lead
    // costs 1 byte, an overlong form its full length, a cut one what is left. E0 9F BF is overlong
    // because it carries only 0x7FF, which DF BF already holds in two bytes.
    const Case cases[] = {
        {"a", 'a', 1},
        {"\x7F", 0x7F, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xC0\x80", -1, 2},           // overlong
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\x9F\xBF", -1, 3},       // overlong 3-byte
        {"\xED\xA0\x80", 0xD800, 3},   // surrogate accepted
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF0\x8F\xBF\xBF", -1, 4},   // 0xFFFF in 4 bytes
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xF4\x90\x80\x80", -1, 4},   // above 0x10FFFF
        {"\x80", -1, 1},               // continuation as lead
        {"\xF8\x88\x80\x80\x80", -1, 1},
        {"\xC3", -1, 1},               // cut by the end
        {"\xE2\x82", -1, 2},
        {"\xC3(", -1, 2},              // not a continuation
    };
    for (const Case& c : cases) {
        const char* p = c.bytes.data();
        EXPECT_EQ(qdUtf8DecodeChecked(p, c.bytes.data() + c.bytes.size()), c.codePoint)
            << testing::PrintToString(c.bytes);
        EXPECT_EQ(p - c.bytes.data(), c.consumed) << testing::PrintToString(c.bytes);
    }
    const char* empty = "";
    // An empty range also gives -1, so a caller has to test for the end itself to tell it from a
    // bad sequence.
    EXPECT_EQ(qdUtf8DecodeChecked(empty, empty), -1);
}

TEST(TextConvertTest, UncheckedDecodeReadsBytesUnsigned)
{
    const std::string s = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    const char* p = s.data();
    EXPECT_EQ(qdUtf8Decode(p), 0xE9); // never the sign-extended 0xFFE9
    EXPECT_EQ(qdUtf8Decode(p), 0x20AC);
    EXPECT_EQ(qdUtf8Decode(p), 0x1F600);
    EXPECT_EQ(qdUtf8Decode(p), 'z');
    EXPECT_EQ(p, s.data() + s.size());

    EXPECT_EQ(qdUtf8CharLength(0x41), 1);
    EXPECT_EQ(qdUtf8CharLength(0xC3), 2);
    EXPECT_EQ(qdUtf8CharLength(0xE2), 3);
    EXPECT_EQ(qdUtf8CharLength(0xF0), 4);
    // Three characters take 2 + 3 + 4 bytes, which lands on the 'z' at offset 9.
    EXPECT_EQ(qdUtf8Skip(s.data(), 3), s.data() + 9);
}

TEST(TextConvertTest, Ucs2ToUtf8)
{
    const std::u16string src = u"A\u00E9\u20AC";
    const u16* units = reinterpret_cast<const u16*>(src.data());
    char buffer[16];
    EXPECT_EQ(qdUtf8LengthOfUcs2(units, 3), 6);
    ASSERT_EQ(qdUcs2ToUtf8(units, 3, buffer, 16), 6);
    EXPECT_EQ(std::string(buffer, 6), "A\xC3\xA9\xE2\x82\xAC");
    // The euro sign does not fit in 5 bytes: -1, the bytes before it written.
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(qdUcs2ToUtf8(units, 3, buffer, 5), -1);
    EXPECT_EQ(std::string(buffer, 3), "A\xC3\xA9");
    // No units into no space is a success with 0 bytes, not the -1 of a short buffer.
    EXPECT_EQ(qdUcs2ToUtf8(units, 0, buffer, 0), 0);
    // Surrogates are encoded one by one.
    const u16 pair[2] = {0xD83D, 0xDE00};
    // Each half takes 3 bytes, 6 in all, where the joined code point U+1F600 would take 4.
    ASSERT_EQ(qdUcs2ToUtf8Unbounded(buffer, pair, 2), 6);
    EXPECT_EQ(std::string(buffer, 6), "\xED\xA0\xBD\xED\xB8\x80");

    // 0x110000 lies above the Unicode range and is written as U+FFFD, hence 3 bytes for it in both
    // the length and the output.
    const u32 cps[3] = {0x24, 0x1F600, 0x110000};
    EXPECT_EQ(qdUtf8LengthOfUtf32(cps, 3), 1 + 4 + 3);
    ASSERT_EQ(qdUtf32ToUtf8(buffer, cps, 3), 8);
    EXPECT_EQ(std::string(buffer, 8), "$\xF0\x9F\x98\x80\xEF\xBF\xBD");
    // The first two code points need 1 + 4 bytes, so 4 is one short and 5 fits exactly.
    EXPECT_EQ(qdUtf32ToUtf8Bounded(cps, 2, buffer, 4), -1);
    EXPECT_EQ(qdUtf32ToUtf8Bounded(cps, 2, buffer, 5), 5);
}

TEST(TextConvertTest, Ucs2FromUtf8)
{
    Ucs2 s;
    const std::string utf8 = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC";
    ASSERT_TRUE(Ucs2::fromUtf8(s, utf8.data(), static_cast<s32>(utf8.size())));
    EXPECT_EQ(text(s), u"\u00E9t\u00E9 \u20AC");

    // Refused texts leave the target as it was.
    for (const std::string& bad : {std::string("ok\xF0\x9F\x98\x80"), std::string("\xE9t\xE9"),
                                  std::string("ab\xC3")}) {
        // The three fail for different reasons: U+1F600 does not fit one 16-bit unit, 0xE9 is
        // followed by a 't' instead of a continuation byte, and the last sequence is cut.
        // qdUtf8DecodeToBuffer, in contrast, keeps the low 16 bits of such a code point.
        EXPECT_FALSE(Ucs2::fromUtf8(s, bad.data(), static_cast<s32>(bad.size()))) << bad;
        EXPECT_EQ(text(s), u"\u00E9t\u00E9 \u20AC");
    }
    ASSERT_TRUE(Ucs2::fromUtf8(s, "", 0));
    EXPECT_FALSE(s.isNull());
    EXPECT_EQ(s.length, 0);
    // The pointer decides between null and empty, as the length is 0 both times.
    ASSERT_TRUE(Ucs2::fromUtf8(s, nullptr, 0));
    EXPECT_TRUE(s.isNull());
}

TEST(TextConvertTest, StringFromUcs2RoundTrips)
{
    // U+0800 is the smallest unit that needs 3 bytes and U+FFFF the largest, so both edges of that
    // range make the round trip.
    const std::u16string src = u"K\u00E9v\u0800\uFFFF";
    String s;
    String::fromUcs2(s, PureUcs2(reinterpret_cast<const u16*>(src.data()), static_cast<s32>(src.size())));
    EXPECT_EQ(s.length, 1 + 2 + 1 + 3 + 3);
    Ucs2 back;
    ASSERT_TRUE(Ucs2::fromUtf8(back, s.data, s.length));
    EXPECT_EQ(text(back), src);
    String::fromUcs2(s, PureUcs2());
    EXPECT_TRUE(s.isNull());
}

TEST(TextConvertTest, PathOrder)
{
    struct Case {
        std::string a, b;
        int order;
    };
    // Within a folder the extension outranks the name: b.png sorts after c.dds. It starts at the
    // last dot, so x.tar.gz and y.gz tie on ".gz" and the names decide. "/noext" follows ".dds"
    // because '/' (0x2F) is greater than '.' (0x2E).
    const Case cases[] = {
        {"a/x.dds", "a/x.png", -1},   // extension first
        {"a/z.dds", "b/a.dds", -1},   // folder before everything
        {"a/b.dds", "a/c.dds", -1},   // then the name
        {"a/b.png", "a/c.dds", 1},
        {"a\\x.dds", "a\\x.dds", 0},
        {"x.dds", "a/x.dds", -1},     // no folder sorts first
        {"a/noext", "a/b.dds", 1},    // no dot: the whole rest "/noext" is the extension
        {"a/x.tar.gz", "a/y.gz", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qdComparePaths(view(c.a), view(c.b)), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, which sorting with this order depends on.
        EXPECT_EQ(qdComparePaths(view(c.b), view(c.a)), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(TextConvertTest, RingLastLines)
{
    // A ring of 16 holding "one\r\ntwo\nthree\n" wrapped: oldest byte at index 5.
    const std::string content = "one\r\ntwo\nthree\n";
    const s32 size = 16;
    char ring[size];
    const s32 start = 5;
    for (size_t i = 0; i < content.size(); ++i)
        ring[(start + i) % size] = content[i];
    // The content is 15 bytes, so 5 + 15 wraps to 4, the index just past the newest byte.
    const s32 end = static_cast<s32>((start + content.size()) % size);
    const s32 filled = static_cast<s32>(content.size());

    auto lines = [&](s32 count, s32 skip) {
        // The -1 marks entries the call leaves unset; substr would throw on one.
        std::vector<RingLineSpan> spans(count, RingLineSpan{-1, -1});
        qdRingLastLines(ring, size, end, filled, count, skip, spans.data());
        // Spans count from the oldest byte, not from the start of the ring, so they index content
        // directly.
        std::vector<std::string> out;
        for (const RingLineSpan& s : spans)
            out.push_back(content.substr(s.first, s.end - s.first));
        return out;
    };
    EXPECT_EQ(lines(2, 0), (std::vector<std::string>{"two", "three"}));
    EXPECT_EQ(lines(3, 0), (std::vector<std::string>{"one", "two", "three"}));
    // skip drops lines from the newest end: "three" goes and the two before it remain.
    EXPECT_EQ(lines(2, 1), (std::vector<std::string>{"one", "two"}));
    // When too few lines exist, the blank spans come first and the newest line stays in the last
    // entry.
    EXPECT_EQ(lines(4, 0), (std::vector<std::string>{"", "one", "two", "three"}));
    std::vector<RingLineSpan> spans(2, RingLineSpan{-1, -1});
    // Skipping all three lines leaves nothing, and both spans are set to empty at 0.
    qdRingLastLines(ring, size, end, filled, 2, 3, spans.data());
    EXPECT_EQ(spans[0].first, 0);
    EXPECT_EQ(spans[0].end, 0);
    EXPECT_EQ(spans[1].end, 0);
}
