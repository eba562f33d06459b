// The enciphered blob and the profile reader on arbitrary bytes. The first
// byte picks how the rest is used:
//   0: a stored profile file ("Profile.dat") read by the profile job;
//   1: a plain blob (digest, random words, length, payload) sealed with its
//      digest recomputed, then opened: the stored length is the only lie left;
//   2: a payload sealed and opened again, then damaged at one place.
// Opening never reads outside the buffer, a refused blob gives status 3 and
// no data, and an opened payload lies inside what was stored.
#include "fuzz/fuzz_check.h"
#include "engine/core/aes.h"
#include "platform/profile_storage.h"
#include "platform/secure_blob.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace PlatformLib;

namespace {

using kvfuzz::check;

BlobKey fuzzKey()
{
    BlobKey k;
    for (int i = 0; i < 16; ++i)
        k.bytes[i] = static_cast<Qd::u8>(0x10 + i);
    return k;
}

// One file, read by the profile job.
class OneFile : public RemoteFiles {
public:
    OneFile(const uint8_t* data, size_t size) : m_bytes(reinterpret_cast<const char*>(data), size) {}
    bool Exists(std::string_view name) override { return name == kProfileFileName; }
    RemoteFileStatus Read(std::string_view name, DataBuffer*& out) override
    {
        out = nullptr;
        if (name != kProfileFileName)
            return RemoteFileStatus::NotFound;
        out = new DataBuffer(static_cast<Qd::u32>(m_bytes.size()));
        out->addRef();
        if (!m_bytes.empty())
            std::memcpy(out->data, m_bytes.data(), m_bytes.size());
        return RemoteFileStatus::Ok;
    }
    RemoteFileStatus Write(std::string_view, const void*, Qd::s32) override { return RemoteFileStatus::Failed; }
    RemoteFileStatus Remove(std::string_view) override { return RemoteFileStatus::Failed; }

private:
    std::string m_bytes;
};

DataBufferRef bufferOf(const uint8_t* data, size_t size)
{
    DataBuffer* b = new DataBuffer(static_cast<Qd::u32>(size));
    if (size > 0)
        std::memcpy(b->data, data, size);
    return DataBufferRef(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 20)
        return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    const BlobKey key = fuzzKey();

    if (mode == 0) {
        OneFile cloud(data, size);
        ProfileStorage storage;
        storage.cloud = &cloud;
        storage.key = key;
        RCOReference<SteamPPIOJob> job = new SteamPPIOJob(storage, true, 0, nullptr, nullptr, nullptr);
        RunJobHere(*job.Get());
        const Qd::s32 status = job->ErrorCode();
        check(status == 0 || status == 3 || status == 4 || status == 7);
        DataBufferRef got = job->GetData();
        check((status == 0) == static_cast<bool>(got));
        if (got)
            check(got->length >= 0 && static_cast<size_t>(got->length) + 60 <= size);
        return 0;
    }

    if (mode == 1) {
        // The bytes stand for the plain blob; pad and seal it by hand.
        const size_t padded = (size + 15) & ~static_cast<size_t>(15);
        if (padded < static_cast<size_t>(secureBlobHeaderSize))
            return 0;
        WriteBuffer* b = new WriteBuffer(static_cast<Qd::s32>(padded));
        DataBufferRef hold(b);
        b->Write(data, static_cast<Qd::s32>(size));
        while (b->length < static_cast<Qd::s32>(padded))
            b->WriteU8(0);
        WriteDigest(*b);
        check(VerifyDigest(*b));
        Qd::qdAes128CbcEncrypt(key.bytes, static_cast<Qd::u32>(b->length), b->data);
        const Qd::s32 sealed = b->length;
        if (OpenSecureBlob(*b, key))
            check(b->length >= secureBlobHeaderSize && b->length <= sealed);
        return 0;
    }

    // mode 2: round trip, then one byte damaged.
    if (size < 2)
        return 0;
    const size_t at = data[0] | static_cast<size_t>(data[1]) << 8;
    data += 2;
    size -= 2;
    WriteBuffer* b = new WriteBuffer(secureBlobSize(static_cast<Qd::s32>(size)));
    DataBufferRef hold(b);
    BeginSecureBlob(*b);
    if (size > 0)
        b->Write(data, static_cast<Qd::s32>(size));
    FinishSecureBlob(*b, key);
    check(b->length == secureBlobSize(static_cast<Qd::s32>(size)));
    DataBufferRef damaged = bufferOf(b->data, static_cast<size_t>(b->length));
    check(OpenSecureBlob(*b, key));
    check(b->length == secureBlobHeaderSize + static_cast<Qd::s32>(size));
    check(size == 0 || std::memcmp(b->data + secureBlobHeaderSize, data, size) == 0);
    damaged->data[at % static_cast<size_t>(damaged->length)] ^= 0x5A;
    check(!OpenSecureBlob(*damaged.get(), key));
    return 0;
}
