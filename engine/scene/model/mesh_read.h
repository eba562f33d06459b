// The reads of a mesh family record. Every failure is a SceneLoadError
// that names the kind of record first ("static mesh: short read of the
// index kind"); nothing is allocated for more bytes than the stream holds.
#pragma once
#include "engine/core/types.h"
#include "engine/core/vector.h"

#include <string>
#include <vector>

namespace Qd {
class InputStream;
class Material;
} // namespace Qd

namespace Qd::Fp {

class ObjectTable;

// Throws "<kind>: <what>".
[[noreturn]] void qdMeshLoadError(const char* kind, const std::string& what);

class MeshRecordReader {
public:
    MeshRecordReader(InputStream& in, const char* kind) : m_in(in), m_kind(kind) {}

    [[noreturn]] void fail(const std::string& what) const { qdMeshLoadError(m_kind, what); }
    InputStream& stream() const { return m_in; }

    u8 read8(const char* what);
    u32 read32(const char* what);
    u32 read32BE(const char* what);
    u16 read16BE(const char* what);
    float readF32BE(const char* what);
    // A little-endian float; a non-finite one fails.
    float readFinite(const char* what);
    // n points of three finite floats.
    void readFinitePoints(std::vector<Point3_float>& out, u32 n, const char* what);
    // A material index inside the table's materials: that material.
    Material* readMaterial(ObjectTable& table);
    // Exactly n bytes into out.
    void readBytes(std::vector<u8>& out, u32 n, const char* what);

private:
    InputStream& m_in;
    const char* m_kind;
};

} // namespace Qd::Fp
