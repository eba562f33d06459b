// The play table over the physics world: the playfield's collision mesh as
// one fixed body, the table's balls, the material slots and tuning the
// table logic hands over, the nudge bump, and the state of all of it in
// table snapshots.
#pragma once
#include "logic/table/table_parts.h"
#include "table/core/ball_playfield.h"
#include "physics/world.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class PhysicsPlayTable : public GLPlayTable, public BallPlayfield, public BallGameDisplayFields {
public:
    // The registered names of the material slots 2 and up, in slot order.
    static constexpr int NamedMaterialCount = 19;
    static const char* const MaterialNames[NamedMaterialCount];
    // Slot of a material name, -1 when it names none.
    static Qd::s32 materialSlot(const std::string& name);

    // What a user of the play table adds to every step, to the game over
    // and to the play table's state (the session's plunger lane and outhole).
    class Extension {
    public:
        virtual ~Extension() = default;
        // After each step, also while the physics is paused.
        virtual void stepped() {}
        virtual void gameOver(Qd::s64 highest, Qd::s64 players) {}
        virtual void writeState(DataBufferStream& stream) {}
        virtual void readState(DataBufferStream& stream) {}
    };

    PhysicsPlayTable();
    ~PhysicsPlayTable() override;

    // Not owned; null for none.
    void setExtension(Extension* extension) { extension_ = extension; }

    // Reads a collision mesh record and makes it the playfield body.
    bool loadPlayfield(const Qd::u8* data, std::size_t size, std::string& error);
    // A new ball at rest at a position, owned by the play table; null (with
    // a reason) beyond the world's ball limit.
    Physics::Ball* addBall(const Physics::Point3_float& at, std::string& error);
    Qd::s32 ballCount() const { return static_cast<Qd::s32>(balls_.size()); }
    Physics::Ball& ball(Qd::s32 i) { return *balls_[static_cast<size_t>(i)]; }

    // Named nodes of the table model (world matrices).
    void setNode(const std::string& name, const Qd::Matrix_float& world);

    // ---- BallPlayfield: balls owned by their logic objects.
    Physics::World* physicsWorld() override { return &world; }
    bool addPhysicsBall(Physics::Ball* ball, const GLStr& geometry) override;
    bool nodeMatrix(const GLStr& node, Qd::Matrix_float& out) override;
    bool attachBodyToNode(Physics::RigidBody* body, const GLStr& node) override;

    // ---- BallGameDisplayFields.
    bool dotMatrixVisible() const override { return dotMatrixVisible_; }
    void setDotMatrixVisible(bool visible) override { dotMatrixVisible_ = visible; }
    bool resultShown() const override { return false; }
    void setBallsLeftDisplay(Qd::s32 balls) override { ballsLeftDisplay = balls; }
    Qd::s32 ballsLeftDisplay = 0;

    bool step(float dt, float timeScale) override;
    void writeState(DataBufferStream& stream) override;
    // From format 13 the state carries the physics world's section. A state
    // with a value the simulation cannot continue from (not finite, out of
    // range), or, from format 13, cut short, of another ball count or with a
    // world section that is not this world's, is refused with the reason.
    bool readState(DataBufferStream& stream, Qd::u32 format, std::string& error) override;
    void setMaterial(Qd::s32 slot, const GLPhysicsMaterial& material) override;
    void setTuning(const GLPhysicsTuning& tuning) override;
    void startNudge(float time, float x, float y) override;
    void onGameOver(Qd::s64 highest, Qd::s64 players, Qd::s32 invalidationLevel) override;

    Physics::World world;
    float slice = Physics::kDefaultSlice;

protected:
    // The model side's part of the state (its animation players and display
    // movies), written after the physics. The reader refuses a state that is
    // not this table's with the reason.
    virtual void writeSceneState(DataBufferStream&) {}
    virtual bool readSceneState(DataBufferStream&, std::string&) { return true; }
    // The nudge's displacement of the playfield (x and z, metres) moves the
    // table model's root; set before the world places its bodies' nodes.
    virtual void placeRoot(float x, float z) {}
    // The running shake (the nudge bump) ends at once.
    void stopShake() { bump_.phase = -1.0f; }

private:
    void simulate(float dt, float timeScale);

    std::unique_ptr<Physics::Mesh> mesh_;
    Physics::RigidBody playfield_;
    // The world's balls in list order; owned_ holds those of addBall.
    std::vector<Physics::Ball*> balls_;
    std::vector<std::unique_ptr<Physics::Ball>> owned_;
    std::map<std::string, Qd::Matrix_float> nodes_;
    bool dotMatrixVisible_ = true;
    Physics::NudgeBump bump_;
    Extension* extension_ = nullptr;
};
