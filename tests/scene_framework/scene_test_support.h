// Byte builders for hand-made records and the one-time set-up of the type
// tree that every scene test needs.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/types.h"

namespace SceneTest {

struct Bytes {
    std::vector<Qd::u8> data;

    Bytes& u8(Qd::u32 v)
    {
        data.push_back(static_cast<Qd::u8>(v));
        return *this;
    }
    Bytes& u32(Qd::u32 v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<Qd::u8>(v >> (8 * i)));
        return *this;
    }
    Bytes& f32(float f)
    {
        Qd::u32 v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Bytes& text(const std::string& s)
    {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& append(const Bytes& o)
    {
        data.insert(data.end(), o.data.begin(), o.data.end());
        return *this;
    }
    Bytes& identity()
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                f32(r == c ? 1.0f : 0.0f);
        return *this;
    }
    Qd::s32 size() const { return static_cast<Qd::s32>(data.size()); }
};

// A base record: flags, reserved, name, render flags, layer mask, user
// block (none), extra block (none).
inline Bytes baseRecord(Qd::u32 flags, const std::string& name, Qd::u32 renderFlags = 0, Qd::u32 layerMask = 0)
{
    Bytes b;
    b.u32(flags).u32(0).u8(static_cast<Qd::u32>(name.size())).text(name).u32(renderFlags).u32(layerMask);
    b.u32(0xFFFFFFFFu).u32(0);
    return b;
}

// The type tree built once per test binary.
void ensureSceneTypes();

} // namespace SceneTest
