// max_len: 65536
// The stored and text forms of every provider family on arbitrary bytes,
// with the program's own logic types (callers, display events, run-time
// timers and messages): reads must refuse or yield values, never crash or
// read out of bounds. What was read writes, reads back and writes the same
// bytes again (so NaNs need no exception); a permanent storage block read
// into a table's groups writes a block that reads and writes back the same.
// Every input gets a fresh table engine.
#include "engine/core/exception.h"
#include "fuzz/logic_fuzz_load.h"
#include "logic/calls/function_call.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/booking_value.h"
#include "logic/providers/call_queue_providers.h"
#include "logic/providers/enum_providers.h"
#include "logic/providers/map_providers.h"
#include "logic/providers/permanent_storage.h"
#include "logic/providers/runtime_object_providers.h"
#include "logic/providers/text_providers.h"
#include "table/dmd/dmd_animation.h"
#include "table/dmd/dmd_messages.h"

#include <cstring>
#include <vector>

namespace {
// A table root as far as providers see it: an engine with storage groups.
struct FuzzTable : GLEngine, GLPermanentStorageOwner {
    FuzzTable() : GLEngine(64, 0) {
        snapshotFormat = 12;
        groups.getPermanentStorageGroup(Qd::qdStringFromText("settings"))->ensureValueCount(3);
        groups.getPermanentStorageGroup(Qd::qdStringFromText("booking"))->ensureValueCount(2);
        for (const char* type : {"FunctionCaller_STRING_VOID", "FunctionCaller_FLOAT_VOID", "FunctionCaller_INT_INT",
                                 "Message", "Message", "DotmatrixAnimation", "DotmatrixAnimation", "IntNumber"}) {
            GLStr n = copyText(Qd::qdStringFromText(type));
            createObject(GLStr::fromText(type), n, n, true);
        }
    }
    ~FuzzTable() override { shutdown(); }
    PermanentStorageGroups groups;
    PermanentStorageGroups& permanentStorageGroups() override { return groups; }
};

struct Providers {
    GLArrayPVP<Qd::s64, GLInt64PVP> s64s;
    GLFloatArrayPVP floats;
    GLArrayPVP<Message*, GLObjectPVPMessage> events;
    GLArrayPVP<GLPtr<MsgBase>, GLDynObjectPVPMsgBase> messages;
    GLArrayPVP<BookingValue, GLBookingValuePVP> bookings;
    GLFCQueuePVP<GLUcs2, GLUcs2PVP> queue;
    GLFCStackEntryPVP<float, GLFloatPVP> entry;
    GLEnumPVP<HPosList, GLStr> hpos;
    GLEnumPVP<DebugColorList, GLColorRgb3f> colors;
    GLIntEnumPVP plainEnum;
    GLMapPVP<DotmatrixAnimation*, bool, GLObjectPVPDotmatrixAnimation, GLBoolPVP> flags;
    GLMapPVP<GLStr, int, GLStringPVP, GLIntPVP> states;
    GLMapPVP<GLPtr<MsgBase>, GLEventEntry<Message>, GLDynObjectPVPMsgBase, GLEventEntryPVP<Message>> msgEnd;
    GLStringPVP text;
    GLDynObjectPVPTimerBase timer;
    GLPermanentStorageGroupPVP group;
};

constexpr Qd::u32 Scratch = 1u << 20;

void writeInto(std::vector<Qd::u8>& out, FuzzTable& t, auto& p, const auto& value, Qd::u8 order, Qd::u32 version,
               bool& ok) {
    static std::vector<Qd::u8> scratch(Scratch);
    DataBufferStream s;
    s.openRaw(scratch.data(), Scratch);
    s.byteOrder = order;
    t.snapshotStamp += 1;
    p.writeBuffer(s, value, version);
    ok = s.intact();
    out.assign(scratch.begin(), scratch.begin() + (s.position < Scratch ? s.position : Scratch));
}

// Reads one value of P from the data, writes it, reads that back and writes
// it again: both writes give the same bytes.
template <class P>
void roundTrip(FuzzTable& t, P& p, const Qd::u8* data, size_t size, Qd::u8 order, Qd::u32 version) {
    DataBufferStream in;
    in.openRaw(const_cast<Qd::u8*>(data), static_cast<Qd::u32>(size));
    in.byteOrder = order;
    t.snapshotStamp += 1;
    auto value = p.readBufferValue(&t, in, version);
    std::vector<Qd::u8> first, second;
    bool ok1 = false, ok2 = false;
    writeInto(first, t, p, value, order, version, ok1);
    DataBufferStream back;
    back.openRaw(first.data(), static_cast<Qd::u32>(first.size()));
    back.byteOrder = order;
    t.snapshotStamp += 1;
    auto again = p.readBufferValue(&t, back, version);
    writeInto(second, t, p, again, order, version, ok2);
    if (ok1 && ok2)
        kvfuzz::check(first == second);
    if (size <= 4096) {
        GLStr s;
        p.toText(s, t, value);
    }
}

template <class P>
void parse(FuzzTable& t, P& p, Qd::PureString text) {
    try {
        p.parseAny(&t, text);
    } catch (const Qd::NumberParseException&) {
    }
}

std::vector<Qd::u8> bytesOf(const DataBufferRef& block) {
    if (!block)
        return {};
    return std::vector<Qd::u8>(block->data, block->data + block->length);
}

void storage(FuzzTable& t, const Qd::u8* body, size_t n) {
    DataBufferRef block(new DataBuffer(static_cast<Qd::u32>(n)));
    if (n)
        std::memcpy(block->data, body, n);
    if (!glReadPermanentStorage(t.groups, block.get()))
        return;
    std::vector<Qd::u8> first = bytesOf(glWritePermanentStorage(t.groups));
    if (first.empty())
        return;
    FuzzTable other;
    DataBufferRef copy(new DataBuffer(static_cast<Qd::u32>(first.size())));
    std::memcpy(copy->data, first.data(), first.size());
    kvfuzz::check(glReadPermanentStorage(other.groups, copy.get()));
    kvfuzz::check(bytesOf(glWritePermanentStorage(other.groups)) == first);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    glFuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Providers p;
    if (size < 2)
        return 0;
    FuzzTable t;
    glFuzzStart(t);
    Qd::u8 order = (data[0] & 1) ? 2 : 0;
    Qd::u32 version = (data[0] & 2) ? 12 : 5;
    Qd::u8 which = data[1] % 18;
    std::vector<Qd::u8> copy(data + 2, data + size);
    size_t n = copy.size();
    // An array or map count larger than the bytes that follow only repeats
    // the reads past the end (up to 32767 times): it is cut to that number,
    // which keeps the short-data paths and the runs fast.
    const bool counted = which <= 5 || (which >= 10 && which <= 12);
    if (counted && n >= 2) {
        Qd::u16 raw = order ? static_cast<Qd::u16>(copy[0] << 8 | copy[1]) : static_cast<Qd::u16>(copy[1] << 8 | copy[0]);
        Qd::s32 count = static_cast<Qd::s16>(raw);
        Qd::s32 most = static_cast<Qd::s32>(n - 2 < 32767 ? n - 2 : 32767);
        if (count > most) {
            raw = static_cast<Qd::u16>(most);
            copy[order ? 0 : 1] = static_cast<Qd::u8>(raw >> 8);
            copy[order ? 1 : 0] = static_cast<Qd::u8>(raw & 0xFF);
        }
    }
    const Qd::u8* body = copy.data();
    switch (which) {
    case 0: roundTrip(t, p.s64s, body, n, order, version); break;
    case 1: roundTrip(t, p.floats, body, n, order, version); break;
    case 2: roundTrip(t, p.events, body, n, order, version); break;
    case 3: roundTrip(t, p.messages, body, n, order, version); break;
    case 4: roundTrip(t, p.bookings, body, n, order, version); break;
    case 5: roundTrip(t, p.queue, body, n, order, version); break;
    case 6: roundTrip(t, p.entry, body, n, order, version); break;
    case 7: roundTrip(t, p.hpos, body, n, order, version); break;
    case 8: roundTrip(t, p.colors, body, n, order, version); break;
    case 9: roundTrip(t, p.plainEnum, body, n, order, version); break;
    case 10: roundTrip(t, p.flags, body, n, order, version); break;
    case 11: roundTrip(t, p.states, body, n, order, version); break;
    case 12: roundTrip(t, p.msgEnd, body, n, order, version); break;
    case 13: roundTrip(t, p.text, body, n, order, version); break;
    case 14: roundTrip(t, p.timer, body, n, order, version); break;
    case 15: roundTrip(t, p.group, body, n, order, version); break;
    case 16: storage(t, body, n); break;
    default: {
        Qd::PureString text(reinterpret_cast<const char*>(body), static_cast<Qd::s32>(n));
        parse(t, p.s64s, text);
        parse(t, p.events, text);
        parse(t, p.messages, text);
        parse(t, p.queue, text);
        parse(t, p.hpos, text);
        parse(t, p.flags, text);
        parse(t, p.states, text);
        parse(t, p.msgEnd, text);
        parse(t, p.timer, text);
        parse(t, p.group, text);
        break;
    }
    }
    return 0;
}
