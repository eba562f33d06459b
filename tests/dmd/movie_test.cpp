// Movie playback, the active and idle lists and the snapshot records.
#include "tests/dmd/dmd_test_support.h"

#include "logic/core/data_buffer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// Gives each test its own resource set, so movies and the active list start empty; every movie
// added loads the same ten-frame member.
struct Movies {
    DotMatrixResources r;
    DotMatrixMovie* add(float fps) {
        DotMatrixMovie* m = r.createMovie("m", fps);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(dmLoad(*m, dmMember("test_movie.txt")));
        return m;
    }
    // Walks the intrusive list through next, so a movie counts while it is linked there, whatever
    // its own active flag says.
    Qd::s32 activeCount() const {
        Qd::s32 n = 0;
        for (auto* p = r.activeMovies; p; p = p->next)
            ++n;
        return n;
    }
};

// Takes the bytes up to the write position, so the unused tail of the buffer stays out of the
// comparison.
std::vector<Qd::u8> bytesOf(DataBufferStream& s) {
    return std::vector<Qd::u8>(s.data, s.data + s.position);
}
} // namespace

// 0.1 s at 10 frames per second moves 5.5 to 6.5. Both loop ends are played, so the span is 5 - 2
// + 1 = 4 and the wrap lands on 2.5, using up the single count.
TEST(DmdMovie, LoopWrapsBackByItsSpan) {
    Movies k;
    DotMatrixMovie* m = k.add(10.0f);
    m->setLoop(2, 5, 1);
    m->position = 5.5f;
    m->start();
    m->process(0.1f);
    EXPECT_FLOAT_EQ(m->position, 2.5f);
    EXPECT_EQ(m->loopCount, 0);
    EXPECT_TRUE(m->active);
}

// Position 10.0 equals the frame count and is still running, with the shown frame held at 9. The
// next 0.01 s gives 10.1, which ends the movie and unlinks it from the active list.
TEST(DmdMovie, StopsOnlyPastTheLastFrame) {
    Movies k;
    DotMatrixMovie* m = k.add(10.0f);
    m->playFrom(9);
    m->process(0.1f);
    EXPECT_EQ(m->position, 10.0f);
    EXPECT_TRUE(m->active);
    EXPECT_EQ(m->getCurrentFrame(), 9);
    k.r.processMovies(0.01f);
    EXPECT_FALSE(m->active);
    EXPECT_EQ(k.activeCount(), 0);
}

TEST(DmdMovie, ABackwardLoopDoesNotWrapAndLongStepsEnd) {
    Movies k;
    DotMatrixMovie* backward = k.add(10.0f);
    // The span is 2 - 6 + 1 = -3, so wrapping would move forward. With an endless count that could
    // repeat for ever; instead 3 + 10 = 13 runs past the ten frames.
    backward->loopStart = 6;
    backward->loopEnd = 2; // span <= 0
    backward->loopCount = -1;
    backward->playFrom(3);
    backward->process(1.0f);
    EXPECT_FALSE(backward->active); // ran past its end instead of spinning
    DotMatrixMovie* endless = k.add(1000.0f);
    endless->setLoop(4, 4, -1);
    endless->playFrom(4);
    endless->process(1e6f); // a billion frames of a one-frame loop
    EXPECT_TRUE(endless->active);
    EXPECT_GE(endless->position, 4.0f);
    EXPECT_LT(endless->position, 5.0f);
    EXPECT_LT(endless->loopCount, -1); // counts down, never to 0
    // Frames 0 to 0 make a span of 1, so 2000 frames take 2000 wraps and 5000 - 2000 = 3000 are
    // left.
    DotMatrixMovie* counted = k.add(1000.0f);
    counted->setLoop(0, 0, 5000);
    counted->playFrom(0);
    counted->process(2.0f); // 2000 wraps asked, more than one step's cap
    EXPECT_EQ(counted->loopCount, 3000);
    EXPECT_LT(counted->position, 1.0f);
}

// A loop whose start lies after its end jumps forward at each wrap: a
// positive count makes all its wraps, however many, and then plays on.
TEST(DmdMovie, ABackwardLoopWithAPositiveCountWraps) {
    Movies k;
    struct Case {
        Qd::s32 start, end, count;
        float from, dt, position;
        Qd::s32 countAfter;
        bool active;
    } cases[] = {
        {6, 2, 1, 3.0f, 0.05f, 6.5f, 0, true},     // 3.5 - 3 + 6
        {6, 2, 2, 3.0f, 0.05f, 9.5f, 0, true},     // twice, in one step
        {3, 2, 1000, 3.0f, 0.01f, 3.1f, 0, true},  // span 0: the count runs out, the position stays
        {5, 2, 1000, 3.0f, 0.01f, 2003.1f, 0, false}, // past the step's cap, then past the last frame
        {6, 2, -1, 3.0f, 0.05f, 3.5f, -1, true},   // a negative count never runs out: no wrap
    };
    for (const Case& c : cases) {
        DotMatrixMovie* m = k.add(10.0f);
        m->loopStart = c.start;
        m->loopEnd = c.end;
        m->loopCount = c.count;
        m->playFrom(static_cast<Qd::s32>(c.from));
        m->process(c.dt);
        // Floats near 2003.1 lie about 0.00012 apart, hence a tolerance instead of equality.
        EXPECT_NEAR(m->position, c.position, 1e-3f) << c.start << " " << c.end << " " << c.count;
        EXPECT_EQ(m->loopCount, c.countAfter) << c.start << " " << c.end << " " << c.count;
        EXPECT_EQ(m->active != 0, c.active) << c.start << " " << c.end << " " << c.count;
    }
}

// Loop points that are negative or past the end both become the last frame, 9. The current frame
// drops the fraction and is held at 0 from below; NaN needs its own answer because converting it
// to an integer is undefined.
TEST(DmdMovie, LoopPointsMapToTheFrames) {
    Movies k;
    DotMatrixMovie* m = k.add(10.0f);
    struct Case {
        Qd::s32 start, end;
        Qd::s32 wantStart, wantEnd;
    } cases[] = {{2, 5, 2, 5}, {-1, -1, 9, 9}, {11, 12, 9, 9}, {0, 10, 0, 9}};
    for (const Case& c : cases) {
        m->setLoop(c.start, c.end, 2);
        EXPECT_EQ(m->loopStart, c.wantStart);
        EXPECT_EQ(m->loopEnd, c.wantEnd);
    }
    m->position = -0.3f;
    EXPECT_EQ(m->getCurrentFrame(), 0);
    m->position = 4.7f;
    EXPECT_EQ(m->getCurrentFrame(), 4);
    m->position = NAN;
    EXPECT_EQ(m->getCurrentFrame(), 0);
}

TEST(DmdMovie, StateRecordBytesAndRoundTrip) {
    Movies k;
    DotMatrixMovie* a = k.add(25.0f);
    DotMatrixMovie* b = k.add(30.0f);
    // At position 0 and without a loop, a's record needs just the flag byte and the speed.
    a->rewind();
    a->start();
    b->setLoop(2, 5, -3);
    b->position = 1.5f;
    Qd::u8 bytes[64] = {};
    DataBufferStream out;
    out.openRaw(bytes, sizeof bytes);
    ASSERT_TRUE(k.r.writeState(out));
    // The first byte of a record tells which fields follow, and numbers are stored high byte
    // first: 25.0 is 41 C8 00 00 and the count -3 is FF FF FF FD.
    const std::vector<Qd::u8> expected = {
        0x05, 0x41, 0xC8, 0x00, 0x00,                    // a: active, speed 25
        0x0E, 0x3F, 0xC0, 0x00, 0x00, 0x41, 0xF0, 0x00, 0x00, // b: 1.5, 30
        0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0xFF, 0xFD};
    EXPECT_EQ(bytesOf(out), expected);

    // Records carry no names, so the copy must create its movies in the same order. cb is started
    // first to show that reading also switches a movie off.
    Movies copy;
    DotMatrixMovie* ca = copy.add(1.0f);
    DotMatrixMovie* cb = copy.add(1.0f);
    cb->start();
    DataBufferStream in;
    in.openRaw(bytes, out.position);
    ASSERT_TRUE(copy.r.readState(in));
    EXPECT_TRUE(ca->active);
    EXPECT_EQ(ca->speed, 25.0f);
    EXPECT_FALSE(cb->active);
    EXPECT_EQ(cb->position, 1.5f);
    EXPECT_EQ(cb->loopEnd, 5);
    EXPECT_EQ(cb->loopCount, -3);

    DataBufferStream cut;
    // Seven bytes hold all of a's five and two of b's, so the read fails inside the second record.
    cut.openRaw(bytes, 7);
    EXPECT_FALSE(copy.r.readState(cut));
    // Three bytes can't hold even a's five-byte record, so writing must report failure.
    Qd::u8 tiny[3];
    DataBufferStream full;
    full.openRaw(tiny, sizeof tiny);
    EXPECT_FALSE(k.r.writeState(full));
}
