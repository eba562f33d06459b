/*
 * Condenses type and object descriptions into a running SHA-256. The type map is walked first and,
 * where an engine is given, its objects after it. Order counts: the same types or objects met in
 * another order give a different digest.
 */
#include "logic/core/schema_digest.h"

#include "logic/core/engine.h"
#include "logic/core/type_map.h"

void GLSchemaDigest::feed(const void* bytes, Qd::u32 n) {
    if (failed)
        return;
    if (n)
        Qd::qdSha256Update(bytes, state, n);
    Qd::qdSha256Final(state, digest);
}

int GLSchemaDigest::compare(const GLSchemaDigest& a, const GLSchemaDigest& b) {
    for (int i = 0; i < 8; ++i) {
        Qd::u32 wa = 0, wb = 0;
        // Byte 3 of each word weighs most: 01 00 00 00 against 00 01 00 00 compares 1 with 256 and
        // returns 1, although a's first differing byte is the larger.
        for (int k = 3; k >= 0; --k) {
            wa = (wa << 8) | a.digest[i * 4 + k];
            wb = (wb << 8) | b.digest[i * 4 + k];
        }
        if (wa != wb)
            return wa < wb ? 1 : -1;
    }
    return 0;
}

namespace {
void feedStr(GLSchemaDigest& d, const GLStr& s) { d.feed(s.text, static_cast<Qd::u32>(s.length)); }
// Only the low 16 bits count, low byte first: 0x1234 feeds 34 and then 12 on any host.
void feedU16(GLSchemaDigest& d, Qd::u32 v) {
    Qd::u8 b[2] = {static_cast<Qd::u8>(v & 0xFF), static_cast<Qd::u8>((v >> 8) & 0xFF)};
    d.feed(b, 2);
}
} // namespace

void glComputeSnapshotDigest(GLEngine& engine, GLSchemaDigest& digest, Qd::u32 v) {
    digest = GLSchemaDigest();
    GLTypeMap& map = GLTypeMap::instance();
    map.numberTypesForVersion(v);
    for (Qd::s32 i = 0; i < map.count(); ++i) {
        const GLTypeDescriptor* t = map.typeAt(i);
        for (const GLPropertyDescriptor& p : t->properties)
            if (p.isSavedInVersion(*t, v)) {
                feedStr(digest, p.name);
                feedStr(digest, p.valueTypeName);
            }
    }
    for (GLTarget* o : engine.objects) {
        feedStr(digest, o->name);
        // Formats below 6 tie each object to its type's number, later ones to the type's name.
        if (v < 6)
            feedU16(digest, static_cast<Qd::u32>(o->type->versionNumber));
        else
            feedStr(digest, o->type->name);
    }
}

void glComputeTypeSchemaDigest(GLSchemaDigest& digest) {
    GLTypeMap& map = GLTypeMap::instance();
    for (Qd::s32 i = 0; i < map.count(); ++i) {
        const GLTypeDescriptor* t = map.typeAt(i);
        feedStr(digest, t->name);
        for (const GLPropertyDescriptor& p : t->properties) {
            feedStr(digest, p.name);
            feedStr(digest, p.valueTypeName);
        }
        for (const GLFunctionDescriptor& f : t->functions) {
            feedStr(digest, f.name);
            feedStr(digest, f.argumentTypeName);
        }
        for (const GLSignalDescriptor& s : t->signals) {
            feedStr(digest, s.name);
            feedStr(digest, s.valueTypeName);
        }
    }
}

// Adds to whatever the digest already holds, since the type-schema pass does not reset it; pass a
// fresh one.
void glComputeInstanceDigest(GLEngine& engine, GLSchemaDigest& digest) {
    glComputeTypeSchemaDigest(digest);
    for (GLTarget* o : engine.objects) {
        feedStr(digest, o->name);
        feedU16(digest, static_cast<Qd::u32>(o->type->registryIndex));
    }
}
