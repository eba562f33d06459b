// The play tests' fixtures: little-endian record bytes, the type tree with
// the model types and channel creators, a two-node model and an animation
// file whose one track moves the "door" node's local y with time.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/core/types.h"
#include "play_model_support.h"

namespace Qd {
class Animatable;
}

namespace Qd::Fp {
class Model;
}

namespace PlayTest {

struct Bytes {
    std::vector<Qd::u8> data;
    Bytes& u8(Qd::u8 v)
    {
        data.push_back(v);
        return *this;
    }
    Bytes& u32(Qd::u32 v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<Qd::u8>(v >> (8 * i)));
        return *this;
    }
    Bytes& f32(float v)
    {
        Qd::u32 u;
        std::memcpy(&u, &v, 4);
        return u32(u);
    }
    Bytes& text(const std::string& s)
    {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
};

void ensureTypes();

struct Clip {
    std::string name;
    float start, end;
};
// Rate 30 frames a second, length 60 frames; the track targets the node
// named "door" and sets its local y to the channel time / 100.
Bytes doorAnimation(const std::vector<Clip>& clips);
void loadAnimation(Qd::Fp::Animation& a, const Bytes& b);


} // namespace PlayTest
