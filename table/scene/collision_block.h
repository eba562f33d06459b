// The collision description a table model node carries in its application
// block: a collision mesh record (physics/collision_record.h) filling the
// whole block. An empty block is a node without collision description.
#pragma once
#include "engine/core/types.h"
#include "physics/shape.h"

#include <cstddef>
#include <memory>
#include <string>

// Blocks beyond this many bytes are refused before they are read.
constexpr std::size_t TableCollisionBlockMax = std::size_t(1) << 26;

// Null with an empty error for an empty block; null with the reason for a
// block that is not a whole collision mesh record.
std::unique_ptr<Physics::Collidable> readTableCollisionBlock(const Qd::u8* data, std::size_t size,
                                                             std::string& error);
