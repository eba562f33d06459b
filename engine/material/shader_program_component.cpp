/*
 * Loads a model's stored programs in two passes: read walks the body only far enough to find where
 * it ends, copying each byte into a BodyCopy, and the collection then parses that copy. There is
 * no total length to go by, so each count and length is checked against the bytes left in the
 * stream before it is used. A cut body, or one the collection refuses, ends in a SceneLoadError.
 */
#include "engine/material/shader_program_component.h"

#include "engine/io/input_stream.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/scene_types.h"

namespace Qd {
namespace {

// Copies the body's bytes out of the stream field by field, so that the
// collection's own bounded reader parses it.
class BodyCopy {
public:
    explicit BodyCopy(InputStream& in) : m_in(in) {}
    u32 word()
    {
        u8 b[4];
        take(b, 4);
        return u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24;
    }
    void bytes(u32 n)
    {
        if (s64(n) > qdBytesLeft(m_in))
            throw SceneLoadError("stored program body runs past the data");
        const size_t at = data.size();
        data.resize(at + n);
        if (n > 0 && m_in.read(data.data() + at, s32(n)) != s32(n))
            throw SceneLoadError("short read of a stored program body");
    }
    std::vector<u8> data;

private:
    void take(u8* b, s32 n)
    {
        if (m_in.read(b, n) != n)
            throw SceneLoadError("short read of a stored program body");
        data.insert(data.end(), b, b + n);
    }
    InputStream& m_in;
};

} // namespace

ShaderProgramComponent::ShaderProgramComponent()
{
    m_typeInfo = &qdSceneType(SceneType::ModelComponentCollection_ShaderProgram);
}

void ShaderProgramComponent::read(InputStream& in, Fp::ObjectTable&)
{
    BodyCopy body(in);
    const u32 programs = body.word();
    // Twelve bytes is the least a program can take: three words and an empty body.
    if (s64(programs) * 12 > qdBytesLeft(in))
        throw SceneLoadError("stored program count runs past the data");
    for (u32 p = 0; p < programs; ++p) {
        body.bytes(body.word());
        const u32 records = body.word();
        // A record takes at least 33 bytes, one for the length and 32 fixed.
        if (s64(records) * 33 > qdBytesLeft(in))
            throw SceneLoadError("stored program parameter count runs past the data");
        for (u32 r = 0; r < records; ++r) {
            // An index and not a pointer, because bytes() may reallocate data.
            const size_t at = body.data.size();
            body.bytes(1);
            const u8 length = body.data[at];
            // 255 marks a record with no variable part, so only the 32 fixed bytes follow.
            if (length != 255)
                body.bytes(length);
            body.bytes(32);
        }
        body.word();
    }
    size_t used = 0;
    std::string error;
    if (!collection.read(body.data.data(), body.data.size(), used, error))
        throw SceneLoadError("stored programs refused: " + error);
}

const TypeCreator& qdShaderProgramComponentCreator()
{
    static const Fp::ModelComponentCreator<ShaderProgramComponent> creator;
    return creator;
}

} // namespace Qd
