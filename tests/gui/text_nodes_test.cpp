// Text movie nodes in the built text screen (texts.movie) on the recording
// device: the German texts of the GUI list laid out in the generated fonts,
// the upper-cased static text, the sub texts' fractions of their group's
// rectangle, the dynamic text's empty start, colours and alphas, pooled
// text objects handed back at deactivation, and clones.
#include "gui/framework/text_nodes.h"

#include "engine/io/config_parser.h"
#include "engine/io/file_system.h"
#include "engine/material/effect_material.h"
#include "engine/scene/model/dynamic_renderable.h"
#include "engine/scene/model/render_list.h"
#include "gui/framework/gui.h"
#include "gui/framework/movie.h"
#include "gui/framework/resources.h"
#include "gui/framework/text_object.h"
#include "table/util/text_list.h"
#include "tests/gui/font_test_support.h"

#include <gtest/gtest.h>

using texttest::ucs2;

namespace {

// Brings the text screen up to its first updated state for each test. Members are destroyed in
// reverse order, so d outlives the list and the movie that use it.
struct TextScreen : ::testing::Test {
    texttest::GuiOnDevice d;
    cGUIResourceSet* res = nullptr;
    Qd::Fp::RenderList list;
    cGUIQDMovieRef movie;

    void SetUp() override
    {
        // The language code is global and is set before the lists load, because the tests compare
        // against German strings. TearDown sets it to en-us for whatever runs next.
        Qd::currentLanguageCode.set(Qd::qdStringFromText("de-de"));
        Qd::textListsLoad(*Qd::qdDefaultFileSystem, Qd::qdStringFromText(Qd::kGuiTextListBase));
        d.start();
        res = &GUI::guiInstance().Resources();
        movie = new cGUIQDMovie();
        movie->LoadNamed(&list, Qd::qdStringFromText("texts.movie"), res);
        ASSERT_NE(movie->Root(), nullptr);
        // LoadPending and Prepare complete the loading before Activate, which is the step that
        // gives the nodes their text objects. The zero-length Update then runs one frame without
        // any time passing.
        res->LoadPending();
        res->Prepare();
        movie->Activate();
        movie->Update(0.0f);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, so the movie may still be null
        // here. Deactivating comes before the reference is dropped, so the text objects return to
        // the pool first.
        if (movie)
            movie->Deactivate();
        movie.Release();
        Qd::textListsUnload();
        Qd::currentLanguageCode.set(Qd::qdStringFromText("en-us"));
    }
    // Gives null both when the path is unknown and when the node is of another class, so one null
    // check in a test covers both.
    template <class T> T* node(const char* path)
    {
        return dynamic_cast<T*>(movie->FindNode(Qd::qdStringFromText(path)));
    }
    // The text as the object received it, after translation and upper-casing, not the id from the
    // movie data.
    static std::vector<Qd::u16> laidOut(const cRenderableTextObject& o) { return o.rememberedText; }
};

TEST_F(TextScreen, StaticTextsShowTheTranslatedTextsInTheirFonts)
{
    auto* title = node<cGUIQDStaticTextNode>("Root.Screen.Title");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(title->textObject, nullptr);
    cRenderableTextObject& t = *title->textObject;
    EXPECT_EQ(laidOut(t), ucs2("Oben links"));
    EXPECT_EQ(t.font, res->Fonts().FindFont(Qd::qdStringFromText("sans48.qdf")));
    EXPECT_EQ(t.kind, cRenderableTextObject::KindFitted);
    EXPECT_EQ(t.maxSize, 48.0f);
    EXPECT_EQ(t.minSize, 12.0f);
    EXPECT_EQ(t.Measured().lineCount, 1);
    // Centred in the 3 x 0.6 box, which is placed by its top-left corner.
    EXPECT_FLOAT_EQ(t.offsetX, -1.5f);
    // The offsets run from the box's centre to its top-left corner: half of 3 to the left, half of
    // 0.6 up.
    EXPECT_FLOAT_EQ(t.offsetY, 0.3f);
    // Centred means equal margins, so left + width + left must give the box width again; the same
    // holds for top and height.
    EXPECT_NEAR(t.Measured().left * 2 + t.Measured().width, 3.0f, 1e-4f);
    EXPECT_NEAR(t.Measured().top * 2 + t.Measured().height, 0.6f, 1e-4f);
    EXPECT_FALSE(t.MeshVertices().empty());
    EXPECT_TRUE(t.IsVisible());
    // Placed at the rectangle: the panel 5 ahead, the box 0.55 up.
    EXPECT_NEAR(t.Renderable().worldMatrix.m[3][0], -1.5f, 1e-5f);
    // The box centre at 0.55 plus half its height, 0.3, gives 0.85.
    EXPECT_NEAR(t.Renderable().worldMatrix.m[3][1], 0.85f, 1e-5f);
    EXPECT_NEAR(t.Renderable().worldMatrix.m[3][2], -5.0f, 1e-5f);
    // White by default, the configured alpha, the material's own priority.
    float rgb[3];
    title->GetColorRGB(rgb);
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(t.GetAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(title->SelectionAlpha, 1.0f);
    EXPECT_EQ(title->rememberedPriority, t.Material()->sortPriority);

    // Upper-cased through the one table: the sharp s has no capital there.
    auto* size = node<cGUIQDStaticTextNode>("Root.Screen.Size");
    ASSERT_NE(size, nullptr);
    ASSERT_NE(size->textObject, nullptr);
    EXPECT_EQ(laidOut(*size->textObject), ucs2("GROß"));
    EXPECT_EQ(size->textObject->font->designSize, 32.0f);
    const Qd::EffectMaterial& m = *size->textObject->Material();
    // The node's colour is 0xFFCC33, passed to the material as fractions of 255: 255 gives 1, 204
    // gives 0.8 and 51 gives 0.2.
    EXPECT_FLOAT_EQ(m.parameters[static_cast<size_t>(size->textObject->colorIndex)].valueFloat(0), 1.0f);
    EXPECT_FLOAT_EQ(m.parameters[static_cast<size_t>(size->textObject->colorIndex)].valueFloat(1), 0.8f);
    EXPECT_FLOAT_EQ(m.parameters[static_cast<size_t>(size->textObject->colorIndex)].valueFloat(2), 0.2f);

    // Found by the movie's kind-dependent operations.
    cGUIQDMovieNodeOwner owner;
    owner.Bind(movie.Get(), title);
    EXPECT_EQ(owner.GetTextObject(), title->textObject);
    EXPECT_EQ(owner.GetMaterial(), title->textObject->Material());
    // Unbound while the title still has its text object, before TearDown deactivates the movie.
    owner.Unbind();
}

TEST_F(TextScreen, SubTextsTakeTheirFractionOfTheGroupAndDynamicTextsStartEmpty)
{
    auto* player = node<cGUIQDSubTextNode>("Root.Screen.Scores.Player");
    auto* points = node<cGUIQDSubTextNode>("Root.Screen.Scores.Points");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(points, nullptr);
    ASSERT_NE(player->textObject, nullptr);
    ASSERT_NE(points->textObject, nullptr);
    EXPECT_EQ(player->GetParentModelNode(), movie->FindNode(Qd::qdStringFromText("Root.Screen.Scores")));
    EXPECT_EQ(player->GetFont(), res->Fonts().FindFont(Qd::qdStringFromText("sans24.qdf")));
    // The 3 x 0.3 group rectangle: left half and right half.
    EXPECT_FLOAT_EQ(player->textObject->offsetX, -1.5f);
    EXPECT_FLOAT_EQ(player->textObject->boxWidth, 1.5f);
    // Points starts at half the group's width: -1.5 + 0.5 x 3 = 0.
    EXPECT_FLOAT_EQ(points->textObject->offsetX, 0.0f);
    // The top edge is half the group's height above its centre, 0.3 / 2, as the sub text takes the
    // full height.
    EXPECT_FLOAT_EQ(points->textObject->offsetY, 0.15f);
    EXPECT_FLOAT_EQ(points->textObject->boxHeight, 0.3f);
    // Code writes the sub texts.
    points->textObject->SetText(texttest::view(ucs2("1.250.000")), points->VAlign, points->HAlign);
    // Right-aligned: the measured text ends at the right edge of its 1.5 wide box.
    EXPECT_NEAR(points->textObject->Measured().left + points->textObject->Measured().width, 1.5f, 1e-4f);

    auto* status = node<cGUIQDDynamicTextNode>("Root.Screen.Status");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(status->textObject, nullptr);
    EXPECT_EQ(status->textObject->kind, cRenderableTextObject::KindPlain);
    // An empty text still owns a text object; only its mesh has no vertices.
    EXPECT_TRUE(status->textObject->MeshVertices().empty());
    EXPECT_EQ(status->textObject->verticalMode, kGuiAlignTop);
    EXPECT_EQ(status->textObject->horizontalMode, kGuiAlignLeft);

    // Hiding the group hides its sub texts.
    auto* group = node<cGUIQDTextGroupNode>("Root.Screen.Scores");
    group->SetVisible(false);
    EXPECT_FALSE(player->textObject->IsVisible());
    group->SetVisible(true);
    EXPECT_TRUE(points->textObject->IsVisible());
}

TEST_F(TextScreen, DeactivationHandsTheTextObjectsBackAndClonesKeepTheProperties)
{
    auto* title = node<cGUIQDStaticTextNode>("Root.Screen.Title");
    ASSERT_NE(title->textObject, nullptr);
    // Deactivation clears the node's pointer, so the object and its priority are noted first. The
    // object itself stays in the resource set's pool and can still be read afterwards.
    cRenderableTextObject* object = title->textObject;
    const Qd::s32 priority = title->rememberedPriority;
    EXPECT_TRUE(object->inUse);
    movie->Deactivate();
    EXPECT_EQ(title->textObject, nullptr);
    EXPECT_FALSE(title->IsActive());
    EXPECT_FALSE(object->inUse);
    EXPECT_FALSE(object->IsVisible());
    // An object goes back with the material's priority as it was remembered, so its next user does
    // not inherit a changed one.
    EXPECT_EQ(object->Material()->sortPriority, priority);
    // Five texts, four pooled objects at start: one more was made, none since.
    const size_t pooled = res->TextObjects().size();
    EXPECT_EQ(pooled, 5u);
    movie->Activate();
    // Activating again reuses the returned objects, so the pool does not grow with each cycle.
    EXPECT_EQ(res->TextObjects().size(), pooled);
    EXPECT_NE(node<cGUIQDStaticTextNode>("Root.Screen.Title")->textObject, nullptr);

    cGUIQDMovie* copy = movie->Clone();
    auto* c = dynamic_cast<cGUIQDStaticTextNode*>(copy->FindNode(Qd::qdStringFromText("Root.Screen.Size")));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->ToUpperCase);
    EXPECT_EQ(c->Color, 0xFFCC33);
    EXPECT_EQ(c->FontSize, 32.0f);
    // The clone carries the text's id, not the four letters it is shown as.
    EXPECT_EQ(c->textId.getPureString().length, 19);
    auto* sub = dynamic_cast<cGUIQDSubTextNode*>(copy->FindNode(Qd::qdStringFromText("Root.Screen.Scores.Points")));
    ASSERT_NE(sub, nullptr);
    EXPECT_FLOAT_EQ(sub->OffsetX, 0.5f);
    // The group link must lead into the copy; a link to the original's group would tie the clone
    // to another movie's rectangle and lifetime.
    EXPECT_EQ(sub->group, copy->FindNode(Qd::qdStringFromText("Root.Screen.Scores")));
    // Clone returns a plain pointer that no reference holds here, so the copy is deleted by hand.
    copy->Delete();
}

// Nodes the data gets wrong: a rectangle the model lacks (the node shows no
// text), an alignment code outside the list (logged, that direction left),
// a sub text outside a group, a priority past the material's range.
TEST_F(TextScreen, BadNodesShowNothingOrAreBoundedAndNothingStops)
{
    const std::string text = R"(
Root = {
    Class = "cGUIQDGroupNode"
    Screen = {
        Class = "cGUIQDModelNode"
        File = "texts_screen.qdm"
        Lost = { Class = "cGUIQDStaticTextNode" Rectangle = "nothing" Text = "MBOK" }
        Odd = { Class = "cGUIQDStaticTextNode" Rectangle = "titlebox" Text = "MBOK" FontSize = "24" HAlign = "9" VAlign = "-3" RenderPriority = "30000" }
        Alone = { Class = "cGUIQDSubTextNode" }
    }
}
)";
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    ASSERT_TRUE(parser.parseText(tree, text.data(), static_cast<Qd::s32>(text.size())));
    cGUIQDMovieRef bad(new cGUIQDMovie());
    // Loads from the parsed tree instead of a named file, into the same render list and resource
    // set as the fixture's movie, which stays active meanwhile.
    bad->LoadTree(tree, &list, res);
    ASSERT_NE(bad->Root(), nullptr);
    res->LoadPending();
    res->Prepare();
    bad->Activate();
    bad->Update(0.0f);
    auto* lost = dynamic_cast<cGUIQDStaticTextNode*>(bad->FindNode(Qd::qdStringFromText("Root.Screen.Lost")));
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->textObject, nullptr);
    // A node can be active without a text object, so code that writes to a text has to check
    // textObject and not IsActive.
    EXPECT_TRUE(lost->IsActive());
    auto* odd = dynamic_cast<cGUIQDStaticTextNode*>(bad->FindNode(Qd::qdStringFromText("Root.Screen.Odd")));
    ASSERT_NE(odd->textObject, nullptr);
    // The unknown alignment codes do not stop the text: the id MBOK is still looked up and gives
    // "OK".
    EXPECT_EQ(odd->textObject->rememberedText, ucs2("OK"));
    // The requested 30000 is cut to the material's maximum.
    EXPECT_EQ(odd->textObject->Material()->sortPriority, Qd::EffectMaterial::kMaxSortPriority);
    auto* alone = dynamic_cast<cGUIQDSubTextNode*>(bad->FindNode(Qd::qdStringFromText("Root.Screen.Alone")));
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->textObject, nullptr);
    // TearDown only handles the fixture's movie, so this one hands its text objects back itself.
    bad->Deactivate();
}

TEST(TextNodeColour, ColoursSplitIntoThreeChannels)
{
    // The colour methods work on a bare node, with no movie, device or text object behind it.
    cGUIQDStaticTextNode n;
    float rgb[3];
    n.GetColorRGB(rgb);
    EXPECT_EQ(rgb[2], 1.0f); // -1: white
    n.SetColor(0x336699);
    n.GetColorRGB(rgb);
    // Red is the highest byte: 0x33 is 51 of 255, or 0.2; 0x66 gives 0.4 and 0x99 gives 0.6.
    EXPECT_FLOAT_EQ(rgb[0], 0.2f);
    EXPECT_FLOAT_EQ(rgb[1], 0.4f);
    EXPECT_FLOAT_EQ(rgb[2], 0.6f);
    n.SetSelectionColor(0xFF0000);
    n.GetSelectionColorRGB(rgb);
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_EQ(rgb[1], 0.0f);
}

} // namespace
