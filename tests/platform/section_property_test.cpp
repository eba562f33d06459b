#include "table/util/section_property.h"

#include "engine/core/exception.h"
#include "platform/data_buffer.h"
#include "tests/table_util/section_tree_double.h"

#include <gtest/gtest.h>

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

void* nameOf(void* s) { return &static_cast<HeaderSection*>(s)->name; }
void* versionOf(void* s) { return &static_cast<HeaderSection*>(s)->version; }
void* countOf(void* s) { return &static_cast<HeaderSection*>(s)->count; }

std::vector<Qd::u8> bytesOf(WriteBuffer& b)
{
    return std::vector<Qd::u8>(b.data, b.data + b.length);
}

Qd::String str(const char* t) { return Qd::String(Qd::qdStringFromText(t)); }

} // namespace

TEST(SectionProperty, ByteForms)
{
    StringProperty text("Name", nameOf);
    IntProperty number("Version", versionOf);
    WriteBuffer* buffer = new WriteBuffer(16);
    DataBufferRef hold(buffer);

    text.writeBytes(*buffer, str("ab"));
    text.writeBytes(*buffer, Qd::String());
    number.writeBytes(*buffer, -1);
    number.writeBytes(*buffer, 0x01020304);
    EXPECT_EQ(bytesOf(*buffer), (std::vector<Qd::u8>{'a', 'b', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
    EXPECT_EQ(text.byteSize(str("ab")), 3);
    EXPECT_EQ(text.byteSize(Qd::String()), 1);
    EXPECT_EQ(number.byteSize(7), 4);

    BufferReader reader(buffer);
    Qd::String a, empty;
    s32 minusOne = 0, other = 0;
    text.readBytes(reader, a);
    text.readBytes(reader, empty);
    number.readBytes(reader, minusOne);
    number.readBytes(reader, other);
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
    s32 value = static_cast<s32>(0xAABBCCDD);
    number.readBytes(reader, value);
    EXPECT_EQ(static_cast<Qd::u32>(value), 0xAABB2211u);
    Qd::String rest = str("old");
    text.readBytes(reader, rest); // nothing left, no terminator: empty
    EXPECT_EQ(rest.length, 0);
}

TEST(SectionProperty, TextForms)
{
    IntProperty number("Version", versionOf);
    StringProperty text("Name", nameOf);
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
    s32 v = 5;
    EXPECT_THROW(number.fromText("12abc", v), Qd::NumberParseException);
    EXPECT_THROW(number.fromText("", v), Qd::NumberParseException);
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(number.isSet(0));
    EXPECT_FALSE(text.isSet(Qd::String()));
    EXPECT_TRUE(text.isSet(str("x")));
    EXPECT_TRUE(number.isLeaf());
    EXPECT_TRUE(text.isLeaf());
}

TEST(SectionProperty, SectionThroughTheDescriptorList)
{
    StringProperty name("Name", nameOf);
    IntProperty version("Version", versionOf, 1, 9);
    IntProperty count("Count", countOf);
    SectionPropertyList list;
    list.add(name);
    list.add(version);
    list.add(count);
    EXPECT_EQ(version.index(), 1);
    EXPECT_EQ(list.find("Count"), &count);
    EXPECT_EQ(list.find("count"), nullptr);
    EXPECT_TRUE(version.inRange(9));
    EXPECT_FALSE(version.inRange(10));
    EXPECT_TRUE(count.inRange(65535));
    EXPECT_FALSE(count.inRange(65536));

    HeaderSection written;
    written.name = str("demo data");
    written.version = 3;
    written.count = -7;
    MemorySectionTree tree;
    list.writeEntries(tree, &written);
    ASSERT_EQ(tree.entries.size(), 3u);
    EXPECT_EQ(tree.entries[2], (std::pair<std::string, std::string>("Count", "-7")));

    tree.addEntry("Unknown", "ignored");
    HeaderSection read;
    const auto entries = tree.asEntries();
    list.readEntries(entries.data(), static_cast<s32>(entries.size()), &read);
    EXPECT_TRUE(Qd::qdStringEqualsText(read.name.view(), "demo data"));
    EXPECT_EQ(read.version, 3);
    EXPECT_EQ(read.count, -7);

    // The scratch value goes through the same operations.
    count.loadScratch(&written);
    EXPECT_EQ(count.scratchToText(), "-7");
    count.scratchFromText("0x20");
    EXPECT_EQ(*static_cast<s32*>(count.scratchAddress()), 32);
    EXPECT_EQ(written.count, -7);
    name.loadScratch(&written);
    EXPECT_TRUE(name.scratchIsSet());
    EXPECT_EQ(name.scratchByteSize(), 10);
}
