/*
 * Passes the physics' reads and writes of a scene node on to a model node, turning world
 * placements into local ones.
 */
#include "table/scene/model_scene_node.h"

#include "engine/scene/transformable.h"

const Qd::Matrix_float& ModelSceneNode::getWorldMatrix() { return node_.getWorldMatrix(); }

const Qd::Matrix_float& ModelSceneNode::getLocalMatrix() { return node_.getLocalMatrix(); }

void ModelSceneNode::setLocalMatrix(const Qd::Matrix_float& m) { node_.setLocalMatrix(m); }

void ModelSceneNode::setWorldMatrix(const Qd::Matrix_float& m) {
    Qd::Fp::Space* parent = node_.parent();
    if (!parent) {
        node_.setLocalMatrix(m);
        return;
    }
    const Qd::Matrix_float& p = parent->getWorldMatrix();
    bool identity = true;
    // The comparison is exact: under an identity parent the matrix is stored unchanged, with no
    // rounding from an inversion.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            identity = identity && p.m[r][c] == (r == c ? 1.0f : 0.0f);
    if (identity) {
        node_.setLocalMatrix(m);
        return;
    }
    Qd::Matrix_float inverse, local;
    p.invert(inverse);
    // World is local times parent, so local is world times the parent's inverse. With a parent
    // moved by x = 10 and a wanted world x of 12, the local x becomes 2.
    local.multiply(m, inverse);
    node_.setLocalMatrix(local);
}

bool ModelSceneNode::isVisible() const { return node_.visible != 0; }

void ModelSceneNode::setVisible(bool v) { node_.setVisible(v); }
