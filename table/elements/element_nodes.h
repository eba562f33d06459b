// The element nodes of a table played without its scene model (the headless
// runner, tools and tests): each node a fixed placement with an optional
// collision shape, read from a small text, and the play-table parts the
// elements need on top of them (animations: none; point-magnet records).
//
// One node per "node" line, its shape lines after it until "end":
//   node NAME X Y Z YAW [hinge-up|hinge-down]
// YAW turns the node's x axis in degrees from +x towards +z; y is up. A
// hinged node (a flipper) has its third axis on the vertical instead, up or
// down, so that its arm turns about it. Shape lines are those of the
// playfield text (physics/playfield_text.h), in the node's own frame with y
// up; a node without shape lines has no collision description.
#pragma once
#include "physics/services.h"
#include "physics/shape.h"
#include "physics/world.h"
#include "table/elements/element_play_extras.h"

#include <memory>
#include <string>
#include <vector>

class ElementNode : public Physics::SceneNode {
public:
    const Qd::Matrix_float& getWorldMatrix() override { return world; }
    const Qd::Matrix_float& getLocalMatrix() override { return local; }
    void setLocalMatrix(const Qd::Matrix_float& m) override { local = world = m; }
    void setWorldMatrix(const Qd::Matrix_float& m) override { local = world = m; }
    bool isVisible() const override { return visible; }
    void setVisible(bool v) override { visible = v; }

    std::string name;
    Qd::Matrix_float world;
    Qd::Matrix_float local;
    bool visible = true;
    std::unique_ptr<Physics::Mesh> shape;
};

class ElementNodeSet {
public:
    static constexpr size_t MaxNodes = 4096;

    // Replaces the set; false with "line N: reason" for a malformed text
    // (the set is then empty).
    bool parse(const std::string& text, std::string& error);
    ElementNode* find(const GLStr& name);
    // Binds the body to the named node's placement and shape.
    bool attach(Physics::RigidBodyBase* body, const GLStr& name);
    size_t count() const { return nodes_.size(); }

private:
    std::vector<std::unique_ptr<ElementNode>> nodes_;
};

// The element extras of such a table: it has no animations; point-magnet
// records live here, listed in the table's world.
class ElementPlayParts : public ElementPlayExtras {
public:
    explicit ElementPlayParts(Physics::World& world) : world_(world) {}
    GLElementAnimation* addAnimation(const GLStr&) override { return nullptr; }
    Physics::PointMagnet* addPointMagnet() override;
    // The world keeps listing the record; it never pulls again.
    void releasePointMagnet(Physics::PointMagnet* record) override;

private:
    Physics::World& world_;
    PointMagnetRecords magnets_;
};
