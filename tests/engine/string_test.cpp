/*
 * Checks the 8-bit string helpers, the 16-bit Ucs2 type and the buffered UTF-8 decoder against
 * fixed inputs. Views built from literals go through a helper and come back as std::string, so a
 * mismatch prints as readable text. Much of it pins the difference between null (no data) and
 * empty (data, length 0), which equality, ordering and copying each treat in their own way. The
 * tests share only constants and can run in any order.
 */
#include "engine/core/string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Qd;

namespace {

PureString v(const char* text) { return qdStringFromText(text); }

// Null becomes "<null>", so a test expecting "" fails on a null view instead of passing by
// accident.
std::string str(PureString s) { return s.data == nullptr ? std::string("<null>") : std::string(s.data, s.length); }

const PureString Null;
const char EmptyByte[1] = {0};
// Points at a real byte, so data is non-null while length is 0; built on nullptr it could not be
// told from Null.
const PureString Empty(EmptyByte, 0);

} // namespace

TEST(StringViews, NullAndTextViews) {
    EXPECT_EQ(qdStringFromText(nullptr).data, nullptr);
    EXPECT_EQ(qdStringFromText(nullptr).length, 0);
    EXPECT_EQ(qdStringFromText("abc").length, 3);
    PureString s = v("hello world");
    EXPECT_EQ(str(qdStringLeft(s, 5)), "hello");
    EXPECT_EQ(str(qdStringSkip(s, 6)), "world");
    EXPECT_EQ(str(qdStringSub(s, 2, 3)), "llo");
    // Range takes an inclusive end: 2 to 4 is three bytes, the same "llo" that Sub gets from start
    // 2 and length 3.
    EXPECT_EQ(str(qdStringRange(s, 2, 4)), "llo");
}

TEST(StringViews, PathFileName) {
    // The last separator of either kind wins. A trailing one gives an empty name, not a null one.
    EXPECT_EQ(str(qdPathFileName(v("a/b\\c.txt"))), "c.txt");
    EXPECT_EQ(str(qdPathFileName(v("a\\b/c"))), "c");
    EXPECT_EQ(str(qdPathFileName(v("plain"))), "plain");
    EXPECT_EQ(str(qdPathFileName(v("dir/"))), "");
}

TEST(StringViews, TrimAndSkipWhitespace) {
    PureString s = v(" \t\r\nab c\n\r ");
    // trimRight only returns the shorter view; s keeps its tail, which the copies below rely on.
    // trimLeft changes its argument, and trim both changes it and returns it.
    EXPECT_EQ(str(PureString::trimRight(s)), " \t\r\nab c");
    PureString left = s;
    PureString::trimLeft(left);
    EXPECT_EQ(str(left), "ab c\n\r ");
    PureString both = s;
    EXPECT_EQ(str(PureString::trim(both)), "ab c");
    EXPECT_EQ(str(both), "ab c");
    PureString all = v(" \n\t");
    EXPECT_EQ(PureString::trim(all).length, 0);

    s32 line = 7;
    // Three newlines come before the x, so 7 becomes 10: "\r\n" counts once, and the newline after
    // the x is not reached.
    EXPECT_EQ(str(qdSkipWhitespace(v("\n \n\r\nx\n"), line)), "x\n");
    EXPECT_EQ(line, 10);
}

TEST(StringViews, TakeLine) {
    PureString s = v("one\r\ntwo\n\nthree");
    EXPECT_EQ(str(PureString::takeLine(s)), "one");
    EXPECT_EQ(str(PureString::takeLine(s)), "two");
    EXPECT_EQ(str(PureString::takeLine(s)), "");
    EXPECT_EQ(str(PureString::takeLine(s)), "three");
    // After the last line s is empty but not null. The next call returns null and leaves s in
    // place, so a reading loop can stop on null data and still accept the blank line above.
    EXPECT_EQ(s.length, 0);
    EXPECT_NE(s.data, nullptr);
    PureString rest = s;
    EXPECT_EQ(PureString::takeLine(s).data, nullptr);
    EXPECT_EQ(s.data, rest.data);

    PureString null;
    EXPECT_EQ(PureString::takeLine(null).data, nullptr);
    // A lone "\r" in the middle of a line stays.
    PureString cr = v("a\rb\n");
    EXPECT_EQ(str(PureString::takeLine(cr)), "a\rb");
}

TEST(StringViews, EndsWith) {
    EXPECT_TRUE(PureString::endsWith(v("file.qdp"), v(".qdp")));
    EXPECT_FALSE(PureString::endsWith(v("file.qdp"), v(".qdm")));
    EXPECT_FALSE(PureString::endsWith(v("dp"), v(".qdp")));
    // A null text behaves as one without bytes: it ends with the empty suffix but with no longer
    // one.
    EXPECT_TRUE(PureString::endsWith(Null, v("")));
    EXPECT_FALSE(PureString::endsWith(Null, v("x")));
}

TEST(StringOwning, NullAndEmptyStayApart) {
    String null = qdStringDupText(nullptr);
    EXPECT_TRUE(null.isNull());
    String empty = qdStringDupText("");
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length, 0);

    String nullCopy(null);
    EXPECT_TRUE(nullCopy.isNull());
    String emptyCopy(empty);
    EXPECT_FALSE(emptyCopy.isNull());
    EXPECT_EQ(emptyCopy.length, 0);

    // qdStringAppend(null, empty) leaves null; qdStringConcat(null, null) is empty, not null.
    qdStringAppend(null, empty);
    EXPECT_TRUE(null.isNull());
    String joined = qdStringConcat(Null, Null);
    EXPECT_FALSE(joined.isNull());
    EXPECT_EQ(joined.length, 0);
}

TEST(StringOwning, AssignmentCases) {
    String a = qdStringDupText("abc");
    String b = qdStringDupText("xyz");
    // Kept to prove by address that the equal-length assignment reuses the block.
    char* block = a.data;
    a = b; // same length: copied into the existing block
    EXPECT_EQ(a.data, block);
    EXPECT_EQ(str(a), "xyz");

    String longer = qdStringDupText("longer");
    a = longer;
    EXPECT_EQ(str(a), "longer");
    EXPECT_NE(a.data, longer.data);

    String null;
    a = null;
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(a.length, 0);

    String& sameA = a;
    a = sameA; // self-assignment of null
    EXPECT_TRUE(a.isNull());
    // An assignment that freed its target before reading the source would lose the text here.
    String& sameB = b;
    b = sameB;
    EXPECT_EQ(str(b), "xyz");
}

TEST(StringOwning, SetConcatAppendFree) {
    String s;
    qdSetOwnedText(s, "path");
    EXPECT_EQ(str(s), "path");
    qdSetOwnedText(s, nullptr);
    EXPECT_TRUE(s.isNull());

    EXPECT_EQ(str(qdStringConcatText(v("/GL/"), "skeleton.bgl")), "/GL/skeleton.bgl");
    EXPECT_EQ(str(qdTextConcatString("/GL", v("/x"))), "/GL/x");
    // A null text adds nothing, and the other half comes through whole.
    EXPECT_EQ(str(qdStringConcatText(v("ab"), nullptr)), "ab");

    String t = qdStringDupText("ab");
    qdStringAppend(t, v("cd"));
    EXPECT_EQ(str(t), "abcd");
    qdStringAppend(t, t.view()); // appending to itself reads the old block before freeing it
    EXPECT_EQ(str(t), "abcdabcd");

    qdStringFree(t);
    EXPECT_TRUE(t.isNull());

    // Only the ASCII letters change; the digit, the underscore, the space and the byte 0xE9 pass
    // through.
    String u = qdStringDupText("Mixed_case 9z\xE9");
    qdToUpperAscii(u);
    EXPECT_EQ(str(u), "MIXED_CASE 9Z\xE9");
}

TEST(StringOwning, FreeStrings) {
    DynamicArray<String> a;
    a.append(qdStringDupText("one"));
    a.append(qdStringDupText("two"));
    a.append(String());
    // The list includes a null string, which has to be accepted. Afterwards the array has given up
    // its own block too, not just its elements.
    qdFreeStrings(a);
    EXPECT_EQ(a.count(), 0);
    EXPECT_FALSE(a.hasStorage());
}

TEST(StringCompare, Equality) {
    struct Case {
        PureString a, b;
        bool equal;
    };
    // Null and Empty are both without bytes yet unequal, so comparing lengths and contents is not
    // enough.
    const Case cases[] = {
        {Null, Empty, false}, {Null, Null, true},      {Empty, Empty, true},
        {v("ab"), v("ab"), true}, {v("ab"), v("abc"), false}, {v("ab"), v("aB"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qdStringsEqual(c.a, c.b), c.equal) << str(c.a) << " vs " << str(c.b);
    }
    EXPECT_FALSE(qdStringEqualsText(Null, ""));
    EXPECT_TRUE(qdStringEqualsText(Empty, ""));
    EXPECT_TRUE(qdStringEqualsText(v("abc"), "abc"));
    EXPECT_FALSE(qdStringEqualsText(v("abc"), "ab"));
    EXPECT_TRUE(qdStringDiffersFromText(Null, ""));
}

TEST(StringCompare, ThreeWayOrder) {
    const char e9[] = "\xE9";
    PureString s = v("same");
    struct Case {
        PureString a, b;
        int expected;
    };
    // Null sorts before Empty, and a prefix before the longer text. Bytes compare as signed: 0xE9
    // is -23, so it sorts before 'a' (97). Results are exactly -1, 0 or 1.
    const Case cases[] = {
        {Null, Empty, -1},     {Empty, Null, 1},      {s, s, 0},          {v("ab"), v("abc"), -1},
        {v("abc"), v("ab"), 1}, {v(e9), v("a"), -1},  {v("a"), v(e9), 1}, {v("abd"), v("abc"), 1},
        {Null, Null, 0},       {v("x"), Null, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qdStringCompare(c.a, c.b), c.expected) << str(c.a) << " vs " << str(c.b);
    }
}

TEST(StringCompare, NoCase) {
    EXPECT_TRUE(qdStrEqualNoCase(nullptr, nullptr, 3));
    EXPECT_FALSE(qdStrEqualNoCase("a", nullptr, 1));
    EXPECT_TRUE(qdStringEqualsNoCase(v("Lang_ENG"), v("lang_eng")));
    EXPECT_FALSE(qdStringEqualsNoCase(v("lang"), v("lang_eng")));
    EXPECT_EQ(qdCompareLangEng(v("LANG_ENG")), 0);
    // 'd' sorts before 'e', and "lang_e" is a mere prefix of the name compared with, so both give
    // -1, as null does.
    EXPECT_EQ(qdCompareLangEng(v("lang_deu")), -1);
    EXPECT_EQ(qdCompareLangEng(v("lang_e")), -1);
    EXPECT_EQ(qdCompareLangEng(Null), -1);
    // Folded, 'b' follows 'a' and gives 1; by raw bytes 'B' (66) would come before 'a' (97).
    EXPECT_EQ(glStrCompareNoCase(v("B"), "a", 1), 1);
}

TEST(StringCompare, FindBytes) {
    const char buffer[] = "abcabcd";
    EXPECT_EQ(qdFindBytes(buffer, 7, "cab", 3), 2);
    // The try at index 0 matches "abc" and fails on the fourth byte, so the search has to go on to
    // index 3.
    EXPECT_EQ(qdFindBytes(buffer, 7, "abcd", 4), 3);
    EXPECT_EQ(qdFindBytes(buffer, 7, "x", 1), -1);
    // The length passed is the limit: the pattern is in the buffer but does not fit in the first 3
    // bytes.
    EXPECT_EQ(qdFindBytes(buffer, 3, "abcabcd", 7), -1);
    EXPECT_EQ(qdFindBytes(buffer, 7, "", 0), 0);
    EXPECT_EQ(qdFindBytes(nullptr, 7, "a", 1), -1);
}

TEST(Ucs2, EqualityAndOrder) {
    const u16 a[] = {'a'};
    const u16 e9[] = {0xE9};
    const u16 ab[] = {'a', 'b'};
    const u16 empty[1] = {0};
    EXPECT_FALSE(qdUcs2Equals(PureUcs2(), PureUcs2(empty, 0)));
    EXPECT_TRUE(qdUcs2Equals(PureUcs2(), PureUcs2()));
    EXPECT_TRUE(qdUcs2Equals(PureUcs2(ab, 2), PureUcs2(ab, 2)));
    EXPECT_TRUE(qdUcs2Differs(PureUcs2(ab, 2), PureUcs2(a, 1)));
    // Units compare unsigned: 0xE9 sorts after 'a' (unlike the 8-bit order).
    EXPECT_EQ(qdUcs2Compare(PureUcs2(e9, 1), PureUcs2(a, 1)), 1);
    EXPECT_TRUE(qdUcs2Less(PureUcs2(a, 1), PureUcs2(ab, 2)));
    EXPECT_TRUE(qdUcs2Greater(PureUcs2(ab, 2), PureUcs2(a, 1)));
    // Ordering puts null and empty level although qdUcs2Equals tells them apart, so a result of 0
    // does not imply equality.
    EXPECT_EQ(qdUcs2Compare(PureUcs2(), PureUcs2(empty, 0)), 0);
}

TEST(Ucs2, CopyAssignConcat) {
    const u16 units[] = {'x', 'y', 'z'};
    Ucs2 s;
    Ucs2::assign(s, units, 3);
    EXPECT_EQ(s.length, 3);
    Ucs2 copy(s);
    EXPECT_NE(copy.data, s.data);
    EXPECT_TRUE(qdUcs2Equals(copy, s));

    // A source inside the target itself.
    Ucs2::assign(s, s.data + 1, 2);
    // "yz" survives only if the source is read before the old block is released or overwritten.
    EXPECT_EQ(s.length, 2);
    EXPECT_EQ(s.data[0], 'y');
    EXPECT_EQ(s.data[1], 'z');

    // A null source wins over the length of 5: the result is null with length 0.
    Ucs2::assign(s, nullptr, 5);
    EXPECT_TRUE(s.isNull());
    EXPECT_EQ(s.length, 0);
    Ucs2 nullCopy(s);
    EXPECT_TRUE(nullCopy.isNull());

    // copy still holds "xyz" from before s was reassigned, so one more unit makes 4.
    Ucs2 joined = qdUcs2Concat(copy, PureUcs2(units, 1));
    EXPECT_EQ(joined.length, 4);
    EXPECT_EQ(joined.data[3], 'x');
    EXPECT_EQ(qdUcs2Skip(joined, 1).length, 3);
    EXPECT_EQ(qdUcs2UnitView(joined, 2).data[0], 'z');

    Ucs2 upper(PureUcs2(units, 3));
    qdUcs2ToUpper(upper);
    EXPECT_EQ(upper.data[0], 'X');
}

TEST(Utf8DecodeToBuffer, Limits) {
    Utf8DecodeBuffer buffer;
    std::string ascii(1500, 'a');
    const char* end = qdUtf8DecodeToBuffer(ascii.data(), 1500, buffer);
    // A full buffer ends the call at 1024 units. The returned pointer is where to resume, with 476
    // bytes left here.
    EXPECT_EQ(buffer.count, 1024u);
    EXPECT_EQ(end, ascii.data() + 1024);

    // consumed can be less than the size of bytes: "ab\xE2\x82" stops after 2 of 4, leaving the
    // cut sequence to the caller.
    struct Case {
        std::string bytes;
        std::vector<u16> units;
        s32 consumed;
    };
    const Case cases[] = {
        {"\xC3\xA9", {0xE9}, 2},
        {"a\xE2\x82\xAC", {'a', 0x20AC}, 4},
        {"\xF0\x9F\x98\x80", {0xF600}, 4},  // low 16 bits of U+1F600, no surrogates
        {"ab\xE2\x82", {'a', 'b'}, 2},     // a sequence cut by the end is not read
        {"\xC3", {}, 0},
        {"", {}, 0},
    };
    for (const Case& c : cases) {
        const char* stop = qdUtf8DecodeToBuffer(c.bytes.data(), static_cast<s32>(c.bytes.size()), buffer);
        EXPECT_EQ(stop - c.bytes.data(), c.consumed);
        // Must stop the test on a mismatch: the buffer is reused, so the loop could otherwise
        // compare units left by an earlier case.
        ASSERT_EQ(buffer.count, c.units.size());
        for (std::size_t i = 0; i < c.units.size(); ++i) {
            EXPECT_EQ(buffer.units[i], c.units[i]);
        }
    }
}
