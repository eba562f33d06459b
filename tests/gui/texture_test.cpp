// GUI textures handed to the loader's upload list, and swapped into and out
// of a GUI model's "textureSampler" parameter.
#include "engine/core/display.h"
#include "engine/material/effect_material.h"
#include "engine/render/display_manager.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/model/model.h"
#include "engine/scene/renderable.h"
#include "gui/framework/gui.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/resources.h"
#include "gui/framework/texture.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>

using Qd::qdStringFromText;

namespace {

// The GUI started from the demo's start-up file on the recording device.
struct TextureGui {
    TextureGui()
    {
        guitest::useDefaultFiles();
        cClassRTIBase::RegisterAll();
        Qd::DisplayManager::Hooks hooks;
        hooks.sleepMs = [](Qd::u32) {};
        display = std::make_unique<Qd::Display>(std::make_unique<Qd::OsHeadlessWindow>(64, 32));
        EXPECT_TRUE(dm.create(system, *display, 64, 32, 0, nullptr, nullptr, hooks));
        holder = new cTEVGUIParamHolder();
        holder->device = dm.renderDevice();
        GUI::guiInstance().Init(holder);
    }
    ~TextureGui()
    {
        GUI::guiInstance().Shutdown();
        dm.destroy();
    }
    Qd::RenderDevice& device() { return *dm.renderDevice(); }
    // A node of the GUI's table model whose first surface samples a texture.
    Qd::Fp::Space* samplingNode()
    {
        cGUIResourceSet& res = GUI::guiInstance().Resources();
        res.LoadPending();
        for (auto& m : res.Models()) {
            if (!m.model)
                continue;
            for (Qd::s32 i = 0; i < m.model->nodes.count(); ++i) {
                Qd::Fp::Space* n = m.model->nodes[i];
                Qd::Fp::Renderable* r = n ? n->renderable() : nullptr;
                auto* e = r && r->getSurfaceCount() > 0 ? dynamic_cast<Qd::EffectMaterial*>(r->getSurface(0)->getMaterial()) : nullptr;
                if (e && e->findParameter(qdStringFromText("textureSampler")) >= 0)
                    return n;
            }
        }
        return nullptr;
    }
    Qd::Fp::Space* plainNode()
    {
        cGUIResourceSet& res = GUI::guiInstance().Resources();
        for (auto& m : res.Models())
            for (Qd::s32 i = 0; m.model && i < m.model->nodes.count(); ++i) {
                Qd::Fp::Space* n = m.model->nodes[i];
                Qd::Fp::Renderable* r = n ? n->renderable() : nullptr;
                auto* e = r && r->getSurfaceCount() > 0 ? dynamic_cast<Qd::EffectMaterial*>(r->getSurface(0)->getMaterial()) : nullptr;
                if (e && e->findParameter(qdStringFromText("textureSampler")) < 0)
                    return n;
            }
        return nullptr;
    }
    static Qd::EffectMaterial& materialOf(Qd::Fp::Space* n)
    {
        return *dynamic_cast<Qd::EffectMaterial*>(n->renderable()->getSurface(0)->getMaterial());
    }

    Qd::GpuRecordingSystem system;
    std::unique_ptr<Qd::Display> display;
    Qd::DisplayManager dm;
    cTEVGUIParamHolder* holder = nullptr;
};

// The loader makes the device copies; the handle stays off the managed list
// unless it is marked uploaded, and then its release drops the copy.
TEST(GuiTextureUpload, TheListGetsTheCacheEntrysTextureAndTheLoaderMakesOneCopyPerDisplay)
{
    TextureGui g;
    cGUIResourceSet& res = GUI::guiInstance().Resources();
    const Qd::s32 listed = res.Managed().Count();
    GUI::cGUIUploadContext& upload = *g.holder->GetUploadContext();
    upload.device = &g.device();

    cGUIQDTexture t;
    t.Load(qdStringFromText("gui_counter_2.qdt"), false); // the start-up file's entry, already loaded
    ASSERT_GE(t.cacheSlot, 0);
    ASSERT_EQ(t.engineTexture, nullptr);
    t.AddToUploadList(upload);
    ASSERT_NE(t.engineTexture, nullptr);
    ASSERT_EQ(upload.textures.size(), 1u);
    EXPECT_EQ(upload.textures[0], t.engineTexture);
    EXPECT_EQ(upload.uploaded[0], 0);
    EXPECT_FALSE(t.uploaded);
    EXPECT_FALSE(t.listed);
    EXPECT_EQ(res.Managed().Count(), listed);

    const Qd::s32 slot = t.engineTexture->slot;
    const Qd::s32 before = g.device().textureEntry(slot).state;
    upload.Upload(g.device(), 0);
    upload.Upload(g.device(), 0); // this display has it: nothing more
    EXPECT_EQ(g.device().textureEntry(slot).state, before + 1);
    EXPECT_EQ(upload.uploaded[0], 1);
    upload.Upload(g.device(), 1);
    EXPECT_EQ(upload.uploaded[0], 3);
    upload.ReleaseDevice(g.device(), 1);
    upload.ReleaseDevice(g.device(), 0);
    EXPECT_EQ(g.device().textureEntry(slot).state, before);

    // The variant: the handle owns the copy the loader makes.
    cGUIQDTexture owns;
    owns.Load(qdStringFromText("gui_counter_3.qdt"), false);
    owns.AddToUploadList(upload, true);
    EXPECT_TRUE(owns.uploaded);
    upload.Upload(g.device(), 0);
    const Qd::s32 ownSlot = owns.engineTexture->slot;
    const Qd::s32 withCopy = g.device().textureEntry(ownSlot).state;
    owns.Release();
    EXPECT_EQ(g.device().textureEntry(ownSlot).state, withCopy - 1);
    upload.Clear();
    EXPECT_TRUE(upload.textures.empty());

    // Nothing to hand over: the list stays as it was.
    cGUIQDTexture empty;
    empty.AddToUploadList(upload);
    EXPECT_TRUE(upload.textures.empty());
}

TEST(GuiTextureCache, TexturesAreTakenFromTheCacheByNameAndAnUncachedNameIsRefused)
{
    TextureGui g;
    const char* name = "data_steam/gui.qdp|gui_counter_1.qdt";
    cGUIQDTexture fromCache;
    ASSERT_TRUE(fromCache.LoadFromCache(qdStringFromText(name)));
    ASSERT_NE(fromCache.engineTexture, nullptr);
    EXPECT_EQ(fromCache.cacheSlot, Qd::qdTextureCache().find(qdStringFromText(name)));
    EXPECT_FALSE(fromCache.uploaded);
    EXPECT_FALSE(fromCache.listed);

    cGUIQDTexture set;
    ASSERT_TRUE(set.SetFromCachedTexture(qdStringFromText(name)));
    EXPECT_EQ(set.engineTexture, fromCache.engineTexture);
    EXPECT_TRUE(set.uploaded);
    EXPECT_TRUE(set.listed);
    EXPECT_EQ(set.engineTexture->referenceCount(), 3); // the cache and both handles

    EXPECT_FALSE(set.SetFromCachedTexture(qdStringFromText("data_steam/gui.qdp|none.qdt")));
    EXPECT_FALSE(fromCache.LoadFromCache(qdStringFromText("none.qdt")));
    EXPECT_EQ(set.engineTexture, fromCache.engineTexture); // unchanged
    EXPECT_GE(fromCache.cacheSlot, 0);
}

TEST(GuiTextureMaterial, ApplyAndTakeSwapTheSamplersTextureAndMarkOnlyARealChange)
{
    TextureGui g;
    Qd::Fp::Space* node = g.samplingNode();
    ASSERT_NE(node, nullptr);
    Qd::EffectMaterial& m = TextureGui::materialOf(node);
    const Qd::s32 i = m.parameterIndex(qdStringFromText("textureSampler"));

    cGUIQDTexture counter;
    counter.Load(qdStringFromText("gui_counter_1.qdt"), true);
    ASSERT_NE(counter.engineTexture, nullptr);
    const Qd::s32 held = counter.engineTexture->referenceCount();
    m.updateParameterHash(); // clears the changed marks
    ASSERT_TRUE(counter.ApplyToMaterial(0, node));
    EXPECT_EQ(m.parameterAt(i).texture, counter.engineTexture);
    EXPECT_EQ(counter.engineTexture->referenceCount(), held + 1);
    EXPECT_TRUE(m.flags & Qd::EffectMaterial::kFlagParametersChanged);
    EXPECT_TRUE(m.parameterAt(i).changed);

    // The texture it already holds: no change, no mark.
    m.updateParameterHash();
    ASSERT_TRUE(counter.ApplyToMaterial(0, node));
    EXPECT_FALSE(m.flags & Qd::EffectMaterial::kFlagParametersChanged);
    EXPECT_FALSE(m.parameterAt(i).changed);
    EXPECT_EQ(counter.engineTexture->referenceCount(), held + 1);

    cGUIQDTexture taken;
    ASSERT_TRUE(taken.TakeFromMaterial(0, node));
    EXPECT_EQ(taken.engineTexture, counter.engineTexture);
    EXPECT_EQ(counter.engineTexture->referenceCount(), held + 2);
    taken.Release();

    // The old texture goes when another is applied.
    cGUIQDTexture other;
    other.Load(qdStringFromText("gui_counter_3.qdt"), true);
    ASSERT_TRUE(other.ApplyToMaterial(0, node));
    EXPECT_EQ(m.parameterAt(i).texture, other.engineTexture);
    EXPECT_EQ(counter.engineTexture->referenceCount(), held);

    // A surface whose material samples nothing, a surface past the mesh, no
    // object: refused, nothing changed.
    Qd::Fp::Space* plain = g.plainNode();
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(counter.ApplyToMaterial(0, plain));
    EXPECT_FALSE(counter.ApplyToMaterial(99, node));
    EXPECT_FALSE(taken.TakeFromMaterial(0, nullptr));
    EXPECT_EQ(taken.engineTexture, nullptr);
    EXPECT_EQ(m.parameterAt(i).texture, other.engineTexture);
    EXPECT_EQ(m.findParameter(qdStringFromText("noSuchParameter")), -1);
}

} // namespace

namespace {

// Made by code: the texture is in the cache with its device copy, and the
// entries named but not loaded yet are loaded with it.
TEST(GuiTextureData, CreatingTheTextureLoadsTheCachesPendingEntries)
{
    TextureGui g;
    Qd::TextureCache& cache = Qd::qdTextureCache();
    const Qd::s32 pending = cache.acquire(qdStringFromText("data_steam/gui.qdp|not_packed.qdt"));
    ASSERT_FALSE(cache.hasTexture(pending));
    auto* data = new cGUIQDTextureData();
    data->CreateTexture(8, 2);
    ASSERT_NE(data->texture, nullptr);
    EXPECT_EQ(cache.findByTexture(data->texture), data->texture->slot);
    EXPECT_TRUE(data->deviceCreated);
    EXPECT_NE(g.device().deviceTexture(data->texture->slot), nullptr);
    EXPECT_TRUE(cache.hasTexture(pending)); // a file that is not there shows the missing texture
    const Qd::s32 slot = data->texture->slot;
    data->Release();
    EXPECT_EQ(g.device().deviceTexture(slot), nullptr);
    cache.remove(pending);
}

} // namespace
