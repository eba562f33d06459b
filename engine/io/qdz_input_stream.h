// Input stream over a compressed package member: reads the member's chunk
// sequence from a source stream and delivers its content, front to back.
#pragma once
#include "engine/core/types.h"
#include "engine/io/input_stream.h"
#include "engine/io/lz_decode.h"

namespace Qd {

class QdzInputStream : public InputStream {
public:
    QdzInputStream();
    ~QdzInputStream() override;

    // Prepares the stream for one member whose stored bytes start at the
    // source's current position. Buffers are kept from the previous member of
    // the same profile. A profile outside 1-4 is refused: false, and every
    // read fails with bad data (status 4).
    bool open(InputStream* source, s32 memberSize, s32 memberFlags);
    // The stream chunks of kinds 64 and 65 copy from (attached after open).
    void setReferenceStream(InputStream* stream) { m_reference = stream; }
    InputStream* referenceStream() const { return m_reference; }
    InputStream* source() const { return m_source; }
    s32 remaining() const { return m_remaining; }

    void close() override;
    s32 readRaw(void* destination, s32 count, StreamStatus& status) override;
    // A compressed member cannot be repositioned: status 2.
    bool seekRaw(s64 position, StreamStatus& status) override;
    void reset() override;

private:
    bool ensureBuffers(int profile);
    void freeBuffers();
    // Reads a chunk's header; false with status set on failure.
    bool readHeader(StreamStatus& status);
    // Produces the pending chunk's content into out (exactly m_pendingSize
    // bytes); false with status set on failure.
    bool produce(u8* out, StreamStatus& status);
    bool producePayload(u8* out, StreamStatus& status);
    void feedRing(const u8* bytes, s32 n);

    InputStream* m_source = nullptr;
    s32 m_remaining = 0;
    s32 m_pendingKind = -1;
    s32 m_pendingSize = 0;
    // Header fields of the pending chunk.
    u32 m_packedLength = 0;
    u32 m_skip = 0;
    u32 m_crc = 0;
    u8* m_input = nullptr; // payloads not contiguous in the source's window
    s32 m_inputSize = 0;
    u8* m_ring = nullptr;
    s32 m_ringSize = 0;
    u32 m_ringCounter = 0;
    s32 m_flags = 0;
    int m_bufferProfile = 0; // profile the input buffer and ring were made for
    // Set by a failed chunk (or a refused profile): the member has ended and
    // every later read reports it.
    StreamStatus m_failure;
    InputStream* m_reference = nullptr;
    s32 m_referencePending = 0;
    // Content of a chunk larger than what was left of a request: produced
    // whole here and handed out over the following requests.
    u8* m_stage = nullptr;
    s32 m_stageSize = 0;
    s32 m_stageBegin = 0;
    s32 m_stageEnd = 0;
};

} // namespace Qd
