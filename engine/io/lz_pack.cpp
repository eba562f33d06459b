// Member packer: cuts a member's content into chunks of the chosen kind and
// writes each with its header (and, in checked members, CRC-32 and check
// bytes), as QdzInputStream reads them.
#include "engine/core/crc32.h"
#include "engine/io/lz.h"
#include "engine/io/lz_chunk.h"
#include "engine/io/lz_encode.h"

#include <algorithm>

namespace Qd {

namespace {

constexpr QdzProfile Profiles[4] = {
    {4096, 4100, 4096},
    {524288, 525312, 0},
    {32768, 36864, 32768},
    {65536, 66560, 0},
};

// Largest size three bytes can hold, 16777215; it caps the chunk length of the sized kinds.
constexpr s64 MaxSized24 = (s64(1) << 24) - 1;

// Low byte first; bits above 15 are dropped, which put24 and put32 rely on when they pass the
// whole value for their low half.
void put16(std::vector<u8>& out, u32 v) {
    out.push_back(static_cast<u8>(v));
    out.push_back(static_cast<u8>(v >> 8));
}
void put24(std::vector<u8>& out, u32 v) {
    put16(out, v);
    out.push_back(static_cast<u8>(v >> 16));
}
void put32(std::vector<u8>& out, u32 v) {
    put16(out, v);
    put16(out, v >> 16);
}

// The size field has 16 bits, so n must not pass 65535; qdzPackMember caps its chunk length for
// this. The CRC covers the content itself, as nothing is packed.
void writeStored(std::vector<u8>& out, const u8* p, size_t n, bool checked) {
    out.push_back(QdzChunkStored);
    put16(out, static_cast<u32>(n));
    if (checked)
        put32(out, qdCrc32(p, n));
    out.insert(out.end(), p, p + n);
}

// Kinds 1 and 2: 16-bit sizes.
void writeSmall(std::vector<u8>& out, int kind, size_t content, const std::vector<u8>& payload,
                bool checked) {
    out.push_back(static_cast<u8>(kind));
    put16(out, static_cast<u32>(content));
    put16(out, static_cast<u32>(payload.size()));
    // Taken over the packed bytes, unlike the stored chunk's CRC over plain content.
    if (checked)
        put32(out, qdCrc32(payload.data(), payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

// Kinds 3, 4, 13 and 14: 24-bit sizes; 3 and 13 have no content size field.
void writeLarge(std::vector<u8>& out, int kind, size_t content, const std::vector<u8>& payload,
                bool checked) {
    out.push_back(static_cast<u8>(kind));
    // Without this field the content length is implied by the kind, so kinds 3 and 13 may carry
    // only chunks of their one fixed length.
    if (kind == QdzChunkBlocksSized || kind == QdzChunkModesSized)
        put24(out, static_cast<u32>(content));
    put24(out, static_cast<u32>(payload.size()));
    if (checked) {
        u8 check[6];
        // The check bytes are computed from both sizes, including the content size that kinds 3
        // and 13 leave out of the header.
        qdzCheckBytes(static_cast<u32>(content), static_cast<u32>(payload.size()), check);
        out.insert(out.end(), check, check + 6);
        put32(out, qdCrc32(payload.data(), payload.size()));
    }
    out.insert(out.end(), payload.begin(), payload.end());
}

} // namespace

const QdzProfile* qdzProfile(int profile) {
    if (profile < 1 || profile > 4)
        return nullptr;
    return &Profiles[profile - 1];
}

bool qdzChunkFitsProfile(int kind, int profile, s64 contentSize) {
    const QdzProfile* p = qdzProfile(profile);
    if (!p || contentSize < 0 || contentSize > p->blockSize)
        return false;
    switch (kind) {
    case QdzChunkStored:
        return p->ringSize != 0;
    case QdzChunkFlagged:
        return profile == 1;
    case QdzChunkHuffman:
        return profile == 3;
    case QdzChunkBlocks:
        // A fixed-length kind also fails when its one length exceeds the profile's blockSize, by
        // the test above.
        return contentSize == QdzBlocksChunkSize;
    case QdzChunkModes:
        return contentSize == QdzModesChunkSize;
    case QdzChunkBlocksSized:
    case QdzChunkModesSized:
    case QdzChunkReference16:
    case QdzChunkReference32:
        return true;
    default:
        return false;
    }
}

u8 qdzMemberFlags(int profile, const QdzPackOptions& options) {
    return static_cast<u8>((profile & QdzFlagProfileMask) | (options.checked ? QdzFlagChecked : 0));
}

// Refusals all come before the chunk loop, so a false return leaves out untouched. On success the
// chunks are appended to whatever out holds; an empty member adds nothing and returns true.
bool qdzPackMember(const u8* data, size_t size, int profile, const QdzPackOptions& options,
                   std::vector<u8>& out) {
    const QdzProfile* p = qdzProfile(profile);
    if (!p || options.level < 1 || options.level > 9)
        return false;
    const int kind = options.kind;
    const bool checked = options.checked;
    size_t chunk;
    switch (kind) {
    case QdzChunkStored:
    case QdzChunkFlagged:
    case QdzChunkHuffman:
        // Size 0 passes the range test, so only the pairing of kind and profile is decided here.
        if (!qdzChunkFitsProfile(kind, profile, 0))
            return false;
        // Stored, flagged and Huffman headers have 16-bit sizes, so a larger block is cut at
        // 65535.
        chunk = std::min<size_t>(static_cast<size_t>(p->blockSize), 65535);
        break;
    case QdzChunkBlocks:
        if (!qdzChunkFitsProfile(kind, profile, QdzBlocksChunkSize))
            return false;
        chunk = QdzBlocksChunkSize;
        break;
    case QdzChunkModes:
        if (!qdzChunkFitsProfile(kind, profile, QdzModesChunkSize))
            return false;
        chunk = QdzModesChunkSize;
        break;
    case QdzChunkBlocksSized:
    case QdzChunkModesSized:
        chunk = static_cast<size_t>(std::min<s64>(p->blockSize, MaxSized24));
        break;
    default:
        return false;
    }
    const size_t packedLimit = static_cast<size_t>(p->inputSize);
    std::vector<u8> payload;
    for (size_t begin = 0; begin < size; begin += chunk) {
        size_t end = std::min(size, begin + chunk);
        size_t n = end - begin;
        // The mode encoder appends to its output, so the previous chunk's payload must be cleared
        // first.
        payload.clear();
        switch (kind) {
        case QdzChunkStored:
            writeStored(out, data + begin, n, checked);
            break;
        case QdzChunkFlagged:
        case QdzChunkHuffman:
            if (kind == QdzChunkFlagged)
                qdzEncodeFlagged(data, begin, end, payload);
            else
                qdzEncodeHuffman(data, begin, end, options.level, payload);
            // Stored where packing does not pay; stored chunks feed the ring
            // just the same.
            if (payload.size() >= n || payload.size() > std::min<size_t>(packedLimit, 65535))
                writeStored(out, data + begin, n, checked);
            else
                writeSmall(out, kind, n, payload, checked);
            break;
        case QdzChunkBlocks:
        case QdzChunkBlocksSized:
            qdzEncodeBlocks(data + begin, n, options.level, 0, payload);
            // Only a full-length chunk may use the kind without a content size; a shorter last one
            // switches to the sized kind. With chunk length L and L + 100 bytes of content, the
            // first chunk is QdzChunkBlocks and the second QdzChunkBlocksSized with content 100.
            writeLarge(out, n == QdzBlocksChunkSize && kind == QdzChunkBlocks ? QdzChunkBlocks
                                                                            : QdzChunkBlocksSized,
                       n, payload, checked);
            break;
        default:
            qdzEncodeModes(data + begin, n, options.level, payload);
            // Same switch as for blocks. The payload is not compared with n: the mode encoder
            // itself stores each 4096-byte block that does not shrink.
            writeLarge(out, n == QdzModesChunkSize && kind == QdzChunkModes ? QdzChunkModes
                                                                          : QdzChunkModesSized,
                       n, payload, checked);
            break;
        }
    }
    return true;
}

} // namespace Qd
