/*
 * Drives table model nodes from ball state and ties bodies, player records and guides to those
 * nodes. An attachment is a slot in a fixed array whose first count_ entries are live; attach
 * fills the next one, and update fetches the ball by key, blends with the previous state in world
 * space, converts to the parent's frame and writes the node's local matrix. Records hold plain
 * node pointers, so the model must outlive them. The remaining functions look up by name and
 * report failure through an error string, where attach throws.
 */
#include "table/play/ball_attachments.h"

#include "engine/core/math.h"
#include "engine/core/matrix.h"
#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "engine/scene/type_info.h"
#include "physics/body.h"
#include "physics/shape.h"
#include "table/play/clip_player.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

bool named(const Qd::Fp::Transformable* node, std::string_view name) {
    const char* n = node->name.data();
    return std::string_view(n ? n : "", n ? static_cast<size_t>(node->name.length()) : 0) == name;
}

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// v in the parent's frame: the transpose of the parent's rotation applied.
void intoParent(const Qd::Fp::Space* parent, const float v[3], float out[3]) {
    // Without a parent, local and world frames coincide.
    if (!parent) {
        out[0] = v[0], out[1] = v[1], out[2] = v[2];
        return;
    }
    // Reads the stored matrix directly, so the caller must have called the parent's getWorldMatrix
    // first. The transpose undoes the rotation only while the parent's rows are orthonormal.
    const Qd::Matrix_float& w = parent->worldMatrix;
    for (int r = 0; r < 3; ++r)
        out[r] = v[0] * w.m[r][0] + v[1] * w.m[r][1] + v[2] * w.m[r][2];
}

} // namespace

void BallAttachments::attach(Qd::Fp::Model& model, std::string_view node, Qd::s32 ballKey, Qd::s32 mode,
                             float smoothing) {
    if (count_ >= Capacity)
        return;
    Qd::Fp::Space* s = model.getNode(Qd::PureString(node.data(), static_cast<Qd::s32>(node.size())));
    auto* t = dynamic_cast<Qd::Fp::Transformable*>(s);
    if (!t)
        throw Qd::SceneLoadError("node " + std::string(node) + " cannot move");
    // Reached only after the node has passed its check, so a throw leaves the list as it was. The
    // slot may still hold a removed record, hence the reset.
    Record& r = records_[static_cast<size_t>(count_)];
    r = Record{};
    r.mode = mode;
    r.ballKey = ballKey;
    r.node = t;
    r.smoothing = smoothing;
    // The smoothing of the facing modes starts from the node's present z axis; a degenerate axis
    // leaves the default (1, 0, 0).
    const Qd::Matrix_float& w = t->getWorldMatrix();
    const float z[3] = {w.m[2][0], w.m[2][1], w.m[2][2]};
    const float length = Qd::qdSqrt(dot(z, z));
    if (length >= 1e-6f)
        for (int k = 0; k < 3; ++k)
            r.direction[k] = z[k] / length;
    // Counted before the update, which rejects an index at or past count_. With dt 0 an unsmoothed
    // node snaps to its ball, while a smoothed one keeps its place or starting direction.
    ++count_;
    update(count_ - 1, 0.0f);
}

// Compacts in place and keeps the order of the survivors. out never passes i, so no unread record
// is overwritten.
template <class Keep>
void BallAttachments::removeUnless(Keep keep) {
    Qd::s32 out = 0;
    for (Qd::s32 i = 0; i < count_; ++i)
        if (keep(records_[static_cast<size_t>(i)]))
            records_[static_cast<size_t>(out++)] = records_[static_cast<size_t>(i)];
    count_ = out;
}

void BallAttachments::detach(std::string_view node, Qd::s32 key) {
    removeUnless([&](const Record& r) { return !(r.ballKey == key && named(r.node, node)); });
}
void BallAttachments::detachNode(std::string_view node) {
    removeUnless([&](const Record& r) { return !named(r.node, node); });
}
void BallAttachments::detachBall(Qd::s32 key) {
    removeUnless([&](const Record& r) { return r.ballKey != key; });
}

// Order matters when records share a node: Follow writes only the translation row and the facing
// modes only the axes, so both can act on one node, the later seeing the earlier's result.
void BallAttachments::updateAll(float dt) {
    for (Qd::s32 i = 0; i < count_; ++i)
        update(i, dt);
}

void BallAttachments::update(Qd::s32 i, float dt) {
    if (i < 0 || i >= count_)
        return;
    Record& r = records_[static_cast<size_t>(i)];
    float position[3], velocity[3];
    // A missing ball leaves node and record untouched; the record stays until detached.
    if (!balls_.ball(r.ballKey, position, velocity))
        return;
    // c is the share of the old state that is kept. The exponent makes it independent of the frame
    // rate: smoothing 0.5 at dt 1/60 gives 0.5^(1/3), about 0.79, and three such frames give 0.5
    // again.
    const float c = r.smoothing < 0.00001f ? 0.0f : (dt > 0.0f ? Qd::qdPow(r.smoothing, dt * 20.0f) : 1.0f);
    Qd::Fp::Transformable& node = *r.node;
    const Qd::Matrix_float& world = node.getWorldMatrix();
    const float here[3] = {world.m[3][0], world.m[3][1], world.m[3][2]};
    Qd::Fp::Space* parent = node.parent();
    // Called for its effect on worldMatrix, which is read directly below and in intoParent.
    if (parent)
        parent->getWorldMatrix();
    Qd::Matrix_float local = node.getLocalMatrix();
    if (r.mode == Follow) {
        float target[3];
        for (int k = 0; k < 3; ++k)
            target[k] = (1.0f - c) * position[k] + c * here[k];
        if (parent)
            for (int k = 0; k < 3; ++k)
                target[k] -= parent->worldMatrix.m[3][k];
        float inParent[3];
        intoParent(parent, target, inParent);
        for (int k = 0; k < 3; ++k)
            local.m[3][k] = inParent[k];
        node.setLocalMatrix(local);
        return;
    }
    float v[3];
    // Any mode other than Follow and FaceVelocity aims from the node at the ball.
    for (int k = 0; k < 3; ++k)
        v[k] = r.mode == FaceVelocity ? velocity[k] : position[k] - here[k];
    // Flattened before the length test, so a ball straight above or below the node leaves it
    // unturned.
    if (r.mode == FaceBallLevel)
        v[1] = 0.0f;
    // Too short to give a direction, under about 0.0001 in length; the negated test also rejects
    // NaN.
    const float vv = dot(v, v);
    if (!(vv > 1e-8f))
        return;
    const float vl = Qd::qdSqrt(vv);
    float d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = (1.0f - c) * (v[k] / vl) + c * r.direction[k];
    const float dd = dot(d, d);
    // Old and new directions can cancel, as with c 0.5 and a ball exactly opposite. The node holds
    // its pose, and the zeroed history lets the next frame with c below 1 take the new direction
    // outright.
    if (!(dd > 1e-8f)) {
        r.direction[0] = r.direction[1] = r.direction[2] = 0.0f;
        return;
    }
    const float dl = Qd::qdSqrt(dd);
    for (int k = 0; k < 3; ++k)
        r.direction[k] = d[k] / dl;
    // Rows: x = up x z, y = z x x, z = the direction (world frame).
    const float* z = r.direction;
    // Up cross z has no y part, so the node never rolls: z = (1, 0, 0) gives x = (0, 0, -1) and y
    // = (0, 1, 0).
    float x[3] = {z[2], 0.0f, -z[0]};
    float xl = Qd::qdSqrt(dot(x, x));
    // With z vertical the cross product vanishes, so world x stands in.
    if (!(xl > 1e-6f)) {
        x[0] = 1.0f, x[1] = 0.0f, x[2] = 0.0f;
        xl = 1.0f;
    }
    for (float& e : x)
        e /= xl;
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    const float* rows[3] = {x, y, z};
    for (int row = 0; row < 3; ++row) {
        float p[3];
        intoParent(parent, rows[row], p);
        for (int k = 0; k < 3; ++k)
            local.m[row][k] = p[k];
    }
    node.setLocalMatrix(local);
}

// ---- Nodes as the physics sees them

const Qd::Matrix_float& TableModelNode::getWorldMatrix() { return node_.getWorldMatrix(); }
const Qd::Matrix_float& TableModelNode::getLocalMatrix() { return node_.getLocalMatrix(); }
void TableModelNode::setLocalMatrix(const Qd::Matrix_float& m) { node_.setLocalMatrix(m); }
void TableModelNode::setWorldMatrix(const Qd::Matrix_float& m) { node_.setWorldMatrix(m); }
bool TableModelNode::isVisible() const { return node_.visible != 0; }
void TableModelNode::setVisible(bool visible) { node_.setVisible(visible); }

namespace {
Qd::Fp::Space* lookUp(Qd::Fp::Model& model, std::string_view name, std::string& error) {
    Qd::Fp::Space* s = model.findNode(Qd::PureString(name.data(), static_cast<Qd::s32>(name.size())));
    if (!s)
        error = "the table model has no node " + std::string(name);
    return s;
}
} // namespace

// ---- Bodies bound to nodes

void NodeBodies::attach(Physics::SceneNode& node, Physics::Collidable* shape, Physics::RigidBodyBase& body) {
    // attachToNode reads the world transform fresh and marks the body changed.
    body.attachToNode(&node, shape);
    // Attaching a body again, perhaps to another node, must not list it twice.
    if (std::find(bodies_.begin(), bodies_.end(), &body) == bodies_.end())
        bodies_.push_back(&body);
}

// Must run before the body is deleted, since clearNodes writes through every listed pointer. The
// body's own node pointer is not cleared here.
void NodeBodies::forget(const Physics::RigidBodyBase& body) {
    bodies_.erase(std::remove(bodies_.begin(), bodies_.end(), &body), bodies_.end());
}

void NodeBodies::clearNodes() {
    for (Physics::RigidBodyBase* b : bodies_)
        b->node = nullptr;
    bodies_.clear();
}

// ---- Ball player records

bool bindBallToPlayerRecord(ClipPlayerStore& players, const std::vector<std::string>& names, std::string_view name,
                            Qd::s32 ballIndex, BallPlayerRecords& balls, std::string& error) {
    // Bounded by the shorter of the two lists, so an index is valid in both.
    const Qd::s32 n = std::min(players.count(), static_cast<Qd::s32>(names.size()));
    for (Qd::s32 i = 0; i < n; ++i)
        if (names[static_cast<size_t>(i)] == name) {
            // The first matching name decides; a later duplicate is not tried even if the ball is
            // missing.
            if (balls.setPlayerRecord(ballIndex, players[i]))
                return true;
            error = "no ball " + std::to_string(ballIndex) + " for the player record " + std::string(name);
            return false;
        }
    error = "the table has no animation player record " + std::string(name);
    return false;
}

// ---- Guides

bool TableGuides::add(Qd::Fp::Model& model, std::string_view first, std::string_view second, std::string& error) {
    if (count() >= Capacity) {
        error = "the table holds " + std::to_string(Capacity) + " guides at most";
        return false;
    }
    Qd::Fp::Space* a = lookUp(model, first, error);
    // The second lookup is skipped when the first fails, so error names the first missing node.
    Qd::Fp::Space* b = a ? lookUp(model, second, error) : nullptr;
    if (!b)
        return false;
    TableGuide g;
    // Positions are copied, so a guide does not follow nodes that move later.
    g.from = a->getWorldMatrix().getTranslation();
    g.to = b->getWorldMatrix().getTranslation();
    const float d[3] = {g.to.x - g.from.x, g.to.y - g.from.y, g.to.z - g.from.z};
    const float length = Qd::qdSqrt(dot(d, d));
    // Coinciding nodes still make a guide, with direction left as constructed.
    if (length > 0.0f)
        g.direction = Qd::Point3_float(d[0] / length, d[1] / length, d[2] / length);
    guides_.push_back(g);
    return true;
}
