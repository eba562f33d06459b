// The texture cache's slot numbering as the render device sees it: every
// engine texture registered in the cache owns a slot index, and every
// render device keeps one table entry per slot with that texture's device
// object. The cache also names the two built-in textures the device fills
// itself (the missing-texture colour and the specular table).
//
// The scene framework's texture cache is not built yet: this is the narrow
// part of it the renderer uses, with free slots reused first.
#pragma once
#include "engine/core/types.h"
#include <vector>

namespace Qd {

struct BuiltinTexture {
    s32 slot = -1; // -1 while the texture does not exist
    u32 width = 1;
    u32 height = 1;
};

class TextureSlotCache {
public:
    // A new slot (the lowest freed one first).
    s32 insert();
    void remove(s32 slot);
    // Slots handed out so far (the length every device table must reach).
    s32 slotCount() const { return s32(m_used.size()); }
    bool inUse(s32 slot) const { return slot >= 0 && slot < slotCount() && m_used[size_t(slot)]; }

    BuiltinTexture missingTexture;
    BuiltinTexture specularTable;

private:
    std::vector<bool> m_used;
};

// The program's one texture cache.
TextureSlotCache& qdTextureSlotCache();

} // namespace Qd
