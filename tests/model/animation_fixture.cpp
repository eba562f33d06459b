/*
 * Writes small animation files byte by byte into memory and passes them through the real reader,
 * so that binding tests work on animations loaded the normal way. Each builder registers the
 * creators, writes the magic, a header ending in the track count and then the track records, and
 * loads from a stream over those bytes. The buffer has to outlive the load. One builder turns a
 * reader exception into text, while the other two let it through.
 */
#include "animation_fixture.h"

#include <cstring>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/anim/animation_channel.h"
#include "engine/io/input_stream.h"
#include "engine/scene/type_info.h"

namespace ModelTest {

namespace {

// Byte buffer with chained writers; it stays open so that a caller can also append ready-made
// channel bytes.
struct Out {
    std::vector<Qd::u8> b;
    Out& u8(Qd::u32 v)
    {
        b.push_back(static_cast<Qd::u8>(v));
        return *this;
    }
    // Lowest byte first: 0x3006 becomes 06 30 00 00.
    Out& u32(Qd::u32 v)
    {
        for (int i = 0; i < 4; ++i)
            u8(v >> (8 * i));
        return *this;
    }
    // Copies the bit pattern instead of converting the value, so 1.0f is written as 00 00 80 3F.
    Out& f32(float f)
    {
        Qd::u32 v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    // One length byte, then the characters without a terminator: "a" gives 01 61. The length has
    // to fit in that byte, so names end at 255 characters.
    Out& text(const char* s)
    {
        u8(static_cast<Qd::u32>(std::strlen(s)));
        b.insert(b.end(), s, s + std::strlen(s));
        return *this;
    }
};

} // namespace

std::unique_ptr<Qd::Fp::Animation> threeTrackAnimation()
{
    Qd::qdRegisterAnimationCreators();
    Out o;
    for (Qd::u8 m : Qd::Fp::Animation::kMagic)
        o.u8(m);
    // The last word, 3, is the track count and has to match the records that follow.
    o.u32(64).u32(7).u32(0).f32(2.0f).f32(1.0f).u32(0).u32(0).u32(3);
    o.u32(2).u32(16).u32(0x3006).f32(0.0f);
    o.u32(0x200000).text("a").u32(0).u32(0x3221).u32(1);
    // The key time 0, then four rows of three: x goes to y, y goes to -x, z stays, and the last
    // row is the position (4, 5, 6).
    for (float f : {0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 4.0f, 5.0f, 6.0f})
        o.f32(f);
    o.u32(0x200000).text("nothing").u32(0).u32(0x3006).f32(1.0f);

    auto animation = std::make_unique<Qd::Fp::Animation>();
    Qd::MemoryInputStream in(o.b.data(), static_cast<Qd::s32>(o.b.size()));
    Qd::Fp::Animation::load(in, *animation);
    return animation;
}

std::unique_ptr<Qd::Fp::Animation> mismatchedTrackAnimation()
{
    Qd::qdRegisterAnimationCreators();
    Out o;
    for (Qd::u8 m : Qd::Fp::Animation::kMagic)
        o.u8(m);
    o.u32(64).u32(7).u32(0).f32(2.0f).f32(1.0f).u32(0).u32(0).u32(3);
    o.u32(0x200000).text("a").u32(1000).u32(0x3006).f32(3.0f);
    // The 0x3200 record holds three complete channels, each with its own type id, one for each
    // component.
    o.u32(0x200000).text("a").u32(14).u32(0x3200).u32(0x3006).f32(1.0f).u32(0x3006).f32(1.0f).u32(0x3006).f32(1.0f);
    // A valid track after the two refused ones shows that they do not stop the binding of later
    // tracks.
    o.u32(0x200000).text("a").u32(1).u32(0x3006).f32(7.0f);
    auto animation = std::make_unique<Qd::Fp::Animation>();
    Qd::MemoryInputStream in(o.b.data(), static_cast<Qd::s32>(o.b.size()));
    Qd::Fp::Animation::load(in, *animation);
    return animation;
}

std::unique_ptr<Qd::Fp::Animation> oneTrackAnimation(Qd::u32 property, const std::vector<Qd::u8>& channel,
                                                     std::string& error)
{
    Qd::qdRegisterAnimationCreators();
    Out o;
    for (Qd::u8 m : Qd::Fp::Animation::kMagic)
        o.u8(m);
    o.u32(64).u32(7).u32(0).f32(2.0f).f32(1.0f).u32(0).u32(0).u32(1);
    o.u32(0x200000).text("a").u32(property);
    // The channel bytes go in unchecked, so a test can pass a malformed record and look at the
    // error.
    o.b.insert(o.b.end(), channel.begin(), channel.end());
    auto animation = std::make_unique<Qd::Fp::Animation>();
    Qd::MemoryInputStream in(o.b.data(), static_cast<Qd::s32>(o.b.size()));
    try {
        Qd::Fp::Animation::load(in, *animation);
    } catch (const Qd::Exception& e) {
        // The error text is written only here; after a successful load it keeps what the caller
        // had in it.
        error = e.what();
        return nullptr;
    }
    return animation;
}

void applyBoundChannel(Qd::SharedObject* channel, Qd::Animatable& target, Qd::s32 property, float t)
{
    // The cast is unchecked: the caller must pass a float channel.
    static_cast<Qd::AnimationChannel_float*>(channel)->applyAt(t, target, property);
}

} // namespace ModelTest
