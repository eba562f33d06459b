// A running SHA-256 over the shape of the saved logic state: which types and
// properties are saved in a format, and which objects exist.
#pragma once
#include "engine/core/sha256.h"
#include "engine/core/types.h"

class GLEngine;

struct GLSchemaDigest {
    Qd::u8 failed = 0;
    Qd::u8 digest[32] = {};
    Qd::Sha256State state;

    GLSchemaDigest() { Qd::qdSha256Init(state); }
    // Feeds bytes; the digest field then holds the SHA-256 of all bytes fed.
    void feed(const void* bytes, Qd::u32 n);
    // 0 when equal; at the first differing little-endian word 1 when a's is
    // smaller, -1 when larger.
    static int compare(const GLSchemaDigest& a, const GLSchemaDigest& b);
};

// The digest of the engine's saved state in snapshot format v. Numbers the
// types for v (that numbering stays in effect).
void glComputeSnapshotDigest(GLEngine& engine, GLSchemaDigest& digest, Qd::u32 v);
// Every registered type's members, without a version filter.
void glComputeTypeSchemaDigest(GLSchemaDigest& digest);
// The type-schema digest, then each object's name and registry index.
void glComputeInstanceDigest(GLEngine& engine, GLSchemaDigest& digest);
