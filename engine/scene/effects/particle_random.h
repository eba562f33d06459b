// The particle system's random source: one linear congruential generator per
// emitter, shared by its shapes and the direction helpers, so a seeded
// emitter repeats its particles exactly.
#pragma once
#include "engine/core/types.h"
#include "engine/core/vector.h"

namespace Qd::Fp {

// state := state * 1664525 + 1013904223 (mod 2^32).
inline u32 qdParticleStep(u32 state) { return state * 1664525u + 1013904223u; }

// A number in [0, 1) from the top 23 bits of a generator value.
float qdParticleUnit(u32 value);

// One step, then the value as a number in [0, 1).
float qdParticleDraw(u32& state);

// A unit direction uniform on the sphere; two generator steps.
void qdRandomUnitVector(u32& state, Point3_float& out);
// A unit direction uniform over the band between polar angles angle1 and
// angle2 around +z; two generator steps.
void qdRandomConeDirection(u32& state, Point3_float& out, float angle1, float angle2);
// A direction tilted from the unit axis by an angle between the two and spun
// round it by a random angle; not normalised (see the .cpp). Two draws.
Point3_float qdRandomConeAroundAxis(const Point3_float& axis, float angleMin, float angleMax, u32& state);

// A vector perpendicular to v (not normalised), chosen by its smallest component.
Point3_float qdParticlePerpendicular(const Point3_float& v);

} // namespace Qd::Fp
