/*
 * Draws dot frames into a pair of device textures, each dot becoming a small block of shaded
 * texels inside a border. createDeviceTextures has to succeed before upload does anything;
 * refreshTextures lays down the border and glass, and upload then overwrites only the dot area of
 * the texture that is not current and makes it current. bindToMaterial hands out the current one.
 */
#include "table/dmd/dmd_texture.h"

#include <cstring>

bool DotMatrixDisplay::createDeviceTextures(DmTextureDevice& device, Qd::s32 mode) {
    // The old textures go back through the device that made them, so this comes before device_
    // changes.
    releaseTextures();
    device_ = &device;
    for (DmTexture*& t : textures_)
        t = device.createTexture(DmTextureWidth, DmTextureHeight);
    if (!textures_[0] || !textures_[1]) {
        releaseTextures();
        return false;
    }
    sizeMode = mode;
    refreshTextures();
    current = 0;
    return true;
}

void DotMatrixDisplay::refreshTextures() {
    // The dots are about to be erased, so the next upload must not be skipped as a repeat.
    shown_ = false;
    // Any other mode falls back to 3, as the last branch of upload does. Mode 3 gives 128 * 3 + 6
    // = 390 by 32 * 3 + 6 = 102 texels, which fits the texture.
    const Qd::s32 m = sizeMode >= 1 && sizeMode <= 3 ? sizeMode : 3;
    const Qd::s32 W = DmFrameWidth * m + 6, H = DmFrameHeight * m + 6;
    for (DmTexture* t : textures_) {
        if (!t)
            continue;
        Qd::s32 pitch = 0;
        Qd::u32* texels = t->lock(pitch);
        if (!texels)
            continue;
        for (Qd::s32 y = 0; y < DmTextureHeight; ++y) {
            // The pitch is in bytes and may exceed the texel width, so rows are stepped by byte
            // address.
            Qd::u32* row = reinterpret_cast<Qd::u32*>(reinterpret_cast<Qd::u8*>(texels) + y * pitch);
            for (Qd::s32 x = 0; x < DmTextureWidth; ++x) {
                Qd::u32 v = 0;
                if (x < W && y < H) {
                    // The border is two texels wide and one texel of glass follows it, which is
                    // why upload starts its dots at offset 3.
                    bool border = y < 2 || y >= H - 2 || x < 2 || x >= W - 2;
                    v = border ? DmTexelBorder : DmTexelGlass;
                }
                row[x] = v;
            }
        }
        t->unlock();
    }
}

void DotMatrixDisplay::upload(const Qd::u8* frame, const DotMatrixPalette& palette) {
    if (!textures_[0] || !textures_[1])
        return;
    if (shown_ && std::memcmp(shownFrame_, frame, sizeof shownFrame_) == 0 &&
        std::memcmp(shownColours_, palette.colours, sizeof shownColours_) == 0)
        return;
    current = current + 1 == 2 ? 0 : current + 1;
    DmTexture* t = textures_[current];
    Qd::s32 pitch = 0;
    Qd::u8* base = reinterpret_cast<Qd::u8*>(t->lock(pitch));
    if (!base)
        return;
    auto row = [&](Qd::s32 y) { return reinterpret_cast<Qd::u32*>(base + static_cast<size_t>(y) * pitch); };
    const Qd::u32* c = palette.colours;
    // Each dot value owns four consecutive colours; a value of 3 or more is drawn as unlit.
    auto shade = [&](Qd::u8 v) { return c + (v < 3 ? v : 0) * 4; };
    if (sizeMode == 1) {
        for (Qd::s32 y = 0; y < DmFrameHeight; ++y) {
            Qd::u32* out = row(3 + y) + 3;
            const Qd::u8* in = frame + y * DmFrameWidth;
            for (Qd::s32 x = 0; x < DmFrameWidth; ++x)
                out[x] = shade(in[x])[3];
        }
    } else if (sizeMode == 2) {
        for (Qd::s32 y = 0; y < DmFrameHeight; ++y) {
            Qd::u32* r0 = row(3 + 2 * y) + 3;
            Qd::u32* r1 = row(4 + 2 * y) + 3;
            const Qd::u8* in = frame + y * DmFrameWidth;
            for (Qd::s32 x = 0; x < DmFrameWidth; ++x) {
                const Qd::u32* s = shade(in[x]);
                // The block is shaded along its diagonal: first colour top left, second on the two
                // middle texels, third bottom right.
                r0[2 * x] = s[0];
                r0[2 * x + 1] = s[1];
                r1[2 * x] = s[1];
                r1[2 * x + 1] = s[2];
            }
        }
    } else {
        for (Qd::s32 y = 0; y < DmFrameHeight; ++y) {
            Qd::u32* r0 = row(3 + 3 * y) + 3;
            Qd::u32* r1 = row(4 + 3 * y) + 3;
            Qd::u32* r2 = row(5 + 3 * y) + 3;
            const Qd::u8* in = frame + y * DmFrameWidth;
            for (Qd::s32 x = 0; x < DmFrameWidth; ++x) {
                const Qd::u32* s = shade(in[x]);
                const Qd::s32 k = 3 * x;
                // The first colour fills the centre, the second the four sides and the third the
                // corners, which gives a round dot.
                r0[k] = s[2], r0[k + 1] = s[1], r0[k + 2] = s[2];
                r1[k] = s[1], r1[k + 1] = s[0], r1[k + 2] = s[1];
                r2[k] = s[2], r2[k + 1] = s[1], r2[k + 2] = s[2];
            }
        }
    }
    t->unlock();
    std::memcpy(shownFrame_, frame, sizeof shownFrame_);
    std::memcpy(shownColours_, palette.colours, sizeof shownColours_);
    shown_ = true;
}

void DotMatrixDisplay::bindToMaterial(DmTextureBinder& binder) const {
    binder.setTextureParameter("textureSampler", textures_[current]);
}

void DotMatrixDisplay::releaseTextures() {
    shown_ = false;
    for (DmTexture*& t : textures_) {
        if (t && device_)
            device_->releaseTexture(t);
        t = nullptr;
    }
}
