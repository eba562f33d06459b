// The menus' scene at rest, copied from the picture kept of it, in the
// game's OpenGL window: the copy is the drawn scene byte for byte, a change
// in what it shows (a node hidden, a fade's colour, the window's size, a
// device reset) is on the very next frame, and a draw that would read the
// depth the copy does not keep ends the copies. The title, whose logo moves
// every frame, keeps its static prefix of draws: the same exactness, and no
// kept prefix where a later draw lies behind a kept one. A fixed road walked
// with the cache and without it is the same picture on every frame, copied
// or drawn: no state that only a draw advances stays behind a copy.
#include "menu_road.h"
#include "window_events.h"

#include "app/render_gl.h"
#include "engine/material/effect_material.h"
#include "engine/render/display_manager.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/space.h"
#include "gui/framework/gui.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/render_pass.h"
#include "tests/support/needs_gl.h"
#include "tests/support/wait_for.h"
#include "game/menus/skin.h"
#include "platform/job_manager.h"
#include "tests/support/test_folders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace Qd;

namespace {

s32 copies() { return GUI::guiRenderStats().sceneCopies; }
s32 prefixCopies() { return GUI::guiRenderStats().prefixCopies; }

GUI::cGUISceneContext* guiScene()
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    return h ? h->GetGUIScene() : nullptr;
}

struct CacheGame : kvtest::WindowGame {
    kvtest::MenuRoad road{&kvtest::pushSdlKey};

    GpuImage shot()
    {
        GpuImage image;
        EXPECT_TRUE(renderer.device() && renderer.device()->readBackBuffer(image));
        return image;
    }
    // Frames until one is copied from the kept picture.
    bool untilCopied()
    {
        const s32 before = copies();
        for (int i = 0; i < 30 && copies() == before; ++i)
            road.frame();
        return copies() > before;
    }
    // One frame with the scene copied, one drawn: the same picture.
    void expectCopyIsTheScene(const char* what)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(untilCopied());
        const GpuImage copied = shot();
        GUI::guiEnableSceneCache(false);
        const s32 before = copies();
        road.frame();
        EXPECT_EQ(copies(), before);
        const GpuImage drawn = shot();
        GUI::guiEnableSceneCache(true);
        ASSERT_EQ(copied.width, drawn.width);
        ASSERT_EQ(copied.height, drawn.height);
        EXPECT_TRUE(copied.pixels == drawn.pixels);
    }
    // The GUI scene alone drawn again over the cleared back buffer, the game
    // not stepped: the same frame with the picture's cache or without.
    GpuImage sceneAgain(bool cache)
    {
        GUI::guiEnableSceneCache(cache);
        GUI::guiBeginRenderPass(0);
        EXPECT_TRUE(GUI::guiClearTarget());
        GUI::cGUISceneContext* scene = guiScene();
        EXPECT_TRUE(scene && GUI::guiDrawScene(*scene, 0));
        GUI::guiApplyPostProcess();
        GpuImage image = shot();
        GUI::guiEnableSceneCache(true);
        return image;
    }
    // Frames until one copies a kept prefix.
    bool untilPrefixCopied()
    {
        const s32 before = prefixCopies();
        for (int i = 0; i < 30 && prefixCopies() == before; ++i)
            road.frame();
        return prefixCopies() > before;
    }
    // The scene of this frame, its kept prefix copied, is the one drawn whole.
    void expectPrefixIsTheScene(const char* what)
    {
        SCOPED_TRACE(what);
        const s32 before = prefixCopies();
        const GpuImage kept = sceneAgain(true);
        EXPECT_EQ(prefixCopies(), before + 1);
        const GpuImage drawn = sceneAgain(false);
        ASSERT_EQ(kept.width, drawn.width);
        ASSERT_EQ(kept.height, drawn.height);
        EXPECT_TRUE(kept.pixels == drawn.pixels);
    }
    // After a change: the next frame draws (no copy) and shows it.
    void expectNextFrameShowsIt(const char* what, const GpuImage& atRest)
    {
        SCOPED_TRACE(what);
        const s32 before = copies();
        road.frame();
        EXPECT_EQ(copies(), before);
        const GpuImage next = shot();
        EXPECT_FALSE(next.pixels == atRest.pixels);
        GUI::guiEnableSceneCache(false);
        road.frame();
        const GpuImage drawn = shot();
        GUI::guiEnableSceneCache(true);
        EXPECT_TRUE(next.pixels == drawn.pixels);
    }
};

// The last shown static mesh of the GUI scene with a "color" parameter.
Fp::Space* colouredNode(EffectMaterial*& material, s32& colour)
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    GUI::cGUISceneContext* scene = h ? h->GetGUIScene() : nullptr;
    if (!scene || !scene->renderList)
        return nullptr;
    Fp::Space* found = nullptr;
    Fp::RenderList& list = *scene->renderList;
    for (s32 i = 0; i < list.entries.count(); ++i) {
        Fp::Space* n = list.entries[i];
        if (!n || !n->renderable() || !n->effectiveVisible || !n->enabled ||
            !dynamic_cast<Fp::MultiStreamStaticMesh*>(n->renderable()) || n->renderable()->getSurfaceCount() < 1)
            continue;
        auto* m = dynamic_cast<EffectMaterial*>(n->renderable()->getSurface(0)->getMaterial());
        const s32 c = m ? m->findParameter(PureString("color", 5)) : -1;
        if (c >= 0) {
            found = n;
            material = m;
            colour = c;
        }
    }
    return found;
}

} // namespace

TEST(SceneCache, AMenuAtRestIsCopiedExactlyAndAChangeShowsOnTheNextFrame)
{
    CacheGame game;
    if (!game.haveData)
        KV_NO_GAME_DATA();
    if (!game.started)
        KV_GL_FAILED() << game.why;
    kvtest::MenuRoad& road = game.road;
    ASSERT_TRUE(road.titleWaiting());
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600));
    ASSERT_TRUE(road.focusDemo());
    game.expectCopyIsTheScene("the collection at rest");

    EffectMaterial* material = nullptr;
    s32 colour = -1;
    Fp::Space* node = colouredNode(material, colour);
    ASSERT_NE(node, nullptr);

    // A fade: the colour's alpha halved in place.
    ASSERT_TRUE(game.untilCopied());
    GpuImage atRest = game.shot();
    EffectMaterial::Parameter& p = material->parameters[size_t(colour)];
    const u32 saved = p.value[3];
    float alpha = 0.0f;
    std::memcpy(&alpha, &p.value[3], 4);
    const float half = alpha * 0.5f;
    std::memcpy(&p.value[3], &half, 4);
    game.expectNextFrameShowsIt("a fade", atRest);
    game.expectCopyIsTheScene("the faded scene at rest");
    p.value[3] = saved;

    // A node hidden.
    ASSERT_TRUE(game.untilCopied());
    atRest = game.shot();
    node->setVisible(false);
    game.expectNextFrameShowsIt("a node hidden", atRest);
    node->setVisible(true);
    game.expectCopyIsTheScene("the node shown again");

    // The window's size, and a device reset at the same size: the picture
    // is made again for the new back buffer.
    DisplayManager& dm = game.renderer.displayManager();
    const s32 w = dm.width, h = dm.height;
    ASSERT_TRUE(dm.setSize(w / 2, h / 2));
    game.expectCopyIsTheScene("a smaller window");
    EXPECT_EQ(game.shot().width, u32(w / 2));
    const s32 captures = GUI::guiRenderStats().sceneCaptures;
    ASSERT_TRUE(dm.resizeBackBuffer(w / 2, h / 2));
    game.expectCopyIsTheScene("after a device reset");
    EXPECT_GT(GUI::guiRenderStats().sceneCaptures, captures);
    ASSERT_TRUE(dm.setSize(w, h));

    // A draw over a copied scene that would test the scene's depth (which
    // the copy does not restore): the picture is not used again.
    ASSERT_TRUE(game.untilCopied());
    GUI::cGUISceneContext* scene = GUI::guiInstance().ParamHolder()->GetGUIScene();
    ASSERT_TRUE(GUI::guiDrawList(*scene->renderList, scene->camera, 0));
    const s32 before = copies();
    for (int i = 0; i < 10; ++i)
        road.frame();
    EXPECT_EQ(copies(), before);
}

// The first of the title scene's sorted draws (the backdrop behind the logo).
Fp::Space* firstDrawn()
{
    GUI::cGUISceneContext* scene = guiScene();
    if (!scene || !scene->renderList || scene->renderList->records.count() < 2)
        return nullptr;
    Fp::RenderList& list = *scene->renderList;
    return list.entries[list.records[0].entry];
}

Material* firstMaterial(Fp::Space* node) { return node->renderable()->getSurface(0)->getMaterial(); }

TEST(SceneCache, TheTitlesStaticPrefixIsKeptExactlyUnderItsMovingLogo)
{
    CacheGame game;
    if (!game.haveData)
        KV_NO_GAME_DATA();
    if (!game.started)
        KV_GL_FAILED() << game.why;
    ASSERT_TRUE(game.road.titleWaiting());
    // The logo moves: no whole copy, the backdrop kept.
    ASSERT_TRUE(game.untilPrefixCopied());
    game.expectPrefixIsTheScene("the title");
    for (int i = 0; i < 5; ++i)
        game.road.frame();
    game.expectPrefixIsTheScene("five frames on");

    // A kept draw changed: drawn whole on the next frame, and right.
    Fp::Space* backdrop = firstDrawn();
    ASSERT_NE(backdrop, nullptr);
    ASSERT_NE(backdrop->localMatrixPointer(), nullptr);
    const GpuImage before = game.sceneAgain(true);
    backdrop->setVisible(false);
    {
        const s32 prefixes = prefixCopies();
        const GpuImage next = game.sceneAgain(true);
        EXPECT_EQ(prefixCopies(), prefixes);
        EXPECT_FALSE(next.pixels == before.pixels);
        EXPECT_TRUE(next.pixels == game.sceneAgain(false).pixels);
    }
    backdrop->setVisible(true);
    ASSERT_TRUE(game.untilPrefixCopied());
    game.expectPrefixIsTheScene("the backdrop shown again");

    // The backdrop sorted after the logo while it stays behind it: a kept
    // prefix would show it over the logo where the full draw hides it, so the
    // scene is drawn whole.
    auto* material = dynamic_cast<EffectMaterial*>(firstMaterial(backdrop));
    ASSERT_NE(material, nullptr);
    const s32 priority = material->sortPriority;
    material->sortPriority = EffectMaterial::kMaxSortPriority;
    const s32 prefixes = prefixCopies();
    for (int i = 0; i < 10; ++i)
        game.road.frame();
    EXPECT_EQ(prefixCopies(), prefixes);
    EXPECT_TRUE(game.sceneAgain(true).pixels == game.sceneAgain(false).pixels);
    EXPECT_EQ(prefixCopies(), prefixes);
    material->sortPriority = priority;
    ASSERT_TRUE(game.untilPrefixCopied());
    game.expectPrefixIsTheScene("the backdrop back in place");
}

namespace {

struct Frame {
    u64 hash = 0;
    std::string screen;
    bool copied = false;
};

bool titleWaits()
{
    cTEVScreenLayer* l = kvtest::MenuRoad::layer();
    GUI::cGUIScreen* s = l ? l->CurrentScreen() : nullptr;
    auto* t = s ? dynamic_cast<cTitleScreen*>(s->handler) : nullptr;
    return t && s->IsActivePhase() && t->state == cTitleScreen::StateWaiting;
}

u64 pictureHash(const GpuImage& image)
{
    u64 h = 0xcbf29ce484222325ull ^ (u64(image.width) << 32 | image.height);
    for (const u32 p : image.pixels) {
        h ^= p;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The road: the title with its moving logo, the press, the transition to
// the collection, the collection's start messages answered, the focus moved
// right and back (the carousel), and the collection at rest.
struct CacheWalk {
    kvtest::WindowGame game;
    std::vector<Frame> frames;

    void frame()
    {
        qdFlowLoader().waitUntilSettled();
        const s32 copies = GUI::guiRenderStats().sceneCopies;
        // Work another thread does for an earlier frame ends before this
        // one, on the same frame in both walks however long the thread
        // takes: the flow loader's steps, and the focused table's skin (its
        // load job started on the collection's first frame; taken a frame
        // later on a busy machine, its fade ran one frame late).
        Qd::qdFlowLoader().waitUntilSettled();
        EXPECT_TRUE(kvtest::waitFor([] {
            PlatformLib::JobManager::Instance()->Update(0.0);
            return !guiSkinLoadBusy();
        }));
        appFrame(1.0f / 60.0f);
        GpuImage image;
        Frame f;
        if (game.renderer.device() && game.renderer.device()->readBackBuffer(image))
            f.hash = pictureHash(image);
        f.screen = kvtest::MenuRoad::current();
        f.copied = GUI::guiRenderStats().sceneCopies != copies;
        frames.push_back(std::move(f));
    }
    void pass(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    void key(int code)
    {
        kvtest::pushSdlKey(code, true);
        frame();
        kvtest::pushSdlKey(code, false);
        frame();
    }
    bool until(bool (*done)(), int limit)
    {
        for (int i = 0; i < limit && !done(); ++i)
            frame();
        return done();
    }

    // False (and why) when the road does not come as expected.
    bool run(bool withCache, std::string& why)
    {
        GUI::guiEnableSceneCache(withCache);
        if (!until(titleWaits, 900)) {
            why = "the title does not wait for its press";
            return false;
        }
        // The lead-in to the title is not compared: the first start in a
        // process takes longer to reach it than a later one.
        frames.clear();
        pass(300);
        key(KeyEnter);
        if (!until([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600)) {
            why = "no collection after the title";
            return false;
        }
        // Its start messages, as the road answers them, then the carousel.
        for (int i = 0; i < 4 && until([] { return cGUIMsgBoxLayer::BoxShown(); }, 30); ++i) {
            pass(30);
            key(KeyEscape);
            if (!until([] { return !cGUIMsgBoxLayer::BoxShown(); }, 30))
                key(KeyEnter);
            until([] { return !cGUIMsgBoxLayer::BoxShown(); }, 60);
        }
        pass(40);
        for (int i = 0; i < 2; ++i) {
            key(KeyRight);
            pass(30);
            key(KeyLeft);
            pass(30);
        }
        pass(120);
        GUI::guiEnableSceneCache(true);
        return true;
    }
};

} // namespace

TEST(SceneCache, AFixedRoadIsTheSamePictureEveryFrameWithTheCacheOrWithout)
{
    std::vector<Frame> cached, drawn;
    s32 copied = 0;
    for (const bool withCache : {true, false}) {
        // Both walks start from an empty data folder (the first writes its profile there).
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(kvtest::testDataHome(), ec))
            std::filesystem::remove_all(entry.path(), ec);
        CacheWalk walk;
        if (!walk.game.haveData)
            KV_NO_GAME_DATA();
        if (!walk.game.started)
            KV_GL_FAILED() << walk.game.why;
        std::string why;
        ASSERT_TRUE(walk.run(withCache, why)) << why << (withCache ? " (cached)" : " (drawn)");
        (withCache ? cached : drawn) = std::move(walk.frames);
    }
    ASSERT_EQ(cached.size(), drawn.size());
    s32 differing = 0, differingCopied = 0;
    std::string first;
    for (size_t i = 0; i < cached.size(); ++i) {
        copied += cached[i].copied ? 1 : 0;
        EXPECT_FALSE(drawn[i].copied);
        EXPECT_EQ(cached[i].screen, drawn[i].screen) << "frame " << i;
        if (cached[i].hash == drawn[i].hash)
            continue;
        ++differing;
        differingCopied += cached[i].copied ? 1 : 0;
        if (first.empty())
            first = "frame " + std::to_string(i) + " on " + cached[i].screen +
                    (cached[i].copied ? " (copied)" : " (drawn)");
    }
    // The road copies most of its frames: else it tests nothing.
    EXPECT_GT(copied, s32(cached.size() / 3));
    EXPECT_EQ(differing, 0) << differingCopied << " of them copied; the first: " << first << "; " << copied
                            << " of " << cached.size() << " frames copied";
}
