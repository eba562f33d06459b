/*
 * Hands out slot numbers from a flag list that never shrinks, so removing one texture leaves the
 * other slots' numbers unchanged.
 */
#include "engine/render/texture_slots.h"

namespace Qd {

s32 TextureSlotCache::insert()
{
    for (size_t i = 0; i < m_used.size(); ++i) {
        if (!m_used[i]) {
            m_used[i] = true;
            return s32(i);
        }
    }
    m_used.push_back(true);
    return s32(m_used.size() - 1);
}

void TextureSlotCache::remove(s32 slot)
{
    // Unknown or already freed slots are ignored.
    if (inUse(slot))
        m_used[size_t(slot)] = false;
}

TextureSlotCache& qdTextureSlotCache()
{
    static TextureSlotCache cache;
    return cache;
}

} // namespace Qd
