// max_len: 200000
// Every payload encoder on arbitrary bytes: the matching decoder gives the
// input back, byte for byte. Byte 0 picks the kind and level; kinds 1 and 2
// are cut into chunks that share the decoder's ring, as members are.
#include "fuzz/fuzz_check.h"
#include "engine/io/lz_decode.h"
#include "engine/io/lz_encode.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Qd;

namespace {
using kvfuzz::check;

void chunked(const std::vector<u8>& input, bool flagged, int level) {
    const size_t chunk = flagged ? 4096 : 32768;
    std::vector<u8> ringBytes(chunk, 0xEE);
    QdzRing ring{ringBytes.data(), static_cast<u32>(chunk - 1), 0};
    std::vector<u8> out(input.size());
    for (size_t begin = 0; begin < input.size(); begin += chunk) {
        size_t end = input.size() - begin < chunk ? input.size() : begin + chunk;
        std::vector<u8> payload;
        if (flagged) {
            qdzEncodeFlagged(input.data(), begin, end, payload);
            check(qdzDecodeFlagged(ring, out.data() + begin, payload.data(), payload.size(), end - begin));
        } else {
            qdzEncodeHuffman(input.data(), begin, end, level, payload);
            check(qdzDecodeHuffman(out.data() + begin, payload.data(), payload.size(), ring, end - begin));
        }
    }
    check(out == input);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const u8 select = data[0];
    const int level = 1 + (select >> 3) % 9;
    std::vector<u8> input(data + 1, data + size);
    std::vector<u8> payload;
    std::vector<u8> out(input.size());
    switch (select & 7) {
    case 0: chunked(input, true, level); break;
    case 1: chunked(input, false, level); break;
    case 2:
    case 3: {
        // Whole blocks, or small blocks whose matches reach across them.
        const size_t blockSize = (select & 7) == 2 ? 0 : 1 + (select >> 3) * 37;
        qdzEncodeBlocks(input.data(), input.size(), level, blockSize, payload);
        check(qdzDecodeBlocks(payload.data(), payload.size(), out.data(), out.size()));
        check(out == input);
        break;
    }
    default:
        qdzEncodeModes(input.data(), input.size(), level, payload);
        check(qdzDecodeModes(payload.data(), payload.size(), out.data(), out.size()));
        check(out == input);
        break;
    }
    return 0;
}
