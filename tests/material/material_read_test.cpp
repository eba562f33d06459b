/*
 * Builds effect materials from hand-made bytes and checks what the reader stores, what it refuses,
 * and how bound materials share program bytes, clone and group. The reading tests start from one
 * description, change a field or cut the bytes, and hand the serialised result to the constructor
 * with no model behind it. The later tests load through Model, which also binds, so the programs
 * and blobs a pass names must be added first. Program code is counted in a table no test owns, so
 * the tests give back the uses they take.
 */
#include "material_test_support.h"

#include "engine/io/input_stream.h"
#include "engine/material/program_code.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/type_info.h"

#include <gtest/gtest.h>

#include <limits>

namespace MaterialTest {
namespace {

// The reading tests share this description and index into it by position, so a new sampler,
// technique or parameter shifts the expectations and the byte offset worked out further down. The
// pass positions need no real programs, because these materials are read but not bound.
MaterialSpec readSpec()
{
    MaterialSpec s;
    s.name = "table";
    s.sortPriority = -3;
    s.flagByte = 0x5A;
    s.targetKind = 7;
    s.samplers = {{"diffuseSampler", {{1, 3}, {4, 4}}}};
    TechniqueSpec t0;
    t0.name = "main";
    t0.flags = 0x13;
    // These are variants 1 to 3. Variant 0 is not part of the list, and serialise pads the rest up
    // to 15 with zeros.
    t0.variants = {1, 1, 0};
    t0.passes = {{"p0", 0, 1, 0}, {"p1", 0, 1, 1}};
    TechniqueSpec t1;
    t1.named = false;
    TechniqueSpec t2;
    t2.name = "shadow";
    s.techniques = {t0, t1, t2};
    s.defaultTechnique = 0;
    // Order matters here: "lamp" at position 2 refers to parameter 1, "diffuse", and "alpha"
    // stands at both 0 and 4 to show which one is kept. "noTexture" and the second "alpha" carry
    // no value, and "flag" has one without any words.
    s.parameters = {
        {"alpha", 1, true, {0x3F800000u}, ""},
        {"diffuse", 2, true, {0x3F800000u, 0, 0, 0x3F800000u}, ""},
        {"lamp", 12, false, {1}, ""},
        {"noTexture", 8, false, {}, ""},
        {"alpha", 1, false, {}, ""},
        {"flag", 7, true, {}, ""},
    };
    s.sourceBlob = -1;
    return s;
}

// Only reads, without binding. The caller owns the result. When the constructor throws, the new
// expression frees the memory itself, so a refused record leaves nothing to delete.
EffectMaterial* read(const std::vector<u8>& bytes, Fp::ObjectTable& table)
{
    MemoryInputStream in(bytes.data(), s32(bytes.size()));
    return new EffectMaterial(in, table);
}

TEST(EffectMaterialRead, ReadsEveryFieldOfTheSerialisedForm)
{
    // Tests that make no Model have to do this themselves; the Model constructor does it for the
    // others.
    ensureTypes();
    Fp::ObjectTable table;
    std::unique_ptr<EffectMaterial> m(read(serialise(readSpec()), table));
    EXPECT_TRUE(m->name.equals(PureString("table", 5)));
    EXPECT_EQ(m->sortPriority, -3);
    // The file's flag byte fills the low bits. The changed bit is set on top by reading, so the
    // parameter hash counts as out of date until stateKeyFor runs.
    EXPECT_EQ(m->flags, 0x5Au | EffectMaterial::kFlagParametersChanged);
    EXPECT_EQ(m->targetKind, 7u);
    ASSERT_EQ(m->samplerLists.size(), 1u);
    EXPECT_EQ(m->samplerLists[0].pairs, (std::vector<StatePair>{{1, 3}, {4, 4}}));
    ASSERT_EQ(m->techniques.size(), 3u);
    const auto& t0 = m->techniques[0];
    EXPECT_EQ(t0.flags, 0x13u);
    EXPECT_EQ(t0.variants[0], 0);
    EXPECT_EQ(t0.variants[1], 1);
    EXPECT_EQ(t0.variants[3], 0);
    ASSERT_EQ(t0.passes.size(), 2u);
    EXPECT_EQ(t0.passes[1].stateBlobIndex, 1);
    EXPECT_EQ(t0.passes[1].pixelProgramIndex, 1);
    // The no-name technique: variants all its own index, no flags, no passes,
    // and the next technique follows at once.
    const auto& t1 = m->techniques[1];
    EXPECT_TRUE(t1.name.isNull());
    for (u8 v : t1.variants)
        EXPECT_EQ(v, 1);
    EXPECT_EQ(t1.flags, 0u);
    EXPECT_TRUE(t1.passes.empty());
    EXPECT_TRUE(m->techniques[2].name.equals(PureString("shadow", 6)));
    EXPECT_EQ(m->techniques[2].variants[0], 2);
    // The later "alpha" wins.
    EXPECT_EQ(m->alphaParameter, 4);
    ASSERT_EQ(m->parameters.size(), 6u);
    // A type-12 parameter without a value still reads its parameter index.
    EXPECT_EQ(m->parameters[2].value[0], 0xFFFFFFFFu);
    EXPECT_EQ(m->parameters[2].value[1], 1u);
    // One bit for each parameter that depends on this one: bit 1 is "diffuse" itself, bit 2 is
    // "lamp", whose index word names it.
    EXPECT_EQ(m->parameters[1].dependents, (u64(1) << 1) | (u64(1) << 2));
    // All bits set means no texture slot, since slots count from 0.
    EXPECT_EQ(m->parameters[3].value[0], 0xFFFFFFFFu);
    EXPECT_FALSE(m->parameters[3].resolved);
    // Type 7 has no value words in the record; the value bit alone makes it 1.
    EXPECT_EQ(m->parameters[5].value[0], 1u);
    EXPECT_EQ(m->parameters[0].intensity, 1.0f);
    EXPECT_EQ(m->sourceBlobIndex, -1);
}

TEST(EffectMaterialRead, ATextureParameterTakesACacheSlotForItsResolvedName)
{
    ensureTypes();
    Fp::ObjectTable table;
    // Must come before the read, because the file name is resolved and given its slot while the
    // record is read. The folder of the model name, "models/", is put in front of "chrome.tga".
    table.setBaseNameFromModelName(PureString("models/ball.qdm", 15));
    MaterialSpec s = readSpec();
    s.parameters = {{"diffuseTexture", 8, true, {}, "chrome.tga"}};
    std::unique_ptr<EffectMaterial> m(read(serialise(s), table));
    const s32 slot = s32(m->parameters[0].value[0]);
    ASSERT_GE(slot, 0);
    const String stored = qdTextureCache().nameAt(slot);
    EXPECT_EQ(std::string(stored.data, size_t(stored.length)), "models/chrome.tga");
}

TEST(EffectMaterialRead, RefusesACutOrMalformedRecordAtEveryLength)
{
    ensureTypes();
    const std::vector<u8> whole = serialise(readSpec());
    Fp::ObjectTable table;
    // Tries each proper prefix, from no bytes to one byte short. The last field is the four-byte
    // source blob position, so even the longest prefix ends inside a field.
    for (size_t n = 0; n < whole.size(); ++n) {
        std::vector<u8> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        // The delete only runs if the read wrongly succeeds, so a failing check does not leak the
        // material as well.
        EXPECT_THROW(delete read(cut, table), SceneLoadError) << n;
    }
    struct Case {
        const char* what;
        MaterialSpec spec;
    };
    std::vector<Case> cases;
    cases.push_back({"type 15", readSpec()});
    cases.back().spec.parameters[0].type = 15;
    cases.push_back({"default technique past the list", readSpec()});
    // Three techniques have positions 0 to 2, so 3 is the first one outside.
    cases.back().spec.defaultTechnique = 3;
    cases.push_back({"light reads a parameter past the list", readSpec()});
    // Six parameters have positions 0 to 5, so 6 is the first one outside.
    cases.back().spec.parameters[2].words = {6};
    // Sort priorities whose sort class leaves the render list's 16-bit key
    // half, and float values that are not finite.
    for (s32 priority : {8192, -8193, 0x7FFFFFFF, s32(0x80000000u), s32(0x7FC00000)}) {
        cases.push_back({"sort priority out of range", readSpec()});
        cases.back().spec.sortPriority = priority;
    }
    for (u32 word : {0x7FC00000u, 0x7F800000u, 0xFF800000u}) {
        cases.push_back({"alpha not finite", readSpec()});
        cases.back().spec.parameters[0].words = {word};
        cases.push_back({"diffuse w not finite", readSpec()});
        cases.back().spec.parameters[1].words[3] = word;
    }
    for (const Case& c : cases)
        EXPECT_THROW(delete read(serialise(c.spec), table), SceneLoadError) << c.what;
    // The edges of the range read.
    for (s32 priority : {8191, -8192}) {
        MaterialSpec s = readSpec();
        s.sortPriority = priority;
        std::unique_ptr<EffectMaterial> m(read(serialise(s), table));
        EXPECT_EQ(m->sortPriority, priority);
    }
    // A count far beyond the data is refused before anything is allocated.
    std::vector<u8> huge = whole;
    // Adds up what serialise writes before the technique count: name length and "table", priority,
    // flag byte, target kind, 3 and 16 zeros, then the sampler count, the name length, the 14
    // letters of "diffuseSampler", its pair count and two pairs of 8 bytes. The sum is 73.
    const size_t techniqueCount = 4 + 5 + 4 + 1 + 1 + 3 + 16 + 4 + 1 + 14 + 4 + 16;
    // The count is big-endian, so this is its highest byte and 3 becomes 0x7F000003.
    huge[techniqueCount] = 0x7F;
    EXPECT_THROW(delete read(huge, table), SceneLoadError);
}

TEST(ProgramCode, EqualBytesShareOneEntryCountedPerUse)
{
    const u8 a[] = {1, 2, 3, 4, 5};
    const u8 copy[] = {1, 2, 3, 4, 5};
    const u8 b[] = {9, 9, 9, 9, 9};
    EXPECT_TRUE(qdShareProgramCode(a, 0).empty());
    const ProgramCode x = qdShareProgramCode(a, 5);
    const ProgramCode y = qdShareProgramCode(copy, 5);
    EXPECT_EQ(x.bytes, y.bytes);
    // The table keeps its own copy, so a caller's buffer may go away after sharing.
    EXPECT_NE(x.bytes, a);
    EXPECT_EQ(qdProgramCodeUses(x), 2);
    // Taken while the entry is in use, so an equal count further down shows that the new program
    // took no additional one.
    const s32 entries = qdProgramCodeEntries();
    qdReleaseProgramCode(y);
    EXPECT_EQ(qdProgramCodeUses(x), 1);
    qdReleaseProgramCode(x);
    // Both uses are given back by now, so the question is put with the test's own array of equal
    // bytes instead of x.
    EXPECT_EQ(qdProgramCodeUses(ProgramCode{copy, 5}), 0);
    // The emptied entry is reused by the next new program.
    const ProgramCode z = qdShareProgramCode(b, 5);
    EXPECT_EQ(qdProgramCodeEntries(), entries);
    EXPECT_EQ(qdProgramCodeUses(z), 1);
    qdReleaseProgramCode(z);
    // The death check runs the release in a child process, so the table of this process is not
    // touched by it.
    EXPECT_DEATH(qdReleaseProgramCode(ProgramCode{b, 5}), "does not hold");
}

TEST(EffectMaterial, ACloneHoldsItsOwnProgramUses)
{
    Model model;
    const s32 vp = model.addProgram({10, 11, 12}, {});
    const s32 pp = model.addProgram({20, 21}, {});
    const s32 states = model.addStates({});
    MaterialSpec s;
    TechniqueSpec t;
    t.name = "t";
    t.passes = {{"p", u32(vp), u32(pp), u32(states)}};
    s.techniques = {t};
    s.parameters = {{"diffuse", 2, true, {1, 2, 3, 4}, ""}};
    EffectMaterial* m = model.load(s);
    // Loading has bound the pass, which gave it these shared bytes and counts as one use.
    const ProgramCode code = m->techniques[0].passes[0].vertexProgram;
    EXPECT_EQ(qdProgramCodeUses(code), 1);
    EffectMaterial* c = m->clone();
    EXPECT_EQ(qdProgramCodeUses(code), 2);
    EXPECT_EQ(c->techniques[0].passes[0].vertexProgram.bytes, code.bytes);
    EXPECT_EQ(c->flags & EffectMaterial::kFlagParametersChanged, EffectMaterial::kFlagParametersChanged);
    EXPECT_EQ(c->passStateHash, m->passStateHash);
    // The clone does not take over a registry slot from its source.
    EXPECT_EQ(c->registrySlot, -1);
    EXPECT_TRUE(EffectMaterial::sameState(*m, *c));
    EXPECT_TRUE(EffectMaterial::equalParameterValues(*m, *c));
    m->release();
    EXPECT_EQ(qdProgramCodeUses(code), 1);
    // The original is gone, and the bytes are still readable because the clone's own use keeps the
    // entry alive.
    EXPECT_EQ(c->techniques[0].passes[0].vertexProgram.bytes[2], 12);
    delete c;
    // The temporary vector lives until the whole expression ends, so its pointer is valid during
    // the call.
    EXPECT_EQ(qdProgramCodeUses(ProgramCode{std::vector<u8>{10, 11, 12}.data(), 3}), 0);
}

TEST(EffectMaterial, GroupingFollowsPassStateAndParameterValues)
{
    Model model;
    const s32 vp = model.addProgram({1, 2, 3}, {constant("diffuse", 3, 0)});
    const s32 pp = model.addProgram({4, 5}, {});
    const s32 states = model.addStates({{1, 1}});
    MaterialSpec s;
    TechniqueSpec t;
    t.name = "t";
    t.passes = {{"p", u32(vp), u32(pp), u32(states)}};
    s.techniques = {t};
    s.parameters = {{"diffuse", 2, true, {1, 2, 3, 4}, ""}};
    EffectMaterial* a = model.load(s);
    EffectMaterial* b = model.load(s);
    EXPECT_TRUE(EffectMaterial::sameState(*a, *b));
    EXPECT_EQ(a->passStateHash, b->passStateHash);
    // Called for its effect: it brings parameterHash up to date and clears the changed bit.
    a->stateKeyFor();
    EXPECT_EQ(a->flags & EffectMaterial::kFlagParametersChanged, 0u);
    const u32 hash = a->parameterHash;
    // A float set to its own value changes nothing; three floats always mark.
    float same;
    // The words 1 to 4 are raw bits, not the floats 1.0 to 4.0, so the exact value is copied out
    // bit by bit.
    std::memcpy(&same, &a->parameters[0].value[0], 4);
    a->setFloat(0, same);
    EXPECT_EQ(a->flags & EffectMaterial::kFlagParametersChanged, 0u);
    const float v[3] = {9, 9, 9};
    a->setPoint3(0, v);
    EXPECT_NE(a->flags & EffectMaterial::kFlagParametersChanged, 0u);
    a->stateKeyFor();
    EXPECT_NE(a->parameterHash, hash);
    EXPECT_FALSE(EffectMaterial::equalParameterValues(*a, *b));
    // Sort priority through the animatable's negative property.
    a->setFloat(-1, 2.5f);
    EXPECT_EQ(a->sortPriority, 3);
    a->setFloat(-1, -2.5f);
    EXPECT_EQ(a->sortPriority, -2);
    // Kept within what the render list's key holds; not a number changes
    // nothing.
    a->setFloat(-1, 1e30f);
    EXPECT_EQ(a->sortPriority, EffectMaterial::kMaxSortPriority);
    a->setFloat(-1, -1e30f);
    EXPECT_EQ(a->sortPriority, EffectMaterial::kMinSortPriority);
    // Infinity is ignored like NaN and not clamped to the maximum, so the minimum set just before
    // must still stand.
    a->setFloat(-1, std::numeric_limits<float>::infinity());
    a->setFloat(-1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(a->sortPriority, EffectMaterial::kMinSortPriority);
    a->setFloat(-1, -2.5f);
    // A different interned expanded source is never grouped.
    b->expandedSource.assign("x", 1);
    EXPECT_FALSE(EffectMaterial::sameState(*a, *b));
    a->release();
    b->release();
}

// Reading accepts positions it cannot check, and binding is where they are refused. Each case
// repairs the one before, so a single bad position is left to cause the throw.
TEST(EffectMaterial, BindingRefusesPositionsOutsideTheCollections)
{
    Model model;
    model.addProgram({1}, {});
    model.addStates({});
    MaterialSpec s;
    TechniqueSpec t;
    t.name = "t";
    t.passes = {{"p", 0, 5, 0}};
    s.techniques = {t};
    EXPECT_THROW(model.load(s), SceneLoadError);
    s.techniques[0].passes[0] = {"p", 0, 0, 0};
    s.sourceBlob = 7;
    EXPECT_THROW(model.load(s), SceneLoadError);
    s.sourceBlob = -1;
    s.parameters = {{"lightDir", 9, true, {3}, ""}};
    EXPECT_THROW(model.load(s), SceneLoadError);
    // A table without program or blob collections. The read stands outside the throw check, so it
    // has to succeed, and only the bind may fail.
    Fp::ObjectTable bare;
    const std::vector<u8> bytes = serialise(s);
    MemoryInputStream in(bytes.data(), s32(bytes.size()));
    EffectMaterial m(in, bare);
    EXPECT_THROW(m.bindToModel(bare), SceneLoadError);
}

} // namespace
} // namespace MaterialTest
