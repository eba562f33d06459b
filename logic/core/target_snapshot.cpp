// What one logic object contributes to a state snapshot: a bitmap of the
// saved properties that differ from their defaults, then those values in
// their providers' binary form.
#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"
#include "logic/core/target.h"
#include "logic/providers/value_provider.h"

#include <cstring>

namespace {
// Room for 1024 properties, one bit each.
constexpr Qd::u32 MaxBitmapBytes = 128;
}

// The bitmap comes first in the record but is known only after the values have been compared. Its
// bytes are therefore skipped, the values written behind them, and the bitmap copied in at the
// end.
bool GLTarget::writeSnapshot(DataBufferStream& stream, Qd::u32 version) {
    Qd::u8 bitmap[MaxBitmapBytes] = {};
    Qd::s32 n = countSavedProperties(version);
    // Rounds up to whole bytes: 8 properties take 1 byte, 9 take 2.
    Qd::u32 bitmapBytes = static_cast<Qd::u32>(n + 7) / 8;
    bool complete = bitmapBytes <= MaxBitmapBytes;
    if (!complete)
        bitmapBytes = MaxBitmapBytes;

    Qd::u32 p = stream.position;
    stream.position += bitmapBytes; // reserved; filled in below
    // Clearing the flag lets the result speak for this object alone; an earlier failure is merged
    // back in before returning.
    bool failedBefore = stream.writeFailed;
    stream.writeFailed = false;

    Qd::s32 k = 0;
    for (const GLPropertyDescriptor& prop : type->properties) {
        if (!isPropertySavedInVersion(prop, version))
            continue;
        const void* value = prop.getter.invoke(this, nullptr);
        if (prop.provider->compareAny(value, prop.provider->getDefault()) != 0) {
            if (k < static_cast<Qd::s32>(MaxBitmapBytes * 8)) {
                bitmap[k / 8] |= static_cast<Qd::u8>(1u << (k % 8));
                prop.provider->writeBufferAny(stream, prop.getter.invoke(this, nullptr), version);
            } else {
                complete = false;
            }
        }
        // Counts unchanged properties too, so a bit's position is the property's place among those
        // saved in this version. Number 10 is bit 2 of byte 1.
        ++k;
    }

    Qd::u32 e = stream.position;
    // The position was advanced without a check and may lie past the end. Testing p first keeps
    // the subtraction from wrapping below zero.
    if (p <= stream.size && bitmapBytes <= stream.size - p)
        std::memcpy(stream.data + p, bitmap, bitmapBytes);
    else
        stream.writeFailed = true;
    stream.position = e;
    if (!complete)
        stream.writeFailed = true;
    bool ok = !stream.writeFailed && stream.position <= stream.size;
    stream.writeFailed = stream.writeFailed || failedBefore;
    return ok;
}

// Walks the properties in the same order as writeSnapshot and needs the version the data was
// written with, or bits and values would be matched to the wrong properties.
void GLTarget::readSnapshot(DataBufferStream& stream, Qd::u32 version) {
    Qd::u8 bitmap[MaxBitmapBytes] = {};
    Qd::s32 n = countSavedProperties(version);
    Qd::u32 bitmapBytes = static_cast<Qd::u32>(n + 7) / 8;
    if (bitmapBytes > MaxBitmapBytes)
        bitmapBytes = MaxBitmapBytes;
    glBufferReadBytes(stream, bitmap, bitmapBytes);

    Qd::s32 k = 0;
    for (const GLPropertyDescriptor& prop : type->properties) {
        if (!isPropertySavedInVersion(prop, version))
            continue;
        bool set = k < static_cast<Qd::s32>(MaxBitmapBytes * 8) && (bitmap[k / 8] & (1u << (k % 8)));
        // A set bit reads the value through the getter's pointer without calling the setter. A
        // clear bit restores the default, so no value from before the read survives.
        if (set)
            prop.provider->readBufferAny(engine, stream, prop.getter.invoke(this, nullptr), version);
        else
            prop.setter.invoke(this, prop.provider->getDefault());
        ++k;
    }
}

// Records the bitmap size under the type's node and the size of each value that differs from its
// default under a child named after the property.
void GLTarget::measureSnapshot(GLMemoryReportNode& node, Qd::u32 version) {
    GLMemoryReportNode& typeNode = node.child(type->name);
    Qd::s32 n = countSavedProperties(version);
    typeNode.addSample(static_cast<Qd::u32>(n + 7) / 8);

    // Scratch area for measuring the values' binary forms.
    static Qd::u8 scratch[65536];
    DataBufferStream stream;
    stream.openRaw(scratch, sizeof scratch);
    for (const GLPropertyDescriptor& prop : type->properties) {
        if (!isPropertySavedInVersion(prop, version))
            continue;
        const void* value = prop.getter.invoke(this, nullptr);
        if (prop.provider->compareAny(value, prop.provider->getDefault()) == 0)
            continue;
        Qd::u32 before = stream.position;
        prop.provider->writeBufferAny(stream, value, version);
        typeNode.child(prop.name).addSample(stream.position - before);
    }
}
