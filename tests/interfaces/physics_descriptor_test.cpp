// The physics descriptors on a real table: the nineteen material slots
// reach the world's records 2 to 20, an object of another class is no
// material, and the table-wide values (with a refused sub-step).
#include "tests/interfaces/interfaces_support.h"

#include "physics/world.h"
#include "table/interfaces/physics_descriptors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::string allMaterials() {
    std::string body = "    d = create(0, \"d\")\n";
    for (int slot = 2; slot <= 20; ++slot)
        body += "    m" + std::to_string(slot) + " = create(1, \"m" + std::to_string(slot) + "\")\n";
    for (int slot = 2; slot <= 20; ++slot) {
        const std::string m = "m" + std::to_string(slot);
        body += "    " + m + ".RestitutionCoefficient = " + std::to_string(slot / 100.0) + "\n";
        body += "    " + m + ".KineticFriction = " + std::to_string(slot / 200.0) + "\n";
        // The name table begins with slot 2, so slot 2 reads entry 0 and slot 20 reads entry 18.
        body += "    d." + std::string(GLTableMaterialNames[slot - 2]) + " = " + m + "\n";
    }
    return body;
}

TEST(PhysicsDescriptors, MaterialsTwoToTwentyReachTheWorld) {
    InterfaceTable t(interfaceLogic({"TablePyhicsDescriptor", "MaterialPhysicsDescriptor"}, allMaterials()));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    // An untouched world supplies the defaults that records outside the descriptor's range must
    // still hold.
    const Physics::World fresh;
    t.start();
    const Physics::World& w = t.play().world;
    for (int slot = 2; slot <= 20; ++slot) {
        const std::string name = "m" + std::to_string(slot);
        EXPECT_FLOAT_EQ(w.surfaceMaterials[slot].restitution, static_cast<float>(slot / 100.0)) << slot;
        EXPECT_FLOAT_EQ(w.surfaceMaterials[slot].kineticFriction, static_cast<float>(slot / 200.0)) << slot;
        // The default static friction comes with the record.
        EXPECT_FLOAT_EQ(w.surfaceMaterials[slot].staticFriction, 0.12f) << slot;
        // Applying a material also notes the slot on the material object itself.
        EXPECT_EQ(t.as<MaterialPhysicsDescriptor>(name.c_str())->materialSlot, slot);
    }
    // These lie on both sides of 2 to 20 and include the direct neighbours 1 and 21, which would
    // catch a range that is off by one.
    for (int slot : {0, 1, 21, 31}) {
        EXPECT_EQ(w.surfaceMaterials[slot].restitution, fresh.surfaceMaterials[slot].restitution) << slot;
        EXPECT_EQ(w.surfaceMaterials[slot].kineticFriction, fresh.surfaceMaterials[slot].kineticFriction) << slot;
    }
}

// Only SpecMat5 set writes record 20 alone; a material property naming an
// object of another class is refused and leaves its slot as the world had it.
TEST(PhysicsDescriptors, OnlyRealMaterialsAreApplied) {
    InterfaceTable t(interfaceLogic({"TablePyhicsDescriptor", "MaterialPhysicsDescriptor", "Timer"},
                                    "    d = create(0, \"d\")\n"
                                    "    m = create(1, \"m\")\n"
                                    "    notMaterial = create(2, \"notMaterial\")\n"
                                    "    m.RestitutionCoefficient = 0.77\n"
                                    "    d.SpecMat5 = m\n"
                                    "    d.Plastic = notMaterial\n"));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    // Checked before start(): the refused object has already left a null material once the table
    // is loaded.
    EXPECT_EQ(t.as<TablePyhicsDescriptor>("d")->materials[0], nullptr);
    const Physics::World fresh;
    t.start();
    const Physics::World& w = t.play().world;
    for (int slot = 0; slot < Physics::kSurfaceMaterialCount; ++slot) {
        // Record 20 belongs to SpecMat5, the one valid assignment, and is checked after the loop.
        if (slot == 20)
            continue;
        EXPECT_EQ(w.surfaceMaterials[slot].restitution, fresh.surfaceMaterials[slot].restitution) << slot;
    }
    EXPECT_FLOAT_EQ(w.surfaceMaterials[20].restitution, 0.77f);
    // No contact sound: the velocity window stays as the world had it.
    EXPECT_EQ(w.surfaceMaterials[20].impactMinVelocity, fresh.surfaceMaterials[20].impactMinVelocity);
    EXPECT_EQ(w.surfaceMaterials[20].impactSampleCount, 0);
}

struct TuningCase {
    const char* slice;
    float expectedSlice; // 0: the play table keeps its own
};

// A positive PhysicsSlice replaces the play table's sub-step, while zero and negative values leave
// it alone. The other values apply in all three cases. The snapping count 4294967301 is 2^32 + 5,
// so 5 remains of it.
TEST(PhysicsDescriptors, TableWideValues) {
    for (const TuningCase& c : {TuningCase{"0.002", 0.002f}, TuningCase{"0.0", 0.0f}, TuningCase{"-0.001", 0.0f}}) {
        InterfaceTable t(interfaceLogic({"TablePyhicsDescriptor"},
                                        std::string("    d = create(0, \"d\")\n    d.PhysicsSlice = ") + c.slice +
                                            "\n    d.NSnappingIterations = 4294967301\n"
                                            "    d.NBluntIterations = 2\n    d.BallCollisionNudgeLimit = 2.5\n"));
        ASSERT_TRUE(t.loaded()) << t.table().loadError();
        // Must be read before start(), which applies the descriptor and may replace the slice.
        const float before = t.play().slice;
        t.start();
        EXPECT_FLOAT_EQ(t.play().slice, c.expectedSlice > 0.0f ? c.expectedSlice : before) << c.slice;
        // Counts keep their low 32 bits.
        EXPECT_EQ(t.play().world.snappingPasses, 5) << c.slice;
        EXPECT_EQ(t.play().world.bluntPasses, 2) << c.slice;
        EXPECT_FLOAT_EQ(t.table().ballCollisionRumbleLimit, 2.5f) << c.slice;
    }
}

// Calls the descriptor directly, without a table. NaN is refused with a reason that names the
// property, unlike zero or a negative value, which just keep the existing slice.
TEST(PhysicsDescriptors, RefusedSliceGivesItsReason) {
    TablePyhicsDescriptor d;
    d.PhysicsSlice = std::nanf("");
    GLPhysicsTuning tuning;
    float limit = 0.0f;
    std::string reason;
    EXPECT_FALSE(d.physicsTuning(tuning, limit, reason));
    EXPECT_NE(reason.find("PhysicsSlice"), std::string::npos) << reason;
    // The refused value must not leak into the result.
    EXPECT_EQ(tuning.slice, 0.0f);
    // The limit went in as 0, so 1.5 shows that the descriptor's default is delivered even when
    // the slice is refused.
    EXPECT_FLOAT_EQ(limit, 1.5f);
}

// The rolling decay count rounds half up; contact sounds follow A, B, C.
TEST(PhysicsDescriptors, RecordOfOneMaterial) {
    MaterialPhysicsDescriptor m;
    GLTarget sound;
    m.RollingSfx = &sound;
    // Adding a half and dropping the fraction gives 3.1 to 3 for 2.6 and 2.9 to 2 for 2.4; the
    // whole number 100 is unchanged.
    for (auto [decay, count] : {std::pair{2.6f, 3}, std::pair{2.4f, 2}, std::pair{100.0f, 100}}) {
        m.RollingSfxDecayCounter = decay;
        EXPECT_EQ(m.applyToSlot(7).rollingDecayCounter, count) << decay;
    }
    EXPECT_EQ(m.materialSlot, 7);
    // The rolling sound set above doesn't count here: only contact sounds give the record a sound
    // range.
    EXPECT_FALSE(m.applyToSlot(7).hasSoundRange);
    m.ContactSound_B = &sound;
    GLPhysicsMaterial r = m.applyToSlot(9);
    EXPECT_TRUE(r.hasSoundRange);
    // Only B is set, so the list holds that one sound, with no empty places for A and C.
    EXPECT_EQ(r.contactSounds.count(), 1);
    // No velocities were set on the material, so these two are its defaults.
    EXPECT_FLOAT_EQ(r.sfxMinVelocity, 0.05f);
    EXPECT_FLOAT_EQ(r.sfxMaxVelocity, 2.0f);
    // The slot follows the latest applyToSlot() call, from 7 to 9.
    EXPECT_EQ(m.materialSlot, 9);
}

} // namespace
