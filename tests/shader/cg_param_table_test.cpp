/*
 * Builds a small big-endian ELF object in memory, with a name table and a parameter table, and
 * checks what qdReadCgParamTable makes of it. objectFile() writes the sections one after another
 * and then the headers that point at them. One test compares the resulting constant records, and
 * the other damages single bytes of a good file and expects a refusal with an error text. The byte
 * offsets used for the damage depend on the layout that objectFile() produces.
 */
#include "engine/shaders/shader_constant.h"

#include <gtest/gtest.h>

namespace Qd {
namespace {

using Bytes = std::vector<u8>;

// Writes the high byte first, so 0x528E is stored as 52 8E. The buffer isn't grown: both bytes
// must already exist.
void put16(Bytes& b, size_t at, u32 v) { b[at] = u8(v >> 8), b[at + 1] = u8(v); }
void put32(Bytes& b, size_t at, u32 v) { put16(b, at, v >> 16), put16(b, at + 2, v & 0xFFFF); }
void append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// One 8-byte table entry. `typeRef` is a byte offset into the list of 16-bit types, so 4 means the
// third type.
struct Entry {
    u32 nameOffset;
    u32 typeRef;
    u32 flags;
};

// A shader object file: the three string and table sections, then the
// section headers.
Bytes objectFile(const std::vector<Entry>& entries, const std::vector<u32>& types)
{
    Bytes b(0x34, 0);
    // The ELF identification: magic, 32-bit class, big-endian data, version, then the OS/ABI byte
    // at index 7.
    const u8 ident[] = {0x7F, 'E', 'L', 'F', 1, 2, 1, 0x13, 1};
    std::copy(std::begin(ident), std::end(ident), b.begin());
    put16(b, 16, 1), put16(b, 18, 0x528E), put32(b, 20, 1), put16(b, 40, 0x34), put16(b, 46, 0x28);
    // The explicit lengths are needed because the strings contain zero bytes; without them
    // construction would stop at the first. Name offsets count from the leading zero: ".strtab" is
    // at 11 and ".paramtab0000" at 19.
    const std::string shstr = std::string("\0.shstrtab\0.strtab\0.paramtab0000\0", 33);
    const std::string str = std::string("\0Tint\0World\0Diffuse\0Skinned\0", 28);
    const size_t shstrAt = b.size();
    append(b, shstr);
    const size_t strAt = b.size();
    append(b, str);
    const size_t tableAt = b.size();
    // A 12-byte header starting with the entry count, then the entries, then the types.
    Bytes table(12 + 8 * entries.size() + 2 * types.size(), 0);
    put16(table, 0, u32(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        put32(table, 12 + 8 * i, entries[i].nameOffset);
        put16(table, 12 + 8 * i + 4, entries[i].typeRef);
        put16(table, 12 + 8 * i + 6, entries[i].flags);
    }
    for (size_t i = 0; i < types.size(); ++i)
        put16(table, 12 + 8 * entries.size() + 2 * i, types[i]);
    b.insert(b.end(), table.begin(), table.end());
    const size_t shoff = b.size();
    // Header 0 stays all zero, as ELF reserves it.
    b.resize(shoff + 4 * 0x28, 0);
    const auto section = [&](u32 i, u32 name, u32 type, size_t at, size_t size) {
        put32(b, shoff + i * 0x28, name), put32(b, shoff + i * 0x28 + 4, type);
        put32(b, shoff + i * 0x28 + 16, u32(at)), put32(b, shoff + i * 0x28 + 20, u32(size));
    };
    section(1, 1, 3, shstrAt, shstr.size());
    section(2, 11, 3, strAt, str.size());
    section(3, 19, 1, tableAt, table.size());
    put32(b, 32, u32(shoff)), put16(b, 48, 4), put16(b, 50, 1);
    return b;
}

TEST(CgParamTable, UniformEntriesBecomeRecords)
{
    // Names: Tint 1, World 6, Diffuse 12, Skinned 20. Types by byte offset.
    const Bytes file = objectFile({{1, 0, 0x51}, {6, 2, 0x51 | 0x80}, {12, 4, 0x51}, {20, 6, 0x53}, {0, 0, 0x51},
                                   {20, 8, 0x51}},
                                  {1048, 1064, 1066, 1048, 9999});
    std::vector<ShaderConstantInfo> params;
    std::vector<std::vector<u8>> defaults;
    std::string error;
    ASSERT_TRUE(qdReadCgParamTable(file.data(), file.size(), params, &defaults, error)) << error;
    struct Want {
        const char* name;
        u32 type, cls, rows, columns;
    };
    const Want want[] = {{"Tint", 3, 1, 0, 4}, {"World", 3, 2, 4, 4}, {"Diffuse", 12, 4, 0, 0}, {"Skinned", 3, 0, 0, 1}};
    ASSERT_EQ(params.size(), std::size(want)); // the varying entry and the unnamed one are left out
    for (size_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(std::string(params[i].name.data(), size_t(params[i].name.length())), want[i].name);
        EXPECT_EQ(params[i].type, want[i].type);
        EXPECT_EQ(params[i].parameterClass, want[i].cls);
        EXPECT_EQ(params[i].rows, want[i].rows);
        EXPECT_EQ(params[i].columns, want[i].columns);
        EXPECT_EQ(params[i].registerIndex, 0u);
    }
    // One default list per record, here all empty.
    EXPECT_EQ(defaults, std::vector<std::vector<u8>>(4));
}

TEST(CgParamTable, BrokenFilesAreRefused)
{
    const Bytes good = objectFile({{1, 0, 0x51}}, {1048});
    struct Case {
        const char* why;
        size_t at;
        u8 value;
        bool truncate;
    };
    // Offset 33 is the second byte of the section table offset, so 0xFF there moves the table some
    // 16 million bytes on. The cut removes the end of the last section header.
    const Case cases[] = {
        {"OS/ABI byte", 7, 0x00, false},        {"machine", 19, 0x8F, false},
        {"section header size", 47, 0x20, false}, {"section table past the end", 33, 0xFF, false},
        {"cut short", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes b = good;
        if (c.truncate)
            b.resize(b.size() - 8);
        else
            b[c.at] = c.value;
        std::vector<ShaderConstantInfo> params;
        std::string error;
        EXPECT_FALSE(qdReadCgParamTable(b.data(), b.size(), params, nullptr, error));
        EXPECT_FALSE(error.empty());
    }
    // An entry count past the section, a name offset past the names.
    Bytes b = objectFile({{1, 0, 0x51}}, {1048});
    const size_t tableAt = 0x34 + 33 + 28;
    // 200 entries would need 1612 bytes, but the section has 22.
    b[tableAt + 1] = 200;
    std::vector<ShaderConstantInfo> params;
    std::string error;
    EXPECT_FALSE(qdReadCgParamTable(b.data(), b.size(), params, nullptr, error));
    // A bad name offset only costs the entry; the file as a whole is still accepted.
    b = objectFile({{1000, 0, 0x51}}, {1048});
    ASSERT_TRUE(qdReadCgParamTable(b.data(), b.size(), params, nullptr, error));
    EXPECT_TRUE(params.empty());
}

} // namespace
} // namespace Qd
