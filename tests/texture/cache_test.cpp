// The texture cache: built-ins, sharing by name, loading in path order,
// strict, listed and cancelled loads, purging and slot reuse.
#include "texture_test_support.h"
#include "engine/io/file_system_general.h"
#include "engine/render/bitmap_loader.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace Qd {

namespace {

// Points into s without copying, so s has to outlive the view.
PureString view(const std::string& s) { return PureString(s.data(), s32(s.size())); }

// A scratch directory for one test, with a file system to read it. The process id in the name
// keeps parallel test processes apart, and the destructor deletes the directory with all files, so
// tests in one process can reuse the name in turn.
struct Folder {
    Folder()
    {
        dir = std::filesystem::temp_directory_path() / ("texture_cache_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        fs.setStreamSlots(4);
    }
    ~Folder() { std::filesystem::remove_all(dir); }
    // An engine image of w x w RGB texels of one value.
    std::string write(const std::string& name, s32 w, u8 value)
    {
        PlaneTexture t;
        t.allocate(w, w, 1, PIXELFORMAT_R8G8B8);
        std::memset(t.pixels, value, size_t(t.dataSize()));
        const std::vector<u8> bytes = writtenBytes([&](BufferedOutputStream& o) { t.writeEngineImage(o); });
        const std::string path = (dir / name).string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller can load it. Binary mode keeps the bytes unchanged on
        // platforms that translate line ends.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::filesystem::path dir;
    FileSystem_General fs;
};

// Records what a load reports, one list per kind of event. The number of throttle calls also
// drives cancelling: with cancelAfter at 1 the load is told to stop once one call has been
// recorded, and the default of -1 never cancels.
struct Events : TextureLoadEvents {
    bool cancelRequested() const override { return cancelAfter >= 0 && s32(order.size()) >= cancelAfter; }
    void throttle(s32 slot) override { order.push_back(slot); }
    void textureLoaded(s32 slot) override { loaded.push_back(slot); }
    void textureFailed(s32 slot) override { failed.push_back(slot); }
    s32 cancelAfter = -1;
    std::vector<s32> order, loaded, failed;
};

} // namespace

// The two built-in textures take slots 0 and 1, so the first acquired name gets slot 2. They
// cannot be reached by name, and a purge leaves them in place although no user holds them.
TEST(TextureCache, BuiltinsComeFirstAndAreNeverFound)
{
    TextureCache cache;
    EXPECT_EQ(cache.firstUserSlot, 2);
    EXPECT_EQ(cache.missingTexture->slot, 0);
    EXPECT_EQ(cache.missingTexture->width, 16);
    EXPECT_EQ(cache.missingTexture->format, PIXELFORMAT_B8G8R8A8);
    EXPECT_EQ(cache.specularTable->slot, 1);
    EXPECT_EQ(cache.specularTable->width, 128);
    EXPECT_EQ(cache.specularTable->format, PIXELFORMAT_L8);
    EXPECT_EQ(cache.find(PureString("MissingTexture", 14)), -1);
    EXPECT_EQ(cache.acquire(PureString("a.qdt", 5)), 2);
    cache.purgeUnused();
    EXPECT_EQ(cache.textureAt(0), cache.missingTexture);
    EXPECT_EQ(cache.textureAt(1), cache.specularTable);
}

TEST(TextureCache, SharingLoadingInPathOrderAndPurging)
{
    Folder folder;
    // Files are created and acquired in the order b.qdt, a.qdt, a.tga, which differs from the
    // expected load order, so loading by slot number would fail the test. The .tga file also holds
    // an engine image; its extension matters here for sorting.
    const std::string b = folder.write("b.qdt", 4, 20), a = folder.write("a.qdt", 8, 10);
    const std::string sub = folder.write("a.tga", 4, 30);
    TextureCache cache;
    const s32 sb = cache.acquire(view(b));
    EXPECT_EQ(cache.acquire(view(b)), sb);
    const s32 sa = cache.acquire(view(a)), ss = cache.acquire(view(sub));
    // Acquiring a name only reserves a slot; pixels are counted after the load.
    EXPECT_EQ(cache.pixelBytes(), 0);
    Events events;
    ASSERT_TRUE(cache.loadPending(&events, true, &folder.fs));
    // Directory, then extension, then base name: a.qdt, b.qdt, a.tga.
    EXPECT_EQ(events.order, (std::vector<s32>{sa, sb, ss}));
    EXPECT_EQ(events.loaded, events.order);
    auto* ta = static_cast<PlaneTexture*>(cache.textureAt(sa));
    ASSERT_NE(ta, nullptr);
    EXPECT_EQ(ta->slot, sa);
    EXPECT_EQ(ta->pixels[0], 10);
    EXPECT_EQ(std::string(ta->name.data, size_t(ta->name.length)), a);
    EXPECT_EQ(cache.acquire(view(a)), sa); // found through the texture's name
    // Three bytes per texel: 8 x 8 gives 192 and the two 4 x 4 images 48 each, 288 in total.
    EXPECT_EQ(cache.pixelBytes(), 8 * 8 * 3 + 2 * 4 * 4 * 3);

    // A user's reference keeps a texture through a purge; the rest go, and
    // the freed slots are handed out again before the array grows.
    ta->addReference();
    // Taken before the purge, so an unchanged count after the next acquire proves that a freed
    // slot was reused. Which of the two freed slots comes back is left open.
    const s32 count = cache.slotCount();
    cache.purgeUnused();
    EXPECT_EQ(cache.textureAt(sa), ta);
    EXPECT_FALSE(cache.inUse(sb));
    EXPECT_FALSE(cache.inUse(ss));
    const s32 again = cache.acquire(PureString("next", 4));
    EXPECT_TRUE(again == sb || again == ss);
    EXPECT_EQ(cache.slotCount(), count);
    // Removing frees the slot and the texture forgets it.
    cache.remove(ta);
    EXPECT_EQ(ta->slot, -1);
    EXPECT_FALSE(cache.inUse(sa));
    // The cache has given up its reference, so the one added above is the last; the texture is
    // still valid until the release that follows.
    EXPECT_EQ(ta->referenceCount(), 1);
    ta->release();
}

TEST(TextureCache, StrictAndLenientLoadsWithAMissingFile)
{
    Folder folder;
    const std::string good = folder.write("good.qdt", 4, 1);
    const std::string bad = (folder.dir / "missing.qdt").string();
    // Both modes load the good file and put the substitute in the failed slot; they differ in the
    // result, false when strict and true when lenient. good.qdt sorts before missing.qdt, so it is
    // loaded before the failure occurs.
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict);
        TextureCache cache;
        const s32 g = cache.acquire(view(good)), m = cache.acquire(view(bad));
        Events events;
        EXPECT_EQ(cache.loadPending(&events, strict, &folder.fs), !strict);
        EXPECT_EQ(events.failed, std::vector<s32>{m});
        EXPECT_EQ(events.loaded, std::vector<s32>{g});
        // The failed slot shares the built-in texture rather than a copy. That texture must keep
        // its own slot number 0, which is checked again after the purge.
        EXPECT_EQ(cache.textureAt(m), cache.missingTexture);
        EXPECT_NE(cache.textureAt(g), nullptr);
        // Nothing stays pending; the substitute goes with the next purge.
        Events none;
        // The failed name is not tried again, so even a strict load now succeeds with nothing to
        // do.
        EXPECT_TRUE(cache.loadPending(&none, strict, &folder.fs));
        EXPECT_TRUE(none.order.empty());
        cache.purgeUnused();
        EXPECT_FALSE(cache.inUse(m));
        EXPECT_EQ(cache.missingTexture->slot, 0);
    }
}

// Loading the pending slots among a list (a model's own textures) leaves
// the other pending slots for their owners' load.
TEST(TextureCache, ALoadOfListedSlotsLeavesTheOthersPending)
{
    Folder folder;
    const std::string a = folder.write("a.qdt", 4, 1), b = folder.write("b.qdt", 4, 2);
    TextureCache cache;
    const s32 sa = cache.acquire(view(a)), sb = cache.acquire(view(b));
    Events events;
    // Slot 99 does not exist in this cache; such an entry is skipped and does not make a strict
    // load fail.
    EXPECT_TRUE(cache.loadPending(std::vector<s32>{sb, 99}, &events, true, &folder.fs));
    EXPECT_EQ(events.loaded, std::vector<s32>{sb});
    EXPECT_EQ(cache.textureAt(sa), nullptr) << "still pending";
    EXPECT_NE(cache.textureAt(sb), nullptr);
    // A second recorder shows that the later load handles only the slot left over and does not
    // load sb again.
    Events rest;
    EXPECT_TRUE(cache.loadPending(&rest, true, &folder.fs));
    EXPECT_EQ(rest.loaded, std::vector<s32>{sa});
}

TEST(TextureCache, CancelGivesTheRestEmptyTextures)
{
    Folder folder;
    TextureCache cache;
    std::vector<s32> slots;
    // Each path is a temporary string that is gone after its acquire, so the cache must keep its
    // own copy of the name for the later load.
    for (char c = 'a'; c <= 'd'; ++c)
        slots.push_back(cache.acquire(view(folder.write(std::string(1, c) + ".qdt", 4, u8(c)))));
    Events events;
    events.cancelAfter = 1;
    // The call is lenient, so it returns true although three slots are reported as failed.
    EXPECT_TRUE(cache.loadPending(&events, false, &folder.fs));
    EXPECT_EQ(events.loaded, std::vector<s32>{slots[0]});
    EXPECT_EQ(events.failed, (std::vector<s32>{slots[1], slots[2], slots[3]}));
    for (s32 i = 1; i < 4; ++i) {
        // A cancelled slot gets its own empty texture, with no pixels and format -1, not the
        // shared missing texture. It knows its slot, so users can hold it like a loaded one.
        auto* t = static_cast<PlaneTexture*>(cache.textureAt(slots[size_t(i)]));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->pixels, nullptr);
        EXPECT_EQ(t->format, -1);
        EXPECT_EQ(t->slot, slots[size_t(i)]);
    }
    Events none;
    // The empty textures count as settled: a later load does not pick up the cancelled names.
    cache.loadPending(&none, false, &folder.fs);
    EXPECT_TRUE(none.order.empty());
}

TEST(TextureCache, RenderTargetSlotsAndDeviceTables)
{
    DeviceFixture f;
    // Inserting without a texture reserves a slot that has neither name nor pixels. A purge must
    // not take it for an unused one; it stays until it is removed by number.
    const s32 held = f.cache.insert();
    EXPECT_TRUE(f.cache.inUse(held));
    f.cache.purgeUnused();
    EXPECT_TRUE(f.cache.inUse(held));
    auto t = makePlane(4, 4, 1, 30);
    const s32 slot = f.cache.insert(t.get(), true);
    // The device table is indexed by slot, so it needs at least slot + 1 entries before the
    // upload.
    EXPECT_GE(f.device->textureTableSize(), size_t(slot) + 1);
    f.cache.uploadAll(*f.device, false);
    EXPECT_NE(f.device->deviceTexture(slot), nullptr);
    // Device objects are released while the texture still has its slot; the slot is freed
    // afterwards.
    t->releaseDeviceObjects(*f.device);
    f.cache.remove(held);
    EXPECT_FALSE(f.cache.inUse(held));
    f.cache.remove(slot);
    t.release()->release(); // the creator's reference, the last one
}

} // namespace Qd
