// max_len: 65536
// The score cache's profile form on arbitrary bytes: a load keeps at most the
// records the count byte names, and what it keeps saves and loads again alike.
#include "fuzz/fuzz_check.h"
#include "platform/data_buffer.h"
#include "platform/platform.h"
#include "platform/score_cache.h"

#include <cstdint>
#include <cstring>

namespace {
using kvfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PlatformLib::PPlatform::Instance();
    PlatformLib::ScoreCache* cache = PlatformLib::ScoreCache::Instance();
    DataBufferRef bytes(new DataBuffer(static_cast<Qd::u32>(size)));
    if (size)
        std::memcpy(bytes.get()->data, data, size);
    PlatformLib::BufferReader in(bytes.get());
    cache->Load(in);
    check(cache->pending.size() <= 255);
    auto* out = new PlatformLib::WriteBuffer(0);
    DataBufferRef hold(out);
    cache->Save(*out);
    std::size_t kept = cache->pending.size();
    PlatformLib::BufferReader again(out);
    cache->Load(again);
    check(cache->pending.size() == kept);
    cache->ImportUser(bytes.get(), PlatformLib::OnlineID(5));
    return 0;
}
