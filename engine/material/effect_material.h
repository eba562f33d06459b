// The effect material: techniques of passes, each a vertex and a pixel
// program with their constants and render states, plus named parameters that
// feed the programs' registers and samplers. Read from a model's record
// stream, bound to the model's program and blob collections, drawn through
// per-device pass records that hold every register the draw code needs.
#pragma once
#include "engine/core/interned_string.h"
#include "engine/core/matrix.h"
#include "engine/material/program_code.h"
#include "engine/scene/animatable.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/material.h"
#include "engine/scene/type_info.h"
#include "engine/shaders/material_records.h"
#include "engine/shaders/shader_constant.h"

#include <vector>

namespace Qd {

class RenderContext;
class RenderDevice;
class Texture;
class GpuVertexShader;
class GpuPixelShader;
namespace Fp {
class Space;
class DirectionalLight;
} // namespace Fp

// Named matrix semantics a pass may declare, in matching order.
enum class MaterialSemantic : s32 {
    World,
    WorldInverseTranspose,
    WorldView,
    WorldViewInverse,
    WorldViewProjection,
    WorldCameraPosition,
    ViewInverse,
    ViewProjection,
    WorldViewThirdRow,
    Count
};

// What one pass of one technique needs on one device, built once from the
// material's records. Sized for its own pass: any number of parameters,
// render states and sampler states fit.
struct PassDeviceRecord {
    static constexpr u32 kCullNotSet = 0x10000000u;
    struct SamplerState {
        u32 sampler;
        u32 state;
        u32 value;
    };
    s16 semantic[s32(MaterialSemantic::Count)][2]; // [semantic][0 vertex, 1 pixel], -1 unused
    u8 worldCount[2] = {0, 0};
    s16 jointMatrices = -1;
    s16 jointQuaternions = -1;
    s16 jointTranslations = -1;
    GpuVertexShader* vertexShader = nullptr;
    GpuPixelShader* pixelShader = nullptr;
    std::vector<s32> parameterRegisters; // 2 per parameter: vertex, pixel (sampler)
    u32 cull = kCullNotSet;
    std::vector<StatePair> renderStates;      // device state, value
    std::vector<SamplerState> samplerStates;  // device sampler state
    // Whether the pass sets blending and depth writes itself; a pass that
    // does not draws opaque (blending off, depth written), whatever the
    // draw before it left.
    bool setsBlend = false;
    bool setsDepthWrite = false;
    // How the pass blends: not at all, the "over" operator (source alpha
    // over the target, which an opaque source leaves as the source itself)
    // or any other way.
    enum Blend : u8 { kBlendOff, kBlendOver, kBlendOther };
    Blend blend = kBlendOther;
    // The pass sets no state beyond blending (and culling): drawn opaque it
    // writes colour and depth under the list's own depth test.
    bool onlyBlendStates = false;
    // Every sampler of the pixel program is fed by a texture parameter.
    bool samplersFromParameters = false;
};

// Device state codes of the material's render-state and sampler-state codes.
u32 qdMaterialRenderState(u32 code);
u32 qdMaterialRenderStateValue(u32 code, u32 value);
u32 qdMaterialSamplerState(u32 code);
u32 qdMaterialSamplerStateValue(u32 code, u32 value);

class EffectMaterial : public Material, public Animatable, public DrawMaterial {
public:
    static constexpr u32 kTypeId = 0x5048;
    static constexpr u32 kFlagParametersChanged = 1u << 24;
    static constexpr u32 kTechniqueRestorePass = 1u << 0;
    static constexpr u32 kTechniqueBlended = 1u << 1;
    static constexpr u32 kTechniqueOpaqueWhenSolid = kMaterialTechniqueOpaqueWhenSolid;
    static constexpr u32 kTechniqueReflection = kMaterialTechniqueReflection;
    static constexpr u32 kTechniqueUnfaded = kMaterialTechniqueUnfaded;
    static constexpr u32 kTechniqueUntinted = kMaterialTechniqueUntinted;
    static constexpr u32 kTargetRetail = 7;
    static constexpr u32 kMaxParameterType = 14;
    static constexpr s32 kAnimatableKind = 0x201000;
    static constexpr u32 kMirrored = 0x40000;

    struct SamplerList {
        InternedString name;
        std::vector<StatePair> pairs;
    };
    struct Pass {
        InternedString name;
        ProgramCode vertexProgram;
        std::vector<ShaderConstantInfo> vertexConstants;
        ProgramCode pixelProgram;
        std::vector<ShaderConstantInfo> pixelConstants;
        std::vector<StatePair> renderStates;
        InternedString vertexEntry, vertexProfile, pixelEntry, pixelProfile;
        std::vector<StatePair> derivedRenderStates;
        std::vector<std::vector<u8>> vertexDefaults, pixelDefaults;
        // Serialised positions, replaced by binding.
        s32 vertexProgramIndex = -1;
        s32 pixelProgramIndex = -1;
        s32 stateBlobIndex = -1;
    };
    struct Technique {
        InternedString name;
        u32 flags = 0;
        u8 variants[16] = {};
        std::vector<Pass> passes;
    };
    struct Parameter {
        InternedString name;
        u32 type = 0;
        u32 value[16] = {};
        float intensity = 1.0f;
        u64 dependents = 0;
        // Types 8-12: word 0 keeps the texture slot or object index; the
        // objects themselves live here.
        Texture* texture = nullptr; // counted reference once resolved
        bool resolved = false;
        Fp::Space* node = nullptr;
        Fp::DirectionalLight* light = nullptr;
        // Set by a change through setTextureParameter; cleared with the
        // material's changed flag when the parameter hash is rebuilt.
        bool changed = false;
        float valueFloat(s32 word) const;
    };

    // Empty: no arrays, no strings, alpha parameter -1.
    EffectMaterial();
    // The serialised form (name, sort priority, flag byte, then the body);
    // throws SceneLoadError for a short or malformed record (a sort priority
    // outside the range below, a non-finite parameter value), nothing built.
    EffectMaterial(InputStream& in, Fp::ObjectTable& table);
    ~EffectMaterial() override;
    EffectMaterial(const EffectMaterial&) = delete;
    EffectMaterial& operator=(const EffectMaterial&) = delete;

    EffectMaterial* clone() const;

    // ---- Binding.
    // Takes programs, state blobs and the source from the table's program
    // collection and raw blob collection, prepares the source for targets
    // other than the retail one, binds nodes and lights and computes the
    // pass-state hash. SceneLoadError for a table that lacks a collection, a
    // position outside one, or a source that does not fit the records.
    void bindToModel(Fp::ObjectTable& table) override;
    void resolveTextures() override;
    void remapNodes(const std::vector<Fp::Space*>& oldList, const std::vector<Fp::Space*>& newList);
    void registerDependents(Fp::ObjectTable& table);
    void collect(Fp::ObjectTable& table) override { registerDependents(table); }

    // ---- Grouping.
    bool sameState(const Material& other) const override;
    static bool sameState(const EffectMaterial& a, const EffectMaterial& b);
    static bool equalParameterValues(const EffectMaterial& a, const EffectMaterial& b);
    u32 computeStateHash() const;
    void updateParameterHash();

    // ---- Device records.
    // One use more on the device; the first builds the records. False (the
    // use still counted, the pass without that shader) when a run-time
    // compile gave no program: logged.
    bool createDeviceObjects(RenderDevice& device);
    void releaseDeviceObjects(RenderDevice& device) override;
    void releaseDeviceObjects(void* device) override { releaseDeviceObjects(*static_cast<RenderDevice*>(device)); }
    s32 deviceUses(const RenderDevice& device) const;
    // Null when the material has no records on the device or the selector is
    // outside its techniques.
    const PassDeviceRecord* passRecord(const RenderDevice& device, u32 selector) const;

    // ---- Drawing.
    s32 sortClass() const override;
    u32 stateKeyFor();
    s32 passCount(u32 selector) const;
    const PassDeviceRecord* beginPass(RenderDevice& device, u32 selector);
    // Matrices: world, world-view, world-view-projection.
    void setObjectParameters(RenderContext& context, const PassDeviceRecord& record, const Matrix_float& world,
                             const Matrix_float& worldView, const Matrix_float& worldViewProjection, u32 flags);
    void endPasses(RenderDevice& device, u32 selector);
    // Whether the pass draws opaque this frame: it does not blend, or it
    // blends "over" in a technique marked opaque when solid whose colour
    // alpha is at least 1, whose fades show everything and whose textures are
    // known opaque and on the device. Such a pass draws with blending off
    // (the same pixels).
    bool drawsOpaque(const RenderDevice& device, const PassDeviceRecord& record, u32 selector);

    // ---- The render list's view (DrawMaterial): the operations above on
    // the context's device. The pass state is the pass device record; the
    // flags word carries kMirrored (the render list's entry flag 4 << 16)
    // for a renderable drawn mirrored.
    u32 sortState() override { return stateKeyFor(); }
    bool sameParameters(const DrawMaterial& other) const override;
    bool alphaValue(float& value) const override;
    s32 passCount(RenderContext& context, u32 selector) override;
    void* beginPass(RenderContext& context, u32 passValue) override;
    void apply(RenderContext& context, void* passState, const Fp::RenderTransforms& transforms, u32 flags) override;
    void endPasses(RenderContext& context, u32 passValue) override;
    bool opaqueDraw(RenderContext& context, u32 selector) override;
    bool listDepthTest(RenderContext& context, u32 selector) override;
    void jointRegisters(const void* passState, s32 out[3]) const override;
    void createDeviceObjects(RenderDevice& device, bool flag) override;
    Material* cloneMaterial() const override { return clone(); }
    void retarget(Fp::ObjectTable& source, Fp::ObjectTable& copy) override;
    const char* materialName(s32& length) const override;

    // ---- Animatable: a property is a parameter index, negative addresses
    // the sort priority.
    s32 animatableKind() const override { return kAnimatableKind; }
    const char* animatableName() const override { return name.data(); }
    void setPoint3(s32 handle, const float p[3]) override;
    void setFloat(s32 handle, float value) override;
    void setBool(s32 handle, u8 value) override;
    // A parameter's float, Point3 and bool setters; the float setter also at
    // a negative handle (the sort priority).
    bool hasProperty(AnimatableSetter setter, s32 handle) const override;

    // ---- Tool operations.
    void resetToErrorTechnique();
    void setParameterIntensity(s32 index, float value);
    s32 findParameter(PureString name) const;
    // The same for a parameter the material must have: a missing one is a
    // broken invariant (the program stops).
    s32 parameterIndex(PureString name) const;
    const Parameter& parameterAt(s32 index) const;
    const Parameter& parameterNamed(PureString name) const { return parameterAt(parameterIndex(name)); }
    // The texture of a texture parameter: nothing when it already holds it;
    // else the old one released, the new one counted, and the parameter and
    // the material marked changed. False for an index outside the table.
    bool setTextureParameter(s32 index, Texture* texture);
    s32 findSamplerParameter(PureString name) const;
    PureString getName() const { return name.getPureString(); }

    // The technique a selector draws (default technique's variant table);
    // for the default technique itself, the lightest one marked unfaded or
    // untinted that draws its picture with the parameters as they are.
    const Technique* selectedTechnique(u32 selector) const;
    // The first technique marked as drawing the planar reflection, -1 when
    // none is.
    s32 reflectionTechnique() const;

    // The sort priorities whose sort class (priority x 4 + 1) fits the render
    // list's 16-bit key half.
    static constexpr s32 kMinSortPriority = -8192;
    static constexpr s32 kMaxSortPriority = 8191;

    // Material part.
    InternedString name;
    s32 sortPriority = 0;
    u32 parameterHash = 0;
    u32 flags = 0;
    // Effect part.
    u32 targetKind = 0;
    std::vector<SamplerList> samplerLists;
    std::vector<Technique> techniques;
    std::vector<Parameter> parameters;
    s32 defaultTechnique = 0;
    s32 alphaParameter = -1;
    InternedString source;
    InternedString expandedSource;
    s32 sourceBlobIndex = -1;
    std::vector<SamplerList> derivedSamplerLists;
    u32 passStateHash = 0;

private:
    struct DeviceEntry {
        RenderDevice* device = nullptr;
        s32 uses = 0;
        std::vector<std::vector<PassDeviceRecord>> techniques;
    };
    void readBody(InputStream& in, Fp::ObjectTable& table);
    void releaseRecords();
    void refreshObject(Parameter& p);
    bool buildPass(RenderDevice& device, u32 key, Pass& pass, PassDeviceRecord& record);
    void uploadParameters(RenderDevice& device, const PassDeviceRecord& record);
    DeviceEntry* entryFor(const RenderDevice& device) const;
    void resolveOpacityParameters() const;
    // What the default technique's opacity parameters are as uploaded: every
    // fade showing everything, and beside that the colour 1 1 1 1.
    bool fadesShowEverything() const;
    bool colourIsWhite() const;
    s32 lighterTechnique() const;

    std::vector<DeviceEntry> m_devices;
    // The parameters the opacity of a technique marked opaque when solid
    // depends on, found by name on first use (-1: absent).
    mutable bool m_opacityResolved = false;
    mutable s32 m_colourParameter = -1;
    mutable s32 m_fadeParameters[2] = {-1, -1};
};

// The creator of the serialised type; attached to the scene type table.
const TypeCreator& qdEffectMaterialCreator();
// Attaches the creator (idempotent); call before engine start.
void qdRegisterEffectMaterialType();

} // namespace Qd
