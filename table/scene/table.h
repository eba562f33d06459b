// The scene side of one loaded table: its models (the table model, and the
// optional score, table GUI and trophy models), the physics world over the
// table model's nodes, the clip players, the dot-matrix resources and the
// bindings the table logic asks for (bodies, sensors, point magnets, panel
// rows). The game side (PlayTable) derives from it.
//
// Nodes: every named node of the table model is a physics scene node; a
// body bound to it moves the model node. A node's application block is its
// collision description (table/scene/collision_block.h). A table without a
// model (tests, tools) may name its nodes through adoptNode instead.
//
// What else it owns over the model (play_table_parts.h): the panel
// materials of its row models, the nodes tied to balls, the bodies bound to
// model nodes (which take over the node's collision description), the
// balls' player records, the guides and the view camera.
//
// Animations: "<table path><name>.qda" read through the table's files, or
// clip lists handed in with addClipAnimation. They advance by the scaled
// step time after each physics step; a player that ran out is reported in
// finishedAnimations by its MechanismClipPlayer address.
#pragma once
#include "engine/scene/model/model.h"
#include "table/core/physics_play_table.h"
#include "table/dmd/dmd_interface.h"
#include "table/dmd/dmd_messages.h"
#include "table/dmd/dmd_resources.h"
#include "table/dmd/dmd_texture.h"
#include "table/elements/element_play_extras.h"
#include "table/elements/element_scene.h"
#include "table/cameras/camera_view.h"
#include "table/play/clip_player.h"
#include "table/play/table_camera_view.h"
#include "table/scene/score_texts.h"
#include "table/scene/table_balls.h"
#include "table/scene/table_hud.h"
#include "table/play/table_camera.h"
#include "table/sensors/sensor_side.h"

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class GLTable;
class DmDeviceTextureDevice;
class ModelSceneNode;
class BigyoPanels;
class TableParts;
namespace Qd {
class EffectMaterial;
class FileSystem;
class PlaneTexture;
class RenderDevice;
class RenderTarget;
class Texture;
class TextureCache;
namespace Fp {
class AnimationBinding;
class AnimationPlayback;
class PerspectiveCamera;
class RenderList;
class Transformable;
} // namespace Fp
} // namespace Qd

// The table as the game sees it.
class TableCore {
public:
    virtual ~TableCore() = default;
    virtual void clearGameOver() = 0;
};

// The clips of one animation: its name, rate and clip ranges in frames.
struct TableClipList {
    struct Clip {
        std::string name;
        float startFrame = 0.0f;
        float endFrame = 0.0f;
    };
    std::string name;
    float frameRate = 30.0f;
    std::vector<Clip> clips;
};

class Table : public PhysicsPlayTable,
              public Qd::Fp::ModelAppLoader,
              public TableCore,
              public ElementScene,
              public ElementPlayExtras,
              public GLSensorSide,
              public DmResourceHost,
              public DmModelNodes,
              public CameraViewOwner {
public:
    // Panel part materials per row model at most.
    static constexpr Qd::s32 MaxPanelParts = 1024;
    static constexpr std::size_t MaxModelBytes = std::size_t(1) << 28;
    // "trophy_%n" nodes looked up at most.
    static constexpr Qd::s32 MaxTrophies = 64;
    static constexpr Qd::s32 ScoreGlyphs = 12;
    static constexpr float DefaultSlice = 0.0012f;

    // graphicsPath: the catalogue record's graphics folder; its last
    // "<GFXDIR>" becomes "gfx_high" or "gfx_low" by the quality setting.
    // rootPath: the record's root folder (the dot-matrix folder is under it).
    Table(const std::string& graphicsPath = {}, bool highQuality = false, const std::string& rootPath = {});
    ~Table() override;

    static std::string resolveGraphicsPath(const std::string& path, bool highQuality);

    // The files the models and animations are read from; not owned.
    void setFiles(Qd::FileSystem* files) { files_ = files; }
    const std::string& tablePath() const { return tablePath_; }
    // A table path known only after construction (the headless run's).
    void setTablePath(const std::string& path) { tablePath_ = path; }
    // The folder of the table GUI model and the counter textures, and the
    // files it is read from (null: the table's own).
    std::string guiFolder;
    Qd::FileSystem* guiFiles = nullptr;
    // The HUD over the table GUI model, set up at the start pass; not ready
    // without a usable GUI model (the renderer then draws its own panel).
    TableHud& hud() { return hud_; }
    const TableHud& hud() const { return hud_; }
    // The countdown's digit images, read with the table GUI model.
    const HudCounterTextures& hudCounters() const { return hudCounters_; }

    // Reads "<table path><main>" (required), "<table path><score>",
    // "<table path>trophy.qdm" and "<gui folder>tablegui.qdm" (optional:
    // a missing one is logged and skipped). False with the reason when the
    // table model is missing or malformed.
    bool loadGuiModels(const std::string& mainModel, const std::string& scoreModel, std::string& error);
    // The same for a table model given as bytes (tests, tools).
    bool loadTableModel(const Qd::u8* data, std::size_t size, std::string& error);
    // What the optional models' loads reported, one line each.
    const std::vector<std::string>& loadLog() const { return loadLog_; }
    // "<table path><name>" through the table's files (ball models); null
    // with the reason for a missing or malformed model.
    std::unique_ptr<Qd::Fp::Model> loadModel(const std::string& name, std::string& error);

    // The scene part of the logic root's start pass: static bodies from the
    // table model's collision descriptions, nodes kept for the frame, the
    // clip players bound, the camera parameters. Also run by the logic.
    void setUpDisplayAndHud() override;

    // A named node without a model (tests and tools); the node and its
    // shape are not owned. False when the name is taken.
    bool adoptNode(const std::string& name, Physics::SceneNode* node, Physics::Collidable* shape);

    // The table logic root over this play table: its ball list is the one
    // the sensors read. Without one, the play table's own balls are read.
    void setLogicTable(GLTable* table) { table_ = table; }
    GLTable* logicTable() const { return table_; }
    // The table's logic version from its catalogue record.
    Qd::s32 tableLogicVersion = 2;
    // Put in front of every frame texture name.
    std::string graphicsPrefix;

    // The clips of an animation name; false when the name is taken.
    bool addClipAnimation(const std::string& name, std::unique_ptr<Qd::Fp::Animation> animation);
    // The same from a clip list; false with the reason for a taken name, a
    // rate that is not positive, a clip name past 24 bytes or frames that
    // are not finite.
    bool addClipAnimation(const TableClipList& animation, std::string& error);
    Qd::s32 playerCount() const { return players_.count(); }
    ClipPlayer& player(Qd::s32 i) { return players_[i]; }
    const std::string& playerAnimation(Qd::s32 i) const { return playerNames_[static_cast<size_t>(i)]; }

    // ---- Panels (the row models of the table's frame-animated panels).
    // The cache the panel textures are named in; the program's by default.
    void setTextureCache(Qd::TextureCache* cache) { textureCache_ = cache; }
    // The slot a sampler of a panel part's material shows; -1 for the one it
    // held when bound, and for a panel that is not bound.
    Qd::s32 panelTexture(const BigyoRowModel& model, Qd::s32 part, Qd::s32 sampler) const;
    // Binds the row models that are not bound yet, in the order they joined.
    void bindRowModels();
    Qd::s32 rowModelCount() const;

    // ---- After each table step: when the physics advanced, every row model
    // advances by the step time; then, unless a flow change is pending, the
    // world plays the balls' contact sounds. The step ends with it; a second
    // call for the same step (the flow object's) does nothing.
    void afterStep(bool advanced, float stepTime);

    // ---- The view camera (made at the start pass when the table model has
    // a "camera" node; none otherwise, and the camera logic finds no view).
    // Every frame before the table step: the view moves towards its target.
    void updateCamera(float dt);
    // The view the table is drawn with; the camera's defaults when the
    // table has none. (cameraView() is the camera logic's side.)
    CameraView currentView() const;
    TableCameraView* tableCamera() const;
    // CameraViewOwner: the camera logic's side of the view.
    CameraTableView* cameraView() override;

    // ---- Ball and body attachments.
    // Gives ball ballIndex of the world's ball list the player record of
    // that name; false with the reason for an unknown name or ball.
    bool bindBallToPlayerRecord(std::string_view record, Qd::s32 ballIndex, std::string& error);
    ClipPlayer* ballPlayerRecord(Qd::s32 ballIndex) const;
    // A guide between two table-model nodes; false with the reason.
    bool addGuide(std::string_view first, std::string_view second, std::string& error);
    const TableParts& parts() const { return *parts_; }
    Qd::s32 physicsBallCount() const { return PhysicsPlayTable::ballCount(); }

    // ---- What the renderer reads.
    // The ball models, in the order the balls were added.
    Qd::s32 ballModelCount() const { return ballModels_.count(); }
    Qd::Fp::Model& ballModel(Qd::s32 i) { return ballModels_.model(i); }
    Qd::Fp::Model* tableModel() { return model_ ? model_.get() : nullptr; }
    Qd::Fp::Model* scoreModel() { return score_.get(); }
    Qd::Fp::Model* tableGuiModel() { return gui_.get(); }
    Qd::Fp::Model* trophyModel() { return trophy_.get(); }
    // The 128 x 32 dot frame the display logic paints.
    const Qd::u8* dotFrame() const { return dotMatrix.frame; }
    // The "camera" node of the table model, null when it has none.
    Qd::Fp::Space* cameraNode() const { return camera_; }
    // Nodes whose names end in "_LOW" and "_HIGH".
    const std::vector<Qd::Fp::Space*>& lowNodes() const { return low_; }
    const std::vector<Qd::Fp::Space*>& highNodes() const { return high_; }
    // The render lists of the start pass: the scene list (the table model),
    // the table-model objects the reflection draws (those without the
    // hidden-in-mirror mark) and the trophy list (the trophy model).
    const std::vector<Qd::Fp::Model*>& sceneList() const { return sceneList_; }
    const std::vector<Qd::Fp::Space*>& reflectionList() const { return reflectionList_; }
    const std::vector<Qd::Fp::Model*>& trophyList() const { return trophyList_; }
    bool hiddenInMirror(const Qd::Fp::Space* node) const { return mirrorHidden_.count(node) != 0; }
    // The "camera" node's parameters as the start pass read them; false
    // when the table model has no usable camera node.
    bool cameraParameters(CameraNode& out) const;
    // "trophy_1" upward until a number is missing; hidden at the start pass.
    const std::vector<Qd::Fp::Space*>& trophyNodes() const { return trophies_; }
    // The score model's "Text0" to "Text11" nodes (null when missing).
    const std::array<Qd::Fp::Space*, ScoreGlyphs>& scoreGlyphs() const { return glyphs_; }
    const std::vector<Physics::RigidBody*>& staticBodies() const;

    // ---- Reflection, trophy and floating score texts (table_trophy.cpp).
    // Device objects: with a reflection target, its colour texture goes to
    // every table-model material with "reflectionTextureSampler" (with
    // "reflStrength" 0.3 where it has one) and draws its reflection
    // technique where it has one (its default technique, without the
    // reflection's sampling, while unbound); the materials with both
    // "NoReflection" and "reflSize" are listed for the size writes. Null:
    // the materials keep what they hold. A second call rebinds.
    void createDeviceObjects(Qd::RenderTarget* reflection);
    // Takes the reflection texture back from the materials.
    void releaseDeviceObjects();
    bool reflectionBound() const;
    // Writes "reflSize" of the listed materials, marking them changed.
    void setReflectionSize(float width, float height);
    Qd::s32 reflectionSizeCount() const;
    // The objects the mirror draws: the reflection list, then the balls
    // (all their objects when the record lists mirror-hidden nodes).
    void addReflections(Qd::Fp::RenderList& list);
    // A floating score text at a world position or at a node's; false (no
    // text) for a position that is not finite or no text.
    bool addScoreText(const char* text, Qd::s32 length, Qd::u8 kind, const float position[3]);
    bool addScoreTextAtNode(Qd::Fp::Space& node, const char* text, Qd::s32 length, Qd::u8 kind);
    const ScoreTexts& scoreTexts() const { return scoreTexts_; }
    // Glyph i of the score model (0 to 9 the digits, 10 ","), its node and
    // its advance; null when the score model has no such glyph.
    Qd::Fp::Transformable* scoreGlyph(Qd::s32 i, float& advance) const;
    // The trophy: the trophy model's first object (its camera) and its world
    // matrix as the start pass kept it; the trophy animation's length (0
    // without one).
    Qd::Fp::PerspectiveCamera* trophyCamera() const;
    const Qd::Matrix_float& trophyMatrix() const { return trophyMatrix_; }
    float trophyLength() const { return trophyLength_; }
    Qd::s32 shownTrophy() const { return shownTrophy_; }
    Qd::u32 trophiesShown() const { return trophyMask_; }
    // Split screen, the second table: copies of the first table's table,
    // score and trophy models (with their nodes' states and collision
    // descriptions) and its trophy animation, in place of loading its own.
    // False with the reason when the first table has no table model.
    bool shareLoadedData(const Table& first, std::string& error);
    // The score logic's pop-ups: a floating score text, highlighted when
    // large, at the world position of a node the score logic found with
    // findModelNode, or at ball i of the table's ball list.
    void addScorePopup(const void* node, const std::string& text, bool large) override;
    void addScorePopupAtBall(Qd::s32 ball, const std::string& text, bool large) override;
    // DmModelNodes: the scene node of that name (as sceneNode), the anchor
    // of the score logic's pop-ups; null when the table has none.
    const void* findModelNode(const GLStr& name) override;

    // ---- Display and GUI textures.
    static constexpr Qd::s32 Displays = 3;
    // Device objects of the displays: each gets its two textures (size
    // modes 1 to 3 in order), its number 1 to 3 and a cleared counter; the
    // counter digits get their device textures; the HUD's display material
    // is the "dotMatrix" node's first material. False when a texture could
    // not be made (the displays then show nothing). A second call remakes
    // them.
    bool createDisplayTextures(Qd::RenderDevice& device);
    void releaseDisplayTextures();
    // Once a frame: every display writes the frame (the table's own when
    // null) into its texture; the playfield display materials the table
    // has take the current texture of the display of their number.
    void uploadDisplays(const Qd::u8* frame = nullptr);
    // The display the HUD shows (0 none): with the operator menu on (menu
    // input mode not 0) the operator-menu size's, else the HUD size's.
    static Qd::s32 hudDisplayNumber(Qd::s32 menuInputMode, Qd::s32 operatorSize, Qd::s32 size);
    // Binds that display's current texture to the HUD's display material,
    // with the extent of its layout in "uvExtent" when the material has it.
    void bindHudDisplay(Qd::s32 menuInputMode, Qd::s32 size);
    // The picture-in-picture node's first material samples the target's
    // texture; without the node or the target no material is kept.
    void setUpPictureInPicture(Qd::RenderTarget* target);
    // Activation: the counter textures refreshed, the GUI's own countdown
    // texture taken and the node hidden, the playfield corners handed to
    // the table-model materials with "topLeft" / "bottomRight", the
    // playfield display materials kept.
    void activate();
    // The countdown node shows digit 1 to 3 through its material (other
    // digits leave it as it is).
    void showCountdownTexture(Qd::s32 digit);
    // The logic's shutdown: the display, picture-in-picture and playfield
    // display samplers unbound, the countdown material given back the
    // GUI's texture, the GUI and counter textures released.
    void releaseGuiTextures();
    void restoreModels() override { releaseGuiTextures(); }
    DotMatrixDisplay* display(Qd::s32 i) const { return i >= 0 && i < Displays ? displays_[i] : nullptr; }
    Qd::EffectMaterial* displayMaterial() const { return displayMaterial_; }
    Qd::EffectMaterial* playfieldDisplayMaterial(Qd::s32 i) const { return pfDisplays_[static_cast<size_t>(i)]; }
    Qd::EffectMaterial* pictureInPictureMaterial() const { return pipMaterial_; }
    Qd::EffectMaterial* countdownMaterial() const;
    DmTexture* counterTexture(Qd::s32 digit) const;
    // The operator menu's display position (-1 centred) and size.
    Qd::s32 operatorMenuPosition = -1;
    Qd::s32 operatorMenuSize = 3;

    // ---- Physics step and reflection settings, from the table data and the graphics quality.
    float physicsSlice = DefaultSlice;
    Qd::s32 snappingIterations = 3, bluntIterations = 3, separationIterations = 3;
    // Reflections on (the graphics quality), and the catalogue record's
    // names of the nodes kept out of the reflection (with their subtrees).
    bool reflections = false;
    std::vector<std::string> mirrorHiddenNodes;

    // ---- GLPlayTable
    bool step(float dt, float timeScale) override;
    DotMatrixResources* dotMatrixResources() override { return &dotMatrix; }
    DotMatrixResources dotMatrix;
    void resetForNewGame() override;
    void clearGameOver() override {}

    // ---- ModelAppLoader: a node's collision description.
    void nodeData(Qd::Fp::Space* node, Qd::u32 size, Qd::InputStream& in) override;

    // ---- BallPlayfield
    Physics::World* physicsWorld() override { return &world; }
    // Lists the ball, then gives it its own copy of "<table path><geometry>"
    // (none for an empty name); a model that cannot be read is logged and
    // the ball plays without one.
    bool addPhysicsBall(Physics::Ball* ball, const GLStr& geometry) override;
    bool nodeMatrix(const GLStr& node, Qd::Matrix_float& out) override;
    // Places the body at the node with the node's collision description,
    // if it has one, and then lists it in the world. The body neither
    // follows nor writes the node: its owner moves it.
    bool attachBodyToNode(Physics::RigidBody* body, const GLStr& node) override;
    Physics::SceneNode* sceneNode(const GLStr& node) override;

    // ---- ElementScene
    Physics::SceneNode* findNode(const GLStr& name) override { return sceneNode(name); }
    bool attachBodyToNode(Physics::RigidBodyBase* body, const GLStr& node) override;
    Qd::s32 acquireTexture(const GLStr& name) override;
    GLStr graphicsPath() override;
    void addRowModel(BigyoRowModel* model) override;
    void removeRowModel(BigyoRowModel* model) override;
    Qd::u32 bindPanelMaterials(BigyoRowModel& model, Qd::s32 partCount) override;
    void setPanelTexture(BigyoRowModel& model, Qd::s32 part, Qd::s32 sampler, Qd::s32 texture) override;
    MechaList* mechaList() override { return nullptr; }

    // ---- ElementPlayExtras
    GLElementAnimation* addAnimation(const GLStr& animationName) override;
    Physics::PointMagnet* addPointMagnet() override;
    void releasePointMagnet(Physics::PointMagnet* record) override;

    // ---- GLSensorSide
    bool attachSensorToNode(const GLStr& node, Physics::Sensor& sensor) override;
    bool attachWireSensorToNode(const GLStr& node, Physics::WireSensor& sensor) override;
    void detachSensor(Physics::Sensor& sensor) override;
    void detachWireSensor(Physics::WireSensor& sensor) override;
    bool attachBodyToNode(const GLStr& node, Physics::RigidBodyBase& body) override;
    void addResponsiveBody(Physics::ResponsiveRigidBody& body) override;
    void detachBody(Physics::RigidBodyBase& body) override;
    Qd::s32 ballCount() override;
    const Physics::Ball* physicsBall(Qd::s32 i) override;
    bool ballCaptured(Qd::s32 i) override;
    bool ballPhysicsOn(Qd::s32 i) override;
    Qd::s32 logicVersion() override { return tableLogicVersion; }
    MechanismClipPlayer* addAnimation(const GLStr& name, Qd::s32 tag) override;

protected:
    // One physics step with its players, rows and movies. Paused (the game
    // side holds the table): the physics does not advance, the step's
    // listeners still run, and the result is false. Otherwise the physics
    // step's result, also while the logic holds the physics.
    bool advance(float dt, float timeScale, bool paused);
    void writeSceneState(DataBufferStream& stream) override;
    bool readSceneState(DataBufferStream& stream, std::string& error) override;
    // The nudge moves the table model's root (the playfield and all under
    // it); the balls keep their place in the room.
    void placeRoot(float x, float z) override;
    // What the camera reads of the input and the screen this frame.
    virtual CameraFrameInput cameraFrameInput() { return {}; }
    virtual bool flowChangePending() { return false; }

private:
    struct NodeEntry {
        Physics::SceneNode* node = nullptr;
        Physics::Collidable* shape = nullptr;
        Qd::Fp::Space* space = nullptr;
        // A logic object bound a body or sensor to it.
        bool taken = false;
        // The body that took the node's collision description (a model
        // node's description goes to one body; it comes back when that body
        // leaves the world).
        const Physics::RigidBodyBase* holder = nullptr;
        Physics::Collidable* given = nullptr;
        // The description a body binding to the node receives.
        Physics::Collidable* offered(const Physics::RigidBodyBase& body) const {
            return shape ? shape : holder == &body ? given : nullptr;
        }
    };

    NodeEntry* find(const GLStr& name);
    NodeEntry* bind(Physics::RigidBodyBase& body, const GLStr& node);
    // Bound to `target`, else to the table model.
    ClipPlayer* makePlayer(const GLStr& name, const Qd::Fp::Model* target = nullptr);
    bool loadAnimationFile(const std::string& name);
    // The table GUI model and its counter digits, read by every table (the
    // second table of split screen too).
    void readTableGuiModel();
    // Reads the GUI model, prints the load log and indexes the nodes.
    void finishModelLoad();
    // Loads the texture files a model just read names (readModel's last
    // step); the first that could not be read, named, or empty.
    std::string loadModelTextures(Qd::Fp::Model& model, Qd::FileSystem& from);
    // Unbinds and releases the picture-in-picture texture.
    void releasePictureInPicture();
    std::unique_ptr<Qd::Fp::Model> readModel(const std::string& path, bool required, std::string& error,
                                             bool tableNodes = true, Qd::FileSystem* from = nullptr);
    void setUpHud();
    void markMirrorHidden();
    void indexModelNodes();
    void relistWithout(const void* gone);

    // The start pass's camera set-up.
    void startCamera();
    // The start pass's trophy and score glyph set-up; the trophy animation's
    // load, and the floating score texts' ageing (table_trophy.cpp).
    void startTrophyAndGlyphs();
    void loadTrophyAnimation();
    void ageScoreTexts(float dt);
    // The table model's root back at the identity, marked changed.
    void resetRootTransform();
    void releaseReflectionTexture();
    BigyoPanels* panels();

    std::string tablePath_;
    std::string rootPath_;
    Qd::FileSystem* files_ = nullptr;
    GLTable* table_ = nullptr;
    std::unique_ptr<Qd::Fp::Model> model_, score_, gui_, trophy_;
    std::vector<std::string> loadLog_;
    // Collision descriptions read from the table model, by node.
    // (Shared with the second table of split screen, which copies the model.)
    std::map<const Qd::Fp::Space*, std::shared_ptr<Physics::Collidable>> shapes_;
    std::vector<std::unique_ptr<ModelSceneNode>> modelNodes_;
    std::map<std::string, NodeEntry, std::less<>> nodes_;
    std::vector<std::unique_ptr<Physics::RigidBody>> staticBodies_;
    mutable std::vector<Physics::RigidBody*> staticView_;
    Qd::Fp::Space* camera_ = nullptr;
    CameraNode cameraParameters_;
    bool hasCameraParameters_ = false;
    std::vector<Qd::Fp::Model*> sceneList_, trophyList_;
    std::vector<Qd::Fp::Space*> reflectionList_;
    std::set<const Qd::Fp::Space*> mirrorHidden_;
    std::vector<Qd::Fp::Space*> low_, high_, trophies_;
    std::array<Qd::Fp::Space*, ScoreGlyphs> glyphs_{};
    std::map<std::string, std::unique_ptr<Qd::Fp::Animation>, std::less<>> animations_;
    ClipPlayerStore players_;
    std::vector<std::string> playerNames_;
    PointMagnetRecords magnets_;
    Qd::TextureCache* textureCache_ = nullptr;
    // The last advance ran the physics (the step's own result says whether
    // the table ran; the logic's hold keeps it true).
    bool physicsRan_ = false;
    // afterStep ran for the last step.
    bool stepEnded_ = false;
    std::unique_ptr<TableParts> parts_;
    // ---- Ball models (table_balls.h).
    TableBallModels ballModels_;
    TableHud hud_;
    HudCounterTextures hudCounters_;
    // ---- Display and GUI textures.
    void uploadCounterTextures();
    DotMatrixDisplay* displays_[Displays] = {nullptr, nullptr, nullptr};
    DotMatrixPalette defaultPalette_;
    std::unique_ptr<DmDeviceTextureDevice> textureDevice_;
    std::array<DmTexture*, 3> counterTextures_{};
    Qd::EffectMaterial* displayMaterial_ = nullptr;
    std::array<Qd::EffectMaterial*, Displays> pfDisplays_{};
    Qd::EffectMaterial* pipMaterial_ = nullptr;
    Qd::PlaneTexture* pipTexture_ = nullptr;
    // The countdown material's own texture, taken at activation.
    Qd::Texture* guiTexture_ = nullptr;
    bool guiTextureTaken_ = false;

    // ---- Reflection, trophy and floating score texts (table_trophy.cpp).
    struct ReflectionSize {
        Qd::EffectMaterial* material;
        Qd::s32 parameter;
    };
    std::vector<ReflectionSize> reflectionSizes_;
    // The reflection target's colour texture as the materials hold it.
    Qd::PlaneTexture* reflectionTexture_ = nullptr;
    // The materials holding it, each with the default technique it draws
    // again when the texture is taken back (-1: it has no reflection
    // technique and kept its own).
    struct ReflectionBinding {
        Qd::EffectMaterial* material;
        Qd::s32 unreflected;
    };
    std::vector<ReflectionBinding> reflectionMaterials_;
    ScoreTexts scoreTexts_;
    std::array<float, ScoreGlyphs> glyphAdvance_{};
    Qd::Matrix_float trophyMatrix_;
    std::shared_ptr<const Qd::Fp::Animation> trophyAnimation_;
    std::unique_ptr<Qd::Fp::AnimationBinding> trophyBinding_;
    std::unique_ptr<Qd::Fp::AnimationPlayback> trophyPlayback_;
    float trophyLength_ = 0.0f;
    Qd::s32 shownTrophy_ = -1;
    Qd::u32 trophyMask_ = 0;

    // ---- trophies (table_trophy.cpp): the trophy being shown, as the game
    // side starts it and the step plays it out.
public:
    // Hides every trophy node, shows the node of the index and starts the
    // animation at 0; false (nothing changed) while another trophy shows or
    // beyond the trophy nodes.
    bool startTrophy(Qd::s32 index);
    // Bit `index` of the shown mask (32 trophies at most).
    bool trophyBit(Qd::s32 index) const;
    void setTrophyBit(Qd::s32 index);
    // While a trophy shows the table is held: unless `skip`, its animation
    // advances by h; once it has played to its length the node is hidden
    // and no trophy is current. True when a trophy held the step.
    bool playTrophy(float h, bool skip);
    // Seconds the current trophy has played.
    float trophyTime() const { return trophyTime_; }
    // Snapshot: shown mask (4 bytes), current index (4), played time
    // (4-byte float), little-endian. The reader refuses an index beyond the
    // trophy nodes or a time that is not finite or negative; the node of a
    // restored current trophy shows alone.
    static constexpr Qd::u32 TrophyStateBytes = 12;
    void writeTrophyState(DataBufferStream& stream) const;
    bool readTrophyState(DataBufferStream& stream, std::string& error);

private:
    float trophyTime_ = 0.0f;
};
