// max_len: 65536
// Dot-matrix members from arbitrary bytes: the first byte picks the reader
// (0 plain image, 1 font, 2 movie, 3 outlined glyph), the rest is the member.
// A refused member must leave the resource empty; an accepted one must draw,
// lay out and play without reading past what it stored.
#include "engine/io/input_stream.h"
#include "table/dmd/dmd_resources.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536)
        return 0;
    DotMatrixResources r;
    DotMatrixPalette* palette = r.createPalette();
    dmApplyColorPreset(*palette, data[0] >> 2);
    r.currentPalette = palette;
    Qd::MemoryInputStream stream(data + 1, static_cast<Qd::s32>(size - 1));
    std::string error;
    const Qd::u16 text[] = {'A', ' ', 0xA0, 'z', 0, 0xFFFF, '0'};
    switch (data[0] & 3) {
    case 0:
    case 3: {
        DotMatrixImage* image = r.createImage("x");
        image->outline = (data[0] & 3) == 3 ? (data[0] >> 2) & 3 : -1;
        if (!image->load(stream, error)) {
            if (image->dots)
                std::abort();
            break;
        }
        r.drawFullFrame(*image);
        r.drawImage(*image, -3, -2, -5, 0, 200, 40);
        r.drawImage(*image, 127, 31, 0, 0, 128, 32);
        break;
    }
    case 1: {
        DotMatrixFont* font = r.createFont("x", 1, 3, data[0] >> 2);
        bool ok = font->load(stream, error);
        if (ok != (font->glyphs.count() > 0))
            std::abort();
        DotMatrixTextLayout layout;
        layout.layout(*font, text, 7);
        r.drawText(layout, 1, 1, 0, 0, 128, 32);
        break;
    }
    case 2: {
        DotMatrixMovie* movie = r.createMovie("x", 30.0f);
        if (!movie->load(stream, error) && movie->frameCount != 0)
            std::abort();
        movie->setLoop(data[0] >> 4, data[0] >> 3, -1);
        movie->playFrom(0);
        for (int i = 0; i < 8; ++i) {
            if (const DotMatrixImage* f = movie->currentImage())
                r.drawFullFrame(*f);
            r.processMovies(0.5f);
        }
        break;
    }
    }
    for (Qd::u8 d : r.frame)
        if (d > 2)
            std::abort();
    return 0;
}
