/*
 * Delivers a compressed member's content front to back by working through its chunks, which hold
 * stored bytes, a packed payload or a reference into a second stream. open picks the buffers by
 * profile and must come before reading. readRaw then alternates between readHeader, which leaves
 * one chunk pending, and produce, which writes that chunk whole. Stored, flagged and Huffman
 * chunks share the ring as history, so chunks have to be produced in order. What a request cannot
 * take is carried over as stage bytes, a pending chunk or a pending reference count.
 */
#include "engine/io/qdz_input_stream.h"

#include "engine/core/crc32.h"
#include "engine/io/lz.h"
#include "engine/io/lz_chunk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Qd {

namespace {

// Reference chunks have no payload in the source: readRaw copies their content from m_reference,
// so they never reach produce or the ring.
bool isReference(s32 kind) { return kind == QdzChunkReference16 || kind == QdzChunkReference32; }

} // namespace

QdzInputStream::QdzInputStream() = default;

QdzInputStream::~QdzInputStream() { freeBuffers(); }

void QdzInputStream::freeBuffers() {
    std::free(m_input);
    std::free(m_ring);
    std::free(m_stage);
    m_input = m_ring = m_stage = nullptr;
    m_inputSize = m_ringSize = m_stageSize = 0;
    m_stageBegin = m_stageEnd = 0;
    m_bufferProfile = 0;
}

// Keeps the buffers when the profile is unchanged, along with a stage already made by readRaw.
// Another profile frees all three first. A ringSize of 0 means no ring, which is not a failure.
bool QdzInputStream::ensureBuffers(int profile) {
    if (m_input && m_bufferProfile == profile)
        return true;
    freeBuffers();
    const QdzProfile* p = qdzProfile(profile);
    m_input = static_cast<u8*>(std::malloc(static_cast<size_t>(p->inputSize)));
    m_inputSize = p->inputSize;
    if (p->ringSize) {
        m_ring = static_cast<u8*>(std::malloc(static_cast<size_t>(p->ringSize)));
        m_ringSize = p->ringSize;
    }
    m_bufferProfile = profile;
    return m_input && (m_ring || !p->ringSize);
}

// Clears what the previous member left, above all m_failure, which would otherwise make each read
// fail at once. memberSize counts content bytes, not packed ones, because readRaw takes delivered
// bytes off it; a negative size becomes 0 and the first read reports end of data.
bool QdzInputStream::open(InputStream* source, s32 memberSize, s32 memberFlags) {
    m_source = source;
    m_remaining = memberSize > 0 ? memberSize : 0;
    m_pendingKind = -1;
    m_referencePending = 0;
    m_stageBegin = m_stageEnd = 0;
    m_ringCounter = 0;
    m_flags = memberFlags;
    m_sourcePosition = 0;
    m_sizeLimit = Unlimited;
    m_status.set(StreamOk);
    m_failure.set(StreamOk);
    const int profile = memberFlags & QdzFlagProfileMask;
    const QdzProfile* p = qdzProfile(profile);
    if (!p) {
        emptyWindow();
        m_failure.set(StreamBadData);
        return false;
    }
    setBufferSize(p->blockSize);
    if (!ensureBuffers(profile)) {
        // With m_failure set, readRaw returns before it touches the buffers.
        m_failure.set(StreamError);
        return false;
    }
    return true;
}

// Drops the source pointer without closing the stream behind it. With m_remaining at 0, a later
// readRaw stops before it would use the null source.
void QdzInputStream::close() {
    releaseBuffer();
    freeBuffers();
    m_source = nullptr;
    m_remaining = 0;
    m_pendingKind = -1;
    m_referencePending = 0;
}

// Leaves m_failure alone, so unlike reset this does not by itself end the member.
bool QdzInputStream::seekRaw(s64, StreamStatus& status) {
    status.set(StreamError);
    return false;
}

void QdzInputStream::reset() {
    // A compressed member cannot go back to its start: later reads fail.
    m_failure.set(StreamError);
    m_status.set(StreamError);
}

void QdzInputStream::feedRing(const u8* bytes, s32 n) {
    if (!m_ring || n <= 0)
        return;
    const u32 size = static_cast<u32>(m_ringSize);
    // Only the last m_ringSize bytes can remain, so earlier ones are skipped; the counter still
    // moves past them, which puts the rest where a full copy would have.
    if (static_cast<u32>(n) > size) {
        m_ringCounter += static_cast<u32>(n) - size;
        bytes += static_cast<u32>(n) - size;
        n = static_cast<s32>(size);
    }
    // The copy is split where the ring ends. With size 8, counter 6 and n 5, two bytes go to
    // places 6 and 7, three to places 0 to 2, and the counter becomes 11.
    u32 at = m_ringCounter % size;
    u32 first = std::min<u32>(static_cast<u32>(n), size - at);
    std::memcpy(m_ring + at, bytes, first);
    std::memcpy(m_ring, bytes + first, static_cast<u32>(n) - first);
    m_ringCounter += static_cast<u32>(n);
}

// m_pendingKind is set last, so a failed header leaves no chunk pending. In checked members the
// reference, block and mode kinds have their sizes verified here; the CRC read for kinds with
// stored or packed bytes is compared later, in produce or producePayload.
bool QdzInputStream::readHeader(StreamStatus& status) {
    InputStream& src = *m_source;
    const bool checked = (m_flags & QdzFlagChecked) != 0;
    const int profile = m_flags & QdzFlagProfileMask;
    auto shortRead = [&]() {
        // A source that ran short without an error of its own counts as end of data, so a failure
        // never carries an ok status.
        status = src.status();
        if (status.ok())
            status.set(StreamEndOfData);
        return false;
    };
    auto badData = [&]() {
        status.set(StreamBadData);
        return false;
    };
    auto read24 = [&](u32& v) {
        u8 b[3];
        if (src.read(b, 3) != 3)
            return false;
        // Little-endian: bytes 0x10, 0x27, 0x00 give 0x2710, which is 10000.
        v = b[0] | (b[1] << 8) | (static_cast<u32>(b[2]) << 16);
        return true;
    };
    u8 kind;
    if (!src.readByte(kind))
        return shortRead();
    // 64 bits wide, so a 32-bit reference size beyond the s32 range stays positive until the fit
    // check below has seen it.
    s64 content = 0;
    m_packedLength = 0;
    m_skip = 0;
    m_crc = 0;
    switch (kind) {
    case QdzChunkReference16: {
        u16 size, skip;
        if (!src.tryReadUInt16(size) || !src.tryReadUInt16(skip))
            return shortRead();
        if (checked) {
            u16 c0, c1;
            if (!src.tryReadUInt16(c0) || !src.tryReadUInt16(c1))
                return shortRead();
            if (c0 != qdzCheckWord16(0, size) || c1 != qdzCheckWord16(1, skip))
                return badData();
        }
        content = size;
        m_skip = skip;
        break;
    }
    case QdzChunkReference32: {
        u32 size, skip;
        if (!src.tryReadUInt32(size) || !src.tryReadUInt32(skip))
            return shortRead();
        if (checked) {
            u32 c0, c1;
            if (!src.tryReadUInt32(c0) || !src.tryReadUInt32(c1))
                return shortRead();
            if (c0 != qdzCheckWord32(0, size) || c1 != qdzCheckWord32(1, skip))
                return badData();
        }
        content = size;
        m_skip = skip;
        break;
    }
    case QdzChunkBlocks:
    case QdzChunkBlocksSized:
    case QdzChunkModes:
    case QdzChunkModesSized: {
        // The unsized kinds have no size field because their content size is fixed; the sized
        // kinds store it ahead of the packed length.
        u32 size = kind == QdzChunkBlocks ? QdzBlocksChunkSize : QdzModesChunkSize;
        if ((kind == QdzChunkBlocksSized || kind == QdzChunkModesSized) && !read24(size))
            return shortRead();
        if (!read24(m_packedLength))
            return shortRead();
        if (checked) {
            u8 check[6], expect[6];
            if (src.read(check, 6) != 6 || !src.tryReadUInt32(m_crc))
                return shortRead();
            qdzCheckBytes(size, m_packedLength, expect);
            if (std::memcmp(check, expect, 6) != 0)
                return badData();
        }
        content = size;
        break;
    }
    default: {
        u16 size;
        if (!src.tryReadUInt16(size))
            return shortRead();
        content = size;
        if (kind == QdzChunkFlagged || kind == QdzChunkHuffman) {
            u16 packed;
            if (!src.tryReadUInt16(packed))
                return shortRead();
            m_packedLength = packed;
        } else if (kind != QdzChunkStored) {
            status.set(StreamError); // unknown chunk kind
            return false;
        }
        if (checked && !src.tryReadUInt32(m_crc))
            return shortRead();
        break;
    }
    }
    // The content must fit the profile's block and the kind the profile; a
    // payload must fit the input buffer.
    if (!qdzChunkFitsProfile(kind, profile, content) ||
        m_packedLength > static_cast<u32>(m_inputSize))
        return badData();
    if (isReference(kind)) {
        if (!m_reference)
            return badData();
        // The skip counts from where the reference stream stands now, so it runs once per chunk,
        // and the read in readRaw goes on from there.
        if (m_skip && !m_reference->skip(m_skip)) {
            status = m_reference->status();
            if (status.ok())
                status.set(StreamEndOfData);
            return false;
        }
    }
    m_pendingKind = kind;
    m_pendingSize = static_cast<s32>(content);
    return true;
}

// Stored content goes straight to out, is checked there and then enters the ring for later flagged
// or Huffman chunks. When the CRC fails the bytes are already in out, but readRaw does not count
// them as delivered.
bool QdzInputStream::produce(u8* out, StreamStatus& status) {
    InputStream& src = *m_source;
    const s32 n = m_pendingSize;
    if (m_pendingKind == QdzChunkStored) {
        if (src.read(out, n) != n) {
            status = src.status();
            if (status.ok())
                status.set(StreamEndOfData);
            return false;
        }
        if ((m_flags & QdzFlagChecked) && qdCrc32(out, static_cast<size_t>(n)) != m_crc) {
            status.set(StreamBadData);
            return false;
        }
        feedRing(out, n);
        return true;
    }
    return producePayload(out, status);
}

// The CRC covers the packed bytes, so in a checked member a damaged payload is refused before a
// decoder runs. readHeader has already made sure that the payload fits m_input.
bool QdzInputStream::producePayload(u8* out, StreamStatus& status) {
    InputStream& src = *m_source;
    const s32 packed = static_cast<s32>(m_packedLength);
    // Decode straight from the source's window when the payload is there.
    const bool inPlace = src.buffered() >= packed;
    const u8* payload = src.cursor();
    if (!inPlace) {
        if (src.read(m_input, packed) != packed) {
            status = src.status();
            if (status.ok())
                status.set(StreamEndOfData);
            return false;
        }
        payload = m_input;
    }
    if ((m_flags & QdzFlagChecked) && qdCrc32(payload, static_cast<size_t>(packed)) != m_crc) {
        status.set(StreamBadData);
        return false;
    }
    const size_t size = static_cast<size_t>(m_pendingSize);
    bool ok;
    switch (m_pendingKind) {
    case QdzChunkFlagged:
    case QdzChunkHuffman: {
        // The decoder works on a local ring record; the count it leaves is stored back so the next
        // chunk goes on from there. Block and mode chunks are decoded without the ring.
        QdzRing ring{m_ring, static_cast<u32>(m_ringSize - 1), m_ringCounter};
        ok = m_pendingKind == QdzChunkFlagged
                 ? qdzDecodeFlagged(ring, out, payload, static_cast<size_t>(packed), size)
                 : qdzDecodeHuffman(out, payload, static_cast<size_t>(packed), ring, size);
        m_ringCounter = ring.counter;
        break;
    }
    case QdzChunkBlocks:
    case QdzChunkBlocksSized:
        ok = qdzDecodeBlocks(payload, static_cast<size_t>(packed), out, size);
        break;
    default:
        ok = qdzDecodeModes(payload, static_cast<size_t>(packed), out, size);
        break;
    }
    if (!ok) {
        status.set(StreamBadData);
        return false;
    }
    // Only now, since the decoder was reading from the source's window. A payload copied to
    // m_input was already consumed by the read.
    if (inPlace)
        src.advance(packed);
    return true;
}

// Serves stage leftovers, then the rest of a reference chunk, then new chunks. It may return less
// than count without a failure: with a request of 100 and two chunks of 60, the first is written
// straight to the destination and 60 is returned, as the second exceeds the 40 left. The next
// request of 100 takes that chunk directly, with no copy through the stage.
s32 QdzInputStream::readRaw(void* destination, s32 count, StreamStatus& status) {
    if (!m_failure.ok()) {
        status = m_failure;
        return 0;
    }
    u8* dst = static_cast<u8*>(destination);
    // Content that the last chunk holds beyond the member's size is never delivered.
    s32 n = std::min(count, m_remaining);
    if (n <= 0) {
        status.set(StreamEndOfData);
        return 0;
    }
    s32 delivered = 0;
    auto finish = [&]() {
        m_remaining -= delivered;
        return delivered;
    };
    // A failure ends the member: every later read reports it again.
    auto fail = [&]() {
        // Bytes delivered before the failure are still returned; the next read returns 0 with the
        // same status.
        m_failure = status;
        return finish();
    };

    if (m_stageBegin < m_stageEnd) {
        s32 t = std::min(n, m_stageEnd - m_stageBegin);
        std::memcpy(dst, m_stage + m_stageBegin, static_cast<size_t>(t));
        m_stageBegin += t;
        delivered += t;
    }
    if (delivered < n && m_referencePending > 0) {
        s32 t = std::min(n - delivered, m_referencePending);
        s32 got = m_reference->read(dst + delivered, t);
        if (got > 0) {
            delivered += got;
            m_referencePending -= got;
        }
        if (got != t) {
            status = m_reference->status();
            if (status.ok())
                status.set(StreamEndOfData);
            return fail();
        }
    }
    while (delivered < n) {
        if (m_pendingKind < 0 && !readHeader(status))
            return fail();
        const s32 left = n - delivered;
        const s32 size = m_pendingSize;
        if (isReference(m_pendingKind)) {
            s32 t = std::min(size, left);
            s32 got = std::max(m_reference->read(dst + delivered, t), 0);
            // The header is used up here; what the request had no room for is carried in
            // m_referencePending.
            m_pendingKind = -1;
            delivered += got;
            m_referencePending = size - got;
            if (got != t) {
                status = m_reference->status();
                if (status.ok())
                    status.set(StreamEndOfData);
                return fail();
            }
            continue;
        }
        if (size <= left) {
            if (!produce(dst + delivered, status))
                return fail();
            delivered += size;
            m_pendingKind = -1;
            continue;
        }
        if (delivered > 0)
            break; // the chunk stays pending for the next request
        // Never write past the request: produce the chunk whole into the
        // stage and hand out the rest over the next requests.
        if (m_stageSize < size) {
            // The old stage content has been used up by now. The new stage takes the full block
            // capacity, not just this chunk's size, so later chunks can use it too.
            std::free(m_stage);
            m_stage = static_cast<u8*>(std::malloc(static_cast<size_t>(bufferCapacity())));
            m_stageSize = m_stage ? bufferCapacity() : 0;
            if (!m_stage) {
                status.set(StreamError);
                return fail();
            }
        }
        if (!produce(m_stage, status))
            return fail();
        m_pendingKind = -1;
        std::memcpy(dst, m_stage, static_cast<size_t>(left));
        // delivered is 0 here, so left is the whole request: 40 bytes asked of a chunk of 60 leave
        // stage bytes 40 to 59 for later reads.
        m_stageBegin = left;
        m_stageEnd = size;
        delivered += left;
    }
    return finish();
}

} // namespace Qd
