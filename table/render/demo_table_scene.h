// The demo table's scene as the renderer draws it: the demo models at the
// places of the demo layout, moved by the play table's nodes and balls,
// the dot frame of the table's display, and a fixed camera over the
// playfield.
#pragma once
#include "table/render/table_draw_source.h"

#include <memory>
#include <string>
#include <vector>

class HeadlessLampScene;
class HeadlessPlayTable;
namespace Physics {
class SceneNode;
}

class DemoTableScene : public TableDrawSource {
public:
    DemoTableScene();
    ~DemoTableScene() override;

    // The models from the built data folder (".../tables/demo/models/");
    // false with the reason.
    bool load(const std::string& modelFolder, std::string& error);
    // The play table whose nodes and balls move the models, the dot frame
    // and the lamps (any may be null).
    void attach(HeadlessPlayTable* play, const Qd::u8* dotFrame, const HeadlessLampScene* lamps = nullptr);
    // Copies the nodes' and the ball's places into the models.
    void update();

    // The fixed camera: from above the flippers towards the playfield.
    static CameraView fixedCamera();

    Qd::s32 modelCount() const override { return static_cast<Qd::s32>(models_.size()); }
    Qd::Fp::Model& model(Qd::s32 i) override { return *models_[static_cast<size_t>(i)]; }
    bool modelVisible(Qd::s32 i) const override { return visible_[static_cast<size_t>(i)] != 0; }
    CameraView cameraView() const override { return fixedCamera(); }
    const Qd::u8* dotFrame() const override { return dotFrame_; }
    bool dotPanel(Qd::Matrix_float& world) const override;
    Qd::s32 lampCount() const override;
    bool lamp(Qd::s32 i, float position[3], float& level) const override;

private:
    std::vector<std::unique_ptr<Qd::Fp::Model>> templates_;
    std::vector<std::unique_ptr<Qd::Fp::Model>> models_;
    std::vector<Physics::SceneNode*> nodes_;
    std::vector<Qd::u8> visible_;
    HeadlessPlayTable* play_ = nullptr;
    const Qd::u8* dotFrame_ = nullptr;
    const HeadlessLampScene* lamps_ = nullptr;
};
