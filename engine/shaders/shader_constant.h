// One uniform parameter of a compiled program and the list operations the
// program records share (copy, same-layout test, the two serialised forms).
#pragma once
#include "engine/core/interned_string.h"
#include "engine/core/types.h"
#include "os/shader/shader_compiler.h"

#include <string>
#include <vector>

namespace Qd {

struct ShaderConstantInfo {
    InternedString name;
    u32 type = 0;           // 0..14, parameter-type numbering
    u32 parameterClass = 0; // 0..4: scalar, vector, matrix rows, matrix columns, object
    u32 registerIndex = 0;
    u32 registerCount = 0;
    u32 rows = 0;
    u32 columns = 0;

    // Equal lists: same length and, position by position, the same name,
    // type, class, rows and columns (registers are not compared).
    static bool sameLayout(const std::vector<ShaderConstantInfo>& a, const std::vector<ShaderConstantInfo>& b);
};

constexpr u32 kShaderConstantMaxType = 14;
constexpr u32 kShaderConstantMaxClass = 4;

// The records of a compile's constant table, in its order; the default-value
// array (when given) gets one buffer per record: the initial value's bytes,
// empty for a constant the source gave none.
void qdReflectConstantTableD3D9(const std::vector<OsShaderConstant>& table, std::vector<ShaderConstantInfo>& parameters,
                                std::vector<std::vector<u8>>* defaults);

// The records of a Direct3D 11 compile, read from its code: the variables of
// the constant buffers named "PerMaterial" (rows 0) and "PerObject" (rows 1)
// with byte offset and size as register index and count, then the textures
// (type 5) and samplers (type 10) with bind point and count; the default
// values all empty. False, with the reason, for code that does not reflect.
bool qdReflectShaderD3D11(const std::vector<u8>& code, std::vector<ShaderConstantInfo>& parameters,
                          std::vector<std::vector<u8>>* defaults, std::string& error);

// The parameter table of a big-endian shader object file (a 32-bit ELF
// relocatable of the console's shader compiler): the entries of section
// ".paramtab0000" that are uniform inputs, named from ".strtab", with
// registers 0 and empty default values. False, with the reason, for bytes
// that are not such a file or whose table does not fit in it.
bool qdReadCgParamTable(const u8* data, size_t size, std::vector<ShaderConstantInfo>& parameters,
                        std::vector<std::vector<u8>>* defaults, std::string& error);

} // namespace Qd
