/*
 * Keeps a table's named value groups and moves them to and from one stored block. Writing puts the
 * digest of the groups first and then each group's values; reading compares that digest, checks
 * the whole run of values, and only then fills the slots. The block holds neither group names nor
 * value counts, so the reader must already have the same groups and slots, and both directions use
 * groupAt for one common order. The provider at the end converts a single group, found by name
 * through the engine's table, to text and to property streams.
 */
#include "logic/providers/permanent_storage.h"

#include "logic/core/engine.h"
#include "logic/core/logic_log.h"
#include "logic/providers/provider_text.h"

#include <cmath>
#include <cstring>
#include <string>

// ---- Groups

void PermanentStorageGroup::ensureValueCount(Qd::s32 n) {
    while (values.count() < n)
        values.append(BookingValue());
}

namespace {
// Bytes of a value's stored form.
Qd::u32 storedSize(const BookingValue& v) {
    // The sum must match what the writer emits: one tag byte, then 8 bytes, 4 bytes, or a length
    // byte and two per unit. A text of 3 units takes 2 + 2 * 3 = 8.
    switch (v.tag) {
    case BookingValue::Integer:
        return 9;
    case BookingValue::Float:
        return 5;
    case BookingValue::Text: {
        Qd::s32 n = v.text.length < BookingValue::MaxStoredUnits ? v.text.length : BookingValue::MaxStoredUnits;
        return 2 + 2 * static_cast<Qd::u32>(n);
    }
    default:
        return 1;
    }
}
} // namespace

void PermanentStorageGroup::writeValues(DataBufferStream& stream) const {
    GLBookingValuePVP writer;
    for (const BookingValue& v : values) {
        // A value that does not fit whole is not written, and the stream
        // says so: a later reader would take the values after it for it.
        if (stream.remaining() < storedSize(v)) {
            // Later groups may still add values that fit, which does no harm because
            // glWritePermanentStorage drops the whole block once this is set.
            stream.writeFailed = true;
            return;
        }
        writer.writeBuffer(stream, v, 0);
    }
}

void PermanentStorageGroup::readValues(DataBufferStream& stream, Qd::u32 format) {
    GLBookingValuePVP reader;
    // The slots decide how many values are taken, so they must be set up before the read; an empty
    // group consumes nothing.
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
    // Insertion can leave the map out of order, so an index is only good until another group is
    // added; the group pointers themselves stay valid.
    map_.sortIfDirty();
    return map_.at(i).value;
}

// ---- Stored block

void glComputeStorageDigest(PermanentStorageGroups& groups, GLSchemaDigest& result) {
    // Starts afresh so that nothing already in the result counts. Only the groups' digests go in,
    // so a changed value leaves the outcome the same.
    result = GLSchemaDigest();
    for (Qd::s32 i = 0; i < groups.count(); ++i)
        result.feed(groups.groupAt(i)->digest.digest, 32);
}

DataBufferRef glWritePermanentStorage(PermanentStorageGroups& groups) {
    DataBufferRef block(new DataBuffer(GLPermanentStorageCapacity));
    DataBufferStream stream(block.get());
    // Format and digest take 2 + 32 = 34 bytes, which leaves 65502 of the 65536 for values, or
    // 7278 integers at 9 bytes each.
    glBufferWriteU16(stream, GLPermanentStorageFormat);
    GLSchemaDigest digest;
    glComputeStorageDigest(groups, digest);
    glBufferWriteBytes(stream, digest.digest, 32);
    for (Qd::s32 i = 0; i < groups.count(); ++i)
        groups.groupAt(i)->writeValues(stream);
    if (stream.writeFailed) {
        glLog("permanent storage does not fit in %u bytes: not stored", GLPermanentStorageCapacity);
        return DataBufferRef();
    }
    block->length = static_cast<Qd::s32>(stream.position);
    return block;
}

namespace {
// Whether every slot of every group has a whole stored value of its slot's
// kind from the stream's position on (the position is left where it was).
// A slot's kind is that of the value its owner put there before the read
// (an audit's or a setting's default); a float must be finite.
bool storedValuesFit(PermanentStorageGroups& groups, DataBufferStream& stream, std::string& why) {
    Qd::u32 at = stream.position;
    const Qd::u32 end = stream.size;
    for (Qd::s32 g = 0; g < groups.count(); ++g) {
        const PermanentStorageGroup* group = groups.groupAt(g);
        for (Qd::s32 v = 0; v < group->values.count(); ++v) {
            const std::string slot = "value " + std::to_string(v) + " of group \"" + glStdString(group->name) + "\"";
            if (at >= end) {
                why = "the block ends before " + slot;
                return false;
            }
            Qd::u8 tag = stream.data[at++];
            Qd::u32 need = 0;
            switch (tag) {
            case BookingValue::Integer:
                need = 8;
                break;
            case BookingValue::Float:
                need = 4;
                break;
            case BookingValue::Text:
                if (at >= end) {
                    why = "the block ends inside " + slot;
                    return false;
                }
                // The length byte counts two-byte units, so 3 means 6 bytes and 255 means 510.
                need = 2u * stream.data[at++];
                break;
            default:
                why = slot + " has the unknown kind " + std::to_string(tag);
                return false;
            }
            // Each read above was made with `at` below `end`, so `at` is at most `end` here and
            // the unsigned subtraction cannot wrap.
            if (end - at < need) {
                why = "the block ends inside " + slot;
                return false;
            }
            // The texts are indexed by tag, so they must stay in the tags' order; the remainder
            // keeps the slot's tag inside the array of three.
            if (tag != group->values[v].tag) {
                static const char* const kinds[] = {"an integer", "a float", "a text"};
                why = slot + " is " + kinds[tag] + " where the table keeps " + kinds[group->values[v].tag % 3];
                return false;
            }
            if (tag == BookingValue::Float) {
                float f;
                std::memcpy(&f, stream.data + at, 4); // the block is little-endian
                if (!std::isfinite(f)) {
                    why = slot + " is a float that is not finite";
                    return false;
                }
            }
            at += need;
        }
    }
    return true;
}
} // namespace

bool glReadPermanentStorage(PermanentStorageGroups& groups, DataBuffer* block, std::string* refusal) {
    std::string ignored;
    std::string& why = refusal ? *refusal : ignored;
    why.clear();
    DataBufferRef held(block);
    if (!block) {
        why = "no stored block";
        return false;
    }
    DataBufferStream stream;
    // The length is confined to 0 up to the capacity, so a recorded 70000 in a 65536-byte buffer
    // is read as 65536.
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
    // A newer block matches with the digest taken from offset 2. For an older one those bytes are
    // shifted by two and differ, so the digest is taken again from offset 0, and its values then
    // start at 32 instead of 34.
    if (std::memcmp(stored, expected.digest, 32) != 0) {
        // The older layout: the digest at offset 0.
        format = 3;
        std::memset(stored, 0, sizeof stored);
        stream.position = 0;
        glBufferReadBytes(stream, stored, 32);
        if (std::memcmp(stored, expected.digest, 32) != 0) {
            why = size < 34 ? "the block of " + std::to_string(size) + " bytes is cut short"
                            : "its digest is not that of this table's settings and audits";
            return false;
        }
    }
    // Runs before the first slot is written, so a bad last value cannot leave the groups half
    // replaced. Of the refusals in this function, only this one is also logged.
    if (!storedValuesFit(groups, stream, why)) {
        glLog("permanent storage block of %u bytes not read: %s", size, why.c_str());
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
    // Settled before the lookup, which would create a group for the name of a malformed text.
    if (close < 0 || !owner)
        return nullptr;
    // The first character (normally "[") is skipped.
    Qd::s32 start = close >= 1 ? 1 : 0;
    // "[audits]{1,2}" has close 7 and start 1, so the name is the 6 characters "audits" and the
    // values begin at offset 8.
    PermanentStorageGroup* group =
        owner->getPermanentStorageGroup(Qd::PureString(text.data + start, close - start));
    GLBookingValueArrayPVP values;
    // This is the table's own group, so its whole array is replaced for every user of it, slot
    // count included.
    group->values = values.fromText(engine, GLToken(text.data + close + 1, text.length - close - 1));
    return group;
}

void GLPermanentStorageGroupPVP::writeBuffer(DataBufferStream& stream, PermanentStorageGroup* const& value,
                                             Qd::u32) const {
    if (!value) {
        // Stands in the place of the name's length; the reader sees an empty name and takes no
        // values.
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
    // No group orders after a group; two empty sides have already returned 0.
    if (!a)
        return 1;
    if (!b)
        return -1;
    return Qd::qdStringCompare(a->name.view(), b->name.view());
}
