/*
 * Checks the objects that turn one value of a section into bytes or text and back. Most tests call
 * a property directly on a value and compare exact output, so the expectations pin the stored
 * format. Integers, texts and enumerations are covered first, then pairs and arrays, which are
 * built from them by template and use their forms. The text test for arrays and pairs also goes
 * through SectionTextWriter and SectionTree: it writes a value, parses the result and reads it
 * back from the tree's first child.
 */
#include "platform/section_property.h"

#include "engine/core/exception.h"
#include "platform/data_buffer.h"
#include "platform/logger_section.h"
#include "platform/section_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PlatformLib;
using Qd::s32;

namespace {

// A section with one text and two integers, as a downloaded-data header has.
struct HeaderSection {
    Qd::String name;
    s32 version = 0;
    s32 count = 0;
};

// An accessor gets the section as an untyped pointer and returns the address of one member, so a
// property can write the member as well as read it. The cast is unchecked: these three must be
// given a HeaderSection.
void* nameOf(void* s) { return &static_cast<HeaderSection*>(s)->name; }
void* versionOf(void* s) { return &static_cast<HeaderSection*>(s)->version; }
void* countOf(void* s) { return &static_cast<HeaderSection*>(s)->count; }

std::vector<Qd::u8> bytesOf(const DataBuffer& b) { return std::vector<Qd::u8>(b.data, b.data + b.length); }
std::string textOf(const DataBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }

Qd::String str(const char* t) { return Qd::String(Qd::qdStringFromText(t)); }

DataBuffer* textBuffer(const std::string& text)
{
    // The buffer is returned bare; callers put it in a DataBufferRef at once.
    WriteBuffer* b = new WriteBuffer(static_cast<s32>(text.size()));
    b->Write(text.data(), static_cast<s32>(text.size()));
    return b;
}

using ChannelsProperty = ArrayProperty<PairProperty<StringProperty, EnumProperty<EnumeLogChanelLevel>>>;

} // namespace

TEST(SectionProperty, ByteForms)
{
    StringProperty text("Name", nameOf);
    IntProperty number("Version", versionOf);
    WriteBuffer* buffer = new WriteBuffer(16);
    DataBufferRef hold(buffer);

    text.writeBinary(*buffer, str("ab"));
    text.writeBinary(*buffer, Qd::String());
    number.writeBinary(*buffer, -1);
    number.writeBinary(*buffer, 0x01020304);
    // A text is its bytes and a closing zero, so the empty text is a single zero. Integers take
    // four bytes, lowest first: -1 gives four 0xFF and 0x01020304 gives 4, 3, 2, 1.
    EXPECT_EQ(bytesOf(*buffer), (std::vector<Qd::u8>{'a', 'b', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
    EXPECT_EQ(text.binarySize(str("ab")), 3);
    EXPECT_EQ(text.binarySize(Qd::String()), 1);
    EXPECT_EQ(number.binarySize(7), 4);

    // Nothing in the bytes tells one value from the next, so the reads must follow the order of
    // the writes.
    BufferReader reader(buffer);
    Qd::String a, empty;
    s32 minusOne = 0, other = 0;
    text.readBinary(reader, a);
    text.readBinary(reader, empty);
    number.readBinary(reader, minusOne);
    number.readBinary(reader, other);
    EXPECT_TRUE(Qd::qdStringEqualsText(a.view(), "ab"));
    EXPECT_EQ(empty.length, 0);
    EXPECT_EQ(minusOne, -1);
    EXPECT_EQ(other, 0x01020304);
}

TEST(SectionProperty, ShortByteFormCopiesWhatRemains)
{
    IntProperty number("Count", countOf);
    StringProperty text("Name", nameOf);
    WriteBuffer* buffer = new WriteBuffer(4);
    DataBufferRef hold(buffer);
    buffer->WriteU8(0x11);
    buffer->WriteU8(0x22);
    BufferReader reader(buffer);
    // Two of the four bytes exist. They replace the low half, 0xCCDD, with 0x2211; the high half,
    // 0xAABB, stays.
    s32 value = static_cast<s32>(0xAABBCCDD);
    number.readBinary(reader, value);
    EXPECT_EQ(static_cast<Qd::u32>(value), 0xAABB2211u);
    // Starts non-empty so that the check proves the read clears the text.
    Qd::String rest = str("old");
    text.readBinary(reader, rest); // nothing left, no terminator: empty
    EXPECT_EQ(rest.length, 0);

    // An enumeration keeps the value bytes that are not there.
    EnumProperty<EnumeLogChanelLevel> level;
    WriteBuffer* six = new WriteBuffer(8);
    DataBufferRef holdSix(six);
    // An enumeration takes eight bytes with its value in the last four. The 9s are passed over,
    // then 2 and 0 replace the low half of 0x03030303, giving 0x03030002.
    const Qd::u8 bytes[6] = {9, 9, 9, 9, 2, 0};
    six->Write(bytes, 6);
    BufferReader r6(six);
    EnumeLogChanelLevel v(0x03030303);
    level.readBinary(r6, v);
    EXPECT_EQ(v.value, 0x03030002);
}

TEST(SectionProperty, TextForms)
{
    IntProperty number("Version", versionOf);
    // The prefix picks the base: 0x means hexadecimal and a leading 0 octal, so 010 is 8. A number
    // too wide for 32 bits keeps its low 32: 4294967297 is 2^32 + 1 and becomes 1.
    struct Case {
        const char* text;
        s32 value;
    } cases[] = {{"0x10", 16}, {"-1", -1}, {"010", 8}, {"4294967297", 1}, {"-2147483648", -2147483647 - 1}};
    for (const Case& c : cases) {
        s32 v = 0;
        number.fromText(c.text, v);
        EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(number.toText(-1), "-1");
    // Both bad texts throw, and v must still be 5 afterwards: a failed parse stores nothing.
    s32 v = 5;
    EXPECT_THROW(number.fromText("12abc", v), Qd::NumberParseException);
    EXPECT_THROW(number.fromText("", v), Qd::NumberParseException);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(*static_cast<s32*>(number.parseAny("0x20")), 32);
    EXPECT_TRUE(number.isSimple());
    EXPECT_TRUE(StringProperty("Name", nameOf).isSimple());
}

TEST(SectionProperty, VersionsAndDefaults)
{
    // The last two arguments are the first and last version that have the property, both included:
    // 9 is in, 0 and 10 are out. Without them, 0 and 65535 are both in range.
    IntProperty version("Version", versionOf, 1, 9);
    IntProperty count("Count", countOf);
    count.defaultValue = 42;
    EXPECT_TRUE(count.isInVersion(0));
    EXPECT_TRUE(count.isInVersion(65535));
    EXPECT_TRUE(version.isInVersion(9));
    EXPECT_FALSE(version.isInVersion(10));
    EXPECT_FALSE(version.isInVersion(0));
    HeaderSection s;
    // The default reaches the member through countOf and replaces the 0 set by the struct.
    count.applyDefault(&s);
    EXPECT_EQ(s.count, 42);
    // An element property exists in version 0 only and has no id.
    IntProperty element;
    EXPECT_EQ(element.id(), -1);
    EXPECT_TRUE(element.isInVersion(0));
    EXPECT_FALSE(element.isInVersion(1));
}

TEST(SectionProperty, Enumerations)
{
    EnumProperty<EnumeLogChanelLevel> level;
    EnumeLogChanelLevel v;
    // Names match by exact case. Where an integer would throw, an unknown name stores -1, which is
    // invalid and has the empty text.
    level.fromText("medium", v);
    EXPECT_EQ(v.value, -1);
    EXPECT_FALSE(level.isValid(v));
    EXPECT_EQ(level.toText(v), "");
    level.fromText("Medium", v);
    EXPECT_EQ(v.value, 2);
    EXPECT_TRUE(level.isValid(v));
    EXPECT_EQ(level.toText(EnumeLogChanelLevel(3)), "Full");
    EXPECT_EQ(EnumeLogLevel::Table().nameOf(1), "Test");
    EXPECT_EQ(EnumeLogLevel(0).GetTable().size(), 3);

    WriteBuffer* b = new WriteBuffer(8);
    DataBufferRef hold(b);
    // Four zero bytes come before the value, which is stored lowest byte first.
    level.writeBinary(*b, EnumeLogChanelLevel(2));
    EXPECT_EQ(bytesOf(*b), (std::vector<Qd::u8>{0, 0, 0, 0, 2, 0, 0, 0}));
}

TEST(SectionProperty, PairsSplitAtTheFirstColon)
{
    PairProperty<StringProperty, EnumProperty<EnumeLogChanelLevel>> pair;
    LogChannelLevelPair v;
    pair.fromText("Debug:Full", v);
    EXPECT_TRUE(Qd::qdStringEqualsText(v.first.view(), "Debug"));
    EXPECT_EQ(v.second.value, 3);
    // v still holds level 3 from the first text, so -1 shows that a missing second part overwrites
    // the old level.
    pair.fromText("NoColon", v);
    EXPECT_TRUE(Qd::qdStringEqualsText(v.first.view(), "NoColon"));
    EXPECT_EQ(v.second.value, -1);
    // The second part is "b:Off", which names no level.
    pair.fromText("a:b:Off", v); // only the first colon splits
    EXPECT_TRUE(Qd::qdStringEqualsText(v.first.view(), "a"));
    EXPECT_EQ(v.second.value, -1);
    EXPECT_FALSE(pair.isValid(v));
    v.second.value = 0;
    EXPECT_EQ(pair.toText(v), "a:Off");
    EXPECT_TRUE(pair.isValid(v));
    // One letter and its zero, then eight bytes for the level.
    EXPECT_EQ(pair.binarySize(v), 2 + 8);
    EXPECT_FALSE(pair.isSimple());
}

TEST(SectionProperty, ArrayByteForm)
{
    ChannelsProperty array;
    WriteBuffer* b = new WriteBuffer(2);
    DataBufferRef hold(b);
    std::vector<LogChannelLevelPair> v;
    array.writeBinary(*b, v);
    EXPECT_EQ(bytesOf(*b), (std::vector<Qd::u8>{0, 0}));

    // 300 needs both bytes of the count. With their zeros, ten names take 3 bytes, ninety take 4
    // and two hundred take 5; adding 300 levels of 8 bytes and the count gives 3792 bytes.
    v.resize(300);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i].first = str(("c" + std::to_string(i)).c_str());
        v[i].second.value = static_cast<s32>(i % 4);
    }
    WriteBuffer* big = new WriteBuffer(16);
    DataBufferRef holdBig(big);
    array.writeBinary(*big, v);
    // The count is stored high byte first, the reverse of the integers: 1 * 256 + 44 = 300.
    EXPECT_EQ(big->data[0], 1);
    EXPECT_EQ(big->data[1], 44);
    EXPECT_EQ(big->length, array.binarySize(v));
    BufferReader reader(big);
    // The three elements already here must be replaced, not added to.
    std::vector<LogChannelLevelPair> back(3);
    array.readBinary(reader, back);
    ASSERT_EQ(back.size(), 300u);
    EXPECT_TRUE(Qd::qdStringEqualsText(back[299].first.view(), "c299"));
    EXPECT_EQ(back[299].second.value, 3);
    EXPECT_EQ(reader.Remaining(), 0);

    // A hostile count stops at the end of the data.
    WriteBuffer* lying = new WriteBuffer(4);
    DataBufferRef holdLying(lying);
    // The count claims 65535 elements, but the data holds the name "x" and no level. That one
    // element is kept and the read ends.
    const Qd::u8 bytes[4] = {0xFF, 0xFF, 'x', 0};
    lying->Write(bytes, 4);
    BufferReader r2(lying);
    array.readBinary(r2, back);
    EXPECT_EQ(back.size(), 1u);
}

TEST(SectionProperty, ArrayAndPairTextForms)
{
    // The accessor can be null here because writeText and readText are handed the value itself.
    ChannelsProperty array("Channels", nullptr);
    std::vector<LogChannelLevelPair> v(2);
    v[0].first = str("Jobs");
    v[0].second.value = 3;
    v[1].first = str("Procs");
    v[1].second.value = 0;
    WriteBuffer* out = new WriteBuffer(64);
    DataBufferRef hold(out);
    SectionTextWriter writer(out);
    array.writeText(writer, "Channels", v);
    EXPECT_EQ(textOf(*out), "Channels = [\n\t\"Jobs:Full\"\n\t\"Procs:Off\"\n]\n");

    DataBuffer* text = textBuffer(textOf(*out));
    DataBufferRef holdText(text);
    SectionTree tree;
    ASSERT_EQ(tree.parse(text, 0, false), SectionTextStatus::Ok);
    std::vector<LogChannelLevelPair> back;
    // Node 0 is the root, and its first child is the Channels array.
    array.readText(tree, tree.firstChild(0), back);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(Qd::qdStringEqualsText(back[1].first.view(), "Procs"));
    EXPECT_EQ(back[0].second.value, 3);

    // A pair written as a block reads back child by child, names unchecked.
    PairProperty<StringProperty, ChannelsProperty> nested;
    // This second half is an array and does not fit in a "first:second" text, so the pair is
    // written as a block with children First and Second.
    Pair<Qd::String, std::vector<LogChannelLevelPair>> p;
    p.first = str("owner");
    p.second = v;
    WriteBuffer* out2 = new WriteBuffer(64);
    DataBufferRef hold2(out2);
    SectionTextWriter w2(out2);
    nested.writeText(w2, "P", p);
    EXPECT_EQ(textOf(*out2), "P = {\n\tFirst = \"owner\"\n\tSecond = [\n\t\t\"Jobs:Full\"\n\t\t\"Procs:Off\"\n\t]\n}\n");
    DataBuffer* text2 = textBuffer(textOf(*out2));
    DataBufferRef holdText2(text2);
    ASSERT_EQ(tree.parse(text2, 0, false), SectionTextStatus::Ok);
    Pair<Qd::String, std::vector<LogChannelLevelPair>> q;
    nested.readText(tree, tree.firstChild(0), q);
    EXPECT_TRUE(Qd::qdStringEqualsText(q.first.view(), "owner"));
    ASSERT_EQ(q.second.size(), 2u);

    // A number that is not one leaves the member as it was.
    IntProperty number("N", nullptr);
    DataBuffer* text3 = textBuffer("N = 12x");
    DataBufferRef holdText3(text3);
    ASSERT_EQ(tree.parse(text3, 0, false), SectionTextStatus::Ok);
    s32 n = 7;
    // fromText throws on text like this; readText lets no exception out and keeps the 7.
    number.readText(tree, tree.firstChild(0), n);
    EXPECT_EQ(n, 7);
}

TEST(SectionPropertyDeath, ArrayFromOneTextStops)
{
    ChannelsProperty array;
    // An array cannot be made from a single text, so the call ends the process with a message
    // containing "array". EXPECT_DEATH makes the call in a child process, so the test program goes
    // on.
    EXPECT_DEATH(array.parseAny("x"), "array");
}
