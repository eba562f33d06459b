// Image loaders, one per file format, in one list ordered by descending
// priority: the first whose probe accepts a stream reads it. The built-in
// loaders are the engine's own image file ("Qd", 100), TGA ("Tga", 0) and
// DDS ("Dds", 0); equal priorities put the newer loader first, so the probe
// order is Qd, Dds, Tga.
#pragma once
#include "engine/core/exception.h"
#include "engine/core/string.h"
#include "engine/render/texture.h"

namespace Qd {

class InputStream;
class FileSystem;

// A file that passed a probe uses content the reader does not support.
class BitmapLoaderException : public Exception {
public:
    explicit BitmapLoaderException(const std::string& what = "unsupported image content") : Exception(what) {}
};

class BitmapLoader {
public:
    BitmapLoader(PureString name, s32 priority);
    virtual ~BitmapLoader();
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    // Looks at the stream's start and leaves the position as it was.
    virtual bool canLoad(InputStream& stream) = 0;
    // A new texture (one reference, held by the caller) or null.
    virtual Texture* load(InputStream& stream, PixelAllocator* pixels) = 0;
    // Reads the file again into an existing texture.
    virtual bool reload(InputStream& stream, Texture& texture) = 0;

    PureString name;
    s32 priority;
    BitmapLoader* prev = nullptr;
    BitmapLoader* next = nullptr;

    static BitmapLoader* first();
};

// The first loader that accepts the stream reads it; null when none accepts
// or its load fails.
Texture* qdLoadBitmap(InputStream& stream, PixelAllocator* pixels);
BitmapLoader* qdFindBitmapLoader(InputStream& stream);
BitmapLoader& qdFindBitmapLoaderOrStop(InputStream& stream);

// Opens the path through the file system (the default one when null), reads
// it and names the texture after the path. Null for a missing file or one no
// loader accepts; a loader's exception passes through after the stream is
// closed.
Texture* qdLoadTextureFile(PureString path, PixelAllocator* pixels, FileSystem* files = nullptr);
// Reads a texture again from the path in its name, keeping the object.
void qdReloadTextureFile(Texture& texture, FileSystem* files = nullptr);

} // namespace Qd
