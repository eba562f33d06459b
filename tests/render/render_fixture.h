// The table renderer's fixtures: a material type that logs each draw with
// what the context showed at the time (target, camera, mirroring, the
// node's world position), small table and score models written through the
// model writer, a recording device, and a draw source over them whose
// optional parts each test switches on.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/display.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/render_target.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/render_list.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "table/scene/score_texts.h"
#include "table/render/table_draw_source.h"

namespace RenderTest {

using namespace Qd;

// One draw of a node by a logged material.
struct Draw {
    std::string material;
    bool mirrored = false;           // the entry's mirrored flag
    RenderTarget* target = nullptr;  // the device's current target
    Matrix_float cameraWorld;        // the context's camera
    Matrix_float world;              // the node's world matrix
};
std::vector<Draw>& draws();
std::vector<std::string> drawnNames();

// Attaches the logging material type in place of the effect material's
// while alive.
struct LoggedMaterials {
    LoggedMaterials();
    ~LoggedMaterials();
    LoggedMaterials(const LoggedMaterials&) = delete;
    LoggedMaterials& operator=(const LoggedMaterials&) = delete;
};

struct Device {
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    RenderDevice device{system, display, RenderDeviceSettings{}};
    RenderContext context{device};
    GpuRecordingDevice& rec() { return *system.lastDevice(); }
};

// The table model: "floor" (material "floor"), "post" ("post", 1 above
// the playfield), "rail_LOW" and "rail_HIGH"; the score model: "Text0" to
// "Text11" with materials "g0" to "g11".
void loadTable(Fp::Model& model);
void loadScore(Fp::Model& model);

class FixtureSource : public TableDrawSource {
public:
    explicit FixtureSource(RenderDevice& device);
    ~FixtureSource() override;
    RenderDevice& device;

    Fp::Model table;
    Fp::Model score;
    CameraView view;
    bool reflections = false;
    float mirror[4] = {0, 1, 0, 0};
    bool stereo = false;
    s32 mode = 0;
    u16 settings = 24592;
    std::unique_ptr<RenderTarget> reflection;
    std::unique_ptr<RenderTarget> pip;
    Fp::PerspectiveCamera pipCam;
    bool pipChosen = false;
    ScoreTexts texts;
    bool withGlyphs = false;
    // The trophy: the score model again, seen from trophyAt.
    bool withTrophy = false;
    Fp::PerspectiveCamera trophyCam;
    Matrix_float trophyAt;
    s32 turn = 0;
    // Calls of the reflection hooks: the bound target (null for an unbind)
    // and the sizes written.
    std::vector<RenderTarget*> binds;
    std::vector<std::pair<float, float>> sizes;

    s32 modelCount() const override { return 1; }
    Fp::Model& model(s32) override { return table; }
    CameraView cameraView() const override { return view; }
    const u8* dotFrame() const override { return nullptr; }
    bool dotPanel(Matrix_float&) const override { return false; }
    bool stereoscopic() const override { return stereo; }
    s32 gameMode() const override { return mode; }
    u16 displaySettings() const override { return settings; }
    bool reflectionsOn() const override { return reflections; }
    RenderTarget* reflectionTarget() override { return reflection.get(); }
    void bindReflection(RenderTarget* target) override { binds.push_back(target); }
    void setReflectionSize(float w, float h) override { sizes.emplace_back(w, h); }
    void addReflections(Fp::RenderList& list) override { list.addModel(table); }
    void playfieldPlane(float plane[4]) const override
    {
        for (int i = 0; i < 4; ++i)
            plane[i] = mirror[i];
    }
    s32 detailNodeCount(s32 level) const override;
    Fp::Space* detailNode(s32 level, s32 i) override;
    Fp::Camera* pipCamera() override { return pipChosen ? &pipCam : nullptr; }
    RenderTarget* pipTarget() override { return pip.get(); }
    const ScoreTexts* scoreTexts() const override { return &texts; }
    s32 orientation() const override { return turn; }
    Fp::Model* trophyModel() override { return withTrophy ? &score : nullptr; }
    Fp::PerspectiveCamera* trophyCamera() override { return withTrophy ? &trophyCam : nullptr; }
    Matrix_float trophyMatrix() const override { return trophyAt; }
    Fp::Transformable* scoreGlyph(s32 i, float& width) override;

    // Glyph widths: 0.1 for the digits, 0.04 for ",".
    static float glyphWidth(s32 i) { return i == 10 ? 0.04f : 0.1f; }
};

// A 64 x 32 colour and depth target.
std::unique_ptr<RenderTarget> target(RenderDevice& device);

} // namespace RenderTest
