// Precompiled programs stored in a model: code bytes and parameter records
// per program, shared by the passes that use the same code and layout.
#pragma once
#include "engine/shaders/shader_constant.h"

#include <string>
#include <vector>

namespace Qd {

struct StoredShaderProgram {
    std::vector<u8> code;
    std::vector<ShaderConstantInfo> parameters;
};

class ModelComponentCollection_ShaderProgram {
public:
    static constexpr u32 kTypeId = 0xB200;
    static constexpr const char* kTypeName = "ModelComponentCollection_ShaderProgram";

    std::vector<StoredShaderProgram> programs;

    // Replaces the entries with the body at `data` (program count, then per
    // program code size, code, parameter count, records, one reserved word).
    // Model files are outside input: a cut body or a count beyond the bytes
    // is refused (false, entries unchanged, reason in `error`); `used` is the
    // body's length on success.
    bool read(const u8* data, size_t size, size_t& used, std::string& error);
    // Appends a copy unless an entry with the same code bytes and layout exists.
    void addProgram(const std::vector<u8>& code, const std::vector<ShaderConstantInfo>& parameters);
    // Position of the entry with the same code and layout; -1 when absent
    // (a broken invariant for the caller).
    s32 indexOf(const std::vector<u8>& code, const std::vector<ShaderConstantInfo>& parameters) const;
};

} // namespace Qd
