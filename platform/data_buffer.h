// The platform's byte format over the program's one DataBuffer: a write
// buffer with a cursor and big-endian typed writes, a reader with a position
// and big-endian typed reads that never pass the length, base64 both ways
// and the engine-package test. Profile blobs, saves and online payloads are
// built and read through these.
#pragma once
#include "engine/core/types.h"
#include "logic/core/data_buffer.h"

#include <string>
#include <string_view>

namespace PlatformLib {

class WriteBuffer : public DataBuffer {
public:
    // A block of capacity bytes; length 0, cursor 0.
    explicit WriteBuffer(Qd::s32 capacity = 0, Qd::u8 byteOrderFlag = 0);

    Qd::s32 cursor = 0;

    // Writes at the cursor (the block grows by doubling); returns count.
    Qd::s32 Write(const void* bytes, Qd::s32 count);
    void AppendBuffer(const DataBuffer& other);
    void WriteU8(Qd::u8 v);
    void WriteU16(Qd::u16 v);
    void WriteU32(Qd::u32 v);
    void WriteU64(Qd::u64 v);
    // One length byte, then the bytes; an empty text is one 0 byte. False
    // (nothing written) for a text longer than 255 bytes.
    bool WriteShortString(std::string_view text);
    // The bytes, then a 0 byte.
    void WriteCString(std::string_view text);
};

class BufferReader {
public:
    // Reads the whole of the buffer (a reference is held).
    explicit BufferReader(DataBuffer* source);

    Qd::s32 position = 0;

    Qd::s32 Remaining() const;
    // Copies min(n, remaining) bytes and advances by them; returns the count.
    Qd::s32 Read(void* destination, Qd::s32 n);
    // Integers assemble what was copied, big-endian; missing bytes read as 0.
    Qd::u8 ReadU8();
    Qd::u16 ReadU16();
    Qd::u32 ReadU32();
    Qd::u64 ReadU64();
    // As stored (little-endian).
    Qd::u32 ReadU32Native();
    float ReadF32();
    double ReadF64();
    // A length byte, then that many bytes; a length past the end gives the
    // bytes that remain (and ok false when given).
    std::string ReadShortString(bool* ok = nullptr);
    // Up to the first 0 byte or the end; the position moves one past it.
    std::string ReadCString();
    // A new buffer of n bytes, the first min(n, remaining) from the reader
    // (the rest zero). The caller holds the one reference.
    DataBuffer* ReadBytes(Qd::s32 n);
    void Skip(Qd::s32 n);

private:
    DataBufferRef source_;
};

// A new buffer with the same bytes (one reference held by the caller).
DataBuffer* CopyBuffer(const DataBuffer& buffer);
// The base64 text of the bytes (standard alphabet, "=" padding, CR LF every
// 76 characters), as a new write buffer (one reference held by the caller).
WriteBuffer* ToBase64(const DataBuffer& buffer);
// The decoded bytes as a new buffer; null for text that does not decode.
DataBuffer* FromBase64(const DataBuffer& text);
// More than 8 bytes that start with the engine package's magic and version 5
// (little-endian).
bool IsEnginePackage(const DataBuffer& buffer);

} // namespace PlatformLib
