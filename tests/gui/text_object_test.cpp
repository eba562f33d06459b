// Text objects from the demo's pool, bound to the generated 24-pixel font
// and the text material, on the recording device: the mesh, the fitting
// modes, the bulleted list, the material parameters, and the rebuild after
// a device loss through the display manager.
#include "gui/framework/text_object.h"

#include "engine/material/effect_material.h"
#include "engine/render/render_device.h"
#include "engine/scene/model/dynamic_renderable.h"
#include "gui/framework/gui.h"
#include "gui/framework/resources.h"
#include "tests/gui/font_test_support.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

using texttest::ucs2;
using texttest::view;

namespace {

// Each test sets a text on an object bound to a real font and material, then reads back its mesh,
// its measured size and the layout behind it. SetUp starts the GUI on the recording device and
// binds one object, and bound() takes further ones from the same pool. The layout comes from
// guiSharedLayout(), a single buffer that every layout overwrites, so a test has to read its lines
// before anything else is laid out. Remembered texts and sizes matter because the last test
// expects meshes to be rebuilt from them after a device loss.
struct TextObject : ::testing::Test {
    texttest::GuiOnDevice d;
    cGUIResourceSet* res = nullptr;
    GUI::cGUIBasicFont* font = nullptr;
    cRenderableTextObject* text = nullptr;

    // The resources have to be loaded and prepared before the font and material are looked up. A
    // failed assertion here ends SetUp, and the test body is then not run with null pointers.
    void SetUp() override
    {
        d.start();
        res = &GUI::guiInstance().Resources();
        res->LoadPending();
        res->Prepare();
        font = res->Fonts().FindFont(Qd::qdStringFromText("sans24.qdf"));
        ASSERT_NE(font, nullptr);
        ASSERT_NE(res->TextMaterial(0), nullptr);
        text = bound(4.0f, 1.0f);
    }
    // The object keeps the box given here, while 4 by 2 is the size of the node passed to Bind and
    // 24 is the font size. Each call takes another object while the earlier ones are still in use.
    cRenderableTextObject* bound(float w, float h)
    {
        cRenderableTextObject* o = res->GetTextObject(0, true);
        o->boxWidth = w;
        o->boxHeight = h;
        o->Bind(res->TextMaterial(0), font, nullptr, 4.0f, 2.0f, 24.0f, false);
        return o;
    }
    // The single-line width of a text at a size.
    float widthAt(const std::vector<Qd::u16>& t, float size)
    {
        // The box is 1000 wide so that the text stays on one line. This overwrites the shared
        // layout, so call it before the text under test is set or after its lines have been
        // checked.
        guiLayoutText(guiSharedLayout(), view(t), font, size, 1000.0f, 1.0f);
        cGUIMeasuredRect m;
        guiMeasureLayout(m, guiSharedLayout());
        return m.width;
    }
    // The font is made at 24 pixels and a pixel is 0.01 units, so size 24 gives 0.01 and size 12
    // gives 0.005.
    float scaleOf(float size) const { return size * 0.01f / 24.0f; }
    // The index has to be one that was found: a negative one would become a huge subscript in the
    // cast. The word picks one float of the parameter.
    float param(Qd::s32 index, int word) const
    {
        return text->Material()->parameters[static_cast<size_t>(index)].valueFloat(word);
    }
};

TEST_F(TextObject, GlyphQuadsGoDownFromTheLineTopAndSpacesAddNone)
{
    EXPECT_TRUE(text->attached);
    text->SetText(view(ucs2("a b")), 1, 4);
    const auto& v = text->MeshVertices();
    const auto& i = text->MeshIndices();
    ASSERT_EQ(v.size(), 8u);
    ASSERT_EQ(i.size(), 12u);
    // A quad is two triangles, 1-2-0 and 2-3-0 over its four corners, and the second quad repeats
    // them with 4 added. The space takes up no vertex numbers.
    EXPECT_EQ(i, (std::vector<Qd::u16>{1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4}));
    const GUI::cGUIGlyph& a = font->GetGlyph('a');
    // Top-left, bottom-left, bottom-right, top-right.
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[0].y, 0.0f);
    // Y grows upwards, so the bottom of a 24-pixel glyph lies 24 * 0.01 below the line top.
    EXPECT_FLOAT_EQ(v[1].y, -0.24f);
    EXPECT_FLOAT_EQ(v[2].x, a.advance * 0.01f);
    EXPECT_EQ(v[0].u, a.left);
    EXPECT_EQ(v[0].v, a.top);
    EXPECT_EQ(v[2].u, a.right);
    EXPECT_EQ(v[2].v, a.bottom);
    for (const auto& p : v)
        EXPECT_EQ(p.z, 0.0f);
    // The b after the letter spacing, the space and its spacing.
    EXPECT_NEAR(v[4].x, a.advance * 0.01f + 0.01f + 0.08f + 0.01f, 1e-5f);
    EXPECT_EQ(text->Renderable().batch(0).kind, 3);
    EXPECT_EQ(text->Renderable().batch(0).count, 12);
    EXPECT_TRUE(text->IsVisible());
    EXPECT_TRUE(text->Renderable().renderFlags & 0x10000);
    EXPECT_EQ(text->kind, cRenderableTextObject::KindPlain);
    EXPECT_EQ(text->Measured().lineCount, 1);

    // A text longer than the first buffers grows them; a mesh past 1600
    // glyphs stops there.
    std::vector<Qd::u16> many(2000, 'x');
    text->boxWidth = 1000.0f;
    text->SetText(view(many), 1, 4);
    // Of the 2000 glyphs 1600 are kept, which makes 1600 * 4 vertices and, below, 1600 * 6
    // indices.
    EXPECT_EQ(text->MeshVertices().size(), 6400u);
    EXPECT_GE(text->vertexCapacity, 6400);
    EXPECT_EQ(text->Renderable().batch(0).count, 9600);

    // Releasing also clears Remembered, so there is nothing left to rebuild this text from after a
    // device loss.
    text->ReleaseMesh();
    EXPECT_FALSE(text->IsVisible());
    EXPECT_EQ(text->Renderable().batch(0).count, 0);
    EXPECT_FALSE(text->options & cRenderableTextObject::Remembered);
}

TEST_F(TextObject, ARememberedTextTakesAPartOfItselfAndKeepsItsBuffer)
{
    text->SetText(view(ucs2("Kevala Championship")), 1, 4);
    const Qd::u16* buffer = text->rememberedText.data();
    // A part of the remembered text itself, as a caller that kept it passes it.
    const std::vector<Qd::u16>& own = text->rememberedText;
    // Seven skips "Kevala" and its space, and 12 is the length of "Championship". The source lies
    // inside the string being replaced, so the copy has to cope with overlap and must not free or
    // clear the old characters first.
    text->SetText(Qd::PureUcs2(own.data() + 7, 12), 1, 4);
    EXPECT_EQ(text->rememberedText, ucs2("Championship"));
    // A shorter text of the caller's reuses the buffer the longer one left.
    text->SetText(view(ucs2("Menu")), 1, 4);
    EXPECT_EQ(text->rememberedText, ucs2("Menu"));
    // The pointer was taken before both shorter texts, so neither call may have reallocated the
    // string.
    EXPECT_EQ(text->rememberedText.data(), buffer);
    text->SetText(Qd::PureUcs2(), 1, 4);
    EXPECT_TRUE(text->rememberedText.empty());
}

TEST_F(TextObject, FittingTriesEvenStepsDownToTheMinimum)
{
    const auto t = ucs2("Twelve chars");
    const float w24 = widthAt(t, 24), w26 = widthAt(t, 26), w20 = widthAt(t, 20);
    ASSERT_LT(w24, w26);
    // Halfway between the two widths, 26 is too wide for one line and 24 is not. The sizes tried
    // are 30, 28, 26 and then 24, which is the first to fit, because a second line would not go
    // into a height of 0.3.
    text->boxWidth = (w24 + w26) * 0.5f;
    text->boxHeight = 0.3f; // one line
    text->SetTextFitted(view(t), 1, 4, 30, 20);
    // The scale in the shared layout shows which size was chosen, here 24 * 0.01 / 24 = 0.01.
    EXPECT_FLOAT_EQ(guiSharedLayout().scale, scaleOf(24));
    EXPECT_NEAR(text->Measured().width, w24, 1e-5f);
    EXPECT_EQ(text->Measured().lineCount, 1);
    EXPECT_EQ(text->kind, cRenderableTextObject::KindFitted);
    EXPECT_EQ(text->maxSize, 30.0f);
    EXPECT_EQ(text->minSize, 20.0f);
    // Nothing fits: the minimum's layout stays (wrapped).
    text->boxWidth = w20 * 0.6f;
    text->SetTextFitted(view(t), 1, 4, 30, 20);
    EXPECT_FLOAT_EQ(guiSharedLayout().scale, scaleOf(20));
    EXPECT_GT(text->Measured().lineCount, 1);
    // Sizes from outside data are bounded: a huge or non-finite range ends.
    text->SetTextFitted(view(t), 1, 4, 1e30f, -1e30f);
    EXPECT_EQ(text->Measured().lineCount > 0, true);
    // Comparisons with NaN are false, so a loop that waits for the size to pass a limit might not
    // end. Coming back from this call is itself the check.
    text->SetTextFitted(view(t), 1, 4, std::nanf(""), 12);
    text->SetTextSingleLine(view(t), 1, 4, 1e30f, -1e30f, true, false);
    EXPECT_GE(text->Measured().lineCount, 1);
    // No size in the range: still a layout of this text.
    text->SetTextFitted(view(ucs2("other")), 1, 4, 10, 12);
    EXPECT_EQ(text->Measured().lineCount, 1);
    // Five glyphs of "other" make 20 vertices. The longer text set before would give 44, so a mesh
    // left over from it would show here.
    EXPECT_EQ(text->MeshVertices().size(), 20u);
}

TEST_F(TextObject, SingleLineFitShortensWithAnEllipsisOrStops)
{
    const auto title = ucs2("Kevala Championship Tournament");
    // The title is wider than this at 24 and also at 22, so no size in the range fits and the
    // shortening has to step in.
    text->boxWidth = widthAt(ucs2("Kevala Champ"), 24);
    text->SetTextSingleLine(view(title), 1, 4, 24, 22, true, false);
    // This is a reference to the shared buffer, so after each later call it shows the new layout.
    const cGUITextLayout& l = guiSharedLayout();
    ASSERT_EQ(l.lines.size(), 1u);
    const cGUITextLine& line = l.lines[0];
    // The characters of a line come from the shortened copy that was laid out, and its last one is
    // U+2026, the ellipsis.
    EXPECT_EQ(line.first[line.count - 1], 0x2026);
    EXPECT_LT(line.count, static_cast<Qd::s32>(title.size()));
    EXPECT_EQ(line.first[0], 'K');
    EXPECT_LT(text->Measured().width, text->boxWidth);
    EXPECT_TRUE(text->options & cRenderableTextObject::Ellipsis);
    // The remembered text is the caller's, not the shortened one.
    EXPECT_EQ(text->rememberedText, title);

    // A range of one size still tries it: a name that fits keeps all of it.
    const auto name = ucs2("Player");
    text->boxWidth = widthAt(name, 16) * 1.5f;
    text->SetTextSingleLine(view(name), 1, 4, 16, 16, true, false);
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_EQ(l.lines[0].count, static_cast<Qd::s32>(name.size()));
    EXPECT_NE(l.lines[0].first[l.lines[0].count - 1], 0x2026);
    // Measuring overwrites the layout that l refers to, so the box is set back only after the
    // lines of the name have been checked.
    text->boxWidth = widthAt(ucs2("Kevala Champ"), 24);

    // Without permission it stops at the last size tried.
    text->SetTextSingleLine(view(title), 1, 4, 24, 22, false, false);
    // The title is left whole and wraps at 22 instead of being cut.
    EXPECT_GT(text->Measured().lineCount, 1);

    // The prefix glyph comes first; a box too small leaves 3 characters.
    text->boxWidth = 0.05f;
    text->SetTextSingleLine(view(title), 1, 4, 24, 22, true, true);
    ASSERT_FALSE(l.lines.empty());
    EXPECT_EQ(l.lines[0].first[0], cRenderableTextObject::kPrefixGlyph);
    // The narrow box may break the text over several lines, so the characters are summed over all
    // of them: the prefix, one more and the ellipsis.
    Qd::s32 total = 0;
    for (const cGUITextLine& x : l.lines)
        total += x.count;
    EXPECT_EQ(total, 3);
    EXPECT_EQ(l.lines.back().first[l.lines.back().count - 1], 0x2026);
    // Empty text: laid out as empty.
    text->SetTextSingleLine(Qd::PureUcs2(), 1, 4, 24, 12, true, false);
    EXPECT_EQ(text->Measured().lineCount, 0);
    EXPECT_TRUE(text->MeshVertices().empty());
}

TEST_F(TextObject, BulletedItemsStartAtTheirPrefixAndIndentTheRest)
{
    // These bytes are the UTF-8 form of U+2022, which becomes one 16-bit character. The space
    // after them also ends the last hex escape, which would otherwise swallow a following hex
    // digit.
    const auto prefix = ucs2("\xE2\x80\xA2 ");
    const auto t = ucs2("\xE2\x80\xA2 first item wraps here\n\n\xE2\x80\xA2 second");
    text->boxWidth = widthAt(ucs2("first item w"), 24);
    text->boxHeight = 10.0f;
    text->SetTextBulleted(view(prefix), view(t), 1);
    const cGUITextLayout& l = guiSharedLayout();
    // At least two lines for the wrapped first item, one empty line from the double break and one
    // for the second item.
    ASSERT_GE(l.lines.size(), 4u);
    EXPECT_EQ(l.lines[0].first[0], 0x2022);
    EXPECT_EQ(l.lines[0].x, 0.0f);
    EXPECT_GT(l.lines[1].x, 0.0f); // the item's second line at the prefix width
    const cGUITextLine& second = l.lines.back();
    EXPECT_EQ(second.first[0], 0x2022);
    EXPECT_EQ(second.x, 0.0f);
    // A list is told apart by its alignment mode and its remembered prefix, since its kind stays
    // that of a plain text.
    EXPECT_EQ(text->horizontalMode, kGuiAlignList);
    EXPECT_EQ(text->kind, cRenderableTextObject::KindPlain);
    EXPECT_EQ(text->rememberedPrefix, prefix);
    EXPECT_FALSE(text->MeshVertices().empty());
}

TEST_F(TextObject, MaterialParametersColourAlphaAndFades)
{
    Qd::EffectMaterial& m = *text->Material();
    EXPECT_FLOAT_EQ(text->GetAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(param(text->colorIndex, 1), 1.0f);
    // The mark is cleared by hand so that the next calls show whether they set it: the same alpha
    // must not, a different one must.
    m.flags &= ~Qd::EffectMaterial::kFlagParametersChanged;
    text->SetAlpha(0.5f);
    EXPECT_FALSE(m.flags & Qd::EffectMaterial::kFlagParametersChanged);
    text->SetAlpha(0.25f);
    EXPECT_TRUE(m.flags & Qd::EffectMaterial::kFlagParametersChanged);
    EXPECT_FLOAT_EQ(text->GetAlpha(), 0.25f);
    text->SetColor(0.5f, 0.25f, 0.125f);
    EXPECT_FLOAT_EQ(param(text->colorIndex, 2), 0.125f);
    text->SetFade(4.0f, 2.0f);
    // The steepness is 20 divided by the extent, so a width of 4 gives 5 and a height of 2 gives
    // 10. The -20 comes last in the horizontal parameter but first in the vertical one.
    const float h[] = {0, 5, -5, -20}, v[] = {-20, 10, -10, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(param(text->fadeHorizontalIndex, i), h[i], 1e-4f) << i;
        EXPECT_NEAR(param(text->fadeVerticalIndex, i), v[i], 1e-4f) << i;
    }
    // The font's texture is bound (one reference more).
    const Qd::s32 s = m.findSamplerParameter(Qd::qdStringFromText("textureSampler"));
    ASSERT_GE(s, 0);
    EXPECT_EQ(m.parameters[static_cast<size_t>(s)].texture, font->texture);
    // Clearing takes the texture out of the material but keeps the parameter itself, so the index
    // s can still be used.
    text->Clear();
    EXPECT_EQ(m.parameters[static_cast<size_t>(s)].texture, nullptr);
    EXPECT_FALSE(text->inUse);
}

TEST_F(TextObject, TheBoxIsPlacedInItsNodesFrame)
{
    // The box is a fraction of the 4 by 2 node: 0.5 * 4 = 2 wide and 0.25 * 2 = 0.5 high.
    text->BindRelative(0.5f, 0.25f, 0.75f, 0.25f, res->TextMaterial(0), font, nullptr, 4.0f, 2.0f, 24.0f, true);
    EXPECT_FLOAT_EQ(text->boxWidth, 2.0f);
    EXPECT_FLOAT_EQ(text->boxHeight, 0.5f);
    EXPECT_FLOAT_EQ(text->offsetX, 1.0f);
    EXPECT_FLOAT_EQ(text->offsetY, 0.5f);
    Qd::Matrix_float parent;
    parent.m[3][0] = 0.123f;
    parent.m[3][1] = -0.456f;
    text->UpdateTransform(parent);
    // The sum is rounded to hundredths: 0.123 + 1.0 = 1.123 becomes 1.12, and -0.456 + 0.5 = 0.044
    // becomes 0.04. The tolerance is tight enough to reject the unrounded values.
    EXPECT_NEAR(text->Renderable().worldMatrix.m[3][0], 1.12f, 1e-5f);
    EXPECT_NEAR(text->Renderable().worldMatrix.m[3][1], 0.04f, 1e-5f);
}

TEST_F(TextObject, ADeviceLossRebuildsEveryRememberedTextIdentically)
{
    std::vector<Qd::u16> longText;
    for (int i = 0; i < 150; ++i)
        longText.push_back(static_cast<Qd::u16>(i % 10 == 9 ? ' ' : 'a' + i % 26));
    text->boxWidth = 3.0f;
    text->boxHeight = 3.0f;
    text->SetTextFitted(view(longText), 2, 2, 24, 12);
    EXPECT_FALSE(text->options & cRenderableTextObject::Inline);
    const auto before = text->MeshVertices();
    const auto beforeIndices = text->MeshIndices();
    ASSERT_FALSE(before.empty());

    cRenderableTextObject* single = bound(1.0f, 0.5f);
    single->SetTextSingleLine(view(ucs2("Highscores of today")), 1, 5, 24, 12, true, true);
    const auto singleBefore = single->MeshVertices();
    cRenderableTextObject* hidden = bound(2.0f, 1.0f);
    hidden->SetTextToContour(view(ucs2("left edge")), 1, 4, {{0.1f, 0.0f}, {0.3f, 1.0f}});
    // Hidden before the loss, this text must get its mesh back without being shown again.
    hidden->SetVisible(false);
    const auto hiddenBefore = hidden->MeshVertices();
    cRenderableTextObject* released = bound(2.0f, 1.0f);
    released->SetText(view(ucs2("gone")), 1, 4);
    released->ReleaseMesh();
    // Another layout in the shared buffer between the loss and the restore.
    guiLayoutText(guiSharedLayout(), view(ucs2("unrelated")), font, 48, 10, 1);

    // This owner looks at the text while the device is going away, which can't be seen from
    // outside because the loss and the restore both happen within presentFrame.
    struct Check : Qd::DeviceObjectOwner {
        void releaseDeviceObjects(Qd::RenderDevice&) override { dropped = !text->HasDeviceBuffers(); }
        void createDeviceObjects(Qd::RenderDevice&) override {}
        cRenderableTextObject* text = nullptr;
        bool dropped = false;
    } check;
    check.text = text;
    d.dm.addOwner(&res->Managed());
    // Added after the managed list, so that the text has already dropped its buffers when the
    // check looks at it.
    d.dm.addOwner(&check);
    d.system.lastDevice()->injectLoss(true);
    d.dm.presentFrame();
    // The check lives on the stack and the display manager outlives it, so it has to be taken off
    // the list before the test returns.
    d.dm.removeOwner(&check);
    d.dm.removeOwner(&res->Managed());
    EXPECT_EQ(d.dm.lost, 0);
    EXPECT_TRUE(check.dropped);

    EXPECT_TRUE(text->HasDeviceBuffers());
    EXPECT_EQ(text->rememberedText, longText);
    ASSERT_EQ(text->MeshVertices().size(), before.size());
    // The bytes are compared, not rounded values, since the same text, box and sizes must give
    // exactly the same mesh. The size is asserted first so that memcmp stays inside both arrays.
    EXPECT_EQ(std::memcmp(text->MeshVertices().data(), before.data(), before.size() * sizeof(before[0])), 0);
    EXPECT_EQ(text->MeshIndices(), beforeIndices);
    EXPECT_TRUE(text->IsVisible());
    ASSERT_EQ(single->MeshVertices().size(), singleBefore.size());
    EXPECT_EQ(std::memcmp(single->MeshVertices().data(), singleBefore.data(), singleBefore.size() * 20), 0);
    EXPECT_EQ(hidden->MeshVertices().size(), hiddenBefore.size());
    EXPECT_FALSE(hidden->IsVisible());
    EXPECT_TRUE(released->MeshVertices().empty());
    EXPECT_FALSE(released->IsVisible());
}

} // namespace
