// The avatar texture cache over the real GUI textures on the recording
// device: sharing per player and size, the picture centred in a square,
// the wait for the loader, purging, a device reset and the service's end.
#include "tests/support/wait_for.h"
#include "engine/core/clock.h"
#include "engine/core/display.h"
#include "engine/render/display_manager.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "game/meta/avatar_texture_data.h"
#include "game/meta/avatar_textures.h"
#include "gui/framework/gui.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/resources.h"
#include "gui/framework/texture.h"
#include "os/gpu/gpu_recording.h"
#include "os/online/scripted/online_scripted.h"
#include "os/window/headless_window.h"
#include "platform/platform.h"
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

using namespace PlatformLib;

namespace {

// The GUI without start-up file or layers, on the recording device.
class AvatarGuiHolder : public cTEVGUIParamHolder {
public:
    Qd::PureString GetPreinitPath() override { return Qd::PureString(); }
};

bool g_avatarLoaderBusy = false;
bool avatarLoaderBusy() { return g_avatarLoaderBusy; }

// A picture whose pixel i (row by row) is the word 0x80000000 | (i + 1), as
// the online layer delivers it (red, green, blue, alpha): after the swap to
// blue, green, red, alpha each kept word is that value again.
Qd::OsAvatarImage avatarNumbered(Qd::s32 w, Qd::s32 h)
{
    Qd::OsAvatarImage img;
    img.width = w;
    img.height = h;
    for (Qd::s32 i = 0; i < w * h; ++i) {
        Qd::u32 v = 0x80000000u | static_cast<Qd::u32>(i + 1);
        img.rgba.push_back(static_cast<Qd::u8>(v >> 16)); // red
        img.rgba.push_back(static_cast<Qd::u8>(v >> 8));  // green
        img.rgba.push_back(static_cast<Qd::u8>(v));       // blue
        img.rgba.push_back(static_cast<Qd::u8>(v >> 24)); // alpha
    }
    return img;
}

// The square a w x h picture should give: centred, zero around it.
std::vector<Qd::u32> avatarCentred(Qd::s32 w, Qd::s32 h)
{
    Qd::s32 s = std::max(w, h);
    std::vector<Qd::u32> out(static_cast<std::size_t>(s * s), 0u);
    for (Qd::s32 y = 0; y < h; ++y)
        for (Qd::s32 x = 0; x < w; ++x)
            out[static_cast<std::size_t>(((s - h) / 2 + y) * s + (s - w) / 2 + x)] =
                0x80000000u | static_cast<Qd::u32>(y * w + x + 1);
    return out;
}

class AvatarCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool clock = false;
        if (!clock) {
            Qd::qdClockStart();
            clock = true;
        }
        Qd::DisplayManager::Hooks hooks;
        hooks.sleepMs = [](Qd::u32) {};
        display = std::make_unique<Qd::Display>(std::make_unique<Qd::OsHeadlessWindow>(64, 32));
        ASSERT_TRUE(dm.create(system, *display, 64, 32, 0, nullptr, nullptr, hooks));
        auto* holder = new AvatarGuiHolder();
        holder->device = dm.renderDevice();
        GUI::guiInstance().Init(holder);
        g_avatarLoaderBusy = false;
        TextureManager::loaderBusy = &avatarLoaderBusy;
    }
    void TearDown() override
    {
        if (TextureManager* m = TextureManager::Existing()) {
            m->Terminate();
            for (int i = 0; i < 50 && pm().RunningCount() > 0; ++i)
                frame();
            m->Shutdown();
        }
        for (int i = 0; i < 50 && pm().RunningCount() > 0; ++i)
            frame();
        TextureManager::loaderBusy = nullptr;
        Qd::osOnlineInstall(nullptr);
        GUI::guiInstance().Shutdown();
        dm.destroy();
    }
    Qd::OsScriptedOnline* online(const Qd::OsAvatarImage& image, Qd::s32 latency = 0)
    {
        Qd::OsScriptedConfig c;
        c.avatarImage = image;
        c.avatarLatency = latency;
        auto b = Qd::osCreateScriptedOnline(c);
        Qd::OsScriptedOnline* raw = b.get();
        Qd::osOnlineInstall(std::move(b));
        EXPECT_TRUE(raw->init());
        return raw;
    }
    static ProcessManager& pm() { return PPlatform::Instance()->GetProcessManager(); }
    void frame()
    {
        if (Qd::osOnline())
            Qd::osOnline()->runCallbacks();
        pm().TakeInPending();
        pm().StepProcesses(1.0 / 60.0);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    template <class F>
    bool until(F done)
    {
        kvtest::stepUntil(done, [&] { frame(); });
        return done();
    }
    // The device copy's words (the recording device keeps what was written).
    std::vector<Qd::u32> onDevice(const cGUIQDTextureData* data)
    {
        Qd::GpuTexture* t = data->texture ? dm.renderDevice()->deviceTexture(data->texture->slot) : nullptr;
        if (!t)
            return {};
        Qd::GpuLockedRect r;
        if (t->lockRect(0, r, 0) != Qd::GpuResult::Ok)
            return {};
        std::vector<Qd::u32> out;
        for (Qd::u32 y = 0; y < t->height(); ++y) {
            const Qd::u32* row = reinterpret_cast<const Qd::u32*>(static_cast<const Qd::u8*>(r.bits) + y * r.pitch);
            out.insert(out.end(), row, row + t->width());
        }
        t->unlockRect(0);
        return out;
    }
    static std::vector<Qd::u32> inTexture(const cGUIQDTextureData* data)
    {
        const Qd::PlaneTexture* t = data->texture;
        if (!t)
            return {};
        const Qd::u32* p = reinterpret_cast<const Qd::u32*>(t->levelData(0));
        return std::vector<Qd::u32>(p, p + t->width * t->height);
    }
    const TextureManager::Entry* entryOf(Qd::u64 id, Qd::s32 kind)
    {
        for (const auto& e : TextureManager::Instance()->Avatars())
            if (e.process->user.id == id && e.process->sizeKind == kind)
                return &e;
        return nullptr;
    }

    Qd::GpuRecordingSystem system;
    std::unique_ptr<Qd::Display> display;
    Qd::DisplayManager dm;
};

TEST_F(AvatarCache, APictureIsCentredInASquareOfItsLongerSide)
{
    struct Case {
        Qd::s32 w, h;
    } cases[] = {{64, 64}, {64, 48}, {48, 64}, {3, 1}, {2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        online(avatarNumbered(c.w, c.h));
        cGUIQDTextureData* data = TextureManager::Instance()->GetAvatarTexture(OnlineID(76), 0);
        ASSERT_TRUE(until([&] { return data->texture != nullptr; }));
        const Qd::s32 side = std::max(c.w, c.h);
        EXPECT_EQ(data->texture->width, side);
        EXPECT_EQ(data->texture->height, side);
        EXPECT_EQ(data->texture->format, Qd::PIXELFORMAT_A8R8G8B8);
        EXPECT_TRUE(data->deviceCreated);
        EXPECT_EQ(inTexture(data), avatarCentred(c.w, c.h));
        EXPECT_EQ(onDevice(data), avatarCentred(c.w, c.h));
        EXPECT_EQ(Qd::qdTextureCache().find(Qd::qdStringFromText("Avatar Texture of 76")), data->texture->slot);
        data->Release();
        TextureManager::Instance()->Purge();
        EXPECT_TRUE(TextureManager::Instance()->Avatars().empty());
        EXPECT_EQ(Qd::qdTextureCache().find(Qd::qdStringFromText("Avatar Texture of 76")), -1);
        Qd::osOnlineInstall(nullptr);
    }
}

// Requests are answered at once with data a GUI texture can hold; the
// picture arrives later, when the loader idles.
TEST_F(AvatarCache, RequestsShareOneTexturePerPlayerAndSizeAndPaintOnlyWhileTheLoaderIdles)
{
    online(avatarNumbered(4, 4), 10);
    TextureManager* m = TextureManager::Instance();
    cGUIQDTextureData* a = m->GetAvatarTexture(OnlineID(5), 1);
    cGUIQDTextureData* b = m->GetAvatarTexture(OnlineID(5), 1);
    cGUIQDTextureData* other = m->GetAvatarTexture(OnlineID(5), 2);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
    EXPECT_EQ(m->Avatars().size(), 2u);
    EXPECT_EQ(a->referenceCount, 3); // the process and two callers

    cGUIQDTexture shows;
    shows.SetData(a);
    EXPECT_FALSE(shows.IsReady());
    g_avatarLoaderBusy = true;
    frames(40); // the picture is in, the loader is not idle
    const AvatarTextureProcess& p = *entryOf(5, 1)->process;
    EXPECT_EQ(p.GetState(), Process::StateStarting);
    EXPECT_EQ(a->texture, nullptr);
    EXPECT_FALSE(shows.IsReady());
    g_avatarLoaderBusy = false;
    ASSERT_TRUE(until([&] { return p.GetState() == Process::StateWorking; }));
    EXPECT_TRUE(shows.IsReady());
    EXPECT_EQ(shows.engineTexture, a->texture);
    EXPECT_EQ(onDevice(a), avatarCentred(4, 4));

    // Held by callers and a GUI texture: a purge keeps it.
    m->Purge();
    EXPECT_EQ(m->Avatars().size(), 2u);
    a->Release();
    b->Release();
    m->Purge();
    EXPECT_EQ(m->Avatars().size(), 2u); // the GUI texture still shows it
    shows.Release();
    ASSERT_TRUE(until([&] { return entryOf(5, 2)->process->GetState() == Process::StateWorking; }));
    m->Purge();
    ASSERT_EQ(m->Avatars().size(), 1u); // the other size is still held by its caller
    EXPECT_EQ(m->Avatars()[0].process->sizeKind, 2);
    other->Release();
    m->Purge();
    EXPECT_TRUE(m->Avatars().empty());
}

// A player without avatar: the data never gets a texture, the process stays
// starting, no purge removes it and no second fetch is made.
TEST_F(AvatarCache, AnAvatarThatCannotBeHadStaysEmptyAndIsNotFetchedAgain)
{
    online(avatarNumbered(2, 2));
    TextureManager* m = TextureManager::Instance();
    cGUIQDTextureData* data = m->GetAvatarTexture(OnlineID(9), 3); // no such size
    frames(30);
    const AvatarTextureProcess* p = entryOf(9, 3)->process.Get();
    EXPECT_EQ(p->GetState(), Process::StateStarting);
    EXPECT_TRUE(p->Failed());
    data->Release();
    m->Purge();
    ASSERT_EQ(m->Avatars().size(), 1u);
    cGUIQDTextureData* again = m->GetAvatarTexture(OnlineID(9), 3);
    EXPECT_EQ(again, data);
    EXPECT_EQ(entryOf(9, 3)->process.Get(), p);
    frames(10);
    EXPECT_EQ(again->texture, nullptr);
    again->Release();
}

// A reset through the display: painted avatars show the same pixels again,
// one still on its way is painted when it arrives.
TEST_F(AvatarCache, AfterADeviceResetPaintedAvatarsShowTheirPixelsAgain)
{
    online(avatarNumbered(3, 2), 0);
    TextureManager* m = TextureManager::Instance();
    cGUIQDTextureData* painted = m->GetAvatarTexture(OnlineID(1), 0);
    ASSERT_TRUE(until([&] { return painted->texture != nullptr; }));
    cGUIQDTexture shows;
    shows.SetData(painted);
    ASSERT_TRUE(shows.uploaded);

    cGUIResourceSet& res = GUI::guiInstance().Resources();
    dm.addOwner(&res.Managed());
    dm.addOwner(&avatarTextureDeviceObjects());
    // The device copy is overwritten behind the cache's back: only a real
    // repaint after the reset brings the picture back.
    struct Scribble : Qd::DeviceObjectOwner {
        void releaseDeviceObjects(Qd::RenderDevice&) override
        {
            lostCopies = d->textureEntry(data->texture->slot).state;
            std::memset(data->texture->levelData(0), 0x5A, static_cast<std::size_t>(data->texture->levelDataSize(0)));
        }
        void createDeviceObjects(Qd::RenderDevice&) override {}
        Qd::RenderDevice* d;
        cGUIQDTextureData* data;
        Qd::s32 lostCopies = -1;
    } scribble;
    scribble.d = dm.renderDevice();
    scribble.data = painted;
    dm.addOwner(&scribble); // released after both
    cGUIQDTextureData* waiting = m->GetAvatarTexture(OnlineID(2), 1);
    system.lastDevice()->injectLoss(true);
    dm.presentFrame();
    EXPECT_EQ(dm.lost, 0);
    EXPECT_EQ(scribble.lostCopies, 0);
    EXPECT_TRUE(painted->deviceCreated);
    EXPECT_EQ(onDevice(painted), avatarCentred(3, 2));
    EXPECT_TRUE(shows.uploaded);
    EXPECT_EQ(shows.engineTexture, painted->texture);
    ASSERT_TRUE(until([&] { return waiting->texture != nullptr; }));
    EXPECT_EQ(onDevice(waiting), avatarCentred(3, 2));
    dm.removeOwner(&scribble);
    dm.removeOwner(&avatarTextureDeviceObjects());
    dm.removeOwner(&res.Managed());
    painted->Release();
    waiting->Release();
}

// Over the player's own store: the generated avatar of the signed-in user,
// its bytes turned to blue, green, red, alpha words.
TEST_F(AvatarCache, TheLocalStoresGeneratedAvatarIsPaintedAsItsWords)
{
    char tmpl[] = "/tmp/kv_avatar_cache_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Qd::osOnlineInstall(Qd::osCreateLocalOnline(tmpl));
    ASSERT_TRUE(Qd::osOnline()->init());
    const Qd::u64 me = Qd::osOnline()->user()->id();
    Qd::OsAvatarImage generated;
    ASSERT_TRUE(Qd::osGenerateAvatar(me, 2, generated));
    std::vector<Qd::u32> words;
    for (std::size_t i = 0; i + 3 < generated.rgba.size(); i += 4)
        words.push_back(Qd::u32(generated.rgba[i + 3]) << 24 | Qd::u32(generated.rgba[i]) << 16 |
                        Qd::u32(generated.rgba[i + 1]) << 8 | Qd::u32(generated.rgba[i + 2]));
    cGUIQDTextureData* data = TextureManager::Instance()->GetAvatarTexture(OnlineID(me), 2);
    ASSERT_TRUE(until([&] { return data->texture != nullptr; }));
    EXPECT_EQ(data->texture->width, generated.width);
    EXPECT_EQ(onDevice(data), words);
    EXPECT_EQ(std::string(data->texture->name.data, static_cast<std::size_t>(data->texture->name.length)),
              "Avatar Texture of " + std::to_string(me));
    data->Release();
    TextureManager::Instance()->Purge();
    Qd::osOnline()->shutdown();
    Qd::osOnlineInstall(nullptr);
    std::filesystem::remove_all(tmpl);
}

// The service's end drops every avatar; what a caller holds stays valid.
TEST_F(AvatarCache, TheServiceEndDropsEveryAvatar)
{
    online(avatarNumbered(2, 2), 50);
    TextureManager* m = TextureManager::Instance();
    cGUIQDTextureData* built = m->GetAvatarTexture(OnlineID(3), 0);
    ASSERT_TRUE(until([&] { return built->texture != nullptr; }));
    cGUIQDTextureData* pending = m->GetAvatarTexture(OnlineID(4), 0);
    frames(2);
    RCOReference<AvatarTextureProcess> waitingProcess(entryOf(4, 0)->process.Get());
    m->Terminate();
    ASSERT_TRUE(until([&] { return pm().IndexOfRunning(m) < 0; }));
    EXPECT_TRUE(m->Avatars().empty());
    // The fetch still waiting was aborted and its process has ended.
    ASSERT_TRUE(until([&] { return waitingProcess->GetState() >= Process::StateFinished; }));
    EXPECT_EQ(waitingProcess->avatarProcess.Get(), nullptr);
    EXPECT_NE(built->texture, nullptr);
    EXPECT_EQ(built->referenceCount, 1);
    built->Release();
    pending->Release();
    m->Shutdown();
    EXPECT_EQ(TextureManager::Existing(), nullptr);
}

} // namespace
