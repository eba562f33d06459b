// The model side of the frame-animated panels (table/elements/bigyo_row_model.h):
// the part nodes of every row found in the table model, one effect material
// per part index (the first part node's own material and registered clones
// of it) bound to that part of every row, and the row textures resolved from
// their cache slots and queued with the model's textures so they upload with
// the scene. Switching rows then only swaps textures on shared materials.
//
// The play table owns one BigyoPanels over its model and answers the
// ElementScene panel calls with it: bindPanelMaterials -> bind,
// setPanelTexture -> setTexture, removeRowModel -> remove. Main thread only;
// binding reads the texture cache under its lock.
#pragma once
#include "engine/core/types.h"

#include <memory>
#include <string>
#include <vector>

namespace Qd {
class EffectMaterial;
class Texture;
class TextureCache;
namespace Fp {
class Model;
} // namespace Fp
} // namespace Qd

class BigyoRowModel;

class BigyoPanels {
public:
    BigyoPanels(Qd::Fp::Model& model, Qd::TextureCache& cache);
    ~BigyoPanels();
    BigyoPanels(const BigyoPanels&) = delete;
    BigyoPanels& operator=(const BigyoPanels&) = delete;

    // Binds the rows' part nodes ("<row name>_NN") to partCount materials and
    // resolves the rows' texture slots; returns the samplers the materials
    // have (BigyoRowModel::TextureSampler, Texture2Sampler). A part node that
    // is missing, draws nothing or has no effect material leaves the panel
    // unbound: logged, 0, the model untouched. Binding again rebinds.
    Qd::u32 bind(const BigyoRowModel& rows, Qd::s32 partCount);
    // Puts the texture of a cache slot (-1: the one the material held when
    // bound) on sampler 0 ("textureSampler") or 1 ("texture2Sampler") of the
    // material of a part index; old texture released, new one referenced,
    // material marked changed. Nothing for an unknown panel, part or slot.
    void setTexture(const BigyoRowModel& rows, Qd::s32 part, Qd::s32 sampler, Qd::s32 slot);
    // Drops the panel: the initial and row textures released, the material
    // references dropped (the part surfaces keep theirs).
    void remove(const BigyoRowModel& rows);

    // The slot a sampler of a part's material shows; -1 for the texture it
    // held when bound, an unknown panel, part or sampler.
    Qd::s32 shownSlot(const BigyoRowModel& rows, Qd::s32 part, Qd::s32 sampler) const;
    // The material of a part index; null when unbound.
    Qd::EffectMaterial* material(const BigyoRowModel& rows, Qd::s32 part) const;
    const std::string& lastError() const { return error_; }

private:
    struct Panel;
    Panel* find(const BigyoRowModel& rows) const;
    // Logs why the panel stays unbound; 0.
    Qd::u32 refuse(std::string why);

    Qd::Fp::Model& model_;
    Qd::TextureCache& cache_;
    std::vector<std::unique_ptr<Panel>> panels_;
    std::string error_;
};
