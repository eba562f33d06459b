/*
 * Holds compiled shader programs and effects in memory, one program table per target, and carries
 * most of them between runs in a single binary file. Loading parses the bytes into local tables
 * and moves them into the cache only after the whole file has been accepted. Saving builds the
 * bytes in memory, puts them in a temporary file, renames that over the real one and then empties
 * the cache. The writing and reading helpers mirror each other field by field, so a change to the
 * layout has to be made in both. The changed flag links the steps: without it, saving leaves the
 * file alone.
 */
#include "engine/shaders/shader_cache.h"

#include "os/core/debug.h"
#include "os/core/file.h"
#include "os/core/regular_file.h"
#include "os/gpu/gpu_shader_code.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Qd {

// While this is off, load and save do no file work, though save still empties the cache.
bool qdShaderCacheFileEnabled = false;

ShaderCache& qdShaderCache()
{
    static ShaderCache cache;
    return cache;
}

namespace {

// Length word that marks a null string, so that null and empty stay different in the file. It
// cannot clash with a real length, because those are signed 32-bit values.
constexpr u32 kNoText = 0xFFFFFFFFu;
constexpr u32 kReservedWords = 8;
// Smallest file form of each record, to bound counts by the bytes left.
constexpr size_t kMinProgramBytes = 8 * 4;
// One name length byte, eight words and the length word of the default block: 37 bytes. The
// default blocks follow after all the parameters but still count towards each one.
constexpr size_t kMinParameterBytes = 1 + 8 * 4 + 4;
// Seven words: three string lengths, two values, the count of texts and the block length.
constexpr size_t kMinEffectBytes = 7 * 4;

bool sameText(PureString a, PureString b)
{
    // Null equals only null; a null and an empty string are different keys.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, static_cast<size_t>(a.length)) == 0);
}

// Appends to a vector owned by the caller, which must outlive the writer. Words go out lowest byte
// first whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
class Writer {
public:
    explicit Writer(std::vector<u8>& out) : m_out(out) {}
    void word(u32 v)
    {
        for (int i = 0; i < 4; ++i)
            m_out.push_back(static_cast<u8>(v >> (8 * i)));
    }
    void bytes(const void* p, size_t n)
    {
        const u8* b = static_cast<const u8*>(p);
        m_out.insert(m_out.end(), b, b + n);
    }
    void text(const String& s)
    {
        if (s.isNull()) {
            word(kNoText);
            return;
        }
        word(static_cast<u32>(s.length));
        bytes(s.data, static_cast<size_t>(s.length));
    }
    void block(const std::vector<u8>& b)
    {
        word(static_cast<u32>(b.size()));
        bytes(b.data(), b.size());
    }

private:
    std::vector<u8>& m_out;
};

// A bounds-checked cursor over memory it does not own. The position never passes the size, so the
// subtraction in left() cannot wrap. A compound read that fails may already have consumed its
// length word, so callers give up at the first false.
class Reader {
public:
    Reader(const u8* p, size_t n) : m_p(p), m_n(n) {}
    size_t left() const { return m_n - m_pos; }
    bool word(u32& v)
    {
        if (left() < 4)
            return false;
        // Each byte is widened to u32 before the shift; otherwise it would be promoted to a signed
        // int, and a high top byte would be shifted into the sign bit.
        v = static_cast<u32>(m_p[m_pos]) | static_cast<u32>(m_p[m_pos + 1]) << 8 |
            static_cast<u32>(m_p[m_pos + 2]) << 16 | static_cast<u32>(m_p[m_pos + 3]) << 24;
        m_pos += 4;
        return true;
    }
    bool byte(u8& v)
    {
        if (left() < 1)
            return false;
        v = m_p[m_pos++];
        return true;
    }
    // Hands back a pointer into the buffer instead of a copy, valid only as long as the buffer is.
    bool bytes(size_t n, const u8*& at)
    {
        if (left() < n)
            return false;
        at = m_p + m_pos;
        m_pos += n;
        return true;
    }
    bool text(String& s)
    {
        u32 n = 0;
        if (!word(n))
            return false;
        if (n == kNoText) {
            s = String();
            return true;
        }
        const u8* at = nullptr;
        // The length must fit the s32 that PureString takes, so larger values are refused before
        // the cast.
        if (n > 0x7FFFFFFFu || !bytes(n, at))
            return false;
        s = String(PureString(reinterpret_cast<const char*>(at), static_cast<s32>(n)));
        return true;
    }
    bool block(std::vector<u8>& b)
    {
        u32 n = 0;
        const u8* at = nullptr;
        if (!word(n) || !bytes(n, at))
            return false;
        b.assign(at, at + n);
        return true;
    }
    // A count whose records need at least `each` bytes apiece.
    bool count(u32& n, size_t each)
    {
        // Dividing avoids the overflow that n * each could have. With 74 bytes left and 37 per
        // record, a count of 2 passes and 3 fails, so a damaged count is refused before the caller
        // resizes a vector to it.
        return word(n) && n <= left() / each;
    }

private:
    const u8* m_p;
    size_t m_n;
    size_t m_pos = 0;
};

void writeProgram(Writer& w, const ShaderProgramEntry& e)
{
    w.text(e.source);
    w.word(e.key);
    w.text(e.entry);
    w.text(e.profile);
    w.word(static_cast<u32>(e.macros.size()));
    for (const String& m : e.macros)
        w.text(m);
    w.text(e.messages);
    w.block(e.code);
    w.word(static_cast<u32>(e.parameters.size()));
    for (const ShaderConstantInfo& p : e.parameters) {
        // One length byte: a longer name is cut to 255 bytes so that the
        // bytes written always match the length stored.
        const s32 n = p.name.isNull() ? 0 : (p.name.length() > 255 ? 255 : p.name.length());
        const u8 len = static_cast<u8>(n);
        w.bytes(&len, 1);
        w.bytes(p.name.data(), static_cast<size_t>(n));
        // The two trailing zeros fill out the eight words per parameter; readProgram reads them
        // and ignores their values.
        for (u32 v : {p.type, p.parameterClass, p.registerIndex, p.registerCount, p.rows, p.columns, 0u, 0u})
            w.word(v);
    }
    // One block is written per parameter, empty where no default exists, because the reader takes
    // the number of blocks from the parameter count.
    for (size_t i = 0; i < e.parameters.size(); ++i)
        w.block(i < e.defaults.size() ? e.defaults[i] : std::vector<u8>());
}

// Fills the entry in place and may leave it half filled on failure, so the caller must discard it.
// The error text is set only for specific faults; for plain truncation it stays empty and
// ShaderCache::read supplies a general message.
bool readProgram(Reader& r, ShaderProgramEntry& e, bool deviceCode, std::string& error)
{
    u32 macros = 0, params = 0;
    if (!r.text(e.source) || !r.word(e.key) || !r.text(e.entry) || !r.text(e.profile) || !r.count(macros, 4))
        return false;
    e.macros.resize(macros);
    for (String& m : e.macros)
        if (!r.text(m))
            return false;
    if (!r.text(e.messages) || !r.block(e.code) || !r.count(params, kMinParameterBytes))
        return false;
    // The measured length of the code stream must equal the stored size, so both a cut stream and
    // trailing bytes are refused. Empty code is accepted.
    if (deviceCode && !e.code.empty() && gpuShaderCodeLength(e.code.data(), e.code.size()) != e.code.size()) {
        error = "a program's code is not a complete code stream";
        return false;
    }
    e.parameters.clear();
    e.parameters.resize(params);
    for (ShaderConstantInfo& p : e.parameters) {
        u8 len = 0;
        const u8* name = nullptr;
        u32 v[8];
        if (!r.byte(len) || !r.bytes(len, name))
            return false;
        for (u32& x : v)
            if (!r.word(x))
                return false;
        if (v[0] > kShaderConstantMaxType || v[1] > kShaderConstantMaxClass) {
            error = "a parameter's type or class is out of range";
            return false;
        }
        p.name.assign(reinterpret_cast<const char*>(name), len);
        p.type = v[0];
        p.parameterClass = v[1];
        p.registerIndex = v[2];
        p.registerCount = v[3];
        p.rows = v[4];
        p.columns = v[5];
    }
    e.defaults.assign(params, {});
    for (auto& d : e.defaults)
        if (!r.block(d))
            return false;
    return true;
}

} // namespace

// A target value outside the listed ones gets the spare table, so a caller always receives a
// usable reference.
std::vector<ShaderProgramEntry>& ShaderCache::table(ShaderTarget target)
{
    switch (target) {
    case ShaderTarget::D3D9: return d3d9;
    case ShaderTarget::D3D11: return d3d11;
    case ShaderTarget::Xbox360: return xbox360;
    case ShaderTarget::Cell: return cell;
    case ShaderTarget::Cafe: return cafe;
    case ShaderTarget::D3D9Retail: return d3d9Retail;
    }
    return spare;
}

// Searches linearly and returns the first match, or null. The pointer leads into the table's
// vector, so adding entries, reading a file or clearing the cache can invalidate it. Macros are
// compared in order: the same set in another order is a miss.
ShaderProgramEntry* ShaderCache::find(ShaderTarget target, u32 key, PureString source, PureString entry,
                                      PureString profile, const std::vector<String>& macros)
{
    // Entries for this target are matched without regard to their macros.
    const bool withMacros = target != ShaderTarget::Cafe;
    for (ShaderProgramEntry& e : table(target)) {
        if (e.key != key || !sameText(e.source, source) || !sameText(e.entry, entry) || !sameText(e.profile, profile))
            continue;
        if (withMacros) {
            if (e.macros.size() != macros.size())
                continue;
            bool same = true;
            for (size_t i = 0; i < macros.size() && same; ++i)
                same = sameText(e.macros[i], macros[i]);
            if (!same)
                continue;
        }
        return &e;
    }
    return nullptr;
}

void ShaderCache::write(std::vector<u8>& out)
{
    out.clear();
    Writer w(out);
    w.word(static_cast<u32>(effects.size()));
    for (const ShaderEffectEntry& e : effects) {
        w.text(e.text1);
        w.word(e.value1);
        w.text(e.text2);
        w.word(e.value2);
        w.word(static_cast<u32>(e.texts.size()));
        for (const String& t : e.texts)
            w.text(t);
        w.text(e.text3);
        w.block(e.block);
    }
    // The order here is the file format: read fills tables[0] to tables[3] in the same sequence.
    // The cell, cafe and spare tables are not stored.
    for (const auto* t : {&d3d9, &xbox360, &d3d11, &d3d9Retail}) {
        w.word(static_cast<u32>(t->size()));
        for (const ShaderProgramEntry& e : *t)
            writeProgram(w, e);
    }
    for (u32 i = 0; i < kReservedWords; ++i)
        w.word(0);
    changed = false;
}

bool ShaderCache::read(const u8* data, size_t size, std::string& error)
{
    Reader r(data, size);
    std::vector<ShaderEffectEntry> fx;
    std::vector<ShaderProgramEntry> tables[4];
    // Indexed like tables: the code stream check applies to d3d9 and d3d9Retail only.
    const bool deviceCode[4] = {true, false, false, true};
    error.clear();
    bool ok = true;
    u32 n = 0;
    if (!r.count(n, kMinEffectBytes))
        ok = false;
    if (ok)
        fx.resize(n);
    for (size_t i = 0; ok && i < fx.size(); ++i) {
        ShaderEffectEntry& e = fx[i];
        u32 texts = 0;
        ok = r.text(e.text1) && r.word(e.value1) && r.text(e.text2) && r.word(e.value2) && r.count(texts, 4);
        if (ok) {
            e.texts.resize(texts);
            for (String& t : e.texts)
                ok = ok && r.text(t);
        }
        ok = ok && r.text(e.text3) && r.block(e.block);
    }
    for (int t = 0; ok && t < 4; ++t) {
        ok = r.count(n, kMinProgramBytes);
        if (ok)
            tables[t].resize(n);
        for (size_t i = 0; ok && i < tables[t].size(); ++i)
            ok = readProgram(r, tables[t][i], deviceCode[t], error);
    }
    // Exactly the 32 reserved bytes must remain. Their values are not examined.
    if (ok && r.left() != kReservedWords * 4) {
        ok = false;
        if (error.empty())
            error = r.left() < kReservedWords * 4 ? "the file is cut short" : "bytes follow the end of the cache";
    }
    if (!ok) {
        if (error.empty())
            error = "the file is cut short or its counts exceed it";
        return false;
    }
    // Nothing in the cache has been touched up to here, so a refused file leaves the earlier
    // contents intact.
    effects = std::move(fx);
    d3d9 = std::move(tables[0]);
    xbox360 = std::move(tables[1]);
    d3d11 = std::move(tables[2]);
    d3d9Retail = std::move(tables[3]);
    changed = false;
    return true;
}

void ShaderCache::load(PureString path)
{
    if (!qdShaderCacheFileEnabled)
        return;
    const std::string p(path.data ? path.data : "", path.data ? static_cast<size_t>(path.length) : 0);
    // Only a regular file is read, and no more than the bound: a pipe under
    // the name would hold the start, a device feed it without end.
    std::string text;
    bool whole = false;
    const int result = osReadRegularFile(p.c_str(), kMaxFileBytes, text, &whole);
    // A missing file is the normal first run: no message, and the changed flag stays as it was.
    if (result == ENOENT)
        return;
    std::string error = result == EINVAL ? "not a regular file"
                        : result != 0    ? std::string("read error: ") + std::strerror(result)
                        : !whole         ? "larger than " + std::to_string(kMaxFileBytes) + " bytes"
                                         : "";
    if (!error.empty() || !read(reinterpret_cast<const u8*>(text.data()), text.size(), error)) {
        osDebugOutput(("shader cache \"" + p + "\" ignored: " + error + "\n").c_str());
        changed = true; // rebuilt and written again at exit
        return;
    }
    const size_t programs = d3d9.size() + d3d11.size() + xbox360.size() + d3d9Retail.size();
    osDebugOutput(("shader cache \"" + p + "\" read: " + std::to_string(programs) + " programs\n").c_str());
}

void ShaderCache::save(PureString path)
{
    if (qdShaderCacheFileEnabled)
        osDebugOutput(("shader cache: " + std::to_string(hits) + " programs taken from the cache, " +
                       std::to_string(compiles) + " compiled\n").c_str());
    // With nothing to store, an existing file is left in place instead of being replaced by an
    // empty cache.
    const bool any = !effects.empty() || !d3d9.empty() || !d3d11.empty() || !xbox360.empty() || !d3d9Retail.empty();
    if (qdShaderCacheFileEnabled && changed && any) {
        const std::string p(path.data ? path.data : "", path.data ? static_cast<size_t>(path.length) : 0);
        // The temporary sits beside the target, so the rename stays within one directory and a
        // failed write does not damage the old file.
        const std::string tmp = p + ".tmp";
        std::vector<u8> bytes;
        write(bytes);
        // The temporary is made new: a pipe, device or link under its name
        // is neither opened nor written through, and the file is not written.
        int fd = -1, createError = EFBIG;
        // When the bytes exceed the bound no file is created, and the preset EFBIG selects the
        // message below.
        if (bytes.size() <= kMaxFileBytes) {
            fd = osCreateTemporaryFile(tmp.c_str());
            createError = fd < 0 ? errno : 0;
        }
        bool ok = fd >= 0;
        for (size_t done = 0; ok && done < bytes.size();) {
            size_t n = 0;
            // A write may take only part of the bytes, so the loop continues from done. Zero
            // progress counts as failure, or the loop would never end.
            ok = osFileWrite(fd, bytes.data() + done, bytes.size() - done, &n) == 0 && n > 0;
            done += n;
        }
        // The close comes first in the expression so that it runs even after a failed write; its
        // own failure also prevents the rename.
        if (fd >= 0)
            ok = osFileClose(fd) == 0 && ok;
        if (!ok || std::rename(tmp.c_str(), p.c_str()) != 0) {
            // Only a temporary created by this call is removed; whatever already stood under that
            // name is left alone.
            if (fd >= 0)
                std::remove(tmp.c_str());
            osDebugOutput(("shader cache \"" + p + "\" could not be written" +
                           (createError == EEXIST  ? ": something that is not a file stands at " + tmp
                            : createError == EFBIG ? ": larger than the bound"
                                                   : std::string()) +
                           "\n").c_str());
        }
    }
    clear();
}

// Leaves the hit and compile counters as they are.
void ShaderCache::clear()
{
    effects.clear();
    d3d9.clear();
    d3d11.clear();
    xbox360.clear();
    cell.clear();
    cafe.clear();
    d3d9Retail.clear();
    spare.clear();
    prepared.clear();
    changed = false;
}

std::string qdShaderCachePath(PureString programPath)
{
    s32 cut = -1;
    for (s32 i = 0; i < programPath.length; ++i)
        if (programPath.data[i] == '/' || programPath.data[i] == '\\')
            cut = i;
    // Without a separator the bare file name is used, relative to the current directory. Otherwise
    // the last separator of either kind is replaced by a slash: "bin\app" gives "bin/" plus the
    // name, and "/app" gives "/" plus the name.
    if (cut < 0)
        return ShaderCache::kFileName;
    return std::string(programPath.data, static_cast<size_t>(cut)) + "/" + ShaderCache::kFileName;
}

} // namespace Qd
