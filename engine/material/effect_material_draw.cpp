// Per-device pass records and the draw operations of effect materials.
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/material/material_log.h"
#include "engine/material/effect_material.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/scene/light.h"
#include "engine/scene/object_table.h"
#include "engine/scene/renderable.h"
#include "engine/scene/space.h"
#include "engine/shaders/shader_compile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Qd {
namespace {

// Builds one record per pass and device, and draws effect materials from those records. The first
// createDeviceObjects for a device turns each pass into shaders, register numbers and device
// states through buildPass, and later calls only count a further use until releaseDeviceObjects
// drops the last one. At draw time beginPass uploads parameters and sets states and shaders,
// setObjectParameters then sends the matrices and culling for an object, and endPasses replays the
// restore pass where the technique has one. A selector picks the technique, and its low four bits
// pick the pass. The opacity tests read the same parameters and records to decide when blending
// can be left off.
[[noreturn]] void fatal(const char* what)
{
    std::fprintf(stderr, "effect material: %s\n", what);
    std::abort();
}

// Indexed by the material's render-state code, so the order of the entries is the mapping: code 4
// gives CullMode, code 9 BlendOp, code 33 ColorWriteEnable. An entry of 0 has no named device
// state.
constexpr u32 kRenderStates[34] = {
    0,   GpuRs::ZEnable, GpuRs::ZFunc, GpuRs::ZWriteEnable, GpuRs::CullMode, GpuRs::AlphaBlendEnable,
    193, GpuRs::SrcBlend, GpuRs::DestBlend, GpuRs::BlendOp, GpuRs::SeparateAlphaBlendEnable, GpuRs::SrcBlendAlpha,
    GpuRs::DestBlendAlpha, GpuRs::BlendOpAlpha, GpuRs::AlphaTestEnable, GpuRs::AlphaRef, GpuRs::AlphaFunc,
    GpuRs::StencilEnable, GpuRs::TwoSidedStencilMode, GpuRs::StencilFail, GpuRs::StencilZFail, GpuRs::StencilPass,
    GpuRs::StencilFunc, GpuRs::StencilRef, GpuRs::StencilMask, GpuRs::StencilWriteMask, 186, 187, 188, 189,
    0,   0, 0, GpuRs::ColorWriteEnable};

bool equalsIgnoringCase(const InternedString& a, const char* b)
{
    const s32 n = a.length();
    // Lengths are compared first, so the loop can index both texts up to n without running past
    // either.
    if (s32(std::strlen(b)) != n)
        return false;
    for (s32 i = 0; i < n; ++i) {
        char x = a.data()[i], y = b[i];
        // Folds ASCII capitals only, so the result doesn't depend on the locale.
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool equalsText(const InternedString& a, const char* b, s32 n)
{
    // The n == 0 test keeps memcmp away from the data pointer of an empty string.
    return a.length() == n && (n == 0 || std::memcmp(a.data(), b, size_t(n)) == 0);
}

// Whether a constant's name binds parameter p.
bool matches(const ShaderConstantInfo& c, const EffectMaterial::Parameter& p)
{
    if (c.name == p.name)
        return true;
    // Only type 8, the texture parameters, may bind under a derived sampler name; the other types
    // need the exact name.
    if (p.type != 8)
        return false;
    const s32 n = p.name.length();
    std::string want(p.name.data() ? p.name.data() : "", size_t(n));
    // A texture parameter "Diffuse" also feeds a constant called "DiffuseSampler"; the 7 is the
    // length of "Sampler".
    if (equalsText(c.name, (want + "Sampler").data(), n + 7))
        return true;
    // A trailing "Texture" may be replaced as well as extended: "DiffuseTexture" feeds
    // "DiffuseTextureSampler" through the test above and "DiffuseSampler" through this one.
    if (n >= 7 && want.compare(size_t(n - 7), 7, "Texture") == 0) {
        const std::string stem = want.substr(0, size_t(n - 7)) + "Sampler";
        return equalsText(c.name, stem.data(), s32(stem.size()));
    }
    return false;
}

void matchStage(const std::vector<ShaderConstantInfo>& constants, s32 stage,
                const std::vector<EffectMaterial::Parameter>& parameters, PassDeviceRecord& r)
{
    for (const ShaderConstantInfo& c : constants) {
        bool done = false;
        // The first matching parameter takes the constant and ends the search, so the order of the
        // parameter table decides between two candidates.
        for (size_t i = 0; i < parameters.size() && !done; ++i) {
            if (matches(c, parameters[i])) {
                // Registers are stored in pairs, vertex then pixel: parameter 3 has its vertex
                // register at index 6 and its pixel register at index 7. The vector must already
                // hold two entries per parameter, which buildPass sees to.
                r.parameterRegisters[2 * i + size_t(stage)] = s32(c.registerIndex);
                done = true;
            }
        }
        // Parameters come before semantics: a material parameter named "World" takes that
        // constant, and the object's world matrix is then not sent to it.
        if (done)
            continue;
        // Runs parallel to the fields array below, entry by entry. "WorldViewProjection" and
        // "WorldViewProj" are two spellings of one semantic, which is why there are ten names for
        // nine semantics.
        static const char* const names[] = {"World",          "WorldInverseTranspose", "WorldView",
                                            "WorldViewInverse", "WorldViewProjection",  "WorldViewProj",
                                            "WorldCameraPosition", "ViewInverse",       "ViewProjection",
                                            "WorldViewThirdRow"};
        static const MaterialSemantic fields[] = {
            MaterialSemantic::World,          MaterialSemantic::WorldInverseTranspose, MaterialSemantic::WorldView,
            MaterialSemantic::WorldViewInverse, MaterialSemantic::WorldViewProjection,
            MaterialSemantic::WorldViewProjection, MaterialSemantic::WorldCameraPosition,
            MaterialSemantic::ViewInverse,    MaterialSemantic::ViewProjection, MaterialSemantic::WorldViewThirdRow};
        for (s32 k = 0; k < 10; ++k) {
            if (equalsIgnoringCase(c.name, names[k])) {
                r.semantic[s32(fields[k])][stage] = s16(c.registerIndex);
                // The world matrix is the one semantic whose size is taken from the shader, so a
                // program that declares three registers is sent three and not four.
                if (fields[k] == MaterialSemantic::World)
                    r.worldCount[stage] = u8(c.registerCount);
                break;
            }
        }
    }
}

void upload(RenderDevice& device, s32 stage, s32 reg, const float* data, u32 registers)
{
    // A negative register means the stage doesn't use the value, so callers can pass both stages'
    // registers without testing them.
    if (reg < 0)
        return;
    if (stage == 0)
        device.direct()->setVertexShaderConstants(u32(reg), data, registers);
    else
        device.direct()->setPixelShaderConstants(u32(reg), data, registers);
}

void transposed(const Matrix_float& m, float out[16])
{
    // Matrices keep their translation in row 3, so transposing moves it into the fourth component
    // of the first three registers: out[3], out[7] and out[11].
    for (s32 r = 0; r < 4; ++r)
        for (s32 c = 0; c < 4; ++c)
            out[4 * r + c] = m.m[c][r];
}

void asStored(const Matrix_float& m, float out[16]) { std::memcpy(out, m.m, 64); }

// The pass's blending from its device states. "Over" is source alpha (or
// one, premultiplied) over the target with one blend for colour and alpha:
// an opaque source then replaces the target, colour and alpha alike.
void classifyStates(PassDeviceRecord& r)
{
    bool blending = false, separate = false, other = false;
    // The operation starts as Add so that a pass which names only its two blend factors can still
    // count as "over".
    u32 source = 0, destination = 0, op = GpuBlendOp::Add;
    // A state listed twice keeps its last value, which agrees with beginPass setting the states in
    // list order.
    for (const StatePair& s : r.renderStates) {
        switch (s.id) {
        case GpuRs::AlphaBlendEnable: blending = s.value != 0; break;
        case GpuRs::SrcBlend: source = s.value; break;
        case GpuRs::DestBlend: destination = s.value; break;
        case GpuRs::BlendOp: op = s.value; break;
        case GpuRs::SeparateAlphaBlendEnable: separate = s.value != 0; break;
        // The separate alpha factors decide nothing here: they matter only with separate alpha
        // blending enabled, and that alone already rules out "over".
        case GpuRs::SrcBlendAlpha: case GpuRs::DestBlendAlpha: case GpuRs::BlendOpAlpha: break;
        // Any further state, depth writing and alpha test included, clears onlyBlendStates and so
        // keeps the pass out of opaqueDraw and listDepthTest.
        default: other = true; break;
        }
    }
    const bool over = (source == GpuBlend::SrcAlpha || source == GpuBlend::One) &&
                      destination == GpuBlend::InvSrcAlpha && op == GpuBlendOp::Add && !separate;
    r.blend = !blending ? PassDeviceRecord::kBlendOff : over ? PassDeviceRecord::kBlendOver : PassDeviceRecord::kBlendOther;
    r.onlyBlendStates = !other;
}

} // namespace

// Codes past the table give 0, the same as its empty entries.
u32 qdMaterialRenderState(u32 code) { return code < 34 ? kRenderStates[code] : 0; }

u32 qdMaterialRenderStateValue(u32 code, u32 value)
{
    // Codes 9 and 13 are BlendOp and BlendOpAlpha, whose operations are numbered in another order
    // on the device: 3 becomes 4, 4 becomes 5 and 5 becomes 3. Values from 6 up pass through
    // unchanged.
    if (code == 9 || code == 13) {
        static const u32 ops[6] = {0, 1, 2, 4, 5, 3};
        return value < 6 ? ops[value] : value;
    }
    return value;
}

u32 qdMaterialSamplerState(u32 code)
{
    static const u32 states[10] = {0,
                                   GpuSamp::AddressU,
                                   GpuSamp::AddressV,
                                   GpuSamp::AddressW,
                                   GpuSamp::MagFilter,
                                   GpuSamp::MinFilter,
                                   GpuSamp::MipFilter,
                                   GpuSamp::MipMapLodBias,
                                   GpuSamp::MaxMipLevel,
                                   GpuSamp::MaxAnisotropy};
    return code < 10 ? states[code] : 0;
}

u32 qdMaterialSamplerStateValue(u32 code, u32 value)
{
    // Codes 4 to 6 are the magnification, minification and mip filters. Material values 1 to 4
    // become 0 to 3, and anything outside that range becomes 0.
    if (code >= 4 && code <= 6) {
        const u32 filter = value >= 1 && value <= 4 ? value - 1 : 0;
        // Anisotropic filtering is not passed on for magnification, which falls back to linear;
        // the minification and mip filters keep it.
        return code == 4 && filter == GpuFilter::Anisotropic ? GpuFilter::Linear : filter;
    }
    return value;
}

EffectMaterial::DeviceEntry* EffectMaterial::entryFor(const RenderDevice& device) const
{
    // The pointer returned points into m_devices, so it must not be kept across a call that adds
    // or erases an entry.
    for (const DeviceEntry& e : m_devices)
        if (e.device == &device)
            return const_cast<DeviceEntry*>(&e);
    return nullptr;
}

s32 EffectMaterial::deviceUses(const RenderDevice& device) const
{
    const DeviceEntry* e = entryFor(device);
    return e ? e->uses : 0;
}

// Fills one record: shaders first, then register numbers, then states. The order matters for
// targets other than the retail one, because their constant lists are filled by compiling and
// matchStage reads those lists. Returns false when a stage failed to compile, but still completes
// the rest of the record.
bool EffectMaterial::buildPass(RenderDevice& device, u32 key, Pass& pass, PassDeviceRecord& r)
{
    bool ok = true;
    // The semantic array has no initialiser of its own, so each register is marked unused here
    // before matchStage sets the ones found.
    for (auto& s : r.semantic)
        s[0] = s[1] = -1;
    // Two entries per parameter, all unused at first. uploadParameters indexes this vector by
    // parameter position, so the parameter count must not grow while the record lives.
    r.parameterRegisters.assign(parameters.size() * 2, -1);
    // The retail target carries finished programs and their constant lists in the pass; other
    // targets are compiled from the expanded source for each device.
    if (targetKind == kTargetRetail) {
        if (!pass.vertexProgram.empty())
            r.vertexShader = device.getVertexShader(pass.vertexProgram.bytes, size_t(pass.vertexProgram.size));
        if (!pass.pixelProgram.empty())
            r.pixelShader = device.getPixelShader(pass.pixelProgram.bytes, size_t(pass.pixelProgram.size));
    } else {
        for (s32 stage = 0; stage < 2; ++stage) {
            const InternedString& entry = stage == 0 ? pass.vertexEntry : pass.pixelEntry;
            const InternedString& profile = stage == 0 ? pass.vertexProfile : pass.pixelProfile;
            std::vector<ShaderConstantInfo>& constants = stage == 0 ? pass.vertexConstants : pass.pixelConstants;
            // The list belongs to the pass and not to the record, so it is emptied before the
            // compile to keep an earlier device's constants from being matched again.
            constants.clear();
            // A pass without an entry point for this stage keeps a null shader and an empty
            // constant list, and that is not counted as a failure.
            if (entry.length() == 0)
                continue;
            std::vector<u8> code;
            String messages;
            qdCompileProgramD3D9({}, code, D3D9CompileMode::Plain, key, constants, nullptr, messages,
                                 expandedSource.getPureString(), entry.getPureString(), profile.getPureString());
            if (code.empty()) {
                // Model data the compiler refuses: the pass draws without
                // that stage rather than the program stopping.
                const PureString materialName = name.getPureString();
                const PureString passName = pass.name.getPureString();
                const PureString entryName = entry.getPureString();
                qdLogSectionMaterial.log3(PureString("Material %n: pass %n does not compile for %n", 45),
                                          qdArg(materialName), qdArg(passName), qdArg(entryName));
                ok = false;
                continue;
            }
            if (stage == 0)
                r.vertexShader = device.getVertexShader(code.data(), code.size());
            else
                r.pixelShader = device.getPixelShader(code.data(), code.size());
        }
    }
    // Joint registers are looked for among the vertex constants only and by exact spelling.
    // jointRegisters later hands them to the caller, with -1 for those not found.
    for (const ShaderConstantInfo& c : pass.vertexConstants) {
        if (equalsText(c.name, "jointMatrices", 13))
            r.jointMatrices = s16(c.registerIndex);
        else if (equalsText(c.name, "jointQuaternions", 16))
            r.jointQuaternions = s16(c.registerIndex);
        else if (equalsText(c.name, "jointTranslations", 17))
            r.jointTranslations = s16(c.registerIndex);
    }
    matchStage(pass.vertexConstants, 0, parameters, r);
    matchStage(pass.pixelConstants, 1, parameters, r);

    const bool retail = targetKind == kTargetRetail;
    const std::vector<StatePair>& states = retail ? pass.renderStates : pass.derivedRenderStates;
    const std::vector<SamplerList>& samplers = retail ? samplerLists : derivedSamplerLists;
    size_t first = 0;
    r.cull = PassDeviceRecord::kCullNotSet;
    // Culling is taken out of the list because it depends on whether the object is mirrored, and
    // setObjectParameters decides it per object. Only a cull state at the first position is
    // recognised.
    if (!states.empty() && states[0].id == 4) {
        r.cull = states[0].value;
        first = 1;
    }
    r.renderStates.clear();
    for (size_t i = first; i < states.size(); ++i)
        r.renderStates.push_back(
            {qdMaterialRenderState(states[i].id), qdMaterialRenderStateValue(states[i].id, states[i].value)});
    r.setsBlend = r.setsDepthWrite = false;
    // Reads the converted list, so the comparison is between device states and not material codes.
    // beginPass sets a default for whichever of the two is missing.
    for (const StatePair& s : r.renderStates) {
        r.setsBlend = r.setsBlend || s.id == GpuRs::AlphaBlendEnable;
        r.setsDepthWrite = r.setsDepthWrite || s.id == GpuRs::ZWriteEnable;
    }
    classifyStates(r);
    // Starts true, so a pixel program without samplers qualifies. One sampler that no type 8
    // parameter feeds makes it false, since drawsOpaque could not know what that sampler reads.
    r.samplersFromParameters = true;
    for (const ShaderConstantInfo& c : pass.pixelConstants) {
        // Constant types 10 to 14 are treated as samplers; the loop below uses the same range.
        if (c.type < 10 || c.type > 14)
            continue;
        bool fed = false;
        for (size_t i = 0; i < parameters.size() && !fed; ++i)
            fed = parameters[i].type == 8 && r.parameterRegisters[2 * i + 1] == s32(c.registerIndex);
        r.samplersFromParameters = r.samplersFromParameters && fed;
    }
    r.samplerStates.clear();
    for (const ShaderConstantInfo& c : pass.pixelConstants) {
        if (c.type < 10 || c.type > 14)
            continue;
        // Sampler states are tied to a sampler by name, and the constant supplies the register. If
        // several lists share the name, their states are appended in list order and the later ones
        // win when set.
        for (const SamplerList& l : samplers) {
            if (l.name != c.name)
                continue;
            for (const StatePair& p : l.pairs)
                r.samplerStates.push_back({c.registerIndex, qdMaterialSamplerState(p.id),
                                           qdMaterialSamplerStateValue(p.id, p.value)});
        }
    }
    return ok;
}

bool EffectMaterial::createDeviceObjects(RenderDevice& device)
{
    DeviceEntry* e = entryFor(device);
    if (e == nullptr) {
        m_devices.push_back({});
        e = &m_devices.back();
        e->device = &device;
    }
    // Only the use that takes the count from 0 to 1 builds anything. Later calls return true even
    // if the first build reported a failed compile.
    if (e->uses++ > 0)
        return true;
    qdHashState h;
    qdHashInit(h);
    if (expandedSource.length() > 0)
        qdHashUpdate(expandedSource.data(), h, size_t(expandedSource.length()));
    // One key for the whole source, computed once and handed to each compile of this material.
    const u32 key = qdHashFinish(h);
    bool ok = true;
    e->techniques.resize(techniques.size());
    for (size_t t = 0; t < techniques.size(); ++t) {
        e->techniques[t].resize(techniques[t].passes.size());
        // buildPass stands on the left of && so that the remaining passes are still built after
        // one has failed.
        for (size_t p = 0; p < techniques[t].passes.size(); ++p)
            ok = buildPass(device, key, techniques[t].passes[p], e->techniques[t][p]) && ok;
    }
    return ok;
}

void EffectMaterial::releaseDeviceObjects(RenderDevice& device)
{
    for (size_t i = 0; i < m_devices.size(); ++i) {
        DeviceEntry& e = m_devices[i];
        if (e.device != &device || e.uses == 0)
            continue;
        // Other users remain, so the records and shaders stay as they are.
        if (--e.uses > 0)
            return;
        // Each record holds its own reference from getVertexShader or getPixelShader, so each is
        // released once, even where two passes got the same shader.
        for (auto& technique : e.techniques)
            for (PassDeviceRecord& r : technique) {
                if (r.vertexShader)
                    device.releaseVertexShader(r.vertexShader);
                if (r.pixelShader)
                    device.releasePixelShader(r.pixelShader);
            }
        // Erasing shifts the later entries, which is harmless because the loop ends here.
        m_devices.erase(m_devices.begin() + std::ptrdiff_t(i));
        return;
    }
}

void EffectMaterial::releaseRecords()
{
    while (!m_devices.empty()) {
        // Forces the count to 1 so that the release below drops the last use and erases the entry,
        // however many uses were left. Without this the loop would not end.
        m_devices.back().uses = 1;
        releaseDeviceObjects(*m_devices.back().device);
    }
}

const PassDeviceRecord* EffectMaterial::passRecord(const RenderDevice& device, u32 selector) const
{
    const DeviceEntry* e = entryFor(device);
    const Technique* t = selectedTechnique(selector);
    if (e == nullptr || t == nullptr)
        return nullptr;
    // The technique's position comes from pointer distance, which relies on selectedTechnique
    // returning an element of the techniques vector.
    const size_t ti = size_t(t - techniques.data());
    // The low four bits of the selector are the pass number, so passes 0 to 15 can be addressed.
    const size_t pi = selector & 15;
    if (ti >= e->techniques.size() || pi >= e->techniques[ti].size())
        return nullptr;
    return &e->techniques[ti][pi];
}

s32 EffectMaterial::sortClass() const
{
    // Multiplying by 4 leaves room for the blended step between neighbouring priorities: priority
    // 3 gives 12, or 13 when the default technique blends. The allowed priorities give -32768 to
    // 32765, which fits 16 bits.
    s32 c = sortPriority * 4;
    if (defaultTechnique >= 0 && size_t(defaultTechnique) < techniques.size() &&
        (techniques[size_t(defaultTechnique)].flags & kTechniqueBlended) != 0)
        c += 1;
    return c;
}

u32 EffectMaterial::stateKeyFor()
{
    // The parameter hash is refreshed only when a parameter has changed, so it has to happen
    // before the key is put together.
    if (flags & kFlagParametersChanged)
        updateParameterHash();
    // The sort group takes the top 10 bits and the hash the lower 22. Group 5 with hash 0x12345678
    // gives 0x1745678. Different parameters can share a key, so equal keys alone don't prove equal
    // values.
    stateKey = (u32(sortGroup) << 22) | (parameterHash & 0x3FFFFFu);
    return stateKey;
}

s32 EffectMaterial::passCount(u32 selector) const
{
    // An alpha within 0.001 of zero means there is nothing to see, so no pass is drawn. The raw
    // value is tested, without the intensity.
    if (alphaParameter >= 0 && std::fabs(parameters[size_t(alphaParameter)].valueFloat(0)) < 0.001f)
        return 0;
    const Technique* t = selectedTechnique(selector);
    if (t == nullptr)
        return 0;
    s32 n = s32(t->passes.size());
    // The last pass of such a technique only restores states and is not drawn: with three passes
    // the count is 2, and endPasses replays pass 2.
    if ((t->flags & kTechniqueRestorePass) != 0 && n > 0)
        --n;
    return n;
}

// Sends each parameter the pass uses, converted by its type, to whichever stages have a register
// for it. Nodes and lights are read at this moment, so their movement shows without marking the
// material changed.
void EffectMaterial::uploadParameters(RenderDevice& device, const PassDeviceRecord& r)
{
    for (size_t i = 0; i < parameters.size(); ++i) {
        const s32 vr = r.parameterRegisters[2 * i];
        const s32 pr = r.parameterRegisters[2 * i + 1];
        if (vr < 0 && pr < 0)
            continue;
        const Parameter& p = parameters[i];
        float v[16] = {};
        u32 registers = 1;
        switch (p.type) {
        case 0:
            continue;
        case 1:
            v[0] = p.valueFloat(0) * p.intensity;
            break;
        case 2: case 13: case 14:
            for (s32 k = 0; k < 4; ++k)
                v[k] = p.valueFloat(k) * p.intensity;
            break;
        // Type 5 is sent transposed (v[1] comes from word 4) and type 6 as stored. Neither is
        // scaled by the intensity.
        case 5:
            for (s32 row = 0; row < 4; ++row)
                for (s32 c = 0; c < 4; ++c)
                    v[4 * row + c] = p.valueFloat(4 * c + row);
            registers = 4;
            break;
        case 6:
            std::memcpy(v, p.value, 64);
            registers = 4;
            break;
        // For a texture the pixel register is a sampler number. With no texture set, the sampler
        // keeps whatever was bound before.
        case 8:
            if (p.texture != nullptr && pr >= 0)
                device.direct()->setTexture(u32(pr), device.deviceTexture(p.texture->slot));
            continue;
        // Type 9 sends row 2 of the node's world matrix, an axis, with w = 0; type 11 sends row 3,
        // the position, with w = 1. Without a node nothing is sent and the register keeps its old
        // contents.
        case 9: case 11: {
            if (p.node == nullptr)
                continue;
            const Matrix_float& w = p.node->getWorldMatrix();
            const s32 row = p.type == 9 ? 2 : 3;
            v[0] = w.m[row][0];
            v[1] = w.m[row][1];
            v[2] = w.m[row][2];
            v[3] = p.type == 9 ? 0.0f : 1.0f;
            break;
        }
        case 10:
            if (p.light == nullptr)
                continue;
            for (s32 k = 0; k < 3; ++k)
                v[k] = p.light->diffuse[k] * p.light->lightValue;
            break;
        // A light's colour multiplied by another parameter, whose index is in word 1 and must lie
        // within the table. Neither parameter's intensity is applied.
        case 12: {
            if (p.light == nullptr)
                continue;
            const Parameter& other = parameters[p.value[1]];
            for (s32 k = 0; k < 3; ++k)
                v[k] = p.light->diffuse[k] * p.light->lightValue * other.valueFloat(k);
            break;
        }
        // Types 3, 4 and 7 end here, but only when the pass has a register for them; unused ones
        // were skipped above.
        default:
            fatal("parameter type that has no upload reached a draw");
        }
        upload(device, 0, vr, v, registers);
        upload(device, 1, pr, v, registers);
    }
}

// Makes a pass current on the device. The defaults for blending and depth writing come before the
// pass's own states, and the opaque override comes after them, since the last value set is the one
// that holds. Returns null, with nothing set, when there is no record.
const PassDeviceRecord* EffectMaterial::beginPass(RenderDevice& device, u32 selector)
{
    const PassDeviceRecord* r = passRecord(device, selector);
    if (r == nullptr)
        return nullptr;
    uploadParameters(device, *r);
    if (!r->setsBlend)
        device.setRenderState(GpuRs::AlphaBlendEnable, 0);
    if (!r->setsDepthWrite)
        device.setRenderState(GpuRs::ZWriteEnable, 1);
    for (const StatePair& s : r->renderStates)
        device.setRenderState(s.id, s.value);
    // Blending an opaque source gives the source: skip the target's read.
    if (r->blend == PassDeviceRecord::kBlendOver && drawsOpaque(device, *r, selector))
        device.setRenderState(GpuRs::AlphaBlendEnable, 0);
    for (const PassDeviceRecord::SamplerState& s : r->samplerStates)
        device.setSamplerState(s.sampler, s.state, s.value);
    device.direct()->setVertexShader(r->vertexShader);
    device.direct()->setPixelShader(r->pixelShader);
    return r;
}

void EffectMaterial::setObjectParameters(RenderContext& context, const PassDeviceRecord& r, const Matrix_float& world,
                                         const Matrix_float& worldView, const Matrix_float& worldViewProjection,
                                         u32 objectFlags)
{
    RenderDevice& device = context.device();
    const bool mirrored = (objectFlags & kMirrored) != 0;
    u32 cull = r.cull;
    // Mirroring reverses the winding of triangles, so the culled side swaps with it. A pass that
    // culls neither winding keeps its value, mirrored or not.
    if (cull == PassDeviceRecord::kCullNotSet)
        cull = mirrored ? GpuCull::Ccw : GpuCull::Cw;
    else if (mirrored && (cull == GpuCull::Cw || cull == GpuCull::Ccw))
        cull = cull == GpuCull::Cw ? GpuCull::Ccw : GpuCull::Cw;
    device.setRenderState(GpuRs::CullMode, cull);

    auto used = [&](MaterialSemantic s) { return r.semantic[s32(s)][0] >= 0 || r.semantic[s32(s)][1] >= 0; };
    auto send = [&](MaterialSemantic s, const float* v, u32 registers) {
        // The register count passed by the caller is ignored for World, which uses the count each
        // stage declared.
        upload(device, 0, r.semantic[s32(s)][0], v, s == MaterialSemantic::World ? r.worldCount[0] : registers);
        upload(device, 1, r.semantic[s32(s)][1], v, s == MaterialSemantic::World ? r.worldCount[1] : registers);
    };
    float v[16];
    const Matrix_float& camera = context.cameraWorld();
    if (used(MaterialSemantic::World)) {
        transposed(world, v);
        send(MaterialSemantic::World, v, 4);
    }
    // Inverting is the costly step, so it is done once for both semantics and skipped when neither
    // is used.
    if (used(MaterialSemantic::WorldInverseTranspose) || used(MaterialSemantic::WorldViewInverse)) {
        Matrix_float inverse;
        world.invert(inverse);
        if (used(MaterialSemantic::WorldInverseTranspose)) {
            transposed(inverse, v);
            send(MaterialSemantic::WorldInverseTranspose, v, 4);
        }
        if (used(MaterialSemantic::WorldViewInverse)) {
            Matrix_float m;
            // The inverse of world times view is the inverse view times the inverse world, and the
            // camera's world matrix serves as the inverse view.
            m.multiply(camera, inverse);
            asStored(m, v);
            send(MaterialSemantic::WorldViewInverse, v, 4);
        }
    }
    if (used(MaterialSemantic::WorldView)) {
        asStored(worldView, v);
        send(MaterialSemantic::WorldView, v, 3);
    }
    if (used(MaterialSemantic::WorldViewProjection)) {
        transposed(worldViewProjection, v);
        send(MaterialSemantic::WorldViewProjection, v, 4);
    }
    if (used(MaterialSemantic::WorldCameraPosition)) {
        // Row 3 of the camera's world matrix is its position; 16 bytes are its four floats.
        std::memcpy(v, camera.m[3], 16);
        send(MaterialSemantic::WorldCameraPosition, v, 1);
    }
    if (used(MaterialSemantic::ViewInverse)) {
        transposed(camera, v);
        send(MaterialSemantic::ViewInverse, v, 3);
    }
    if (used(MaterialSemantic::ViewProjection)) {
        Matrix_float m;
        m.multiply(context.view(), context.projection());
        asStored(m, v);
        send(MaterialSemantic::ViewProjection, v, 4);
    }
    if (used(MaterialSemantic::WorldViewThirdRow)) {
        // Column 2 of the world-view matrix. The dot product of this register with an object-space
        // point (x, y, z, 1) gives the point's view-space z.
        v[0] = worldView.m[0][2];
        v[1] = worldView.m[1][2];
        v[2] = worldView.m[2][2];
        v[3] = worldView.m[3][2];
        send(MaterialSemantic::WorldViewThirdRow, v, 1);
    }
}

void EffectMaterial::endPasses(RenderDevice& device, u32 selector)
{
    const Technique* t = selectedTechnique(selector);
    if (t == nullptr || (t->flags & kTechniqueRestorePass) == 0 || t->passes.empty())
        return;
    // Keeps the variant bits and replaces the pass number with the last pass: selector 0x21 with
    // four passes becomes 0x23. Only that pass's render states are replayed, not its shaders or
    // parameters.
    const PassDeviceRecord* r = passRecord(device, (selector & 0xF0u) | u32(t->passes.size() - 1));
    if (r == nullptr)
        return;
    for (const StatePair& s : r->renderStates)
        device.setRenderState(s.id, s.value);
}

bool EffectMaterial::drawsOpaque(const RenderDevice& device, const PassDeviceRecord& r, u32 selector)
{
    if (r.blend == PassDeviceRecord::kBlendOff)
        return true;
    const Technique* t = selectedTechnique(selector);
    if (r.blend != PassDeviceRecord::kBlendOver || t == nullptr || (t->flags & kTechniqueOpaqueWhenSolid) == 0 ||
        !r.samplersFromParameters)
        return false;
    resolveOpacityParameters();
    const s32 n = s32(parameters.size());
    if (m_colourParameter < 0 || m_colourParameter >= n)
        return false;
    const Parameter& colour = parameters[size_t(m_colourParameter)];
    // Written as a negated >= so that an alpha that is not a number counts as not opaque. The
    // intensity is included because the upload multiplies by it too.
    if (colour.type != 2 || !(colour.valueFloat(3) * colour.intensity >= 1.0f) || !fadesShowEverything())
        return false;
    // Only textures this pass samples matter. One that is missing, not known to be opaque, or not
    // on the device keeps blending on.
    for (size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& p = parameters[i];
        if (p.type == 8 && r.parameterRegisters[2 * i + 1] >= 0 &&
            (p.texture == nullptr || p.texture->opaqueTexels != 1 || device.deviceTexture(p.texture->slot) == nullptr))
            return false;
    }
    return true;
}

void EffectMaterial::resolveOpacityParameters() const
{
    // The lookup by name is done once, even when a name is absent. The indices are not looked up
    // again if the table changes, so the users of them check the bounds themselves.
    if (m_opacityResolved)
        return;
    m_colourParameter = findParameter(PureString("color", 5));
    m_fadeParameters[0] = findParameter(PureString("fadeHorizontal", 14));
    m_fadeParameters[1] = findParameter(PureString("fadeVertical", 12));
    m_opacityResolved = true;
}

bool EffectMaterial::fadesShowEverything() const
{
    resolveOpacityParameters();
    const s32 n = s32(parameters.size());
    // A fade shows everything when both of its bands are 0 or less at every
    // point: constant (no slope) and not positive, as the shader sees them
    // (a value that is not a number fails every test, so it is never taken
    // for one that shows everything).
    for (const s32 f : m_fadeParameters) {
        // A material without this fade has nothing that could hide part of the picture.
        if (f < 0)
            continue;
        if (f >= n)
            return false;
        const Parameter& fade = parameters[size_t(f)];
        // Words 1 and 2 must be zero and words 0 and 3 at most zero, each after scaling: (-1, 0,
        // 0, -2) shows everything, (0, 0, 0, 0.5) does not.
        if (fade.type != 2 || !(fade.valueFloat(1) * fade.intensity == 0.0f) ||
            !(fade.valueFloat(2) * fade.intensity == 0.0f) || !(fade.valueFloat(0) * fade.intensity <= 0.0f) ||
            !(fade.valueFloat(3) * fade.intensity <= 0.0f))
            return false;
    }
    return true;
}

bool EffectMaterial::colourIsWhite() const
{
    resolveOpacityParameters();
    if (m_colourParameter < 0 || m_colourParameter >= s32(parameters.size()))
        return false;
    const Parameter& colour = parameters[size_t(m_colourParameter)];
    if (colour.type != 2)
        return false;
    // Exact comparison is intended: the untinted technique leaves the colour out, so anything but
    // 1 would change the picture.
    for (s32 k = 0; k < 4; ++k)
        if (!(colour.valueFloat(k) * colour.intensity == 1.0f))
            return false;
    return true;
}

// Finds a cheaper technique that gives the same picture as the default one for the current
// parameter values, or -1. defaultTechnique must be a valid index. The answer can change from
// frame to frame, as it depends on colour and fades.
s32 EffectMaterial::lighterTechnique() const
{
    const Technique& d = techniques[size_t(defaultTechnique)];
    if ((d.flags & kTechniqueOpaqueWhenSolid) == 0 || techniques.size() < 2)
        return -1;
    s32 unfaded = -1, untinted = -1;
    for (size_t t = 0; t < techniques.size(); ++t) {
        const Technique& x = techniques[t];
        // A variant draws as many passes as the default technique.
        if (x.passes.size() != d.passes.size() || (x.flags & kTechniqueRestorePass) != (d.flags & kTechniqueRestorePass))
            continue;
        if ((x.flags & kTechniqueUntinted) != 0 && untinted < 0)
            untinted = s32(t);
        else if ((x.flags & kTechniqueUnfaded) != 0 && unfaded < 0)
            unfaded = s32(t);
    }
    // Both kinds of variant leave the fades out, so neither may stand in while a fade hides
    // something.
    if ((unfaded < 0 && untinted < 0) || !fadesShowEverything())
        return -1;
    // Untinted is preferred but also needs a white colour. Otherwise the unfaded one is used,
    // which may itself be -1.
    if (untinted >= 0 && colourIsWhite())
        return untinted;
    return unfaded;
}

// ---- The render list's view.

bool EffectMaterial::sameParameters(const DrawMaterial& other) const
{
    // A draw material of another class gives null here and never counts as equal.
    const auto* o = dynamic_cast<const EffectMaterial*>(&other);
    return o != nullptr && equalParameterValues(*this, *o);
}

bool EffectMaterial::alphaValue(float& value) const
{
    if (alphaParameter < 0 || size_t(alphaParameter) >= parameters.size())
        return false;
    value = parameters[size_t(alphaParameter)].valueFloat(0);
    return true;
}

s32 EffectMaterial::passCount(RenderContext&, u32 selector) { return passCount(selector); }

void* EffectMaterial::beginPass(RenderContext& context, u32 passValue)
{
    // The render list carries the pass state as a plain void pointer. The record still belongs to
    // this material, and apply and jointRegisters only read it.
    return const_cast<PassDeviceRecord*>(beginPass(context.device(), passValue));
}

void EffectMaterial::apply(RenderContext& context, void* passState, const Fp::RenderTransforms& t, u32 objectFlags)
{
    // No record on this device (not created, or the selector is outside the
    // techniques): the pass set nothing, so nothing of it is drawn right.
    if (passState == nullptr)
        return;
    setObjectParameters(context, *static_cast<const PassDeviceRecord*>(passState), t.world, t.worldView,
                        t.worldViewProjection, objectFlags);
}

void EffectMaterial::endPasses(RenderContext& context, u32 passValue) { endPasses(context.device(), passValue); }

bool EffectMaterial::opaqueDraw(RenderContext& context, u32 selector)
{
    const s32 passes = passCount(selector);
    if (passes == 0)
        return true; // draws nothing
    const Technique* t = selectedTechnique(selector);
    // Several passes or a restore pass could not be drawn as one plain opaque draw, so they are
    // refused whatever their blending.
    if (passes != 1 || t == nullptr || (t->flags & kTechniqueRestorePass) != 0)
        return false;
    const PassDeviceRecord* r = passRecord(context.device(), selector);
    return r != nullptr && r->onlyBlendStates && drawsOpaque(context.device(), *r, selector);
}

bool EffectMaterial::listDepthTest(RenderContext& context, u32 selector)
{
    // A material that draws nothing gives false here, whereas opaqueDraw gives true for it.
    if (passCount(selector) != 1)
        return false;
    const Technique* t = selectedTechnique(selector);
    if (t == nullptr || (t->flags & kTechniqueRestorePass) != 0)
        return false;
    const PassDeviceRecord* r = passRecord(context.device(), selector);
    return r != nullptr && r->onlyBlendStates;
}

void EffectMaterial::jointRegisters(const void* passState, s32 out[3]) const
{
    const auto* r = static_cast<const PassDeviceRecord*>(passState);
    out[0] = r != nullptr ? r->jointMatrices : -1;
    out[1] = r != nullptr ? r->jointQuaternions : -1;
    out[2] = r != nullptr ? r->jointTranslations : -1;
}

// The result is dropped because a failed compile has already been logged and the pass can still be
// drawn without that stage.
void EffectMaterial::createDeviceObjects(RenderDevice& device, bool) { (void)createDeviceObjects(device); }

void EffectMaterial::retarget(Fp::ObjectTable& source, Fp::ObjectTable& copy)
{
    const std::vector<Fp::Space*> oldList(source.spaces.begin(), source.spaces.end());
    const std::vector<Fp::Space*> newList(copy.spaces.begin(), copy.spaces.end());
    remapNodes(oldList, newList);
}

const char* EffectMaterial::materialName(s32& length) const
{
    // A null name reports length 0, so callers should go by the length and not expect usable text
    // at the pointer.
    length = name.isNull() ? 0 : name.length();
    return name.data();
}

} // namespace Qd
