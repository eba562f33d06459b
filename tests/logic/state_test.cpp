/*
 * Exercises byte-level buffer streams first, then the engine snapshots built on them. The stream
 * tests fix what happens at the end of a buffer and who owns it. The State tests load a small
 * script into an engine, run its create, start and activate passes, and then save, change and
 * restore objects or compare schema digests. Saving and restoring share one buffer, with a
 * separate or rewound stream for the read.
 */
#include "logic/core/data_buffer.h"
#include "logic/core/schema_digest.h"
#include "logic/core/text_loader.h"
#include "tests/logic/logic_test_support.h"

#include <gtest/gtest.h>

TEST(DataBufferStream, BoundsOfWritesAndReads) {
    auto* buffer = new DataBuffer(7);
    DataBufferStream s(buffer);
    EXPECT_EQ(buffer->refCount(), 1u);
    s.open(buffer); // the same buffer: no change in its count
    EXPECT_EQ(buffer->refCount(), 1u);
    s.position = 4;
    glBufferWriteS32(s, 1); // 3 bytes left: nothing written
    EXPECT_EQ(s.position, 4u);
    EXPECT_TRUE(s.writeFailed);
    EXPECT_EQ(glBufferReadS32(s), 0); // short read: 0, position at the end
    EXPECT_EQ(s.position, 7u);
    EXPECT_EQ(glBufferReadU8(s), 0);
    EXPECT_EQ(s.position, 7u);

    // Reopening the same buffer rewinds the stream to 0. The integer then takes 4 of the 7 bytes,
    // which leaves 3, too few for the float.
    s.open(buffer);
    s.byteOrder = 2;
    glBufferWriteS32(s, 1);
    glBufferWriteFloat(s, 1.0f);
    const Qd::u8 want[] = {0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(buffer->data, want, 4), 0);
    EXPECT_TRUE(s.writeFailed); // the float did not fit...
    s.open(buffer);
    s.position = 3;
    glBufferWriteFloat(s, 1.0f);
    const Qd::u8 floatBytes[] = {0, 0, 0x80, 0x3F};
    EXPECT_EQ(std::memcmp(buffer->data + 3, floatBytes, 4), 0); // ...floats are never swapped

    s.open(buffer);
    glBufferWriteShortString(s, "0123456789", 10); // length byte only
    EXPECT_EQ(s.position, 1u);
    s.open(buffer);
    // The length byte claims 10 characters but only 6 follow before the end (1 + 6 = 7), so the
    // read must cut the text to 6.
    glBufferWriteU8(s, 10);
    glBufferWriteBytes(s, "abcdef", 6);
    s.position = 0;
    GLHeapText t = glBufferReadShortString(s);
    EXPECT_EQ(std::string(t.data, t.length), "abcdef");
    glFreeShortString(t);
    s.position = 3;
    char out[16];
    EXPECT_EQ(glBufferReadBytes(s, out, 16), 4u);

    auto* other = new DataBuffer(4);
    s.open(other); // drops (and deletes) the first buffer
    DataBufferStream big(new DataBuffer(300));
    std::string longText(300, 'x');
    // One length byte can count at most 255, so 300 characters are cut and the position ends at 1
    // + 255 = 256.
    glBufferWriteShortString(big, longText.data(), 300);
    EXPECT_EQ(big.data[0], 255);
    EXPECT_EQ(big.position, 256u);
}

TEST(DataBuffer, GrowingWritesKeepLength) {
    // An empty buffer grows to 8 for 5 bytes while its length stays 5. A write inside the existing
    // length must not shorten it, and a write at offset 1 of a 1-byte buffer grows it to 2.
    DataBuffer b;
    b.write(0, "12345", 5);
    EXPECT_EQ(b.capacity, 8);
    EXPECT_EQ(b.length, 5);
    DataBuffer c(10);
    c.write(0, "abcd", 4);
    EXPECT_EQ(c.length, 10);
    DataBuffer d(1);
    d.write(1, "z", 1);
    EXPECT_EQ(d.capacity, 2);
}

class State : public ::testing::Test, FixtureTypes {
protected:
    void SetUp() override {
        std::string text = readFixture("basic.py");
        // A fatal failure here makes gtest skip the test body, so the accessors below are not used
        // after a failed load.
        ASSERT_TRUE(glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), e));
        e.snapshotFormat = 12;
        e.createPass();
        e.startPass();
        e.activatePass();
    }
    GLEngine e{100, 0};
    // The casts are unchecked: basic.py has to define acc, sum and clock with these types.
    TestCounter* acc() { return static_cast<TestCounter*>(e.findObject("acc")); }
    TestCounter* sum() { return static_cast<TestCounter*>(e.findObject("sum")); }
    TestTicker* clock() { return static_cast<TestTicker*>(e.findObject("clock")); }
};

TEST_F(State, SaveThenRestoreReproducesSavedProperties) {
    glRunFrames(e, 2, 0.1f);
    acc()->label.assignText("changed label");
    acc()->ratio = 7.25f;
    acc()->limit = 5; // not saved
    std::string before = acc()->toText() + sum()->toText() + clock()->toText();
    DataBufferStream out(new DataBuffer(4096));
    ASSERT_TRUE(e.saveLogicState(out));
    // Kept to check that the restore reads exactly as many bytes as the save wrote.
    Qd::u32 written = out.position;

    acc()->label.assignText("other");
    acc()->ratio = 0.0f;
    acc()->value = -1;
    sum()->target = nullptr;
    clock()->ticks = 0;
    clock()->stop();
    e.time = 9.0f;
    DataBufferStream in(out.buffer);
    ASSERT_TRUE(e.restoreLogicState(in));
    EXPECT_EQ(in.position, written);
    EXPECT_EQ(acc()->toText() + sum()->toText() + clock()->toText(), before);
    EXPECT_EQ(e.time, 9.0f); // the stored time is not read back
    // The restored processEnabled flag puts the ticker back into its list.
    ASSERT_EQ(e.getProcessList(7).items.count(), 1);
    Qd::s64 ticks = clock()->ticks;
    glRunFrames(e, 1, 0.1f);
    EXPECT_EQ(clock()->ticks, ticks + 1);
}

TEST_F(State, RecordThatDoesNotFitIsReportedNotTruncated) {
    CapturedLog log;
    acc()->label.assignText("a label long enough to overflow a small buffer");
    for (Qd::u32 size : {8u, 36u, 40u, 60u}) {
        DataBufferStream out(new DataBuffer(size));
        EXPECT_FALSE(e.saveLogicState(out)) << size;
    }
    EXPECT_TRUE(log.contains("does not fit"));
    // The same record fits in a buffer of its own size.
    DataBufferStream probe(new DataBuffer(4096));
    ASSERT_TRUE(e.saveLogicState(probe));
    // A buffer of exactly the size written shows that the bound check is not off by one.
    DataBufferStream exact(new DataBuffer(probe.position));
    EXPECT_TRUE(e.saveLogicState(exact));
}

TEST_F(State, ObjectRecordBitmapAndDefaults) {
    // A counter with every saved property at its default writes only its bitmap.
    GLTarget* fresh = e.createObject(S("TestCounter"), S("fresh"), S("fresh"), false);
    Qd::s32 n = fresh->countSavedProperties(12);
    // Six saved properties need six bits, so the bitmap is one byte.
    EXPECT_EQ(n, 6);
    DataBufferStream s(new DataBuffer(64));
    ASSERT_TRUE(fresh->writeSnapshot(s, 12));
    EXPECT_EQ(s.position, 1u);
    EXPECT_EQ(s.data[0], 0);
    // step (saved property 1) differs: bit 1 and its 8 bytes.
    static_cast<TestCounter*>(fresh)->step = 3;
    s.open(s.buffer);
    ASSERT_TRUE(fresh->writeSnapshot(s, 12));
    EXPECT_EQ(s.data[0], 0x02);
    EXPECT_EQ(s.position, 9u);
    // A relay of size 2 saves only gain_0 and gain_1.
    GLTarget* relay = e.createObject(S("TestRelayX2"), S("r2"), S("r2"), false);
    EXPECT_EQ(relay->countSavedProperties(12), 2);
}

TEST_F(State, DigestChangesOnRenameNotOnValues) {
    GLSchemaDigest a, b, c, v5;
    glComputeSnapshotDigest(e, a, 12);
    acc()->value = 12345;
    acc()->label.assignText("value change");
    glComputeSnapshotDigest(e, b, 12);
    EXPECT_EQ(GLSchemaDigest::compare(a, b), 0);
    // Only the name differs from the state behind b, so the digest must react to it alone.
    acc()->name = S("renamed");
    glComputeSnapshotDigest(e, c, 12);
    EXPECT_NE(GLSchemaDigest::compare(a, c), 0);
    // Computing a digest for format 5 also renumbers the shared types, which the TestLate check
    // below relies on.
    glComputeSnapshotDigest(e, v5, 5);
    EXPECT_NE(GLSchemaDigest::compare(c, v5), 0);
    EXPECT_EQ(TestLate::getType()->versionNumber, -1); // numbering for 5 stays in effect
    EXPECT_EQ(GLSchemaDigest::compare(c, c), 0);
    EXPECT_EQ(-GLSchemaDigest::compare(a, c), GLSchemaDigest::compare(c, a));
}

TEST_F(State, LateCallsFollowRestoreOrderWithTheSearchRuleForTies) {
    // Four objects with one restore key: the second goes before the first,
    // the third before both, the fourth into the second place.
    struct Late : TestCounter {
        bool afterSnapshotRead() override { return true; }
        void lateAfterSnapshotRead() override { order->push_back(id); }
        std::vector<int>* order = nullptr;
        int id = 0;
    };
    GLEngine local(100, 0);
    std::vector<int> order;
    // The local Late is not a registered type, so each object is built by hand with TestCounter's
    // descriptor. Its order pointer must be set before the restore, whose late calls write through
    // it.
    for (int i = 0; i < 4; ++i) {
        auto* o = local.create<Late>();
        GLTarget::initObject(&local, o, TestCounter::getType(), 0, S("late"), false);
        o->order = &order;
        o->id = i + 1;
        local.registerObject(o, S("late"));
    }
    DataBufferStream s(new DataBuffer(512));
    local.snapshotFormat = 12;
    ASSERT_TRUE(local.saveLogicState(s));
    s.position = 0;
    local.restoreLogicState(s);
    // Insertion gives 1, then 2 1, then 3 2 1, and the fourth goes second: 3 4 2 1.
    EXPECT_EQ(order, (std::vector<int>{3, 4, 2, 1}));
}
