/*
 * Quotes, parses, streams and compares 8-bit text properties. Parsed and streamed texts are made
 * with glMakeStr in the allocator chosen for the engine, while snapshots use a short string cut to
 * MaxStoredLength.
 */
#include "logic/providers/text_providers.h"

#include "logic/core/data_buffer.h"
#include "logic/core/logic_reader.h"
#include "logic/core/string_makers.h"
#include "logic/providers/provider_text.h"

#include <string>

void GLStringPVP::formatValue(GLStr& out, GLBlockAllocator& allocator, const GLStr& value) const {
    // Bytes as they are, nothing escaped.
    std::string quoted;
    quoted.reserve(static_cast<size_t>(value.length) + 2);
    quoted += '"';
    quoted.append(value.text, static_cast<size_t>(value.length));
    quoted += '"';
    out = glMakeStr(allocator, quoted.data(), static_cast<Qd::s32>(quoted.size()));
}

void GLStringPVP::readStream(GLEngine* engine, GLLogicReader& reader, GLStr& destination) {
    Qd::u32 n = reader.readU8();
    const char* bytes = reader.take(n);
    // Clearing keeps a failed read from leaving the previous text in the destination.
    if (!bytes) {
        destination.clear();
        return;
    }
    destination = glMakeStr(glAllocatorOf(engine), bytes, static_cast<Qd::s32>(n));
}

GLStr GLStringPVP::fromText(GLEngine* engine, const GLToken& text) {
    // This override bypasses the base's "None" test, so that token stays an ordinary text.
    return glMakeStr(glAllocatorOf(engine), text.data, text.length);
}

void GLStringPVP::writeBuffer(DataBufferStream& stream, const GLStr& value, Qd::u32) const {
    Qd::s32 n = value.length < MaxStoredLength ? value.length : MaxStoredLength;
    glBufferWriteShortString(stream, value.text, n);
}

void GLStringPVP::readBuffer(GLEngine*, DataBufferStream& stream, GLStr& destination, Qd::u32) {
    // A text cut by the end of the data keeps the bytes present.
    GLHeapText t = glBufferReadShortString(stream);
    destination.assign(t.data, t.length);
    // Freed last, because assign still reads the bytes t points to.
    glFreeShortString(t);
}

int GLStringPVP::compare(const GLStr& a, const GLStr& b) const { return Qd::qdStringCompare(a.view(), b.view()); }
