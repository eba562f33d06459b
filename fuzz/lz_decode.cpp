// max_len: 65536
// Each payload decoder, and the compressed member stream, on arbitrary bytes.
// Byte 0 picks the target, bytes 1-2 the output size (or the member's flags
// and size); the rest is the payload or the member's stored bytes.
#include "engine/io/input_stream.h"
#include "engine/io/lz_decode.h"
#include "engine/io/qdz_input_stream.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Qd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const u8 select = data[0];
    const size_t outSize = 1 + ((static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8)) << 2);
    // An exact-size copy, so that any read past the payload is caught.
    std::vector<u8> payload(data + 3, data + size);
    std::vector<u8> out(outSize);
    switch (select % 5) {
    case 0:
    case 1: {
        // Kind 1 or 2 with some history already in the ring.
        const bool small = select % 5 == 0;
        std::vector<u8> ring(small ? 4096 : 32768, 0x5A);
        QdzRing r{ring.data(), static_cast<u32>(ring.size() - 1), static_cast<u32>(select >> 3) * 700u};
        if (small)
            qdzDecodeFlagged(r, out.data(), payload.data(), payload.size(), outSize);
        else
            qdzDecodeHuffman(out.data(), payload.data(), payload.size(), r, outSize);
        break;
    }
    case 2:
        qdzDecodeBlocks(payload.data(), payload.size(), out.data(), outSize);
        break;
    case 3:
        qdzDecodeModes(payload.data(), payload.size(), out.data(), outSize);
        break;
    default: {
        MemoryInputStream source(payload.data(), static_cast<s32>(payload.size()));
        MemoryInputStream reference(data, static_cast<s32>(size));
        QdzInputStream stream;
        stream.open(&source, static_cast<s32>(outSize * 64), data[1]);
        stream.setReferenceStream(&reference);
        std::vector<u8> piece(5000);
        const s32 want = 1 + data[2] * 19;
        while (stream.read(piece.data(), want) == want) {
        }
        break;
    }
    }
    return 0;
}
