#include "engine/scene/readback.h"

#include "engine/core/hash.h"

namespace Qd {

s32 qdMipLevelCount(s32 width, s32 height)
{
    if (width < 1 || height < 1)
        return 0;
    s32 levels = 1;
    while (!(width == 1 && height == 1)) {
        ++levels;
        width >>= 1;
        height >>= 1;
        if (width == 0)
            width = 1;
        if (height == 0)
            height = 1;
    }
    return levels;
}

bool qdSetSizeWithMips(ReadbackTexture& texture, s32 width, s32 height)
{
    const s32 levels = qdMipLevelCount(width, height);
    if (levels == 0)
        return false;
    texture.setLayout(width, height, levels, kReadbackPixelFormat);
    texture.attachData(texture.dataSize());
    return true;
}

u32 qdHashBlockThirdLane(const void* bytes, std::size_t length)
{
    qdHashState s;
    qdHashInit(s);
    qdHashUpdate(bytes, s, length);
    return qdHashFinish(s);
}

} // namespace Qd
