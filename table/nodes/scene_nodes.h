// The named nodes of a table's node text: each node a fixed placement with
// an optional collision shape. The text is the source of the table model's
// nodes (modelwrite's "nodes" statement) and the node set of test tables
// played without a model.
//
// One block per node, closed by "end":
//   node NAME X Y Z                                   no rotation
//   node NAME X Y Z YAW [hinge-up|hinge-down]         turned about the vertical
//   node NAME X Y Z  R0x R0y R0z  R1x R1y R1z  R2x R2y R2z   rotation rows
//   ...shape lines...
//   end
// Metres, y up, z towards the player. YAW turns the node's x axis in degrees
// from +x towards +z. A hinged node (a flipper) keeps that x axis but has its
// third axis on the vertical, up or down, so that an arm turns about it. The
// rotation rows are the node's three axes in world coordinates and must be
// orthonormal.
//
// Shape lines are those of the playfield text (physics/playfield_text.h) in
// the node's own frame; for a hinged node, in its unhinged (y-up) frame.
// "cell SIZE" sets the node's grid cell, "lift DY" raises the shape lines
// after it by DY along that frame's y. A hole cuts the floors of its own lift
// section. A node without shape lines has no collision description.
//
// Beside the nodes, the text may name the table's animations and their clips
// (frame numbers at FPS frames a second):
//   animation NAME FPS
//   clip CLIPNAME START END                          START <= END
//   ...
//   end
#pragma once
#include "engine/core/matrix.h"
#include "physics/services.h"
#include "physics/shape.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SceneTableNode : public Physics::SceneNode {
public:
    const Qd::Matrix_float& getWorldMatrix() override { return world; }
    const Qd::Matrix_float& getLocalMatrix() override { return world; }
    // The nodes have no parents: local and world are one matrix.
    void setLocalMatrix(const Qd::Matrix_float& m) override { world = m; }
    void setWorldMatrix(const Qd::Matrix_float& m) override { world = m; }
    bool isVisible() const override { return visible; }
    void setVisible(bool v) override { visible = v; }

    std::string name;
    Qd::Matrix_float world;
    bool visible = true;
    // Null for a node without collision description.
    std::unique_ptr<Physics::Mesh> shape;
    // The collision mesh record the shape was read from; empty without one.
    std::vector<Physics::u8> record;
};

struct SceneAnimation {
    struct Clip {
        std::string name;
        float startFrame = 0.0f;
        float endFrame = 0.0f;
    };
    std::string name;
    float frameRate = 30.0f;
    std::vector<Clip> clips;
};

class SceneNodeSet {
public:
    static constexpr std::size_t MaxTextBytes = 1u << 20;
    static constexpr std::size_t MaxLineBytes = 512;
    static constexpr std::size_t MaxNodes = 4096;
    static constexpr std::size_t MaxNameLength = 63;
    static constexpr std::size_t MaxShapeLinesPerNode = 1024;
    // Triangles of all nodes together.
    static constexpr std::size_t MaxTriangles = 1u << 18;
    // Collision grid cells of all nodes together: a node's grid is built
    // while the text is read, so its size bounds the reader's work.
    static constexpr double MaxGridCells = double(1u << 20);
    // Bound of every coordinate and lift, in metres.
    static constexpr float MaxCoordinate = 1000.0f;
    static constexpr std::size_t MaxAnimations = 256;
    static constexpr std::size_t MaxClipsPerAnimation = 150;
    static constexpr float MaxFrameRate = 1000.0f;
    static constexpr float MaxFrame = 1.0e6f;

    // Replaces the set; false with "line N: reason" for a malformed text
    // (the set is then empty).
    bool parse(std::string_view text, std::string& error);
    // Null when there is no node of that name.
    SceneTableNode* find(std::string_view name) const;
    std::size_t count() const { return nodes_.size(); }
    SceneTableNode& at(std::size_t i) const { return *nodes_[i]; }
    // The animations in the order of the text.
    const std::vector<SceneAnimation>& animations() const { return animations_; }
    void clear();

private:
    std::vector<std::unique_ptr<SceneTableNode>> nodes_;
    std::vector<SceneAnimation> animations_;
    std::map<std::string, std::size_t, std::less<>> index_;
};
