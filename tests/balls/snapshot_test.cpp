// The ball manager's block of the table snapshot: a round trip, refused
// damaged blocks, and per-player states larger than the fixed buffer.
#include "tests/balls/balls_support.h"

#include "logic/core/data_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The counter starts at 7, which is therefore the value in a player's state until the test changes
// it. extraTexts adds that many String objects named x0, x1 and so on, whose only purpose is to
// make the logic state larger.
std::string hotSeatLogic(int extraTexts = 0) {
    std::string body = R"(    bm = create(1, "bm")
    launcher = create(2, "launcher")
    b0 = create(3, "ball0")
    n = create(4, "counter")
    n.Number = 7
)";
    for (int i = 0; i < extraTexts; ++i)
        body += "    x" + std::to_string(i) + " = create(5, \"x" + std::to_string(i) + "\")\n";
    return ballLogic({"BallManager", "PlungerLauncher", "Ball", "IntNumber", "String"}, body);
}

// Copies only the bytes up to the stream's position, so the length of the result is the length of
// the block and not of the 1 MiB buffer.
std::vector<Qd::u8> block(BallTable& t) {
    DataBufferRef b(new DataBuffer(1u << 20));
    DataBufferStream s(b.get());
    t.manager()->writeState(s);
    EXPECT_FALSE(s.writeFailed);
    return std::vector<Qd::u8>(b->data, b->data + s.position);
}

// The bytes are taken by value: the stream reads straight from this vector, which lives until
// readState has returned.
bool readBlock(BallTable& t, std::vector<Qd::u8> bytes) {
    DataBufferStream s;
    s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    return t.manager()->readState(s);
}

Qd::s64 counter(BallTable& t) {
    GLTarget* o = t.object("counter");
    return *static_cast<const Qd::s64*>(o->getPropertyValue(o->findProperty(GLStr::fromText("Number"))));
}
void setCounter(BallTable& t, Qd::s64 v) {
    GLTarget* o = t.object("counter");
    o->setProperty(o->findProperty(GLStr::fromText("Number")), &v);
}

TEST(BallSnapshot, BlockRoundTrip) {
    BallTable a(hotSeatLogic(), 2);
    ASSERT_TRUE(a.loaded()) << a.table().loadError();
    a.start();
    a.frames(1);
    a.callInt("bm", "startGame", 2);
    // The counter 11 and the score 500 belong to player 0. The ball-out and the frame below pass
    // the turn to player 1, and the 22 set after that is player 1's.
    setCounter(a, 11);
    a.board().Score = 500;
    a.callInt("bm", "ballout", 0);
    a.call("bm", "balloutFinished");
    a.frames(1);
    ASSERT_EQ(a.manager()->Player, 1);
    setCounter(a, 22);
    std::vector<Qd::u8> image = block(a);
    // players, player, reserved; then per slot the score, the size, the bytes.
    ASSERT_GE(image.size(), 3u + 4 * 12);
    EXPECT_EQ(image[0], 2);
    EXPECT_EQ(image[1], 1);
    EXPECT_EQ(image[2], 0);
    Qd::s64 score0;
    // The score begins at offset 3, which is not aligned for a 64-bit read, so it is copied out.
    std::memcpy(&score0, image.data() + 3, 8);
    EXPECT_EQ(score0, 500);

    BallTable b(hotSeatLogic(), 2);
    ASSERT_TRUE(b.loaded());
    b.start();
    // The block carries no format number of its own, so the table is given the current one before
    // reading.
    b.table().snapshotFormat = GLTable::SnapshotFormat;
    EXPECT_TRUE(readBlock(b, image));
    EXPECT_EQ(b.manager()->Players, 2);
    EXPECT_EQ(b.manager()->Player, 1);
    // The live state is that of the current player, so the counter shows 22 and not player 0's 11.
    EXPECT_EQ(counter(b), 22);
    EXPECT_EQ(b.manager()->storedScore(0), 500);
    // Player 0's own state comes back at the change of player.
    b.callInt("bm", "ballout", 0);
    EXPECT_EQ(b.manager()->playerStateSize(0), a.manager()->playerStateSize(0));
    EXPECT_EQ(std::memcmp(b.manager()->playerStateBytes(0), a.manager()->playerStateBytes(0),
                          a.manager()->playerStateSize(0)),
              0);
    // A single-player snapshot holds the current state and three empty slots.
    BallTable c(hotSeatLogic(), 0);
    c.start();
    c.frames(1);
    c.callInt("bm", "startGame", 1);
    std::vector<Qd::u8> single = block(c);
    Qd::u32 size0;
    std::memcpy(&size0, single.data() + 3 + 8, 4);
    EXPECT_GT(size0, 0u);
    // Skips the header, the first slot's score and size, and its bytes. Each empty slot then adds
    // exactly 12, and ending at the image's size shows that nothing follows the fourth.
    size_t at = 3 + 12 + size0;
    for (int slot = 1; slot < 4; ++slot, at += 12) {
        Qd::u32 n;
        std::memcpy(&n, single.data() + at + 8, 4);
        EXPECT_EQ(n, 0u) << slot;
    }
    EXPECT_EQ(at, single.size());
}

TEST(BallSnapshot, DamagedBlocksRestoreNothing) {
    BallTable a(hotSeatLogic(), 2);
    a.start();
    a.frames(1);
    a.callInt("bm", "startGame", 2);
    const std::vector<Qd::u8> good = block(a);
    auto withByte = [&](size_t at, Qd::u8 v) {
        std::vector<Qd::u8> b = good;
        b[at] = v;
        return b;
    };
    // Overwrites the size field of slot 0, which sits at offset 11 behind the header and the
    // score.
    auto withSize = [&](Qd::u32 v) {
        std::vector<Qd::u8> b = good;
        std::memcpy(b.data() + 3 + 8, &v, 4);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<Qd::u8> bytes;
    };
    // Each case breaks one rule. There are four slots, so five players are refused; with two
    // players the current one is 0 or 1, so 2 is refused; 0xFF reads as -1. Cutting at 40 bytes is
    // below the 51-byte minimum, so it is too short whatever the states hold.
    const Case cases[] = {
        {"five players", withByte(0, 5)},
        {"player beyond the game", withByte(1, 2)},
        {"negative player", withByte(1, 0xFF)},
        {"state larger than its buffer", withSize(BallManager::PlayerStateCapacity + 1)},
        {"state cut short", std::vector<Qd::u8>(good.begin(), good.begin() + 40)},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        BallTable b(hotSeatLogic(), 2);
        b.start();
        b.table().snapshotFormat = GLTable::SnapshotFormat;
        // Marker values that differ from those in the block. They must survive the failed read,
        // which shows that the manager and the logic state are not left half restored.
        setCounter(b, 99);
        b.manager()->Players = 1;
        EXPECT_FALSE(readBlock(b, c.bytes)) << c.what;
        EXPECT_EQ(b.manager()->Players, 1) << c.what;
        EXPECT_EQ(counter(b), 99) << c.what;
        EXPECT_EQ(b.manager()->playerStateSize(0), 0u) << c.what;
    }
}

TEST(BallSnapshot, LargePlayerStatesGrowInPlayButNotIntoSnapshots) {
    // 600 texts of 200 characters make a logic state beyond the fixed
    // 100000 bytes.
    BallTable a(hotSeatLogic(600), 2);
    ASSERT_TRUE(a.loaded()) << a.table().loadError();
    a.start();
    a.frames(1);
    // 600 * 200 is 120000 characters, past the limit by their number alone.
    const std::vector<Qd::u16> units(200, 'k');
    for (int i = 0; i < 600; ++i) {
        GLTarget* x = a.object(("x" + std::to_string(i)).c_str());
        GLUcs2 text;
        text.assign(units.data(), static_cast<Qd::s32>(units.size()));
        x->setProperty(x->findProperty(GLStr::fromText("Value")), &text);
    }
    a.callInt("bm", "startGame", 2);
    ASSERT_GT(a.manager()->playerStateSize(0), BallManager::PlayerStateCapacity);
    // Both players start from the same logic state, so the saved sizes agree.
    EXPECT_EQ(a.manager()->playerStateSize(1), a.manager()->playerStateSize(0));
    // The change of player restores the whole state.
    setCounter(a, 5);
    a.callInt("bm", "ballout", 0);
    a.call("bm", "balloutFinished");
    a.frames(1);
    EXPECT_EQ(a.manager()->Player, 1);
    EXPECT_EQ(counter(a), 7);
    // A snapshot cannot carry it: the write fails visibly.
    DataBufferRef b(new DataBuffer(4u << 20));
    DataBufferStream s(b.get());
    a.manager()->writeState(s);
    EXPECT_TRUE(s.writeFailed);
}

}  // namespace
