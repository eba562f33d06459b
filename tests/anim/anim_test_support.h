// Hand-made channel records, a recording target, a pose accumulator double
// and the one-time type tree with the channel creators attached.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animation_channel.h"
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
    float v[3] = {0, 0, 0};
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

    std::vector<Call> calls;
};

class TestPose : public Qd::Fp::PoseAccumulator {
public:
    Qd::s32 addFloatTarget(Qd::Animatable* target, Qd::s32 offset) override;
    Qd::s32 addPoint3Target(Qd::Animatable* target, Qd::s32 offset) override;
    Qd::Fp::PoseFloatEntry& floatEntry(Qd::s32 index) override { return floats.at(static_cast<size_t>(index)); }
    Qd::Fp::PosePoint3Entry& point3Entry(Qd::s32 index) override { return points.at(static_cast<size_t>(index)); }

    std::vector<Qd::Fp::PoseFloatEntry> floats;
    std::vector<Qd::Fp::PosePoint3Entry> points;
};

} // namespace AnimTest
