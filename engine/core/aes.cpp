#include "engine/core/aes.h"

#include "engine/core/exception.h"

#include <cstring>

// The key expansion has no interface but the AES_KEY functions, which
// OpenSSL 3 marks deprecated; the cipher itself goes through EVP.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/evp.h>

namespace Qd {

namespace {

constexpr u32 kRoundKeyWords = kAes128ScheduleBytes / 4;

// The library keeps its round keys either in byte order or as native words
// assembled big-endian, depending on how it was built. A key whose four
// words all differ from their byte swaps shows which.
bool libraryRoundKeysInByteOrder()
{
    const u8 probe[kAes128KeyBytes] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    AES_KEY k;
    AES_set_encrypt_key(probe, 128, &k);
    return std::memcmp(k.rd_key, probe, sizeof probe) == 0;
}

void storeSchedule(const AES_KEY& k, u8 schedule[kAes128ScheduleBytes])
{
    static const bool inByteOrder = libraryRoundKeysInByteOrder();
    if (inByteOrder) {
        std::memcpy(schedule, k.rd_key, kAes128ScheduleBytes);
        return;
    }
    for (u32 i = 0; i < kRoundKeyWords; ++i) {
        const u32 w = static_cast<u32>(k.rd_key[i]);
        schedule[4 * i + 0] = static_cast<u8>(w >> 24);
        schedule[4 * i + 1] = static_cast<u8>(w >> 16);
        schedule[4 * i + 2] = static_cast<u8>(w >> 8);
        schedule[4 * i + 3] = static_cast<u8>(w);
    }
}

// Cipher contexts kept per thread for the last few keys of each direction:
// setting one up expands the key and costs more than enciphering a 64-byte
// frame, so a call with a key seen before only sets its chaining block.
class KeptContexts {
public:
    static constexpr int kSlots = 4;

    ~KeptContexts()
    {
        for (Slot& s : slots_)
            EVP_CIPHER_CTX_free(s.ctx);
    }

    // A context holding the key, or null when the library cannot make one.
    EVP_CIPHER_CTX* contextFor(const u8 key[kAes128KeyBytes], bool encrypt)
    {
        Slot* oldest = nullptr;
        for (Slot& s : slots_) {
            if (s.ctx && s.encrypt == encrypt && std::memcmp(s.key, key, kAes128KeyBytes) == 0) {
                s.used = ++clock_;
                return s.ctx;
            }
            if (!oldest || s.used < oldest->used)
                oldest = &s;
        }
        if (!oldest->ctx)
            oldest->ctx = EVP_CIPHER_CTX_new();
        if (!oldest->ctx)
            return nullptr;
        oldest->used = 0;
        if (EVP_CipherInit_ex(oldest->ctx, EVP_aes_128_cbc(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(oldest->ctx, 0) != 1) {
            EVP_CIPHER_CTX_free(oldest->ctx);
            oldest->ctx = nullptr;
            return nullptr;
        }
        std::memcpy(oldest->key, key, kAes128KeyBytes);
        oldest->encrypt = encrypt;
        oldest->used = ++clock_;
        return oldest->ctx;
    }

    // After a failure the context's state is unknown: it is made again.
    void drop(EVP_CIPHER_CTX* ctx)
    {
        for (Slot& s : slots_)
            if (s.ctx == ctx) {
                EVP_CIPHER_CTX_free(s.ctx);
                s.ctx = nullptr;
                s.used = 0;
            }
    }

private:
    struct Slot {
        EVP_CIPHER_CTX* ctx = nullptr;
        u8 key[kAes128KeyBytes] = {};
        bool encrypt = false;
        u64 used = 0;
    };
    Slot slots_[kSlots];
    u64 clock_ = 0;
};

KeptContexts& keptContexts()
{
    thread_local KeptContexts contexts;
    return contexts;
}

// AES-128-CBC over the whole blocks of the buffer in place; chain holds the
// initialisation vector on entry and the last ciphertext block on return.
void cbc(const u8 key[kAes128KeyBytes], u8 chain[kAes128BlockBytes], bool encrypt, u32 length, u8* buffer)
{
    const u32 bytes = length & ~static_cast<u32>(kAes128BlockBytes - 1);
    if (bytes == 0)
        return;
    u8 lastCipher[kAes128BlockBytes];
    if (!encrypt)
        std::memcpy(lastCipher, buffer + bytes - kAes128BlockBytes, kAes128BlockBytes);

    KeptContexts& kept = keptContexts();
    EVP_CIPHER_CTX* ctx = kept.contextFor(key, encrypt);
    // The key stays; only the chaining block is set.
    bool ok = ctx != nullptr && EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, chain, -1) == 1;
    if (!ok) {
        if (ctx)
            kept.drop(ctx);
        throw Exception("AES-128-CBC: the cipher library could not set up the cipher");
    }
    // The library counts in int: whole blocks in pieces of at most 1 GiB, the
    // context carrying the chain from piece to piece. Without padding every
    // piece comes out whole and in place.
    constexpr u32 kPiece = 1u << 30;
    for (u32 done = 0; done < bytes;) {
        const int piece = static_cast<int>(bytes - done < kPiece ? bytes - done : kPiece);
        int written = 0;
        ok = EVP_CipherUpdate(ctx, buffer + done, &written, buffer + done, piece) == 1 && written == piece;
        if (!ok)
            break;
        done += static_cast<u32>(piece);
    }
    if (!ok) {
        kept.drop(ctx);
        throw Exception("AES-128-CBC: the cipher library failed on whole blocks");
    }
    std::memcpy(chain, encrypt ? buffer + bytes - kAes128BlockBytes : lastCipher, kAes128BlockBytes);
}

const u8* encryptionKeyOf(const u8 schedule[kAes128ScheduleBytes]) { return schedule; }
const u8* decryptionKeyOf(const u8 schedule[kAes128ScheduleBytes])
{
    return schedule + kAes128ScheduleBytes - kAes128BlockBytes;
}

} // namespace

void qdAes128ExpandKey(const u8 key[kAes128KeyBytes], u8 schedule[kAes128ScheduleBytes])
{
    AES_KEY k;
    AES_set_encrypt_key(key, 128, &k);
    storeSchedule(k, schedule);
}

void qdAes128ExpandDecryptKey(const u8 key[kAes128KeyBytes], u8 schedule[kAes128ScheduleBytes])
{
    AES_KEY k;
    AES_set_decrypt_key(key, 128, &k);
    storeSchedule(k, schedule);
}

void qdAes128EncryptBlock(const u8 schedule[kAes128ScheduleBytes], u8 block[kAes128BlockBytes])
{
    u8 chain[kAes128BlockBytes] = {};
    cbc(encryptionKeyOf(schedule), chain, true, kAes128BlockBytes, block);
}

void qdAes128DecryptBlock(const u8 schedule[kAes128ScheduleBytes], u8 block[kAes128BlockBytes])
{
    u8 chain[kAes128BlockBytes] = {};
    cbc(decryptionKeyOf(schedule), chain, false, kAes128BlockBytes, block);
}

void qdAes128CbcEncryptChain(const u8 schedule[kAes128ScheduleBytes], u8 chain[kAes128BlockBytes], u32 length,
                             u8* buffer)
{
    cbc(encryptionKeyOf(schedule), chain, true, length, buffer);
}

void qdAes128CbcDecryptChain(const u8 schedule[kAes128ScheduleBytes], u8 chain[kAes128BlockBytes], u32 length,
                             u8* buffer)
{
    cbc(decryptionKeyOf(schedule), chain, false, length, buffer);
}

void qdAes128CbcEncrypt(const u8 key[kAes128KeyBytes], u32 length, u8* buffer)
{
    u8 chain[kAes128BlockBytes] = {};
    cbc(key, chain, true, length, buffer);
}

void qdAes128CbcDecrypt(const u8 key[kAes128KeyBytes], u32 length, u8* buffer)
{
    u8 chain[kAes128BlockBytes] = {};
    cbc(key, chain, false, length, buffer);
}

} // namespace Qd
