/*
 * Creates model components through the scene type table and implements a collection of raw byte
 * blobs that is one of them. The collection owns its blob buffers: read fills them from a stream,
 * reusing what it can, addBlob appends one unless its bytes are already held, and the destructor
 * frees them.
 */
#include "engine/scene/model_component.h"

#include <cstring>
#include <string>

#include "engine/io/input_stream.h"
#include "engine/scene/scene_types.h"

namespace Qd::Fp {

ModelComponent::ModelComponent() : m_typeInfo(&qdSceneType(SceneType::ModelComponent)) {}
ModelComponent::~ModelComponent() = default;

u32 ModelComponent::typeId() const { return m_typeInfo->id; }

ModelComponent* ModelComponent::readTyped(InputStream& in, ObjectTable& table)
{
    return static_cast<ModelComponent*>(qdReadTyped(qdSceneType(SceneType::ModelComponent), in, &table));
}

ModelComponent* ModelComponent::createById(u32 typeId)
{
    return static_cast<ModelComponent*>(qdCreateEmptyById(qdSceneType(SceneType::ModelComponent), typeId));
}

// The base constructor has already set the general type, so this assignment makes typeId report
// the collection's own.
RawCollection::RawCollection() { m_typeInfo = &qdSceneType(SceneType::ModelComponentRawCollection); }

RawCollection::~RawCollection()
{
    for (RawBlob& b : blobs)
        delete[] b.data;
}

void RawCollection::read(InputStream& in, ObjectTable&)
{
    const u32 count = qdReadBoundedCount(in, 4, "blob");
    const s32 n = static_cast<s32>(count);
    // Buffers past the new count are freed before the resize drops the entries that point to them.
    for (s32 i = n; i < blobs.count(); ++i)
        delete[] blobs[i].data;
    if (n < blobs.count())
        blobs.resize(n);
    for (s32 i = 0; i < n; ++i) {
        // Entries are added one at a time, so a read that throws leaves only blobs the destructor
        // can free.
        if (i == blobs.count())
            blobs.append(RawBlob{});
        RawBlob& b = blobs[i];
        u32 size;
        if (!in.tryReadUInt32(size))
            throw SceneLoadError("short read of a blob size");
        if (static_cast<s32>(size) == b.size && b.data != nullptr && static_cast<s64>(size) <= qdBytesLeft(in)) {
            // An unchanged size reuses the buffer.
            if (in.read(b.data, b.size) != b.size)
                throw SceneLoadError("short read of a blob");
            continue;
        }
        // The new buffer is read before the old one goes, so a failure here leaves the blob
        // intact.
        u8* fresh = qdReadNewBytes(in, size, "blob");
        delete[] b.data;
        b.data = fresh;
        b.size = static_cast<s32>(size);
    }
}

s32 RawCollection::addBlob(const void* data, s32 size)
{
    // Equal content gives back the existing index, and any empty blob matches the first empty one.
    for (s32 i = 0; i < blobs.count(); ++i) {
        if (blobs[i].size == size && (size == 0 || std::memcmp(blobs[i].data, data, static_cast<size_t>(size)) == 0))
            return i;
    }
    RawBlob b;
    // An empty blob still gets one byte, so its data pointer is never null.
    b.data = new u8[size == 0 ? 1 : size];
    b.size = size;
    if (size != 0)
        std::memcpy(b.data, data, static_cast<size_t>(size));
    blobs.append(b);
    return blobs.count() - 1;
}

const TypeCreator& qdRawCollectionCreator()
{
    static const ModelComponentCreator<RawCollection> creator;
    return creator;
}

} // namespace Qd::Fp
