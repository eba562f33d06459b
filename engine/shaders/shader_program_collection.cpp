/*
 * Parses a model's stored shader programs from raw bytes and finds or adds entries by content. A
 * bounds-checked cursor feeds the reader, which fills a local list and swaps it in only at the
 * end. Lookup and insertion share one equality test, so a program added here can be found again by
 * passing the same code and parameters.
 */
#include "engine/shaders/shader_program_collection.h"

namespace Qd {

namespace {

constexpr u8 kNoName = 255;
// One name-length byte plus eight words, 33 bytes: the smallest record, used to cap a count before
// memory is reserved for it.
constexpr size_t kMinRecordBytes = 1 + 8 * 4;

class Body {
public:
    Body(const u8* p, size_t n) : m_p(p), m_n(n) {}
    size_t used() const { return m_pos; }
    // Cannot wrap, because m_pos advances only after a check against what is left.
    size_t left() const { return m_n - m_pos; }
    bool word(u32& v)
    {
        if (left() < 4)
            return false;
        // Little-endian whatever the host or alignment: bytes 01 02 00 00 give 513.
        v = static_cast<u32>(m_p[m_pos]) | static_cast<u32>(m_p[m_pos + 1]) << 8 |
            static_cast<u32>(m_p[m_pos + 2]) << 16 | static_cast<u32>(m_p[m_pos + 3]) << 24;
        m_pos += 4;
        return true;
    }
    bool bytes(size_t n, const u8*& at)
    {
        if (left() < n)
            return false;
        at = m_p + m_pos;
        m_pos += n;
        return true;
    }

private:
    const u8* m_p;
    size_t m_n;
    size_t m_pos = 0;
};

bool same(const StoredShaderProgram& e, const std::vector<u8>& code, const std::vector<ShaderConstantInfo>& parameters)
{
    return e.code == code && ShaderConstantInfo::sameLayout(e.parameters, parameters);
}

} // namespace

bool ModelComponentCollection_ShaderProgram::read(const u8* data, size_t size, size_t& used, std::string& error)
{
    Body b(data, size);
    std::vector<StoredShaderProgram> list;
    u32 n = 0;
    // A program takes at least three words (code size, parameter count, reserved), so 24 bytes
    // left allow at most 2.
    if (!b.word(n) || n > b.left() / 12) {
        error = "program count beyond the body";
        return false;
    }
    list.resize(n);
    for (StoredShaderProgram& p : list) {
        u32 codeSize = 0, count = 0, reserved = 0;
        const u8* code = nullptr;
        if (!b.word(codeSize) || !b.bytes(codeSize, code) || !b.word(count) || count > b.left() / kMinRecordBytes) {
            error = "program body cut short";
            return false;
        }
        p.code.assign(code, code + codeSize);
        p.parameters.resize(count);
        for (ShaderConstantInfo& c : p.parameters) {
            const u8* len = nullptr;
            const u8* name = nullptr;
            u32 v[8];
            // Length 255 means no name bytes follow; it and length 0 both leave the name as
            // constructed.
            if (!b.bytes(1, len) || (*len != kNoName && !b.bytes(*len, name))) {
                error = "parameter record cut short";
                return false;
            }
            // All eight words must be consumed to reach the next record, though only the first six
            // are kept.
            for (u32& x : v)
                if (!b.word(x)) {
                    error = "parameter record cut short";
                    return false;
                }
            if (v[0] > kShaderConstantMaxType || v[1] > kShaderConstantMaxClass) {
                error = "parameter type or class out of range";
                return false;
            }
            if (*len != kNoName && *len > 0)
                c.name.assign(reinterpret_cast<const char*>(name), *len);
            c.type = v[0];
            c.parameterClass = v[1];
            c.registerIndex = v[2];
            c.registerCount = v[3];
            c.rows = v[4];
            c.columns = v[5];
        }
        if (!b.word(reserved)) {
            error = "program body cut short";
            return false;
        }
    }
    programs = std::move(list);
    used = b.used();
    return true;
}

void ModelComponentCollection_ShaderProgram::addProgram(const std::vector<u8>& code,
                                                       const std::vector<ShaderConstantInfo>& parameters)
{
    if (indexOf(code, parameters) < 0)
        programs.push_back({code, parameters});
}

s32 ModelComponentCollection_ShaderProgram::indexOf(const std::vector<u8>& code,
                                                    const std::vector<ShaderConstantInfo>& parameters) const
{
    // Linear scan; read keeps duplicates, so the lowest matching position wins.
    for (size_t i = 0; i < programs.size(); ++i)
        if (same(programs[i], code, parameters))
            return static_cast<s32>(i);
    return -1;
}

} // namespace Qd
