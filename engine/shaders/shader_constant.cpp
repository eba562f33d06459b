/*
 * Builds lists of ShaderConstantInfo from three sources: the Direct3D 9 compiler's constant table,
 * reflected Direct3D 11 code, and the parameter section of a big-endian shader object file. It
 * also compares two such lists by layout. Each reader keeps the optional defaults array the same
 * length as the parameter list, so one index serves both. The two readers that can fail build
 * their list aside and replace the caller's only on success.
 */
#include "engine/shaders/shader_constant.h"

#include <cstring>

namespace Qd {

bool ShaderConstantInfo::sameLayout(const std::vector<ShaderConstantInfo>& a, const std::vector<ShaderConstantInfo>& b)
{
    // Comparing the lengths first makes every b[i] below valid; two empty lists are equal.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const ShaderConstantInfo& x = a[i];
        const ShaderConstantInfo& y = b[i];
        if (x.name != y.name || x.type != y.type || x.parameterClass != y.parameterClass ||
            x.rows != y.rows || x.columns != y.columns)
            return false;
    }
    return true;
}

void qdReflectConstantTableD3D9(const std::vector<OsShaderConstant>& table, std::vector<ShaderConstantInfo>& parameters,
                                std::vector<std::vector<u8>>* defaults)
{
    // Clearing before the resize resets every record, so a constant without a name does not keep
    // one from an earlier list.
    parameters.clear();
    parameters.resize(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const OsShaderConstant& c = table[i];
        ShaderConstantInfo& p = parameters[i];
        if (!c.name.empty())
            p.name.assign(c.name.data(), static_cast<s32>(c.name.size()));
        p.type = c.type;
        p.parameterClass = c.parameterClass;
        p.registerIndex = c.registerIndex;
        p.registerCount = c.registerCount;
        p.rows = c.rows;
        p.columns = c.columns;
    }
    if (defaults) {
        defaults->resize(table.size());
        for (size_t i = 0; i < table.size(); ++i)
            (*defaults)[i] = table[i].defaultValue;
    }
}

bool qdReflectShaderD3D11(const std::vector<u8>& code, std::vector<ShaderConstantInfo>& parameters,
                          std::vector<std::vector<u8>>* defaults, std::string& error)
{
    OsShaderD3D11Reflection r;
    if (!osReflectShaderD3D11(code.data(), code.size(), r, error))
        return false;
    std::vector<ShaderConstantInfo> out;
    const auto named = [](const std::string& s) {
        InternedString n;
        if (!s.empty())
            n.assign(s.data(), static_cast<s32>(s.size()));
        return n;
    };
    // Variables of any other buffer are dropped. Index and count are in bytes here, not registers:
    // a variable at offset 16 with size 64 in "PerObject" gives registerIndex 16, registerCount 64
    // and rows 1.
    for (const OsShaderD3D11Buffer& b : r.buffers) {
        const bool material = b.name == "PerMaterial", object = b.name == "PerObject";
        if (!material && !object)
            continue;
        for (const OsShaderD3D11Variable& v : b.variables) {
            ShaderConstantInfo p;
            p.name = named(v.name);
            p.registerIndex = v.offset;
            p.registerCount = v.size;
            p.rows = object ? 1 : 0;
            out.push_back(p);
        }
    }
    // Appended after all buffer variables, each with the object class 4.
    for (const OsShaderD3D11Resource& t : r.resources) {
        ShaderConstantInfo p;
        p.name = named(t.name);
        p.type = t.sampler ? 10 : 5;
        p.parameterClass = 4;
        p.registerIndex = t.bindPoint;
        p.registerCount = t.bindCount;
        out.push_back(p);
    }
    parameters = std::move(out);
    // Clearing first drops old bytes, so each buffer comes out empty.
    if (defaults) {
        defaults->clear();
        defaults->resize(parameters.size());
    }
    return true;
}

namespace {

// Both read big-endian bytes: 0x52, 0x8E gives 0x528E. They check no bounds; the caller does that
// first.
u32 be16(const u8* p) { return u32(p[0]) << 8 | p[1]; }
u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

// `name` is an offset into the section-name string table, not the text itself.
struct Section {
    u32 name, type, offset, size;
};

// The zero-ended name at `offset` of a string section; false when it runs
// past the section.
bool sectionString(const u8* data, const Section& s, u32 offset, std::string& out)
{
    // The section's own range must already have been checked against the file. The callers pass
    // only string tables (type 3), which the range check in qdReadCgParamTable covers.
    if (offset >= s.size)
        return false;
    const u8* begin = data + s.offset + offset;
    const u8* end = data + s.offset + s.size;
    const u8* zero = begin;
    while (zero < end && *zero)
        ++zero;
    // A name without its ending zero inside the section is refused, not cut short.
    if (zero == end)
        return false;
    out.assign(reinterpret_cast<const char*>(begin), size_t(zero - begin));
    return true;
}

struct CgTypeRow {
    u32 cgType, type, parameterClass, rows, columns;
};
// Maps a type code of the file to the record's type, class, rows and columns: 1064 becomes type 3,
// class 2, 4 by 4. Codes not listed get the fallback set in the reader below.
constexpr CgTypeRow kCgTypes[] = {
    {1046, 3, 1, 0, 2}, {1047, 3, 1, 0, 3}, {1048, 3, 1, 0, 4},  {1063, 3, 2, 4, 3},
    {1064, 3, 2, 4, 4}, {1066, 12, 4, 0, 0}, {1069, 14, 4, 0, 0},
};

} // namespace

bool qdReadCgParamTable(const u8* data, size_t size, std::vector<ShaderConstantInfo>& parameters,
                        std::vector<std::vector<u8>>* defaults, std::string& error)
{
    static const u8 kIdent[] = {0x7F, 'E', 'L', 'F', 1, 2, 1, 0x13, 1};
    // The size test comes before any read: the last header field used ends at byte 52, which is
    // 0x34.
    if (!data || size < 0x34 || std::memcmp(data, kIdent, sizeof kIdent) != 0 || be16(data + 16) != 1 ||
        be16(data + 18) != 0x528E || be32(data + 20) != 1 || be16(data + 40) != 0x34 || be16(data + 46) != 0x28) {
        error = "not a shader object file";
        return false;
    }
    const u32 shoff = be32(data + 32), shnum = be16(data + 48), shstrndx = be16(data + 50);
    // Written with a subtraction and a 64-bit product so that nothing wraps. With size 1000 and
    // the table at 900, three headers need 120 bytes, only 100 are left, and the file is refused.
    // The last test also refuses a count of zero, so the name section's index is valid below.
    if (shoff > size || u64(shnum) * 0x28 > size - shoff || shstrndx >= shnum) {
        error = "section table outside the file";
        return false;
    }
    std::vector<Section> sections(shnum);
    for (u32 i = 0; i < shnum; ++i) {
        const u8* h = data + shoff + u64(i) * 0x28;
        sections[i] = {be32(h), be32(h + 4), be32(h + 16), be32(h + 20)};
        // Sections without file bytes (type 8) need not fit.
        if (sections[i].type != 8 && (sections[i].offset > size || sections[i].size > size - sections[i].offset)) {
            error = "section " + std::to_string(i) + " outside the file";
            return false;
        }
    }
    const Section* strtab = nullptr;
    const Section* paramtab = nullptr;
    const Section& names = sections[shstrndx];
    if (names.type != 3) {
        error = "no section-name string table";
        return false;
    }
    // A section whose name cannot be read is passed over. There is no early exit, so the last
    // section of a given name wins.
    for (const Section& s : sections) {
        std::string name;
        if (!sectionString(data, names, s.name, name))
            continue;
        if (name == ".strtab" && s.type == 3)
            strtab = &s;
        else if (name == ".paramtab0000" && s.type != 8)
            paramtab = &s;
    }
    std::vector<ShaderConstantInfo> out;
    // A file without a parameter table is not an error; it gives an empty list.
    if (paramtab) {
        if (!strtab || paramtab->size < 12) {
            error = "parameter table without its names or header";
            return false;
        }
        const u8* table = data + paramtab->offset;
        const u32 count = be16(table);
        // The layout is a 12-byte header, `count` entries of 8 bytes, then the types: with 3
        // entries the types start at 12 + 24 = 36.
        const u64 typesAt = 12 + u64(count) * 8;
        if (typesAt > paramtab->size) {
            error = "parameter table longer than its section";
            return false;
        }
        for (u32 i = 0; i < count; ++i) {
            const u8* e = table + 12 + u64(i) * 8;
            const u32 flags = be16(e + 6);
            std::string name;
            // The bits of 0x51 must be set and those of 0x302 clear: 0x51 and 0x55 pass, 0x53 does
            // not. Entries that fail, or have no readable name, are skipped without failing the
            // file.
            if ((flags & 0x353) != 0x51 || !sectionString(data, *strtab, be32(e), name) || name.empty())
                continue;
            // The offset is rounded down to an even one: with types at 36, an offset of 5 reads
            // the two bytes at 40.
            const u64 typeAt = typesAt + u64(be16(e + 4) / 2) * 2;
            if (typeAt + 2 > paramtab->size) {
                error = "parameter type outside its table";
                return false;
            }
            const u32 cgType = be16(table + typeAt);
            ShaderConstantInfo p;
            p.name.assign(name.data(), s32(name.size()));
            // Fallback for a code not in kCgTypes: type 3, class 0, one column.
            p.type = 3;
            p.columns = 1;
            for (const CgTypeRow& r : kCgTypes)
                if (r.cgType == cgType) {
                    p.type = r.type;
                    p.parameterClass = r.parameterClass;
                    p.rows = r.rows;
                    p.columns = r.columns;
                }
            out.push_back(std::move(p));
        }
    }
    parameters = std::move(out);
    if (defaults) {
        defaults->clear();
        defaults->resize(parameters.size());
    }
    return true;
}

} // namespace Qd
