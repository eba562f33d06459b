// The GUI clip player on a two-node model whose "panel" node an animation
// moves (local y = channel time / 100, 30 frames a second), and the model
// animations on a recording target.
#include "engine/io/input_stream.h"
#include "engine/scene/model/model.h"
#include "engine/scene/transformable.h"
#include "gui/framework/clip_player.h"
#include "tests/gui/gui_test_classes.h"
#include "tools/modelwrite/model_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using Qd::PureString;
using Qd::u32;

namespace {

struct ClipBytes {
    std::vector<Qd::u8> data;
    ClipBytes& b(Qd::u8 v)
    {
        data.push_back(v);
        return *this;
    }
    ClipBytes& w(u32 v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<Qd::u8>(v >> (8 * i)));
        return *this;
    }
    ClipBytes& f(float v)
    {
        u32 u;
        std::memcpy(&u, &v, 4);
        return w(u);
    }
    ClipBytes& text(const std::string& s)
    {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
};

struct ClipFixture {
    ClipFixture()
    {
        guitest::useDefaultFiles();
        model = std::make_unique<Qd::Fp::Model>(PureString("panel", 5));
        ModelWrite::Model m;
        m.root.name = "root";
        ModelWrite::Node panel;
        panel.name = "panel";
        m.root.children = {panel};
        const std::vector<ModelWrite::u8> bytes = ModelWrite::write(m);
        Qd::MemoryInputStream min(bytes.data(), static_cast<Qd::s32>(bytes.size()));
        EXPECT_TRUE(model->loadFromStream(PureString("panel.qdm", 9), min, nullptr));

        // 60 frames at 30 a second; "in" is frames 0..30, "out" 30..60.
        ClipBytes a;
        a.b('Q').b('D').b(0x1A).b(0xCD).w(64);
        a.w(7).w(0).f(60).f(30).w(0);
        a.w(3);
        a.b(2).text("in").f(0).f(30);
        a.b(3).text("out").f(30).f(60);
        a.b(4).text("loop").f(0).f(60);
        a.w(1).w(0x200000).b(5).text("panel").w(1);
        a.w(0x3003).w(2).f(0).f(0).f(100).f(1);
        Qd::MemoryInputStream ain(a.data.data(), static_cast<Qd::s32>(a.data.size()));
        Qd::Fp::Animation::load(ain, animation);
        player.Bind(animation, model.get());
    }
    float y() { return static_cast<Qd::Fp::Transformable*>(model->getNode(PureString("panel", 5)))->getLocalMatrix().m[3][1]; }

    std::unique_ptr<Qd::Fp::Model> model;
    Qd::Fp::Animation animation;
    cGUIAnimClipPlayer player;
};

TEST(GuiClipPlayer, FindsClipsByExactName)
{
    ClipFixture f;
    EXPECT_EQ(f.player.binding.tracks.size(), 1u);
    EXPECT_EQ(qdFindAnimationClip(f.animation, Qd::qdStringFromText("out")), 1);
    EXPECT_EQ(qdFindAnimationClip(f.animation, Qd::qdStringFromText("ou")), -1);
    EXPECT_EQ(f.player.clip, -1);
    EXPECT_FLOAT_EQ(f.player.Duration(), 2.0f);
}

TEST(GuiClipPlayer, SwitchingAtTheMirroredPointMovesTheModel)
{
    ClipFixture f;
    cGUIAnimClipPlayer& p = f.player;
    p.SetClip(0);
    p.Play();
    p.Update(0.3f); // "in" is 30 % through
    EXPECT_NEAR(f.y(), 0.09f, 1e-5f);
    p.SwitchClip(1, 0); // "out" starts at 70 % of its range
    EXPECT_EQ(p.clip, 1);
    EXPECT_TRUE(p.IsPlaying());
    EXPECT_NEAR(p.Time(), 1.0f + 0.7f, 1e-5f);
    EXPECT_NEAR(f.y(), 0.51f, 1e-5f);
    p.Update(0.2f);
    EXPECT_NEAR(f.y(), 0.57f, 1e-5f);
    // Passing the end leaves the time exactly there, finished.
    p.Update(0.5f);
    EXPECT_EQ(p.Time(), 2.0f);
    EXPECT_FALSE(p.IsPlaying());
    EXPECT_TRUE(p.finished);
    EXPECT_EQ(p.clip, -1);
    EXPECT_NEAR(f.y(), 0.6f, 1e-5f);

    // When the named clip is not the playing one, the switch starts at the beginning.
    p.SwitchClip(1, 0);
    EXPECT_FLOAT_EQ(p.Time(), 1.0f);
    EXPECT_NEAR(f.y(), 0.3f, 1e-5f);
}

TEST(GuiClipPlayer, TurningBackLoopingAndFinishing)
{
    ClipFixture f;
    cGUIAnimClipPlayer& p = f.player;
    p.SetClip(0);
    p.Play();
    p.Update(0.5f);
    p.PlayClipReverse(0); // turns back where it is
    EXPECT_FLOAT_EQ(p.Time(), 0.5f);
    p.Update(0.2f);
    EXPECT_FLOAT_EQ(p.Time(), 0.3f);
    p.Update(0.5f); // past the clip's start
    EXPECT_EQ(p.Time(), 0.0f);
    EXPECT_FALSE(p.IsPlaying());
    EXPECT_FALSE(p.reverse);

    // A reverse looping clip that passes its start continues from its end less the overshoot.
    p.PlayClipReverse(2);
    p.SetLoop(true);
    EXPECT_FLOAT_EQ(p.Time(), 2.0f);
    p.Update(1.5f);
    p.Update(1.0f);
    EXPECT_NEAR(p.Time(), 1.5f, 1e-5f);
    EXPECT_TRUE(p.IsPlaying());

    p.FinishClip(0);
    EXPECT_FLOAT_EQ(p.Time(), 1.0f);
    EXPECT_TRUE(p.finished);
    EXPECT_FALSE(p.IsPlaying());
    p.SetClip(9); // outside the clips: ignored
    EXPECT_EQ(p.clip, -1);
}

struct RecordingTarget : cGUIModelAnimationTarget {
    void SetLocalMatrix(const Qd::Matrix_float& m) override { local = m; }
    void SyncTransforms() override { ++syncs; }
    Qd::Matrix_float local;
    int syncs = 0;
};

TEST(GuiModelAnimation, PositionsRunBetweenBoundsAndCutToHundredths)
{
    cGUIBasicModelAnimation a;
    RecordingTarget target;
    a.Attach(&target);
    a.end.m[3][0] = 1.005f;
    a.SetPosition(0.5f);
    EXPECT_FLOAT_EQ(target.local.m[3][0], 0.5f); // 0.5025 cut toward zero

    a.Play(-1.0f, 1.0f, 0.0f, true);
    EXPECT_EQ(a.position, 1.0f);
    EXPECT_EQ(a.lower, 0.0f);
    EXPECT_EQ(a.upper, 1.0f);
    a.Update(0.0f);
    a.Update(5e-7f);
    EXPECT_EQ(a.position, 1.0f); // below a microsecond nothing moves
    EXPECT_EQ(target.syncs, 0);
    while (a.active)
        a.Update(0.3f);
    EXPECT_EQ(a.position, 0.0f);
    EXPECT_EQ(target.syncs, 4);

    struct Case {
        float from, target, speed, stop;
    } cases[] = {{0.75f, 0.25f, -2.0f, 0.25f}, {0.1f, 0.25f, 2.0f, 0.25f}};
    for (const Case& c : cases) {
        a.position = c.from;
        a.PlayTo(c.target, 2.0f);
        EXPECT_EQ(a.speed, c.speed);
        while (a.active)
            a.Update(0.01f);
        EXPECT_EQ(a.position, c.stop);
    }
    a.Detach();
    EXPECT_EQ(a.node, nullptr);
    EXPECT_EQ(a.position, 0.0f);
}

} // namespace
