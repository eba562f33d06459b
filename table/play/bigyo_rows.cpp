/*
 * Binds the part nodes of a row model to one shared material per part index, so that showing
 * another row costs a texture swap and no new binding. bind first collects and checks the
 * surfaces, then builds a Panel with its materials and textures and stores it; setTexture,
 * shownSlot and material find that Panel again by the address of the row model. A Panel holds
 * references to its materials and textures, and its destructor gives them back, which is how
 * remove lets go of them.
 */
#include "table/play/bigyo_rows.h"

#include "engine/core/log.h"
#include "engine/core/log_sections.h"
#include "engine/material/effect_material.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/model/model.h"
#include "engine/scene/renderable.h"
#include "engine/scene/space.h"
#include "table/elements/bigyo_row_model.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr Qd::s32 kRefusalLevel = 3;
// A texture parameter of an effect material (a 2D sampler).
constexpr Qd::u32 kTextureParameterType = 8;
// Parts per panel at most: a count from the table data that no model holds.
constexpr Qd::s32 kMaxParts = 1024;

Qd::Fp::RenderableSurface* surfaceOf(Qd::Fp::Space& node) {
    Qd::Fp::Renderable* r = node.renderable();
    return r && r->getSurfaceCount() > 0 ? r->getSurface(0) : nullptr;
}

// Gives -1 both for a missing parameter and for one that is no texture, so callers have one case
// to test. bind asks this of the first material and uses the index for the clones too, which
// relies on a clone keeping the parameter order.
Qd::s32 textureParameter(const Qd::EffectMaterial& m, const char* name) {
    const Qd::s32 i = m.findParameter(Qd::PureString(name, static_cast<Qd::s32>(std::strlen(name))));
    return i >= 0 && m.parameters[static_cast<size_t>(i)].type == kTextureParameterType ? i : -1;
}

// hold and drop accept null, so a sampler or cache slot without a texture needs no special case.
void hold(Qd::Texture* t) {
    if (t)
        t->addReference();
}
void drop(Qd::Texture* t) {
    if (t)
        t->release();
}

} // namespace

struct BigyoPanels::Panel {
    // The key of the panel: compared by address, not owned and not read through. Call remove
    // before the row model dies, or a new one at the same address would find this panel.
    const BigyoRowModel* rows = nullptr;
    std::vector<Qd::EffectMaterial*> materials; // one reference each
    Qd::s32 parameter[2] = {-1, -1};
    Qd::Texture* initial[2] = {nullptr, nullptr};
    // Row texture slots and their textures (one reference each), by slot.
    std::vector<std::pair<Qd::s32, Qd::Texture*>> textures;
    // The slot each sampler of each material shows (-1: the bound texture).
    std::vector<std::array<Qd::s32, 2>> shown;

    // Gives back one reference for each pointer stored. A copied Panel would release them twice,
    // so it lives behind a unique_ptr.
    ~Panel() {
        for (Qd::EffectMaterial* m : materials)
            m->release();
        for (Qd::Texture* t : initial)
            drop(t);
        for (auto& [slot, t] : textures)
            drop(t);
    }
    // The binary search needs textures sorted by slot, as bind fills it. known tells a slot that
    // was never bound from a bound slot whose texture is null.
    Qd::Texture* texture(Qd::s32 slot, bool& known) const {
        auto it = std::lower_bound(textures.begin(), textures.end(), slot,
                                   [](const auto& e, Qd::s32 s) { return e.first < s; });
        known = it != textures.end() && it->first == slot;
        return known ? it->second : nullptr;
    }
};

BigyoPanels::BigyoPanels(Qd::Fp::Model& model, Qd::TextureCache& cache) : model_(model), cache_(cache) {}

// Defined here, where Panel is complete, because unique_ptr needs the full type to delete it.
BigyoPanels::~BigyoPanels() = default;

BigyoPanels::Panel* BigyoPanels::find(const BigyoRowModel& rows) const {
    for (const auto& p : panels_)
        if (p->rows == &rows)
            return p.get();
    return nullptr;
}

// Returns 0 so that bind can refuse in one statement. Materials without either sampler also give
// 0; lastError is empty in that case, since bind clears it at the start.
Qd::u32 BigyoPanels::refuse(std::string why) {
    error_ = "panel not bound: " + why;
    if (Qd::qdLogSectionQd.enabled(kRefusalLevel))
        Qd::qdLogEmit(Qd::qdLogSectionQd, kRefusalLevel, error_.data(), static_cast<Qd::s32>(error_.size()));
    return 0;
}

Qd::u32 BigyoPanels::bind(const BigyoRowModel& rows, Qd::s32 partCount) {
    // The old panel goes first, so a refused rebind leaves the rows with no panel at all.
    remove(rows);
    error_.clear();
    if (partCount <= 0 || partCount > kMaxParts || rows.rowCount() <= 0) {
        return refuse("part count " + std::to_string(partCount) + " outside 1.." + std::to_string(kMaxParts));
    }
    // 1. Every part node of every row, with the surface its material is on.
    std::vector<std::vector<Qd::Fp::RenderableSurface*>> surfaces;
    // This pass only looks nodes up and changes nothing, so a refusal halfway leaves no part with
    // a new material.
    for (Qd::s32 r = 0; r < rows.rowCount(); ++r) {
        const BigyoRowModel::Row& row = rows.rowAt(r);
        surfaces.emplace_back();
        for (size_t k = 0; k < row.parts.size(); ++k) {
            char suffix[16];
            // At least two digits: part 3 gives "_03", part 12 "_12" and part 100 "_100".
            std::snprintf(suffix, sizeof suffix, "_%02d", static_cast<int>(k));
            const std::string name = row.baseName + suffix;
            Qd::Fp::Space* node = model_.findNode(Qd::PureString(name.data(), static_cast<Qd::s32>(name.size())));
            if (!node)
                return refuse("the table model has no node " + name);
            Qd::Fp::RenderableSurface* s = surfaceOf(*node);
            if (!s)
                return refuse("node " + name + " draws nothing");
            surfaces.back().push_back(s);
        }
    }
    if (surfaces[0].empty())
        return refuse("the first row has no parts");
    // The cast also gives null for a part without a material. Later parts are not checked for
    // their material, because step 4 replaces it.
    auto* first = dynamic_cast<Qd::EffectMaterial*>(surfaces[0][0]->getMaterial());
    if (!first)
        return refuse("the first part of " + rows.rowAt(0).baseName + " has no effect material");

    auto panel = std::make_unique<Panel>();
    panel->rows = &rows;
    // 2.-3. Material 0 is the first part's own; the others are clones of it.
    first->addReference();
    panel->materials.push_back(first);
    const char* const names[2] = {"textureSampler", "texture2Sampler"};
    Qd::u32 samplers = 0;
    for (int s = 0; s < 2; ++s) {
        panel->parameter[s] = textureParameter(*first, names[s]);
        if (panel->parameter[s] >= 0) {
            // Held by the panel itself, so that slot -1 can bring the texture back after the
            // material has let go of it.
            panel->initial[s] = first->parameters[static_cast<size_t>(panel->parameter[s])].texture;
            hold(panel->initial[s]);
            samplers |= s == 0 ? BigyoRowModel::TextureSampler : BigyoRowModel::Texture2Sampler;
        }
    }
    // A part count of 4 makes three clones. If a row has six parts, its parts 0 to 3 get these
    // materials and parts 4 and 5 keep their own.
    for (Qd::s32 m = 1; m < partCount; ++m) {
        Qd::EffectMaterial* c = first->clone();
        Qd::MaterialRegistry::global().insert(c);
        panel->materials.push_back(c);
    }
    panel->shown.assign(panel->materials.size(), {-1, -1});
    // 4. Material m on part m of every row.
    for (const auto& row : surfaces)
        for (size_t m = 0; m < row.size() && m < panel->materials.size(); ++m)
            row[m]->setMaterial(panel->materials[m]);
    // 5. The row textures from their slots, queued with the model's.
    std::vector<Qd::s32> slots;
    for (Qd::s32 r = 0; r < rows.rowCount(); ++r) {
        const BigyoRowModel::Row& row = rows.rowAt(r);
        slots.insert(slots.end(), row.background.begin(), row.background.end());
        slots.insert(slots.end(), row.foreground.begin(), row.foreground.end());
    }
    // Sorting serves the binary search in Panel::texture, and dropping duplicates gives one
    // reference per slot: 5, -1, 3, 5 becomes -1, 3, 5, and the -1 is skipped below.
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    {
        // The lock covers both the lookup and the added reference, so the texture is held before
        // the cache can be changed again.
        Qd::OsLockGuard guard(cache_.lock);
        for (Qd::s32 slot : slots) {
            if (slot < 0)
                continue;
            Qd::Texture* t = cache_.textureAt(slot);
            hold(t);
            panel->textures.emplace_back(slot, t);
            // A slot already in the model's list is not queued twice. remove does not take slots
            // off that list, so a later bind can find them here.
            bool listed = false;
            for (Qd::s32 i = 0; i < model_.textures.count() && !listed; ++i)
                listed = model_.textures[i] == slot;
            if (!listed)
                model_.textures.append(slot);
        }
    }
    panels_.push_back(std::move(panel));
    return samplers;
}

void BigyoPanels::setTexture(const BigyoRowModel& rows, Qd::s32 part, Qd::s32 sampler, Qd::s32 slot) {
    Panel* p = find(rows);
    if (!p || part < 0 || part >= static_cast<Qd::s32>(p->materials.size()) || sampler < 0 || sampler > 1)
        return;
    const Qd::s32 index = p->parameter[sampler];
    if (index < 0)
        return;
    // Any negative slot selects the texture from bind time.
    Qd::Texture* t = p->initial[sampler];
    if (slot >= 0) {
        bool known = false;
        t = p->texture(slot, known);
        if (!known)
            return;
    }
    // Recorded before the comparison below, because two slots may hold the same texture and
    // shownSlot must still report the new one.
    p->shown[static_cast<size_t>(part)][static_cast<size_t>(sampler)] = slot;
    Qd::EffectMaterial& m = *p->materials[static_cast<size_t>(part)];
    Qd::EffectMaterial::Parameter& param = m.parameters[static_cast<size_t>(index)];
    if (param.texture == t)
        return;
    // The parameter has a reference of its own, apart from the panel's, so dropping the old
    // texture here does not stop a later call from showing it again.
    hold(t);
    drop(param.texture);
    param.texture = t;
    param.resolved = true;
    m.flags |= Qd::EffectMaterial::kFlagParametersChanged;
}

void BigyoPanels::remove(const BigyoRowModel& rows) {
    panels_.erase(std::remove_if(panels_.begin(), panels_.end(), [&](const auto& p) { return p->rows == &rows; }),
                  panels_.end());
}

// The pointer is lent without an added reference; a caller that keeps it past remove needs its
// own.
Qd::EffectMaterial* BigyoPanels::material(const BigyoRowModel& rows, Qd::s32 part) const {
    Panel* p = find(rows);
    if (!p || part < 0 || part >= static_cast<Qd::s32>(p->materials.size()))
        return nullptr;
    return p->materials[static_cast<size_t>(part)];
}

Qd::s32 BigyoPanels::shownSlot(const BigyoRowModel& rows, Qd::s32 part, Qd::s32 sampler) const {
    Panel* p = find(rows);
    if (!p || part < 0 || part >= static_cast<Qd::s32>(p->shown.size()) || sampler < 0 || sampler > 1)
        return -1;
    return p->shown[static_cast<size_t>(part)][static_cast<size_t>(sampler)];
}
