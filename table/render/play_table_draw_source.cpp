#include "table/render/play_table_draw_source.h"

#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "table/lamps/lamp_run_sides.h"
#include "table/scene/play_table.h"

#include <cstring>

using namespace Qd;
using namespace Qd::Fp;

namespace {

// The ball model rests on the floor: its centre is one radius up.
constexpr float kBallModelLift = 0.0135f;

} // namespace

PlayTableDrawSource::PlayTableDrawSource() = default;
PlayTableDrawSource::~PlayTableDrawSource() = default;

bool PlayTableDrawSource::attach(PlayTable* play, const u8* dotFrame, const HeadlessLampScene* lamps,
                                 std::string& error)
{
    play_ = play;
    dotFrame_ = dotFrame;
    lamps_ = lamps;
    panel_ = nullptr;
    models_.clear();
    balls_.clear();
    ballShown_.clear();
    ballModel_.reset();
    sceneModels_ = 0;
    if (!play)
        return true;
    for (Model* m : play->sceneList())
        models_.push_back(m);
    for (Model* m : play->trophyList())
        models_.push_back(m);
    sceneModels_ = models_.size();
    if (Model* table = play->tableModel())
        panel_ = table->findNode(PureString(PanelNode, static_cast<s32>(std::strlen(PanelNode))));
    ballModel_ = play->loadModel("ball.qdm", error);
    update();
    return ballModel_ != nullptr;
}

void PlayTableDrawSource::update()
{
    if (play_)
        placeBallModels();
}

void PlayTableDrawSource::placeBallModels()
{
    const s32 count = ballModel_ ? play_->physicsBallCount() : 0;
    // Copies are made when a ball first appears, never per frame.
    while (static_cast<s32>(balls_.size()) < count) {
        auto copy = std::make_unique<Model>();
        Model::copyFrom(1, *copy, *ballModel_, false);
        balls_.push_back(std::move(copy));
        ballShown_.push_back(0);
        models_.push_back(balls_.back().get());
    }
    for (size_t i = 0; i < balls_.size(); ++i) {
        ballShown_[i] = static_cast<s32>(i) < count ? 1 : 0;
        if (!ballShown_[i] || !balls_[i]->root)
            continue;
        const Physics::Point3_float& at = play_->PhysicsPlayTable::ball(static_cast<s32>(i)).position;
        Matrix_float m;
        m.m[3][0] = at.x;
        m.m[3][1] = at.y - kBallModelLift;
        m.m[3][2] = at.z;
        static_cast<Transformable*>(balls_[i]->root)->setLocalMatrix(m);
    }
}

bool PlayTableDrawSource::modelVisible(s32 i) const
{
    const size_t k = static_cast<size_t>(i);
    if (k >= sceneModels_)
        return ballShown_[k - sceneModels_] != 0;
    const Space* root = models_[k]->root;
    return root && root->visible != 0;
}

CameraView PlayTableDrawSource::cameraNodeView(const PlayTable& play)
{
    CameraView v;
    CameraNode node;
    // A table without a usable camera node was refused at its start pass.
    if (!play.cameraParameters(node))
        return v;
    v.matrix = node.world;
    v.fov = node.fov;
    v.zNear = node.zNear;
    v.zFar = node.zFar;
    v.lookDistance = node.lookDistance;
    v.lookScale = node.lookScale;
    return v;
}

CameraView PlayTableDrawSource::cameraView() const { return play_ ? cameraNodeView(*play_) : CameraView{}; }

bool PlayTableDrawSource::dotPanel(Matrix_float& world) const
{
    if (!panel_)
        return false;
    world = panel_->getWorldMatrix();
    return true;
}

s32 PlayTableDrawSource::lampCount() const { return lamps_ ? static_cast<s32>(lamps_->lamps().size()) : 0; }

bool PlayTableDrawSource::lamp(s32 i, float position[3], float& level) const
{
    if (!lamps_ || i < 0 || i >= lampCount())
        return false;
    const HeadlessLampScene::Lamp& l = *lamps_->lamps()[static_cast<size_t>(i)];
    if (!l.shown)
        return false;
    for (int c = 0; c < 3; ++c)
        position[c] = l.world.m[3][c];
    level = l.level;
    return true;
}
