// The small text that describes a playfield's collision geometry, turned into
// triangles for the grid builder. One shape per line, '#' starts a comment;
// lengths in metres, y up, z towards the player, the floor at y = 0:
//
//   cell SIZE                                  grid cell edge
//   floor X0 Z0 X1 Z1 NX NZ KIND               subdivided floor rectangle
//   hole X0 Z0 X1 Z1                           floor quads centred inside are left out
//   wall X0 Z0 X1 Z1 HEIGHT SEGMENTS KIND      vertical sheet along a line
//   box X0 Z0 X1 Z1 THICKNESS HEIGHT SEGMENTS KIND   closed block around a line
//   post X Z RADIUS HEIGHT SEGMENTS KIND       cylinder with a top cap
//   arc X Z RADIUS A0 A1 HEIGHT SEGMENTS KIND  curved sheet, angles in degrees from +x towards +z
//   ramp X0 Z0 X1 Z1 WIDTH Y0 Y1 SEGMENTS SIDE KIND   inclined strip, closed below by side
//                                              walls (SIDE above the surface) and an end wall
//
// KIND is a surface kind 0..31 or a material name ("Plastic", "Rubber",
// "Metal", "Wood", ...). Positions and lengths lie within 1,000 m.
#pragma once
#include "physics/collision_record.h"

#include <string>
#include <vector>

namespace Physics {

constexpr double kMaxPlayfieldCoordinate = 1000.0;

struct PlayfieldSource {
    float cellSize = 0.02f;
    std::vector<SourceTriangle> triangles;
};

// False with "line N: reason" in `error` for a malformed or unknown line.
bool parsePlayfieldText(const std::string& text, PlayfieldSource& out, std::string& error);

// Parses, builds the grid for the ball radius and writes the record.
bool buildPlayfieldRecord(const std::string& text, std::vector<u8>& record, std::string& error);

} // namespace Physics
