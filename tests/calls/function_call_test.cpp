// Function-call blocks and their callers run from small logic descriptions:
// service order, queue bounds, concurrency limits, cancels, re-entry, reset,
// hot-seat filtering and snapshots, compared as traces of the probes.
#include "tests/calls/calls_test_support.h"

#include "logic/core/string_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
using IntCall = FunctionCall_INT_INT;
using IntCaller = FunctionCaller_INT_INT;

// Most tests call load first, which sets fn. Tests that build an engine per case point fn into
// that engine instead, so it is valid only within that round of the loop.
struct CallsFixture : ::testing::Test {
    CapturedLog quiet; // calls.py names a function of the wrong class on purpose
    CallsEngine e;
    IntCall* fn = nullptr;
    void load(const char* name) {
        ASSERT_TRUE(loadCallsFixture(e, name));
        fn = objectAs<IntCall>(e, "fn");
        ASSERT_NE(fn, nullptr);
    }
    Qd::s64 called(const char* caller) { return objectAs<FunctionCallerBase>(e, caller)->Called; }
    // Returns the trace and empties it, so each expectation covers only what happened since the
    // previous take.
    std::string take() {
        std::string t = probeTrace();
        probeTrace().clear();
        return t;
    }
    // The callers named by the queue, lowest index first.
    std::string queued() {
        // Reads each entry's caller without a check, so it must not be used while the queue holds
        // an entry with a null caller. The last letter names the call served next.
        std::string s;
        for (const auto& entry : fn->Queue)
            s += std::string(entry.caller->name.text, static_cast<size_t>(entry.caller->name.length));
        return s;
    }
};
} // namespace

// The first call starts at once because the block is idle; b and c wait. A STACK appends them as
// "bc" and serves c next, while a QUEUE inserts each at index 0, giving "cb", and serves b next.
// Both take the entry at the end.
TEST_F(CallsFixture, ServiceOrderOfStackAndQueue) {
    struct Case {
        Qd::s32 queueType;
        const char* queue;
        const char* served;
    };
    const Case cases[] = {
        {FunctionCallBase::TypeStack, "bc", "a.Return 10\nc.calling 3\nfn.Called 3\n"
                                             "c.Return 20\nb.calling 2\nfn.Called 2\n"
                                             "b.Return 30\n"},
        {FunctionCallBase::TypeQueue, "cb", "a.Return 10\nb.calling 2\nfn.Called 2\n"
                                             "b.Return 20\nc.calling 3\nfn.Called 3\n"
                                             "c.Return 30\n"},
        // A name outside the list reads as the lowest 32-bit value: served
        // like the default.
        {INT32_MIN, "cb", "a.Return 10\nb.calling 2\nfn.Called 2\n"
                          "b.Return 20\nc.calling 3\nfn.Called 3\n"
                          "c.Return 30\n"},
    };
    for (const Case& k : cases) {
        CallsEngine engine;
        ASSERT_TRUE(loadCallsFixture(engine, "calls.py"));
        fn = objectAs<IntCall>(engine, "fn");
        fn->queueType = k.queueType;
        callInt(engine, "a", "Call", 1);
        callInt(engine, "b", "Call", 2);
        callInt(engine, "c", "Call", 3);
        // The waiting calls leave no trace yet: calling and Called go out when a call is served,
        // not when it is queued.
        EXPECT_EQ(take(), "a.calling 1\nfn.Called 1\n");
        EXPECT_EQ(fn->CallInProgress.caller, engine.findObject("a"));
        EXPECT_EQ(queued(), k.queue);
        // Each return goes to the caller being served and then starts the next one, so 10 reaches
        // a and 30 reaches whichever call was served last.
        for (Qd::s64 r : {10, 20, 30})
            callInt(engine, "fn", "Return", r);
        EXPECT_EQ(take(), k.served);
        // Idle with nothing waiting: only "return_without_call".
        callInt(engine, "fn", "Return", 40);
        EXPECT_EQ(take(), "fn.return_without_call void\n");
        for (const char* c : {"a", "b", "c"})
            EXPECT_EQ(objectAs<FunctionCallerBase>(engine, c)->Called, 0) << c;
    }
}

// A call dropped by a full queue gives its caller's count back, so the
// caller is not later refused for calls that no longer exist.
TEST_F(CallsFixture, FullQueueDropsTheCallAndItsCount) {
    // Sizes 0 and -5 both leave no room to wait, and 1 leaves room for one call. The running call
    // does not count against the size, so a starts in every case.
    for (Qd::s64 size : {Qd::s64(0), Qd::s64(-5), Qd::s64(1)}) {
        CallsEngine engine;
        ASSERT_TRUE(loadCallsFixture(engine, "calls.py"));
        fn = objectAs<IntCall>(engine, "fn");
        fn->queueSize = size;
        callInt(engine, "a", "Call", 1);
        // With size 1 the first call of b waits and its count is 1. The next two each find the
        // queue full and are dropped, leaving the count at 1 and not 3.
        for (int n = 0; n < 3; ++n)
            callInt(engine, "b", "Call", 2);
        callInt(engine, "c", "Call", 3);
        const bool oneWaits = size == 1;
        EXPECT_EQ(fn->Queue.count(), oneWaits ? 1 : 0) << size;
        EXPECT_EQ(objectAs<FunctionCallerBase>(engine, "b")->Called, oneWaits ? 1 : 0) << size;
        EXPECT_EQ(objectAs<FunctionCallerBase>(engine, "c")->Called, 0) << size;
        // No refusal: the dropped calls are not outstanding.
        EXPECT_EQ(take(), "a.calling 1\nfn.Called 1\n") << size;
        callInt(engine, "fn", "Return", 9);
        EXPECT_EQ(take(), oneWaits ? "a.Return 9\nb.calling 2\nfn.Called 2\n" : "a.Return 9\n") << size;
    }
}

TEST_F(CallsFixture, ConcurrencyLimits) {
    // The function block never returns; "Call" goes ahead while Called does
    // not exceed maxConcurrency.
    struct Case {
        Qd::s64 limit;
        int accepted;
    };
    // The check comes before the count goes up, so a limit of n lets n + 1 calls through. With
    // limit 1, calls 0 and 1 find counts 0 and 1 and pass, and call 2 finds 2 and is refused.
    // Limit -1 refuses even the first call, since 0 already exceeds it.
    for (const Case& k : {Case{-1, 0}, Case{0, 1}, Case{1, 2}, Case{3, 4}}) {
        CallsEngine engine;
        ASSERT_TRUE(loadCallsFixture(engine, "calls.py"));
        auto* a = objectAs<IntCaller>(engine, "a");
        a->maxConcurrency = k.limit;
        for (int n = 0; n < 5; ++n)
            callInt(engine, "a", "Call", n);
        EXPECT_EQ(a->Called, k.accepted) << k.limit;
        std::string want;
        // Only the first accepted call starts; the other accepted ones wait silently, so the rest
        // of the trace is refusals.
        if (k.accepted > 0)
            want = "a.calling 0\nfn.Called 0\n";
        for (int n = k.accepted; n < 5; ++n)
            want += "a.maxConcurrencyReached void\n";
        EXPECT_EQ(take(), want) << k.limit;
        // One accepted call is running and the others wait: limit 3 accepts 4 calls, of which 3
        // are queued.
        EXPECT_EQ(objectAs<IntCall>(engine, "fn")->Queue.count(), k.accepted > 1 ? k.accepted - 1 : 0);
    }
}

TEST_F(CallsFixture, CancelLeavesTheBlockIdleUntilTheNextCallOrReturn) {
    load("calls.py");
    callInt(e, "a", "Call", 1);
    callInt(e, "b", "Call", 2);
    take();
    // Cancelling the running call clears it and lowers the count of a, but does not serve the
    // queue, so b goes on waiting and the trace stays empty.
    call(e, "a", "cancel");
    EXPECT_EQ(called("a"), 0);
    EXPECT_EQ(fn->CallInProgress.caller, nullptr);
    EXPECT_EQ(queued(), "b");
    EXPECT_EQ(take(), "");
    // A call while idle starts at once, ahead of the waiting one.
    callInt(e, "c", "Call", 3);
    EXPECT_EQ(take(), "c.calling 3\nfn.Called 3\n");
    // This return ends c's call normally, and that is what finally serves b.
    callInt(e, "fn", "Return", 30);
    EXPECT_EQ(take(), "c.Return 30\nb.calling 2\nfn.Called 2\n");
    // The body of b's call is cancelled; its late return finds the block idle
    // and nothing waiting.
    call(e, "b", "cancel");
    callInt(e, "fn", "Return", 20);
    EXPECT_EQ(take(), "fn.return_without_call void\n");
    for (const char* c : {"a", "b", "c"})
        EXPECT_EQ(called(c), 0) << c;
}

TEST_F(CallsFixture, ReturnOnAnIdleBlockServesTheWaitingCall) {
    load("calls.py");
    callInt(e, "a", "Call", 1);
    callInt(e, "b", "Call", 2);
    // Leaves the block idle while b still waits, a state that calls and returns alone do not
    // produce here.
    call(e, "a", "cancel");
    take();
    // The value 5 has no caller to go to, so it is reported as return_without_call; the queue is
    // served afterwards, and b becomes the current call.
    callInt(e, "fn", "Return", 5);
    EXPECT_EQ(take(), "fn.return_without_call void\nb.calling 2\nfn.Called 2\n");
    EXPECT_EQ(fn->CallInProgress.caller, e.findObject("b"));
}

TEST_F(CallsFixture, CancelIfNotStartedRemovesOneWaitingEntryAtATime) {
    load("calls.py");
    // Leaves room for both of b's calls to be outstanding at once.
    objectAs<IntCaller>(e, "b")->maxConcurrency = 5;
    callInt(e, "a", "Call", 1);
    callInt(e, "b", "Call", 2);
    callInt(e, "c", "Call", 3);
    callInt(e, "b", "Call", 4);
    EXPECT_EQ(queued(), "bcb"); // QUEUE: newest at index 0
    // From "bcb" the entry at index 0 goes, which is b's newer call with value 4. The older one
    // with value 2 stays at the end, and the count drops from 2 to 1.
    call(e, "b", "cancelIfNotStarted");
    EXPECT_EQ(queued(), "cb");
    EXPECT_EQ(fn->Queue[1].value, 2);
    EXPECT_EQ(called("b"), 1);
    call(e, "b", "cancelIfNotStarted");
    EXPECT_EQ(queued(), "c");
    EXPECT_EQ(called("b"), 0);
    // With no entry of b left nothing is removed, and the count must stay at 0 instead of going
    // negative.
    call(e, "b", "cancelIfNotStarted");
    EXPECT_EQ(called("b"), 0);
    // A current call is not touched.
    call(e, "a", "cancelIfNotStarted");
    EXPECT_EQ(fn->CallInProgress.caller, e.findObject("a"));
    EXPECT_EQ(called("a"), 1);
    take();
    // Both calls of b are gone, so the return to a is followed directly by c.
    callInt(e, "fn", "Return", 7);
    EXPECT_EQ(take(), "a.Return 7\nc.calling 3\nfn.Called 3\n");
}

// Restored data may hold an entry whose caller did not resolve: it is
// skipped, never served.
TEST_F(CallsFixture, WaitingEntryWithoutCallerIsSkipped) {
    load("calls.py");
    auto* b = objectAs<FunctionCallerBase>(e, "b");
    // The entries go straight into the queue, past Call, so the count of b has to be set by hand
    // to match its waiting call.
    fn->Queue.append({b, 2});
    fn->Queue.append({nullptr, 5});
    b->Called = 1;
    // No call is running, so the return is reported first. The entry at the end has no caller and
    // is passed over, and the one before it is served within the same return.
    callInt(e, "fn", "Return", 1);
    EXPECT_EQ(take(), "fn.return_without_call void\nb.calling 2\nfn.Called 2\n");
    // The skipped entry has been removed as well and cannot turn up at a later return.
    EXPECT_EQ(fn->Queue.count(), 0);
    callInt(e, "fn", "Return", 3);
    EXPECT_EQ(take(), "b.Return 3\n");
    EXPECT_EQ(b->Called, 0);
}

TEST_F(CallsFixture, CallerSeesCallingThenCalledThenItsReturnAfterTheCount) {
    load("calls.py");
    // Both calling and Called go out inside this call because the block is idle. The count is 1
    // when it comes back and falls to 0 only with the return.
    callInt(e, "a", "Call", 4);
    EXPECT_EQ(called("a"), 1);
    callInt(e, "fn", "Return", 8);
    EXPECT_EQ(take(), "a.calling 4\nfn.Called 4\na.Return 8\n");
    EXPECT_EQ(called("a"), 0);
}

// A call made while a return is delivered starts at once; the waiting call
// is served after it, not over it.
TEST_F(CallsFixture, CallDuringReturnIsNotOverwrittenByTheQueue) {
    load("reentry.py");
    callInt(e, "a", "Call", 1);
    callInt(e, "c", "Call", 3);
    EXPECT_EQ(take(), "a.calling 1\nfn.Called 1\n");
    // Delivering 10 to a triggers b's call inside the return, at a moment when the block is
    // already idle, so b starts ahead of c. When control comes back to the return it must notice
    // the new current call and leave c in the queue; serving c as well would lose b's call.
    callInt(e, "fn", "Return", 10); // a.Return makes b call with 10
    EXPECT_EQ(take(), "b.calling 10\nfn.Called 10\n");
    EXPECT_EQ(fn->CallInProgress.caller, e.findObject("b"));
    EXPECT_EQ(queued(), "c");
    EXPECT_EQ(called("a"), 0);
    EXPECT_EQ(called("b"), 1);
    EXPECT_EQ(called("c"), 1);
    // Now nothing calls during delivery, so the same return goes on to serve c.
    callInt(e, "fn", "Return", 20);
    EXPECT_EQ(take(), "b.Return 20\nc.calling 3\nfn.Called 3\n");
    callInt(e, "fn", "Return", 30);
    EXPECT_EQ(take(), "c.Return 30\n");
    for (const char* c : {"a", "b", "c"})
        EXPECT_EQ(called(c), 0) << c;
}

// x's start returns at once and serves the waiting b; "Called" then goes out
// once, for b with b's argument, never again with x's.
TEST_F(CallsFixture, ReturnInsideCallingAnnouncesTheServedCallOnce) {
    load("reentry.py");
    // These three calls leave the block idle with b waiting: c starts, b is queued behind it, and
    // cancelling c does not serve the queue.
    callInt(e, "c", "Call", 3);
    callInt(e, "b", "Call", 2);
    call(e, "c", "cancel");
    take();
    // The block is idle, so x starts at once, and its calling signal leads to a return before its
    // own start has finished. That nested return delivers 7 to x, serves b and announces 2. The
    // outer start then has to see that its call is over and must not announce 7.
    callInt(e, "x", "Call", 7);
    EXPECT_EQ(take(), "x.Return 7\nb.calling 2\nfn.Called 2\n");
    EXPECT_EQ(fn->CallInProgress.caller, e.findObject("b"));
    EXPECT_EQ(called("x"), 0);
    EXPECT_EQ(called("b"), 1);
}

TEST_F(CallsFixture, CallerWithoutAUsableFunctionDoesNothing) {
    // Takes over from the fixture's sink before the load, since the refusal is logged while the
    // description is read. It is destroyed first and so hands the log back to the fixture's sink.
    CapturedLog log;
    load("calls.py");
    EXPECT_TRUE(log.contains("reference to other refused")) << (log.lines.empty() ? "" : log.lines[0]);
    // The description points this caller at "other", whose type is the base FunctionCallBase and
    // not FunctionCall_INT_INT, so the reference is dropped and reads as null, like that of
    // "unset".
    auto* wrong = objectAs<IntCaller>(e, "wrong");
    EXPECT_EQ(wrong->Function, nullptr);
    for (const char* name : {"unset", "wrong"}) {
        // Without a function block a call must not be counted; otherwise repeated calls would pile
        // up with nothing to return them.
        for (int n = 0; n < 4; ++n)
            callInt(e, name, "Call", n);
        call(e, name, "cancel");
        call(e, name, "cancelIfNotStarted");
        EXPECT_EQ(called(name), 0) << name;
    }
    EXPECT_EQ(take(), "");
    EXPECT_EQ(fn->CallInProgress.caller, nullptr);
    EXPECT_EQ(objectAs<FunctionCallBase>(e, "other")->getType(), FunctionCallBase::getType());
}

TEST_F(CallsFixture, ResetClearsCallsAndCountsKeepingTheBuffer) {
    load("calls.py");
    callInt(e, "a", "Call", 1);
    callInt(e, "b", "Call", 2);
    callInt(e, "c", "Call", 3);
    // Noted while two calls wait, so the later check shows that the reset empties the queue but
    // keeps its storage.
    Qd::s32 capacity = fn->Queue.capacity();
    e.resetPass();
    EXPECT_EQ(fn->CallInProgress.caller, nullptr);
    EXPECT_EQ(fn->Queue.count(), 0);
    EXPECT_EQ(fn->Queue.capacity(), capacity);
    for (const char* c : {"a", "b", "c"})
        EXPECT_EQ(called(c), 0) << c;
    take();
    // The return finds neither a current nor a waiting call, so nothing from before the reset is
    // served.
    callInt(e, "fn", "Return", 1);
    EXPECT_EQ(take(), "fn.return_without_call void\n");
}

TEST(CallTexts, QueuedTextsAreOwnedByTheirEntries) {
    struct Case {
        Qd::s32 queueType;
        const char* front;
        const char* back;
        const char* served;
    };
    const Case cases[] = {
        {FunctionCallBase::TypeStack, "second", "third",
         "fn.Called 'first'\na.Return 'r1'\nfn.Called 'third'\na.Return 'r2'\nfn.Called 'second'\nb.Return 'r3'\n"},
        {FunctionCallBase::TypeQueue, "third", "second",
         "fn.Called 'first'\na.Return 'r1'\nfn.Called 'second'\nb.Return 'r2'\nfn.Called 'third'\na.Return 'r3'\n"},
    };
    for (const Case& k : cases) {
        CallsEngine e;
        ASSERT_TRUE(loadCallsFixture(e, "strings.py"));
        auto* fn = objectAs<FunctionCall_STRING_STRING>(e, "fn");
        EXPECT_EQ(fn->queueType, FunctionCallBase::TypeStack); // set by the description
        // Overrides the description before the first call, because the type decides where each
        // waiting entry is inserted.
        fn->queueType = k.queueType;
        {
            // These texts end with the inner block while two calls still wait, so the entries
            // checked afterwards must hold texts of their own.
            GLUcs2 first = ucs2("first"), second = ucs2("second"), third = ucs2("third");
            call(e, "a", "Call", &first);
            call(e, "b", "Call", &second);
            call(e, "a", "Call", &third);
        } // the callers' texts are gone
        ASSERT_EQ(fn->Queue.count(), 2);
        EXPECT_EQ(utf8(fn->Queue[0].value), k.front);
        EXPECT_EQ(utf8(fn->Queue[1].value), k.back);
        callText(e, "fn", "Return", "r1");
        callText(e, "fn", "Return", "r2");
        callText(e, "fn", "Return", "r3");
        EXPECT_EQ(probeTrace(), k.served);
        // The value of the last served call stays in place after its return. The entry at index 0
        // is served last under both types, so k.front is the expected text in both cases.
        EXPECT_EQ(utf8(fn->CallInProgress.value), k.front); // the last one served
    }
}

// A snapshot taken with a call running and two waiting brings back the
// current call, the queue in order with its texts, and the counts.
TEST(CallSnapshots, RoundTripWithCallsQueued) {
    CallsEngine e;
    ASSERT_TRUE(loadCallsFixture(e, "strings.py"));
    auto* fn = objectAs<FunctionCall_STRING_STRING>(e, "fn");
    callText(e, "a", "Call", "one");
    callText(e, "b", "Call", "two");
    callText(e, "c", "Call", "three");
    DataBufferStream out(new DataBuffer(1 << 16));
    // Saved with a running and b and c waiting in the order "two", "three".
    ASSERT_TRUE(e.saveLogicState(out));
    // Play on: everything returns.
    for (int n = 0; n < 3; ++n)
        callText(e, "fn", "Return", "late");
    ASSERT_EQ(fn->Queue.count(), 0);
    // A second stream over the buffer just written; the first one stands at the end of the data.
    DataBufferStream in(out.buffer);
    ASSERT_TRUE(e.restoreLogicState(in));
    EXPECT_EQ(fn->CallInProgress.caller, e.findObject("a"));
    ASSERT_EQ(fn->Queue.count(), 2);
    EXPECT_EQ(fn->Queue[0].caller, e.findObject("b"));
    EXPECT_EQ(utf8(fn->Queue[0].value), "two");
    EXPECT_EQ(fn->Queue[1].caller, e.findObject("c"));
    EXPECT_EQ(utf8(fn->Queue[1].value), "three");
    for (const char* c : {"a", "b", "c"})
        EXPECT_EQ(objectAs<FunctionCallerBase>(e, c)->Called, 1) << c;
    probeTrace().clear();
    callText(e, "fn", "Return", "r1");
    callText(e, "fn", "Return", "r2");
    callText(e, "fn", "Return", "r3");
    // The description makes this block a STACK, so "three" is served before "two" only if the
    // stored order came back unchanged.
    EXPECT_EQ(probeTrace(), "a.Return 'r1'\nfn.Called 'three'\nc.Return 'r2'\nfn.Called 'two'\nb.Return 'r3'\n");
}

// Damaged state records (every byte of a valid one changed in turn) may bring
// back odd callers and counts, but calls and returns keep working.
TEST(CallSnapshots, DamagedStateLeavesTheBlocksUsable) {
    CapturedLog quiet;
    CallsEngine e;
    ASSERT_TRUE(loadCallsFixture(e, "strings.py"));
    callText(e, "a", "Call", "one");
    callText(e, "b", "Call", "two");
    callText(e, "c", "Call", "three");
    DataBufferStream out(new DataBuffer(1 << 12));
    ASSERT_TRUE(e.saveLogicState(out));
    const Qd::u32 size = out.position;
    std::vector<Qd::u8> good(out.data, out.data + size);
    for (Qd::u32 at = 0; at < size; ++at) {
        // Each byte is set in turn to four values, giving size * 4 rounds. Where the byte already
        // has that value the round is a plain restore.
        for (Qd::u8 v : {Qd::u8(0x00), Qd::u8(0x01), Qd::u8(0x7F), Qd::u8(0xFF)}) {
            std::vector<Qd::u8> bad = good;
            bad[at] = v;
            DataBufferStream in;
            // The stream reads from the vector's memory, so bad must outlive it.
            in.openRaw(bad.data(), size);
            // The result is ignored on purpose: a damaged record may be rejected or partly taken,
            // and the block must keep working either way.
            e.restoreLogicState(in);
            // Four returns are one more than the three calls in the valid record, so the idle path
            // runs as well.
            for (int n = 0; n < 4; ++n)
                callText(e, "fn", "Return", "r");
            callText(e, "a", "Call", "again");
            call(e, "b", "cancel");
            // Clears calls and counts, so leftovers of one damaged record do not carry over into
            // the next round.
            e.resetPass();
        }
    }
    probeTrace().clear();
    callText(e, "a", "Call", "last");
    callText(e, "fn", "Return", "done");
    EXPECT_EQ(probeTrace(), "fn.Called 'last'\na.Return 'done'\n");
}

TEST(CallHotseat, PerPlayerSavesLeaveOutSkippedBlocksAndTheirCallers) {
    CallsEngine e;
    ASSERT_TRUE(loadCallsFixture(e, "hotseat.py"));
    // Lists the saved properties in registration order, which is the order of the expected strings
    // below.
    auto savedNames = [&](const char* object) {
        GLTarget* o = e.findObject(object);
        std::string s;
        for (const GLPropertyDescriptor& p : o->type->properties)
            if (o->isPropertySaved(p))
                s += std::string(p.name.text, static_cast<size_t>(p.name.length)) + " ";
        return s;
    };
    const std::string block = "SkipHotseat queueSize queueType CallInProgress Queue ";
    const std::string caller = "Called SkipHotseat maxConcurrency Function ";
    for (bool hotseat : {false, true}) {
        e.hotseat = hotseat;
        EXPECT_EQ(savedNames("shared"), hotseat ? "" : block);
        EXPECT_EQ(savedNames("perPlayer"), block);
        // Callers follow their function block, not their own flag.
        EXPECT_EQ(savedNames("toShared"), hotseat ? "" : caller);
        EXPECT_EQ(savedNames("toPerPlayer"), caller);
        // A caller without a function block has nothing to follow and is saved in both modes.
        EXPECT_EQ(savedNames("unset"), caller);
    }
    // A per-player restore leaves the shared pair as it is.
    e.hotseat = true;
    // Both callers have count 1 when the state is saved, but the snapshot leaves out the shared
    // pair. The returns then bring both counts to 0, and the restore raises only toPerPlayer to 1
    // again; a 1 at toShared would mean it had been saved.
    call(e, "toShared", "Call");
    call(e, "toPerPlayer", "Call");
    DataBufferStream out(new DataBuffer(1 << 12));
    ASSERT_TRUE(e.saveLogicState(out));
    call(e, "shared", "Return");
    call(e, "perPlayer", "Return");
    DataBufferStream in(out.buffer);
    ASSERT_TRUE(e.restoreLogicState(in));
    EXPECT_EQ(objectAs<FunctionCallerBase>(e, "toShared")->Called, 0);
    EXPECT_EQ(objectAs<FunctionCallerBase>(e, "toPerPlayer")->Called, 1);
    auto* perPlayer = objectAs<FunctionCall_VOID_VOID>(e, "perPlayer");
    EXPECT_EQ(perPlayer->CallInProgress.caller, e.findObject("toPerPlayer"));
    auto* shared = objectAs<FunctionCall_VOID_VOID>(e, "shared");
    EXPECT_EQ(shared->CallInProgress.caller, nullptr);
}

TEST(CallLifetime, DestroyingATableReturnsEveryCallTextToThePool) {
    registerCallTestTypes();
    Qd::u32 before = 0;
    {
        CallsEngine e;
        ASSERT_TRUE(loadCallsFixture(e, "strings.py"));
        // Taken after the load, so the comparison at the end covers the texts of the calls made
        // below.
        before = GLStringPool::instance().liveCount();
        for (int n = 0; n < 3; ++n)
            callText(e, "a", "Call", "a text long enough to be owned by its entry");
        callText(e, "b", "Call", "bee");
        callText(e, "fn", "Return", "served"); // a queued text becomes the current one
        // One call of a runs and two wait, and b's joins them at the end. The return serves b's,
        // leaving two in the queue, so the engine is destroyed with a current text and two waiting
        // ones.
        EXPECT_EQ(objectAs<FunctionCall_STRING_STRING>(e, "fn")->Queue.count(), 2);
        EXPECT_GT(GLStringPool::instance().liveCount(), before);
    }
    EXPECT_EQ(GLStringPool::instance().liveCount(), before);
}
