// max_len: 65536
// Texture files of every kind the image loader list accepts (engine image,
// TGA, DDS), read through the list's probe; what loads is decoded, checked
// for opacity and written back, so the decoders see hostile blocks too.
#include "engine/io/input_stream.h"
#include "engine/io/output_stream.h"
#include "engine/render/bitmap_loader.h"

#include <cstdint>
#include <vector>

using namespace Qd;

namespace {

class NullOutput : public OutputStream {
public:
    void close() override {}
    s32 writeSome(const void*, s32 n) override { return n; }
    void write(const void*, s32) override {}
    s64 position() override { return 0; }
};

bool decodable(const PlaneTexture& t)
{
    const s32 f = t.format;
    const bool pow2 = qdIsPowerOfTwo(t.width) && qdIsPowerOfTwo(t.height);
    switch (f) {
    case 22: case 24: case 26: case 28: case 30: case 32: case 34: case 36: case 37: case 40: case 41: case 46:
    case 53: case 55: case 57: case 58: case 66: case 72: case 73: case 74: case 75:
        return true;
    case 67: case 69: case 71:
        return pow2;
    default:
        return false;
    }
}

bool opacityDefined(s32 f)
{
    switch (f) {
    case 28: case 30: case 73: case 33: case 34: case 35: case 36: case 54: case 55: case 56: case 57: case 68:
    case 69: case 70: case 71: case 39: case 41: case 43: case 45: case 75: case 77: case 79:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that any read past the file is caught.
    std::vector<u8> file(data, data + size);
    MemoryInputStream stream(file.data(), s32(file.size()));
    Texture* t = nullptr;
    try {
        t = qdLoadBitmap(stream, nullptr);
    } catch (const BitmapLoaderException&) {
        return 0;
    }
    if (!t)
        return 0;
    NullOutput sink;
    BufferedOutputStream out(&sink, 4096);
    if (auto* p = dynamic_cast<PlaneTexture*>(t)) {
        if (opacityDefined(p->format))
            p->isOpaque();
        if (p->format != 24 && p->format != 66 && !(p->format >= 72 && p->format <= 79) && p->format != 0)
            p->writeEngineImage(out);
        if (decodable(*p) && p->dataSize() <= (1 << 20))
            p->decompress();
    } else if (auto* c = dynamic_cast<CubeTexture*>(t)) {
        if (CubeTexture::engineImageWritable(c->format))
            c->writeEngineImage(out);
        if (c->format == 32 || c->format == 34 || c->format == 36)
            c->decompress();
    }
    t->release();
    return 0;
}
