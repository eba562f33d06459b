// The collision mesh record of a scene node and the offline side of it: a
// conservative grid builder and the record writer (the loader is
// Physics::Mesh::build).
//
// Record layout, big-endian unless stated:
//   int32 n; n x {9 floats: A, B - A, C - A; uint8 kind};
//   float cell size; int32 nx, ny, nz; 3 floats origin, little-endian;
//   int32 m; m x uint16 entries: per cell list its 1-based triangle indexes
//   and a 0; nx*ny*nz x int32 offsets of the lists, x fastest, then y, z.
#pragma once
#include "physics/body_math.h"

#include <string>
#include <vector>

namespace Physics {

struct SourceTriangle {
    Point3_float a, b, c;
    u8 kind = 2;
};

struct CollisionGrid {
    float cellSize = 0.0f;
    s32 nx = 0, ny = 0, nz = 0;
    Point3_float origin;
    std::vector<u16> entries;   // 1-based indexes, each list ended by 0
    std::vector<s32> offsets;   // one per cell
};

// Limits of what a record may describe; the loader refuses anything beyond.
constexpr s32 kMaxGridAxis = 1 << 16;
constexpr Qd::s64 kMaxGridCells = Qd::s64(1) << 24;
constexpr s32 kMaxMeshTriangles = 65535;

// Lists in every cell each triangle that a sphere of `radius` centred anywhere
// in the cell can touch. The grid spans the triangles' box grown by radius,
// so a centre outside it touches nothing. Cells with equal lists share one.
bool buildCollisionGrid(const std::vector<SourceTriangle>& triangles, float cellSize, float radius,
                        CollisionGrid& grid, std::string& error);

// Appends the record to `out`.
void writeCollisionRecord(const std::vector<SourceTriangle>& triangles, const CollisionGrid& grid,
                          std::vector<u8>& out);

class Mesh;
// Writes a loaded mesh back in the record layout: the same bytes it was read from.
void writeCollisionRecord(const Mesh& mesh, std::vector<u8>& out);

// Whether the triangle meets the box [lo, hi] (separating axes, in double).
bool triangleTouchesBox(const SourceTriangle& t, const double lo[3], const double hi[3]);

} // namespace Physics
