/*
 * Reads a node text whole, has SceneNodeSet parse and place it, then flattens each resulting node
 * into a PlacedNode.
 */
#include "tools/modelwrite/node_text.h"

#include "table/nodes/scene_nodes.h"

#include <fstream>
#include <sstream>

namespace ModelWrite {

bool readNodeText(const std::string& path, std::vector<PlacedNode>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    SceneNodeSet set;
    if (!set.parse(text.str(), error)) {
        error = path + ": " + error;
        return false;
    }
    // Nodes are appended to what out already holds; both failures return earlier and leave it
    // unchanged.
    for (std::size_t i = 0; i < set.count(); ++i) {
        const SceneTableNode& n = set.at(i);
        PlacedNode p;
        p.name = n.name;
        // Row by row: m[3][0] lands in matrix[12], the x translation.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                p.matrix[r * 4 + c] = n.world.m[r][c];
        p.appBlock = n.record;
        out.push_back(std::move(p));
    }
    return true;
}

} // namespace ModelWrite
