// The packed key coding shared by the packed rotation and transform
// channels: tick steps (two presets, an 8-bit or a 16-bit delta), rotations
// with one component dropped and rebuilt from the unit length, and the key
// search on ticks.
#pragma once
#include <cstring>

#include "engine/core/quaternion.h"
#include "engine/core/types.h"

namespace Qd {

class InputStream;

// The float nearest to 1 / 32767: one packed rotation unit.
inline constexpr float kPackedRotationUnit = 3.0518509e-05f;

u8 qdReadPackedU8(InputStream& in, const char* what);
u16 qdReadPackedU16(InputStream& in, const char* what);
// A finite, positive tick rate.
float qdReadTickRate(InputStream& in, const char* what);

struct PackedTickCoder {
    u16 preset0 = 1;
    u16 preset1 = 1;
    u16 previous = 0;

    // Reads step0 and step1; the first key using preset 0 lands on tick 0.
    void readPresets(InputStream& in, const char* what);
    // The next tick by the control byte's bits 6 and 7.
    u16 next(InputStream& in, u8 control, const char* what);
};

// Decodes one rotation by the low six control bits into out, from the
// previous key's components.
void qdDecodePackedRotation(InputStream& in, u8 bits, const s16 previous[4], s16 out[4], const char* what);

// The dropped component of a unit rotation from the other three, 0 when
// they are already too long.
s16 qdRebuildComponent(s32 a, s32 b, s32 c);

// The key search on any key times: -1 before the first key (or for none),
// n - 1 at or after the last, else the last key not after t.
template <class TimeOf> s32 qdFindKeyBy(s32 n, float t, TimeOf timeOf)
{
    if (n <= 0 || t < timeOf(0))
        return -1;
    if (t >= timeOf(n - 1))
        return n - 1;
    s32 lo = 0;
    s32 hi = n - 1;
    while (hi != lo + 1) {
        const s32 mid = (lo + hi) / 2;
        if (t < timeOf(mid))
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// The forward scan from a stored index; an index the channel could not have
// stored starts over at -1.
template <class TimeOf> s32 qdScanForward(s32 from, s32 n, float t, TimeOf timeOf)
{
    s32 i = from < -1 || from >= n ? -1 : from;
    while (i < n - 1 && !(t < timeOf(i + 1)))
        ++i;
    return i;
}

// Component-wise (1 - u) a + u b, then normalised.
Quaternion_float qdLerpNormalized(const Quaternion_float& a, const Quaternion_float& b, float u);
// Blend of two samples: b joins a's hemisphere first.
Quaternion_float qdBlendHemisphere(const Quaternion_float& a, const Quaternion_float& b, float f);
// q / |q|; a zero-length blend (opposite keys) gives the identity.
Quaternion_float qdNormalize(const Quaternion_float& q);

inline Quaternion_float qdTakeQuaternion(u8*& cursor)
{
    Quaternion_float q;
    std::memcpy(&q, cursor, 16);
    cursor += 16;
    return q;
}
inline void qdPutQuaternion(u8*& cursor, const Quaternion_float& q)
{
    std::memcpy(cursor, &q, 16);
    cursor += 16;
}
inline Point3_float qdTakePoint3(u8*& cursor)
{
    Point3_float p;
    std::memcpy(&p, cursor, 12);
    cursor += 12;
    return p;
}
inline void qdPutPoint3(u8*& cursor, const Point3_float& p)
{
    std::memcpy(cursor, &p, 12);
    cursor += 12;
}

} // namespace Qd
