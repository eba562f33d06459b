/*
 * Builds a material for one target from effect source in two steps. The first expands the source
 * under the target's macros, parses samplers and techniques from it, compiles the stages of every
 * pass and swaps the new techniques in only once all of them succeeded. The second lays the
 * description's flags, variants and parameter values over that result. It reads the constants the
 * first step stored in the passes, so the order is fixed. Failures return false with text appended
 * to messages, except a reference to an object absent from the object list, which is fatal.
 */
#include "engine/material/material_target_compile.h"

#include "engine/core/exception.h"
#include "engine/core/hash.h"
#include "engine/material/program_code.h"
#include "engine/render/texture.h"
#include "engine/shaders/ctr_program.h"
#include "engine/shaders/effect_parser.h"
#include "engine/shaders/preprocessor.h"
#include "engine/shaders/shader_compile.h"
#include "os/core/debug.h"

#include <cstring>

namespace Qd {

namespace {

// One target's macro settings. Macros in neither list get no resolveMacro call: the Ps3 row, for
// instance, does not mention QD_D3D11.
struct TargetRow {
    MaterialTarget target;
    std::vector<const char*> defined;
    std::vector<const char*> undefined;
};

const TargetRow kTargets[] = {
    {MaterialTarget::Ps3, {"QD_CgQdMaterial", "QD_PS3"}, {"QD_GLSL", "QD_XBOX360", "QD_PSP2", "QD_CTR", "QD_WIIU"}},
    {MaterialTarget::Xbox360, {"QD_XBOX360"}, {"QD_GLSL", "QD_CgQdMaterial", "QD_PS3", "QD_PSP2", "QD_CTR", "QD_WIIU"}},
    {MaterialTarget::Ctr, {"QD_CTR"}, {"QD_GLSL", "QD_CgQdMaterial", "QD_PSP2", "QD_XBOX360", "QD_PS3", "QD_WIIU"}},
    {MaterialTarget::Glsl, {"QD_GLSL", "QD_CgQdMaterial"}, {"QD_PS3", "QD_XBOX360", "QD_PSP2", "QD_CTR", "QD_WIIU"}},
    {MaterialTarget::D3D11,
     {"QD_D3D11"},
     {"QD_GLSL", "QD_CgQdMaterial", "QD_XBOX360", "QD_PS3", "QD_PSP2", "QD_CTR", "QD_WIIU", "QD_D3D9_RETAIL"}},
    {MaterialTarget::WiiU,
     {"QD_GLSL", "QD_CgQdMaterial", "QD_WIIU"},
     {"QD_XBOX360", "QD_PS3", "QD_PSP2", "QD_CTR", "QD_D3D11", "QD_D3D9_RETAIL", "QD_D3D9_SHADER_MODEL_2_0"}},
    {MaterialTarget::D3D9Retail,
     {"QD_D3D9_RETAIL"},
     {"QD_GLSL", "QD_CgQdMaterial", "QD_XBOX360", "QD_PS3", "QD_PSP2", "QD_CTR", "QD_D3D11", "QD_WIIU"}},
};

PureString view(const std::string& s) { return PureString(s.data(), static_cast<s32>(s.size())); }
PureString view(const char* s) { return PureString(s, static_cast<s32>(std::strlen(s))); }
// Empty text becomes a default InternedString, and text() below turns a null data pointer back
// into an empty string, so empty names survive the round trip.
InternedString intern(const std::string& s) { return s.empty() ? InternedString() : InternedString(s.data(), s32(s.size())); }
std::string text(const InternedString& s) { return s.data() ? std::string(s.data(), size_t(s.length())) : std::string(); }
std::string text(const String& s) { return std::string(s.view().data ? s.view().data : "", size_t(s.view().length)); }

// Result of one stage. Empty code is how the caller recognises a failed compile, and defaults[i]
// belongs to constants[i], though defaults may be the shorter list.
struct StageOut {
    std::vector<u8> code;
    std::vector<ShaderConstantInfo> constants;
    std::vector<std::vector<u8>> defaults;
    std::string messages;
};

// One stage through the target's compiler; false (with the reason) for a
// profile the target refuses.
bool compileStage(MaterialTarget target, bool vertex, u32 key, const std::string& source, const std::string& expanded,
                  const MaterialPass& pass, StageOut& out, std::string& refusal)
{
    const std::string& entry = vertex ? pass.vertexEntry : pass.pixelEntry;
    const std::string& profile = vertex ? pass.vertexProfile : pass.pixelProfile;
    String messages;
    switch (target) {
    case MaterialTarget::Ps3: {
        const char* wanted = vertex ? "vs_3_0" : "ps_3_0";
        // The pass must name exactly this profile, so "vs_2_0" is refused here. The compiler is
        // then given the sce_ name instead of the profile from the pass.
        if (profile != wanted) {
            refusal = "Error at " + pass.name + ": unknown " + (vertex ? "vertex" : "fragment") +
                      " shader profile: " + profile + "\n";
            return false;
        }
        qdCompileProgramCell({}, out.code, view(source), key, view(entry), view(vertex ? "sce_vp_rsx" : "sce_fp_rsx"),
                             out.constants, &out.defaults, messages);
        break;
    }
    case MaterialTarget::Xbox360:
    case MaterialTarget::D3D9Retail:
        qdCompileProgramD3D9({}, out.code,
                             target == MaterialTarget::Xbox360 ? D3D9CompileMode::Xbox360 : D3D9CompileMode::Retail,
                             key, out.constants, &out.defaults, messages, view(source), view(entry),
                             target == MaterialTarget::Xbox360 ? view(profile) : view(vertex ? "vs_2_0" : "ps_2_0"));
        break;
    case MaterialTarget::D3D11:
        qdCompileProgramD3D11(out.code, out.constants, view(source), key, view(entry), view(profile), {},
                              &out.defaults, messages);
        break;
    case MaterialTarget::WiiU:
        // This compiler and the Ctr one get the expanded text, the others the original source.
        // Neither is handed the constants list, so passes for these two targets have no constants
        // for the merge to look at.
        qdCompileProgramCafe(out.code, messages, view(expanded), key, view(entry), view(vertex ? "vs" : "ps"));
        break;
    case MaterialTarget::Ctr:
        qdCompileProgramCtr(out.messages, view(expanded), view(entry), !vertex, out.code);
        // Returns at once because the messages went straight into out.messages; the shared
        // assignment after the switch would overwrite them with the unused local string.
        return true;
    case MaterialTarget::Glsl:
        return true;
    }
    out.messages = text(messages);
    return true;
}

// Gives back both programs of every pass, then clears the list so that nothing can be released
// twice. A stage without an entry point still holds its default value here, so
// qdReleaseProgramCode has to accept that too.
void releasePrograms(std::vector<EffectMaterial::Technique>& techniques)
{
    for (EffectMaterial::Technique& t : techniques)
        for (EffectMaterial::Pass& p : t.passes) {
            qdReleaseProgramCode(p.vertexProgram);
            qdReleaseProgramCode(p.pixelProgram);
        }
    techniques.clear();
}

// Compares without regard to ASCII case, so "WORLDVIEW" counts as "WorldView". Lengths are
// compared first, which rules out prefix matches such as "World" against "WorldView" and keeps the
// index inside both strings.
bool reservedSemantic(const std::string& name)
{
    static const char* const kNames[] = {"World",          "WorldInverseTranspose", "WorldView",
                                         "WorldViewInverse", "WorldViewProjection", "WorldViewProj",
                                         "ViewInverse",    "ViewProjection",        "WorldViewThirdRow",
                                         "WorldCameraPosition", "jointQuaternions", "jointTranslations",
                                         "jointMatrices"};
    for (const char* n : kNames) {
        if (std::strlen(n) != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
            same = low(n[i]) == low(name[i]);
        }
        if (same)
            return true;
    }
    return false;
}

// The binding rules of a parameter name to a constant name: equal, the name
// followed by "Sampler", or the name without a final "Texture" followed by
// "Sampler".
bool binds(const std::string& parameter, const std::string& constant)
{
    // Unlike reservedSemantic, this comparison is case-sensitive.
    if (constant == parameter || constant == parameter + "Sampler")
        return true;
    constexpr std::string_view kTexture = "Texture";
    // For "DiffuseTexture" the last 7 of 14 characters go, leaving "Diffuse" and so the constant
    // "DiffuseSampler"; "DiffuseTextureSampler" is accepted by the test above. The size check must
    // come first, because the unsigned subtraction would wrap for names shorter than 7.
    return parameter.size() >= kTexture.size() &&
           std::string_view(parameter).substr(parameter.size() - kTexture.size()) == kTexture &&
           constant == parameter.substr(0, parameter.size() - kTexture.size()) + "Sampler";
}

// Must not return: the callers index their lists with the failed search position directly after
// this call.
[[noreturn]] void missingReference(const std::string& parameter)
{
    osFatal(("material parameter '" + parameter + "' refers to an object the object list does not hold").c_str());
}

} // namespace

bool qdCompileMaterialPrograms(MaterialTarget target, EffectMaterial& material, const MaterialDescription& description,
                               std::string& messages)
{
    const TargetRow* row = nullptr;
    for (const TargetRow& r : kTargets)
        if (r.target == target)
            row = &r;
    // A target kind without a table row ends here, before the material has been touched.
    if (!row) {
        messages += "no compile for target kind " + std::to_string(u32(target)) + "\n";
        return false;
    }
    const std::string source = description.hasSource ? description.source : std::string();
    // These three fields are written before anything is parsed, so a failed compile leaves them
    // new while the techniques and sampler lists are still the old ones.
    material.source = intern(source);
    material.sourceBlobIndex = -1;
    material.targetKind = u32(target);

    const std::string materialName = text(material.name);
    PreprocessorNode root;
    ShaderParseContext pre(view(materialName), 1);
    bool parsed = false;
    try {
        parsed = PreprocessorNode::parse(root, view(source), pre);
    } catch (const NumberParseException&) {
        // A malformed line number arrives as an exception. Recording it in the context while
        // parsed stays false sends it down the same path as ordinary parse errors.
        pre.reportError("line number expected");
    }
    if (!parsed) {
        messages += pre.errorText();
        return false;
    }
    // The tree is edited in place: comments go first, then the row's macros are settled as defined
    // or undefined, then the tree is simplified. The text must be printed last, since the effect
    // parser and two of the compilers work from it.
    PreprocessorNode::stripComments(root, true);
    for (const char* m : row->defined)
        PreprocessorNode::resolveMacro(root, true, true, view(m));
    for (const char* m : row->undefined)
        PreprocessorNode::resolveMacro(root, false, true, view(m));
    PreprocessorNode::simplify(root);
    String printed;
    PreprocessorNode::printToText(root, printed);
    const std::string expanded = text(printed);

    std::vector<SamplerStateList> samplers;
    std::vector<MaterialTechnique> techniques;
    ShaderParseContext fx(view(materialName), 1);
    bool ok = false;
    try {
        ok = qdParseEffect(samplers, techniques, target == MaterialTarget::Glsl ? 1 : 0, view(expanded), fx);
    } catch (const NumberParseException&) {
        fx.reportError("line number expected");
    }
    if (!ok) {
        messages += fx.errorText();
        return false;
    }
    // Hashes the original source, not the expanded text, so the key is the same for every target
    // built from one source.
    const u32 key = qdHashStringLookup2(source.data(), source.size());

    // Everything is built in this local list, so a failure in a late pass can release the programs
    // made so far without disturbing the material's current techniques.
    std::vector<EffectMaterial::Technique> built;
    bool failed = false;
    for (size_t ti = 0; ti < techniques.size() && !failed; ++ti) {
        const MaterialTechnique& t = techniques[ti];
        EffectMaterial::Technique& out = built.emplace_back();
        out.name = intern(t.name);
        out.flags = t.flags;
        // The size is taken from the destination, so the variants arrays on both sides must have
        // the same size.
        std::memcpy(out.variants, t.variants, sizeof out.variants);
        for (size_t pi = 0; pi < t.passes.size() && !failed; ++pi) {
            const MaterialPass& p = t.passes[pi];
            EffectMaterial::Pass& pass = out.passes.emplace_back();
            pass.name = intern(p.name);
            pass.vertexEntry = intern(p.vertexEntry);
            pass.vertexProfile = intern(p.vertexProfile);
            pass.pixelEntry = intern(p.pixelEntry);
            pass.pixelProfile = intern(p.pixelProfile);
            pass.renderStates = p.renderStates;
            // A last pass with neither entry point is kept for its render states and marks the
            // technique with a flag. With three passes this applies only at index 2; an empty pass
            // earlier on simply has no programs.
            if (p.vertexEntry.empty() && p.pixelEntry.empty() && pi + 1 == t.passes.size()) {
                out.flags |= EffectMaterial::kTechniqueRestorePass;
                break;
            }
            for (int stage = 0; stage < 2 && !failed; ++stage) {
                const bool vertex = stage == 0;
                const std::string& entry = vertex ? p.vertexEntry : p.pixelEntry;
                // Glsl passes keep their names and render states but get no programs or constants.
                // A pass may also have just one of the two stages.
                if (entry.empty() || target == MaterialTarget::Glsl)
                    continue;
                StageOut s;
                std::string refusal;
                if (!compileStage(target, vertex, key, source, expanded, p, s, refusal)) {
                    messages += refusal;
                    failed = true;
                    break;
                }
                // Messages are passed on even when the stage succeeded, and before the empty-code
                // test so that the reason for a failed compile is not lost.
                if (!s.messages.empty())
                    messages += materialName + "/" + fx.fileName() + ": Function '" + entry +
                                "' compile messages:\n" + s.messages + "\n";
                if (s.code.empty()) {
                    failed = true;
                    break;
                }
                // The reference taken here is given back through releasePrograms, either on
                // failure below or when the technique is later replaced or dropped.
                const ProgramCode code = qdShareProgramCode(s.code.data(), s32(s.code.size()));
                if (vertex) {
                    pass.vertexProgram = code;
                    pass.vertexConstants = std::move(s.constants);
                    pass.vertexDefaults = std::move(s.defaults);
                } else {
                    pass.pixelProgram = code;
                    pass.pixelConstants = std::move(s.constants);
                    pass.pixelDefaults = std::move(s.defaults);
                }
            }
        }
    }
    if (failed) {
        releasePrograms(built);
        return false;
    }
    material.samplerLists.clear();
    for (const SamplerStateList& l : samplers)
        material.samplerLists.push_back({intern(l.name), l.pairs});
    // The old programs are released while the list still names them; after the move their handles
    // would be gone.
    releasePrograms(material.techniques);
    material.techniques = std::move(built);
    return true;
}

bool qdMergeMaterialDescription(const std::map<std::string, s32>& options, EffectMaterial& material,
                                const MaterialDescription& description, const MaterialObjectList& objects,
                                std::string& messages)
{
    if (description.techniques.size() != material.techniques.size()) {
        messages += "technique mismatch: " + std::to_string(description.techniques.size()) +
                    " != " + std::to_string(material.techniques.size());
        return false;
    }
    // Techniques are paired by position, and their names must agree. All pairs are checked before
    // the next loop changes anything, so a mismatch leaves the material as it was.
    for (size_t i = 0; i < description.techniques.size(); ++i) {
        const MaterialDescription::Technique& d = description.techniques[i];
        EffectMaterial::Technique& t = material.techniques[i];
        if (d.name != text(t.name)) {
            messages += "technique name differs: '" + d.name + "' vs. '" + text(t.name) + "'";
            return false;
        }
    }
    for (size_t i = 0; i < description.techniques.size(); ++i) {
        const MaterialDescription::Technique& d = description.techniques[i];
        EffectMaterial::Technique& t = material.techniques[i];
        if (d.flags & MaterialDescription::kDropTechnique) {
            // The passes move into a temporary list so that releasePrograms can handle them. The
            // technique itself is reset rather than erased, so those after it keep their index,
            // and its constants no longer reach the search below.
            std::vector<EffectMaterial::Technique> dropped(1);
            dropped[0].passes = std::move(t.passes);
            releasePrograms(dropped);
            t = EffectMaterial::Technique{};
        } else {
            // This replaces the flags outright: a bit set during compilation, such as
            // kTechniqueRestorePass, remains only if the description carries it as well.
            t.flags = d.flags;
            std::memcpy(t.variants, d.variants, sizeof t.variants);
        }
    }
    material.defaultTechnique = description.defaultTechnique;

    // Constants no parameter binds and no semantic names, once per name.
    struct Undeclared {
        // Both pointers lead into the vectors of the passes, so material.techniques must not
        // change until the parameters have been filled in.
        const ShaderConstantInfo* info;
        const std::vector<u8>* defaults;
    };
    std::vector<Undeclared> undeclared;
    static const std::vector<u8> kNone;
    for (const EffectMaterial::Technique& t : material.techniques)
        for (const EffectMaterial::Pass& p : t.passes)
            for (int stage = 0; stage < 2; ++stage) {
                const auto& constants = stage == 0 ? p.vertexConstants : p.pixelConstants;
                const auto& defaults = stage == 0 ? p.vertexDefaults : p.pixelDefaults;
                for (size_t k = 0; k < constants.size(); ++k) {
                    const ShaderConstantInfo& c = constants[k];
                    const std::string name = text(c.name);
                    bool bound = reservedSemantic(name);
                    for (const MaterialDescription::Parameter& d : description.parameters)
                        bound = bound || binds(d.name, name);
                    // The first constant found under a name supplies type and defaults; later ones
                    // in other stages or passes are skipped.
                    for (const Undeclared& u : undeclared)
                        bound = bound || u.info->name == c.name;
                    // kNone stands in when a constant has no defaults entry; it is static so that
                    // its address stays valid.
                    if (!bound)
                        undeclared.push_back({&c, k < defaults.size() ? &defaults[k] : &kNone});
                }
            }

    // Description parameters come first in their own order, so index i is the same in both lists;
    // undeclared constants follow.
    std::vector<EffectMaterial::Parameter> params(description.parameters.size() + undeclared.size());
    for (size_t i = 0; i < description.parameters.size(); ++i) {
        const MaterialDescription::Parameter& d = description.parameters[i];
        EffectMaterial::Parameter& p = params[i];
        p.name = intern(d.name);
        p.type = d.type;
        std::memcpy(p.value, d.value, sizeof p.value);
        // Type 8 refers to a texture in one of two ways. A resolved one is looked up by pointer,
        // and null is left without a texture. Otherwise value[0] holds an id, with -1 for none.
        if (d.type == 8) {
            if (d.resolved) {
                p.resolved = true;
                if (d.texture) {
                    size_t k = 0;
                    while (k < objects.textures.size() && objects.textures[k] != d.texture)
                        ++k;
                    // The lists run in parallel but may differ in length, so the position must be
                    // valid in both.
                    if (k >= objects.textures.size() || k >= objects.slotTextures.size())
                        missingReference(d.name);
                    p.texture = objects.slotTextures[k];
                    // This reference is returned by the release loop at the end when the
                    // parameters are replaced.
                    if (p.texture)
                        p.texture->addReference();
                }
            } else if (s32(d.value[0]) != -1) {
                size_t k = 0;
                while (k < objects.textureIds.size() && objects.textureIds[k] != s32(d.value[0]))
                    ++k;
                if (k >= objects.textureIds.size() || k >= objects.textureSlots.size())
                    missingReference(d.name);
                // The id gives way to the slot at the same position: with ids {7, 9} and slots {3,
                // 4}, id 9 is found at 1 and stored as 4.
                p.value[0] = u32(objects.textureSlots[k]);
            }
        } else if (d.type >= 9 && d.type <= 12) {
            // These types store the object's position in the node list. Without an object, -1 is
            // stored as its unsigned equivalent, overwriting whatever was copied from the
            // description.
            s32 index = -1;
            if (d.object) {
                size_t k = 0;
                while (k < objects.nodes.size() && objects.nodes[k] != d.object)
                    ++k;
                if (k >= objects.nodes.size())
                    missingReference(d.name);
                index = s32(k);
            }
            p.value[0] = u32(index);
        }
    }
    for (size_t i = 0; i < undeclared.size(); ++i) {
        const ShaderConstantInfo& c = *undeclared[i].info;
        const std::vector<u8>& bytes = *undeclared[i].defaults;
        EffectMaterial::Parameter& p = params[description.parameters.size() + i];
        p.name = c.name;
        const auto copyDefaults = [&] {
            // Copies no more than the value can hold; shorter defaults fill only its beginning.
            if (!bytes.empty())
                std::memcpy(p.value, bytes.data(), std::min(bytes.size(), sizeof p.value));
        };
        if (c.type == 3 && c.parameterClass == 1 && c.rows == 1 && c.columns >= 2 && c.columns <= 4) {
            // One row of 2, 3 or 4 columns maps to type 13, 14 or 2. A single column fails the
            // test above and ends as type 1, without its defaults.
            p.type = c.columns == 2 ? 13 : c.columns == 3 ? 14 : 2;
            copyDefaults();
        } else if (c.parameterClass == 4 && c.type >= 10 && c.type <= 14) {
            p.type = 8;
            // Marked resolved with no texture set, so value[0] is not left to be read as an id.
            p.resolved = true;
        } else if (c.type == 3 && (c.parameterClass == 2 || c.parameterClass == 3) && c.rows == 4 && c.columns == 4) {
            p.type = 6;
            copyDefaults();
        } else {
            p.type = 1;
        }
    }
    // A missing option counts as 0. Otherwise types 13 and 14 become 2 in declared and undeclared
    // parameters alike; only the type changes, not the value.
    const auto kvl2 = options.find("QdExporter::kvl2Mode");
    if (kvl2 != options.end() && kvl2->second != 0)
        for (EffectMaterial::Parameter& p : params)
            if (p.type == 13 || p.type == 14)
                p.type = 2;
    // The new parameters already hold their references, so a texture used by both lists does not
    // lose its last one during the swap.
    for (EffectMaterial::Parameter& p : material.parameters)
        if (p.texture)
            p.texture->release();
    material.parameters = std::move(params);
    return true;
}

bool qdCompileMaterialForTarget(MaterialTarget target, EffectMaterial& material, const MaterialDescription& description,
                                const std::map<std::string, s32>& options, const MaterialObjectList& objects,
                                std::string& messages)
{
    // The merge runs only after a successful compile. If the merge then fails, the new techniques
    // stay in place beside the old parameters, so a caller should not use the material after
    // false.
    return qdCompileMaterialPrograms(target, material, description, messages) &&
           qdMergeMaterialDescription(options, material, description, objects, messages);
}

} // namespace Qd
