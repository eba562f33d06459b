// A play table as the table renderer draws it: the scene list (the table
// model with every element placed at its node), the nodes' visibility, the
// camera view from the table model's "camera" node, the dot frame on the
// table model's display panel node, the balls and the lamps; its planar
// reflection, trophy and floating score texts.
#pragma once
#include "table/render/table_draw_source.h"

#include <memory>
#include <string>
#include <vector>

class NodeLampScene;
class PlayTable;
namespace Qd {
class DisplayManager;
}
namespace Qd::Fp {
class Space;
}

class PlayTableDrawSource : public TableDrawSource {
public:
    // The node of the table model the dot frame is drawn on: its world
    // matrix places a 1 x 1 quad.
    static constexpr const char* PanelNode = "display_panel";

    PlayTableDrawSource();
    ~PlayTableDrawSource() override;

    // The play table after its start pass, the dot frame and the lamps (any
    // may be null; null detaches). The balls are the play table's ball
    // models; false with the reason when its balls have none (the table is
    // still drawn, without balls).
    bool attach(PlayTable* play, const Qd::u8* dotFrame, const NodeLampScene* lamps, std::string& error);
    // Per frame: lists ball models added since; a bound reflection follows
    // the display's reflection target (rebuilt or gone with the setting).
    void update();
    // The program's rendering state: the reflections setting and the
    // reflection target (null: no reflections). Not owned.
    void setDisplay(const Qd::DisplayManager* display) { display_ = display; }

    Qd::s32 modelCount() const override { return static_cast<Qd::s32>(models_.size()); }
    Qd::Fp::Model& model(Qd::s32 i) override { return *models_[static_cast<size_t>(i)]; }
    bool modelVisible(Qd::s32 i) const override;
    CameraView cameraView() const override;
    const Qd::u8* dotFrame() const override { return dotFrame_; }
    // The profile's display-settings word the HUD and the views follow.
    Qd::u16 displaySettings() const override { return displaySettings_; }
    void setDisplaySettings(Qd::u16 word) { displaySettings_ = word; }
    bool dotPanel(Qd::Matrix_float& world) const override;
    Qd::s32 lampCount() const override;
    bool lamp(Qd::s32 i, float position[3], float& level) const override;
    // The table model's "_LOW" and "_HIGH" nodes.
    Qd::s32 detailNodeCount(Qd::s32 level) const override;
    Qd::Fp::Space* detailNode(Qd::s32 level, Qd::s32 i) override;
    // The table camera's picture-in-picture camera while one is chosen.
    Qd::Fp::Camera* pipCamera() override;

    // ---- The HUD: the play table's GUI model as its start pass kept it.
    Qd::Fp::Model* hudModel() override;
    Qd::Fp::Camera* hudCamera() override;
    bool layoutHud(Qd::s32 viewportIndex, Qd::s32 screenWidth, Qd::s32 screenHeight, Qd::s32& panelSize,
                   float panel[4]) override;
    Qd::s32 hudCountdown(float rect[4]) override;
    bool hudOverlay(Qd::Fp::RenderList*& list, Qd::Fp::Camera*& camera) override
    {
        list = overlayList_;
        camera = overlayCamera_;
        return list && camera;
    }
    // The HUD layer's render list and camera (null: none).
    void setHudOverlay(Qd::Fp::RenderList* list, Qd::Fp::Camera* camera)
    {
        overlayList_ = list;
        overlayCamera_ = camera;
    }
    // The play table's displays and counter textures; the frame is the one
    // given at attach.
    bool createDisplayTextures(Qd::RenderDevice& device) override;
    void releaseDisplayTextures() override;
    void uploadDisplays() override;
    // ---- Reflection, trophy and floating score texts: the play table's.
    // A binding made before a play table is attached is applied at attach;
    // detaching takes it back from the table.
    bool reflectionsOn() const override;
    Qd::RenderTarget* reflectionTarget() override;
    void bindReflection(Qd::RenderTarget* target) override;
    void setReflectionSize(float width, float height) override;
    void addReflections(Qd::Fp::RenderList& list) override;
    Qd::Fp::Model* trophyModel() override;
    Qd::Fp::PerspectiveCamera* trophyCamera() override;
    Qd::Matrix_float trophyMatrix() const override;
    const ScoreTexts* scoreTexts() const override;
    Qd::Fp::Transformable* scoreGlyph(Qd::s32 i, float& width) override;

    // The camera view of the table model's "camera" node as the start pass
    // read it (the default view when the table has none); the table camera
    // takes over once it exists.
    static CameraView cameraNodeView(const PlayTable& play);

private:
    // The play table's ball models after the scene list.
    void listBallModels();

    PlayTable* play_ = nullptr;
    const Qd::DisplayManager* display_ = nullptr;
    Qd::Fp::RenderList* overlayList_ = nullptr;
    Qd::Fp::Camera* overlayCamera_ = nullptr;
    // The device the display textures were made on (null: none yet).
    Qd::RenderDevice* textureDevice_ = nullptr;
    // The reflection target the renderer bound (null: none).
    Qd::RenderTarget* reflection_ = nullptr;
    float reflectionSize_[2] = {-1.0f, -1.0f};
    const Qd::u8* dotFrame_ = nullptr;
    Qd::u16 displaySettings_ = 24592;
    const NodeLampScene* lamps_ = nullptr;
    Qd::Fp::Space* panel_ = nullptr;
    // The scene list's models, the models listed for their device data
    // only (the trophy and the score glyphs, drawn by their own passes),
    // then the ball copies.
    std::vector<Qd::Fp::Model*> models_;
    size_t drawnModels_ = 0;
    size_t sceneModels_ = 0;
};
