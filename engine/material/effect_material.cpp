/*
 * Loads a shader material from a stream, ties it to a model's programs, state blobs and nodes, and
 * holds the parameter values that are later animated, hashed and compared. Reading stores only
 * indices and cache slots; bindToModel turns the indices into shared code, constants, render
 * states and object pointers, and resolveTextures turns the slots into referenced textures. Each
 * pass holds a share of its program code and each resolved parameter a reference to its texture,
 * so copying, replacing and destroying must keep those counts balanced. State and values are
 * hashed separately, and kFlagParametersChanged marks the value hash as stale.
 */
#include "engine/material/effect_material.h"

#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/io/input_stream.h"
#include "engine/material/shader_program_component.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/light.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/model_component.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"
#include "engine/shaders/shader_compile.h"
#include "os/core/debug.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Qd {
namespace {

// For broken internal assumptions. Bad stream data throws SceneLoadError instead, which a loader
// can catch.
[[noreturn]] void fatal(const char* what)
{
    std::fprintf(stderr, "effect material: %s\n", what);
    std::abort();
}

// ---- Reading.
u8 readU8(InputStream& in)
{
    u8 v;
    if (!in.readByte(v))
        throw SceneLoadError("short read of an effect material");
    return v;
}
u32 readLE(InputStream& in)
{
    u32 v;
    if (!in.tryReadUInt32(v))
        throw SceneLoadError("short read of an effect material");
    return v;
}
// Reverses the bytes of the word that readLE returns: 0x05000000 becomes 5. The format mixes both
// byte orders, so each field needs its matching reader.
u32 readBE(InputStream& in) { return __builtin_bswap32(readLE(in)); }
// n must not exceed the 16 bytes of the buffer; the callers pass 3 and 16.
void skip(InputStream& in, s32 n)
{
    u8 buffer[16];
    if (in.read(buffer, n) != n)
        throw SceneLoadError("short read of an effect material");
}
// A count of records that take at least minBytes each.
u32 boundedCount(InputStream& in, u32 n, s32 minBytes, const char* what)
{
    // Runs before any allocation, so a corrupt count cannot request a huge array. The product is
    // taken in 64 bits, and the first test keeps the count within s32. With minBytes 13, a count
    // of 1000 needs 13000 bytes left.
    if (n > 0x7FFFFFFFu || s64(n) * minBytes > qdBytesLeft(in))
        throw SceneLoadError(std::string("effect material ") + what + " count " + std::to_string(n) +
                             " runs past the data");
    return n;
}
void readShort(InputStream& in, InternedString& s)
{
    if (!in.tryReadShortString(s))
        throw SceneLoadError("short read of an effect material name");
}
// A length byte of 255 means no name at all, which differs from a name of length 0: the first
// releases the string and returns false. Real names therefore have at most 254 characters.
bool readOptionalShort(InputStream& in, InternedString& s)
{
    u8 n = readU8(in);
    if (n == 255) {
        s.release();
        return false;
    }
    char buffer[255];
    if (in.read(buffer, n) != n)
        throw SceneLoadError("short read of an effect material name");
    s.assign(buffer, n);
    return true;
}

// Words of the value that the parameter hash and the value comparison read.
s32 valueWords(u32 type)
{
    // Object types 9 to 12 count one word although refreshObject fills more behind it, so copied
    // node and light data stays out of the hash and the comparison. The default is not reached for
    // a loaded material, as readBody refuses types above the table.
    switch (type) {
    case 0: case 1: case 7: case 8: case 9: case 10: case 11: case 12: return 1;
    case 2: return 4;
    case 3: case 4: return 12;
    case 5: case 6: return 16;
    case 13: return 2;
    case 14: return 3;
    default: fatal("parameter type outside the table");
    }
}

void hashName(qdHashState& h, const InternedString& s)
{
    if (s.length() > 0)
        qdHashUpdate(s.data(), h, size_t(s.length()));
}
void hashConstants(qdHashState& h, const std::vector<ShaderConstantInfo>& list)
{
    for (const ShaderConstantInfo& c : list) {
        hashName(h, c.name);
        qdHashUpdateUInt32(h, c.type);
        qdHashUpdateUInt32(h, c.parameterClass);
        qdHashUpdateUInt32(h, c.registerIndex);
        qdHashUpdateUInt32(h, c.registerCount);
        qdHashUpdateUInt32(h, c.rows);
        qdHashUpdateUInt32(h, c.columns);
    }
}
// The size test comes first so that memcmp reads equal lengths, and empty code is equal without
// its pointers being touched.
bool sameCode(ProgramCode a, ProgramCode b)
{
    return a.size == b.size && (a.size == 0 || std::memcmp(a.bytes, b.bytes, size_t(a.size)) == 0);
}
bool sameConstants(const std::vector<ShaderConstantInfo>& a, const std::vector<ShaderConstantInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].parameterClass != b[i].parameterClass ||
            a[i].rows != b[i].rows || a[i].columns != b[i].columns)
            return false;
    return true;
}

// Each pair is 8 bytes, the id and then the value, in native byte order. A trailing remainder is
// dropped: 20 bytes give 2 pairs. Copying with memcpy puts no alignment demand on the blob.
std::vector<StatePair> pairsOf(const Fp::RawBlob& blob)
{
    std::vector<StatePair> out(size_t(blob.size / 8));
    for (size_t i = 0; i < out.size(); ++i) {
        std::memcpy(&out[i].id, blob.data + 8 * i, 4);
        std::memcpy(&out[i].value, blob.data + 8 * i + 4, 4);
    }
    return out;
}

// Copies names and pairs, so the material keeps no pointer into the parser's lists.
std::vector<EffectMaterial::SamplerList> samplerListsOf(const std::vector<SamplerStateList>& parsed)
{
    std::vector<EffectMaterial::SamplerList> out(parsed.size());
    for (size_t i = 0; i < parsed.size(); ++i) {
        out[i].name.assign(parsed[i].name.data(), s32(parsed[i].name.size()));
        out[i].pairs = parsed[i].pairs;
    }
    return out;
}

// Empty text releases the string instead of storing one of length 0.
void assignText(InternedString& s, const std::string& text)
{
    if (text.empty())
        s.release();
    else
        s.assign(text.data(), s32(text.size()));
}

class EffectMaterialCreator : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, Fp::ObjectTable* table) const override
    {
        // The void pointer carries the address of the Material base, so the receiver has to cast
        // it back to Material and to no other type. The table must not be null, since it is
        // dereferenced here.
        return static_cast<Material*>(new EffectMaterial(in, *table));
    }
};

} // namespace

// Reinterprets the stored bits without converting the number: 0x3F800000 reads as 1.0. The copy
// avoids reading a u32 through a float pointer.
float EffectMaterial::Parameter::valueFloat(s32 word) const
{
    float f;
    std::memcpy(&f, &value[word], 4);
    return f;
}

EffectMaterial::EffectMaterial() { m_typeInfo = &qdSceneType(SceneType::EffectMaterial); }

// The delegated default constructor is complete before this body runs, so a throw from here on
// still runs the destructor, which must therefore cope with a half-read material.
EffectMaterial::EffectMaterial(InputStream& in, Fp::ObjectTable& table) : EffectMaterial()
{
    // Material part: name (LE count, all bits set = none), sort priority, flag byte.
    const u32 n = readLE(in);
    if (n != 0xFFFFFFFFu) {
        boundedCount(in, n, 1, "name");
        std::string text(n, '\0');
        if (n > 0 && in.read(text.data(), s32(n)) != s32(n))
            throw SceneLoadError("short read of an effect material name");
        assignText(name, text);
    }
    sortPriority = s32(readLE(in));
    // A stored priority outside the range refuses the whole material, whereas setFloat clamps one
    // that is set later.
    if (sortPriority < kMinSortPriority || sortPriority > kMaxSortPriority)
        throw SceneLoadError("effect material: sort priority " + std::to_string(sortPriority) + " is outside " +
                             std::to_string(kMinSortPriority) + " to " + std::to_string(kMaxSortPriority));
    // The changed bit is forced on because no parameter hash has been computed yet;
    // updateParameterHash clears it.
    flags = u32(readU8(in)) | kFlagParametersChanged;
    // The members clean up after themselves when the body throws; no
    // program code is shared and no texture referenced before binding.
    readBody(in, table);
}

// Fields must be read exactly in stream order. Sampler lists, techniques and the source index are
// big-endian, while the default technique and the parameters are little-endian.
void EffectMaterial::readBody(InputStream& in, Fp::ObjectTable& table)
{
    targetKind = readU8(in);
    skip(in, 3);
    skip(in, 16);

    // The third argument is the smallest size of one record: a sampler list needs a name length
    // byte and a four-byte count, hence 5. A pass needs 1 + 3 * 4 = 13, and an absent technique
    // only its single 255 byte.
    const u32 lists = boundedCount(in, readBE(in), 5, "sampler-state list");
    samplerLists.assign(lists, SamplerList{});
    for (SamplerList& l : samplerLists) {
        readShort(in, l.name);
        const u32 m = boundedCount(in, readBE(in), 8, "sampler-state pair");
        l.pairs.resize(m);
        for (StatePair& p : l.pairs) {
            p.id = readBE(in);
            p.value = readBE(in);
        }
    }

    const u32 t = boundedCount(in, readBE(in), 1, "technique");
    techniques.assign(t, Technique{});
    for (u32 i = 0; i < t; ++i) {
        Technique& tech = techniques[i];
        // Starts each variant as the technique itself, so an absent technique at index 3 holds
        // sixteen 3s. Nothing more is stored for an absent one, but it keeps its place so that
        // later indices still match.
        std::memset(tech.variants, int(u8(i)), sizeof tech.variants);
        if (!readOptionalShort(in, tech.name))
            continue;
        tech.variants[0] = u8(i);
        // Sixteen bytes are consumed, but only the first fifteen are used, for variants 1 to 15.
        // Variant 0 remains the technique itself.
        u8 rest[16];
        if (in.read(rest, 16) != 16)
            throw SceneLoadError("short read of an effect material technique");
        std::memcpy(tech.variants + 1, rest, 15);
        tech.flags = readBE(in);
        const u32 p = boundedCount(in, readBE(in), 13, "pass");
        tech.passes.assign(p, Pass{});
        for (Pass& pass : tech.passes) {
            readShort(in, pass.name);
            // The three indices are taken as they come; their ranges can be checked only in
            // bindToModel, where the collections are at hand.
            pass.vertexProgramIndex = s32(readBE(in));
            pass.pixelProgramIndex = s32(readBE(in));
            pass.stateBlobIndex = s32(readBE(in));
        }
    }

    defaultTechnique = s32(readLE(in));
    // With no techniques this fails for any index, so a material that loads has at least one.
    if (defaultTechnique < 0 || u32(defaultTechnique) >= t)
        throw SceneLoadError("effect material default technique " + std::to_string(defaultTechnique) +
                             " outside its techniques");
    alphaParameter = -1;

    const u32 k = boundedCount(in, readLE(in), 5, "parameter");
    parameters.assign(k, Parameter{});
    // Bit i stands for parameter i, and each parameter starts as its own dependent. The mask has
    // 64 bits, so later parameters get 0 and the shift stays defined. This loop must finish first,
    // because a light parameter below may add its bit to a parameter further on.
    for (u32 i = 0; i < k; ++i)
        parameters[i].dependents = i < 64 ? u64(1) << i : 0;
    for (u32 i = 0; i < k; ++i) {
        Parameter& p = parameters[i];
        readShort(in, p.name);
        // The top bit says whether a value follows, and the rest is the type: 0x80000003 is type 3
        // with a value.
        const u32 word = readLE(in);
        const bool hasValue = (word & 0x80000000u) != 0;
        p.type = word & 0x7FFFFFFFu;
        if (p.type > kMaxParameterType)
            throw SceneLoadError("effect material parameter type " + std::to_string(p.type) + " outside 0..14");
        if (hasValue) {
            switch (p.type) {
            // Type 7 takes no bytes from the stream; its value is fixed at 1.
            case 7: p.value[0] = 1; break;
            // Only a cache slot is stored here. The texture object is looked up and referenced
            // later, in resolveTextures.
            case 8: {
                InternedString file;
                readShort(in, file);
                const String resolved = table.resolveResourceName(file.getPureString());
                p.value[0] = u32(qdTextureCache().acquireFromSearchPath(PureString(resolved.data, resolved.length),
                                                                        file.getPureString()));
                break;
            }
            case 9: case 10: case 11: p.value[0] = readLE(in); break;
            case 12:
                p.value[0] = readLE(in);
                p.value[1] = readLE(in);
                break;
            default:
                for (s32 w = 0; w < valueWords(p.type); ++w) {
                    p.value[w] = readLE(in);
                    // Every type here but 0 (an integer) holds floats.
                    if (p.type != 0 && !std::isfinite(p.valueFloat(w)))
                        throw SceneLoadError("effect material parameter " + std::to_string(i) +
                                             " holds a value that is not finite");
                }
                break;
            }
        } else if (p.type >= 8 && p.type <= 12) {
            // All bits set means no object or no texture slot, and later code tests for exactly
            // this value. Type 12 has its second word in the stream even without a value, so it
            // must be read to stay in step.
            p.value[0] = 0xFFFFFFFFu;
            if (p.type == 12)
                p.value[1] = readLE(in);
        }
        // Word 1 names the parameter that this light parameter reads, which then records it as a
        // dependent. If parameter 5 reads parameter 2, the mask of 2 becomes 0x24, bits 2 and 5.
        // The range test has to precede the indexing.
        if (p.type == 12) {
            if (p.value[1] >= k)
                throw SceneLoadError("effect material light parameter reads parameter " +
                                     std::to_string(s32(p.value[1])) + " past its list");
            if (i < 64)
                parameters[p.value[1]].dependents |= u64(1) << i;
        }
        p.intensity = 1.0f;
        // If several parameters bear this name, the last one is kept.
        if (p.name.equals(PureString("alpha", 5)))
            alphaParameter = s32(i);
    }
    sourceBlobIndex = s32(readBE(in));
}

// Textures and program code are counted by hand, so they are given back here. The node and light
// pointers are borrowed from the scene and are not released.
EffectMaterial::~EffectMaterial()
{
    releaseRecords();
    for (Parameter& p : parameters)
        if (p.texture != nullptr)
            p.texture->release();
    for (Technique& t : techniques)
        for (Pass& pass : t.passes) {
            qdReleaseProgramCode(pass.vertexProgram);
            qdReleaseProgramCode(pass.pixelProgram);
        }
}

// Copying the vectors copies raw texture and code pointers without counting them, so the loops
// below take a reference and a share for the copy. Without them both destructors would release the
// same one. The registry slot and the parameter hash are not copied, and the changed flag is set
// so that the hash is computed anew.
EffectMaterial* EffectMaterial::clone() const
{
    EffectMaterial* c = new EffectMaterial();
    c->sortGroup = sortGroup;
    c->name = name;
    c->sortPriority = sortPriority;
    c->flags = flags | kFlagParametersChanged;
    c->targetKind = targetKind;
    c->samplerLists = samplerLists;
    c->techniques = techniques;
    c->parameters = parameters;
    c->defaultTechnique = defaultTechnique;
    c->alphaParameter = alphaParameter;
    for (Parameter& p : c->parameters)
        if (p.texture != nullptr)
            p.texture->addReference();
    for (Technique& t : c->techniques)
        for (Pass& pass : t.passes) {
            pass.vertexProgram = qdShareProgramCode(pass.vertexProgram.bytes, pass.vertexProgram.size);
            pass.pixelProgram = qdShareProgramCode(pass.pixelProgram.bytes, pass.pixelProgram.size);
        }
    c->source = source;
    c->expandedSource = expandedSource;
    c->sourceBlobIndex = sourceBlobIndex;
    c->derivedSamplerLists = derivedSamplerLists;
    c->passStateHash = passStateHash;
    return c;
}

// ---- Binding.

void EffectMaterial::refreshObject(Parameter& p)
{
    // Types 9 and 11 copy three floats of the node's world matrix: row 2 into words 1 to 3, or row
    // 3 into words 4 to 6. The light types put the diffuse colour into words 2 to 5 and lightValue
    // into word 6. Word 0, the object index, is left alone, as is the parameter index in word 1 of
    // type 12. Without an object the old values stay.
    if (p.type == 9 || p.type == 11) {
        if (p.node == nullptr)
            return;
        const Matrix_float& w = p.node->getWorldMatrix();
        const s32 row = p.type == 9 ? 2 : 3;
        const s32 first = p.type == 9 ? 1 : 4;
        for (s32 c = 0; c < 3; ++c)
            std::memcpy(&p.value[first + c], &w.m[row][c], 4);
    } else if (p.light != nullptr) {
        std::memcpy(&p.value[2], p.light->diffuse, 16);
        std::memcpy(&p.value[6], &p.light->lightValue, 4);
    }
}

// Works in stages: check the indices, share programs and states, parse the source if wanted,
// attach objects, then hash. It may run again, since old shares are released on the way. A source
// error throws after the programs are shared, and the destructor gives those back.
void EffectMaterial::bindToModel(Fp::ObjectTable& table)
{
    auto* programs = dynamic_cast<ShaderProgramComponent*>(table.findComponentOrNull(ShaderProgramComponent::kTypeId));
    auto* blobs = dynamic_cast<Fp::RawCollection*>(table.findComponentOrNull(0xB0FF));
    // The dynamic_cast gives null for an absent component as well as for one of another class, so
    // one test covers both.
    if (programs == nullptr || blobs == nullptr)
        throw SceneLoadError("effect material bound to a model without its program or blob collection");
    const auto& list = programs->collection.programs;
    auto program = [&](s32 index) -> const StoredShaderProgram& {
        if (index < 0 || size_t(index) >= list.size())
            throw SceneLoadError("effect material program index " + std::to_string(index) + " past the collection");
        return list[size_t(index)];
    };
    auto blob = [&](s32 index) -> const Fp::RawBlob& {
        if (index < 0 || index >= blobs->blobs.count())
            throw SceneLoadError("effect material blob index " + std::to_string(index) + " past the collection");
        return blobs->blobs[index];
    };
    // Check every position before anything is shared, so a refusal leaves
    // the material as it was read.
    for (const Technique& t : techniques)
        for (const Pass& pass : t.passes) {
            // Called only for the exception they throw on a bad index; the results are dropped.
            program(pass.vertexProgramIndex);
            program(pass.pixelProgramIndex);
            blob(pass.stateBlobIndex);
        }
    // An index of -1 means that the material has no source, so it must not reach the range check.
    if (sourceBlobIndex != -1)
        blob(sourceBlobIndex);
    for (const Parameter& p : parameters)
        if (p.type >= 9 && p.type <= 12 && p.value[0] != 0xFFFFFFFFu && p.value[0] >= u32(table.spaces.count()))
            throw SceneLoadError("effect material object index past the model's nodes");

    for (Technique& t : techniques)
        for (Pass& pass : t.passes) {
            const StoredShaderProgram& v = program(pass.vertexProgramIndex);
            // The new share is made from the collection's own bytes, so giving up the old one
            // first is harmless even when the code is the same.
            qdReleaseProgramCode(pass.vertexProgram);
            pass.vertexProgram = qdShareProgramCode(v.code.data(), s32(v.code.size()));
            pass.vertexConstants = v.parameters;
            const StoredShaderProgram& px = program(pass.pixelProgramIndex);
            qdReleaseProgramCode(pass.pixelProgram);
            pass.pixelProgram = qdShareProgramCode(px.code.data(), s32(px.code.size()));
            pass.pixelConstants = px.parameters;
            pass.renderStates = pairsOf(blob(pass.stateBlobIndex));
        }
    if (sourceBlobIndex != -1) {
        const Fp::RawBlob& b = blob(sourceBlobIndex);
        source.assign(reinterpret_cast<const char*>(b.data), b.size);
    }
    // Only a material that is not of the retail kind and has source text is parsed. Others keep
    // the technique flags that were read and get no entry names or derived states here.
    if (targetKind != kTargetRetail && sourceBlobIndex != -1 && source.length() > 0) {
        const std::vector<SamplerStateList>* samplers = nullptr;
        const std::vector<MaterialTechnique>* parsed = nullptr;
        PureString expanded;
        std::string errors;
        if (!qdPrepareEffectSourceD3D9(samplers, parsed, expanded, source.getPureString(), name.getPureString(),
                                       name.getPureString(), &errors))
            throw SceneLoadError("effect material source does not parse: " + errors);
        if (parsed->size() > techniques.size())
            throw SceneLoadError("effect material source has more techniques than the material");
        // Techniques and passes are matched by position. The source may have fewer than the
        // material but not more, and this is settled for all of them before the second loop
        // indexes without checks.
        for (size_t t = 0; t < parsed->size(); ++t) {
            if (techniques[t].name.isNull())
                continue;
            if ((*parsed)[t].passes.size() > techniques[t].passes.size())
                throw SceneLoadError("effect material source has more passes than the material's technique");
        }
        if (expanded.length > 0)
            expandedSource.assign(expanded);
        else
            expandedSource.release();
        derivedSamplerLists = samplerListsOf(*samplers);
        for (size_t t = 0; t < parsed->size(); ++t) {
            if (techniques[t].name.isNull())
                continue;
            // These four bits follow the source in both directions: one that is clear there is
            // cleared here even if the stream had set it. The other bits keep their stored value.
            constexpr u32 kFromSource =
                kTechniqueOpaqueWhenSolid | kTechniqueReflection | kTechniqueUnfaded | kTechniqueUntinted;
            techniques[t].flags = (techniques[t].flags & ~kFromSource) | ((*parsed)[t].flags & kFromSource);
            for (size_t l = 0; l < (*parsed)[t].passes.size(); ++l) {
                const MaterialPass& from = (*parsed)[t].passes[l];
                Pass& to = techniques[t].passes[l];
                assignText(to.vertexEntry, from.vertexEntry);
                assignText(to.vertexProfile, from.vertexProfile);
                assignText(to.pixelEntry, from.pixelEntry);
                assignText(to.pixelProfile, from.pixelProfile);
                // Kept beside renderStates, which came from the blob and remain the ones that are
                // hashed and compared.
                to.derivedRenderStates = from.renderStates;
            }
        }
    }
    for (Parameter& p : parameters) {
        if (p.type < 9 || p.type > 12)
            continue;
        // Both pointers are cleared first, so a rebind leaves none from the former model. A node
        // that is not a DirectionalLight leaves a light parameter without an object.
        p.node = nullptr;
        p.light = nullptr;
        if (p.value[0] == 0xFFFFFFFFu)
            continue;
        Fp::Space* node = table.spaces[s32(p.value[0])];
        if (p.type == 9 || p.type == 11)
            p.node = node;
        else
            p.light = dynamic_cast<Fp::DirectionalLight*>(node);
        refreshObject(p);
    }
    // Must come after the source step, because the expanded source and the technique flags are
    // part of the hash. A material already in the registry then gets its sort group assigned
    // again, as the new hash may place it elsewhere.
    passStateHash = computeStateHash();
    if (registrySlot >= 0)
        MaterialRegistry::global().assignSortGroup(this);
}

// Handles each type 8 parameter once. The resolved mark is set even when no texture was found, so
// a later call does not look again and does not replace a texture set through setTextureParameter.
void EffectMaterial::resolveTextures()
{
    TextureCache& cache = qdTextureCache();
    for (Parameter& p : parameters) {
        if (p.type != 8 || p.resolved)
            continue;
        const s32 slot = s32(p.value[0]);
        Texture* t = nullptr;
        // Slot -1 means that no file was given; only the parameter with the name tested below then
        // gets a texture, the cache's specular table.
        if (slot != -1) {
            t = cache.textureAt(slot);
        } else if (p.name.equals(PureString("qdSpecularTableSampler", 22))) {
            t = cache.specularTable;
        }
        if (t != nullptr) {
            // This reference belongs to the parameter and is given back by the destructor or by
            // setTextureParameter.
            t->addReference();
            p.texture = t;
        }
        p.resolved = true;
    }
}

// The two lists run in parallel: an object found at oldList[3] is replaced by newList[3]. The
// stored index in word 0 is not changed, only the pointer and the values copied from the object.
void EffectMaterial::remapNodes(const std::vector<Fp::Space*>& oldList, const std::vector<Fp::Space*>& newList)
{
    for (Parameter& p : parameters) {
        if (p.type < 9 || p.type > 12)
            continue;
        // bindToModel sets at most one of the two pointers, so the first that is not null is the
        // parameter's object.
        Fp::Space* object = p.node != nullptr ? p.node : static_cast<Fp::Space*>(p.light);
        if (object == nullptr)
            continue;
        size_t i = 0;
        while (i < oldList.size() && oldList[i] != object)
            ++i;
        if (i == oldList.size() || i >= newList.size())
            fatal("a parameter's object is not in the node list being remapped");
        if (p.type == 9 || p.type == 11)
            p.node = newList[i];
        else
            p.light = dynamic_cast<Fp::DirectionalLight*>(newList[i]);
        refreshObject(p);
    }
}

// The counterpart of bindToModel: it hands the material's programs, state blobs, source and
// texture slots to the table's collections. Wrong component classes end the process here, where
// binding throws.
void EffectMaterial::registerDependents(Fp::ObjectTable& table)
{
    table.addAnimatable(this);
    table.addMaterial(this);
    auto* programs = dynamic_cast<ShaderProgramComponent*>(table.component(ShaderProgramComponent::kTypeId));
    auto* blobs = dynamic_cast<Fp::RawCollection*>(table.component(0xB0FF));
    if (programs == nullptr || blobs == nullptr)
        fatal("the model's program or blob component has another class");
    for (const Technique& t : techniques)
        for (const Pass& pass : t.passes) {
            // A pass with no code and no states, such as one that was not bound, has nothing to
            // add.
            if (pass.vertexProgram.empty() && pass.pixelProgram.empty() && pass.renderStates.empty())
                continue;
            programs->collection.addProgram(
                std::vector<u8>(pass.vertexProgram.bytes, pass.vertexProgram.bytes + pass.vertexProgram.size),
                pass.vertexConstants);
            programs->collection.addProgram(
                std::vector<u8>(pass.pixelProgram.bytes, pass.pixelProgram.bytes + pass.pixelProgram.size),
                pass.pixelConstants);
            // Packs the states in the layout that pairsOf reads, so three pairs become 24 bytes.
            std::vector<u8> bytes(pass.renderStates.size() * 8);
            for (size_t i = 0; i < pass.renderStates.size(); ++i) {
                std::memcpy(&bytes[8 * i], &pass.renderStates[i].id, 4);
                std::memcpy(&bytes[8 * i + 4], &pass.renderStates[i].value, 4);
            }
            blobs->addBlob(bytes.data(), s32(bytes.size()));
        }
    blobs->addBlob(source.data(), source.length());
    for (const Parameter& p : parameters) {
        if (p.type != 8)
            continue;
        // A texture in place gives its own slot. A resolved parameter without one gives -1 and is
        // skipped, while an unresolved one still reports the slot it was read with.
        const s32 slot = p.texture != nullptr ? p.texture->slot : p.resolved ? -1 : s32(p.value[0]);
        if (slot != -1)
            table.addTextureIndex(slot);
    }
}

// ---- Grouping.

u32 EffectMaterial::computeStateHash() const
{
    // Covers what decides how the material is drawn apart from its values: expanded source,
    // parameter names, techniques, programs, constants and render states. Sampler lists and entry
    // names are left out. List sizes are hashed before the items of techniques, parameters, passes
    // and states. The result is stored by bindToModel and does not follow later changes by itself.
    qdHashState h;
    qdHashInit(h);
    hashName(h, expandedSource);
    qdHashUpdateUInt32(h, u32(techniques.size()));
    qdHashUpdateUInt32(h, u32(parameters.size()));
    for (const Parameter& p : parameters)
        hashName(h, p.name);
    for (const Technique& t : techniques) {
        hashName(h, t.name);
        qdHashUpdateUInt32(h, t.flags);
        qdHashUpdate(t.variants, h, 16);
        qdHashUpdateUInt32(h, u32(t.passes.size()));
        for (const Pass& pass : t.passes) {
            hashName(h, pass.name);
            if (pass.vertexProgram.size > 0)
                qdHashUpdate(pass.vertexProgram.bytes, h, size_t(pass.vertexProgram.size));
            hashConstants(h, pass.vertexConstants);
            if (pass.pixelProgram.size > 0)
                qdHashUpdate(pass.pixelProgram.bytes, h, size_t(pass.pixelProgram.size));
            hashConstants(h, pass.pixelConstants);
            qdHashUpdateUInt32(h, u32(pass.renderStates.size()));
            for (const StatePair& s : pass.renderStates) {
                qdHashUpdateUInt32(h, s.id);
                qdHashUpdateUInt32(h, s.value);
            }
        }
    }
    return qdHashFinish(h);
}

bool EffectMaterial::sameState(const Material& other) const
{
    const auto* o = dynamic_cast<const EffectMaterial*>(&other);
    // A material of another class is simply different, not an error.
    return o != nullptr && sameState(*this, *o);
}

// Compares by position, so the same parameters in another order count as different. Cheap size
// tests come first and also keep the indexing of b in range. Parameter values are ignored;
// equalParameterValues looks at those.
bool EffectMaterial::sameState(const EffectMaterial& a, const EffectMaterial& b)
{
    if (a.expandedSource != b.expandedSource || a.techniques.size() != b.techniques.size() ||
        a.parameters.size() != b.parameters.size())
        return false;
    for (size_t i = 0; i < a.parameters.size(); ++i)
        if (a.parameters[i].name != b.parameters[i].name || a.parameters[i].type != b.parameters[i].type)
            return false;
    for (size_t t = 0; t < a.techniques.size(); ++t) {
        const Technique& x = a.techniques[t];
        const Technique& y = b.techniques[t];
        if (x.name != y.name || x.flags != y.flags || std::memcmp(x.variants, y.variants, 16) != 0 ||
            x.passes.size() != y.passes.size())
            return false;
        for (size_t p = 0; p < x.passes.size(); ++p) {
            const Pass& u = x.passes[p];
            const Pass& v = y.passes[p];
            if (u.name != v.name || !sameCode(u.vertexProgram, v.vertexProgram) ||
                !sameConstants(u.vertexConstants, v.vertexConstants) || !sameCode(u.pixelProgram, v.pixelProgram) ||
                !sameConstants(u.pixelConstants, v.pixelConstants) || u.renderStates != v.renderStates)
                return false;
        }
    }
    return true;
}

// Hashes only the words that valueWords counts, then clears the material's flag and each
// parameter's changed mark. Whoever needs to know what changed has to look before this call.
void EffectMaterial::updateParameterHash()
{
    qdHashState h;
    qdHashInit(h);
    for (const Parameter& p : parameters)
        for (s32 w = 0; w < valueWords(p.type); ++w)
            qdHashUpdateUInt32(h, p.value[w]);
    parameterHash = qdHashFinish(h);
    flags &= ~kFlagParametersChanged;
    for (Parameter& p : parameters)
        p.changed = false;
}

bool EffectMaterial::equalParameterValues(const EffectMaterial& a, const EffectMaterial& b)
{
    if (a.parameters.size() != b.parameters.size())
        return false;
    for (size_t i = 0; i < a.parameters.size(); ++i) {
        const Parameter& x = a.parameters[i];
        const Parameter& y = b.parameters[i];
        const s32 words = valueWords(x.type);
        // The type test has to come first, since the word count was taken from x alone. Values are
        // compared as bits, so 0.0 and -0.0 differ.
        if (x.type != y.type || std::memcmp(x.value, y.value, size_t(words) * 4) != 0)
            return false;
        // Word 0 of an object parameter stands for its object.
        if (x.texture != y.texture || x.node != y.node || x.light != y.light)
            return false;
    }
    return true;
}

// ---- Animatable.

void EffectMaterial::setFloat(s32 handle, float value)
{
    // A negative handle addresses the sort priority instead of a parameter.
    if (handle < 0) {
        // Kept within the range the render list's key holds; a non-finite
        // value changes nothing.
        if (!std::isfinite(value))
            return;
        // Rounds to the nearest integer, with halves going up: 2.5 gives 3 and -2.5 gives -2. The
        // limits are compared as floats because converting a float beyond the s32 range is
        // undefined.
        const float p = std::floor(value + 0.5f);
        sortPriority = p < float(kMinSortPriority)   ? kMinSortPriority
                       : p > float(kMaxSortPriority) ? kMaxSortPriority
                                                     : s32(p);
        return;
    }
    if (size_t(handle) >= parameters.size())
        return;
    Parameter& p = parameters[size_t(handle)];
    // An equal value leaves the flag alone, which spares a new hash. This compares numbers, so
    // writing -0.0 over 0.0 changes nothing.
    if (p.valueFloat(0) != value) {
        std::memcpy(&p.value[0], &value, 4);
        flags |= kFlagParametersChanged;
    }
}

// Mirrors the setters below and above: only setFloat gives a negative handle a meaning, the other
// two ignore it.
bool EffectMaterial::hasProperty(AnimatableSetter setter, s32 handle) const
{
    const bool parameter = handle >= 0 && size_t(handle) < parameters.size();
    switch (setter) {
    case AnimatableSetter::Float:
        return handle < 0 || parameter;
    case AnimatableSetter::Point3:
    case AnimatableSetter::Bool:
        return parameter;
    default:
        return false;
    }
}

void EffectMaterial::setPoint3(s32 handle, const float v[3])
{
    if (handle < 0 || size_t(handle) >= parameters.size())
        return;
    // Writes words 0 to 2 and leaves a fourth word as it was. The flag is set without comparing,
    // even for an equal value.
    std::memcpy(parameters[size_t(handle)].value, v, 12);
    flags |= kFlagParametersChanged;
}

void EffectMaterial::setBool(s32 handle, u8 value)
{
    if (handle < 0 || size_t(handle) >= parameters.size())
        return;
    Parameter& p = parameters[size_t(handle)];
    // The value is stored as a float, so any nonzero byte becomes 1.0.
    const float f = value != 0 ? 1.0f : 0.0f;
    if (std::memcmp(&p.value[0], &f, 4) != 0) {
        std::memcpy(&p.value[0], &f, 4);
        flags |= kFlagParametersChanged;
    }
}

// ---- Tool operations.

void EffectMaterial::resetToErrorTechnique()
{
    releaseRecords();
    // The shares must be given back before the technique list is replaced, as dropping a pass does
    // not release its code. Parameters and their textures stay, so parameter indices held
    // elsewhere remain valid.
    for (Technique& t : techniques)
        for (Pass& pass : t.passes) {
            qdReleaseProgramCode(pass.vertexProgram);
            qdReleaseProgramCode(pass.pixelProgram);
        }
    source.release();
    sourceBlobIndex = -1;
    targetKind = 0;
    defaultTechnique = 0;
    // The single remaining technique has a name but no passes, and the default index of 0 refers
    // to it.
    techniques.assign(1, Technique{});
    techniques[0].name.assign("error", 5);
}

void EffectMaterial::setParameterIntensity(s32 index, float value)
{
    if (index < 0 || size_t(index) >= parameters.size())
        return;
    // Kept apart from the value, which is not altered; reading a material sets it to 1.
    parameters[size_t(index)].intensity = value;
    flags |= kFlagParametersChanged;
}

// Returns the first match in list order, or -1.
s32 EffectMaterial::findParameter(PureString wanted) const
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name.equals(wanted))
            return s32(i);
    return -1;
}

// For names the caller cannot do without: a missing one goes to osFatal instead of coming back as
// -1.
s32 EffectMaterial::parameterIndex(PureString wanted) const
{
    const s32 i = findParameter(wanted);
    if (i < 0)
        osFatal("effect material: a required parameter is missing");
    return i;
}

const EffectMaterial::Parameter& EffectMaterial::parameterAt(s32 index) const
{
    if (index < 0 || size_t(index) >= parameters.size())
        osFatal("effect material: a parameter index outside the table");
    return parameters[size_t(index)];
}

bool EffectMaterial::setTextureParameter(s32 index, Texture* texture)
{
    if (index < 0 || size_t(index) >= parameters.size())
        return false;
    Parameter& p = parameters[size_t(index)];
    // The resolved mark is part of the test: setting null on an unresolved parameter must go on,
    // or resolveTextures would still load the texture from its slot.
    if (p.texture == texture && p.resolved)
        return true;
    // The new reference is taken before the old one is dropped, so a texture passed in again
    // cannot reach zero in between. Null is allowed and leaves the parameter without a texture.
    if (texture)
        texture->addReference();
    if (p.texture)
        p.texture->release();
    p.texture = texture;
    p.resolved = true;
    p.changed = true;
    flags |= kFlagParametersChanged;
    return true;
}

// The exact name wins; only if it is missing is the suffixed one tried, so "Diffuse" can find
// "DiffuseSampler".
s32 EffectMaterial::findSamplerParameter(PureString wanted) const
{
    const s32 direct = findParameter(wanted);
    if (direct >= 0)
        return direct;
    std::string withSuffix(wanted.data, size_t(wanted.length));
    withSuffix += "Sampler";
    return findParameter(PureString(withSuffix.data(), s32(withSuffix.size())));
}

const EffectMaterial::Technique* EffectMaterial::selectedTechnique(u32 selector) const
{
    if (defaultTechnique < 0 || size_t(defaultTechnique) >= techniques.size())
        return nullptr;
    // Bits 4 to 7 of the selector choose one of the sixteen variants: 0x35 reads variants[3]. The
    // entry comes from the stream unchecked, so it is tested against the table before use.
    const u32 index = techniques[size_t(defaultTechnique)].variants[(selector >> 4) & 15];
    if (index >= techniques.size())
        return nullptr;
    // A lighter technique is considered only when the variant leads back to the default; a variant
    // that names another technique is used as it stands.
    if (index == u32(defaultTechnique)) {
        const s32 lighter = lighterTechnique();
        if (lighter >= 0)
            return &techniques[size_t(lighter)];
    }
    return &techniques[index];
}

// The flag alone is not enough: a flagged technique without passes is passed over, and the first
// remaining one is taken.
s32 EffectMaterial::reflectionTechnique() const
{
    for (size_t t = 0; t < techniques.size(); ++t)
        if ((techniques[t].flags & kTechniqueReflection) != 0 && !techniques[t].passes.empty())
            return s32(t);
    return -1;
}

const TypeCreator& qdEffectMaterialCreator()
{
    // Created on the first call and kept until the program ends, so the returned reference stays
    // valid after registration.
    static const EffectMaterialCreator creator;
    return creator;
}

void qdRegisterEffectMaterialType()
{
    // Both creators are attached together because bindToModel refuses a model that lacks a shader
    // program component.
    qdAttachSceneCreator(SceneType::EffectMaterial, qdEffectMaterialCreator());
    qdAttachSceneCreator(SceneType::ModelComponentCollection_ShaderProgram, qdShaderProgramComponentCreator());
}

} // namespace Qd
