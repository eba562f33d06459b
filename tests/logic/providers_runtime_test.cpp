/*
 * Tests reference-counted objects that live outside the engine's object table: how they are made
 * from text, shared, returned to their pool and written to snapshots. Within one pass, marked by
 * the engine's snapshot stamp, an object is written in full once and afterwards by id, so the
 * stamp must be raised before a new write or read begins. Reading rebuilds the same sharing with
 * new objects, even when they refer to each other. Event entries, which pair a table object with a
 * text, are checked as well, and the last test covers what has to be undone when an object or its
 * engine goes away.
 */
#include "logic/providers/array_providers.h"
#include "logic/providers/runtime_object_providers.h"
#include "tests/logic/logic_test_support.h"
#include "tests/logic/providers_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {
using MsgArray = GLArrayPVP<GLPtr<TestMsgBase>, GLDynObjectPVPTestMsgBase>;

// Goes through the provider's own parser, so the object is created just as loaded text would
// create it. The result is empty if the parser refuses the text; ASSERT macros need a function
// returning void, so checking is left to the caller.
GLPtr<TestMsgBase> newMsg(ProviderFixture& f, const char* name, Qd::s64 line) {
    GLDynObjectPVPTestMsgBase p;
    std::string head = std::string("[TestMsg]") + name + " = \n{}\n";
    GLPtr<TestMsgBase> m = p.fromText(&f.engine, Qd::PureString(head.data(), static_cast<Qd::s32>(head.size())));
    if (m)
        m->line = line;
    return m;
}
} // namespace

TEST(RuntimeObjects, CountedReferencesAndPools) {
    ProviderFixture f;
    GLPtr<TestMsgBase> m = newMsg(f, "M", 1);
    ASSERT_TRUE(m);
    // 0xFFFF is the index of an object that has no place in the object table.
    EXPECT_EQ(m->objectIndex, 0xFFFF);
    EXPECT_EQ(m->referenceCount, 1u);
    // More holders than an 8-bit count could carry: none of them frees the
    // object early.
    std::vector<GLPtr<TestMsgBase>> holders(300, m);
    // 300 copies plus m itself. An 8-bit count would have wrapped to 301 - 256 = 45 and reached
    // zero with holders still left.
    EXPECT_EQ(m->referenceCount, 301u);
    holders.clear();
    EXPECT_EQ(m->referenceCount, 1u);
    EXPECT_EQ(m->line, 1);

    ObjectPool& pool = PooledObject<TestMsg>::pool();
    Qd::s32 live = pool.liveCount();
    // Kept for its address alone; after the reset it must not be used to reach the object.
    void* block = m.get();
    m.reset(); // the last holder: back to the pool
    EXPECT_EQ(pool.liveCount(), live - 1);
    GLPtr<TestMsgBase> again = newMsg(f, "N", 2);
    // The pool hands out the block that was freed last, so the new message sits at the old
    // address. A pointer kept past the last release would silently see another object.
    EXPECT_EQ(static_cast<void*>(again.get()), block);

    GLPtr<TestMsgBase> copy;
    copy = again;
    auto& sameCopy = copy;
    // Both sides hold the same object. If the old one were released before the new one was taken,
    // a sole holder could destroy what it is about to keep.
    copy = sameCopy; // the held object: nothing changes
    EXPECT_EQ(again->referenceCount, 2u);
}

TEST(RuntimeObjects, TextFormsAndParse) {
    ProviderFixture f;
    GLDynObjectPVPTestMsgBase p;
    EXPECT_EQ(hintOf(p), "DynObject(TestMsgBase)");
    EXPECT_EQ(typeNameOf(p), "TestMsgBase");
    EXPECT_EQ(textOf(p, GLPtr<TestMsgBase>()), "None");
    EXPECT_FALSE(p.fromText(&f.engine, tokenOf("None")));
    GLPtr<TestMsgBase> t1 = p.fromText(&f.engine, tokenOf("[TestMsg]T1 = \n{}"));
    ASSERT_TRUE(t1);
    EXPECT_EQ(providerText(t1->name), "T1");
    // The body lists the properties even though the parsed text had an empty one, so the defaults
    // show up in the output.
    EXPECT_EQ(textOf(p, t1, f.engine), "[TestMsg]T1 = \n{\nTimer = None\nline = 0\n}\n");
    EXPECT_EQ(f.engine.findObject("T1"), nullptr); // not in the object table
    // Broken heads in turn: no brackets, a bracket left open, no equals sign, and a type that does
    // not exist. They give an empty pointer and no exception.
    for (const char* bad : {"TestMsg", "[TestMsg", "[TestMsg]T1", "[Nothing]X = "})
        EXPECT_FALSE(p.fromText(&f.engine, tokenOf(bad))) << bad;

    // A head naming a type that is not a message is refused, not created.
    CapturedLog log;
    EXPECT_FALSE(p.fromText(&f.engine, tokenOf("[TestCounter]X = ")));
    EXPECT_FALSE(p.fromText(&f.engine, tokenOf("[TestTimer]X = ")));
    EXPECT_TRUE(log.contains("refused"));

    GLPtr<TestMsgBase> other = p.fromText(&f.engine, tokenOf("[TestMsg]T1 = "));
    // Two separate objects count as equal when their names match, so this comparison cannot tell
    // whether a pointer still refers to the same object.
    EXPECT_EQ(p.compare(t1, other), 0); // equal names
    EXPECT_EQ(p.compare(GLPtr<TestMsgBase>(), t1), 1);
    EXPECT_EQ(p.compare(t1, GLPtr<TestMsgBase>()), -1);
    EXPECT_EQ(p.compare(t1, t1), 0);
}

TEST(RuntimeObjects, SnapshotPassesShareObjects) {
    ProviderFixture f;
    MsgArray p;
    GLPtr<TestMsgBase> m = newMsg(f, "Shared", 42);
    GLDynObjectPVPTestTimerBase timers;
    m->timer = timers.fromText(&f.engine, tokenOf("[TestTimer]Tm = "));
    m->timer->duration = 2.5f;
    GLArray<GLPtr<TestMsgBase>> messages;
    // The same message goes in twice, followed by an empty pointer, so one array covers the full
    // form, the form by id and the null form.
    messages.append(m);
    messages.append(m);
    messages.append(GLPtr<TestMsgBase>());

    for (Qd::u8 order : {Qd::u8(0), Qd::u8(2)}) {
        // Without a new stamp the second round would find the message already written in the first
        // and store no more than its id.
        f.engine.snapshotStamp += 1;
        TestStream s(512, order);
        p.writeBuffer(s.stream, messages, 0);
        std::vector<Qd::u8> bytes = s.written();
        // The first two bytes are the array count, so index 2 is the tag of the first element; 1
        // means that the full object follows.
        EXPECT_EQ(bytes[2], 1); // written in full once
        EXPECT_EQ(bytes.back(), 0xFF);
        // The tail is a tag 0, a four-byte id and the 0xFF of the empty pointer, six bytes in all.
        EXPECT_EQ(bytes[bytes.size() - 6], 0); // then by id
        s.rewind();

        // Reading is a pass of its own, in which ids refer to the objects created while reading
        // and not to those that were written.
        f.engine.snapshotStamp += 1;
        GLArray<GLPtr<TestMsgBase>> back;
        p.readBuffer(&f.engine, s.stream, back, 6);
        ASSERT_EQ(back.count(), 3);
        ASSERT_TRUE(back[0]);
        EXPECT_NE(back[0].get(), m.get());
        // One object must come back for both elements; two equal copies would pass the value
        // checks below but lose the sharing.
        EXPECT_EQ(back[0].get(), back[1].get());
        EXPECT_FALSE(back[2]);
        EXPECT_EQ(back[0]->line, 42);
        EXPECT_EQ(providerText(back[0]->name), "Shared");
        ASSERT_TRUE(back[0]->timer);
        EXPECT_EQ(back[0]->timer->duration, 2.5f);
        EXPECT_EQ(s.stream.position, s.stream.size);
    }
}

TEST(RuntimeObjects, BadSnapshotData) {
    CapturedLog log;
    ProviderFixture f;
    GLDynObjectPVPTestMsgBase p;
    // Starts out holding an object, so the test can tell a read that clears its target from one
    // that leaves it alone.
    GLPtr<TestMsgBase> target = newMsg(f, "Old", 1);

    // Tag 0 with an id never written in this pass.
    f.engine.snapshotStamp = 77;
    Qd::u8 unknown[] = {0, 9, 0, 0, 0};
    DataBufferStream s;
    s.openRaw(unknown, sizeof unknown);
    p.readBuffer(&f.engine, s, target, 6);
    EXPECT_FALSE(target);
    // Tag and id are used up even though the id is unknown, so data behind them would still be
    // read from the right place.
    EXPECT_EQ(s.position, 5u);

    // The data names a type the property does not allow: refused, nothing
    // created, the rest of the data not read.
    for (const char* type : {"TestCounter", "TestTimer", "NoSuchType"}) {
        // Laid out as the full form: tag 1, id 1 in four bytes, the length of the type name and
        // the name itself. The object name "X" follows with its own length.
        std::vector<Qd::u8> bytes{1, 1, 0, 0, 0, static_cast<Qd::u8>(std::strlen(type))};
        bytes.insert(bytes.end(), type, type + std::strlen(type));
        bytes.insert(bytes.end(), {1, 'X', 0, 0, 0});
        s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
        GLPtr<TestMsgBase> out = newMsg(f, "Keep", 1);
        p.readBuffer(&f.engine, s, out, 6);
        EXPECT_FALSE(out) << type;
        // The position moves to the end of the stream, so nothing after a refused object can be
        // misread as the next value.
        EXPECT_EQ(s.position, s.size) << type;
        EXPECT_EQ(f.engine.findObject("X"), nullptr);
    }
    EXPECT_TRUE(log.contains("refused"));

    // An empty stream: tag 0 and id 0, which no pass holds.
    s.openRaw(unknown, 0);
    GLPtr<TestMsgBase> out = newMsg(f, "Keep", 1);
    p.readBuffer(&f.engine, s, out, 6);
    EXPECT_FALSE(out);
}

TEST(RuntimeObjects, EventEntries) {
    ProviderFixture f;
    GLEventEntryPVP<TestEvent> p;
    EXPECT_EQ(hintOf(p), "DMIEventEntry");
    GLEventEntry<TestEvent> e{f.events[0], ucs2Of("abc")};
    EXPECT_EQ(textOf(p, e), "{EvScore,abc}");
    EXPECT_EQ(textOf(p, GLEventEntry<TestEvent>{f.events[0], GLUcs2()}), "{EvScore,}");
    EXPECT_EQ(textOf(p, GLEventEntry<TestEvent>()), "{None,}");
    // Text is not read back for this type: even the printed form of an entry gives an empty one.
    auto parsed = p.fromText(&f.engine, tokenOf("{EvScore,abc}"));
    EXPECT_EQ(parsed.event, nullptr);
    EXPECT_EQ(parsed.data.length, 0);

    TestStream empty(8);
    p.writeBuffer(empty.stream, GLEventEntry<TestEvent>(), 0);
    // An entry without an event stores index 0xFFFF, followed by a text length of 0.
    EXPECT_EQ(empty.written(), (std::vector<Qd::u8>{0xFF, 0xFF, 0}));

    Qd::u8 idx = static_cast<Qd::u8>(f.events[0]->objectIndex);
    for (Qd::u8 order : {Qd::u8(0), Qd::u8(2)}) {
        TestStream s(16, order);
        p.writeBuffer(s.stream, e, 0);
        // The 16-bit index follows the byte order. The text is one length byte and then one byte
        // per character, the same in both orders.
        std::vector<Qd::u8> expected = order == 2 ? std::vector<Qd::u8>{0, idx, 3, 'a', 'b', 'c'}
                                                  : std::vector<Qd::u8>{idx, 0, 3, 'a', 'b', 'c'};
        EXPECT_EQ(s.written(), expected);
        s.rewind();
        auto back = p.readBufferValue(&f.engine, s.stream, 0);
        EXPECT_EQ(back.event, f.events[0]);
        EXPECT_TRUE(back.data.equals(e.data));
    }

    // An index beyond the table, or of an object that is not an event.
    Qd::u8 bad[] = {0xFE, 0x00, 0, static_cast<Qd::u8>(f.counter->objectIndex), 0x00, 0};
    DataBufferStream r;
    r.openRaw(bad, sizeof bad);
    EXPECT_EQ(p.readBufferValue(&f.engine, r, 0).event, nullptr);
    EXPECT_EQ(p.readBufferValue(&f.engine, r, 0).event, nullptr);

    // Comparison looks at the event and not at the text, so entries that differ in their data
    // alone count as equal.
    EXPECT_EQ(p.compare(e, GLEventEntry<TestEvent>{f.events[0], GLUcs2()}), 0);
    EXPECT_NE(p.compare(e, GLEventEntry<TestEvent>{f.events[1], GLUcs2()}), 0);
}

TEST(RuntimeObjects, ObjectsThatHoldEachOtherAreWrittenAndReadOnce) {
    ProviderFixture f;
    GLDynObjectPVPTestLinkBase p;
    GLPtr<TestLinkBase> a = p.fromText(&f.engine, tokenOf("[TestLink]A = "));
    GLPtr<TestLinkBase> b = p.fromText(&f.engine, tokenOf("[TestLink]B = "));
    ASSERT_TRUE(a && b);
    // Each object now holds the other, so dropping a and b alone would never bring their counts to
    // zero. The resets at the end of the test undo this.
    a->other = b;
    b->other = a;
    a->pings = 1;
    b->pings = 2;
    f.engine.snapshotStamp += 1;
    TestStream s(512);
    p.writeBuffer(s.stream, a, 6);
    std::vector<Qd::u8> bytes = s.written();
    // A in full (id 1), inside it B in full (id 2), inside B a reference to 1.
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 1);
    // The reference form is tag 0 and the id in four bytes, low byte first. Finding it in the
    // output shows that the writer stopped at an object it had already begun.
    const std::vector<Qd::u8> toA = {0, 1, 0, 0, 0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), toA.begin(), toA.end()), bytes.end());
    s.rewind();

    f.engine.snapshotStamp += 1;
    GLPtr<TestLinkBase> back;
    p.readBuffer(&f.engine, s.stream, back, 6);
    ASSERT_TRUE(back && back->other);
    EXPECT_EQ(back->pings, 1);
    EXPECT_EQ(back->other->pings, 2);
    // This works only if the reader records an object under its id before reading its fields,
    // because B refers to id 1 while A is still being read.
    EXPECT_EQ(back->other->other.get(), back.get());
    EXPECT_EQ(providerText(back->other->name), "B");
    EXPECT_EQ(s.stream.position, s.stream.size);
    // Break the cycles so that the objects go.
    GLDynObjectPass<TestLinkBase>::instance().release();
    // The inner link goes first, while back->other still leads to it; after the next line there
    // would be no way to reach it.
    back->other->other.reset();
    back->other.reset();
    a->other.reset();
    b->other.reset();
}

TEST(RuntimeObjects, ADestroyedObjectLeavesItsListCallsAndConnections) {
    ProviderFixture f;
    GLDynObjectPVPTestLinkBase p;
    GLPtr<TestLinkBase> a = p.fromText(&f.engine, tokenOf("[TestLink]A = "));
    GLPtr<TestLinkBase> kept = p.fromText(&f.engine, tokenOf("[TestLink]K = "));
    auto* link = static_cast<TestLink*>(a.get());
    auto* keptLink = static_cast<TestLink*>(kept.get());
    link->enableProcess();
    keptLink->enableProcess();
    // Adds a third place that refers to the object, next to the process list and the connection
    // made below.
    link->registerAfterRestore(link);
    auto* counter = static_cast<TestCounter*>(f.counter);
    ASSERT_TRUE(f.engine.connect(counter, TestCounter::sigChanged, link, link->findFunction(S("ping"))));
    // Taken after the registration above, so the call that belongs to the object is included and
    // must be the one missing later.
    size_t calls = static_cast<size_t>(f.engine.afterRestoreCalls.count());
    a.reset(); // the last holder: the object is destroyed
    // Running a frame walks the process list, which would touch the destroyed object if its entry
    // were still in use.
    glRunFrames(f.engine, 1, 0.1f);
    EXPECT_EQ(f.engine.getProcessList(7).items.count(), 1);
    EXPECT_EQ(keptLink->processed, 1);
    // The survivor was enabled second; once the first entry is gone it sits at position 0, and its
    // stored position must agree with the list.
    EXPECT_EQ(keptLink->listPosition, 0);
    EXPECT_EQ(static_cast<size_t>(f.engine.afterRestoreCalls.count()), calls - 1);
    // The connection can still be asked for, but its receiver is null, so the signal sent by add()
    // below has nobody to call.
    EXPECT_EQ(counter->getConnection(TestCounter::sigChanged).receiver, nullptr);
    counter->add(); // reaches nothing
    // The recorder is a single shared instance, so what this test recorded is dropped before going
    // on.
    TraceRecorder::instance().clear();

    // One that outlives its engine no longer reaches it.
    auto engine = std::make_unique<TestStorageTable>();
    GLPtr<TestLinkBase> late = p.fromText(engine.get(), tokenOf("[TestLink]L = "));
    static_cast<TestLink*>(late.get())->enableProcess();
    // The engine goes first, while the object is still on its process list. It has to clear the
    // object's engine pointer, or the reset below would try to leave a list that no longer exists.
    engine.reset();
    EXPECT_EQ(late->engine, nullptr);
    late.reset();
}
