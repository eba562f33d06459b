// links: kv_scene
// World-matrix update of a 2,000-node tree per frame: the root and every
// fiftieth node are moved (as animation would), then every node's world
// matrix is read (as the render list does). The nodes are read from node
// records through the type tree, as a model's nodes are.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "bench/checked_run.h"
#include "engine/io/input_stream.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_startup.h"
#include "engine/scene/transformable.h"

namespace {

constexpr int kNodes = 2000;

void put32(std::vector<Qd::u8>& b, Qd::u32 v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<Qd::u8>(v >> (8 * i)));
}

void putFloat(std::vector<Qd::u8>& b, float f)
{
    Qd::u32 v;
    std::memcpy(&v, &f, 4);
    put32(b, v);
}

struct Tree {
    Qd::Fp::ObjectTable table;
    std::vector<std::unique_ptr<Qd::Fp::Space>> nodes;
};

void buildTree(Tree& t)
{
    std::vector<Qd::u8> bytes;
    for (int i = 0; i < kNodes; ++i) {
        put32(bytes, 0x1001);
        put32(bytes, 0);
        put32(bytes, 0);
        bytes.push_back(4);
        for (char c : {'n', 'o', 'd', 'e'})
            bytes.push_back(static_cast<Qd::u8>(c));
        put32(bytes, 0);
        put32(bytes, 1);
        put32(bytes, 0xFFFFFFFFu);
        put32(bytes, 0);
        Qd::Matrix_float m;
        m.makeEulerXYZ(0.01f * static_cast<float>(i), 0.3f, -0.2f);
        m.m[3][0] = 0.5f;
        m.m[3][1] = 0.25f * static_cast<float>(i % 7);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                putFloat(bytes, m.m[r][c]);
        put32(bytes, 0);
    }
    Qd::MemoryInputStream in(bytes.data(), static_cast<Qd::s32>(bytes.size()));
    for (int i = 0; i < kNodes; ++i) {
        t.nodes.emplace_back(Qd::Fp::Space::readTyped(in, t.table));
        // Four children per node: depth about six.
        if (i > 0)
            t.nodes[static_cast<size_t>((i - 1) / 4)]->addChild(*t.nodes.back());
    }
}

void BM_WorldMatrixUpdate2000(benchmark::State& state)
{
    Qd::qdSceneEngineStart();
    Tree tree;
    buildTree(tree);
    std::vector<Qd::Fp::Transformable*> nodes;
    for (auto& n : tree.nodes)
        nodes.push_back(static_cast<Qd::Fp::Transformable*>(n.get()));
    float angle = 0.0f;
    kvbench::AllocMeter meter;
    for (auto _ : state) {
        angle += 0.01f;
        for (int i = 0; i < kNodes; i += 50) {
            Qd::Matrix_float m = nodes[static_cast<size_t>(i)]->ownLocalMatrix;
            m.m[3][2] = angle;
            nodes[static_cast<size_t>(i)]->setLocalMatrix(m);
        }
        float sum = 0.0f;
        for (Qd::Fp::Transformable* n : nodes)
            sum += n->getWorldMatrix().m[3][0];
        benchmark::DoNotOptimize(sum);
    }
    meter.report(state);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNodes);
}
BENCHMARK(BM_WorldMatrixUpdate2000);

} // namespace

KV_BENCHMARK_MAIN()
