// Content preparation: builds an effect material's techniques, passes and
// programs for one compile target from effect source text, then merges the
// authoring description of the material (technique names and flags, the
// default technique, parameters and their values, texture and node
// references) into it. The game itself never calls these.
#pragma once
#include "engine/material/effect_material.h"

#include <map>
#include <string>
#include <vector>

namespace Qd {

// The target kinds a material stores; kind 2 has no compile.
enum class MaterialTarget : u32 { Ps3 = 0, Xbox360 = 1, Ctr = 3, Glsl = 4, D3D11 = 5, WiiU = 6, D3D9Retail = 7 };

struct MaterialDescription {
    struct Technique {
        std::string name;
        u32 flags = 0; // kDropTechnique drops it
        u8 variants[16] = {};
    };
    struct Parameter {
        std::string name;
        u32 type = 0; // 0-14
        u32 value[16] = {};
        // Type 8: a texture of the object list (resolved), or the texture id
        // in value[0] (-1 for none). Types 9-12: a node or light of the
        // object list, or none.
        Texture* texture = nullptr;
        bool resolved = false;
        const void* object = nullptr;
    };
    static constexpr u32 kDropTechnique = 0x10000;

    bool hasSource = false;
    std::string source;
    std::vector<Technique> techniques;
    s32 defaultTechnique = 0;
    std::vector<Parameter> parameters;
};

// The authoring side's objects: its nodes and lights, its textures with
// their ids, and for each texture the cache slot assigned to it and the
// texture that slot holds.
struct MaterialObjectList {
    std::vector<const void*> nodes;
    std::vector<Texture*> textures;
    std::vector<s32> textureIds;
    std::vector<s32> textureSlots;   // parallel to textures
    std::vector<Texture*> slotTextures; // parallel to textures: the cache slot's texture
};

// Builds the material for `target` and, when that succeeds, merges the
// description. False with the reasons appended to `messages`. Device
// objects of the material are released before and created after by the
// caller. The 3DS target runs its tools in their fixed folder.
bool qdCompileMaterialForTarget(MaterialTarget target, EffectMaterial& material, const MaterialDescription& description,
                                const std::map<std::string, s32>& options, const MaterialObjectList& objects,
                                std::string& messages);

// The compile step alone (the material's source, programs, sampler lists and
// techniques; the parameters are left alone).
bool qdCompileMaterialPrograms(MaterialTarget target, EffectMaterial& material, const MaterialDescription& description,
                               std::string& messages);

// The merge step alone. A reference the object list does not hold stops the
// program.
bool qdMergeMaterialDescription(const std::map<std::string, s32>& options, EffectMaterial& material,
                                const MaterialDescription& description, const MaterialObjectList& objects,
                                std::string& messages);

} // namespace Qd
