// The stored and text forms of every provider family on arbitrary bytes:
// reads must refuse or yield values, never crash or read out of bounds, and
// whatever was read must write and read back.
#include "engine/core/exception.h"
#include "logic/core/logic_log.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/booking_value.h"
#include "logic/providers/call_queue_providers.h"
#include "logic/providers/enum_providers.h"
#include "logic/providers/map_providers.h"
#include "logic/providers/permanent_storage.h"
#include "logic/providers/runtime_object_providers.h"
#include "logic/providers/text_providers.h"
#include "tests/fixtures/logic/test_types.cpp"
#include "tests/logic/providers_test_support.h"

namespace {
class QuietLog : public GLLogSink {
    void write(const char*) override {}
};

struct Fuzz {
    ProviderFixture f;
    GLArrayPVP<Qd::s64, GLInt64PVP> s64s;
    GLFloatArrayPVP floats;
    GLArrayPVP<TestEvent*, GLObjectPVPTestEvent> events;
    GLArrayPVP<GLPtr<TestMsgBase>, GLDynObjectPVPTestMsgBase> messages;
    GLArrayPVP<BookingValue, GLBookingValuePVP> bookings;
    GLFCQueuePVP<GLUcs2, GLUcs2PVP, TestCaller, GLObjectPVPTestCaller> queue;
    GLFCStackEntryPVP<float, GLFloatPVP, TestCaller, GLObjectPVPTestCaller> entry;
    GLEnumPVP<HPosList, GLStr> hpos;
    GLEnumPVP<DebugColorList, GLColorRgb3f> colors;
    GLIntEnumPVP plainEnum;
    GLMapPVP<TestAnim*, bool, GLObjectPVPTestAnim, GLBoolPVP> flags;
    GLMapPVP<GLStr, int, GLStringPVP, GLIntPVP> states;
    GLMapPVP<GLPtr<TestMsgBase>, GLEventEntry<TestEvent>, GLDynObjectPVPTestMsgBase, GLEventEntryPVP<TestEvent>>
        msgEnd;
    GLStringPVP text;
    GLDynObjectPVPTestTimerBase timer;
    GLPermanentStorageGroupPVP group;

    Fuzz() {
        PermanentStorageGroup* s = f.engine.getPermanentStorageGroup(Qd::qdStringFromText("settings"));
        s->ensureValueCount(3);
        f.engine.getPermanentStorageGroup(Qd::qdStringFromText("booking"))->ensureValueCount(2);
    }
};

// Reads one value of P from the data, writes it, reads it back.
template <class P>
void roundTrip(Fuzz& z, P& p, const Qd::u8* data, size_t size, Qd::u8 order, Qd::u32 version) {
    DataBufferStream in;
    in.openRaw(const_cast<Qd::u8*>(data), static_cast<Qd::u32>(size));
    in.byteOrder = order;
    z.f.engine.snapshotStamp += 1;
    auto value = p.readBufferValue(&z.f.engine, in, version);
    static Qd::u8 scratch[1 << 16];
    DataBufferStream out;
    out.openRaw(scratch, sizeof scratch);
    out.byteOrder = order;
    z.f.engine.snapshotStamp += 1;
    p.writeBuffer(out, value, version);
    out.size = out.position;
    out.position = 0;
    z.f.engine.snapshotStamp += 1;
    auto again = p.readBufferValue(&z.f.engine, out, version);
    (void)p.compare(value, again);
    GLStr t;
    p.toText(t, z.f.engine, value);
}

template <class P>
void parse(Fuzz& z, P& p, Qd::PureString text) {
    try {
        p.parseAny(&z.f.engine, text);
    } catch (const Qd::NumberParseException&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietLog quiet;
    static Fuzz* z = [] {
        glSetLogSink(&quiet);
        return new Fuzz();
    }();
    if (size < 2)
        return 0;
    Qd::u8 order = (data[0] & 1) ? 2 : 0;
    Qd::u32 version = (data[0] & 2) ? 6 : 5;
    Qd::u8 which = data[1] % 18;
    const Qd::u8* body = data + 2;
    size_t n = size - 2;
    switch (which) {
    case 0: roundTrip(*z, z->s64s, body, n, order, version); break;
    case 1: roundTrip(*z, z->floats, body, n, order, version); break;
    case 2: roundTrip(*z, z->events, body, n, order, version); break;
    case 3: roundTrip(*z, z->messages, body, n, order, version); break;
    case 4: roundTrip(*z, z->bookings, body, n, order, version); break;
    case 5: roundTrip(*z, z->queue, body, n, order, version); break;
    case 6: roundTrip(*z, z->entry, body, n, order, version); break;
    case 7: roundTrip(*z, z->hpos, body, n, order, version); break;
    case 8: roundTrip(*z, z->colors, body, n, order, version); break;
    case 9: roundTrip(*z, z->plainEnum, body, n, order, version); break;
    case 10: roundTrip(*z, z->flags, body, n, order, version); break;
    case 11: roundTrip(*z, z->states, body, n, order, version); break;
    case 12: roundTrip(*z, z->msgEnd, body, n, order, version); break;
    case 13: roundTrip(*z, z->text, body, n, order, version); break;
    case 14: roundTrip(*z, z->timer, body, n, order, version); break;
    case 15: roundTrip(*z, z->group, body, n, order, version); break;
    case 16: {
        DataBufferRef block(new DataBuffer(static_cast<Qd::u32>(n)));
        if (n)
            std::memcpy(block->data, body, n);
        glReadPermanentStorage(z->f.engine.storageGroups, block.get());
        glWritePermanentStorage(z->f.engine.storageGroups);
        break;
    }
    default: {
        Qd::PureString t(reinterpret_cast<const char*>(body), static_cast<Qd::s32>(n));
        parse(*z, z->s64s, t);
        parse(*z, z->events, t);
        parse(*z, z->messages, t);
        parse(*z, z->queue, t);
        parse(*z, z->hpos, t);
        parse(*z, z->flags, t);
        parse(*z, z->states, t);
        parse(*z, z->msgEnd, t);
        parse(*z, z->timer, t);
        parse(*z, z->group, t);
        break;
    }
    }
    return 0;
}
