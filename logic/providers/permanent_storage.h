// Permanent storage groups: named arrays of booking values that outlive the
// program (settings, audits, the camera setting), the table's map of them,
// the stored block they are written into and the provider of properties
// that name a group.
//
// Stored block (little-endian): u16 format 12; 32-byte storage digest (the
// SHA-256 of the groups' digests in name order); then every group's values in
// name order, each in the booking-value form. The older layout has no format
// number: the digest at offset 0, the values from offset 32.
#pragma once
#include <string>

#include "logic/core/data_buffer.h"
#include "logic/core/gl_array.h"
#include "logic/core/gl_map.h"
#include "logic/core/schema_digest.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/booking_value.h"

class GLEngine;

struct PermanentStorageGroup {
    GLStr name;
    GLSchemaDigest digest;
    GLArray<BookingValue> values;

    explicit PermanentStorageGroup(Qd::PureString groupName) { name.assign(groupName.data, groupName.length); }
    // Appends integer 0 values until the group holds at least n.
    void ensureValueCount(Qd::s32 n);
    // Every value in slot order; no count.
    void writeValues(DataBufferStream& stream) const;
    // One value into every existing slot.
    void readValues(DataBufferStream& stream, Qd::u32 format);
};

// A table's groups by name; the map owns them.
class PermanentStorageGroups {
public:
    PermanentStorageGroups() = default;
    PermanentStorageGroups(const PermanentStorageGroups&) = delete;
    PermanentStorageGroups& operator=(const PermanentStorageGroups&) = delete;
    ~PermanentStorageGroups();

    // The group of that name, created empty when missing.
    PermanentStorageGroup* getPermanentStorageGroup(Qd::PureString name);
    Qd::s32 count() const { return map_.count(); }
    // Group i in ascending name order.
    PermanentStorageGroup* groupAt(Qd::s32 i);

private:
    GLMap<GLStr, PermanentStorageGroup*> map_;
};

// What a table root offers its groups through: the group provider finds the
// table of an engine by this interface (the table logic root implements it).
class GLPermanentStorageOwner {
public:
    virtual ~GLPermanentStorageOwner() = default;
    virtual PermanentStorageGroups& permanentStorageGroups() = 0;
    PermanentStorageGroup* getPermanentStorageGroup(Qd::PureString name) {
        return permanentStorageGroups().getPermanentStorageGroup(name);
    }
};

constexpr Qd::u16 GLPermanentStorageFormat = 12;
constexpr Qd::u32 GLPermanentStorageCapacity = 65536;

// The SHA-256 of the groups' 32-byte digests in name order; 32 zero bytes
// when there is no group.
void glComputeStorageDigest(PermanentStorageGroups& groups, GLSchemaDigest& result);
// The stored block of all groups; an empty reference (logged) when the
// values do not fit the block, so that no partial block replaces a whole one.
DataBufferRef glWritePermanentStorage(PermanentStorageGroups& groups);
// Reads a stored block back into the groups. A block whose digest matches
// neither layout, that ends before the last value, or holds a value of
// another kind than its slot's (the kind of the value the slot holds before
// the read) or a float that is not finite is refused: nothing is read,
// false is returned and the reason goes to `refusal` when given.
bool glReadPermanentStorage(PermanentStorageGroups& groups, DataBuffer* block, std::string* refusal = nullptr);

class GLPermanentStorageGroupPVP : public GLPropertyValueProvider<PermanentStorageGroup*> {
public:
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("PermanentStorageGroup()"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("PermanentStorageGroup"); }
    // "[name]{values}", "None" for no group.
    void toText(GLStr& out, GLBlockAllocator& allocator, PermanentStorageGroup* const& value) const override;
    // "[name]values": the group of that name in the context table takes the
    // parsed values (as texts). A text without "]" gives no group.
    PermanentStorageGroup* fromText(GLEngine* engine, const GLToken& text) override;
    PermanentStorageGroup* parseValue(GLEngine*, const GLToken&) override { return nullptr; }
    void writeBuffer(DataBufferStream& stream, PermanentStorageGroup* const& value, Qd::u32) const override;
    void readBuffer(GLEngine* engine, DataBufferStream& stream, PermanentStorageGroup*& destination,
                    Qd::u32 version) override;
    PermanentStorageGroup* readBufferValue(GLEngine* engine, DataBufferStream& stream, Qd::u32 version) override {
        PermanentStorageGroup* g = nullptr;
        readBuffer(engine, stream, g, version);
        return g;
    }
    int compare(PermanentStorageGroup* const& a, PermanentStorageGroup* const& b) const override;
};

using GLBookingValueArrayPVP = GLArrayPVP<BookingValue, GLBookingValuePVP>;
