// Routines over arrays of points: reading them from a stream, exact value
// comparisons, transforms, and the growth of bounds over positions.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"
#include "engine/scene/bounds.h"

namespace Qd {

class InputStream;

// n points of three floats into a caller-sized array; a short read is a load
// error. The caller bounds n (12 bytes each) against the data first.
void qdReadPoint3Array(InputStream& in, Point3_float* points, s32 n);
void qdReadPair(InputStream& in, float out[2]);
void qdReadQuadruple(InputStream& in, float out[4]);
// Six consecutive 32-bit words (a model's stored bounds).
void qdReadSixWords(InputStream& in, u32 out[6]);
void qdReadPoint3(InputStream& in, Point3_float& p);
void qdReadCentredBox(InputStream& in, CentredBox3_float& box);

// Exact float equality (NaN never equal).
bool qdPairEqual(const float a[2], const float b[2]);
bool qdPairDifferent(const float a[2], const float b[2]);
bool qdPointEqual(const Point3_float& a, const Point3_float& b);
bool qdPointDifferent(const Point3_float& a, const Point3_float& b);
bool qdQuadrupleEqual(const float a[4], const float b[4]);
bool qdQuadrupleDifferent(const float a[4], const float b[4]);

// p := p x M (rows 0-2 weighted, plus row 3); v := v x M3 (rows 0-2).
Point3_float qdTransformPoint(const Point3_float& p, const Matrix_float& m);
Point3_float qdTransformDirection(const Point3_float& v, const Matrix_float& m);

void qdGrowBox(Box3_float& box, const Point3_float* positions, s32 n);
void qdGrowBounds(Bounds3_float& bounds, const Point3_float* positions, s32 n);
// The sphere's radius field holds the squared radius reached so far.
void qdGrowSphereSquared(Sphere_float& sphere, const Point3_float* positions, s32 n);
void qdGrowBoxTransformed(Box3_float& box, const Point3_float* positions, s32 n, const Matrix_float& m);
void qdGrowBoundsTransformed(Bounds3_float& bounds, const Point3_float* positions, s32 n, const Matrix_float& m);
void qdGrowSphereSquaredTransformed(Sphere_float& sphere, const Point3_float* positions, s32 n, const Matrix_float& m);

} // namespace Qd
