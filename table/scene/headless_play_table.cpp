#include "table/scene/headless_play_table.h"

#include "logic/table/gl_table.h"
#include "table/balls/ball.h"
#include "table/elements/elem2_row_model.h"

#include <algorithm>
#include <cmath>

namespace {

std::string_view view(const GLStr& s) {
    return s.text && s.length > 0 ? std::string_view(s.text, static_cast<size_t>(s.length)) : std::string_view();
}

template <class T>
void eraseOne(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

HeadlessPlayTable::HeadlessPlayTable() = default;

HeadlessPlayTable::~HeadlessPlayTable() {
    // The world must list nothing of this play table's own once it is gone.
    world.clear();
}

bool HeadlessPlayTable::loadNodes(std::string_view text, std::string& error) {
    if (!nodes_.parse(text, error))
        return false;
    // The text's animations join those handed in; a name already taken is
    // refused.
    for (const SceneAnimation& a : nodes_.animations())
        if (!addClipAnimation(a, error))
            return false;
    return true;
}

bool HeadlessPlayTable::addClipAnimation(const std::string& name, std::unique_ptr<Qd::Fp::Animation> animation) {
    return animation && animations_.emplace(name, std::move(animation)).second;
}

bool HeadlessPlayTable::addClipAnimation(const SceneAnimation& a, std::string& error) {
    if (!(a.frameRate > 0.0f) || !std::isfinite(a.frameRate)) {
        error = "animation " + a.name + ": the frame rate must be positive";
        return false;
    }
    auto clips = std::make_unique<Qd::Fp::Animation>();
    clips->rate = a.frameRate;
    for (const SceneAnimation::Clip& c : a.clips)
        if (!appendClip(*clips, c.name, c.startFrame, c.endFrame)) {
            error = "animation " + a.name + ": clip " + c.name + " has a name past 24 bytes or frames not finite";
            return false;
        }
    if (!addClipAnimation(a.name, std::move(clips))) {
        error = "second animation " + a.name;
        return false;
    }
    return true;
}

// ---- Nodes and bodies

Physics::SceneNode* HeadlessPlayTable::sceneNode(const GLStr& node) { return nodes_.find(view(node)); }

bool HeadlessPlayTable::nodeMatrix(const GLStr& node, Qd::Matrix_float& out) {
    SceneTableNode* n = nodes_.find(view(node));
    if (!n)
        return false;
    out = n->world;
    return true;
}

SceneTableNode* HeadlessPlayTable::bind(Physics::RigidBodyBase& body, const GLStr& node) {
    SceneTableNode* n = nodes_.find(view(node));
    if (n)
        body.attachToNode(n, n->shape.get());
    return n;
}

bool HeadlessPlayTable::attachBodyToNode(Physics::RigidBody* body, const GLStr& node) {
    if (!body || !nodes_.find(view(node)))
        return false;
    bind(*body, node);
    // The owner moves the body; it neither follows nor writes the node.
    body->tracksNode = 0;
    body->node = nullptr;
    body->flags = static_cast<Physics::u8>(body->flags & ~Physics::kBodyNodeDirty);
    // A node without collision description only carries the body's velocity.
    if (body->shape) {
        world.addRigidBody(body);
        world.rebuildArrays();
    }
    return true;
}

bool HeadlessPlayTable::attachBodyToNode(Physics::RigidBodyBase* body, const GLStr& node) {
    SceneTableNode* n = nodes_.find(view(node));
    if (!body || !n || !n->shape)
        return false;
    bind(*body, node);
    return true;
}

bool HeadlessPlayTable::attachBodyToNode(const GLStr& node, Physics::RigidBodyBase& body) {
    return attachBodyToNode(&body, node);
}

void HeadlessPlayTable::addResponsiveBody(Physics::ResponsiveRigidBody& body) {
    world.addResponsiveBody(&body);
    world.rebuildArrays();
}

void HeadlessPlayTable::detachBody(Physics::RigidBodyBase& body) { relistWithout(&body); }

bool HeadlessPlayTable::attachSensorToNode(const GLStr& node, Physics::Sensor& sensor) {
    SceneTableNode* n = nodes_.find(view(node));
    if (!n || !n->shape)
        return false;
    sensor.shape = n->shape.get();
    sensor.node = n;
    world.addVolumeSensor(&sensor);
    world.rebuildArrays();
    return true;
}

bool HeadlessPlayTable::attachWireSensorToNode(const GLStr& node, Physics::WireSensor& sensor) {
    SceneTableNode* n = nodes_.find(view(node));
    if (!n)
        return false;
    sensor.restMatrix = n->getLocalMatrix();
    sensor.node = n;
    world.addWireSensor(&sensor);
    return true;
}

void HeadlessPlayTable::detachSensor(Physics::Sensor& sensor) { relistWithout(&sensor); }

void HeadlessPlayTable::detachWireSensor(Physics::WireSensor& sensor) { relistWithout(&sensor); }

void HeadlessPlayTable::relistWithout(const void* gone) {
    world.rebuildArrays();
    // The combined body list holds the rigid bodies first, then the
    // processable, responsive and effector bodies.
    std::vector<Physics::RigidBody*> rigid(world.rigidBodies().begin(), world.rigidBodies().end());
    std::vector<Physics::ProcessableRigidBody*> processable;
    std::vector<Physics::ResponsiveRigidBody*> responsive;
    std::vector<Physics::Effector*> effectors;
    for (Qd::s32 i = static_cast<Qd::s32>(rigid.size()); i < world.bodyCount(); ++i) {
        Physics::RigidBodyBase* b = world.bodyAt(i);
        if (auto* p = dynamic_cast<Physics::ProcessableRigidBody*>(b))
            processable.push_back(p);
        else if (auto* r = dynamic_cast<Physics::ResponsiveRigidBody*>(b))
            responsive.push_back(r);
        else if (auto* e = dynamic_cast<Physics::Effector*>(b))
            effectors.push_back(e);
    }
    std::vector<Physics::Sensor*> sensors(world.sphereSensors().begin(), world.sphereSensors().end());
    sensors.insert(sensors.end(), world.meshSensors().begin(), world.meshSensors().end());
    std::vector<Physics::WireSensor*> wires(world.wireSensors().begin(), world.wireSensors().end());
    std::vector<Physics::PointMagnet*> magnets(world.pointMagnets().begin(), world.pointMagnets().end());
    // Listing resets a sensor's ball sets; the others keep theirs.
    struct Masks {
        Physics::u32 previous, current;
        Physics::s32 deflection;
    };
    std::vector<Masks> sensorMasks, wireMasks;
    for (Physics::Sensor* s : sensors)
        sensorMasks.push_back({s->previousMask, s->currentMask, 0});
    for (Physics::WireSensor* w : wires)
        wireMasks.push_back({w->previousMask, w->currentMask, w->deflectionStep});

    world.clear();
    for (Physics::RigidBody* b : rigid)
        if (b != gone)
            world.addRigidBody(b);
    for (Physics::ProcessableRigidBody* b : processable)
        if (b != gone)
            world.addProcessableBody(b);
    for (Physics::ResponsiveRigidBody* b : responsive)
        if (b != gone)
            world.addResponsiveBody(b);
    for (Physics::Effector* b : effectors)
        if (b != gone)
            world.addEffector(b);
    for (size_t i = 0; i < sensors.size(); ++i)
        if (sensors[i] != gone) {
            world.addVolumeSensor(sensors[i]);
            sensors[i]->previousMask = sensorMasks[i].previous;
            sensors[i]->currentMask = sensorMasks[i].current;
        }
    for (size_t i = 0; i < wires.size(); ++i)
        if (wires[i] != gone) {
            world.addWireSensor(wires[i]);
            wires[i]->previousMask = wireMasks[i].previous;
            wires[i]->currentMask = wireMasks[i].current;
            wires[i]->deflectionStep = wireMasks[i].deflection;
        }
    for (Physics::PointMagnet* m : magnets)
        world.addPointMagnet(m);
    world.rebuildArrays();
}

// ---- Point magnets

Physics::PointMagnet* HeadlessPlayTable::addPointMagnet() { return magnets_.add(world); }

void HeadlessPlayTable::releasePointMagnet(Physics::PointMagnet* record) { magnets_.release(world, record); }

// ---- Animations

ClipPlayer* HeadlessPlayTable::makePlayer(const GLStr& name) {
    auto it = animations_.find(view(name));
    if (it == animations_.end())
        return nullptr;
    playerNames_.push_back(it->first);
    return &players_.add(std::make_unique<ClipPlayer>(*it->second));
}

GLElementAnimation* HeadlessPlayTable::addAnimation(const GLStr& animationName) { return makePlayer(animationName); }

// The ball tag only chooses the ball model's animation in a scene; a
// headless table has one player per request either way.
MechanismClipPlayer* HeadlessPlayTable::addAnimation(const GLStr& name, Qd::s32) { return makePlayer(name); }

// ---- The table's ball list

Qd::s32 HeadlessPlayTable::ballCount() {
    return table_ ? table_->balls().count() : PhysicsPlayTable::ballCount();
}

const Physics::Ball* HeadlessPlayTable::physicsBall(Qd::s32 i) {
    if (i < 0 || i >= ballCount())
        return nullptr;
    if (!table_)
        return &ball(i);
    const GLTableBall* entry = table_->balls()[i];
    return entry ? entry->physicsBall() : nullptr;
}

bool HeadlessPlayTable::ballCaptured(Qd::s32 i) {
    if (!table_ || i < 0 || i >= ballCount())
        return false;
    const GLTableBall* entry = table_->balls()[i];
    return entry && entry->isLocked();
}

bool HeadlessPlayTable::ballPhysicsOn(Qd::s32 i) {
    const Physics::Ball* b = physicsBall(i);
    return b && b->active;
}

// ---- Panels

Qd::s32 HeadlessPlayTable::acquireTexture(const GLStr& name) {
    std::string_view n = view(name);
    auto it = std::find(textures_.begin(), textures_.end(), n);
    if (it != textures_.end())
        return static_cast<Qd::s32>(it - textures_.begin());
    if (textures_.size() >= MaxTextures)
        return -1;
    textures_.emplace_back(n);
    return static_cast<Qd::s32>(textures_.size()) - 1;
}

GLStr HeadlessPlayTable::graphicsPath() {
    return GLStr::fromTextRange(graphicsPrefix.data(), static_cast<Qd::s32>(graphicsPrefix.size()));
}

void HeadlessPlayTable::addRowModel(BigyoRowModel* model) {
    if (!model || std::find(rowModels_.begin(), rowModels_.end(), model) != rowModels_.end())
        return;
    rowModels_.push_back(model);
    unbound_.push_back(model);
}

void HeadlessPlayTable::removeRowModel(BigyoRowModel* model) {
    eraseOne(rowModels_, model);
    eraseOne(unbound_, model);
    panels_.erase(std::remove_if(panels_.begin(), panels_.end(), [&](const PanelMaterials& p) { return p.model == model; }),
                  panels_.end());
}

void HeadlessPlayTable::bindRowModels() {
    // Binding may reach back into this list; take the pending ones first.
    std::vector<BigyoRowModel*> pending;
    pending.swap(unbound_);
    for (BigyoRowModel* m : pending)
        m->bind();
}

Qd::u32 HeadlessPlayTable::bindPanelMaterials(BigyoRowModel& model, Qd::s32 partCount) {
    if (partCount <= 0 || partCount > MaxPanelParts)
        return 0;
    auto it = std::find_if(panels_.begin(), panels_.end(), [&](const PanelMaterials& p) { return p.model == &model; });
    if (it == panels_.end()) {
        panels_.push_back(PanelMaterials{&model, {}});
        it = panels_.end() - 1;
    }
    it->textures.assign(static_cast<size_t>(partCount), {-1, -1});
    return BigyoRowModel::TextureSampler | BigyoRowModel::Texture2Sampler;
}

void HeadlessPlayTable::setPanelTexture(BigyoRowModel& model, Qd::s32 part, Qd::s32 sampler, Qd::s32 texture) {
    auto it = std::find_if(panels_.begin(), panels_.end(), [&](const PanelMaterials& p) { return p.model == &model; });
    if (it == panels_.end() || part < 0 || part >= static_cast<Qd::s32>(it->textures.size()) || sampler < 0 ||
        sampler > 1)
        return;
    it->textures[static_cast<size_t>(part)][static_cast<size_t>(sampler)] =
        texture >= 0 && texture < static_cast<Qd::s32>(textures_.size()) ? texture : -1;
}

Qd::s32 HeadlessPlayTable::panelTexture(const BigyoRowModel& model, Qd::s32 part, Qd::s32 sampler) const {
    auto it = std::find_if(panels_.begin(), panels_.end(), [&](const PanelMaterials& p) { return p.model == &model; });
    if (it == panels_.end() || part < 0 || part >= static_cast<Qd::s32>(it->textures.size()) || sampler < 0 ||
        sampler > 1)
        return -1;
    return it->textures[static_cast<size_t>(part)][static_cast<size_t>(sampler)];
}

// ---- Frame

void HeadlessPlayTable::resetForNewGame() {
    PhysicsPlayTable::resetForNewGame();
    bindRowModels();
}

bool HeadlessPlayTable::step(float dt, float timeScale) {
    bool running = PhysicsPlayTable::step(dt, timeScale);
    if (physicsPause)
        return running;
    bindRowModels();
    float h = dt * timeScale;
    players_.step(h);
    for (ClipPlayer* p : players_.stopped())
        finishedAnimations.append(static_cast<const MechanismClipPlayer*>(p));
    for (BigyoRowModel* m : rowModels_)
        m->advance(h);
    dotMatrix.processMovies(h);
    return running;
}

// ---- State in table snapshots

void HeadlessPlayTable::writeSceneState(DataBufferStream& s) {
    players_.saveState(s);
    if (!dotMatrix.writeState(s))
        s.writeFailed = true;
}

bool HeadlessPlayTable::readSceneState(DataBufferStream& s, std::string& error) {
    if (!players_.loadState(s)) {
        error = "the animation players' state is cut short, not finite or names no clip";
        return false;
    }
    if (!dotMatrix.readState(s)) {
        error = "the display movies' state is cut short";
        return false;
    }
    return true;
}
