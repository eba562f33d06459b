/*
 * Primitive reads for mesh records, layered so that each failure ends in fail, which puts the
 * record kind in front of the message and throws. The 16 and 32 bit reads fetch a little-endian
 * word, and the BE variants swap its bytes; the float reads reinterpret such a word. Callers
 * therefore get either a complete value or an exception.
 */
#include "engine/scene/model/mesh_read.h"

#include <cmath>
#include <cstring>

#include "engine/io/input_stream.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/type_info.h"

namespace Qd::Fp {

void qdMeshLoadError(const char* kind, const std::string& what) { throw SceneLoadError(std::string(kind) + ": " + what); }

u8 MeshRecordReader::read8(const char* what)
{
    u8 v;
    if (!m_in.readByte(v))
        fail(std::string("short read of ") + what);
    return v;
}

u32 MeshRecordReader::read32(const char* what)
{
    u32 v;
    if (!m_in.tryReadUInt32(v))
        fail(std::string("short read of ") + what);
    return v;
}

// Bytes 00 00 00 05 arrive as 0x05000000 and leave as 5.
u32 MeshRecordReader::read32BE(const char* what) { return __builtin_bswap32(read32(what)); }

u16 MeshRecordReader::read16BE(const char* what)
{
    u16 v;
    if (!m_in.tryReadUInt16(v))
        fail(std::string("short read of ") + what);
    return __builtin_bswap16(v);
}

float MeshRecordReader::readF32BE(const char* what)
{
    const u32 b = read32BE(what);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

float MeshRecordReader::readFinite(const char* what)
{
    const u32 b = read32(what);
    float f;
    std::memcpy(&f, &b, 4);
    if (!std::isfinite(f))
        fail(std::string(what) + " is not finite");
    return f;
}

void MeshRecordReader::readFinitePoints(std::vector<Point3_float>& out, u32 n, const char* what)
{
    out.resize(n);
    for (Point3_float& p : out) {
        p.x = readFinite(what);
        p.y = readFinite(what);
        p.z = readFinite(what);
    }
}

Material* MeshRecordReader::readMaterial(ObjectTable& table)
{
    const u32 materialIndex = read32("the material index");
    // The unsigned comparison also refuses values such as 0xFFFFFFFF, which would turn negative in
    // the cast below.
    if (materialIndex >= static_cast<u32>(table.materials.count()))
        fail("material index " + std::to_string(materialIndex) + " is past the " +
             std::to_string(table.materials.count()) + " materials of the model");
    return table.materials[static_cast<s32>(materialIndex)];
}

void MeshRecordReader::readBytes(std::vector<u8>& out, u32 n, const char* what)
{
    // Checked before the buffer grows, so a corrupt length cannot cause a huge allocation. The s64
    // cast keeps lengths of 2^31 and above positive.
    if (static_cast<s64>(n) > qdBytesLeft(m_in))
        fail(std::string(what) + " of " + std::to_string(n) + " bytes runs past the data");
    // A buffer that already has the right size is reused without being cleared, because the read
    // overwrites all n bytes.
    if (out.size() != n)
        out.assign(n, 0);
    if (n != 0 && m_in.read(out.data(), static_cast<s32>(n)) != static_cast<s32>(n))
        fail(std::string("short read of ") + what);
}

} // namespace Qd::Fp
