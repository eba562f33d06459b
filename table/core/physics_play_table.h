// The play table over the physics world: the playfield's collision mesh as
// one fixed body, the table's balls, the material slots and tuning the
// table logic hands over, the nudge bump, and the state of all of it in
// table snapshots.
#pragma once
#include "logic/table/table_parts.h"
#include "physics/world.h"

#include <memory>
#include <string>
#include <vector>

class PhysicsPlayTable : public GLPlayTable {
public:
    // The registered names of the material slots 2 and up, in slot order.
    static constexpr int NamedMaterialCount = 19;
    static const char* const MaterialNames[NamedMaterialCount];
    // Slot of a material name, -1 when it names none.
    static Qd::s32 materialSlot(const std::string& name);

    PhysicsPlayTable();
    ~PhysicsPlayTable() override;

    // Reads a collision mesh record and makes it the playfield body.
    bool loadPlayfield(const Qd::u8* data, std::size_t size, std::string& error);
    // A new ball at rest at a position; null (with a reason) beyond the
    // world's ball limit.
    Physics::Ball* addBall(const Physics::Point3_float& at, std::string& error);
    Qd::s32 ballCount() const { return static_cast<Qd::s32>(balls_.size()); }
    Physics::Ball& ball(Qd::s32 i) { return *balls_[static_cast<size_t>(i)]; }

    bool step(float dt, float timeScale) override;
    void writeState(DataBufferStream& stream) override;
    void readState(DataBufferStream& stream, Qd::u32 format) override;
    void setMaterial(Qd::s32 slot, const GLPhysicsMaterial& material) override;
    void setTuning(const GLPhysicsTuning& tuning) override;
    void startNudge(float time, float x, float y) override;

    Physics::World world;
    float slice = Physics::kDefaultSlice;

private:
    std::unique_ptr<Physics::Mesh> mesh_;
    Physics::RigidBody playfield_;
    std::vector<std::unique_ptr<Physics::Ball>> balls_;
    Physics::NudgeBump bump_;
};
