// The demo screen's movie as the GUI loads it from the built packages, on
// the recording device: every node kind, its paths, the scene objects each
// node binds, the clip it plays, model-instance pooling, render priorities,
// plane texture modes, clip-area fades, ray hits, the linked overlay movie
// and the owner as the target of model animations.
#include "engine/material/effect_material.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/scene/model/mesh_node.h"
#include "engine/scene/model/model.h"
#include "engine/scene/transformable.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/texture.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "tests/gui/movie_fixture.h"

#include <array>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

using Qd::PureString;
using Qd::qdStringFromText;

namespace {

struct RecordedDemo : guitest::DemoMovieFixture {
    RecordedDemo()
    {
        EXPECT_TRUE(start(system, std::make_unique<Qd::OsHeadlessWindow>(64, 36), 64, 36));
        loadDemo();
    }
    Qd::GpuRecordingSystem system;
};

float materialParam(Qd::EffectMaterial* m, const char* name, int word)
{
    const Qd::s32 i = m->findParameter(qdStringFromText(name));
    EXPECT_GE(i, 0) << name;
    return i < 0 ? 0.0f : m->parameters[static_cast<size_t>(i)].valueFloat(word);
}

Qd::Texture* planeBoundTexture(Qd::EffectMaterial* m)
{
    for (const auto& p : m->parameters)
        if (p.type == 8)
            return p.texture;
    return nullptr;
}

// Removed entries stay as null slots.
Qd::s32 listedEntries(const Qd::Fp::RenderList& list)
{
    Qd::s32 n = 0;
    for (Qd::Fp::Space* e : list.entries)
        n += e != nullptr;
    return n;
}

float nodeLocalY(Qd::Fp::Model* model, const char* node)
{
    return static_cast<Qd::Fp::Transformable*>(model->getNode(qdStringFromText(node)))->getLocalMatrix().m[3][1];
}

TEST(DemoMovie, EveryNodeKindLoadsAndItsPathsResolve)
{
    RecordedDemo d;
    ASSERT_TRUE(d.movie->Root());
    struct Case {
        const char* path;
        Qd::u16 kind;
    } cases[] = {
        {"Root", cGUIQDMovieNode::kGroupKind},
        {"Root.Screen", cGUIQDMovieNode::kModelKind},
        {"Root.Screen.Slide", cGUIQDMovieNode::kAnimKind},
        {"Root.Screen.Panel", cGUIQDMovieNode::kSpaceOwnerKind},
        {"Root.Screen.Bar", cGUIQDMovieNode::kSpaceOwnerKind},
        {"Root.Screen.Sparks", cGUIQDMovieNode::kSpaceOwnerKind},
        {"Root.Screen.BarColour", cGUIQDMovieNode::kMaterialKind},
        {"Root.Screen.Icon", cGUIQDMovieNode::kPlaneKind},
        {"Root.Screen.Slot", cGUIQDMovieNode::kDummyKind},
        {"Root.Screen.Buttons", cGUIQDMovieNode::kGroupKind},
        {"Root.Screen.Buttons.Restart", cGUIQDMovieNode::kRectangleAreaKind},
        {"Root.Screen.BarClip", cGUIQDMovieNode::kClipAreaKind},
        {"Root.Screen.Badge", cGUIQDMovieNode::kModelKind},
        {"Root.Screen.Data", cGUIQDMovieNode::kDataKind},
    };
    for (const Case& c : cases) {
        cGUIQDMovieNode* n = d.node(c.path);
        ASSERT_NE(n, nullptr) << c.path;
        EXPECT_EQ(n->kind, c.kind) << c.path;
    }
    auto* data = static_cast<cGUIQDDataNode*>(d.node("Root.Screen.Data"));
    PureString dmd = data->MemberText(qdStringFromText("DMD"));
    EXPECT_EQ(std::string(dmd.data, static_cast<size_t>(dmd.length)), "RESTART");

    // The models the movie names joined the GUI's resource set and loaded.
    auto* screen = static_cast<cGUIQDModelNode*>(d.node("Root.Screen"));
    auto* badge = static_cast<cGUIQDModelNode*>(d.node("Root.Screen.Badge"));
    ASSERT_GE(screen->modelFile, 0);
    EXPECT_EQ(d.resources().Models()[static_cast<size_t>(screen->modelFile)].name, "demo_screen.qdm");
    EXPECT_NE(d.resources().Models()[static_cast<size_t>(badge->modelFile)].model->root, nullptr);

    d.movie->Activate();
    d.movie->RefreshActive();
    EXPECT_TRUE(d.movie->active);
    // Each node found the scene object it names.
    EXPECT_NE(screen->GetModel(), nullptr);
    EXPECT_EQ(static_cast<cGUIQDSpaceOwnerNode*>(d.node("Root.Screen.Panel"))->object,
              screen->GetModel()->findNode(qdStringFromText("panel")));
    EXPECT_NE(static_cast<cGUIQDSpaceOwnerNode*>(d.node("Root.Screen.Bar"))->GetMaterial(0), nullptr);
    // A particle emitter's material is its own emitter's (slot 2, the bar's material).
    EXPECT_EQ(static_cast<cGUIQDSpaceOwnerNode*>(d.node("Root.Screen.Sparks"))->GetMaterial(0),
              static_cast<cGUIQDSpaceOwnerNode*>(d.node("Root.Screen.Bar"))->GetMaterial(0));
    EXPECT_NE(static_cast<cGUIQDMaterialNode*>(d.node("Root.Screen.BarColour"))->material, nullptr);
    EXPECT_NE(static_cast<cGUIQDPlaneNode*>(d.node("Root.Screen.Icon"))->Material(), nullptr);
    EXPECT_NE(static_cast<cGUIDummyLinkNode*>(d.node("Root.Screen.Slot"))->dummy, nullptr);
    EXPECT_NE(static_cast<cGUIQDRectangleAreaNode*>(d.node("Root.Screen.Buttons.Restart"))->rectangle, nullptr);
    EXPECT_NE(static_cast<cGUIQDClipAreaNode*>(d.node("Root.Screen.BarClip"))->rectangle, nullptr);
    // The badge model hangs at the screen's slot dummy, found up the model chain.
    ASSERT_NE(badge->dummy, nullptr);
    const Qd::Point3_float slot = badge->dummy->getWorldMatrix().getTranslation();
    const Qd::Point3_float at = badge->RootObject()->getWorldMatrix().getTranslation();
    EXPECT_NEAR(at.x, 1.6f, 1e-5f);
    EXPECT_NEAR(at.y, slot.y, 1e-5f);
    EXPECT_NEAR(at.z, -8.97f, 1e-5f);
    // Both models are in the render list; deactivation takes them out.
    EXPECT_EQ(listedEntries(d.renderList), 5); // background, icon, bar, sparks and badge
    d.movie->Deactivate();
    d.movie->RefreshActive();
    EXPECT_FALSE(d.movie->active);
    EXPECT_EQ(listedEntries(d.renderList), 0);
    EXPECT_EQ(screen->GetModel(), nullptr);
}

TEST(DemoMovie, TheSlideClipPlaysThroughTheOwner)
{
    RecordedDemo d;
    d.movie->Activate();
    cGUIQDMovieNodeOwner owner;
    owner.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.Slide"));
    cGUIAnimClipPlayer* player = owner.GetClipPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->animation, nullptr);
    EXPECT_FALSE(player->IsPlaying()); // not AutoLoop: waits at 0
    Qd::Fp::Model* model = static_cast<cGUIQDModelNode*>(d.node("Root.Screen"))->GetModel();
    const Qd::s32 in = qdFindAnimationClip(*player->animation, qdStringFromText("in"));
    ASSERT_GE(in, 0);
    player->SetClip(in);
    player->Play();
    // The icon rises from -0.6 to 0.6 over the 15 frames (0.5 s) of "in".
    d.movie->Update(0.25f);
    EXPECT_NEAR(nodeLocalY(model, "icon"), 0.0f, 1e-4f);
    d.movie->Update(0.5f);
    EXPECT_NEAR(nodeLocalY(model, "icon"), 0.6f, 1e-4f);
    EXPECT_FALSE(player->IsPlaying());
    // Deactivation stops the player.
    player->Play();
    d.movie->Deactivate();
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(owner.GetClipPlayer(), player);
    EXPECT_EQ(cGUIQDMovieNodeOwner().GetClipPlayer(), nullptr);
}

TEST(DemoMovie, AutoLoopPlaysTheWholeAnimationOrOneClip)
{
    RecordedDemo d;
    auto* anim = static_cast<cGUIQDAnimNode*>(d.node("Root.Screen.Slide"));
    anim->AutoLoop = true;
    anim->ClipIndex = -1;
    d.movie->Activate();
    EXPECT_TRUE(anim->player.IsPlaying());
    EXPECT_TRUE(anim->player.loop);
    EXPECT_FLOAT_EQ(anim->player.startTime, 0.0f);
    EXPECT_FLOAT_EQ(anim->player.endTime, 1.0f); // 30 frames at 30 a second
    Qd::Fp::Model* model = static_cast<cGUIQDModelNode*>(d.node("Root.Screen"))->GetModel();
    d.movie->Update(1.25f); // wraps to 0.25 s: half way up
    EXPECT_TRUE(anim->player.IsPlaying());
    EXPECT_NEAR(nodeLocalY(model, "icon"), 0.0f, 1e-3f);
    d.movie->Deactivate();
    EXPECT_FALSE(anim->player.IsPlaying());
    EXPECT_FALSE(anim->player.loop);
    // With a clip: that clip from its start, looped.
    anim->ClipIndex = 1;
    d.movie->Activate();
    EXPECT_TRUE(anim->player.IsPlaying());
    EXPECT_EQ(anim->player.clip, 1);
    EXPECT_FLOAT_EQ(anim->player.Time(), 0.5f);
    d.movie->Deactivate();
}

TEST(DemoMovie, WhatTheFileGetsWrongIsRefusedNotFatal)
{
    RecordedDemo d;
    // A render priority outside the render list's range is clamped.
    auto* bar = static_cast<cGUIQDSpaceOwnerNode*>(d.node("Root.Screen.Bar"));
    bar->RenderPriority = 30000;
    // A clip area whose rectangle is not in its model stays without corners.
    auto* clip = static_cast<cGUIQDClipAreaNode*>(d.node("Root.Screen.BarClip"));
    clip->SetRectangleName(qdStringFromText("nothere"));
    d.movie->Activate();
    EXPECT_EQ(bar->GetMaterial(0)->sortPriority, Qd::EffectMaterial::kMaxSortPriority);
    EXPECT_EQ(clip->rectangle, nullptr);
    EXPECT_FLOAT_EQ(clip->world[0].x, 0.0f);
    d.movie->Update(0.1f);
    d.movie->Deactivate();
}

TEST(DemoMovie, AnActiveMovieComesThroughADeviceLoss)
{
    RecordedDemo d;
    d.movie->Activate();
    auto* screen = static_cast<cGUIQDModelNode*>(d.node("Root.Screen"));
    auto* plane = static_cast<cGUIQDPlaneNode*>(d.node("Root.Screen.Icon"));
    cGUIManagedModelResource* instance = screen->instance.instance;
    ASSERT_TRUE(instance->IsAcquired());
    ASSERT_TRUE(plane->defaultTexture->uploaded);
    d.dm.addOwner(&d.resources().Managed());
    d.system.lastDevice()->injectLoss(true);
    d.dm.presentFrame();
    EXPECT_EQ(d.dm.lost, 0);
    d.dm.removeOwner(&d.resources().Managed());
    // The same instance and textures, on the device again; the plane still shows its default.
    EXPECT_EQ(screen->instance.instance, instance);
    EXPECT_TRUE(instance->IsAcquired());
    EXPECT_EQ(instance->device, d.dm.renderDevice());
    EXPECT_TRUE(plane->defaultTexture->uploaded);
    EXPECT_EQ(planeBoundTexture(plane->Material()), plane->defaultTexture->engineTexture);
    d.movie->Update(0.1f);
    d.movie->Deactivate();
}

TEST(DemoMovie, ADummyCarriesALinkedModel)
{
    RecordedDemo d;
    d.movie->Activate();
    auto* slot = static_cast<cGUIDummyLinkNode*>(d.node("Root.Screen.Slot"));
    auto* badge = static_cast<cGUIQDModelNode*>(d.node("Root.Screen.Badge"));
    badge->RootObject()->setWorldMatrix(Qd::Matrix_float::identity());
    slot->LinkModel(badge);
    const Qd::Point3_float at = slot->dummy->getWorldMatrix().getTranslation();
    EXPECT_NEAR(badge->RootObject()->getWorldMatrix().getTranslation().x, at.x, 1e-5f);
    // The dummy moves with the screen: the next sync places the linked model again.
    Qd::Matrix_float moved;
    moved.m[3][0] = 1.0f;
    cGUIQDMovieNode::SetWorldTransform(d.node("Root.Screen"), moved);
    d.movie->Update(0.01f);
    EXPECT_NEAR(badge->RootObject()->getWorldMatrix().getTranslation().x, at.x + 1.0f, 1e-5f);
    slot->LinkModel(nullptr);
    EXPECT_EQ(slot->linkedRoot, nullptr);
    d.movie->Deactivate();
    EXPECT_EQ(slot->dummy, nullptr);
}

// A layout that writes each frame the placement a model already holds (a
// screen at rest) leaves it as it was: nothing is marked to move or to sync.
TEST(DemoMovie, AModelPlacedWhereItStandsIsNotMarkedMoved)
{
    RecordedDemo d;
    d.movie->Activate();
    auto* screen = static_cast<cGUIQDModelNode*>(d.node("Root.Screen"));
    Qd::Fp::Transformable* root = screen->RootObject();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->parent(), nullptr);
    Qd::Matrix_float placed;
    placed.m[3][0] = 0.25f;
    cGUIQDMovieNode::SetWorldTransform(screen, placed);
    d.movie->Update(0.01f);
    ASSERT_TRUE(screen->transformsSynchronised);
    root->getWorldMatrix();
    ASSERT_EQ(root->changeFlags & Qd::Fp::kChangedWorld, 0u);

    cGUIQDMovieNode::SetWorldTransform(screen, placed);
    EXPECT_TRUE(screen->transformsSynchronised);
    EXPECT_EQ(root->changeFlags & Qd::Fp::kChangedWorld, 0u);

    // One bit of the matrix differs: the model moves and syncs again.
    Qd::Matrix_float moved = placed;
    moved.m[3][0] = std::nextafter(0.25f, 1.0f);
    cGUIQDMovieNode::SetWorldTransform(screen, moved);
    EXPECT_FALSE(screen->transformsSynchronised);
    EXPECT_NE(root->changeFlags & Qd::Fp::kChangedWorld, 0u);
    EXPECT_EQ(std::memcmp(&root->getWorldMatrix(), &moved, sizeof(moved)), 0);
    d.movie->Deactivate();
}

TEST(DemoMovie, ModelInstancesComeFromThePoolAndGoBack)
{
    RecordedDemo d;
    auto* screen = static_cast<cGUIQDModelNode*>(d.node("Root.Screen"));
    cGUIResourceSet::ModelEntry& entry = d.resources().Models()[static_cast<size_t>(screen->modelFile)];
    const size_t made = entry.instances.size();
    d.movie->Activate();
    cGUIManagedModelResource* first = screen->instance.instance;
    ASSERT_NE(first, nullptr);
    d.movie->Deactivate();
    EXPECT_EQ(entry.freeInstances.back(), first);
    d.movie->Activate();
    EXPECT_EQ(screen->instance.instance, first); // the last returned comes back first
    // A clone active at the same time takes another instance, made on the device.
    cGUIQDMovieRef clone(d.movie->Clone());
    clone->Root()->Link(nullptr, d.resources());
    clone->Root()->Prepare();
    clone->Activate();
    auto* cloned = static_cast<cGUIQDModelNode*>(clone->FindNode(qdStringFromText("Root.Screen")));
    ASSERT_NE(cloned->instance.instance, nullptr);
    EXPECT_NE(cloned->instance.instance, first);
    EXPECT_EQ(entry.instances.size(), made + 1);
    EXPECT_NE(cloned->instance.instance->device, nullptr);
    EXPECT_FALSE(cloned->Abstract);
    clone->Deactivate();
    d.movie->Deactivate();
    EXPECT_EQ(entry.freeInstances.size(), made + 1);
}

TEST(DemoMovie, RenderPrioritiesAndTheMaterialColour)
{
    RecordedDemo d;
    d.movie->Activate();
    auto* bar = static_cast<cGUIQDSpaceOwnerNode*>(d.node("Root.Screen.Bar"));
    Qd::EffectMaterial* barMaterial = bar->GetMaterial(0);
    ASSERT_NE(barMaterial, nullptr);
    EXPECT_EQ(barMaterial->sortPriority, 5); // RenderPriority 5 is written
    // The material node's colour 0xFFCC33 reaches "color".
    EXPECT_FLOAT_EQ(materialParam(barMaterial, "color", 0), 1.0f);
    EXPECT_FLOAT_EQ(materialParam(barMaterial, "color", 1), 0xCC / 255.0f);
    EXPECT_FLOAT_EQ(materialParam(barMaterial, "color", 2), 0x33 / 255.0f);
    EXPECT_TRUE(barMaterial->flags & Qd::EffectMaterial::kFlagParametersChanged);
    // The icon plane (RenderPriority -1) adopts its material's priority;
    // an offset adds to it on every node below and a reset brings it back.
    Qd::EffectMaterial* icon = static_cast<cGUIQDPlaneNode*>(d.node("Root.Screen.Icon"))->Material();
    const Qd::s32 adopted = icon->sortPriority;
    cGUIQDMovieNodeOwner screen;
    screen.BindPath(d.movie.Get(), qdStringFromText("Root.Screen"));
    screen.OffsetRenderPriority(100);
    EXPECT_EQ(icon->sortPriority, adopted + 100);
    EXPECT_EQ(barMaterial->sortPriority, 105);
    screen.ResetRenderPriority();
    EXPECT_EQ(icon->sortPriority, adopted);
    EXPECT_EQ(barMaterial->sortPriority, 5);
    icon->sortPriority = adopted + 7; // moved while active: deactivation writes the remembered value back
    d.movie->Deactivate();
    EXPECT_EQ(icon->sortPriority, adopted);
    EXPECT_EQ(barMaterial->sortPriority, 5);
}

TEST(DemoMovie, PlaneTextureModes)
{
    RecordedDemo d;
    auto* plane = static_cast<cGUIQDPlaneNode*>(d.node("Root.Screen.Icon"));
    ASSERT_NE(plane->defaultTexture, nullptr);
    ASSERT_NE(plane->defaultTexture->engineTexture, nullptr); // gui_counter_1.qdt, loaded at read
    d.movie->Activate();
    Qd::EffectMaterial* m = plane->Material();
    EXPECT_EQ(plane->mode, cGUIQDPlaneNode::kDefaultTexture);
    EXPECT_EQ(planeBoundTexture(m), plane->defaultTexture->engineTexture);

    // A given texture still loading: the default stays until an update after it is ready.
    cGUIQDTexture given;
    plane->SetTexture(&given);
    EXPECT_EQ(plane->mode, cGUIQDPlaneNode::kDefaultTexture);
    d.movie->Update(0.01f);
    EXPECT_EQ(plane->mode, cGUIQDPlaneNode::kDefaultTexture);
    auto other = std::make_unique<cGUIQDTexture>();
    other->Load(qdStringFromText("gui_counter_2.qdt"), true);
    ASSERT_NE(other->engineTexture, nullptr);
    given.SetEngineTexture(other->engineTexture);
    d.movie->Update(0.01f);
    EXPECT_EQ(plane->mode, cGUIQDPlaneNode::kGivenTexture);
    EXPECT_EQ(planeBoundTexture(m), other->engineTexture);
    // A reset returns to the default; the own-texture reset to what the material held.
    plane->ResetTexture(false);
    EXPECT_EQ(plane->mode, cGUIQDPlaneNode::kDefaultTexture);
    EXPECT_EQ(plane->givenTexture, nullptr);
    plane->ResetToOwnTexture(false);
    EXPECT_EQ(plane->mode, cGUIQDPlaneNode::kOwnTexture);
    EXPECT_EQ(planeBoundTexture(m), plane->ownTexture);
    // Deactivation gives the material back its own texture (none here).
    plane->SetTexture(&given);
    EXPECT_EQ(planeBoundTexture(m), other->engineTexture);
    d.movie->Deactivate();
    EXPECT_EQ(planeBoundTexture(m), nullptr);
    EXPECT_EQ(plane->mode, cGUIQDPlaneNode::kOwnTexture);
    // A clone shares the default texture and is visible.
    cGUIQDMovieNode* copy = plane->Clone(nullptr);
    EXPECT_EQ(static_cast<cGUIQDPlaneNode*>(copy)->defaultTexture->engineTexture, plane->defaultTexture->engineTexture);
    EXPECT_TRUE(copy->IsShown());
    delete copy;
}

// The textured fade material draws, in place of its default technique, the
// lightest one that gives the same picture with its parameters as they are:
// without the fade's work while every fade shows everything, and without
// the colour's too while the colour is also 1 1 1 1.
TEST(DemoMovie, AFadeMaterialDrawsTheLightestTechniqueItsParametersAllow)
{
    RecordedDemo d;
    d.movie->Activate();
    Qd::EffectMaterial* m = static_cast<cGUIQDPlaneNode*>(d.node("Root.Screen.Icon"))->Material();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->techniques.size(), 3u);
    const Qd::s32 colour = m->findParameter(qdStringFromText("color"));
    const Qd::s32 fade = m->findParameter(qdStringFromText("fadeVertical"));
    ASSERT_GE(colour, 0);
    ASSERT_GE(fade, 0);
    auto setWord = [&](Qd::s32 parameter, int word, float v) {
        std::memcpy(&m->parameters[size_t(parameter)].value[word], &v, 4);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        float red, alpha, intensity, fadeOuter, fadeSlope;
        const char* technique;
    } cases[] = {
        {"white, no band", 1.0f, 1.0f, 1.0f, -1.0f, 0.0f, "Untinted"},
        {"translucent, no band", 1.0f, 0.5f, 1.0f, -1.0f, 0.0f, "Unfaded"},
        {"tinted, no band", 0.5f, 1.0f, 1.0f, -1.0f, 0.0f, "Unfaded"},
        {"white at an intensity below 1", 1.0f, 1.0f, 0.5f, -1.0f, 0.0f, "Unfaded"},
        {"a band with a slope", 1.0f, 1.0f, 1.0f, -1.0f, 0.5f, "T0"},
        {"a band showing its outer edge", 1.0f, 1.0f, 1.0f, 0.25f, 0.0f, "T0"},
        {"a band at 0 shows everything", 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, "Untinted"},
        {"a band that is not a number", 1.0f, 1.0f, 1.0f, nan, 0.0f, "T0"},
        {"a slope that is not a number", 1.0f, 1.0f, 1.0f, -1.0f, nan, "T0"},
        {"a colour that is not a number", nan, 1.0f, 1.0f, -1.0f, 0.0f, "Unfaded"},
    };
    Qd::RenderDevice& device = *d.dm.renderDevice();
    for (const auto& c : cases) {
        setWord(colour, 0, c.red);
        setWord(colour, 3, c.alpha);
        m->parameters[size_t(colour)].intensity = c.intensity;
        setWord(fade, 0, c.fadeOuter);
        setWord(fade, 1, c.fadeSlope);
        const Qd::EffectMaterial::Technique* t = m->selectedTechnique(0);
        ASSERT_NE(t, nullptr) << c.what;
        EXPECT_EQ(std::string(t->name.data(), size_t(t->name.length())), c.technique) << c.what;
        EXPECT_EQ(m->passCount(0), 1) << c.what;
        ASSERT_NE(m->beginPass(device, 0), nullptr) << c.what;
        m->endPasses(device, 0);
    }
    // A default technique not marked opaque when solid has no lighter one.
    setWord(colour, 0, 1.0f);
    setWord(colour, 3, 1.0f);
    m->parameters[size_t(colour)].intensity = 1.0f;
    setWord(fade, 0, -1.0f);
    setWord(fade, 1, 0.0f);
    m->techniques[0].flags &= ~Qd::EffectMaterial::kTechniqueOpaqueWhenSolid;
    EXPECT_EQ(m->selectedTechnique(0), &m->techniques[0]);
    m->techniques[0].flags |= Qd::EffectMaterial::kTechniqueOpaqueWhenSolid;
    d.movie->Deactivate();
}

// The icon's textured fade material draws without blending only while it
// is solid: colour alpha 1, fades showing everything, its texture known
// opaque at upload.
TEST(DemoMovie, ASolidFadeMaterialDrawsWithoutBlending)
{
    RecordedDemo d;
    d.movie->Activate();
    Qd::EffectMaterial* m = static_cast<cGUIQDPlaneNode*>(d.node("Root.Screen.Icon"))->Material();
    ASSERT_NE(m, nullptr);
    Qd::Texture* texture = planeBoundTexture(m);
    ASSERT_NE(texture, nullptr);
    Qd::RenderDevice& device = *d.dm.renderDevice();
    Qd::RenderContext& context = *d.dm.renderContext();
    const Qd::s32 colour = m->findParameter(qdStringFromText("color"));
    const Qd::s32 fade = m->findParameter(qdStringFromText("fadeHorizontal"));
    ASSERT_GE(colour, 0);
    ASSERT_GE(fade, 0);
    auto setWord = [&](Qd::s32 parameter, int word, float v) {
        std::memcpy(&m->parameters[size_t(parameter)].value[word], &v, 4);
    };
    const struct {
        const char* what;
        float alpha, fadeOuter, fadeSlope;
        Qd::s8 texels;
        bool opaque;
    } cases[] = {
        {"solid", 1.0f, -1.0f, 0.0f, 1, true},
        {"colour above 1 saturates", 1.5f, -1.0f, 0.0f, 1, true},
        {"translucent colour", 0.99f, -1.0f, 0.0f, 1, false},
        {"a band with a slope", 1.0f, -1.0f, 0.5f, 1, false},
        {"a band showing its outer edge", 1.0f, 0.25f, 0.0f, 1, false},
        {"a texture with alpha", 1.0f, -1.0f, 0.0f, 0, false},
        {"a texture never uploaded", 1.0f, -1.0f, 0.0f, -1, false},
    };
    const Qd::s8 uploaded = texture->opaqueTexels;
    EXPECT_NE(uploaded, -1) << "the upload tells whether the texels are opaque";
    for (const auto& c : cases) {
        setWord(colour, 3, c.alpha);
        setWord(fade, 0, c.fadeOuter);
        setWord(fade, 1, c.fadeSlope);
        texture->opaqueTexels = c.texels;
        EXPECT_EQ(m->opaqueDraw(context, 0), c.opaque) << c.what;
        ASSERT_NE(m->beginPass(device, 0), nullptr);
        EXPECT_EQ(device.direct()->renderState(Qd::GpuRs::AlphaBlendEnable), c.opaque ? 0u : 1u) << c.what;
        m->endPasses(device, 1);
    }
    // Without the technique's mark the same solid material blends.
    setWord(colour, 3, 1.0f);
    setWord(fade, 0, -1.0f);
    setWord(fade, 1, 0.0f);
    texture->opaqueTexels = 1;
    for (auto& t : m->techniques)
        t.flags &= ~Qd::EffectMaterial::kTechniqueOpaqueWhenSolid;
    EXPECT_FALSE(m->opaqueDraw(context, 0));
    texture->opaqueTexels = uploaded;
    d.movie->Deactivate();
}

TEST(DemoMovie, ClipAreaFadesTheBar)
{
    RecordedDemo d;
    d.movie->Activate();
    auto* clip = static_cast<cGUIQDClipAreaNode*>(d.node("Root.Screen.BarClip"));
    // The rectangle is 4 x 0.4 centred on the bar: x from 0 %..20 % and
    // 80 %..100 % of its width, y the default 5 % bands outside it.
    EXPECT_NEAR(clip->local[0].x, -2.0f, 1e-5f);
    EXPECT_NEAR(clip->local[1].x, -1.2f, 1e-5f);
    EXPECT_NEAR(clip->local[2].x, 1.2f, 1e-5f);
    EXPECT_NEAR(clip->local[3].x, 2.0f, 1e-5f);
    EXPECT_NEAR(clip->local[0].y, 0.22f, 1e-5f);
    EXPECT_NEAR(clip->local[1].y, 0.2f, 1e-5f);
    EXPECT_NEAR(clip->local[3].y, -0.22f, 1e-5f);
    EXPECT_NEAR(clip->world[0].x, 0.5f - 2.0f, 1e-5f);
    EXPECT_NEAR(clip->world[0].z, -8.98f, 1e-5f);

    cGUIQDMovieNodeOwner bar;
    bar.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.Bar"));
    bar.ApplyClipAreaFrom(clip);
    Qd::EffectMaterial* m = bar.GetMaterial();
    // In the bar's plane: a = 1 / 0.8, b = 1 / -0.8.
    EXPECT_NEAR(materialParam(m, "fadeHorizontal", 0), -1.5f, 1e-4f);
    EXPECT_NEAR(materialParam(m, "fadeHorizontal", 1), 1.25f, 1e-4f);
    EXPECT_NEAR(materialParam(m, "fadeHorizontal", 2), -1.25f, 1e-4f);
    EXPECT_NEAR(materialParam(m, "fadeHorizontal", 3), -1.5f, 1e-4f);
    EXPECT_NEAR(materialParam(m, "fadeVertical", 1), 1.0f / (0.2f - 0.22f), 1e-2f);
    // The local form gives the same numbers here (the bar sits on the rectangle).
    bar.ApplyClipAreaLocalFrom(clip);
    EXPECT_NEAR(materialParam(m, "fadeHorizontal", 0), -1.5f, 1e-4f);
    // From a rectangle object: a hard clip with a 0.1 % band on its edges,
    // or the local variant's 5 % band.
    bar.ApplyClipAreaFromRectangle(clip->rectangle);
    EXPECT_NEAR(materialParam(m, "fadeHorizontal", 1), 1.0f / (0.001f * 4.0f), 1.0f);
    EXPECT_NEAR(materialParam(m, "fadeHorizontal", 0), -2.004f * 250.0f + 1.0f, 1.0f);
    EXPECT_NEAR(materialParam(m, "fadeVertical", 1), 1.0f / (0.001f * 0.4f), 10.0f);
    bar.ApplyClipAreaLocalFromRectangle(clip->rectangle);
    EXPECT_NEAR(materialParam(m, "fadeHorizontal", 1), 5.0f, 1e-3f);
    EXPECT_NEAR(materialParam(m, "fadeHorizontal", 2), -5.0f, 1e-3f);
    EXPECT_NEAR(materialParam(m, "fadeVertical", 1), 1.0f / (0.05f * 0.4f), 1e-2f);
    // An owner whose path did not resolve does nothing and answers null.
    cGUIQDMovieNodeOwner none;
    none.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.Nothing"));
    none.ApplyClipAreaFrom(clip);
    none.Show();
    EXPECT_EQ(none.GetMaterial(), nullptr);
    EXPECT_EQ(none.RayHitDistance({0, 0, 0}, {0, 0, -1}), 2.0f);
    bar.ApplyClipAreaFrom(nullptr);
    // A group passes the area on to its children, passing over those that
    // take none (the file decides what they are); asked of such a node
    // directly it is the caller's broken invariant.
    cGUIQDMovieNodeOwner buttons;
    buttons.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.Buttons"));
    buttons.ApplyClipAreaFrom(clip);
    buttons.SetWorldTransform(Qd::Matrix_float::identity());
    cGUIQDMovieNodeOwner restart;
    restart.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.Buttons.Restart"));
    EXPECT_DEATH(restart.ApplyClipAreaFrom(clip), "a clip area");
}

// A clip applied again from the same points over the same placement writes
// nothing; what changes its result (the material's values written over, the
// object moved, other points) is written again.
TEST(DemoMovie, AClipAppliedAgainWritesOnlyWhatChanged)
{
    RecordedDemo d;
    d.movie->Activate();
    auto* clip = static_cast<cGUIQDClipAreaNode*>(d.node("Root.Screen.BarClip"));
    cGUIQDMovieNodeOwner bar;
    bar.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.Bar"));
    Qd::EffectMaterial* m = bar.GetMaterial();
    ASSERT_NE(m, nullptr);
    const Qd::s32 h = m->findParameter(qdStringFromText("fadeHorizontal"));
    ASSERT_GE(h, 0);
    auto horizontal = [&]() -> std::array<Qd::u32, 4> {
        std::array<Qd::u32, 4> v{};
        std::memcpy(v.data(), m->parameters[size_t(h)].value, sizeof(v));
        return v;
    };
    bar.ApplyClipAreaFrom(clip);
    const std::array<Qd::u32, 4> clipped = horizontal();
    m->flags &= ~Qd::EffectMaterial::kFlagParametersChanged;
    bar.ApplyClipAreaFrom(clip);
    EXPECT_EQ(horizontal(), clipped);
    EXPECT_FALSE(m->flags & Qd::EffectMaterial::kFlagParametersChanged) << "the same clip was written again";

    // Written over by another clip: the same world clip writes its values back.
    bar.ApplyClipAreaLocalFromRectangle(clip->rectangle);
    ASSERT_NE(horizontal(), clipped);
    bar.ApplyClipAreaFrom(clip);
    EXPECT_EQ(horizontal(), clipped);
    EXPECT_NEAR(materialParam(m, "fadeHorizontal", 0), -1.5f, 1e-4f);

    // The bar moved: the clip in its plane moves the other way.
    ASSERT_EQ(bar.node->kind, cGUIQDMovieNode::kSpaceOwnerKind);
    Qd::Fp::Space* object = static_cast<cGUIQDSpaceOwnerNode*>(bar.node)->object;
    ASSERT_NE(object, nullptr);
    Qd::Matrix_float moved = object->getWorldMatrix();
    moved.m[3][0] += 0.5f;
    bar.SetWorldTransform(moved);
    bar.ApplyClipAreaFrom(clip);
    EXPECT_NE(horizontal(), clipped);
    EXPECT_NEAR(materialParam(m, "fadeHorizontal", 0), -1.5f - 0.5f * 1.25f, 1e-4f);
    d.movie->Deactivate();
}

TEST(MovieFade, BandFactorsAndTheirEdgeCases)
{
    // The fade material of the demo's badge model, read from the package.
    RecordedDemo d;
    d.movie->Activate();
    Qd::Fp::Model* badge = static_cast<cGUIQDModelNode*>(d.node("Root.Screen.Badge"))->GetModel();
    auto* m = dynamic_cast<Qd::EffectMaterial*>(badge->findMaterial(qdStringFromText("badgeflat")));
    ASSERT_NE(m, nullptr);
    struct Case {
        float x[4], y[4];
        float h[4], v[4];
    } cases[] = {
        // Bands 1 wide on each side.
        {{-3, -2, 2, 3}, {3, 2, -2, -3}, {-2, 1, -1, -2}, {-2, -1, 1, -2}},
        // x1 = x2 with x1 < x4: a = +10000; x3 = x4 with x1 < x4: b = -10000.
        {{-3, -3, 3, 3}, {3, 3, -3, -3}, {-29999, 10000, -10000, -29999}, {-29999, -10000, 10000, -29999}},
    };
    for (const Case& c : cases) {
        cGUIQDMovieNode::SetFadeParameters(m, c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3]);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(materialParam(m, "fadeHorizontal", i), c.h[i], 1e-2f) << i;
            EXPECT_NEAR(materialParam(m, "fadeVertical", i), c.v[i], 1e-2f) << i;
        }
    }
    // Without either parameter nothing is written.
    auto* plain = dynamic_cast<Qd::EffectMaterial*>(
        d.resources().Models()[0].model->findMaterial(qdStringFromText("arrow")));
    if (plain) {
        const auto before = plain->parameters.size();
        cGUIQDMovieNode::SetFadeParameters(plain, 0, 0, 1, 1, 2, 2, 3, 3);
        EXPECT_EQ(plain->parameters.size(), before);
    }
}

TEST(DemoMovie, RayHitsForTouch)
{
    RecordedDemo d;
    d.movie->Activate();
    // From the camera down -z, 10 units long: the objects 9 units away are hit near t = 0.9.
    const Qd::Point3_float down(0, 0, -10);
    cGUIQDMovieNodeOwner restart;
    restart.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.Buttons.Restart"));
    EXPECT_NEAR(restart.RayHitDistance({1.6f, 0.6f, 0}, down), (9.0f - 0.02f) / 10.0f, 1e-4f);
    EXPECT_NEAR(restart.RayHitDistance({2.55f, 0.95f, 0}, down), (9.0f - 0.02f) / 10.0f, 1e-4f); // inside the corner
    EXPECT_EQ(restart.RayHitDistance({2.7f, 0.6f, 0}, down), 2.0f);                              // beside it
    EXPECT_EQ(restart.RayHitDistance({1.6f, 0.6f, 0}, {0, 0, -8}), 2.0f);                          // too short
    auto* area = restart.GetNode<cGUIQDRectangleAreaNode>();
    EXPECT_FLOAT_EQ(area->Width(), 2.0f);
    EXPECT_FLOAT_EQ(area->Height(), 0.8f);
    const Qd::Point3_float local = area->HitPoint({2.1f, 0.7f, 0}, down, 0.898f);
    EXPECT_NEAR(local.x, 0.5f, 1e-4f);
    EXPECT_NEAR(local.y, 0.1f, 1e-4f);
    // A mesh answers through its triangles.
    cGUIQDMovieNodeOwner bar;
    bar.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.Bar"));
    EXPECT_NEAR(bar.RayHitDistance({0.5f, -1.2f, 0}, down), (9.0f - 0.01f) / 10.0f, 1e-4f);
    EXPECT_EQ(bar.RayHitDistance({0.5f, 0.5f, 0}, down), 2.0f);
    cGUIQDMovieNodeOwner clip;
    clip.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.BarClip"));
    EXPECT_NEAR(clip.RayHitDistance({0.5f, -1.2f, 0}, down), (9.0f - 0.02f) / 10.0f, 1e-4f);
    EXPECT_EQ(bar.GetSceneObject(), static_cast<cGUIQDSpaceOwnerNode*>(d.node("Root.Screen.Bar"))->object);
    cGUIQDMovieNodeOwner anim;
    anim.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.Slide"));
    EXPECT_DEATH(anim.RayHitDistance({0, 0, 0}, down), "a ray hit");
}

TEST(DemoMovie, HiddenNodesAndVisibility)
{
    RecordedDemo d;
    d.movie->Activate();
    cGUIQDMovieNodeOwner screen;
    screen.BindPath(d.movie.Get(), qdStringFromText("Root.Screen"));
    Qd::Fp::Space* bar = screen.GetNode<cGUIQDModelNode>()->GetModel()->findNode(qdStringFromText("bar"));
    screen.Hide();
    EXPECT_FALSE(screen.node->IsShown());
    EXPECT_FALSE(bar->visible);
    screen.Show();
    EXPECT_TRUE(bar->visible);
    // Hidden by configuration: excluded from the parent's fan-out, shown by a direct call.
    auto* barNode = static_cast<cGUIQDSpaceOwnerNode*>(d.node("Root.Screen.Bar"));
    barNode->flags |= cGUIQDMovieNode::kConfigHidden;
    barNode->SetVisible(false);
    screen.Show();
    EXPECT_FALSE(bar->visible);
    barNode->SetVisible(true);
    EXPECT_TRUE(bar->visible);
    // An inactive node only changes its flag; activation applies it.
    d.movie->Deactivate();
    barNode->flags &= static_cast<Qd::u16>(~cGUIQDMovieNode::kConfigHidden);
    barNode->SetVisible(false);
    EXPECT_TRUE(bar->visible);
}

TEST(DemoMovie, TheOverlayHangsUnderTheScreenWhileActive)
{
    RecordedDemo d;
    d.overlay = d.load("demo_overlay.movie");
    ASSERT_NE(d.overlay->Root(), nullptr);
    EXPECT_TRUE(d.overlay->linkedRoot);
    // Deactivating before any activation does nothing to the tree.
    d.overlay->Deactivate();
    d.movie->Activate();
    d.overlay->hostMovie = d.movie.Get();
    d.overlay->Activate();
    cGUIQDMovieNode* area = d.movie->FindNode(qdStringFromText("Root.Screen.Root.Area"));
    ASSERT_NE(area, nullptr);
    // Its rectangle comes from the host's screen model, through the group.
    EXPECT_NE(static_cast<cGUIQDRectangleAreaNode*>(area)->rectangle, nullptr);
    // The interface node has no model yet: a lookup skips it and goes on up
    // the chain, to the screen's model.
    auto* outside = static_cast<cGUIModelInterfaceNode*>(d.overlay->FindNode(qdStringFromText("Root.Outside")));
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->GetModel(), nullptr);
    Qd::Fp::Model* screen = static_cast<cGUIQDModelNode*>(d.node("Root.Screen"))->GetModel();
    EXPECT_EQ(outside->FindModelNode(qdStringFromText("button")), screen->findNode(qdStringFromText("button")));
    // Where the file puts an interface node, a clone and a model-file lookup
    // are answered instead of stopping the program.
    auto* screenNode = static_cast<cGUIQDModelNode*>(d.node("Root.Screen"));
    EXPECT_EQ(outside->GetModelByFile(screenNode->modelFile), screen);
    cGUIQDMovieNode* copy = outside->Clone(nullptr);
    EXPECT_EQ(copy->kind, cGUIQDMovieNode::kModelKind);
    EXPECT_EQ(copy->GetModel(), nullptr);
    EXPECT_EQ(copy->CountNodes(), 2);
    delete copy;
    d.overlay->Update(0.1f); // nothing: the host's update reaches its nodes
    d.movie->Update(0.1f);
    d.overlay->Deactivate();
    EXPECT_EQ(d.movie->FindNode(qdStringFromText("Root.Screen.Root.Area")), nullptr);
    // Without a host the group stays detached.
    d.overlay->hostMovie.Release();
    d.overlay->Activate();
    EXPECT_EQ(static_cast<cGUIQDLinkedGroupNode*>(d.overlay->Root())->attachedTo, nullptr);
    d.overlay->Deactivate();
}

TEST(DemoMovie, TheOwnerIsTheModelAnimationsTarget)
{
    RecordedDemo d;
    d.movie->Activate();
    cGUIQDMovieNodeOwner badge;
    badge.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.Badge"));
    auto* node = badge.GetNode<cGUIQDModelNode>();
    const Qd::Point3_float slot = node->dummy->getWorldMatrix().getTranslation();
    cGUIBasicModelAnimation slide;
    slide.end.m[3][0] = -1.0f; // 1 unit to the left of the slot at the end
    slide.Attach(&badge);
    slide.Play(1.0f, 0.0f, 1.0f, true);
    slide.Update(0.5f);
    EXPECT_TRUE(node->localMatrixSet);
    const Qd::Point3_float half = node->RootObject()->getWorldMatrix().getTranslation();
    EXPECT_NEAR(half.x, slot.x - 0.5f, 1e-4f);
    EXPECT_NEAR(half.y, slot.y, 1e-4f);
    // The movie's own update keeps the placement.
    d.movie->Update(0.01f);
    EXPECT_NEAR(node->RootObject()->getWorldMatrix().getTranslation().x, slot.x - 0.5f, 1e-4f);
}

} // namespace
