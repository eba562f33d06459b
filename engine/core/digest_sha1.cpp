#include "engine/core/digest_sha1.h"

#include <cstring>

// The block compression goes through the library's SHA_CTX functions, the
// only ones that compress into chaining words the caller holds.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace Qd {

namespace {

inline u32 loadBigEndian(const u8* p)
{
    return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | p[3];
}

} // namespace

void qdSha1Block(u32 h[5], const u32 words[16])
{
    u8 bytes[64];
    for (int i = 0; i < 16; ++i) {
        bytes[4 * i + 0] = static_cast<u8>(words[i] >> 24);
        bytes[4 * i + 1] = static_cast<u8>(words[i] >> 16);
        bytes[4 * i + 2] = static_cast<u8>(words[i] >> 8);
        bytes[4 * i + 3] = static_cast<u8>(words[i]);
    }
    SHA_CTX c;
    SHA1_Init(&c);
    c.h0 = h[0];
    c.h1 = h[1];
    c.h2 = h[2];
    c.h3 = h[3];
    c.h4 = h[4];
    SHA1_Transform(&c, bytes);
    h[0] = c.h0;
    h[1] = c.h1;
    h[2] = c.h2;
    h[3] = c.h3;
    h[4] = c.h4;
}

void qdSha1Digest(const void* bytes, u32 out[5], std::size_t length)
{
    // The context functions: the one-shot SHA1() goes through a digest fetch
    // per call, which costs more than a short message.
    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, bytes, length);
    u8 digest[SHA_DIGEST_LENGTH];
    SHA1_Final(digest, &c);
    for (int i = 0; i < 5; ++i)
        out[i] = loadBigEndian(digest + 4 * i);
}

} // namespace Qd
