#include "logic/providers/permanent_storage.h"

#include "logic/core/engine.h"
#include "logic/providers/provider_text.h"

#include <cstring>

// ---- Groups

void PermanentStorageGroup::ensureValueCount(Qd::s32 n) {
    while (values.count() < n)
        values.append(BookingValue());
}

void PermanentStorageGroup::writeValues(DataBufferStream& stream) const {
    GLBookingValuePVP writer;
    for (const BookingValue& v : values)
        writer.writeBuffer(stream, v, 0);
}

void PermanentStorageGroup::readValues(DataBufferStream& stream, Qd::u32 format) {
    GLBookingValuePVP reader;
    for (BookingValue& v : values)
        reader.readBuffer(nullptr, stream, v, format);
}

PermanentStorageGroups::~PermanentStorageGroups() {
    for (Qd::s32 i = 0; i < map_.count(); ++i)
        delete map_.at(i).value;
}

PermanentStorageGroup* PermanentStorageGroups::getPermanentStorageGroup(Qd::PureString name) {
    GLStr key = GLStr::fromView(name);
    if (PermanentStorageGroup** found = map_.find(key))
        return *found;
    auto* group = new PermanentStorageGroup(name);
    map_.insert(group->name, group);
    return group;
}

PermanentStorageGroup* PermanentStorageGroups::groupAt(Qd::s32 i) {
    map_.sortIfDirty();
    return map_.at(i).value;
}

// ---- Stored block

void glComputeStorageDigest(PermanentStorageGroups& groups, GLSchemaDigest& result) {
    result = GLSchemaDigest();
    for (Qd::s32 i = 0; i < groups.count(); ++i)
        result.feed(groups.groupAt(i)->digest.digest, 32);
}

DataBufferRef glWritePermanentStorage(PermanentStorageGroups& groups) {
    DataBufferRef block(new DataBuffer(GLPermanentStorageCapacity));
    DataBufferStream stream(block.get());
    glBufferWriteU16(stream, GLPermanentStorageFormat);
    GLSchemaDigest digest;
    glComputeStorageDigest(groups, digest);
    glBufferWriteBytes(stream, digest.digest, 32);
    for (Qd::s32 i = 0; i < groups.count(); ++i)
        groups.groupAt(i)->writeValues(stream);
    block->length = static_cast<Qd::s32>(stream.position);
    return block;
}

bool glReadPermanentStorage(PermanentStorageGroups& groups, DataBuffer* block) {
    DataBufferRef held(block);
    if (!block)
        return false;
    DataBufferStream stream;
    Qd::u32 size = static_cast<Qd::u32>(block->length < 0 ? 0 : block->length);
    if (size > static_cast<Qd::u32>(block->capacity))
        size = static_cast<Qd::u32>(block->capacity);
    stream.openRaw(block->data, size);

    Qd::u32 format = 0;
    if (stream.remaining() >= 2)
        format = glBufferReadU16(stream);
    else
        stream.position = stream.size;
    Qd::u8 stored[32] = {};
    glBufferReadBytes(stream, stored, 32);

    GLSchemaDigest expected;
    glComputeStorageDigest(groups, expected);
    if (std::memcmp(stored, expected.digest, 32) != 0) {
        // The older layout: the digest at offset 0.
        format = 3;
        std::memset(stored, 0, sizeof stored);
        stream.position = 0;
        glBufferReadBytes(stream, stored, 32);
        if (std::memcmp(stored, expected.digest, 32) != 0)
            return false;
    }
    for (Qd::s32 i = 0; i < groups.count(); ++i)
        groups.groupAt(i)->readValues(stream, format);
    return true;
}

// ---- GLPermanentStorageGroupPVP

namespace {
GLPermanentStorageOwner* ownerOf(GLEngine* engine) { return dynamic_cast<GLPermanentStorageOwner*>(engine); }
} // namespace

void GLPermanentStorageGroupPVP::toText(GLStr& out, GLBlockAllocator& allocator,
                                        PermanentStorageGroup* const& value) const {
    if (!value) {
        out = GLStr::fromText("None");
        return;
    }
    GLBookingValueArrayPVP values;
    GLStr valuesText;
    values.toText(valuesText, allocator, value->values);
    out = glOwnedStr("[" + glStdString(value->name) + "]" + glStdString(valuesText));
}

PermanentStorageGroup* GLPermanentStorageGroupPVP::fromText(GLEngine* engine, const GLToken& text) {
    Qd::s32 close = -1;
    for (Qd::s32 i = 0; i < text.length; ++i)
        if (text.data[i] == ']') {
            close = i;
            break;
        }
    GLPermanentStorageOwner* owner = ownerOf(engine);
    if (close < 0 || !owner)
        return nullptr;
    // The first character (normally "[") is skipped.
    Qd::s32 start = close >= 1 ? 1 : 0;
    PermanentStorageGroup* group =
        owner->getPermanentStorageGroup(Qd::PureString(text.data + start, close - start));
    GLBookingValueArrayPVP values;
    group->values = values.fromText(engine, GLToken(text.data + close + 1, text.length - close - 1));
    return group;
}

void GLPermanentStorageGroupPVP::writeBuffer(DataBufferStream& stream, PermanentStorageGroup* const& value,
                                             Qd::u32) const {
    if (!value) {
        glBufferWriteU8(stream, 0);
        return;
    }
    Qd::s32 n = value->name.length < 255 ? value->name.length : 255;
    glBufferWriteShortString(stream, value->name.text, n);
    value->writeValues(stream);
}

void GLPermanentStorageGroupPVP::readBuffer(GLEngine* engine, DataBufferStream& stream,
                                            PermanentStorageGroup*& destination, Qd::u32 version) {
    GLHeapText name = glBufferReadShortString(stream);
    if (name.length > 0) {
        GLPermanentStorageOwner* owner = ownerOf(engine);
        // Without a table the group's value count is unknown: nothing more
        // can be read.
        destination = owner ? owner->getPermanentStorageGroup(Qd::PureString(name.data, name.length)) : nullptr;
        if (destination)
            destination->readValues(stream, version);
        else
            stream.position = stream.size;
    }
    glFreeShortString(name);
}

int GLPermanentStorageGroupPVP::compare(PermanentStorageGroup* const& a, PermanentStorageGroup* const& b) const {
    if (a == b)
        return 0;
    if (!a)
        return 1;
    if (!b)
        return -1;
    return Qd::qdStringCompare(a->name.view(), b->name.view());
}
