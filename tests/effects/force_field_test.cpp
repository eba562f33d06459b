/*
 * Tests how force fields add to the force of particles, in world space and in an emitter's own
 * space, and how fields are read from records and cloned. Particles come from at(), and expected
 * forces are worked out by hand from the field's law and matrices. The record tests build bytes
 * with fieldRecord and pass them to readField, which enters each loaded node in the caller's
 * ObjectTable. A refused record throws and must leave that table empty.
 */
#include "engine/io/input_stream.h"
#include "engine/scene/effects/force_field.h"
#include "engine/scene/effects/particle_emitter.h"
#include "engine/scene/object_table.h"
#include "engine/scene/type_info.h"
#include "tools/modelwrite/model_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace Qd;
using namespace Qd::Fp;

namespace {

Particle at(float x, float y, float z)
{
    Particle p;
    p.position = {x, y, z};
    return p;
}

float length(const Point3_float& v) { return std::sqrt(v.dot(v)); }

// Builds a node record with the field's own floats in its tail. The number of values isn't checked
// against the type, which lets the refusal test make records that are too short.
std::vector<ModelWrite::u8> fieldRecord(ModelWrite::u32 typeId, std::initializer_list<float> values)
{
    ModelWrite::Node n;
    n.typeId = typeId;
    n.name = "field";
    ModelWrite::Out tail;
    for (float v : values)
        tail.f(v);
    n.tail = tail.b;
    ModelWrite::Out o;
    ModelWrite::writeNodeRecord(o, n);
    return o.b;
}

// Takes ownership of the raw pointer from readTyped at once. A SceneLoadError passes straight
// through to the caller.
std::unique_ptr<Space> readField(const std::vector<ModelWrite::u8>& bytes, ObjectTable& table)
{
    MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
    return std::unique_ptr<Space>(Space::readTyped(in, table));
}

} // namespace

// The parent's scale of 2 reaches the force through the field's world matrix: -9.81 becomes
// -19.62. Both particles get the same value although they lie far apart.
TEST(ForceField, ConstantForceTurnsAndScalesWithTheFieldButIgnoresPositions)
{
    Transformable parent;
    Matrix_float scale2;
    scale2.scaleRows(2.0f, 2.0f, 2.0f);
    parent.setLocalMatrix(scale2);
    ForceField_Constant field;
    field.force = {0.0f, 0.0f, -9.81f};
    parent.addChild(field);
    Particle p[2] = {at(0, 0, 0), at(100, -3, 7)};
    // A force set beforehand shows that the field adds to it instead of overwriting it.
    p[1].force = {1.0f, 0.0f, 0.0f};
    field.addForceToWorldParticles(p, 2);
    for (const Particle& q : p)
        EXPECT_FLOAT_EQ(q.force.z, -19.62f);
    EXPECT_EQ(p[1].force.x, 1.0f) << "added to what was there";
    EXPECT_EQ(p[0].velocity.x, 0.0f);
}

TEST(ForceField, EmitterSpaceForcesComeBackThroughTheInverse)
{
    // The emitter maps local +x to world +y (a quarter turn about z).
    Matrix_float toWorld;
    // Each row is the image of one local axis: row 0 sends +x to world +y, and row 1 sends +y to
    // world -x.
    toWorld.m[0][0] = 0, toWorld.m[0][1] = 1, toWorld.m[1][0] = -1, toWorld.m[1][1] = 0;
    toWorld.m[3][0] = 5.0f;
    Matrix_float toEmitter;
    toWorld.invert(toEmitter);
    ForceField_Constant field;
    field.force = {1.0f, 0.0f, 0.0f};
    Particle p = at(0, 0, 0);
    // The field pushes along world +x. Since emitter +y points to world -x, the same push is (0,
    // -1, 0) in emitter space. The translation of 5 must not leak into it, because a force is a
    // direction.
    field.addForceToParticle(toWorld, toEmitter, p);
    EXPECT_NEAR(p.force.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.force.y, -1.0f, 1e-6f);

    // A point field at world (5, 1, 0) pulls an emitter-space particle at the
    // emitter origin (world (5, 0, 0)) along world +y: emitter -x.
    ForceField_PointExponentialDecay pull;
    pull.strength = 2.0f;
    Matrix_float place;
    // This places the field one unit from the particle's world position, so the expected size of 2
    // is the full strength, with the default decay taking nothing off.
    place.m[3][0] = 5.0f, place.m[3][1] = 1.0f;
    pull.setLocalMatrix(place);
    Particle q = at(0, 0, 0);
    pull.addForceToParticles(toWorld, toEmitter, &q, 1);
    EXPECT_NEAR(q.force.x, 2.0f, 1e-5f) << "world +y is emitter +x under this turn";
    EXPECT_NEAR(q.force.y, 0.0f, 1e-5f);
}

// The exponential law is strength * e^(-decay * distance): 2 * e^-1 is 0.7357589. The quadratic
// one is strength / (1 + distance^2): 3 at distance 10 gives 3 / 101, and near the origin it
// levels off at the strength instead of growing without limit.
TEST(ForceField, PointFieldsPullTowardTheOriginBySizeOfTheirLaw)
{
    struct Case {
        const char* what;
        float strength, decay;
        bool quadratic;
        float distance, size;
    };
    const Case cases[] = {
        {"exponential, no decay", 2.0f, 0.0f, false, 3.0f, 2.0f},
        {"exponential, decay 1 at 1", 2.0f, 1.0f, false, 1.0f, 0.7357589f},
        {"exponential, negative strength pushes", -2.0f, 0.0f, false, 1.0f, -2.0f},
        {"quadratic at 1", 3.0f, 0.0f, true, 1.0f, 1.5f},
        {"quadratic far", 3.0f, 0.0f, true, 10.0f, 3.0f / 101.0f},
        {"quadratic near the origin stays bounded", 3.0f, 0.0f, true, 1e-3f, 3.0f / (1.0f + 1e-6f)},
    };
    for (const Case& c : cases) {
        ForceField_PointExponentialDecay e;
        e.strength = c.strength, e.decay = c.decay;
        ForceField_PointQuadraticDecay q;
        q.strength = c.strength;
        // The cast gives both branches a common base type, so the reference binds to the chosen
        // field itself.
        ForceField& field = c.quadratic ? static_cast<ForceField&>(q) : e;
        Particle p = at(c.distance, 0.0f, 0.0f);
        field.addForceToWorldParticle(p);
        // The particle sits on +x, so a pull toward the origin is negative x. A strength of -2
        // turns this into +2, a push outward.
        EXPECT_NEAR(p.force.x, -c.size, 1e-6f) << c.what;
        EXPECT_EQ(p.force.y, 0.0f) << c.what;
    }
}

// At zero distance there is no direction to normalise, and dividing by the length would give NaN.
// The particle at the origin is placed in the middle so that leaving the loop there, instead of
// moving on, would show up as a missing force on the third.
TEST(ForceField, AParticleOnThePointFieldsOriginIsSkippedAndTheRestStillPulled)
{
    ForceField_PointExponentialDecay e;
    e.strength = 2.0f;
    ForceField_PointQuadraticDecay q;
    q.strength = 2.0f;
    for (ForceField* f : {static_cast<ForceField*>(&e), static_cast<ForceField*>(&q)}) {
        Particle p[3] = {at(0, 1, 0), at(0, 0, 0), at(0, 0, 4)};
        f->addForceToWorldParticles(p, 3);
        EXPECT_GT(length(p[0].force), 0.0f);
        EXPECT_EQ(length(p[1].force), 0.0f);
        EXPECT_LT(p[2].force.z, 0.0f);
        for (const Particle& x : p)
            EXPECT_FALSE(std::isnan(x.force.x));
    }
}

// The three types differ in how many floats they own: three for 0xA001, one for 0xA002 and two for
// 0xA003. Loading also registers each node, hence the count of 3.
TEST(ForceField, RecordsReadAndCloneTheirOwnFields)
{
    ObjectTable table;
    auto c = readField(fieldRecord(0xA001, {1.0f, 2.0f, 3.0f}), table);
    auto q = readField(fieldRecord(0xA002, {4.0f}), table);
    auto x = readField(fieldRecord(0xA003, {5.0f, 6.0f}), table);
    ASSERT_TRUE(c && q && x);
    EXPECT_EQ(table.transformables.count(), 3);
    auto* cf = dynamic_cast<ForceField_Constant*>(c.get());
    auto* xf = dynamic_cast<ForceField_PointExponentialDecay*>(x.get());
    ASSERT_TRUE(cf && xf && dynamic_cast<ForceField_PointQuadraticDecay*>(q.get()));
    EXPECT_EQ(cf->force.z, 3.0f);
    EXPECT_EQ(static_cast<ForceField_PointQuadraticDecay*>(q.get())->strength, 4.0f);
    EXPECT_EQ(xf->decay, 6.0f);

    // The clone gets fresh tables, apart from the one used for loading. The dynamic cast and the
    // typeInfo comparison make sure the copy keeps its derived type, not just the base part.
    ObjectTable s, d;
    std::unique_ptr<Space> copy(xf->clone(0, s, d));
    auto* xc = dynamic_cast<ForceField_PointExponentialDecay*>(copy.get());
    ASSERT_TRUE(xc);
    EXPECT_EQ(xc->strength, 5.0f);
    EXPECT_EQ(xc->decay, 6.0f);
    EXPECT_EQ(xc->typeInfo(), xf->typeInfo());
}

TEST(ForceField, ShortNonFiniteAndAbstractRecordsAreRefused)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In order: two floats where three are needed, one where two are needed, an infinite
    // component, a NaN strength, and the abstract type 0xA000.
    std::vector<std::vector<ModelWrite::u8>> bad = {
        fieldRecord(0xA001, {1.0f, 2.0f}),
        fieldRecord(0xA003, {5.0f}),
        fieldRecord(0xA001, {1.0f, inf, 0.0f}),
        fieldRecord(0xA002, {nan}),
        fieldRecord(0xA000, {}),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        // A new table for each case, so an entry left behind by one failure can't be blamed on
        // another.
        ObjectTable table;
        EXPECT_THROW(readField(bad[i], table), SceneLoadError) << i;
        EXPECT_EQ(table.transformables.count(), 0) << "the table is rolled back, case " << i;
    }
}
