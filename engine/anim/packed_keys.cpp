/*
 * Decodes keys whose ticks and rotations are stored as small steps from the key before, and blends
 * the resulting quaternions. A PackedTickCoder carries the running tick: readPresets must run
 * before the first next, and next once per key in stream order. Rotation decoding keeps no state
 * of its own, so the caller passes in the previous key's components. A short read throws
 * SceneLoadError.
 */
#include "engine/anim/packed_keys.h"

#include <cmath>
#include <string>

#include "engine/io/input_stream.h"
#include "engine/scene/type_info.h"

namespace Qd {

// The take and put helpers in the header copy exactly 12 and 16 bytes with memcpy.
static_assert(sizeof(Point3_float) == 12 && sizeof(Quaternion_float) == 16);

u8 qdReadPackedU8(InputStream& in, const char* what)
{
    u32 v;
    if (!in.tryReadUInt8(v))
        throw SceneLoadError(std::string("short read of ") + what);
    return static_cast<u8>(v);
}

u16 qdReadPackedU16(InputStream& in, const char* what)
{
    u16 v;
    if (!in.tryReadUInt16(v))
        throw SceneLoadError(std::string("short read of ") + what);
    return v;
}

float qdReadTickRate(InputStream& in, const char* what)
{
    float v;
    if (!in.tryReadUInt32(v))
        throw SceneLoadError(std::string("short read of ") + what);
    if (!std::isfinite(v) || !(v > 0.0f))
        throw SceneLoadError(std::string(what) + " has a tick rate that is not a positive number");
    return v;
}

void PackedTickCoder::readPresets(InputStream& in, const char* what)
{
    // Steps are stored less one, so a stored 4 means 5 ticks. Then previous starts at 65531, and
    // the first step of 5 wraps to 0.
    preset0 = static_cast<u16>(qdReadPackedU16(in, what) + 1u);
    preset1 = static_cast<u16>(qdReadPackedU16(in, what) + 1u);
    previous = static_cast<u16>(0u - preset0);
}

u16 PackedTickCoder::next(InputStream& in, u8 control, const char* what)
{
    u16 delta;
    // Bit 6 says the delta is in the stream, and bit 7 then picks 16 bits over 8. With bit 6 clear
    // nothing is read and bit 7 picks the preset.
    if ((control & 0x40) != 0)
        delta = (control & 0x80) != 0 ? qdReadPackedU16(in, what) : qdReadPackedU8(in, what);
    else
        delta = (control & 0x80) != 0 ? preset1 : preset0;
    previous = static_cast<u16>(previous + delta);
    return previous;
}

s16 qdRebuildComponent(s32 a, s32 b, s32 c)
{
    // 32767 squared less the three squares, in 64 bits: three components
    // near -32768 would wrap a 32-bit sum back to a positive value and give
    // a component that does not fit 16 bits.
    const s64 s = 1073676289LL - static_cast<s64>(a) * a - static_cast<s64>(b) * b - static_cast<s64>(c) * c;
    if (s <= 0)
        return 0;
    return static_cast<s16>(std::floor(std::sqrt(static_cast<float>(s)) + 0.5f));
}

void qdDecodePackedRotation(InputStream& in, u8 bits, const s16 previous[4], s16 out[4], const char* what)
{
    // Bits 0-1 name the dropped component, bit 2 its sign, and bits 3-5 the coding of the stored
    // three in order. For 0x0A, z is dropped and rebuilt positive, x is an 8-bit delta, and y and
    // w are 16-bit values.
    const s32 dropped = bits & 3;
    s32 stored[3];
    s32 j = 0;
    for (s32 c = 0; c < 4; ++c) {
        if (c == dropped)
            continue;
        if ((bits & (0x08 << j)) != 0) {
            const s8 delta = static_cast<s8>(qdReadPackedU8(in, what));
            out[c] = static_cast<s16>(previous[c] + delta);
        } else {
            out[c] = static_cast<s16>(qdReadPackedU16(in, what));
        }
        stored[j++] = out[c];
    }
    s16 v = qdRebuildComponent(stored[0], stored[1], stored[2]);
    if ((bits & 0x04) != 0)
        v = static_cast<s16>(-v);
    out[dropped] = v;
}

Quaternion_float qdNormalize(const Quaternion_float& q)
{
    const float len2 = q.dot(q);
    // The negated test sends a NaN length to the identity too.
    if (!(len2 > 0.0f))
        return {};
    const float inv = 1.0f / std::sqrt(len2);
    return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

Quaternion_float qdLerpNormalized(const Quaternion_float& a, const Quaternion_float& b, float u)
{
    const float v = 1.0f - u;
    return qdNormalize({v * a.x + u * b.x, v * a.y + u * b.y, v * a.z + u * b.z, v * a.w + u * b.w});
}

Quaternion_float qdBlendHemisphere(const Quaternion_float& a, const Quaternion_float& b, float f)
{
    Quaternion_float c = b;
    // q and -q are the same rotation; flipping b makes the blend take the shorter way round.
    // qdLerpNormalized does not do this itself.
    if (a.dot(b) < 0.0f)
        c = {-b.x, -b.y, -b.z, -b.w};
    return qdLerpNormalized(a, c, f);
}

} // namespace Qd
