/*
 * Reads a whole file into memory within a size limit, and decodes such bytes into a texture
 * through a one-file memory file system. The texture loader builds on the bounded read, and both
 * report failure through their return value.
 */
#include "table/catalogue/member_read.h"

#include "engine/io/file_system.h"
#include "engine/core/exception.h"
#include "engine/io/input_stream.h"
#include "engine/io/package_memory_file_system.h"
#include "engine/render/bitmap_loader.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"

bool catalogueReadMember(Qd::FileSystem& files, const std::string& path, Qd::s64 maxBytes, std::string& out)
{
    out.clear();
    const Qd::PureString p(path.data(), static_cast<Qd::s32>(path.size()));
    if (files.probe(p) != 0)
        return false;
    Qd::FileStatus st;
    files.stat(p, st);
    if (!st.isFile || st.size < 0 || st.size > maxBytes)
        return false;
    Qd::InputStream* s = files.openOrNull(p);
    if (!s)
        return false;
    out.resize(static_cast<size_t>(st.size));
    Qd::s64 got = 0;
    while (got < st.size) {
        // At most 64 KiB are asked for at a time: 150000 bytes are read as 65536, 65536 and 18928.
        const Qd::s32 n = s->read(out.data() + got, static_cast<Qd::s32>(std::min<Qd::s64>(st.size - got, 1 << 16)));
        if (n <= 0)
            break;
        got += n;
    }
    files.closeStream(s);
    // After a short read `out` keeps the bytes that did arrive, although the result is false.
    out.resize(static_cast<size_t>(got));
    return got == st.size;
}

Qd::Texture* catalogueLoadTexture(Qd::FileSystem& files, const std::string& path)
{
    // Read whole first: a loader reads a packed member's stream less well
    // than the bytes in memory.
    std::string bytes;
    // An empty file reads successfully but holds nothing to decode, so it is refused here.
    if (!catalogueReadMember(files, path, 16 << 20, bytes) || bytes.empty())
        return nullptr;
    Qd::SimpleMemoryFileSystem memory;
    memory.setStreamSlots(1);
    const Qd::PureString loose = Qd::qdStringFromText("icon");
    memory.addFile(loose, bytes.data(), static_cast<Qd::s32>(bytes.size()));
    Qd::Texture* t = nullptr;
    try {
        t = Qd::qdLoadTextureFile(loose, Qd::qdTextureCache().pixelAllocator, &memory);
    } catch (const Qd::Exception&) {
        return nullptr;
    }
    // The loader saw only the name "icon"; the texture gets its real path here.
    if (t)
        t->name = Qd::String(Qd::PureString(path.data(), static_cast<Qd::s32>(path.size())));
    return t;
}
