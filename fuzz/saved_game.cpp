// The saved-game reader on arbitrary bytes. The first byte picks how the
// rest is used:
//   0: a stored saved-game file ("TABLE_7.DAT"), opened for table 7 and for
//      any table (the legacy form is tried when the current one fails);
//   1: a table state, sealed for table 7 and opened again, then opened for
//      table 8 and once damaged at one place;
//   2: a table state in the legacy form (id 7 and its check), opened for
//      table 7 and for table 8.
// Opening never reads outside the file, a refused file gives no state, and
// an opened state lies inside what was stored.
#include "fuzz/fuzz_check.h"
#include "engine/core/aes.h"
#include "game/meta/saved_game.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Qd;
using namespace PlatformLib;

namespace {

using kvfuzz::check;

BlobKey fuzzKey(u8 first)
{
    BlobKey k;
    for (int i = 0; i < 16; ++i)
        k.bytes[i] = static_cast<u8>(first + 3 * i);
    return k;
}

DataBufferRef bufferOf(const uint8_t* data, size_t size)
{
    DataBuffer* b = new DataBuffer(static_cast<u32>(size));
    if (size > 0)
        std::memcpy(b->data, data, size);
    return DataBufferRef(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 20)
        return 0;
    static const bool keyed = [] {
        const BlobKey legacy = fuzzKey(0x40);
        SaveGameHandler::Instance().setKeys(fuzzKey(0x10), &legacy);
        return true;
    }();
    (void)keyed;
    SaveGameHandler& h = SaveGameHandler::Instance();
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;

    if (mode == 0) {
        DataBufferRef file = bufferOf(data, size);
        for (s32 expected : {7, -1}) {
            s32 id = expected;
            std::string why;
            DataBufferRef state = h.OpenSavedTable(file.get(), id, &why);
            // Every refusal says why.
            check(static_cast<bool>(state) || !why.empty());
            if (state)
                check(state->length >= 0 && static_cast<size_t>(state->length) <= size);
            if (state && expected == 7)
                check(id == 7);
        }
        // The file itself is never changed by opening it.
        check(size == 0 || std::memcmp(file->data, data, size) == 0);
        return 0;
    }

    if (size > static_cast<size_t>(kSavedTableBufferSize))
        return 0;
    if (mode == 1) {
        DataBufferRef sealed = h.SealSavedTable(7, data, static_cast<s32>(size));
        check(static_cast<bool>(sealed));
        check(sealed->length == roundUp16(kSavedTableHeaderSize + static_cast<s32>(size)));
        s32 id = 7;
        DataBufferRef state = h.OpenSavedTable(sealed.get(), id);
        check(state && static_cast<size_t>(state->length) == size);
        check(size == 0 || std::memcmp(state->data, data, size) == 0);
        id = 8;
        check(!h.OpenSavedTable(sealed.get(), id));
        const size_t at = size > 0 ? (data[0] * 131u + size) % static_cast<size_t>(sealed->length) : 0;
        sealed->data[at] ^= 0x21;
        id = 7;
        check(!h.OpenSavedTable(sealed.get(), id));
        return 0;
    }

    // mode 2: the legacy form, padded to whole blocks.
    const size_t padded = (kLegacySavedTableHeaderSize + size + 15) & ~static_cast<size_t>(15);
    std::vector<u8> file(padded, 0);
    std::memcpy(file.data() + kLegacySavedTableHeaderSize, data, size);
    const u64 value = legacySavedTableCheck(file.data() + kLegacySavedTableHeaderSize, padded - kLegacySavedTableHeaderSize);
    for (int i = 0; i < 4; ++i) {
        file[16 + i] = static_cast<u8>(7u >> (24 - 8 * i));
        file[20 + i] = static_cast<u8>(value >> (56 - 8 * i));
        file[24 + i] = static_cast<u8>(value >> (24 - 8 * i));
    }
    const BlobKey legacy = fuzzKey(0x40);
    qdAes128CbcEncrypt(legacy.bytes, static_cast<u32>(file.size()), file.data());
    DataBufferRef stored = bufferOf(file.data(), file.size());
    s32 id = 7;
    DataBufferRef state = h.OpenSavedTable(stored.get(), id);
    check(state && static_cast<size_t>(state->length) == padded - kLegacySavedTableHeaderSize);
    check(size == 0 || std::memcmp(state->data, data, size) == 0);
    id = 8;
    check(!h.OpenSavedTable(stored.get(), id));
    return 0;
}
