// Display animations and their controller; the census of the display types;
// construction and teardown of every type; the initials text; route tables.
#include "tests/dmd/dmd_test_support.h"

#include "logic/blocks/block_support.h"
#include "logic/core/type_builder.h"
#include "logic/core/type_map.h"
#include "table/dmd/dmd_animation.h"
#include "table/dmd/dmd_types.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {
// Copies exactly length characters, so the text needs no terminating zero.
std::string str(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }

// Every test gets its own engine and its own in-memory file set, so no movie or object carries
// over from one case to the next.
struct Animated {
    DmTestEngine e;
    DmMemoryFiles files;
    Animated() { files.members["bar.dmm"] = dmMember("test_movie.txt"); }
    DotmatrixAnimation* animation(float fps) {
        GLTarget* o = e.createObject(GLStr::fromText("DotmatrixAnimation"), GLStr::fromText("anim"),
                                     GLStr::fromText("anim"), false);
        auto* a = dynamic_cast<DotmatrixAnimation*>(o);
        a->filename = GLStr::fromText("bar.dmm");
        a->fps = fps;
        // The file name is set before this call because binding is what queues the movie.
        // loadQueued then fills the request from the memory files, and 0 means that nothing
        // failed.
        a->bindResources();
        EXPECT_EQ(e.resources.loadQueued(files), 0);
        return a;
    }
};
} // namespace

// The movie has ten frames and runs at 5 frames a second, so one plain showing lasts 10 / 5 = 2 s
// and more_length adds its seconds on top (2.5 s). A loop over frames 2 to 5 played twice gives (4
// * 2 + 8) / 5 = 3.2 s. A count of -1, or a start with neither stop nor count, is endless and
// reported as 100000000.
TEST(DmdAnimation, LengthOfOneShowing) {
    struct Case {
        float more;
        Qd::s64 start, stop, count;
        float length;
    } cases[] = {
        {0.0f, GLUnsetInt64, GLUnsetInt64, GLUnsetInt64, 10.0f / 5.0f},
        {0.5f, GLUnsetInt64, GLUnsetInt64, GLUnsetInt64, 2.5f},
        {0.0f, 2, 5, 2, ((5 - 2 + 1) * 2 + (10 - 2)) / 5.0f},
        {0.0f, 2, 5, -1, 100000000.0f},
        {0.0f, 2, GLUnsetInt64, GLUnsetInt64, 100000000.0f},
        {0.0f, -1, -1, 1, ((10 - 10 + 1) * 1 + 0) / 5.0f},
    };
    for (const Case& c : cases) {
        Animated k;
        DotmatrixAnimation* a = k.animation(5.0f);
        a->more_length = c.more;
        a->loop_start = c.start;
        a->loop_stop = c.stop;
        a->loop_count = c.count;
        // The loop fields and more_length are all in place before activation, and the length is
        // read only after it.
        a->onActivate();
        EXPECT_FLOAT_EQ(a->getLength(), c.length);
    }
}

// Covers what restart derives from the animation's fields, then drives the same movie through the
// manual controller. The steps build on each other: each expectation depends on the playing state
// left by the calls before it.
TEST(DmdAnimation, RestartSetsTheLoopAndControllerDrivesTheMovie) {
    Animated k;
    DotmatrixAnimation* a = k.animation(15.0f);
    a->more_length = 0.5f;
    a->onActivate();
    a->LockedFrame = 3;
    a->restart();
    DotMatrixMovie* m = a->getMovie();
    EXPECT_EQ(a->LockedFrame, -1);
    // Extra time is played as a loop on the last frame, index 9 of ten. 0.5 s at 15 frames a
    // second is 7.5 frames, and the fraction is dropped to give 7.
    EXPECT_EQ(m->loopStart, 9);
    EXPECT_EQ(m->loopCount, 7);
    a->sound_delay_idx = 5;
    EXPECT_EQ(a->getSoundFrame(), 5);
    GLTarget* o = k.e.createObject(GLStr::fromText("DotmatrixAnimationManualController"), GLStr::fromText("ctl"),
                                   GLStr::fromText("ctl"), false);
    auto* ctl = dynamic_cast<DotmatrixAnimationManualController*>(o);
    ctl->stop(); // no animation: nothing happens
    ctl->anim = a;
    Qd::s64 twelve = 12;
    // Arguments go in by pointer, as in a signal call. Frame 12 lies beyond the ten stored frames,
    // yet the position is expected unchanged rather than clamped to 9.
    ctl->playAt(&twelve);
    EXPECT_TRUE(m->active);
    EXPECT_EQ(m->position, 12.0f);
    // Reset rewinds a playing movie to 0 and keeps it playing. After stop it must not start the
    // movie again, which the second Reset checks.
    ctl->Reset();
    EXPECT_TRUE(m->active);
    EXPECT_EQ(m->position, 0.0f);
    ctl->stop();
    ctl->Reset();
    EXPECT_FALSE(m->active);
    Qd::s64 three = 3;
    ctl->lockFrame(&three);
    EXPECT_EQ(a->LockedFrame, 3);
    ctl->unlockFrame();
    // -1 is the value for no locked frame, since 0 is a valid frame index.
    EXPECT_EQ(a->LockedFrame, -1);
    // Adding the same pointer twice returns index 0 both times, and one removal brings the count
    // to 0, so a repeated add needs no second remove.
    EXPECT_EQ(a->addInterface(nullptr), 0);
    EXPECT_EQ(a->addInterface(nullptr), 0);
    a->removeInterface(nullptr);
    EXPECT_EQ(a->getInterfaceCount(), 0);
}

TEST(DmdTypes, CensusOfTheDisplayTypes) {
    dmRegisterTypes();
    GLTypeRegistrar list;
    glRegisterDisplayTypes(list);
    // Registering twice must not list a type twice. The odd total of 43 expected below could not
    // come from a doubled list.
    glRegisterDisplayTypes(list);
    std::string out;
    GLBlockAllocator allocator;
    for (Qd::s32 i = 0; i < list.count(); ++i) {
        const GLTypeDescriptor* t = list.at(i)();
        // A second call has to return the same descriptor: the record is built once and then
        // shared.
        EXPECT_EQ(list.at(i)(), t);
        const auto& chain = t->inheritanceChain;
        // The chain ends with the type itself, so the entry before the last is its direct base. A
        // chain of one has no base and prints "-".
        out += str(t->name) + " : " + (chain.count() > 1 ? str(chain[chain.count() - 2]->name) : "-") + "\n";
        for (const GLPropertyDescriptor& p : t->properties) {
            GLStr def;
            p.provider->toTextAny(def, allocator, p.provider->getDefault());
            out += "  property " + str(p.name) + " " + str(p.valueTypeName) + " flags " + std::to_string(p.flags) +
                   " default " + str(def) + "\n";
        }
        for (const GLFunctionDescriptor& f : t->functions)
            out += "  function " + str(f.name) + "(" + str(f.argumentTypeName) + ")\n";
        for (const GLSignalDescriptor& s : t->signals)
            out += "  signal " + str(s.name) + "(" + str(s.valueTypeName) + ")\n";
    }
    EXPECT_EQ(list.count(), 43);
    // The text follows registration and declaration order, so reordering types or members changes
    // it just as a new default or flag does.
    EXPECT_EQ(out, dmGolden("census.txt", out));
}

TEST(DmdTypes, EveryTypeConstructsAndDestructsWithPoolsRefilled) {
    GLTypeRegistrar list;
    glRegisterDisplayTypes(list);
    // Live counts are taken before anything is built and compared as differences, so objects
    // already alive in the process do not disturb the result.
    const Qd::s32 live[] = {PooledObject<Msg>::pool().liveCount(), PooledObject<ScrolledMsg>::pool().liveCount(),
                            PooledObject<SimpleTimer>::pool().liveCount(),
                            PooledObject<VideoTimer>::pool().liveCount(),
                            PooledObject<EndlessTimer>::pool().liveCount()};
    {
        // The engine lives in an inner block so that it, and the objects registered with it, are
        // gone before the pools are counted again.
        DmTestEngine e;
        for (Qd::s32 i = 0; i < list.count(); ++i) {
            const GLTypeDescriptor* t = list.at(i)();
            GLTarget* o = GLTypeMap::instance().createObject(&e, t->name, GLStr::fromText("x"), true);
            ASSERT_NE(o, nullptr) << str(t->name);
            // Two kinds of ownership meet here. Runtime objects are reference counted and end with
            // their last GLPtr, while other objects are handed to the engine.
            if (auto* runtime = dynamic_cast<GLRuntimeObject*>(o)) {
                GLPtr<GLRuntimeObject> held(runtime); // the last release returns it to its pool
            } else {
                e.registerObject(o, GLStr::fromText("x"));
            }
        }
    }
    const Qd::s32 after[] = {PooledObject<Msg>::pool().liveCount(), PooledObject<ScrolledMsg>::pool().liveCount(),
                             PooledObject<SimpleTimer>::pool().liveCount(),
                             PooledObject<VideoTimer>::pool().liveCount(),
                             PooledObject<EndlessTimer>::pool().liveCount()};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(after[i], live[i]);
    // A released timer stays in the pool's free list for reuse, so at least one must be waiting
    // there.
    EXPECT_GE(PooledObject<VideoTimer>::pool().freeCount(), 1);
}

TEST(DmdTypes, InitialsTextStaysInsideItsBuffer) {
    DmInitialsText t(dmText("ABC"));
    EXPECT_EQ(t.length, 3);
    t.erase(3); // at the end: nothing
    // A negative index is ignored, just like one at the end.
    t.erase(-1);
    EXPECT_EQ(t.length, 3);
    t.erase(1);
    EXPECT_EQ(t.length, 2);
    EXPECT_EQ(t.data[1], 'C');
    // "AC" plus these 14 letters makes exactly 16, the full capacity, and still succeeds.
    EXPECT_TRUE(t.appendText("DEFGHIJKLMNOPQ"));
    EXPECT_EQ(t.length, 16);
    EXPECT_FALSE(t.appendText("Z"));
    // An append that does not fit is refused as a whole and leaves the length at 16.
    EXPECT_FALSE(t.append(dmText("more than fits")));
    EXPECT_EQ(t.length, 16);
    // The text still sits in the object's own buffer, so filling it has not moved it to other
    // storage.
    EXPECT_EQ(t.data, t.buffer);
    t.reset();
    EXPECT_EQ(t.length, 0);
}

TEST(DmdTypes, OrderHintsAndRouteTables) {
    GLTypeDescriptor record;
    Qd::u8 built = 0;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    std::vector<Qd::s32> capacities;
    for (int i = 0; i < 3; ++i) {
        b.orderHint("SpringEnable_", "LimitEnable0_");
        capacities.push_back(record.orderHints.capacity());
    }
    // Capacity doubles from 1, and the third hint takes it from 2 to 4. The equal hints are not
    // merged.
    EXPECT_EQ(capacities, (std::vector<Qd::s32>{1, 2, 4}));
    // The anchor refers to the string literal without owning a copy, so text passed to orderHint
    // has to outlive the record.
    EXPECT_FALSE(record.orderHints[0].anchor.isOwned());
    RouteTable routes[4];
    for (const RouteTable& r : routes) {
        EXPECT_EQ(r.stateCount, 0);
        EXPECT_EQ(r.costs.capacity(), 0);
        EXPECT_EQ(r.nextClips.count(), 0);
    }
}

// A message made for an animation gets a VideoTimer: its length comes from the animation (10
// frames / 5 = 2 s), but whether it is finished depends on the movie playing, not on time passed
// since creation.
TEST(DmdAnimation, AMessageOfAnAnimationLastsWhileItsMoviePlays) {
    Animated k;
    DotmatrixAnimation* a = k.animation(5.0f);
    a->onActivate();
    GLTarget* o = k.e.createObject(GLStr::fromText("Message"), GLStr::fromText("sub"), GLStr::fromText("sub"), false);
    auto* m = dynamic_cast<Message*>(o);
    m->msg = GLStr::fromText("A");
    m->onStart();
    GLPtr<MsgBase> shown = m->createRuntimeMessage(a, nullptr, GLUcs2());
    auto* timer = dynamic_cast<VideoTimer*>(shown->Timer.get());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getLength(), 2.0f);
    EXPECT_EQ(shown->Length, 2.0f);
    EXPECT_TRUE(shown->isFinished()); // the movie is not playing yet
    a->getMovie()->playFrom(0);
    EXPECT_FALSE(shown->isFinished());
    // 2.5 s is past the 2 s showing, so the movie stops and the message ends with it.
    k.e.resources.processMovies(2.5f);
    EXPECT_TRUE(shown->isFinished());
}
