// links: kv_model
// Skinning one frame of a 5,000-vertex mesh bound to 32 joints: a 32-joint
// chain and a skinned mesh on it read through the model reader are posed
// (one rotation per joint, as an animation's channels write it), the skin
// matrices are brought up to date and packed in both joint-constant forms,
// and the mesh's 5,000 vertices (two joints each) are skinned on the CPU as
// its pick does. Reports the time per frame and the allocations per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "bench/checked_run.h"
#include "engine/core/quaternion.h"
#include "engine/io/input_stream.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/skeletal_mesh.h"
#include "engine/scene/model/skeleton.h"
#include "engine/scene/model/skin_constants.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_startup.h"
#include "engine/scene/space.h"
#include "tools/modelwrite/model_bytes.h"

namespace {

using namespace Qd;
using namespace Qd::Fp;

constexpr int kJoints = 32;
constexpr int kVertices = 5000;
constexpr int kStride = 32; // float3 position, float4 weights, 4 joint bytes

// A tube along y: each vertex between two neighbouring joints.
std::vector<u8> tubeVertices()
{
    std::vector<u8> vertices(kVertices * kStride);
    for (int v = 0; v < kVertices; ++v) {
        const float y = 3.1f * static_cast<float>(v) / kVertices;
        const float a = 0.37f * static_cast<float>(v);
        const int j = static_cast<int>(y / 0.1f) % (kJoints - 1);
        const float f = y / 0.1f - std::floor(y / 0.1f);
        const float p[3] = {0.05f * std::cos(a), y, 0.05f * std::sin(a)};
        const float w[4] = {1 - f, f, 0, 0};
        u8* d = vertices.data() + v * kStride;
        std::memcpy(d, p, 12);
        std::memcpy(d + 12, w, 16);
        d[28] = static_cast<u8>(j), d[29] = static_cast<u8>(j + 1), d[30] = 0, d[31] = 0;
    }
    return vertices;
}

std::vector<ModelWrite::u8> chainFile()
{
    ModelWrite::Model m;
    m.materials = {ModelWrite::Material{}};
    ModelWrite::Mesh mesh;
    mesh.typeId = ModelWrite::kSkinnedMeshType;
    mesh.sphere[3] = 4;
    ModelWrite::Surface surface;
    surface.sourceFormat = 3; // stored as the device takes it
    ModelWrite::Stream stream;
    stream.stride = kStride;
    stream.elements = {{0, 1, 0, 0xA8804A}, {12, 2, 0, 0x68804B}, {28, 3, 0, 0x688023}};
    stream.data = tubeVertices();
    surface.streams = {stream};
    for (int v = 0; v < kVertices; ++v)
        surface.indices.push_back(static_cast<ModelWrite::u32>(v));
    mesh.surfaces = {surface};
    m.meshes = {mesh};
    ModelWrite::Node skin;
    skin.typeId = 0x1002;
    skin.name = "skin";
    ModelWrite::Skeleton s;
    ModelWrite::Node* at = &m.root;
    m.root.name = "root";
    for (int j = 0; j < kJoints; ++j) {
        ModelWrite::Joint joint;
        joint.parent = j == 0 ? 0 : j - 1;
        joint.local[13] = j == 0 ? 0.0f : 0.1f;
        joint.bindInverse[13] = -0.1f * static_cast<float>(j);
        s.joints.push_back(joint);
        ModelWrite::Node n;
        n.typeId = 0x1030;
        n.name = "j" + std::to_string(j);
        n.jointIndex = static_cast<ModelWrite::u32>(j);
        at->children.push_back(n);
        at = &at->children.back();
    }
    m.skeletons = {s};
    m.root.children.push_back(skin);
    return ModelWrite::write(m);
}

struct Rig {
    Model model;
    Skeleton* skeleton = nullptr;
    MultiStreamSkeletalMeshSurface* surface = nullptr;
    std::unique_ptr<JointConstants> constants = std::make_unique<JointConstants>();
    std::vector<Point3_float> skinned;

    Rig()
    {
        static const s32 started = (qdAttachModelTypes(), qdSceneEngineStart());
        (void)started;
        const std::vector<ModelWrite::u8> bytes = chainFile();
        MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
        model.loadFromStream(PureString("bench/chain.qdm", 15), in, nullptr);
        for (Space* n : model.nodes) {
            if (auto* j = dynamic_cast<Joint*>(n))
                skeleton = j->skeleton();
            if (auto* m = dynamic_cast<MultiStreamSkeletalMesh*>(n->renderable()))
                surface = m->surface(0);
        }
        if (skeleton == nullptr || surface == nullptr || surface->skeleton() != skeleton)
            std::abort();
        skinned.reserve(kVertices);
    }

    void frame(float t)
    {
        for (int j = 0; j < kJoints; ++j) {
            s32 handle = 0;
            Animatable* target = skeleton->joints[j]->resolveTarget(handle);
            target->setRotation(handle, Quaternion_float::fromAxisAngle({0, 0, 1}, 0.05f * std::sin(t + 0.2f * j)));
        }
        skeleton->update(nullptr);
        qdPackJointMatrices(skeleton->skin.data(), skeleton->skin.count(), *constants);
        qdPackJointQuaternions(skeleton->skin.data(), skeleton->skin.count(), *constants);
        surface->skinnedPositions(skinned);
    }
};

void BM_SkinFrame(benchmark::State& state)
{
    Rig rig;
    float t = 0.0f;
    rig.frame(t);
    if (rig.skinned.size() != kVertices)
        state.SkipWithError("the mesh did not skin");
    kvbench::AllocMeter meter;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        rig.frame(t);
        benchmark::ClobberMemory();
    }
    meter.report(state);
    benchmark::DoNotOptimize(rig.skinned.data());
    state.counters["time/frame"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SkinFrame);

} // namespace

KV_BENCHMARK_MAIN()
