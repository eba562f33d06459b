#include "engine/core/display.h"
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/render/display_manager.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/model/model.h"
#include "gui/framework/gui.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/resources.h"
#include "gui/framework/texture.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>

using Qd::PureString;
using Qd::qdStringFromText;

namespace {

// A display manager over the recording device; the GUI's holder hands its
// device to the GUI resources.
struct GuiDevice {
    GuiDevice()
    {
        guitest::useDefaultFiles();
        cClassRTIBase::RegisterAll();
        Qd::DisplayManager::Hooks hooks;
        hooks.sleepMs = [](Qd::u32) {};
        display = std::make_unique<Qd::Display>(std::make_unique<Qd::OsHeadlessWindow>(64, 32));
        EXPECT_TRUE(dm.create(system, *display, 64, 32, 0, nullptr, nullptr, hooks));
    }
    ~GuiDevice()
    {
        if (GUI::guiInstance().ParamHolder())
            GUI::guiInstance().Shutdown();
        dm.destroy();
    }
    // Starts the GUI from the demo's start-up file on this device.
    cTEVGUIParamHolder& start()
    {
        auto* holder = new cTEVGUIParamHolder();
        holder->device = dm.renderDevice();
        GUI::guiInstance().Init(holder);
        return *holder;
    }
    Qd::RenderDevice& device() { return *dm.renderDevice(); }
    bool onDevice(const cGUIQDTexture& t) { return t.engineTexture && device().deviceTexture(t.engineTexture->slot) != nullptr; }

    Qd::GpuRecordingSystem system;
    std::unique_ptr<Qd::Display> display;
    Qd::DisplayManager dm;
};

TEST(GuiTexture, TwoTexturesShareOneCacheEntryAndTheLastEvictsIt)
{
    GuiDevice d;
    d.start();
    // A bare name gets the resource folder; names with a folder stay.
    const char* path = "data_steam/gui.qdp|gui_counter_1.qdt";
    Qd::TextureCache& cache = Qd::qdTextureCache();
    auto* a = new cGUIQDTexture();
    auto* b = new cGUIQDTexture();
    // The start-up file named the texture: its entry holds the loaded texture.
    cGUIResourceSet& res = GUI::guiInstance().Resources();
    ASSERT_GE(cache.find(qdStringFromText(path)), 0);

    a->Load(qdStringFromText("gui_counter_1.qdt"), true);
    b->Load(qdStringFromText(path), true);
    ASSERT_NE(a->engineTexture, nullptr);
    EXPECT_EQ(a->cacheSlot, b->cacheSlot);
    EXPECT_EQ(a->engineTexture, b->engineTexture);
    EXPECT_EQ(a->engineTexture->referenceCount(), 3); // the cache and both handles

    // Acquire twice: one upload, one list entry.
    const Qd::s32 listed = res.Managed().Count();
    a->Acquire();
    a->Acquire();
    EXPECT_TRUE(a->uploaded);
    EXPECT_EQ(res.Managed().Count(), listed + 1);
    const Qd::s32 slot = a->engineTexture->slot;
    EXPECT_EQ(d.device().textureEntry(slot).state, 1);
    a->resource.Lose(d.device());
    a->resource.Lose(d.device()); // the second does nothing
    EXPECT_EQ(d.device().textureEntry(slot).state, 0);
    a->Release(); // after the loss: no second device release
    EXPECT_EQ(d.device().textureEntry(slot).state, 0);
    EXPECT_EQ(res.Managed().Count(), listed);
    EXPECT_EQ(cache.find(qdStringFromText(path)), slot); // b still holds it
    delete a;
    Qd::Texture* shared = b->engineTexture;
    EXPECT_EQ(shared->referenceCount(), 2);
    delete b; // the last user: the entry goes
    EXPECT_EQ(cache.find(qdStringFromText(path)), -1);

    // Shared data: the engine texture is dropped on loss and taken again on restore.
    auto* data = new cGUIQDTextureData();
    data->CreateTexture(4, 4);
    EXPECT_TRUE(data->deviceCreated);
    cGUIQDTexture shows;
    shows.SetData(data);
    data->Release(); // the handle keeps it
    EXPECT_TRUE(shows.uploaded);
    EXPECT_TRUE(shows.IsReady());
    shows.resource.Lose(d.device());
    EXPECT_EQ(shows.engineTexture, nullptr);
    shows.resource.Restore(d.device());
    EXPECT_EQ(shows.engineTexture, data->texture);
    EXPECT_TRUE(shows.uploaded);
}

// The managed list is an owner of the display manager's device objects: a
// lost device drops every GUI texture and model instance, and the reset
// restores them.
TEST(GuiResources, ADeviceLossDropsAndRestoresTheLiveTexturesAndModels)
{
    GuiDevice d;
    d.start();
    cGUIResourceSet& res = GUI::guiInstance().Resources();
    res.Prepare();
    res.Activate();
    ASSERT_EQ(res.Textures().size(), 3u);
    for (cGUIQDTexture* t : res.Textures())
        EXPECT_TRUE(d.onDevice(*t));
    cGUIModelInstance mouse = res.AcquireModelInstance(0);
    ASSERT_NE(mouse.instance, nullptr);
    EXPECT_TRUE(mouse.instance->IsAcquired());

    struct Spy : Qd::DeviceObjectOwner {
        void releaseDeviceObjects(Qd::RenderDevice&) override { seenLost = check(false); }
        void createDeviceObjects(Qd::RenderDevice&) override { seenRestored = check(true); }
        bool check(bool on)
        {
            for (cGUIQDTexture* t : res->Textures())
                if (d->onDevice(*t) != on || (t->uploaded != 0) != on)
                    return false;
            return mouse.instance->IsAcquired() == on;
        }
        GuiDevice* d;
        cGUIResourceSet* res;
        cGUIModelInstance mouse;
        bool seenLost = false, seenRestored = false;
    } spy;
    spy.d = &d;
    spy.res = &res;
    spy.mouse = mouse;
    d.dm.addOwner(&res.Managed());
    d.dm.addOwner(&spy); // released and created after the GUI's list
    d.system.lastDevice()->injectLoss(true);
    d.dm.presentFrame();
    EXPECT_EQ(d.dm.lost, 0);
    EXPECT_TRUE(spy.seenLost);
    EXPECT_TRUE(spy.seenRestored);
    d.dm.removeOwner(&spy);
    d.dm.removeOwner(&res.Managed());
    res.ReleaseModelInstance(mouse);
}

TEST(GuiResources, ModelsArePooledByName)
{
    GuiDevice d;
    d.start();
    // A set of its own, declared as a start-up file would declare it.
    Qd::ConfigStruct preinit;
    Qd::ConfigParser parser;
    const char text[] = "Models = { File = \"mouse.qdm\" CopyFlags = 1 CopyMaterial = 0 NoReload = 0 Num = 3 }\n"
                        "Animations = [ { File = \"none.qda\" } { Name = nothing } ]\n";
    ASSERT_TRUE(parser.parseText(preinit, text, static_cast<Qd::s32>(sizeof text - 1)));
    cGUIResourceSet res;
    res.ReadResourceSet(qdStringFromText("data_steam/gui.qdp|"), &preinit);
    const Qd::s32 mouse = res.FindOrAddModel(qdStringFromText("mouse.qdm"));
    EXPECT_EQ(mouse, 0);
    EXPECT_EQ(res.Models().size(), 1u); // the same name: the same entry
    EXPECT_EQ(res.Animations().size(), 1u); // the entry without "File" is refused
    res.LoadPending();
    EXPECT_TRUE(res.Models()[0].model->root != nullptr);
    EXPECT_EQ(res.Models()[0].freeInstances.size(), 3u);
    std::vector<cGUIModelInstance> taken;
    for (int i = 0; i < 4; ++i)
        taken.push_back(res.AcquireModelInstance(mouse));
    EXPECT_EQ(res.Models()[0].instances.size(), 4u); // three pooled and one new copy
    EXPECT_TRUE(taken[3].instance->IsAcquired());   // made while the GUI runs: restored at once
    EXPECT_FALSE(taken[3].instance->isBaseModel);
    for (const cGUIModelInstance& i : taken)
        res.ReleaseModelInstance(i);
    EXPECT_EQ(res.Models()[0].freeInstances.size(), 4u);
    EXPECT_EQ(res.AcquireModelInstance(99).instance, nullptr);
    res.Clear();
}

} // namespace
