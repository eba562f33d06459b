#include "engine/shaders/shader_constant.h"

namespace Qd {

bool ShaderConstantInfo::sameLayout(const std::vector<ShaderConstantInfo>& a, const std::vector<ShaderConstantInfo>& b)
{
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
    if (defaults) {
        defaults->clear();
        defaults->resize(parameters.size());
    }
    return true;
}

} // namespace Qd
