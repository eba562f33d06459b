// The strip builder: turns the triangle list of an indexed general mesh
// surface into triangle strips and quad strips (pairs of coplanar
// triangles forming convex quads) by greedy walks over edge adjacency, and
// the companion operations on a surface's strip list.
#pragma once
#include "engine/core/types.h"

namespace Qd::Fp {

class GeneralMeshSurface;

// Told after each emitted strip; trianglesDone counts the triangles so far.
class StripProgressListener {
public:
    virtual ~StripProgressListener() = default;
    virtual void stripDone() {}
    s32 trianglesDone = 0;
};

namespace StripFlags {
// Bits 0 to 2: how a strip's start is chosen.
inline constexpr u32 FirstTriangle = 0;  // first unvisited triangle, its first entry
inline constexpr u32 BestOfFirst = 1;    // first unvisited triangle, its best entry
inline constexpr u32 BestOfAll = 2;      // the best start over every unvisited triangle
inline constexpr u32 Sample1 = 3;        // the best of 1, 4, 16 or 64 random triangles
inline constexpr u32 Sample4 = 4;
inline constexpr u32 Sample16 = 5;
inline constexpr u32 Sample64 = 6;
inline constexpr u32 ModeMask = 7;
// Bits 3 and 4: walks that keep the winding (Forward: from forward start
// entries only).
inline constexpr u32 OrientedForward = 0x08;
inline constexpr u32 Oriented = 0x10;
inline constexpr u32 OrientationMask = 0x18;
inline constexpr u32 Quads = 0x20;
} // namespace StripFlags

// The quad test prints its verdicts on standard output while set.
inline bool g_stripBuilderVerbose = false;

// Replaces the surface's triangle list (and its attributes) by strips and
// quad strips; every triangle ends in exactly one (a triangle with a
// repeated index or one past the vertices is dropped).
void qdBuildTriangleStrips(StripProgressListener* listener, GeneralMeshSurface& surface, u32 flags);

// Whether triangles a and b of the surface's list, which share an edge,
// form one planar convex quad.
bool qdCanFormQuad(const GeneralMeshSurface& surface, s32 a, s32 b);

// Strips of three indices become triangles.
void qdMoveShortStripsToTriangles(GeneralMeshSurface& surface);
// All strips into one through degenerate link triangles; with
// keepOrientation every strip keeps its winding.
void qdJoinStrips(GeneralMeshSurface& surface, bool keepOrientation);
// All strips into one with the separator index between two strips.
void qdJoinStripsWithSeparator(GeneralMeshSurface& surface, u32 separator);

} // namespace Qd::Fp
