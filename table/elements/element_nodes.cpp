/*
 * Turns the node text into placed nodes with collision meshes, and binds bodies to them by name.
 * Parsing is one pass with at most one node open: a node line fixes the placement and axes, the
 * following lines collect into a shape text, and "end" converts that text to triangles, grid,
 * record and mesh. Any refusal empties the whole set. Nodes sit behind unique_ptr, so their
 * addresses survive growth of the list, but a new parse frees them along with the meshes that
 * attach handed out as raw pointers.
 */
#include "table/elements/element_nodes.h"

#include "physics/collision_record.h"
#include "physics/playfield_text.h"
#include "physics/sensor.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

using Physics::Point3_float;

// Three axes in world coordinates, one per row. They must stay unit length and perpendicular,
// because reframe inverts a frame with dot products alone.
struct Frame {
    Point3_float rows[3];
};

// The y-up frame turned by the yaw, and the hinged frame with the same
// first axis and its third axis on the vertical.
Frame uprightFrame(float yawDegrees) {
    float a = yawDegrees * 3.14159265f / 180.0f;
    // At yaw 90, c is 0 and s is 1: the first axis becomes (0, 0, 1), which is +z, and the third
    // (-1, 0, 0).
    float c = std::cos(a), s = std::sin(a);
    return Frame{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}

Frame hingedFrame(float yawDegrees, float up) {
    Frame f = uprightFrame(yawDegrees);
    // Taking the second axis as vertical x first keeps the frame right-handed for either sign. At
    // yaw 0 it is (0, 0, -1) with up = 1 and (0, 0, 1) with up = -1.
    Point3_float h2(0, up, 0);
    return Frame{{f.rows[0], Physics::cross(h2, f.rows[0]), h2}};
}

// A point given in frame `from` written in frame `to` (both orthonormal).
Point3_float reframe(const Point3_float& p, const Frame& from, const Frame& to) {
    // Goes through world directions. Both frames share the node's origin, so no translation is
    // involved: at yaw 0, height 0.1 in the upright frame, (0, 0.1, 0), becomes (0, 0, 0.1) in the
    // hinge-up frame.
    Point3_float w = from.rows[0].scale(p.x).add(from.rows[1].scale(p.y)).add(from.rows[2].scale(p.z));
    return Point3_float(w.dot(to.rows[0]), w.dot(to.rows[1]), w.dot(to.rows[2]));
}

// Bounds each value to -1000..1000 inclusive; NaN and infinity are refused as well.
bool finiteAll(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1000.0f)
            return false;
    return true;
}

} // namespace

bool ElementNodeSet::parse(const std::string& text, std::string& error) {
    nodes_.clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    ElementNode* open = nullptr;
    Frame shapeFrame, nodeFrame;
    std::string shapeText;
    int shapeStart = 0;
    // Clearing the nodes leaves `open` dangling, so a caller has to return straight after this.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        nodes_.clear();
        return false;
    };
    // Finishes the open node. Blank and comment lines never reach shapeText, so a node holding
    // only those counts as having no shape and keeps a null mesh.
    auto close = [&]() {
        if (shapeText.empty())
            return true;
        Physics::PlayfieldSource source;
        std::string why;
        if (!Physics::parsePlayfieldText(shapeText, source, why)) {
            // Report against the element text's own line numbers.
            int local = 0;
            if (why.rfind("line ", 0) == 0)
                local = std::atoi(why.c_str() + 5);
            number = shapeStart + local;
            return fail("shape of " + open->name + ": " + why.substr(why.find(':') == std::string::npos ? 0 : why.find(':') + 2));
        }
        // Shape lines are written y up, but the mesh must be in the node's own axes. Only a hinged
        // node has differing frames.
        for (Physics::SourceTriangle& t : source.triangles) {
            t.a = reframe(t.a, shapeFrame, nodeFrame);
            t.b = reframe(t.b, shapeFrame, nodeFrame);
            t.c = reframe(t.c, shapeFrame, nodeFrame);
        }
        Physics::CollisionGrid grid;
        // The empty test comes first, so `why` is still empty in that case and the message falls
        // back to "no triangles".
        if (source.triangles.empty() ||
            !Physics::buildCollisionGrid(source.triangles, source.cellSize, Physics::kBallRadius, grid, why))
            return fail("shape of " + open->name + ": " + (why.empty() ? "no triangles" : why));
        std::vector<Physics::u8> record;
        Physics::writeCollisionRecord(source.triangles, grid, record);
        open->shape = std::make_unique<Physics::Mesh>();
        if (!open->shape->build(record.data(), record.size(), why))
            return fail("shape of " + open->name + ": " + why);
        return true;
    };
    while (std::getline(in, line)) {
        ++number;
        std::string bare = line.substr(0, line.find('#'));
        std::istringstream words(bare);
        std::string first;
        if (!(words >> first))
            continue;
        if (first == "node") {
            if (open)
                return fail("node inside node " + open->name + " (missing \"end\")");
            std::string name, hinge;
            float v[4];
            if (!(words >> name >> v[0] >> v[1] >> v[2] >> v[3]) || !finiteAll(v, 4))
                return fail("expected node NAME X Y Z YAW [hinge-up|hinge-down]");
            // The hinge word is optional. When it is absent the read fails and `hinge` stays
            // empty, and the read of `extra` then fails too.
            words >> hinge;
            std::string extra;
            if (words >> extra)
                return fail("unexpected \"" + extra + "\"");
            if (!hinge.empty() && hinge != "hinge-up" && hinge != "hinge-down")
                return fail("expected hinge-up or hinge-down, not \"" + hinge + "\"");
            if (nodes_.size() >= MaxNodes)
                return fail("more than 4096 nodes");
            // Names must be unique because find returns the first match.
            for (const auto& n : nodes_)
                if (n->name == name)
                    return fail("second node " + name);
            auto node = std::make_unique<ElementNode>();
            node->name = name;
            shapeFrame = uprightFrame(v[3]);
            nodeFrame = hinge.empty() ? shapeFrame : hingedFrame(v[3], hinge == "hinge-up" ? 1.0f : -1.0f);
            // The axes go in the matrix rows and the position in the fourth row, which is the
            // layout for row vectors.
            for (int r = 0; r < 3; ++r) {
                node->world.m[r][0] = nodeFrame.rows[r].x;
                node->world.m[r][1] = nodeFrame.rows[r].y;
                node->world.m[r][2] = nodeFrame.rows[r].z;
            }
            node->world.m[3][0] = v[0];
            node->world.m[3][1] = v[1];
            node->world.m[3][2] = v[2];
            // Nodes have no parent here, so local and world placement are the same.
            node->local = node->world;
            // Taken before the move; the node itself stays where it is on the heap.
            open = node.get();
            nodes_.push_back(std::move(node));
            shapeText.clear();
            shapeStart = number;
        } else if (first == "end") {
            if (!open)
                return fail("\"end\" without a node");
            if (!close())
                return false;
            open = nullptr;
        } else {
            if (!open)
                return fail("shape line outside a node");
            // Keep the line count so the shape parser's numbers map back.
            while (number - shapeStart > 1 + static_cast<int>(std::count(shapeText.begin(), shapeText.end(), '\n')))
                shapeText += "\n";
            shapeText += bare + "\n";
        }
    }
    if (open) {
        ++number;
        return fail("node " + open->name + " has no \"end\"");
    }
    return true;
}

ElementNode* ElementNodeSet::find(const GLStr& name) {
    // Compares lengths first, so a prefix does not match, and then exactly that many characters.
    for (const auto& n : nodes_)
        if (n->name.size() == static_cast<size_t>(name.length) && n->name.compare(0, n->name.size(), name.text, name.length) == 0)
            return n.get();
    return nullptr;
}

bool ElementNodeSet::attach(Physics::RigidBodyBase* body, const GLStr& name) {
    ElementNode* n = find(name);
    if (!n || !n->shape)
        return false;
    body->attachToNode(n, n->shape.get());
    return true;
}

Physics::PointMagnet* ElementPlayParts::addPointMagnet() { return magnets_.add(world_); }

// Unlists the record from the world and frees it, so the pointer must not be used afterwards.
void ElementPlayParts::releasePointMagnet(Physics::PointMagnet* record) { magnets_.release(world_, record); }
