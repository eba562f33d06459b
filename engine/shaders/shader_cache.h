// The process-wide cache of program compile outcomes, one table per target,
// and of prepared effect sources. It can be kept across runs in the file
// "shadercache4.dat" beside the program while the persistence switch is on
// (it is off unless a caller turns it on). The file is outside input: a cut or
// damaged file is refused as a whole and the cache starts empty.
#pragma once
#include "engine/core/string.h"
#include "engine/shaders/material_records.h"
#include "engine/shaders/shader_constant.h"

#include <deque>
#include <string>
#include <vector>

namespace Qd {

struct ShaderProgramEntry {
    String source;
    u32 key = 0;
    String profile;
    String entry;
    std::vector<String> macros;
    String messages;
    std::vector<u8> code;
    std::vector<ShaderConstantInfo> parameters;
    std::vector<std::vector<u8>> defaults;
};

// Carried from the file back into the file; nothing here reads the fields.
struct ShaderEffectEntry {
    String text1;
    u32 value1 = 0;
    String text2;
    u32 value2 = 0;
    std::vector<String> texts;
    String text3;
    std::vector<u8> block;
};

struct PreparedEffectSource {
    String source;
    bool ok = false;
    std::string errors; // parse messages of a source that did not prepare
    String expanded;
    std::vector<SamplerStateList> samplers;
    std::vector<MaterialTechnique> techniques;
};

enum class ShaderTarget : u8 { D3D9, D3D11, Xbox360, Cell, Cafe, D3D9Retail };

class ShaderCache {
public:
    static constexpr const char* kFileName = "shadercache4.dat";
    // The largest cache file read or written; a larger one is ignored and
    // rebuilt.
    static constexpr size_t kMaxFileBytes = size_t{64} << 20;

    std::vector<ShaderEffectEntry> effects;
    std::vector<ShaderProgramEntry> d3d9;
    std::vector<ShaderProgramEntry> d3d11;
    std::vector<ShaderProgramEntry> xbox360;
    std::vector<ShaderProgramEntry> cell;
    std::vector<ShaderProgramEntry> cafe;
    std::vector<ShaderProgramEntry> d3d9Retail;
    std::vector<ShaderProgramEntry> spare;
    std::deque<PreparedEffectSource> prepared; // entries never move: callers keep views of them
    bool changed = false;
    // Requests answered from the tables and requests compiled, this run.
    u32 hits = 0;
    u32 compiles = 0;

    std::vector<ShaderProgramEntry>& table(ShaderTarget target);

    // The entry equal in key, source, entry, profile and (unless the table
    // ignores them) macros; null when there is none.
    ShaderProgramEntry* find(ShaderTarget target, u32 key, PureString source, PureString entry, PureString profile,
                             const std::vector<String>& macros);

    // The file form of the effect and the four written program tables.
    void write(std::vector<u8>& out);
    // Replaces the effect and the four program tables with the file's, then
    // clears the changed flag; false (nothing changed) when the bytes are cut,
    // damaged or break a bound, with the reason in `error`.
    bool read(const u8* data, size_t size, std::string& error);

    // Start and exit steps: read the file when the switch is on (a missing
    // file is no error; a refused one, or one that is not a regular file or
    // is over the bound, is logged, ignored and rewritten at exit); write it
    // when the switch is on and the cache changed, through a new temporary
    // file renamed over the old one (nothing is written when something else
    // stands at the temporary's name); then free every table. Both log what
    // they did while the switch is on.
    void load(PureString path);
    void save(PureString path);
    void clear();
};

// The one cache of the process.
ShaderCache& qdShaderCache();

// Off at start; only a caller that wants the cache file turns it on.
extern bool qdShaderCacheFileEnabled;

// The program's folder (up to the last "/" or "\\" of the program path)
// joined to the cache file name with "/"; the bare name when the path has
// no separator.
std::string qdShaderCachePath(PureString programPath);

} // namespace Qd
