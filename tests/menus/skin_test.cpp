// The GUI skins' load record: a selection with no handlers finishes at
// once, one with handlers loads on the "FileIO" queue and raises the
// skin-changed event when the job is handed back; a selection during a load
// waits for it; the colour blend and its configured defaults; the texture
// cross-fade to the demo table's skin and the release of its textures; the
// kept skins: a table shown again without a load or an allocation, their
// bounds, and what reads them again.
#include "tests/support/alloc_count.h"
#include "tests/support/wait_for.h"
#include "tests/gui/movie_fixture.h"
#include "game/menus/skin.h"

#include "engine/material/effect_material.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/material_registry.h"

#include "engine/io/file_system.h"
#include "gui/framework/rti.h"
#include "gui/framework/texture.h"
#include "table/catalogue/table_catalogue.h"
#include "table/util/text_list.h"
#include "game/flow/load_list.h"
#include "platform/job_manager.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct SkinEvents {
    std::vector<int> seen;
    static void on(void* self, int id) { static_cast<SkinEvents*>(self)->seen.push_back(id); }
};

struct SkinFixture : ::testing::Test {
    void SetUp() override
    {
        if (!cClassRTIBase::AllRegistered())
            cClassRTIBase::RegisterAll();
        static bool slots = (Qd::qdDefaultFileSystem->setStreamSlots(8), true);
        (void)slots;
        guiSkinChangedEvent().PushHandler(&events, &SkinEvents::on);
    }
    void TearDown() override
    {
        guiSkinChangedEvent().RemoveHandler(&events);
        guiReleaseSkinHandlers();
        ::unlink(path.c_str());
    }
    // A handler file with the colour changer.
    Qd::s32 loadHandlers(const char* text)
    {
        std::ofstream(path) << text;
        EXPECT_TRUE(Qd::qdDefaultFileSystem->exists(Qd::PureString(path.data(), static_cast<Qd::s32>(path.size())))) << path;
        return guiLoadSkinHandlers(Qd::PureString(path.data(), static_cast<Qd::s32>(path.size())));
    }
    // Steps until the skin load has settled.
    bool settle()
    {
        return kvtest::stepUntil(
            [] {
                PlatformLib::JobManager::Instance()->Update(0.0);
                guiPollSkinLoad();
                return guiSkinState().state == 0;
            },
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    }
    std::string path = ::testing::TempDir() + "kv_skin_handlers_" + std::to_string(::getpid()) + ".cfg";
    SkinEvents events;
};

} // namespace

TEST_F(SkinFixture, WithoutHandlersASelectionFinishesAtOnce)
{
    EXPECT_NE(guiLoadSkinHandlers(Qd::PureString("no/such/skin_handlers.cfg", 25)), 0);
    EXPECT_EQ(guiSkinState().handlerCount, 0);
    guiSelectSkin(3);
    EXPECT_EQ(events.seen, std::vector<int>{3});
    EXPECT_TRUE(guiIsSkinCurrent());
    // -1 starts no load.
    guiSelectSkin(-1);
    EXPECT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(guiSkinState().loaded, -1);
    // The set table loads at the next poll.
    guiSetSkinTable(4);
    guiPollSkinLoad();
    EXPECT_EQ(events.seen, (std::vector<int>{3, 4}));
    guiSetSkinTable(4);
    guiPollSkinLoad();
    EXPECT_EQ(events.seen.size(), 2u) << "the loaded table again changes nothing";
}

TEST_F(SkinFixture, ALoadRunsOnTheJobQueueAndALaterSelectionWaitsForIt)
{
    ASSERT_EQ(loadHandlers("Colors = { Class = \"cGUISkinColorChanger\" DefaultColor1 = 3368601 }\n"), 0);
    ASSERT_EQ(guiSkinState().handlerCount, 1);
    guiSelectSkin(7);
    EXPECT_EQ(guiSkinState().state, 1) << "loading";
    guiSelectSkin(8);
    guiSelectSkin(9);
    EXPECT_EQ(guiSkinState().requested, 9);
    ASSERT_TRUE(settle());
    // The running load ends with its own table; the next poll takes the last request.
    ASSERT_FALSE(events.seen.empty());
    EXPECT_EQ(events.seen.front(), 7);
    ASSERT_TRUE(settle());
    guiPollSkinLoad();
    ASSERT_TRUE(settle());
    EXPECT_EQ(events.seen.back(), 9);
    EXPECT_TRUE(guiIsSkinCurrent());
}

TEST(SkinColors, DefaultsFromTheirBytesAndABlendThatArrivesOnAllChannelsTogether)
{
    float rgb[3];
    cGUISkinColorChanger::FromRgb(0x336699, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.2f);
    EXPECT_FLOAT_EQ(rgb[1], 0.4f);
    EXPECT_FLOAT_EQ(rgb[2], 0.6f);
    cGUISkinColorChanger c;
    c.Init();
    c.target[0][0] = 0.0f; // 1 -> 0 on red, 1 -> 0.5 on green
    c.target[0][1] = 0.5f;
    c.Update(0.5f);
    EXPECT_FLOAT_EQ(c.current[0][0], 0.5f);
    EXPECT_FLOAT_EQ(c.current[0][1], 0.75f);
    c.Update(0.5f);
    EXPECT_FLOAT_EQ(c.current[0][0], 0.0f);
    EXPECT_FLOAT_EQ(c.current[0][1], 0.5f);
    // Closer than 0.001: no change.
    c.target[1][2] = 0.9995f;
    c.Update(1.0f);
    EXPECT_FLOAT_EQ(c.current[1][2], 1.0f);
    // A table the catalogue lacks blends to the defaults.
    c.SelectTable(12345);
    EXPECT_FLOAT_EQ(c.target[0][0], 1.0f);
}

TEST(SkinColors, TheBlendIsWrittenIntoTheRegisteredMaterialsThatCarryTheColours)
{
    auto material = [](const char* name, std::initializer_list<const char*> params) {
        auto* m = new Qd::EffectMaterial();
        m->name = Qd::InternedString(name, static_cast<Qd::s32>(std::strlen(name)));
        for (const char* p : params) {
            Qd::EffectMaterial::Parameter e;
            e.name = Qd::InternedString(p, static_cast<Qd::s32>(std::strlen(p)));
            e.type = 3;
            m->parameters.push_back(e);
        }
        return m;
    };
    Qd::EffectMaterial* both = material("gui_skin_panel", {"color", "skinColor1", "skinColor2"});
    Qd::EffectMaterial* second = material("gui_skin_band", {"skinColor2"});
    Qd::EffectMaterial* icon = material("gui_table_icon_back", {"skinColor1"});
    Qd::EffectMaterial* plain = material("gui_plain", {"color"});
    Qd::MaterialRegistry& registry = Qd::MaterialRegistry::global();
    for (Qd::EffectMaterial* m : {both, second, icon, plain}) {
        registry.insert(m);
        m->release(); // the registry's reference remains
    }
    cGUISkinColorChanger c;
    c.SetDefaultColor1(0x336699);
    c.SetDefaultColor2(0xFF0000);
    c.Init();
    c.Apply(true);
    ASSERT_EQ(c.materials.size(), 2u) << "the table icon's back and materials without the colours are left out";
    c.Update(0.016f);
    auto value = [](Qd::EffectMaterial* m, const char* p, int word) {
        return m->parameters[size_t(m->findParameter(Qd::qdStringFromText(p)))].valueFloat(word);
    };
    EXPECT_NEAR(value(both, "skinColor1", 0), 0.2f, 1e-5);
    EXPECT_NEAR(value(both, "skinColor1", 2), 0.6f, 1e-5);
    EXPECT_NEAR(value(both, "skinColor2", 0), 1.0f, 1e-5);
    EXPECT_NEAR(value(second, "skinColor2", 1), 0.0f, 1e-5);
    EXPECT_NEAR(value(icon, "skinColor1", 0), 0.0f, 1e-6) << "never written";
    c.Apply(true);
    EXPECT_EQ(c.materials.size(), 2u) << "a second scan lists them once";
    c.ReleaseMaterials();
    registry.purgeUnused();
}

namespace {

// A holder that records what the model changer hands it.
class RecordingHolder : public cGUISkinModelHolder {
public:
    cClassRTIBase* GetClassRTI() const override;
    void LoadBegin(Qd::s32 id, Qd::LoadList&, Qd::FileSystem&) override { calls += "begin" + std::to_string(id) + ";"; }
    void LoadRun(Qd::LoadList&, Qd::FileSystem&) override { calls += "run;"; }
    void LoadFinished(Qd::s32 id) override { calls += "finished" + std::to_string(id) + ";"; }
    void SelectTable(Qd::s32 id) override { calls += "select" + std::to_string(id) + ";"; }
    ~RecordingHolder() override { ++destroyed; }
    static std::string calls;
    static int destroyed;
};
std::string RecordingHolder::calls;
int RecordingHolder::destroyed = 0;
void registerHolder(tClassRTI& rti) { rti.AddParent(cGUISkinModelHolder::GetStaticClassRTI()); }
cRTIObjectRef createHolder() { return cRTIObjectRef{new RecordingHolder(), nullptr}; }
void destroyHolder(cRTIObjectRef& ref)
{
    delete static_cast<RecordingHolder*>(ref.object);
    ref.object = nullptr;
}
tClassRTI g_recordingHolderRti("SkinTestHolder", registerHolder, createHolder, destroyHolder);
cClassRTIBase* RecordingHolder::GetClassRTI() const { return &g_recordingHolderRti; }

} // namespace

TEST(SkinModels, AHolderIsMadeOnlyForATableWithASkinAndGetsItsLoadSteps)
{
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();
    tableCatalogClear();
    for (Qd::s32 i = 0; i < 2; ++i) {
        auto* t = new cTableInfoBase();
        t->tableId = 10 + i;
        t->kind = tableKindInstalled;
        t->record.skinPath = i == 0 ? "data_steam/tables/demo.qdp|skin/" : "";
        tableCatalog().entries.push_back(t);
    }
    Qd::LoadList list;
    cGUISkinModelChanger m;
    m.SetHolderClass(Qd::qdStringFromText("NoSuchHolder"));
    m.LoadBegin(10, list, *Qd::qdDefaultFileSystem);
    EXPECT_EQ(m.holder, nullptr) << "an unknown class makes no holder";

    m.SetHolderClass(Qd::qdStringFromText("SkinTestHolder"));
    RecordingHolder::calls.clear();
    RecordingHolder::destroyed = 0;
    m.LoadBegin(10, list, *Qd::qdDefaultFileSystem);
    ASSERT_NE(m.holder, nullptr);
    m.LoadRun(list, *Qd::qdDefaultFileSystem);
    m.LoadFinished(10);
    m.SelectTable(11);
    EXPECT_EQ(RecordingHolder::calls, "begin10;run;finished10;select11;");
    // A table without a skin path, or none: the holder goes, none is made.
    m.LoadBegin(11, list, *Qd::qdDefaultFileSystem);
    EXPECT_EQ(m.holder, nullptr);
    EXPECT_EQ(RecordingHolder::destroyed, 1);
    m.LoadBegin(-1, list, *Qd::qdDefaultFileSystem);
    EXPECT_EQ(m.holder, nullptr);
    tableCatalogClear();
}

namespace {

// A material laid out as the main menu's backdrop: three textures at 3..5,
// their weights at 6..8 (named "tw1".."tw3" unless told otherwise).
Qd::EffectMaterial* skinnableMaterial(const char* name, Qd::Texture* own, const char* thirdWeight = "tw3")
{
    auto* m = new Qd::EffectMaterial();
    m->name = Qd::InternedString(name, static_cast<Qd::s32>(std::strlen(name)));
    const char* names[] = {"lightDirection", "diffuseColor", "ambientColor", "tex1", "tex2", "tex3",
                           "tw1", "tw2", thirdWeight, "color"};
    const Qd::u32 types[] = {14, 2, 2, 8, 8, 8, 1, 1, 1, 2};
    for (int i = 0; i < 10; ++i) {
        Qd::EffectMaterial::Parameter p;
        p.name = Qd::InternedString(names[i], static_cast<Qd::s32>(std::strlen(names[i])));
        p.type = types[i];
        m->parameters.push_back(p);
    }
    m->setTextureParameter(3, own);
    return m;
}

constexpr const char* kTextureHandlers =
    "Textures = { Class = \"cGUISkinTextureChanger\" FirstTexture = 3 SecondTexture = 4 ThirdTexture = 5 "
    "FirstTextureW = 6 }\n";

// The built data: the GUI's own backdrop texture, the demo table's skin
// folder in its package, the installed-table scan that finds it.
struct SkinDataFixture : SkinFixture {
    void SetUp() override
    {
        SkinFixture::SetUp();
        KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/gui.qdp");
        // The scan loads the GUI's text list when none is loaded; later tests
        // expect the state they found.
        hadTexts = Qd::guiTextList != nullptr;
        scanned = true;
        tableCatalogStartupScan();
        installedTablesCommit();
        ASSERT_FALSE(installedTables.empty());
        demo = installedTables.front().tableId;
        own.Load(Qd::qdStringFromText("data_steam/gui.qdp|gui_skin_back.qdt"), true);
        ASSERT_NE(own.engineTexture, nullptr);
    }
    void TearDown() override
    {
        if (scanned) {
            tableCatalogTeardown();
            Qd::MaterialRegistry::global().purgeUnused();
            if (!hadTexts)
                Qd::textListsUnload();
        }
        SkinFixture::TearDown();
    }
    bool scanned = false;
    bool hadTexts = false;
    Qd::s32 demo = -1;
    cGUIQDTexture own;
};

} // namespace

TEST_F(SkinDataFixture, TheBackdropCrossFadesToTheDemoSkinAndBackInThirtyFourStepsAStep)
{
    EXPECT_NE(installedTables.front().skinPath.find("meta/skin/"), std::string::npos);
    Qd::EffectMaterial* back = skinnableMaterial("menuback", own.engineTexture);
    Qd::EffectMaterial* misnamed = skinnableMaterial("menuother", own.engineTexture, "weight3");
    Qd::MaterialRegistry& registry = Qd::MaterialRegistry::global();
    for (Qd::EffectMaterial* m : {back, misnamed}) {
        registry.insert(m);
        m->release();
    }
    ASSERT_EQ(loadHandlers(kTextureHandlers), 0);
    guiApplySkins();
    auto weight = [&](int slot) { return back->parameters[size_t(6 + slot)].valueFloat(0); };
    auto texture = [&](int slot) { return back->parameters[size_t(3 + slot)].texture; };
    EXPECT_EQ(texture(1), own.engineTexture) << "every slot shows the material's own texture at first";
    EXPECT_EQ(weight(0), 1.0f);
    EXPECT_EQ(misnamed->parameters[4].texture, nullptr) << "no \"tw3\": never skinned";

    guiSelectSkin(demo);
    ASSERT_TRUE(settle());
    ASSERT_EQ(events.seen.back(), demo);
    Qd::Texture* skin = texture(1);
    ASSERT_NE(skin, nullptr);
    ASSERT_NE(skin, own.engineTexture) << "the demo's skin texture of the same base name goes into slot 1";
    EXPECT_EQ(weight(1), 0.0f);
    // The fade: one step an update, whatever the frame time.
    int steps = 0;
    while (weight(1) < 1.0f && steps < 100) {
        guiUpdateSkinHandlers(steps % 2 ? 0.5f : 0.001f);
        ++steps;
    }
    EXPECT_EQ(steps, 34);
    EXPECT_EQ(weight(0), 0.0f);
    EXPECT_EQ(texture(1), skin);
    EXPECT_EQ(texture(2), own.engineTexture) << "the hidden slot shows the own texture again";

    // Selected again while shown: slot 1 stays the target, nothing fades.
    guiSelectSkin(demo);
    ASSERT_TRUE(settle());
    guiUpdateSkinHandlers(0.016f);
    EXPECT_EQ(texture(1), skin);
    EXPECT_EQ(weight(1), 1.0f);

    // A table no record knows has no skin: back to the own texture.
    guiSelectSkin(demo + 1000);
    ASSERT_TRUE(settle());
    steps = 0;
    while (weight(0) < 1.0f && steps < 100) {
        guiUpdateSkinHandlers(0.016f);
        ++steps;
    }
    EXPECT_EQ(steps, 34);
    EXPECT_EQ(weight(1), 0.0f);
    EXPECT_EQ(texture(1), own.engineTexture);

    guiReleaseSkinHandlers();
}

// The handlers' release as the game's shutdown runs it: the backdrop
// material (which outlives the GUI) shows its own texture again, the skin
// texture leaves the texture cache, and a load or an apply after the
// release reads nothing.
TEST_F(SkinDataFixture, TheSkinTexturesGoWithTheHandlersAndNothingReadsThemAfterwards)
{
    Qd::EffectMaterial* back = skinnableMaterial("menuback", own.engineTexture);
    Qd::MaterialRegistry& registry = Qd::MaterialRegistry::global();
    // The registry's count and the test's: the material outlives the handlers.
    registry.insert(back);
    ASSERT_EQ(loadHandlers(kTextureHandlers), 0);
    guiApplySkins();
    auto texture = [&](int slot) { return back->parameters[size_t(3 + slot)].texture; };
    auto weight = [&](int slot) { return back->parameters[size_t(6 + slot)].valueFloat(0); };
    guiSelectSkin(demo);
    ASSERT_TRUE(settle());
    for (int i = 0; i < 40; ++i)
        guiUpdateSkinHandlers(0.016f);
    Qd::Texture* skin = texture(1);
    ASSERT_NE(skin, own.engineTexture);
    ASSERT_EQ(weight(1), 1.0f);
    Qd::TextureCache& cache = Qd::qdTextureCache();
    const Qd::s32 slot = cache.findByTexture(skin);
    ASSERT_GE(slot, 0) << "the skin texture is the cache's while it is shown";
    const Qd::String name = cache.nameAt(slot);

    guiReleaseSkinHandlers();
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(texture(s), own.engineTexture) << "slot " << s << " shows the material's own texture";
    EXPECT_EQ(weight(0), 1.0f);
    EXPECT_EQ(weight(1), 0.0f);
    EXPECT_LT(cache.find(Qd::PureString(name.data, name.length)), 0) << "the skin texture left the cache";

    // A changer let go of reads no load and lists no material any more.
    cGUISkinTextureChanger late;
    late.firstTexture = 3;
    late.secondTexture = 4;
    late.thirdTexture = 5;
    late.firstTextureW = 6;
    late.DropTextures();
    late.Apply(true);
    EXPECT_TRUE(late.entries.empty());
    late.pendingNames.push_back(std::string(name.data, static_cast<size_t>(name.length)));
    late.LoadFinished(demo);
    EXPECT_EQ(late.shown, nullptr);
    EXPECT_TRUE(late.kept.empty());

    back->release();
}

namespace {

// The demo's record again under another id: tables with a skin folder each.
Qd::s32 addSkinnedTable(Qd::s32 id)
{
    TableRecord copy = installedTables.front();
    copy.tableId = id;
    installedTables.push_back(copy);
    return id;
}

// The load steps as the job runs them.
void loadInto(cGUISkinTextureChanger& c, Qd::s32 table)
{
    Qd::LoadList list;
    c.LoadBegin(table, list, *Qd::qdDefaultFileSystem);
    c.LoadRun(list, *Qd::qdDefaultFileSystem);
    c.LoadFinished(table);
}

} // namespace

// The focus moving on the collection: the first visit of a skinned table
// loads it on the job queue; coming back to it shows the kept skin at once
// (the event with its id, the same texture fading in), with no job and no
// allocation; a table with no skin folder needs no load either.
TEST_F(SkinDataFixture, ATableShownAgainTakesItsKeptSkinWithNoLoadAndNoAllocation)
{
    Qd::EffectMaterial* back = skinnableMaterial("menuback", own.engineTexture);
    Qd::MaterialRegistry::global().insert(back);
    back->release();
    const std::string handlers = std::string(kTextureHandlers) +
                                 "Colors = { Class = \"cGUISkinColorChanger\" DefaultColor1 = 3368601 }\n";
    ASSERT_EQ(loadHandlers(handlers.c_str()), 0);
    guiApplySkins();
    auto weight = [&](int slot) { return back->parameters[size_t(6 + slot)].valueFloat(0); };
    auto texture = [&](int slot) { return back->parameters[size_t(3 + slot)].texture; };
    auto fadeIn = [&](int slot) {
        for (int i = 0; i < 40; ++i)
            guiUpdateSkinHandlers(0.016f);
        return weight(slot);
    };
    events.seen.reserve(16);
    guiSetSkinTable(-1); // the record starts at table 0, which may be the demo's
    guiPollSkinLoad();

    guiSetSkinTable(demo);
    guiPollSkinLoad();
    EXPECT_EQ(guiSkinState().state, 1) << "the first visit loads";
    ASSERT_TRUE(settle());
    ASSERT_EQ(events.seen.back(), demo);
    Qd::Texture* skin = texture(1);
    ASSERT_NE(skin, own.engineTexture);
    EXPECT_EQ(fadeIn(1), 1.0f);

    const Qd::s32 bare = demo + 1000; // no record: no skin folder
    guiSetSkinTable(bare);
    guiPollSkinLoad();
    EXPECT_EQ(guiSkinState().state, 0) << "no folder, no load";
    EXPECT_EQ(events.seen.back(), bare);
    EXPECT_EQ(fadeIn(0), 1.0f);

    const kvtest::AllocMeter meter;
    guiSetSkinTable(demo);
    guiPollSkinLoad();
    for (int i = 0; i < 40; ++i)
        guiUpdateSkinHandlers(0.016f);
    EXPECT_EQ(meter.count(), 0u);
    EXPECT_TRUE(guiIsSkinCurrent()) << "shown at once, no job";
    EXPECT_EQ(events.seen.back(), demo);
    int target = 1;
    while (target < 3 && texture(target) != skin)
        ++target;
    ASSERT_LT(target, 3) << "the kept texture, not a copy read again";
    EXPECT_EQ(weight(target), 1.0f);
    EXPECT_EQ(weight(0), 0.0f);

    // A selection (a refresh, the catalogue changed) reads the folder again.
    guiSelectSkin(demo);
    EXPECT_EQ(guiSkinState().state, 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(events.seen.back(), demo);
    EXPECT_EQ(texture(target), skin) << "the same files: what is shown stays";
    guiReleaseSkinHandlers();
}

// Kept skins are bounded by count and by their textures' memory, the least
// recently shown going first; the shown one always stays.
TEST_F(SkinDataFixture, TheKeptSkinsAreBoundedAndTheLeastRecentlyShownGoesFirst)
{
    const size_t tables = installedTables.size();
    cGUISkinTextureChanger c;
    c.firstTexture = 3;
    c.secondTexture = 4;
    c.thirdTexture = 5;
    c.firstTextureW = 6;
    std::vector<Qd::s32> ids;
    for (size_t i = 0; i < cGUISkinTextureChanger::kKeptSkins + 3; ++i)
        ids.push_back(addSkinnedTable(demo + 100 + static_cast<Qd::s32>(i)));
    for (Qd::s32 id : ids) {
        EXPECT_FALSE(c.Keeps(id));
        loadInto(c, id);
        ASSERT_NE(c.shown, nullptr);
        EXPECT_EQ(c.shown->tableId, id);
        EXPECT_LE(c.kept.size(), cGUISkinTextureChanger::kKeptSkins);
    }
    const Qd::s64 one = c.shown->bytes;
    EXPECT_GT(one, 0) << "the textures' memory is counted";
    EXPECT_FALSE(c.Keeps(ids[0])) << "the oldest went";
    EXPECT_TRUE(c.Keeps(ids[3]));
    // Shown again, ids[3] is the most recent: the next load drops ids[4].
    c.ShowKept(ids[3]);
    loadInto(c, ids[0]);
    EXPECT_TRUE(c.Keeps(ids[3]));
    EXPECT_FALSE(c.Keeps(ids[4]));

    c.keptBytesLimit = 2 * one + one / 2;
    loadInto(c, ids[1]);
    EXPECT_EQ(c.kept.size(), 2u);
    EXPECT_LE(c.KeptBytes(), c.keptBytesLimit);
    EXPECT_TRUE(c.Keeps(ids[1]) && c.Keeps(ids[0]));
    c.keptBytesLimit = 0;
    loadInto(c, ids[2]);
    ASSERT_EQ(c.kept.size(), 1u) << "over the limit, the shown skin stays";
    EXPECT_EQ(c.kept.front(), c.shown);
    c.DropTextures();
    installedTables.resize(tables);
}

// What reads a kept skin again: a folder the catalogue names differently
// now (a downloaded table), a forget (a refresh); a folder that is gone
// needs no load and shows no skin.
TEST_F(SkinDataFixture, AChangedFolderOrAForgetReadsTheSkinAgain)
{
    const size_t tables = installedTables.size();
    cGUISkinTextureChanger c;
    c.firstTexture = 3;
    c.secondTexture = 4;
    c.thirdTexture = 5;
    c.firstTextureW = 6;
    const Qd::s32 other = addSkinnedTable(demo + 100);
    loadInto(c, other);
    loadInto(c, demo);
    ASSERT_TRUE(c.Keeps(other) && c.Keeps(demo));

    installedTables.back().skinPath += "skin2/";
    EXPECT_FALSE(c.Keeps(other)) << "the folder changed";
    loadInto(c, other);
    EXPECT_EQ(c.shown->path, installedTables.back().skinPath);
    EXPECT_EQ(c.kept.size(), 2u) << "the table's earlier copy went";
    EXPECT_TRUE(c.shown->byBase.empty()) << "no such folder: no textures";

    installedTables.back().skinPath.clear();
    EXPECT_TRUE(c.Keeps(other)) << "no folder: nothing to load";
    c.ShowKept(other);
    EXPECT_EQ(c.shown, nullptr);

    c.ShowKept(demo);
    ASSERT_NE(c.shown, nullptr);
    c.Forget();
    EXPECT_EQ(c.kept.size(), 1u) << "only the shown skin stays";
    EXPECT_FALSE(c.Keeps(demo)) << "and is read at its next selection";
    loadInto(c, demo);
    EXPECT_TRUE(c.Keeps(demo));
    EXPECT_EQ(c.kept.size(), 1u);
    c.DropTextures();
    installedTables.resize(tables);
}

namespace {

// The GUI started on the recording device, its managed list an owner of the
// display manager's device objects as in the game.
struct SkinDeviceFixture : SkinDataFixture {
    void SetUp() override
    {
        ASSERT_TRUE(gui.start(system, std::make_unique<Qd::OsHeadlessWindow>(64, 32), 64, 32));
        gui.dm.addOwner(&gui.resources().Managed());
        SkinDataFixture::SetUp();
    }
    void TearDown() override
    {
        SkinDataFixture::TearDown();
        gui.dm.removeOwner(&gui.resources().Managed());
    }
    // Every texture of every kept skin on the device (on) or off it.
    static bool onDevice(const cGUISkinTextureChanger& c, Qd::RenderDevice& d, bool on)
    {
        size_t seen = 0;
        for (const cGUISkinTextureChanger::Skin* k : c.kept)
            for (const cGUIQDTexture* t : k->textures) {
                if (!t->engineTexture || (t->uploaded != 0) != on ||
                    (d.deviceTexture(t->engineTexture->slot) != nullptr) != on)
                    return false;
                ++seen;
            }
        return seen > 0;
    }
    Qd::GpuRecordingSystem system;
    guitest::DemoMovieFixture gui;
};

} // namespace

// A device reset drops and re-makes the device copies of every kept skin,
// shown or not, with the GUI's other textures: a kept skin shown after the
// reset needs no load.
TEST_F(SkinDeviceFixture, AResetRemakesEveryKeptSkinOnTheDevice)
{
    const size_t tables = installedTables.size();
    cGUISkinTextureChanger c;
    c.firstTexture = 3;
    c.secondTexture = 4;
    c.thirdTexture = 5;
    c.firstTextureW = 6;
    const Qd::s32 other = addSkinnedTable(demo + 100);
    loadInto(c, demo);
    loadInto(c, other);
    ASSERT_EQ(c.kept.size(), 2u);
    Qd::RenderDevice& device = *gui.dm.renderDevice();
    EXPECT_TRUE(onDevice(c, device, true));

    struct Spy : Qd::DeviceObjectOwner {
        void releaseDeviceObjects(Qd::RenderDevice& d) override { lost = onDevice(*c, d, false); }
        void createDeviceObjects(Qd::RenderDevice& d) override { restored = onDevice(*c, d, true); }
        const cGUISkinTextureChanger* c = nullptr;
        bool lost = false, restored = false;
    } spy;
    spy.c = &c;
    gui.dm.addOwner(&spy); // after the GUI's list
    system.lastDevice()->injectLoss(true);
    gui.dm.presentFrame();
    gui.dm.removeOwner(&spy);
    EXPECT_EQ(gui.dm.lost, 0);
    EXPECT_TRUE(spy.lost) << "the kept skins' copies went with the device";
    EXPECT_TRUE(spy.restored) << "and came back with it";
    EXPECT_TRUE(c.Keeps(demo));
    c.ShowKept(demo);
    EXPECT_EQ(c.shown, c.KeptSkin(demo));
    c.DropTextures();
    installedTables.resize(tables);
}

// The colour changer reads the table's colours through a counted catalogue
// reference on every selection: it lets go of it again.
TEST(SkinColors, TheChangerLetsGoOfTheCatalogueEntryItReads)
{
    tableCatalogClear();
    auto* entry = new cTableInfoBase();
    entry->tableId = 10;
    entry->kind = tableKindInstalled;
    tableCatalog().entries.push_back(entry);
    const Qd::s32 count = entry->referenceCount;
    cGUISkinColorChanger c;
    c.Init();
    for (int i = 0; i < 3; ++i) {
        c.SelectTable(10);
        c.ShowKept(10);
    }
    EXPECT_EQ(entry->referenceCount, count);
    tableCatalogClear();
}
