// The table-model side of modelwrite: the named nodes of a node text
// (table/nodes/scene_nodes.h) as nodes of the model, each placed by its
// world matrix, with its collision record as its application block.
#pragma once
#include "engine/core/types.h"

#include <string>
#include <vector>

namespace ModelWrite {

struct PlacedNode {
    std::string name;
    float matrix[16];
    std::vector<Qd::u8> appBlock;
};

// False with the reason for a text that is missing or malformed.
bool readNodeText(const std::string& path, std::vector<PlacedNode>& out, std::string& error);

} // namespace ModelWrite
