// The providers of queued calls over the real callers: texts, equality by
// caller, snapshot forms, the stored queue order and the refused text input.
#include "tests/calls/calls_test_support.h"

#include "logic/providers/array_providers.h"

#include <gtest/gtest.h>

namespace {
template <typename T, class P>
using Entry = GLFCStackEntryPVP<T, P>;
template <typename T, class P>
using Queue = GLFCQueuePVP<T, P>;

// The objects are created through the engine and kept as plain pointers, callers in arrival order
// A, B, C. The block is there to supply an object index that does not belong to a caller.
struct Callers {
    CallsEngine engine;
    std::vector<FunctionCallerBase*> callers;
    GLTarget* block = nullptr;
    Callers() {
        for (const char* n : {"CallerA", "CallerB", "CallerC"})
            callers.push_back(static_cast<FunctionCallerBase*>(make("FunctionCaller_INT_VOID", n)));
        block = make("FunctionCall_INT_VOID", "Block");
    }
    GLTarget* make(const char* type, const char* name) {
        GLStr n = engine.copyText(Qd::qdStringFromText(name));
        return engine.createObject(GLStr::fromText(type), n, n, true);
    }
};

// Built from the stored length, so it does not depend on a terminating zero.
std::string text(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }
template <class P, class T>
std::string textOf(P& provider, const T& value) {
    GLStr out;
    provider.toText(out, glGlobalAllocator(), value);
    return text(out);
}
template <class P>
std::string hintOf(P& provider) {
    GLStr out;
    provider.getProviderText(out, 0);
    return text(out);
}
template <class P>
std::string typeNameOf(P& provider) {
    GLStr out;
    provider.getTypeName(out);
    return text(out);
}
GLToken tokenOf(const char* t) { return Qd::qdStringFromText(t); }

struct TestStream {
    // Byte order 0 puts the low byte of a number first and 2 puts the high byte first, which the
    // round-trip test checks on the caller index.
    explicit TestStream(Qd::u32 n, Qd::u8 byteOrder = 0) : stream(new DataBuffer(n)) { stream.byteOrder = byteOrder; }
    // Copies the bytes up to the write position, so it has to run before rewind sets that position
    // to 0.
    std::vector<Qd::u8> written() const { return std::vector<Qd::u8>(stream.data, stream.data + stream.position); }
    void rewind() {
        // The size is taken from the position before that is cleared, so reading stops at the last
        // byte written and not at the end of the buffer.
        stream.size = stream.position;
        stream.position = 0;
    }
    DataBufferStream stream;
};
} // namespace

TEST(CallQueueProviders, TextFormsAndNames) {
    Callers f;
    Entry<GLVoid, GLVoidPVP> v;
    Entry<Qd::s64, GLInt64PVP> i;
    Queue<GLVoid, GLVoidPVP> q;
    EXPECT_EQ(hintOf(v), "FCStackEntry");
    EXPECT_EQ(typeNameOf(v), "FCStackEntry");
    EXPECT_EQ(hintOf(q), "FCStackEntry[]");
    EXPECT_EQ(typeNameOf(q), "[FCStackEntry]");
    EXPECT_EQ(hintOf(v.callerProvider), "ObjectSelector(FunctionCallerBase,True)");
    EXPECT_EQ(textOf(v, FCStackEntry<GLVoid>{}), "None calls(None)");
    // The part in brackets is the text of the value provider, so a void entry prints None there
    // even when it has a caller.
    EXPECT_EQ(textOf(i, FCStackEntry<Qd::s64>{f.callers[0], 5}), "CallerA calls(5)");
    GLArray<FCStackEntry<GLVoid>> queue;
    queue.append({f.callers[0], {}});
    queue.append({f.callers[1], {}});
    EXPECT_EQ(textOf(q, queue), "{CallerA calls(None), CallerB calls(None)}");
}

TEST(CallQueueProviders, EqualityByCallerAlone) {
    Callers f;
    Entry<Qd::s64, GLInt64PVP> p;
    using E = FCStackEntry<Qd::s64>;
    EXPECT_EQ(p.compare(E{f.callers[0], 1}, E{f.callers[0], 2}), 0);
    EXPECT_NE(p.compare(E{f.callers[0], 1}, E{f.callers[1], 1}), 0);
    EXPECT_EQ(p.compare(E{}, p.defaultValue), 0); // an idle block is not saved
    Queue<Qd::s64, GLInt64PVP> q;
    GLArray<E> a, b, empty;
    a.append(E{f.callers[0], 1});
    b.append(E{f.callers[0], 9});
    // The queues hold the values 1 and 9 for the same caller and still compare equal, because the
    // queue comparison follows the entry comparison.
    EXPECT_EQ(q.compare(a, b), 0);
    EXPECT_NE(q.compare(a, empty), 0);
}

TEST(CallQueueProviders, BufferRoundTrips) {
    Callers f;
    Entry<GLUcs2, GLUcs2PVP> text;
    Entry<float, GLFloatPVP> real;
    Entry<GLVoid, GLVoidPVP> none;
    Entry<bool, GLBoolPVP> flag;
    // Low byte of the caller's index. It is expected at offset 0 or 1 of the first entry,
    // depending on the byte order.
    Qd::u8 idx = static_cast<Qd::u8>(f.callers[1]->objectIndex);
    for (Qd::u8 order : {Qd::u8(0), Qd::u8(2)}) {
        TestStream s(64, order);
        text.writeBuffer(s.stream, {f.callers[1], ucs2("hi")}, 0);
        real.writeBuffer(s.stream, {f.callers[0], 0.1f}, 0);
        none.writeBuffer(s.stream, {f.callers[1], {}}, 0);
        flag.writeBuffer(s.stream, {nullptr, true}, 0);
        std::vector<Qd::u8> bytes = s.written();
        // Each entry is a two-byte caller index followed by its value: 3 bytes for "hi", 4 for the
        // float, none for void and 1 for the bool, so 5 + 6 + 2 + 3 = 16.
        ASSERT_EQ(bytes.size(), (2u + 3u) + (2u + 4u) + 2u + 3u);
        EXPECT_EQ(bytes[order == 2 ? 1 : 0], idx);
        s.rewind();
        // The entries are read in the order they were written, each read starting where the one
        // before it stopped.
        auto t = text.readBufferValue(&f.engine, s.stream, 0);
        EXPECT_EQ(t.caller, f.callers[1]);
        EXPECT_TRUE(t.value.equals(ucs2("hi")));
        auto r = real.readBufferValue(&f.engine, s.stream, 0);
        EXPECT_EQ(r.value, 0.1f);
        EXPECT_EQ(none.readBufferValue(&f.engine, s.stream, 0).caller, f.callers[1]);
        auto b = flag.readBufferValue(&f.engine, s.stream, 0);
        // An entry without a caller still takes its two index bytes, and its value comes back
        // beside the null caller.
        EXPECT_EQ(b.caller, nullptr);
        EXPECT_TRUE(b.value);
    }
}

// A stored caller index that names an object of another class (here the
// function block itself) is refused: the entry comes back without caller.
TEST(CallQueueProviders, StoredCallerOfAnotherClassIsRefused) {
    // Declared before the engine, so the sink is in place for the engine's whole life and is put
    // back only after it is gone.
    CapturedLog log;
    Callers f;
    Entry<Qd::s64, GLInt64PVP> p;
    TestStream s(16);
    // Written by hand in the layout the provider reads: a 16-bit object index, then the 64-bit
    // value.
    glBufferWriteU16(s.stream, f.block->objectIndex);
    glBufferWriteS64(s.stream, 4);
    s.rewind();
    auto e = p.readBufferValue(&f.engine, s.stream, 0);
    EXPECT_EQ(e.caller, nullptr);
    // The value is read even though the caller is refused, so the stream moves past the whole
    // entry.
    EXPECT_EQ(e.value, 4);
    EXPECT_TRUE(log.contains("refused"));
}

// The queue order is stored as it is: the block serves the last entry next,
// so a QUEUE (insert at 0) serves the oldest call first, a STACK the newest.
TEST(CallQueueProviders, QueueOrderSurvivesASnapshot) {
    Callers f;
    Queue<GLVoid, GLVoidPVP> q;
    using E = FCStackEntry<GLVoid>;
    for (bool queueType : {true, false}) {
        GLArray<E> calls;
        for (FunctionCallerBase* c : f.callers) { // CallerA arrives first
            if (queueType)
                calls.insertAt(0, E{c, {}});
            else
                calls.append(E{c, {}});
        }
        TestStream s(64);
        q.writeBuffer(s.stream, calls, 0);
        // A two-byte count and three void entries of two bytes each make 8 bytes.
        EXPECT_EQ(s.stream.position, 2u + 3u * 2u);
        s.rewind();
        GLArray<E> back;
        q.readBuffer(&f.engine, s.stream, back, 0);
        ASSERT_EQ(back.count(), 3);
        // Inserting at 0 gives C, B, A and appending gives A, B, C, so the last entry is CallerA
        // for a QUEUE and CallerC for a STACK.
        EXPECT_EQ(back.last().caller, queueType ? f.callers[0] : f.callers[2]);
    }
}

TEST(CallQueueProviders, NoTextInput) {
    CapturedLog log;
    Callers f;
    Queue<Qd::s64, GLInt64PVP> q;
    // Even the text of an empty list goes through the refusal and gives an empty queue.
    EXPECT_EQ(q.fromText(&f.engine, tokenOf("{ }")).count(), 0);
    EXPECT_EQ(q.fromText(&f.engine, tokenOf("CallerA")).count(), 0);
    EXPECT_TRUE(log.contains("no text form"));
    Entry<Qd::s64, GLInt64PVP> e;
    EXPECT_EQ(e.fromText(&f.engine, tokenOf("CallerA")).caller, nullptr);
}
