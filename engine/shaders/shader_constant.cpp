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
        defaults->clear();
        defaults->resize(table.size());
    }
}

} // namespace Qd
