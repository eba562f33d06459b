/*
 * Builds the demo scene from the layout table and keeps it in step with a play table. load reads
 * each model file once into templates_ and makes one copy per layout entry, so an index into
 * models_, nodes_ or visible_ is also the index of its kDemoLayout entry. attach then looks up the
 * nodes that move the copies, and update, called per frame, writes the node and ball places into
 * the copies' root matrices. The remaining methods answer the renderer's questions about the
 * camera, the dot panel and the lamps.
 */
#include "table/render/demo_table_scene.h"

#include "engine/io/input_stream.h"
#include "engine/scene/model/model.h"
#include "engine/scene/transformable.h"
#include "table/lamps/lamp_run_sides.h"
#include "table/render/demo_layout.h"
#include "table/scene/headless_play_table.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

using namespace Qd;
using namespace Qd::Fp;

namespace {

// A model file is small; anything past this is not one of ours.
constexpr std::streamsize kMaxModelBytes = 64 << 20;

// A zero vector comes back as zero instead of dividing by zero; upright relies on that to notice
// an axis it cannot use.
Point3_float normalised(Point3_float v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? Point3_float{v.x / l, v.y / l, v.z / l} : Point3_float{0.0f, 0.0f, 0.0f};
}

Point3_float cross(Point3_float a, Point3_float b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void setRow(Matrix_float& m, int r, Point3_float v)
{
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
}

// The node's place with its model upright: the node's first axis kept in
// the horizontal plane (flippers and bumpers turn about the vertical, and
// a hinged node's own third axis may point down).
Matrix_float upright(const Matrix_float& node)
{
    // Dropping the y part leaves the turn about the vertical: a first axis of (0.6, 0.5, 0.8)
    // becomes (0.6, 0, 0.8). An axis that points straight up or down leaves nothing, and the world
    // x axis takes its place.
    Point3_float x = normalised({node.m[0][0], 0.0f, node.m[0][2]});
    if (x.x == 0.0f && x.z == 0.0f)
        x = {1.0f, 0.0f, 0.0f};
    const Point3_float up{0.0f, 1.0f, 0.0f};
    Matrix_float m;
    setRow(m, 0, x);
    setRow(m, 1, up);
    // The order of the operands keeps the frame right-handed: x = (1, 0, 0) and up = (0, 1, 0)
    // give (0, 0, 1).
    setRow(m, 2, cross(x, up));
    m.m[3][0] = node.m[3][0];
    m.m[3][1] = node.m[3][1];
    m.m[3][2] = node.m[3][2];
    return m;
}

Transformable* rootOf(Model& m) { return static_cast<Transformable*>(m.root); }

} // namespace

DemoTableScene::DemoTableScene() = default;
DemoTableScene::~DemoTableScene() = default;

bool DemoTableScene::load(const std::string& folder, std::string& error)
{
    templates_.clear();
    models_.clear();
    for (const DemoPlacement& p : kDemoLayout) {
        Model* source = nullptr;
        // Layout entries repeat model names, so the second flipper finds the template the first
        // one loaded and reads no file.
        for (auto& t : templates_)
            if (t->name.data() != nullptr &&
                std::string_view(t->name.data(), size_t(t->name.length())) == std::string_view(p.model))
                source = t.get();
        if (!source) {
            const std::string path = folder + p.model + ".qdm";
            // Opened at its end, so that tellg below gives the file's size; seekg then goes back
            // to the start for the read.
            std::ifstream f(path, std::ios::binary | std::ios::ate);
            if (!f) {
                error = path + ": cannot open";
                return false;
            }
            const std::streamsize size = f.tellg();
            // tellg gives -1 on failure, which the lower bound catches along with an empty file.
            // The upper bound also keeps the size within the s32 that the memory stream takes.
            if (size <= 0 || size > kMaxModelBytes) {
                error = path + ": not a model file of a plausible size";
                return false;
            }
            f.seekg(0);
            std::vector<u8> bytes(static_cast<size_t>(size));
            if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) {
                error = path + ": short read";
                return false;
            }
            auto m = std::make_unique<Model>(PureString(p.model, static_cast<s32>(std::strlen(p.model))));
            MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
            m->loadFromStream(PureString(path.data(), static_cast<s32>(path.size())), in, nullptr);
            if (!m->lastError().empty() || !m->root) {
                error = path + ": " + (m->lastError().empty() ? std::string("no root node") : m->lastError());
                return false;
            }
            source = m.get();
            templates_.push_back(std::move(m));
        }
        auto copy = std::make_unique<Model>();
        Model::copyFrom(1, *copy, *source, false);
        Transformable* root = rootOf(*copy);
        Matrix_float local = root->ownLocalMatrix;
        local.m[3][0] = p.x;
        // Height is added while x and z are replaced, so a model keeps the height its own root
        // has. The display, placed at y 0.045, ends up 0.045 above that height.
        local.m[3][1] += p.y;
        local.m[3][2] = p.z;
        root->setLocalMatrix(local);
        models_.push_back(std::move(copy));
    }
    // No entry has a node until attach, and each starts visible; fixed models stay that way
    // because update passes them by.
    nodes_.assign(models_.size(), nullptr);
    visible_.assign(models_.size(), 1);
    return true;
}

void DemoTableScene::attach(HeadlessPlayTable* play, const u8* dotFrame, const HeadlessLampScene* lamps)
{
    play_ = play;
    dotFrame_ = dotFrame;
    lamps_ = lamps;
    for (size_t i = 0; i < models_.size() && i < std::size(kDemoLayout); ++i) {
        // A name starting with '#' is not a scene node; its entry stays null here, and update
        // handles "#ball" by the name itself.
        const char* n = kDemoLayout[i].node;
        // The play table's own nodes: the table model's, or a node text's.
        nodes_[i] = play && n && n[0] != '#' ? play->sceneNode(GLStr::fromText(n)) : nullptr;
    }
    update();
}

void DemoTableScene::update()
{
    // An entry with neither a node nor the "#ball" name matches no branch below and keeps the
    // place load gave it.
    for (size_t i = 0; i < models_.size() && i < std::size(kDemoLayout); ++i) {
        const DemoPlacement& p = kDemoLayout[i];
        if (nodes_[i]) {
            rootOf(*models_[i])->setLocalMatrix(upright(nodes_[i]->getWorldMatrix()));
            visible_[i] = nodes_[i]->isVisible() ? 1 : 0;
        } else if (p.node && std::strcmp(p.node, "#ball") == 0) {
            PhysicsPlayTable* physics = play_;
            if (!physics || physics->ballCount() == 0) {
                visible_[i] = 0;
                continue;
            }
            const Physics::Point3_float& at = physics->ball(0).position;
            // The ball model rests on the floor: its centre is one radius up.
            Matrix_float m;
            m.m[3][0] = at.x;
            // A ball whose centre is at y 0.0135 touches a floor at 0, so its model is put at y 0.
            m.m[3][1] = at.y - 0.0135f;
            m.m[3][2] = at.z;
            rootOf(*models_[i])->setLocalMatrix(m);
            visible_[i] = 1;
        }
    }
}

CameraView DemoTableScene::fixedCamera()
{
    const Point3_float eye{0.0f, 0.62f, 0.98f};
    const Point3_float target{0.0f, 0.0f, -0.08f};
    // The third axis points from the target back to the eye, so the camera looks along its
    // negative z. Here the difference is (0, 0.62, 1.06), about (0, 0.50, 0.86) at unit length; x
    // then comes out as (1, 0, 0) and y as about (0, 0.86, -0.50).
    const Point3_float z = normalised({eye.x - target.x, eye.y - target.y, eye.z - target.z});
    const Point3_float x = normalised(cross({0.0f, 1.0f, 0.0f}, z));
    const Point3_float y = cross(z, x);
    CameraView v;
    setRow(v.matrix, 0, x);
    setRow(v.matrix, 1, y);
    setRow(v.matrix, 2, z);
    v.matrix.m[3][0] = eye.x;
    v.matrix.m[3][1] = eye.y;
    v.matrix.m[3][2] = eye.z;
    v.fov = 0.78f;
    v.zNear = 0.05f;
    v.zFar = 10.0f;
    return v;
}

bool DemoTableScene::dotPanel(Matrix_float& world) const
{
    for (size_t i = 0; i < models_.size() && i < std::size(kDemoLayout); ++i) {
        if (std::strcmp(kDemoLayout[i].model, "display") != 0)
            continue;
        const Matrix_float& at = rootOf(*models_[i])->ownLocalMatrix;
        world = Matrix_float{};
        // The frame is drawn slightly smaller than the panel, about 0.246 by 0.058 metres, and one
        // millimetre towards +z, the camera's side, so that it does not coincide with the panel's
        // surface.
        world.m[0][0] = kDemoPanelWidth * 0.96f;
        world.m[1][1] = kDemoPanelHeight * 0.9f;
        world.m[3][0] = at.m[3][0];
        world.m[3][1] = at.m[3][1];
        world.m[3][2] = at.m[3][2] + 0.001f;
        return true;
    }
    return false;
}

s32 DemoTableScene::lampCount() const { return lamps_ ? static_cast<s32>(lamps_->lamps().size()) : 0; }

bool DemoTableScene::lamp(s32 i, float position[3], float& level) const
{
    if (!lamps_ || i < 0 || i >= lampCount())
        return false;
    const HeadlessLampScene::Lamp& l = *lamps_->lamps()[static_cast<size_t>(i)];
    // A hidden lamp gives false with position and level left unwritten, so the caller must test
    // the result before using them.
    if (!l.shown)
        return false;
    for (int c = 0; c < 3; ++c)
        position[c] = l.world.m[3][c];
    level = l.level;
    return true;
}
