// The texture chooser on the fixture screen: a ".qdt" option shows its
// picture after the caption, a text option the text and the plane's own
// texture again.
#include "gui/components/texture_chooser.h"
#include "gui/framework/movie_nodes.h"
#include "tests/gui_components/choose_kit.h"

#include <gtest/gtest.h>

using choosekit::Kit;

namespace {

TEST(TextureChooser, PictureOptionsShowOnThePlane)
{
    Kit kit;
    sGUIChooserSettings settings;
    auto* c = new cGUITextureChooser(&kit.screen->group, kit.movie.Get(), Qd::qdStringFromText("Root.Picture"), settings,
                                     40, -1);
    c->NewOption(Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(u"gui_counter_1.qdt"), 17), 1);
    c->NewOption(Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(u"plain"), 5), 2);
    kit.screen->group.Start();
    kit.screen->group.Activate();
    kit.steps(20);
    auto* plane = c->btn.GetNode<cGUIQDPlaneNode>();
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(c->textShown, 0);
    EXPECT_EQ(plane->givenTexture, &c->texture);
    EXPECT_EQ(plane->mode, cGUIQDPlaneNode::kGivenTexture);
    const float n = guiNodeTextObject(c->name)->Measured().width;
    EXPECT_NEAR(c->pictureOffset, c->captionOffset + n + 0.32f, 1e-5f);
    EXPECT_NEAR(c->captionOffset, (2.4f - n - 0.64f) * 0.5f - 1.2f, 1e-5f);

    c->StepForward();
    kit.steps(25);
    EXPECT_EQ(c->current, 1);
    EXPECT_EQ(c->textShown, 1);
    EXPECT_NE(plane->mode, cGUIQDPlaneNode::kGivenTexture);
    EXPECT_EQ(plane->givenTexture, nullptr);
    // Alpha changes reach the option only while it shows text.
    c->SetOptionAlpha(0.25f);
    EXPECT_FLOAT_EQ(guiNodeTextObject(c->option)->GetAlpha(), 0.25f);
}

} // namespace
