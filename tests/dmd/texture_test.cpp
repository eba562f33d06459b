// Display textures on the CPU device: layout, dot patterns of the three
// sizes, alternation of the two textures and re-creation.
#include "tests/dmd/dmd_test_support.h"

#include "table/dmd/dmd_texture.h"

#include <gtest/gtest.h>

namespace {
// Keeps the last parameter name and texture it was handed, so a test can see which of the two
// textures the display binds.
struct Binder : DmTextureBinder {
    std::string name;
    DmTexture* bound = nullptr;
    void setTextureParameter(const char* n, DmTexture* t) override {
        name = n;
        bound = t;
    }
};

// The downcast holds because the displays here create their textures on a DmCpuTextureDevice; it
// gives access to the texels and the lock count.
DmCpuTexture& cpu(const DotMatrixDisplay& d, int i) { return *static_cast<DmCpuTexture*>(d.texture(i)); }
} // namespace

// In mode m each dot covers m x m texels and the dot area starts at (3, 3), after the border and
// glass. The tables list the texels of a dot row by row for the values 2 (full) and 1 (half).
TEST(DmdTexture, DotPatternsOfTheThreeSizes) {
    DotMatrixPalette palette;
    dmApplyColorPreset(palette, 0);
    Qd::u8 frame[DmFrameBytes] = {};
    frame[0] = 2;                     // dot (0, 0) full
    frame[1] = 1;                     // dot (1, 0) half
    struct Case {
        Qd::s32 mode;
        // texels of dot (0, 0) and of dot (1, 0), row by row
        std::vector<Qd::u32> full, half;
    } cases[] = {
        {1, {0xC8999900}, {0xC8333300}},
        {2, {0xFFFFFF00, 0xD0999900, 0xD0999900, 0xC8333300}, {0xFF999900, 0xD0333300, 0xD0333300, 0xC8000000}},
        {3,
         {0xC8333300, 0xD0999900, 0xC8333300, 0xD0999900, 0xFFFFFF00, 0xD0999900, 0xC8333300, 0xD0999900,
          0xC8333300},
         {0xC8000000, 0xD0333300, 0xC8000000, 0xD0333300, 0xFF999900, 0xD0333300, 0xC8000000, 0xD0333300,
          0xC8000000}},
    };
    for (const Case& c : cases) {
        DmCpuTextureDevice device;
        DotMatrixDisplay display;
        ASSERT_TRUE(display.createDeviceTextures(device, c.mode));
        display.upload(frame, palette);
        // The display starts with texture 0 as current and writes the other one, so the first
        // upload is found in texture 1.
        const DmCpuTexture& t = cpu(display, 1);
        const Qd::s32 m = c.mode;
        for (Qd::s32 dy = 0; dy < m; ++dy)
            for (Qd::s32 dx = 0; dx < m; ++dx) {
                EXPECT_EQ(t.at(3 + dx, 3 + dy), c.full[dy * m + dx]) << "mode " << m;
                EXPECT_EQ(t.at(3 + m + dx, 3 + dy), c.half[dy * m + dx]) << "mode " << m;
            }
        // An unlit dot in mode 2 under preset 0.
        if (m == 2) {
            // Dot (2, 0) was left at 0. In mode 2 it starts at x = 3 + 2 * 2 = 7 and covers (7, 3)
            // to (8, 4).
            EXPECT_EQ(t.at(7, 3), 0xFF333300u);
            EXPECT_EQ(t.at(8, 3), 0xD0000000u);
            EXPECT_EQ(t.at(7, 4), 0xD0000000u);
            EXPECT_EQ(t.at(8, 4), 0xC8000000u);
        }
        // Border, glass and the transparent rest.
        const Qd::s32 W = 128 * m + 6, H = 32 * m + 6;
        // Two texels of border, then one of glass, on each side: 2 * 3 = 6 texels are added to the
        // dots. Mode 1 gives 134 x 38, mode 3 gives 390 x 102.
        EXPECT_EQ(t.at(0, 0), DmTexelBorder);
        EXPECT_EQ(t.at(1, 5), DmTexelBorder);
        EXPECT_EQ(t.at(2, 2), DmTexelGlass);
        EXPECT_EQ(t.at(W - 3, H - 3), DmTexelGlass);
        EXPECT_EQ(t.at(W - 1, H - 1), DmTexelBorder);
        if (W < DmTextureWidth) {
            EXPECT_EQ(t.at(W, 0), 0u);
        }
        if (H < DmTextureHeight) {
            EXPECT_EQ(t.at(0, H), 0u);
        }
        // This corner lies outside even the largest layout of 390 x 102, so it has to stay
        // transparent in all three modes.
        EXPECT_EQ(t.at(511, 127), 0u);
    }
}

TEST(DmdTexture, UploadsAlternateAndTheLatestIsBound) {
    DotMatrixPalette palette;
    dmApplyColorPreset(palette, 2);
    Qd::u8 frame[DmFrameBytes] = {};
    DmCpuTextureDevice device;
    DotMatrixDisplay display;
    ASSERT_TRUE(display.createDeviceTextures(device, 1));
    EXPECT_EQ(display.current, 0);
    display.upload(frame, palette);
    Binder binder;
    display.bindToMaterial(binder);
    EXPECT_EQ(binder.name, "textureSampler");
    EXPECT_EQ(binder.bound, display.texture(1));
    // A dot has to change before the second upload; an identical frame would be skipped and
    // texture 1 would stay bound.
    frame[0] = 2;
    display.upload(frame, palette);
    display.bindToMaterial(binder);
    EXPECT_EQ(binder.bound, display.texture(0));
    // 0xC8000000 is what an unlit dot shows here, as its neighbour at (4, 3) confirms, so the lit
    // dot must differ from it.
    EXPECT_NE(cpu(display, 0).at(3, 3), 0xC8000000u);
    EXPECT_EQ(cpu(display, 0).at(4, 3), 0xC8000000u);
}

TEST(DmdTexture, TheSameDotsAgainWriteNothingNewDotsOrColoursDo) {
    DotMatrixPalette palette;
    dmApplyColorPreset(palette, 2);
    Qd::u8 frame[DmFrameBytes] = {};
    DmCpuTextureDevice device;
    DotMatrixDisplay display;
    ASSERT_TRUE(display.createDeviceTextures(device, 2));
    // Creating the textures may lock them as well, so the count is taken afterwards and
    // subtracted; locks() then counts later writes.
    const Qd::s32 locks0 = cpu(display, 0).locks + cpu(display, 1).locks;
    auto locks = [&] { return cpu(display, 0).locks + cpu(display, 1).locks - locks0; };
    display.upload(frame, palette);
    EXPECT_EQ(locks(), 1);
    EXPECT_EQ(display.current, 1);
    // The same frame: the bound texture already shows it.
    display.upload(frame, palette);
    EXPECT_EQ(locks(), 1);
    EXPECT_EQ(display.current, 1);
    // One dot changes: the other texture gets the whole frame.
    frame[DmFrameBytes - 1] = 2;
    display.upload(frame, palette);
    EXPECT_EQ(locks(), 2);
    EXPECT_EQ(display.current, 0);
    // The last byte of the frame is dot (127, 31), which mode 2 places at x = 3 + 254 = 257 and y
    // = 3 + 62 = 65.
    const Qd::u32 lit = cpu(display, 0).at(3 + 2 * 127, 3 + 2 * 31);
    // The texture written before still holds the old frame, in which this dot was unlit.
    EXPECT_NE(lit, cpu(display, 1).at(3 + 2 * 127, 3 + 2 * 31));
    // Other colours for the same dots.
    dmApplyColorPreset(palette, 5);
    // The frame bytes are unchanged, so a check for repeated frames has to compare the colours as
    // well as the dots.
    display.upload(frame, palette);
    EXPECT_EQ(locks(), 3);
    EXPECT_EQ(display.current, 1);
    const Qd::u32 recoloured = cpu(display, 1).at(3 + 2 * 127, 3 + 2 * 31);
    EXPECT_NE(recoloured, lit);
    // A refresh rewrites the dot area, so the next upload writes again.
    display.refreshTextures();
    // The refresh may lock the textures itself, so the count is read again and just the one write
    // of the next upload is added to it.
    const Qd::s32 refreshed = locks();
    display.upload(frame, palette);
    EXPECT_EQ(locks(), refreshed + 1);
    EXPECT_EQ(cpu(display, display.current).at(3 + 2 * 127, 3 + 2 * 31), recoloured);
}

TEST(DmdTexture, RecreatedTexturesShowTheNewLayout) {
    DmCpuTextureDevice device;
    DotMatrixDisplay display;
    ASSERT_TRUE(display.createDeviceTextures(device, 1));
    display.releaseTextures();
    EXPECT_EQ(device.released, 2);
    EXPECT_EQ(display.texture(0), nullptr);
    ASSERT_TRUE(display.createDeviceTextures(device, 3));
    // In mode 1 the layout ended at 134 x 38 and this texel was outside it. Nothing has been
    // uploaded yet, so glass is expected where the dots will be.
    EXPECT_EQ(cpu(display, 0).at(200, 50), DmTexelGlass); // inside 390 x 102 now
    EXPECT_EQ(cpu(display, 1).at(389, 101), DmTexelBorder);
}
