// Emitter records built in memory for the particle tests.
#pragma once
#include "engine/core/types.h"

#include <cstring>
#include <vector>

namespace effects_test {

// Append-only byte buffer. Its writers return *this, so one chain lists the values in record
// order, and callers take the result from b.
struct Bytes {
    std::vector<Qd::u8> b;
    Bytes& u8(Qd::u8 v)
    {
        b.push_back(v);
        return *this;
    }
    // Writes the low byte first whatever the host's byte order: 0x10000 goes out as 00 00 01 00.
    Bytes& u32(Qd::u32 v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<Qd::u8>(v >> (8 * i)));
        return *this;
    }
    // Sends the bit pattern, not the converted value: 1.0f is written as 0x3F800000, where a cast
    // would write 1.
    Bytes& f32(float v)
    {
        Qd::u32 u;
        std::memcpy(&u, &v, 4);
        return u32(u);
    }
    // A curve without keys.
    Bytes& line(float start, float end) { return u32(0).f32(start).f32(end); }
};

struct EmitterSpec {
    float prewarmTime = 0.0f, prewarmStep = 0.0f;
    Qd::u32 seed = 12345;
    Qd::u32 material = 0;
    float duration = 1.0f;
    Qd::u32 flags = 0x10000;
    Qd::u32 capacity = 64;
    // A PlaneZ of 2 x 4 emitting within 0.5 rad of +z.
    std::vector<Qd::u8> shape;
    float rate = 20.0f;
    float lifeA = 0.5f, lifeB = 1.5f;
    float accelZ = -1.0f;
    std::vector<Qd::u32> meshes;
    Qd::u32 tilesAcross = 1, tilesDown = 1, frameCount = 1;
    float framesPerSecond = 0.0f;
    Qd::u32 loopStart = 0, loopsPerLife = 0;
    std::vector<Qd::u32> fields;
};

inline std::vector<Qd::u8> planeShape()
{
    return Bytes().u32(8194).f32(2.0f).f32(4.0f).f32(0.0f).f32(0.5f).b;
}

// Curves carry no index in the record, so only their place in this sequence makes one curve 9 and
// another 19. Adding or dropping one shifts everything after it.
inline std::vector<Qd::u8> emitterRecord(const EmitterSpec& s)
{
    Bytes r;
    r.u8(4).u8('s').u8('p').u8('a').u8('k');
    r.u8(0).u8(0).u8(0).u32(0).u32(0);
    r.f32(s.prewarmTime).f32(s.prewarmStep).u32(s.seed).u32(s.material).f32(s.duration).u32(s.flags).u32(s.capacity);
    const auto shape = s.shape.empty() ? planeShape() : s.shape;
    r.b.insert(r.b.end(), shape.begin(), shape.end());
    r.line(s.rate, s.rate);         // 0 rate
    r.line(s.lifeA, s.lifeA);       // 1, 2 lifetime
    r.line(s.lifeB, s.lifeB);
    r.line(1.0f, 2.0f).line(3.0f, 4.0f); // 3, 4 speed over birth time
    for (int i = 5; i <= 8; ++i)
        r.line(0.0f, 0.0f);
    r.line(0.1f, 0.1f).line(0.2f, 0.3f); // 9, 10 size
    r.line(1.0f, 1.0f).line(2.0f, 2.0f); // 11, 12 spin
    // Keyed form: the count, then two floats per key, so 2 keys take 4 floats. line() writes a
    // count of 0 and then its start and end.
    r.u32(2).f32(0.0f).f32(1.0f).f32(1.0f).f32(0.0f); // 13 keyed size factor
    r.line(1.0f, 1.0f);                                // 14
    r.line(0.0f, 1.0f);                                // 15 rotation
    r.line(1.0f, 0.0f).line(0.5f, 0.5f).line(0.0f, 1.0f); // 16-18 colour
    r.u32(3).f32(0.0f).f32(0.0f).f32(0.2f).f32(1.0f).f32(1.0f).f32(0.0f); // 19 keyed alpha
    r.line(1.0f, 1.0f);                 // 20 speed factor
    r.line(0.0f, 0.0f).line(0.0f, 0.0f); // 21, 22
    r.line(s.accelZ, s.accelZ);          // 23
    r.f32(-0.5f).f32(0.5f);
    // Bits 25 and 26 decide whether a mesh list exists at all: 0x10000 gives 0 and no list,
    // 0x4000000 gives 2 and a count with its ids. The field list below has its count even when
    // empty.
    const Qd::u32 kind = (s.flags >> 25) & 3;
    if (kind >= 2) {
        r.u32(static_cast<Qd::u32>(s.meshes.size()));
        for (auto m : s.meshes)
            r.u32(m);
    }
    r.u32(s.tilesAcross).u32(s.tilesDown).u32(s.frameCount).f32(s.framesPerSecond).u32(s.loopStart).u32(s.loopsPerLife);
    r.u32(static_cast<Qd::u32>(s.fields.size()));
    for (auto f : s.fields)
        r.u32(f);
    return r.b;
}

} // namespace effects_test
