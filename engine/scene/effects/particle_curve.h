// A particle property over birth time or age: a straight line from start
// (x = 0) to end (x = 1), or a piecewise-linear key list that replaces them.
#pragma once
#include "engine/core/types.h"

#include <vector>

namespace Qd {
class InputStream;
}

namespace Qd::Fp {

struct ParticleCurveKey {
    float x = 0.0f;
    float y = 0.0f;
};

struct ParticleCurve {
    float start = 0.0f;
    float end = 0.0f;
    std::vector<ParticleCurveKey> keys;

    bool hasKeys() const { return !keys.empty(); }
    bool isConstant() const { return keys.empty() && start == end; }

    // The segment is the first key i >= 1 whose x is at or above the
    // argument; an argument past the last key extends the last segment.
    float value(float x) const;
    // value() with the segment given by a cursor (index of the segment's
    // first key), as kept by a particle.
    float valueAt(float x, u32 cursor) const;
    // The cursor advanced while key[c + 1].x < x, staying on the last segment.
    u32 advanceCursor(u32 cursor, float x) const;
    // The exact integral over [t0, t1] (t0 <= t1).
    float integral(float t0, float t1) const;

    // The file form: uint32 key count, then the pairs, or start and end when
    // the count is 0. Refused: one key, more than kMaxKeys, keys out of x
    // order, non-finite numbers.
    bool read(InputStream& in);

    static constexpr u32 kMaxKeys = 4096;
};

} // namespace Qd::Fp
