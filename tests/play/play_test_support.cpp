#include "play_test_support.h"

#include <gtest/gtest.h>

#include "engine/anim/animation_channel.h"
#include "engine/core/clock.h"
#include "engine/io/input_stream.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/type_info.h"

namespace PlayTest {

using namespace Qd;

void ensureTypes()
{
    static bool built = false;
    if (!built) {
        qdClockStart();
        qdAttachModelTypes();
        qdRegisterAnimationCreators();
        qdRegisterSceneTypes();
        TypeInfo::buildTree();
        built = true;
    }
}

Bytes doorAnimation(const std::vector<Clip>& clips)
{
    Bytes b;
    b.u8('Q').u8('D').u8(0x1A).u8(0xCD).u32(64);
    b.u32(7).u32(0).f32(60).f32(30).u32(0);
    b.u32(static_cast<u32>(clips.size()));
    for (const Clip& c : clips)
        b.u8(static_cast<u8>(c.name.size())).text(c.name).f32(c.start).f32(c.end);
    // A linear float channel from (0, 0) to (100, 1): local y = time / 100.
    b.u32(1).u32(0x200000).u8(4).text("door").u32(1);
    b.u32(0x3003).u32(2).f32(0).f32(0).f32(100).f32(1);
    return b;
}

void loadAnimation(Fp::Animation& a, const Bytes& b)
{
    ensureTypes();
    MemoryInputStream in(b.data.data(), static_cast<s32>(b.data.size()));
    Fp::Animation::load(in, a);
}

} // namespace PlayTest
