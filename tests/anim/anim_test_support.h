// Hand-made channel records, a recording target and the one-time type tree
// with the channel creators attached.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animation_channel.h"
#include "engine/core/quaternion.h"
#include "engine/core/types.h"
#include "engine/io/input_stream.h"
#include "engine/scene/animatable.h"
#include "tests/scene_framework/scene_test_support.h"

namespace AnimTest {

// Little-endian record bytes, shared with the scene framework's tests.
using Bytes = SceneTest::Bytes;

void ensureTypes();

struct Release {
    void operator()(Qd::SharedObject* o) const { o->release(); }
};
template <class T> using Held = std::unique_ptr<T, Release>;

// Reads one typed channel record from the bytes; the whole record must be
// consumed.
Held<Qd::AnimationChannel_float> readChannel(const Bytes& b);

struct Call {
    std::string setter;
    Qd::s32 handle = 0;
    // Values in setter order: a float, a point, a quaternion (x, y, z, w) or
    // a matrix (16, row by row; 12 for a 3x4 matrix).
    float v[16] = {};
};

class RecordingAnimatable : public Qd::Animatable {
public:
    Qd::s32 animatableKind() const override { return 7; }
    const char* animatableName() const override { return "recorder"; }
    void setFloat(Qd::s32 handle, float value) override { calls.push_back({"setFloat", handle, {value, 0, 0}}); }
    void setBool(Qd::s32 handle, Qd::u8 value) override
    {
        calls.push_back({"setBool", handle, {static_cast<float>(value), 0, 0}});
    }
    void setPoint3(Qd::s32 handle, const float p[3]) override { calls.push_back({"setPoint3", handle, {p[0], p[1], p[2]}}); }
    void setRotation(Qd::s32 handle, const Qd::Quaternion_float& q) override
    {
        calls.push_back({"setRotation", handle, {q.x, q.y, q.z, q.w}});
    }
    void setMatrix(Qd::s32 handle, const float m[16]) override
    {
        Call c{"setMatrix", handle, {}};
        std::memcpy(c.v, m, sizeof c.v);
        calls.push_back(c);
    }
    void setRotationMatrix(Qd::s32 handle, const float m[16]) override
    {
        Call c{"setRotationMatrix", handle, {}};
        std::memcpy(c.v, m, sizeof c.v);
        calls.push_back(c);
    }
    void setMatrix3x4(Qd::s32 handle, const float m[12]) override
    {
        Call c{"setMatrix3x4", handle, {}};
        std::memcpy(c.v, m, 12 * sizeof(float));
        calls.push_back(c);
    }
    void scaleBy(Qd::s32 handle, const float s[3]) override { calls.push_back({"scaleBy", handle, {s[0], s[1], s[2]}}); }

    std::vector<Call> calls;
};

} // namespace AnimTest
