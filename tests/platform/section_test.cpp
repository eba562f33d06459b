/*
 * Tests whole sections, from the containers beneath them to files on disk. The registry creates a
 * LoggerSection by type name; the binary and text writers turn it, or a SectionList of such
 * sections, into a buffer, and the readers fill a section or list from one. Text passes through
 * SectionTree on its way in, so the tree's token rules and limits are tested separately before the
 * text round trips. The hash map is tested alone. Expected bytes and texts are written out in
 * full, which makes them a record of the format.
 */
#include "platform/data_buffer.h"
#include "platform/hash_map.h"
#include "platform/logger_section.h"
#include "platform/section.h"
#include "platform/section_text.h"
#include "platform/section_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace PlatformLib;
using Qd::s32;

namespace {

std::vector<Qd::u8> bytesOf(const DataBuffer& b) { return std::vector<Qd::u8>(b.data, b.data + b.length); }
std::string textOf(const DataBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }

DataBuffer* textBuffer(const std::string& text)
{
    WriteBuffer* b = new WriteBuffer(static_cast<s32>(text.size()));
    b->Write(text.data(), static_cast<s32>(text.size()));
    return b;
}

// Parses text into tree; the buffer stays held by the tree.
SectionTextStatus parse(SectionTree& tree, const std::string& text, bool spaces = false)
{
    // The local reference ends with this function, so the tree must keep its own for node names
    // and texts to stay readable.
    DataBufferRef hold(textBuffer(text));
    return tree.parse(hold.get(), 0, spaces);
}

// name(value){children} of every child of node, in order.
std::string shape(const SectionTree& t, Qd::u16 node)
{
    // Arrays print in square brackets, blocks in braces and values in parentheses. A child without
    // a name prints its value alone, as in "(two)". Each child is followed by a space, which is
    // why the expected strings end in one.
    std::string out;
    for (Qd::u16 c = t.firstChild(node); c != kSectionNoNode; c = t.nextSibling(c)) {
        out += std::string(t.nodeName(c));
        if (t.isContainer(c))
            out += (t.node(c).kind == SectionNodeKind::Array ? "[" : "{") + shape(t, c) +
                   (t.node(c).kind == SectionNodeKind::Array ? "]" : "}");
        else
            out += "(" + std::string(t.nodeText(c)) + ")";
        out += " ";
    }
    return out;
}

RCOReference<LoggerSection> makeLogger(const char* name)
{
    // CreateSection returns a section that already carries a reference for the caller. The smart
    // reference adds its own first, and then the caller's is given back, leaving a count of 1.
    // Releasing before wrapping could destroy the section. An unknown type name would give null
    // here, so the name must be a registered one.
    Section* s = SectionRegistry::Instance().CreateSection("Logger", name);
    RCOReference<LoggerSection> r(static_cast<LoggerSection*>(s));
    s->ReleaseRef();
    return r;
}

std::string tempPath(const char* leaf)
{
    // The process id keeps test programs running at the same time from sharing a file.
    return testing::TempDir() + "/" + std::to_string(::getpid()) + "_" + leaf;
}

} // namespace

TEST(HashMap, SplitsOneBucketAtATime)
{
    EXPECT_EQ(HashMapHash(""), 0u);
    HashMap<s32> map;
    // 25 entries fit the first 32 buckets, which is level 5. The 26th entry adds one bucket, not
    // 32: the count becomes 33, while level and mask already move to 6 and 63, the values for 64
    // buckets.
    for (s32 i = 0; i < 25; ++i)
        map.Insert("key" + std::to_string(i), i);
    EXPECT_EQ(map.BucketCount(), 32u);
    EXPECT_EQ(map.Level(), 5u);
    map.Insert("key25", 25);
    EXPECT_EQ(map.BucketCount(), 33u);
    EXPECT_EQ(map.Level(), 6u);
    EXPECT_EQ(map.Mask(), 63u);
    // Growing to 2000 entries splits buckets many times. Each key is looked up again because a
    // split that loses or misplaces an entry would show only here.
    for (s32 i = 26; i < 2000; ++i)
        map.Insert("key" + std::to_string(i), i);
    for (s32 i = 0; i < 2000; ++i) {
        s32 v = -1;
        ASSERT_TRUE(map.FindValue("key" + std::to_string(i), v)) << i;
        EXPECT_EQ(v, i);
    }
    // "key" is the common start of the stored keys and not a key itself.
    EXPECT_EQ(map.Find("key"), kHashMapNone);
    EXPECT_EQ(map.Count(), 2000);
    // Clearing removes the entries and also takes the table back to its first size.
    map.Clear();
    EXPECT_EQ(map.Find("key1"), kHashMapNone);
    EXPECT_EQ(map.BucketCount(), 32u);
}

TEST(SectionRegistry, LoggerIsRegisteredAndCreatedByTypeName)
{
    SectionRegistry& r = SectionRegistry::Instance();
    SectionDesc* d = r.FindDescription("Logger");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->IsBuilt());
    EXPECT_EQ(d->Version(), 1);
    ASSERT_EQ(d->Properties().size(), 2u);
    EXPECT_EQ(d->Properties()[1]->name(), "Channels");
    EXPECT_EQ(d->Properties()[1]->id(), 1);
    // The chain of a type ends with the type itself.
    EXPECT_EQ(d->Chain().back(), d);
    // Type names match by exact case, and an unknown one gives null instead of an error.
    EXPECT_EQ(r.FindDescription("logger"), nullptr);
    EXPECT_EQ(r.CreateSection("Nope", "x"), nullptr);
    EXPECT_TRUE(r.IsA("Logger", "Logger"));
    EXPECT_FALSE(r.IsA("Logger", "Nope"));
    EXPECT_FALSE(r.IsA("Other", "Logger"));

    RCOReference<LoggerSection> s = makeLogger("L");
    // One reference proves that makeLogger gave back the one from CreateSection.
    EXPECT_EQ(s->RefCount(), 1);
    EXPECT_EQ(s->Name(), "L");
    EXPECT_EQ(s->level.value, 0);
    EXPECT_TRUE(s->channels.empty());
}

TEST(SectionBinary, LoggerGoldenBytesAndListSize)
{
    RCOReference<LoggerSection> s = makeLogger("L");
    s->level.value = 2;
    s->channels.resize(1);
    s->channels[0].first = Qd::String(Qd::qdStringFromText("Jobs"));
    s->channels[0].second.value = 3;
    WriteBuffer* b = new WriteBuffer(8);
    DataBufferRef hold(b);
    WriteSectionBinary(*s, *b);
    // The version and the channel count take two bytes each, high byte first. A level takes eight:
    // four zeros, then the value with its low byte first. The sum is 2 + 8 + 2 + 5 + 8 = 25 bytes.
    const std::vector<Qd::u8> golden = {0, 1,                      // version
                                        0, 0, 0, 0, 2, 0, 0, 0,    // Level
                                        0, 1,                      // one channel
                                        'J', 'o', 'b', 's', 0,     // name
                                        0, 0, 0, 0, 3, 0, 0, 0};   // level
    EXPECT_EQ(bytesOf(*b), golden);
    EXPECT_EQ(SectionBinarySize(*s), static_cast<s32>(golden.size()));

    SectionList list;
    list.Add(s.Get());
    WriteBuffer* lb = new WriteBuffer(8);
    DataBufferRef holdList(lb);
    WriteSectionsBinary(list, *lb);
    // One leading byte, then "Logger" and "L" with a closing zero each, then the section: 1 + 9 +
    // 25 = 35 bytes.
    EXPECT_EQ(lb->length, 1 + (6 + 1 + 1 + 1) + SectionBinarySize(*s));
    EXPECT_EQ(lb->data[0], 1);

    // Read into a fresh list: the section is created by type name.
    SectionList back;
    BufferReader reader(lb);
    EXPECT_TRUE(ReadSectionsBinary(reader, back));
    ASSERT_EQ(back.Count(), 1);
    auto* l = static_cast<LoggerSection*>(back.Find("L"));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->level.value, 2);
    ASSERT_EQ(l->channels.size(), 1u);
    EXPECT_EQ(l->channels[0].second.value, 3);

    // Into a list that has it: the same object is filled.
    s->level.value = 1;
    BufferReader again(lb);
    EXPECT_TRUE(ReadSectionsBinary(again, list));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(s->level.value, 2);
}

TEST(SectionBinary, ShortAndUnknownRecords)
{
    // A record of an unknown type ends the read; what came before stays.
    const Qd::u8 bytes[] = {1, 'L', 'o', 'g', 'g', 'e', 'r', 0, 'A', 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                            'X', 0, 'B', 0, 0, 1};
    WriteBuffer* b = new WriteBuffer(sizeof bytes);
    DataBufferRef hold(b);
    b->Write(bytes, sizeof bytes);
    SectionList list;
    BufferReader reader(b);
    EXPECT_FALSE(ReadSectionsBinary(reader, list));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(static_cast<LoggerSection*>(list.At(0))->level.value, 1);

    // A cut section keeps the members it did not reach.
    RCOReference<LoggerSection> s = makeLogger("C");
    s->level.value = 2;
    // Holds the version and two of the eight bytes of Level. Those two lie before the value, so
    // the old level 2 stays.
    const Qd::u8 cut[] = {0, 1, 0, 0};
    WriteBuffer* c = new WriteBuffer(4);
    DataBufferRef holdCut(c);
    c->Write(cut, 4);
    BufferReader r2(c);
    ReadSectionBinary(r2, *s);
    EXPECT_EQ(s->level.value, 2);
}

TEST(SectionBinary, FileRoundTrip)
{
    RCOReference<LoggerSection> s = makeLogger("File");
    s->level.value = 1;
    SectionList list;
    list.Add(s.Get());
    const std::string path = tempPath("sections.bin");
    ASSERT_TRUE(WriteSectionsToBinaryFile(list, path));
    SectionList back;
    ASSERT_TRUE(ReadSectionsFromBinaryFile(path, back));
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(static_cast<LoggerSection*>(back.At(0))->level.value, 1);
    // A missing file and a folder that cannot be written to are reported by the return value.
    EXPECT_FALSE(ReadSectionsFromBinaryFile(path + ".missing", back));
    EXPECT_FALSE(WriteSectionsToBinaryFile(list, "/nonexistent-folder/x.bin"));
    std::remove(path.c_str());
}

TEST(SectionTree, RepeatedKeysReadAsAnArray)
{
    SectionTree t;
    // Neighbours with the same key are gathered under a new array node of that name, and the
    // children keep their own names. The run must be unbroken: in the next text, x = 5 comes after
    // y and stays outside the array.
    ASSERT_EQ(parse(t, "B = {\n Channels = a\n Channels = b\n Other = c\n}\n"), SectionTextStatus::Ok);
    EXPECT_EQ(shape(t, 0), "B{Channels[Channels(a) Channels(b) ] Other(c) } ");
    ASSERT_EQ(parse(t, "x = 1\nx = 2\nx = 3\ny = 4\nx = 5"), SectionTextStatus::Ok);
    EXPECT_EQ(shape(t, 0), "x[x(1) x(2) x(3) ] y(4) x(5) ");
    // A repeat inside a block of that name stays a plain list.
    ASSERT_EQ(parse(t, "k = { k = 1 k = 2 }"), SectionTextStatus::Ok);
    EXPECT_EQ(shape(t, 0), "k{k(1) k(2) } ");
    // A block after a repeat closes the array first.
    ASSERT_EQ(parse(t, "a = 1 a = 2 b = { c = 3 } a = 4"), SectionTextStatus::Ok);
    EXPECT_EQ(shape(t, 0), "a[a(1) a(2) ] b{c(3) } a(4) ");
}

TEST(SectionTree, Tokens)
{
    // With spaces set, an unquoted value may contain blanks; otherwise "two" becomes a value
    // without a name. A key with no value leaves no node, stray closing brackets are ignored, and
    // open blocks and quotes end with the text. The byte order mark is a separate literal because
    // the "a" after it would otherwise be taken as part of the hex escape.
    struct Case {
        const char* text;
        bool spaces;
        const char* shape;
    } cases[] = {
        {"a = \"one two\"", false, "a(one two) "},
        {"a = one two", true, "a(one two) "},
        {"a = one two", false, "a(one) (two) "},
        {"a = \"x # y\" # comment\nb = 2", false, "a(x # y) b(2) "},
        {"\xEF\xBB\xBF" "a = 1", false, "a(1) "},
        {"a = 1\r\nb = 2\r\n", false, "a(1) b(2) "},
        // A line break written as CR LF after a bracket or on its own adds
        // no token.
        {"a = [\r\n1\r\n]\r\n", false, "a[(1) ] "},
        {"\r\n\r\na = {\r\nb = 2\r\n}\r\n", false, "a{b(2) } "},
        {"a = \"\"\r\n", false, "a() "},
        {"a=[1 2]b={c=3}", false, "a[(1) (2) ] b{c(3) } "},
        {"a = \"\"", false, "a() "},
        {"a = ", false, ""},
        {"a =", false, ""},
        {"} } a = 1 ]", false, "a(1) "},
        {"a = { b = 1", false, "a{b(1) } "},
        {"\"q", false, "(q) "},
    };
    for (const Case& c : cases) {
        SectionTree t;
        ASSERT_EQ(parse(t, c.text, c.spaces), SectionTextStatus::Ok) << c.text;
        EXPECT_EQ(shape(t, 0), c.shape) << c.text;
    }
}

TEST(SectionTree, HostileTextsAreRefused)
{
    SectionTree t;
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "a = {";
    // After a refusal just the root is left, so callers never see half a tree.
    EXPECT_EQ(parse(t, deep), SectionTextStatus::TooDeep);
    EXPECT_EQ(t.nodeCount(), 1);
    std::string deepOk;
    for (int i = 0; i < kSectionTreeMaxDepth; ++i)
        deepOk += "[";
    EXPECT_EQ(parse(t, deepOk), SectionTextStatus::Ok);

    // This value is too long as a token too, so TooLarge shows that the size of the whole text is
    // checked first. The two texts after it fit the size limit and fail on the token, quoted or
    // not.
    const std::string longLine = "a = " + std::string(10 * 1024 * 1024, 'x');
    EXPECT_EQ(parse(t, longLine), SectionTextStatus::TooLarge);
    const std::string longToken = "a = \"" + std::string(kSectionTokenMaxBytes + 10, 'y') + "\"";
    EXPECT_EQ(parse(t, longToken), SectionTextStatus::TokenTooLong);
    EXPECT_EQ(parse(t, "a = " + std::string(kSectionTokenMaxBytes + 10, 'y')), SectionTextStatus::TokenTooLong);

    // Nodes are numbered with 16 bits, which cannot name 70000 of them.
    std::string many;
    for (int i = 0; i < 70000; ++i)
        many += "v ";
    EXPECT_EQ(parse(t, many), SectionTextStatus::TooManyNodes);
    EXPECT_EQ(t.nodeCount(), 1);
}

TEST(SectionText, WriterLines)
{
    WriteBuffer* b = new WriteBuffer(16);
    DataBufferRef hold(b);
    SectionTextWriter w(b);
    // The writer indents by the number of open blocks and arrays, so closes must mirror the opens
    // in reverse order. An empty name leaves out the "name = " part, and an empty array still
    // takes two lines.
    w.openBlock("B");
    w.writeValue("", "plain");
    w.writeValue("n", "v");
    w.openArray("");
    w.closeArray();
    w.closeBlock();
    EXPECT_EQ(textOf(*b), "B = {\n\t\"plain\"\n\tn = \"v\"\n\t[\n\t]\n}\n");
}

TEST(SectionText, LoggerSectionRoundTrip)
{
    RCOReference<LoggerSection> s = makeLogger("Log");
    s->level.value = 1;
    s->channels.resize(2);
    s->channels[0].first = Qd::String(Qd::qdStringFromText("Jobs"));
    s->channels[0].second.value = 3;
    s->channels[1].first = Qd::String(Qd::qdStringFromText("Procs"));
    s->channels[1].second.value = 2;
    // The buffer comes with a reference for the caller. The holder takes its own before dropRef
    // gives that one back; the other order could free the buffer while it is still needed.
    WriteBuffer* text = WriteSectionToText(*s);
    DataBufferRef hold(text);
    text->dropRef();
    // The header has the type name and a colon but not the section's name "Log", so reading it
    // back leaves the name "Other" alone.
    EXPECT_EQ(textOf(*text),
              "Logger: = {\n\tLevel = \"Test\"\n\tChannels = [\n\t\t\"Jobs:Full\"\n\t\t\"Procs:Medium\"\n\t]\n}\n");

    RCOReference<LoggerSection> back = makeLogger("Other");
    BufferReader reader(text);
    EXPECT_EQ(ReadSectionFromText(reader, *back), SectionTextStatus::Ok);
    EXPECT_EQ(back->level.value, 1);
    ASSERT_EQ(back->channels.size(), 2u);
    EXPECT_EQ(back->channels[1].second.value, 2);
    EXPECT_EQ(back->Name(), "Other");

    // Properties at the root (a package header's form); unknown names skipped.
    DataBufferRef flat(textBuffer("Unknown = 1\nLevel = Debug\n"));
    BufferReader r2(flat.get());
    EXPECT_EQ(ReadSectionFromText(r2, *back), SectionTextStatus::Ok);
    EXPECT_EQ(back->level.value, 2);
    EXPECT_EQ(back->channels.size(), 2u);

    // A refused text changes nothing.
    DataBufferRef deep(textBuffer(std::string(100, '{') + "Level = Release"));
    BufferReader r3(deep.get());
    EXPECT_EQ(ReadSectionFromText(r3, *back), SectionTextStatus::TooDeep);
    EXPECT_EQ(back->level.value, 2);
}

TEST(SectionText, ListsByHeader)
{
    SectionList list;
    // The reference made here ends with the statement, so the list must hold its own.
    list.Add(makeLogger("A").Get());
    list.Add(makeLogger("B").Get());
    static_cast<LoggerSection*>(list.At(1))->level.value = 2;
    WriteBuffer* b = new WriteBuffer(16);
    DataBufferRef hold(b);
    SectionTextWriter w(b);
    WriteSectionsText(list, w);
    const std::string written = textOf(*b);
    EXPECT_NE(written.find("Logger:B = {"), std::string::npos);

    // Adds a block whose type is not registered. The text reader skips it and still returns Ok,
    // while the binary reader stops at an unknown type.
    DataBufferRef text(textBuffer(written + "Mystery:C = {\n\tLevel = \"Debug\"\n}\n"));
    SectionList back;
    BufferReader reader(text.get());
    EXPECT_EQ(ReadSectionsText(reader, back), SectionTextStatus::Ok);
    ASSERT_EQ(back.Count(), 2); // the unknown type's block is skipped
    EXPECT_EQ(back.At(1)->Name(), "B");
    EXPECT_EQ(static_cast<LoggerSection*>(back.At(1))->level.value, 2);

    const std::string path = tempPath("sections.txt");
    ASSERT_TRUE(WriteSectionsToTextFile(list, path));
    SectionList fromFile;
    ASSERT_TRUE(ReadSectionsFromTextFile(path, fromFile));
    EXPECT_EQ(fromFile.Count(), 2);
    RCOReference<LoggerSection> one = makeLogger("One");
    EXPECT_FALSE(ReadSectionFromTextFile(path + ".missing", *one));
    std::remove(path.c_str());

    // The first colon splits type from name, so a name may contain colons. A colon at the very
    // start does not split, and the whole text is the type name. Without a colon, the whole text
    // is the section name.
    EXPECT_EQ(SplitSectionHeader(":x").typeName, ":x");
    EXPECT_EQ(SplitSectionHeader("T:n:m").sectionName, "n:m");
    EXPECT_EQ(SplitSectionHeader("PTSHeader").sectionName, "PTSHeader");
}
