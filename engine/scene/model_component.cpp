#include "engine/scene/model_component.h"

#include <cstring>
#include <string>

#include "engine/io/input_stream.h"
#include "engine/scene/scene_types.h"

namespace Qd::Fp {

s64 qdBytesLeft(const InputStream& in) { return in.sizeLimit() - in.position(); }

u32 qdReadBoundedCount(InputStream& in, s32 minBytes, const char* what)
{
    u32 n;
    if (!in.tryReadUInt32(n))
        throw SceneLoadError(std::string("short read of a ") + what + " count");
    if (n > static_cast<u32>(0x7FFFFFFF) || static_cast<s64>(n) * minBytes > qdBytesLeft(in))
        throw SceneLoadError(std::string(what) + " count " + std::to_string(n) + " runs past the data");
    return n;
}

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
    if (n <= blobs.count()) {
        for (s32 i = n; i < blobs.count(); ++i)
            delete[] blobs[i].data;
        blobs.resize(n);
    } else {
        while (blobs.count() < n)
            blobs.append(RawBlob{});
    }
    for (RawBlob& b : blobs) {
        u32 size;
        if (!in.tryReadUInt32(size))
            throw SceneLoadError("short read of a blob size");
        if (static_cast<s64>(size) > qdBytesLeft(in))
            throw SceneLoadError("blob of " + std::to_string(size) + " bytes runs past the data");
        const s32 s = static_cast<s32>(size);
        if (s != b.size || b.data == nullptr) {
            delete[] b.data;
            b.data = new u8[size == 0 ? 1 : size];
            b.size = s;
        }
        if (in.read(b.data, s) != s)
            throw SceneLoadError("short read of a blob");
    }
}

s32 RawCollection::addBlob(const void* data, s32 size)
{
    for (s32 i = 0; i < blobs.count(); ++i) {
        if (blobs[i].size == size && (size == 0 || std::memcmp(blobs[i].data, data, static_cast<size_t>(size)) == 0))
            return i;
    }
    RawBlob b;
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
