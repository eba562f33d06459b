// GUI fonts: the generated demo font as the reader sees it, the fallback
// glyph, every bound of the reader, and the registry through the demo's
// start-up file (fonts, the text material library and the text lists).
#include "gui/framework/font_qd.h"

#include "engine/material/effect_material.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "gui/framework/gui.h"
#include "gui/framework/resources.h"
#include "gui/framework/text_object.h"
#include "tests/gui/font_test_support.h"

#include <gtest/gtest.h>

using texttest::FontGlyph;
using texttest::fontFile;

namespace {

TEST(GuiFont, TheGeneratedFontHoldsTheDemoTextsGlyphs)
{
    for (int size : {16, 24, 32, 48}) {
        SCOPED_TRACE(size);
        const GUI::cGUIQDFont& f = texttest::demoFont(size);
        EXPECT_EQ(f.designSize, static_cast<float>(size));
        ASSERT_NE(f.texture, nullptr);
        EXPECT_EQ(f.texture->format, Qd::PIXELFORMAT_R8G8B8A8);
        // ASCII, Latin-1 with accents, the ellipsis and the prefix glyph.
        for (int c : {int('A'), int('z'), int('0'), 0xDF, 0xE9, 0xC4, 0xFC, 0xFF, 0x2026, 0x265C})
            EXPECT_TRUE(f.HasGlyph(static_cast<Qd::u16>(c))) << c;
        // The first glyph is the fallback: drawn for codes the font lacks,
        // and never reported as present.
        EXPECT_FALSE(f.HasGlyph('?'));
        EXPECT_FALSE(f.HasGlyph(0x4E00));
        EXPECT_EQ(&f.GetGlyph(0x4E00), &f.GetGlyph('?'));
        // Spaces use the extra record: a third of the design size, no cell.
        EXPECT_EQ(f.GetGlyph(' ').advance, std::trunc(size * 0.33333334f));
        EXPECT_EQ(&f.GetGlyph(0xA0), &f.GetGlyph(' '));
        EXPECT_EQ(f.GetGlyph(' ').right, 0.0f);
        // Cells are inside the image, a design size high.
        const GUI::cGUIGlyph& m = f.GetGlyph('M');
        EXPECT_GT(m.advance, 0.0f);
        EXPECT_NEAR((m.bottom - m.top) * f.imageHeight, static_cast<float>(size), 1e-3f);
        EXPECT_NEAR((m.right - m.left) * f.imageWidth, m.advance, 1e-3f);
        EXPECT_LE(m.right, 1.0f);
        EXPECT_LE(m.bottom, 1.0f);
    }
    // Wider glyphs are wider, and sizes scale the advances.
    EXPECT_GT(texttest::demoFont(24).GetGlyph('W').advance, texttest::demoFont(24).GetGlyph('i').advance);
    EXPECT_GT(texttest::demoFont(48).GetGlyph('W').advance, texttest::demoFont(24).GetGlyph('W').advance);
}

TEST(GuiFont, ACodeWithoutAGlyphDrawsTheFilesFirstGlyph)
{
    GUI::cGUIQDFont f;
    std::string error;
    const auto bytes = fontFile(16, 8, 8, {{65, 0, 0, 5}, {67, 5, 0, 3}, {67, 8, 0, 4}});
    ASSERT_TRUE(f.LoadBytes(bytes.data(), bytes.size(), error)) << error;
    EXPECT_FALSE(f.HasGlyph(65));
    EXPECT_FALSE(f.HasGlyph(66));
    EXPECT_TRUE(f.HasGlyph(67));
    EXPECT_EQ(&f.GetGlyph(66), &f.GetGlyph(65));
    EXPECT_EQ(f.GetGlyph(65).advance, 5.0f);
    EXPECT_EQ(f.GetGlyph(67).advance, 4.0f); // a later record for a code replaces the earlier
    EXPECT_FLOAT_EQ(f.GetGlyph(67).left, 0.5f);
    EXPECT_FLOAT_EQ(f.GetGlyph(67).right, 0.75f);
    EXPECT_FLOAT_EQ(f.GetGlyph(67).bottom, 1.0f);
    EXPECT_EQ(f.GetGlyph(' ').advance, 2.0f);
    EXPECT_EQ(f.GlyphRecordCount(), 4);
}

TEST(GuiFont, TheReaderRefusesWhatTheFileCannotHold)
{
    const auto good = fontFile(16, 8, 8, {{65, 0, 0, 5}});
    const struct {
        const char* what;
        std::vector<Qd::u8> bytes;
    } cases[] = {
        {"empty", {}},
        {"cut in the header", std::vector<Qd::u8>(good.begin(), good.begin() + 5)},
        {"cut in the pixels", std::vector<Qd::u8>(good.begin(), good.begin() + 100)},
        {"cut before the glyphs", std::vector<Qd::u8>(good.begin(), good.begin() + 6 + 512 + 2)},
        {"cut in a glyph", std::vector<Qd::u8>(good.begin(), good.end() - 1)},
        {"trailing bytes", [&] { auto b = good; b.push_back(0); return b; }()},
        {"format 0 (no device form)", fontFile(16, 8, 8, {{65, 0, 0, 5}}, 0)},
        {"format 4", fontFile(16, 8, 8, {{65, 0, 0, 5}}, 4)},
        {"format -1", fontFile(16, 8, 8, {{65, 0, 0, 5}}, -1)},
        {"zero width", fontFile(0, 8, 8, {{65, 0, 0, 5}})},
        {"image past 4096", fontFile(4100, 1, 1, {{65, 0, 0, 5}})},
        {"design size 0", fontFile(16, 8, 0, {{65, 0, 0, 5}})},
        {"design size above the image", fontFile(16, 8, 9, {{65, 0, 0, 5}})},
        {"no glyph", fontFile(16, 8, 8, {})},
        {"a glyph past the right edge", fontFile(16, 8, 8, {{65, 12, 0, 5}})},
        {"a glyph past the bottom", fontFile(16, 16, 8, {{65, 0, 9, 5}})},
        {"a width that wraps 16 bits", fontFile(16, 8, 8, {{65, 1, 0, 65535}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GUI::cGUIQDFont f;
        std::string error;
        EXPECT_FALSE(f.LoadBytes(c.bytes.data(), c.bytes.size(), error));
        EXPECT_FALSE(error.empty());
        // Refused: an empty font, safe to lay out with and draw.
        EXPECT_EQ(f.designSize, 0.0f);
        EXPECT_EQ(f.texture, nullptr);
        EXPECT_FALSE(f.HasGlyph(65));
        EXPECT_EQ(f.GetGlyph(65).advance, 0.0f);
    }
    // A failed read of a font that held glyphs empties it.
    GUI::cGUIQDFont f;
    std::string error;
    ASSERT_TRUE(f.LoadBytes(good.data(), good.size(), error));
    EXPECT_FALSE(f.LoadBytes(good.data(), 10, error));
    EXPECT_EQ(f.texture, nullptr);
    EXPECT_FALSE(f.Load(*Qd::qdDefaultFileSystem, Qd::qdStringFromText("data_steam/gui.qdp|none.qdf"), error));
    EXPECT_NE(error.find("none.qdf"), std::string::npos);
}

TEST(GuiFont, EmbeddedFontsForwardOrDoNothing)
{
    GUI::cGUIEmbeddedFont empty;
    EXPECT_FALSE(empty.HasGlyph('A'));
    EXPECT_EQ(empty.GetGlyph('A').advance, 0.0f);
    EXPECT_FALSE(empty.IsUploaded());
    empty.Upload(nullptr, 0);
    empty.Free(nullptr);

    auto* inner = new GUI::cGUIQDFont();
    std::string error;
    const auto bytes = fontFile(16, 8, 8, {{63, 0, 0, 5}, {65, 5, 0, 4}});
    ASSERT_TRUE(inner->LoadBytes(bytes.data(), bytes.size(), error));
    GUI::cGUIEmbeddedFont owner(inner, true);
    EXPECT_TRUE(owner.HasGlyph('A'));
    EXPECT_EQ(owner.GetGlyph('A').advance, 4.0f);
    owner.Free(nullptr); // frees and forgets the owned font
    EXPECT_EQ(owner.wrapped, nullptr);
    EXPECT_FALSE(owner.HasGlyph('A'));
}

TEST(GuiFontSet, TheDemoStartLoadsItsFontsTextMaterialAndTextObjects)
{
    texttest::GuiOnDevice d;
    d.start();
    cGUIResourceSet& res = GUI::guiInstance().Resources();
    GUI::cGUIFontSet& fonts = res.Fonts();
    ASSERT_EQ(fonts.Count(), 4);
    EXPECT_EQ(fonts.Entries()[1].path, "data_steam/gui.qdp|sans24.qdf");
    GUI::cGUIBasicFont* f24 = fonts.FindFont(Qd::qdStringFromText("sans24.qdf"));
    ASSERT_NE(f24, nullptr);
    EXPECT_EQ(f24->designSize, 24.0f);
    EXPECT_TRUE(f24->IsUploaded());
    EXPECT_NE(d.device().deviceTexture(f24->texture->slot), nullptr);
    // Loading a registered name again gives its entry.
    EXPECT_EQ(fonts.LoadFont(Qd::qdStringFromText("sans24.qdf")), 1);
    EXPECT_EQ(fonts.Count(), 4);
    // A missing file is logged and registered empty; an embedded font of a
    // missing file stays empty, of an existing one wraps it.
    const Qd::s32 missing = fonts.LoadFont(Qd::qdStringFromText("missing.qdf"));
    EXPECT_EQ(fonts.FontAt(missing)->designSize, 0.0f);
    const Qd::s32 none = fonts.RegisterEmbeddedFont(Qd::qdStringFromText("nothing.qdf"));
    EXPECT_FALSE(fonts.FontAt(none)->HasGlyph('A'));
    // A registered path keeps its first entry.
    EXPECT_EQ(fonts.RegisterEmbeddedFont(Qd::qdStringFromText("sans16.qdf")), 0);
    {
        GUI::cGUIFontSet own;
        GUI::cGUIBasicFont* e = own.FontAt(own.RegisterEmbeddedFont(Qd::qdStringFromText("sans16.qdf")));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->designSize, 16.0f);
        EXPECT_NE(e->texture, nullptr);
        EXPECT_TRUE(e->HasGlyph('A'));
        EXPECT_TRUE(e->IsUploaded());
    }
    EXPECT_EQ(fonts.FindFont(Qd::qdStringFromText("absent.qdf")), nullptr);
    // Names come from data: the registry is bounded, and refused fonts keep no table.
    {
        GUI::cGUIFontSet many;
        Qd::s32 last = 0;
        for (int i = 0; i < GUI::cGUIFontSet::kMaxFonts + 10; ++i) {
            const std::string name = "missing" + std::to_string(i) + ".qdf";
            last = many.LoadFont(Qd::PureString(name.data(), static_cast<Qd::s32>(name.size())));
        }
        EXPECT_EQ(last, -1);
        EXPECT_EQ(many.Count(), GUI::cGUIFontSet::kMaxFonts);
        EXPECT_TRUE(static_cast<GUI::cGUIQDFont*>(many.FontAt(0))->table.empty());
        EXPECT_EQ(many.FontAt(-1), nullptr);
    }

    // Device loss: release and upload again.
    fonts.ReleaseFonts();
    EXPECT_FALSE(f24->IsUploaded());
    EXPECT_EQ(d.device().deviceTexture(f24->texture->slot), nullptr);
    fonts.UploadFonts();
    EXPECT_TRUE(f24->IsUploaded());

    // Prepare resolves the text material and creates the text list's objects.
    res.LoadPending();
    res.Prepare();
    ASSERT_EQ(res.MaterialLibraries().size(), 1u);
    ASSERT_NE(res.TextMaterial(0), nullptr);
    EXPECT_GE(res.TextMaterial(0)->findParameter(Qd::qdStringFromText("alpha")), 0);
    ASSERT_EQ(res.TextObjects().size(), 4u);
    for (cRenderableTextObject* o : res.TextObjects()) {
        EXPECT_TRUE(o->prepared);
        EXPECT_TRUE(o->large);
        EXPECT_FALSE(o->inUse);
        EXPECT_NE(o->Material(), res.TextMaterial(0)); // its own copy
        EXPECT_GE(o->colorIndex, 0);
    }
    res.Prepare(); // once only
    EXPECT_EQ(res.TextObjects().size(), 4u);
    // Pooled by material and size kind: a small one is new though large ones are free.
    cRenderableTextObject* large = res.GetTextObject(0, true);
    EXPECT_EQ(large, res.TextObjects()[0]);
    EXPECT_TRUE(large->inUse);
    cRenderableTextObject* small = res.GetTextObject(0, false);
    EXPECT_EQ(res.TextObjects().size(), 5u);
    EXPECT_EQ(small, res.TextObjects()[4]);
    large->Clear(); // back in the pool
    EXPECT_EQ(res.GetTextObject(0, true), large);
}

} // namespace
