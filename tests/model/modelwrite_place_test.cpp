// modelwrite's place statement on a text with an emitter: the emitter is
// named and bound to a material as the placed text's other nodes are, so two
// placements of one text give two emitters of their own names.
#include <gtest/gtest.h>

#include "engine/material/effect_material.h"
#include "engine/scene/effects/particle_emitter.h"
#include "engine/scene/model/model.h"
#include "model_test_support.h"
#include "tools/modeldump/model_extract.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using namespace Qd;

// Binary mode keeps the bytes as they are on disk, which the byte comparisons below rely on. A
// file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the
// modelwrite process started later sees the whole text.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A fresh folder for one test, removed with its contents when the test leaves scope, also after a
// failed ASSERT. If it cannot be made, path is empty, which each test checks first.
struct Folder {
    std::string path;
    Folder()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/kv_modelwrite_XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~Folder()
    {
        // With an error code, remove_all reports a file system failure there instead of throwing
        // out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Names of the model's nodes, depth first.
void nodeNames(Fp::Space& s, std::vector<std::string>& out)
{
    // A node without a name still adds an empty entry, so the list keeps one entry per node and
    // its order can be compared.
    out.emplace_back(s.name.isNull() ? "" : std::string(s.name.data(), static_cast<size_t>(s.name.length())));
    for (Fp::Space* c = s.firstChild(); c != nullptr; c = c->nextSibling())
        nodeNames(*c, out);
}

TEST(ModelWritePlace, EmittersOfAPlacedTextTakeThePlacementsNamesAndMaterials)
{
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    // The material lines name the effect by file name alone, so a copy is put beside the texts.
    writeFile(dir.path + "/lit_diffuse.fx", readFile(KV_SOURCE_DIR "/data/tables/demo/models/lit_diffuse.fx"));
    writeFile(dir.path + "/spark.txt", "material lit spark lit_diffuse.fx 1 1 1\n"
                                       "mesh dot 0\n"
                                       "quad 0 0 0.01 0.01 0\n"
                                       "node spark_root - mesh dot\n"
                                       "emitter sparks spark_root 0 rate 50 seed 7\n");
    writeFile(dir.path + "/main.txt", "material lit base lit_diffuse.fx 0.5 0.5 0.5\n"
                                      "mesh floor 0\n"
                                      "quad 0 0 1 1 0\n"
                                      "node table - mesh floor\n"
                                      "node a table at 0.1 0 0\n"
                                      "place spark.txt a as left\n"
                                      "place spark.txt table\n"
                                      "emitter own table 0\n");
    const std::string out = dir.path + "/main.qdm";
    const std::string command = KV_BINARY_DIR "/tools/modelwrite " + dir.path + "/main.txt " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = readFile(out);
    const std::vector<ModelWrite::u8> bytes(text.begin(), text.end());
    Fp::Model model;
    ModelTest::load(model, bytes, "main.qdm");
    ASSERT_EQ(model.lastError(), "");

    // Emitter name -> material slot: the placed text's slot 0 is the
    // model's slot 1 (after the main text's own).
    std::map<std::string, u32> emitters;
    // Emitters sit in the model's mesh list among the ordinary meshes; the cast picks them out.
    for (s32 i = 0; i < model.meshes.count(); ++i)
        if (auto* e = dynamic_cast<Fp::ParticleEmitter*>(model.meshes[i]))
            emitters[std::string(e->name.data(), static_cast<size_t>(e->name.length()))] = e->materialIndex;
    // A placement with "as left" gives the prefix "left". One without a name joins its parent and
    // the placed root, so sparks becomes "table.spark_root.sparks". Both placements share slot 1,
    // so the placed text's material is not added twice.
    EXPECT_EQ(emitters, (std::map<std::string, u32>{{"left.sparks", 1}, {"table.spark_root.sparks", 1}, {"own", 0}}));
    ASSERT_NE(model.root, nullptr);
    std::vector<std::string> names;
    nodeNames(*model.root, names);
    EXPECT_EQ(names, (std::vector<std::string>{"table", "a", "left", "left.sparks", "table.spark_root",
                                               "table.spark_root.sparks", "own"}));
    // The model's own writer rewrites what it reads byte for byte.
    EXPECT_EQ(ModelWrite::write(ModelDump::extract(model)), bytes);
}

// A material's priority is stored as its sort priority; anything but a
// whole number in the loader's range is refused.
TEST(ModelWritePlace, MaterialPriorityIsWrittenAndBounded)
{
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    writeFile(dir.path + "/lit_diffuse.fx", readFile(KV_SOURCE_DIR "/data/tables/demo/models/lit_diffuse.fx"));
    // Both ends of the range, -8192 and 8191, are accepted and 8192 is just outside. The priority
    // may stand before or after a float parameter. In refused rows the last number is not looked
    // at.
    const struct {
        const char* words;
        bool ok;
        s32 priority;
    } cases[] = {
        {"", true, 0},
        {" priority -1", true, -1},
        {" float emissive 1 priority 8191", true, 8191},
        {" priority -8192 float emissive 0", true, -8192},
        {" priority 8192", false, 0},
        {" priority 1.5", false, 0},
        {" priority", false, 0},
        {" priority x", false, 0},
    };
    for (const auto& c : cases) {
        // The words are joined straight onto the material line, which is why each non-empty case
        // starts with a space.
        writeFile(dir.path + "/m.txt", std::string("material lit base lit_diffuse.fx 0.5 0.5 0.5") + c.words +
                                           "\nmesh floor 0\nquad 0 0 1 1 0\nnode table - mesh floor\n");
        const std::string out = dir.path + "/m.qdm";
        // The cases share one output name, so the last model is removed first; otherwise a run
        // that wrote nothing could be judged by an older file.
        std::filesystem::remove(out);
        const std::string command =
            KV_BINARY_DIR "/tools/modelwrite " + dir.path + "/m.txt " + out + " 2>/dev/null";
        // Exit status 0 must go with an accepted case and any other status with a refused one.
        ASSERT_EQ(std::system(command.c_str()) == 0, c.ok) << c.words;
        if (!c.ok)
            continue;
        const std::string text = readFile(out);
        Fp::Model model;
        ModelTest::load(model, std::vector<ModelWrite::u8>(text.begin(), text.end()), "m.qdm");
        ASSERT_EQ(model.lastError(), "") << c.words;
        // No TestMaterials object is alive here, so the record is read by the real creator and the
        // cast to EffectMaterial can succeed.
        auto* m = dynamic_cast<EffectMaterial*>(model.findMaterial(PureString("base", 4)));
        ASSERT_NE(m, nullptr) << c.words;
        EXPECT_EQ(m->sortPriority, c.priority) << c.words;
    }
}

// A lit material has its source's techniques, each with its passes, drawing
// itself for every variant, the annotated one flagged as the reflection's;
// the first is the default. The bound model rewrites byte for byte.
TEST(ModelWritePlace, MaterialTakesItsSourcesTechniques)
{
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    std::string fx = readFile(KV_SOURCE_DIR "/data/tables/demo/models/lit_diffuse.fx");
    // Everything from this technique to the end of the source is copied, so T0 has to be the last
    // technique for the count of two below to hold.
    const size_t at = fx.find("technique T0");
    ASSERT_NE(at, std::string::npos);
    const std::string tech = fx.substr(at);
    // Only T0's first line is replaced: the part kept starts at its line break, so Mirror gets the
    // same body and passes under its own name and annotation.
    fx += "\n" + std::string("technique Mirror < bool reflection = true; >") + tech.substr(tech.find('\n'));
    writeFile(dir.path + "/two.fx", fx);
    writeFile(dir.path + "/m.txt", "material lit base two.fx 0.5 0.5 0.5\nmesh floor 0\nquad 0 0 1 1 0\n"
                                   "node table - mesh floor\n");
    const std::string out = dir.path + "/m.qdm";
    const std::string command = KV_BINARY_DIR "/tools/modelwrite " + dir.path + "/m.txt " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = readFile(out);
    const std::vector<ModelWrite::u8> bytes(text.begin(), text.end());
    Fp::Model model;
    ModelTest::load(model, bytes, "m.qdm");
    ASSERT_EQ(model.lastError(), "");
    auto* m = dynamic_cast<EffectMaterial*>(model.findMaterial(PureString("base", 4)));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->techniques.size(), 2u);
    EXPECT_EQ(m->defaultTechnique, 0);
    const char* names[] = {"T0", "Mirror"};
    for (size_t t = 0; t < 2; ++t) {
        const EffectMaterial::Technique& k = m->techniques[t];
        EXPECT_EQ(std::string(k.name.data(), size_t(k.name.length())), names[t]);
        EXPECT_EQ(k.passes.size(), 1u);
        // Each variant entry holds a technique index. For T0 they must all be 0 and for Mirror all
        // 1, so neither technique hands a variant to the other.
        for (u8 v : k.variants)
            EXPECT_EQ(v, t);
        EXPECT_EQ((k.flags & EffectMaterial::kTechniqueReflection) != 0, t == 1) << names[t];
    }
    EXPECT_EQ(m->reflectionTechnique(), 1);
    // Extracting the loaded model and writing it again must give the tool's exact bytes, which
    // also covers fields that have no check of their own above.
    EXPECT_EQ(ModelWrite::write(ModelDump::extract(model)), bytes);
}

} // namespace
