// The play table of a table played without its scene model (the headless
// runner, tools and tests): the physics play table plus the model side the
// table logic asks of it, built on one set of named nodes read from a node
// text (table/scene/scene_nodes.h). It serves the ball handling, the
// playfield elements and the sensors, spinners and mechanisms alike: one
// body binding, one kind of animation player, one list of point-magnet
// records, one list of panel row models.
//
// Animations: a headless table has no animation files; the clip records of
// each animation name come from the node text or are handed to it
// (addClipAnimation), and the table's clip players play them. They advance by
// the scaled step time after each physics step; a player that ran out is
// reported in finishedAnimations by its MechanismClipPlayer address, the
// record the finished-clip listeners are keyed by.
#pragma once
#include "table/core/physics_play_table.h"
#include "table/dmd/dmd_messages.h"
#include "table/dmd/dmd_resources.h"
#include "table/elements/elem1_scene.h"
#include "table/elements/elem2_scene.h"
#include "table/scene/scene_nodes.h"
#include "table/play/clip_player.h"
#include "table/sensors/sensor_side.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class GLTable;

class HeadlessPlayTable : public PhysicsPlayTable,
                          public ElementScene,
                          public ElementPlayExtras,
                          public GLSensorSide,
                          public DmResourceHost {
public:
    // Panel part materials per row model at most.
    static constexpr Qd::s32 MaxPanelParts = 1024;
    static constexpr std::size_t MaxTextures = 1u << 16;

    HeadlessPlayTable();
    ~HeadlessPlayTable() override;

    // Replaces the nodes (before any body is bound to them); false with
    // "line N: reason" for a malformed text, the set then empty.
    bool loadNodes(std::string_view text, std::string& error);
    const SceneNodeSet& nodes() const { return nodes_; }

    // The table logic root over this play table: its ball list is the one
    // the sensors read. Without one, the play table's own balls are read.
    void setLogicTable(GLTable* table) { table_ = table; }
    // The table's logic version from its catalogue record.
    Qd::s32 tableLogicVersion = 2;
    // Put in front of every frame texture name.
    std::string graphicsPrefix;

    // The clips of an animation name; false when the name is taken.
    bool addClipAnimation(const std::string& name, std::unique_ptr<Qd::Fp::Animation> animation);
    // The same from a clip list; false with the reason for a taken name, a
    // rate that is not positive, a clip name past 24 bytes or frames that
    // are not finite.
    bool addClipAnimation(const SceneAnimation& animation, std::string& error);
    Qd::s32 playerCount() const { return players_.count(); }
    ClipPlayer& player(Qd::s32 i) { return players_[i]; }
    // The animation name of player i.
    const std::string& playerAnimation(Qd::s32 i) const { return playerNames_[static_cast<size_t>(i)]; }

    // The texture slot names in slot order, and the texture (slot, or -1:
    // the one held when bound) a panel part's sampler shows; -1 for a part
    // or model it does not know.
    const std::vector<std::string>& textureNames() const { return textures_; }
    Qd::s32 panelTexture(const BigyoRowModel& model, Qd::s32 part, Qd::s32 sampler) const;
    // Binds the row models added since the last binding (the table does
    // this when a game is reset and before each step).
    void bindRowModels();

    // The play table's own balls (not the table's ball list).
    Qd::s32 physicsBallCount() const { return PhysicsPlayTable::ballCount(); }

    // ---- GLPlayTable
    bool step(float dt, float timeScale) override;
    // The dot-matrix fonts, images and movies the display objects ask for.
    DotMatrixResources* dotMatrixResources() override { return &dotMatrix; }
    DotMatrixResources dotMatrix;
    void resetForNewGame() override;

    // ---- BallPlayfield
    Physics::World* physicsWorld() override { return &world; }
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
    // The table logic root keeps the finished-animation listeners.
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
    // The animation players, then the display's movies.
    void writeSceneState(DataBufferStream& stream) override;
    bool readSceneState(DataBufferStream& stream, std::string& error) override;

private:
    // The one body binding: the node's placement and collision description;
    // null when the node is missing.
    SceneTableNode* bind(Physics::RigidBodyBase& body, const GLStr& node);
    ClipPlayer* makePlayer(const GLStr& name);
    // Lists everything the world lists except one record (the world has
    // no way to take a single record out).
    void relistWithout(const void* gone);

    struct PanelMaterials {
        const BigyoRowModel* model = nullptr;
        std::vector<std::array<Qd::s32, 2>> textures;
    };

    SceneNodeSet nodes_;
    GLTable* table_ = nullptr;
    std::map<std::string, std::unique_ptr<Qd::Fp::Animation>, std::less<>> animations_;
    ClipPlayerStore players_;
    std::vector<std::string> playerNames_;
    PointMagnetRecords magnets_;
    std::vector<BigyoRowModel*> rowModels_;
    std::vector<BigyoRowModel*> unbound_;
    std::vector<PanelMaterials> panels_;
    std::vector<std::string> textures_;
};
