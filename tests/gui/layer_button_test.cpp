// The button layer: its button kinds from the configuration, show and hide
// through its states, button sets and their rebuilds, the callback and the
// orientation change that keeps the set.
#include "gui/framework/button_layer.h"
#include "tests/gui/button_layer_support.h"

#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/rti.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 60.0f;

using buttonlayertest::entry;
using buttonlayertest::Pressed;

// Parses the text into the caller's tree, lets the reader build objects from it and returns the
// first one, or null when the text gave none. The cast is unchecked, so the first object in the
// text must be a cButtonLayer. Reader and tree belong to the caller and stay usable afterwards,
// which the test needs for the refusal count and for destroying the layer.
cButtonLayer* readLayer(cGUIConfigReader& reader, const char* text, Qd::ConfigStruct& tree)
{
    Qd::ConfigParser parser;
    EXPECT_TRUE(parser.parseText(tree, text, static_cast<Qd::s32>(std::strlen(text))));
    reader.ReadTree(tree);
    return reader.ObjectCount() > 0 ? static_cast<cButtonLayer*>(reader.ObjectAt(0).object) : nullptr;
}

TEST(ButtonLayer, TheButtonKindsComeFromTheConfigurationAndBadEntriesAreRefused)
{
    cClassRTIBase::RegisterAll();
    cGUIConfigReader reader;
    Qd::ConfigStruct tree;
    cButtonLayer* layer = readLayer(reader,
                                    "ButtonLayer = { Class = \"cButtonLayer\" Priority = 40 Padding = 9 Buttons = [\n"
                                    "  { Button = 1 Texture = \"gui_icon_ok.qdt\" Size = 0.5 }\n"
                                    "  { Button = 9 Texture = \"far.qdt\" Size = 1 }\n"
                                    "  { Button = 2 Texture = \"nan.qdt\" Size = nan }\n"
                                    "  { Button = 3 Size = 1 }\n"
                                    "  { Button = 4 Texture = \"bad.qdt\" Size = 0n5 }\n"
                                    "] }\n",
                                    tree);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Padding, 9);
    EXPECT_EQ(layer->kinds[1].textureName, "gui_icon_ok.qdt");
    EXPECT_FLOAT_EQ(layer->kinds[1].size, 0.5f);
    EXPECT_TRUE(layer->kinds[2].textureName.empty());
    EXPECT_TRUE(layer->kinds[3].textureName.empty());
    EXPECT_TRUE(layer->kinds[4].textureName.empty());
    // The four refused entries are button 9, the size nan, the entry with no texture and the
    // malformed number 0n5. A refused entry leaves its kind's texture name empty and does not stop
    // the entries around it from being read.
    EXPECT_EQ(reader.RefusalCount(), 4);
    reader.ObjectAt(0).Destroy();
}

// A started layer with two button kinds and a set of two entries whose callback records into
// pressed. The layer keeps the address of the set it is given, so the set is a member here and not
// a local of one test.
struct ButtonFixture : ::testing::Test {
    cButtonLayer layer;
    cButtonLayer::ButtonSet set;
    Pressed pressed;
    void SetUp() override
    {
        layer.kinds[1].textureName = "gui_icon_ok.qdt";
        layer.kinds[1].size = 0.5f;
        layer.kinds[2].textureName = "gui_icon_cancel.qdt";
        set.entries[0] = entry(1, "PLAY");
        set.entries[1] = entry(2, "BACK", false, true);
        set.count = 2;
        set.target = &pressed;
        set.callback = &Pressed::Call;
        layer.Start();
    }
    // Requests such as Hide or SetButtonSet only change the state; Update carries them out, so the
    // tests run a frame before they look at the result.
    void Run(int n)
    {
        for (int i = 0; i < n; ++i)
            layer.Update(kFrame);
    }
};

TEST_F(ButtonFixture, ShownWithASetAndHiddenAgain)
{
    // Without a movie the layer waits shown-without-movie until hidden.
    layer.SetButtonSet(&set);
    layer.Show();
    EXPECT_EQ(layer.state, cButtonLayer::kShowWithoutMovie);
    EXPECT_TRUE(layer.IsActive());
    layer.Hide();
    EXPECT_EQ(layer.state, cButtonLayer::kHideFinishing);
    Run(1);
    EXPECT_EQ(layer.state, cButtonLayer::kHidden);
    // A hide that was not for an orientation change forgets the set.
    EXPECT_EQ(layer.set, nullptr);
}

TEST_F(ButtonFixture, TheRebuildTakesTheSetsEntriesAndTheCallbackGetsTheKinds)
{
    // The state is forced because Show without a movie stops at kShowWithoutMovie, as the test
    // above checks, and the rebuild is to start from kShown.
    layer.state = cButtonLayer::kShown;
    layer.SetButtonSet(&set);
    EXPECT_EQ(layer.state, cButtonLayer::kRebuildRequested);
    Run(1);
    EXPECT_EQ(layer.state, cButtonLayer::kShown);
    EXPECT_EQ(layer.shownCount, 2);
    // Without the components' shortcut class the row has no buttons, but
    // the entries shown are the set's.
    EXPECT_TRUE(layer.shownEntries[1].SameAs(set.entries[1]));
    // The second argument is a position in the set, while the callback receives the button kind:
    // position 1 holds kind 2, hence the pair 0, 2. Position 2 equals the set's count and is
    // dropped without a call.
    layer.ButtonEvent(0, 1);
    layer.ButtonEvent(0, 2); // beyond the set
    EXPECT_EQ(pressed.events, (std::vector<std::pair<Qd::s32, Qd::s32>>{{0, 2}}));

    // The same set again: no rebuild.
    const Qd::s32 rebuilds = layer.rebuilds;
    // The copy has another address but equal entries, so no rebuild shows that sets are compared
    // by content.
    cButtonLayer::ButtonSet copy = set;
    layer.SetButtonSet(&copy);
    EXPECT_EQ(layer.state, cButtonLayer::kShown);
    Run(1);
    EXPECT_EQ(layer.rebuilds, rebuilds);
    // A changed caption rebuilds.
    copy.entries[0] = entry(1, "PLAY AGAIN");
    // This is the address given in the last call, with one caption edited in place. The layer
    // notices the edit because the set is handed in again.
    layer.SetButtonSet(&copy);
    Run(1);
    EXPECT_EQ(layer.rebuilds, rebuilds + 1);
    layer.ClearButtonSet();
    Run(1);
    EXPECT_EQ(layer.shownCount, 0);
}

TEST_F(ButtonFixture, AnOrientationChangeHidesKeepsTheSetAndShowsAgain)
{
    layer.SupportOrientationChange = true;
    layer.SetButtonSet(&set);
    layer.Show();
    ASSERT_NE(layer.state, cButtonLayer::kHidden);
    EXPECT_FALSE(layer.IsReadyForOrientation());
    // Hiding this way ends in kHidden like a plain Hide but keeps the set pointer, which
    // ApplyOrientation needs to show the same buttons again.
    layer.OrientationChangeBegin();
    Run(1);
    EXPECT_EQ(layer.state, cButtonLayer::kHidden);
    EXPECT_EQ(layer.set, &set);
    layer.ForceOrientationReady();
    EXPECT_TRUE(layer.IsReadyForOrientation());
    layer.ApplyOrientation(1, 0);
    EXPECT_NE(layer.state, cButtonLayer::kHidden);
    EXPECT_EQ(layer.set, &set);
}

} // namespace
