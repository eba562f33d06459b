// 4x4 matrix multiply and inverse rates.
#include "bench/checked_run.h"
#include "engine/core/matrix.h"

#include <benchmark/benchmark.h>

namespace {

// Builds a rotated, unevenly scaled and translated matrix from one number: 0.3 gives angles 0.3,
// 0.21 and -0.39 and a fourth row starting 0.3, 2, -0.3. That row is written after the scaling, so
// its values stay as given.
Qd::Matrix_float sample(float seed)
{
    Qd::Matrix_float m;
    m.makeEulerXYZ(seed, 0.7f * seed, -1.3f * seed);
    m.scaleRows(1.5f, 0.5f, 2.0f);
    m.m[3][0] = seed;
    m.m[3][1] = 2.0f;
    m.m[3][2] = -seed;
    return m;
}

void BM_MatrixMultiply(benchmark::State& state)
{
    Qd::Matrix_float a = sample(0.3f), b = sample(1.1f), out;
    for (auto _ : state) {
        // Passing the address makes the compiler assume the matrix may have changed, so it cannot
        // compute the product once outside the loop.
        benchmark::DoNotOptimize(&a);
        out.multiply(a, b);
        benchmark::DoNotOptimize(&out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_MatrixMultiplyAffine(benchmark::State& state)
{
    // Same inputs as the full multiply, so the two rates compare directly.
    Qd::Matrix_float a = sample(0.3f), b = sample(1.1f), out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&a);
        out.multiplyAffine(a, b);
        benchmark::DoNotOptimize(&out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_MatrixInvert(benchmark::State& state)
{
    Qd::Matrix_float a = sample(0.3f), out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&a);
        a.invert(out);
        benchmark::DoNotOptimize(&out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_MatrixInvertRigid(benchmark::State& state)
{
    Qd::Matrix_float a, out;
    // A pure rotation instead of sample(), whose row scales of 1.5, 0.5 and 2 would make the
    // matrix non-rigid.
    a.makeEulerZXZ(0.3f, 1.0f, -0.4f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(&a);
        a.invertRigid(out);
        benchmark::DoNotOptimize(&out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(BM_MatrixMultiply);
BENCHMARK(BM_MatrixMultiplyAffine);
BENCHMARK(BM_MatrixInvert);
BENCHMARK(BM_MatrixInvertRigid);
KV_BENCHMARK_MAIN()
