/*
 * Runs a GLTable against logging doubles and checks loading, frame order, services, snapshots and
 * permanent storage. The fixture writes a logic description into a folder, builds the table on the
 * doubles' sides and, through started(), runs the start pass before a test drives frames or
 * services. The doubles append their calls to one shared CallLog, so a test clears the log right
 * before the step it measures and then compares the text. Snapshot tests pass byte vectors between
 * tables or lay out older formats by hand. The last test leaves the fixture aside and plays the
 * demo with the program's own types.
 */
#include "engine/io/file_system_general.h"
#include "logic/blocks/delayed_call.h"
#include "logic/core/binary_loader.h"
#include "logic/core/schema_digest.h"
#include "logic/core/type_map.h"
#include "table/session/table_session.h"
#include "table/scene/headless_run_sides.h"
#include "tests/table/table_doubles.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {
Qd::PureString v(const char* s) { return Qd::qdStringFromText(s); }

// Builds a binary description of seven objects without properties or connections. The sections are
// closed in the order objects, properties, connections. The result is built from iterators, so
// zero bytes inside it are kept rather than ending the string.
std::string binaryTable(const char* logicName) {
    GLBinaryLogicWriter w(v(logicName));
    // Runs parallel to the names below: types[i] is created as names[i], and the loop's 7 has to
    // match both arrays. The tests look objects up by these names, for example "balls" and "menu".
    const char* types[] = {"BallManager", "CameraManager", "NudgeManager", "StickBarrier",
                           "OperatorMenu", "SettingsHandler", "ScoreBoard"};
    const char* names[] = {"balls", "cameras", "nudge", "stuck", "menu", "settings", "scores"};
    for (int i = 0; i < 7; ++i)
        w.object(v(types[i]), v(names[i]));
    w.endObjects();
    w.endProperties();
    w.endConnections();
    return std::string(w.bytes().begin(), w.bytes().end());
}

// Members are built in declaration order and destroyed in reverse, so the double types are
// registered before the other members exist and outlive them. Tables held by a test body are gone
// before these members are destroyed, which matters because a table is given pointers to them.
class TableTest : public ::testing::Test {
protected:
    TableTest() { fs.setStreamSlots(8); }
    // The log is one instance for the process, so calls left in it would show up in the next
    // test's comparison.
    void TearDown() override { CallLog::instance().clear(); }

    // Writes to the same path each time, so a second call in one test replaces the description for
    // the table built next. The tests build several tables from one folder this way.
    std::unique_ptr<GLTable> make(const std::string& text, Qd::s32 mode = 0, Qd::u8 tableId = 0) {
        folder.write("game/GL/skeleton_00.py", text);
        return makeFromFolder(mode, tableId);
    }
    // Works on a copy of the doubles' sides and swaps in the real file system, so the description
    // is read from disk while the other sides stay as the doubles supply them.
    std::unique_ptr<GLTable> makeFromFolder(Qd::s32 mode = 0, Qd::u8 tableId = 0) {
        GLTableSides s = doubles.sides();
        s.fileSystem = &fs;
        GLTableRecord r = folder.record();
        r.tableId = tableId;
        return std::make_unique<GLTable>(r, mode, 0, s);
    }
    // Returns a table whose start pass has run but which has not yet run a frame. The log is
    // cleared last, so the start's own calls do not appear in what the test compares.
    std::unique_ptr<GLTable> started(const std::string& text, Qd::s32 mode = 0, Qd::u8 tableId = 0) {
        auto t = make(text, mode, tableId);
        EXPECT_TRUE(t->loaded()) << t->loadError();
        t->startPass();
        CallLog::instance().clear();
        return t;
    }
    // Asks the factory at each call instead of keeping a reference. After another table is built,
    // read values belonging to the earlier one first, as SnapshotRoundTrip does with steps.
    DoublePlayTable& play() { return *doubles.factory.playTable; }
    DoubleController& pad() { return *doubles.factory.controller; }
    // The cast is unchecked, so the description has to name an object "menu" of the double's type.
    DoubleOperatorMenu& menu(GLTable& t) { return *static_cast<DoubleOperatorMenu*>(t.findObject("menu")); }

    TableDoubleTypes types;
    Qd::FileSystem_General fs;
    TableFolder folder;
    DoubleTableSides doubles;
};
} // namespace

// Each case lists the files present and the one expected to win. Either binary file is preferred
// to skeleton_00.py. In the last case neither a name differing in letter case nor the number 01 is
// accepted, so the table loads nothing.
TEST_F(TableTest, CandidatePathChoice) {
    struct Case {
        std::vector<const char*> files;
        const char* loaded;
        const char* name;
    } cases[] = {
        {{"skeleton.bgl", "skeleton_00.py"}, "/GL/skeleton.bgl", "FromBgl"},
        {{"skeleton.dbgl", "skeleton_00.py"}, "/GL/skeleton.dbgl", "FromDbgl"},
        {{"skeleton_00.py"}, "/GL/skeleton_00.py", "FromText"},
        {{"skeleton_00.PY", "skeleton_01.py"}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so a file written for an earlier case cannot be picked up by
        // a later one.
        TableFolder f;
        for (const char* file : c.files) {
            std::string n = file;
            if (n == "skeleton_00.py")
                f.write("game/GL/" + n, fullTableText("FromText"));
            else if (n == "skeleton.bgl")
                f.write("game/GL/" + n, binaryTable("FromBgl"));
            else if (n == "skeleton.dbgl")
                f.write("game/GL/" + n, binaryTable("FromDbgl"));
            else
                f.write("game/GL/" + n, fullTableText("Other"));
        }
        GLTableSides s = doubles.sides();
        s.fileSystem = &fs;
        GLTable t(f.record(), 0, 0, s);
        if (!c.loaded) {
            EXPECT_FALSE(t.loaded());
            EXPECT_NE(t.loadError().find("no logic description"), std::string::npos) << t.loadError();
            // The message also names a path that was tried, so a user can see where a description
            // was expected.
            EXPECT_NE(t.loadError().find("game/GL/skeleton.dbgl"), std::string::npos);
            t.startPass(); // refused, nothing dereferenced
            continue;
        }
        EXPECT_TRUE(t.loaded()) << t.loadError();
        EXPECT_EQ(t.logicPath(), f.dir + "/game" + c.loaded);
        // The three contents carry different names, so this shows that the chosen file was really
        // parsed, not just that its path was recorded.
        EXPECT_EQ(std::string(t.name.text, t.name.length), c.name);
    }
}

TEST_F(TableTest, BrokenDescriptionsAreRefused) {
    // A required singleton missing (a table may go without a camera manager,
    // a score board, a nudge manager, an operator menu or a settings handler).
    std::string text = fullTableText();
    // 14 is the length of the quoted name: 12 letters and two quotes. The object is still created,
    // but with another type, so the description parses and the refusal comes from the check for
    // required objects.
    text.replace(text.find("\"StickBarrier\""), 14, "\"ListProbe0\"");
    auto t = make(text);
    EXPECT_FALSE(t->loaded());
    EXPECT_EQ(t->loadError(), "table logic has no StickBarrier object");
    CallLog::instance().clear();
    // A refused table has to tolerate the normal calls. The start, a frame and a snapshot are
    // tried in turn, and the empty log below proves that none of them reached a double.
    t->startPass();
    t->tick(0.1f);
    DataBufferRef b(new DataBuffer(4096));
    DataBufferStream image(b.get());
    EXPECT_FALSE(t->writeSnapshot(image));
    EXPECT_TRUE(CallLog::instance().calls.empty()) << "a refused table does not start or run";

    // A damaged binary description.
    TableFolder f;
    // Keeps the first 9 bytes, so the file is found under a valid name but ends too early. The
    // error has to say it is damaged, not that there is no description.
    f.write("game/GL/skeleton.bgl", binaryTable("X").substr(0, 9));
    GLTableSides s = doubles.sides();
    s.fileSystem = &fs;
    GLTable damaged(f.record(), 0, 0, s);
    EXPECT_FALSE(damaged.loaded());
    EXPECT_NE(damaged.loadError().find("is damaged"), std::string::npos);
}

// Checks how the mode argument sets players and play mode. Modes 2 to 4 give that many players
// starting at index 0 with code 2, so mode 3 gives index 0 and count 3. Mode 1 gives one player at
// index 1, and mode -1 gives index -1 with no players. Mode 7 gets count 0 but the same code as
// mode 0.
TEST_F(TableTest, ConstructionModesNamesAndFlags) {
    struct {
        Qd::s32 mode, index, count, code;
    } cases[] = {{-1, -1, 0, 3}, {0, 0, 1, 1}, {1, 1, 1, 4}, {2, 0, 2, 2}, {3, 0, 3, 2}, {4, 0, 4, 2}, {7, 0, 0, 1}};
    Qd::u32 firstSerial = GLTable::nextSerial();
    for (const auto& c : cases) {
        auto t = make(fullTableText(), c.mode);
        EXPECT_EQ(t->playerIndex, c.index) << c.mode;
        EXPECT_EQ(t->playerCount, c.count) << c.mode;
        EXPECT_EQ(t->playModeCode(), c.code) << c.mode;
        EXPECT_EQ(t->snapshotFormat, 14);
    }
    // Seven cases built seven tables, so the serial moved by 7. Reading nextSerial() does not use
    // a number up; otherwise the first reading would have shifted the result.
    EXPECT_EQ(GLTable::nextSerial(), firstSerial + 7);

    auto t = make(fullTableText("Demo"));
    // Reads through the explicit length, so the comparison does not depend on a terminating zero.
    auto nameOf = [&] {
        GLStr n = t->getName();
        return std::string(n.text, n.length);
    };
    EXPECT_EQ(nameOf(), "Demo_WIN8_KVL2");
    t->godMode = 1;
    EXPECT_EQ(nameOf(), "Demo_WIN8_KVL2_GOD");
    EXPECT_TRUE(t->queryFlag(GLStr::fromText("GodMode")));
    // Flag names are matched with letter case, so "godmode" is not taken for "GodMode" even though
    // the flag is on.
    EXPECT_FALSE(t->queryFlag(GLStr::fromText("godmode")));
    EXPECT_FALSE(t->queryFlag(GLStr::fromText("HotseatSaveMode")));
    t->hotSeatSaveMode = 1;
    EXPECT_TRUE(t->queryFlag(GLStr::fromText("HotseatSaveMode")));
}

// A table whose sides name no delayed-call delivery uses the blocks' own:
// a call taken in a frame is delivered at its end, and a reset drops one
// still pending.
TEST_F(TableTest, WithoutADelayedCallsSideTheBlocksOwnDeliverAndReset) {
    folder.write("game/GL/skeleton_00.py", fullTableText());
    GLTableSides s = doubles.sides();
    s.fileSystem = &fs;
    // A null side is the case under test: the table has to fall back to DelayedCallBase itself,
    // for delivery at the frame's end as well as for the reset.
    s.delayedCalls = nullptr;
    GLTable t(folder.record(), 0, 0, s);
    ASSERT_TRUE(t.loaded()) << t.loadError();
    t.startPass();
    pad().hasInput = true;
    DelayedCallBase call;
    // Pending calls are counted per engine, so the call has to carry this table for
    // pendingCount(&t) to see it.
    call.engine = &t;
    call.call(nullptr);
    ASSERT_EQ(DelayedCallBase::pendingCount(&t), 1);
    t.tick(1.0f / 240.0f);
    EXPECT_EQ(DelayedCallBase::pendingCount(&t), 0);
    // The log has not been cleared since the table was built, so this covers the reset inside the
    // start pass as well as the frame.
    EXPECT_EQ(CallLog::instance().text().find("delayed."), std::string::npos) << "the double is not asked";

    call.call(nullptr);
    ASSERT_EQ(DelayedCallBase::pendingCount(&t), 1);
    t.resetPass();
    EXPECT_EQ(DelayedCallBase::pendingCount(&t), 0);
}

TEST_F(TableTest, FrameOrder) {
    auto t = make(fullTableText());
    ASSERT_TRUE(t->loaded()) << t->loadError();
    t->startPass();
    // The start pass alone does not mark the table as started. The snapshot tests rely on this to
    // tell a table before its first frame from a running one.
    EXPECT_EQ(t->started, 0);
    CallLog::instance().clear();
    pad().hasInput = true;
    t->tick(1.0f / 240.0f);
    // The order is the contract here, because later steps work on what earlier ones left.
    // "ball.endGame", "lamps.off" and "resumed" belong to this first frame and are absent from the
    // next one. The update lists run in the order 5, 7, 6, then 4, 0, 2, 3, not by number.
    EXPECT_EQ(CallLog::instance().text(),
              "ball.endGame\nlamps.off\ncontroller\nphysics\nresumed\n"
              "camera\nnudge\nlist 5\nlist 7\nlist 6\nnudge2\nstuck\n"
              "list 4\nlist 0\nlist 2\nlist 3\ndisplay\ndelayed.flush\nsounds\nvoice\nball.scoreSpeed\nscore\n");
    EXPECT_EQ(t->frameCounter, 1u);
    EXPECT_FLOAT_EQ(t->time, 1.0f / 240.0f);

    // Operator menu open: its input handler instead of list 5, no nudge.
    CallLog::instance().clear();
    menu(*t).open = true;
    // A step of 0 still runs the whole frame and counts it, which is why frameCounter reads 2
    // further down.
    t->tick(0.0f);
    EXPECT_EQ(CallLog::instance().text(),
              "controller\nphysics\ncamera\nmenu.input\nlist 7\nlist 6\nnudge2\nstuck\n"
              "list 4\nlist 0\nlist 2\nlist 3\ndelayed.flush\nsounds\nvoice\nball.scoreSpeed\nscore\n");

    // A stopped step: no frame update; the permanent storage is stored once.
    menu(*t).open = false;
    play().active = false;
    int changes = doubles.game.changes;
    CallLog::instance().clear();
    // Two stopped ticks tell a change of state from a repeated action: "paused" is logged and the
    // storage stored on the first, and the second adds just the controller and physics steps.
    t->tick(0.1f);
    t->tick(0.1f);
    EXPECT_EQ(CallLog::instance().text(), "controller\nphysics\npaused\ncontroller\nphysics\n");
    EXPECT_EQ(doubles.game.changes, changes + 1);
    EXPECT_EQ(t->frameCounter, 2u);

    // The camera manager holds the table: rumble stops, physics paused.
    play().active = true;
    static_cast<DoubleCameraManager*>(t->findObject("cameras"))->lets = false;
    t->physicsHold = 0;
    CallLog::instance().clear();
    // Calls the first half of the step alone. "physics" is absent from the log, so the step is
    // held before the physics runs.
    t->preStep(0.1f);
    EXPECT_EQ(CallLog::instance().text(), "controller\ncontroller.stopRumble\n");
    EXPECT_EQ(play().physicsPause, 1);
}

// Runs postStep() directly to check who hears of a finished animation. Listeners are keyed by
// record address and an order number, and those of the finished record are called in ascending
// order, whatever order they were inserted in.
TEST_F(TableTest, FinishedAnimationsAndCollisionRumble) {
    auto t = started(fullTableText());
    int record = 0, other = 0;
    DoubleListener a, b, skipped, elsewhere;
    a.name = "a";
    b.name = "b";
    skipped.name = "skipped";
    skipped.ready = false;
    elsewhere.name = "elsewhere";
    // The two ints serve just as distinct addresses. b goes in before a although its number is
    // higher, "skipped" shares a's key but is not ready, and "elsewhere" waits on a record that
    // does not finish.
    t->mechaList().insert(MechaListKey{&record, 2}, &b);
    t->mechaList().insert(MechaListKey{&other, 0}, &elsewhere);
    t->mechaList().insert(MechaListKey{&record, 1}, &a);
    t->mechaList().insert(MechaListKey{&record, 1}, &skipped);
    play().finishedAnimations.append(&record);

    DoubleBall ball;
    // The collision of 5 lies above the limit of 1 set below, so this ball causes rumble.
    ball.collision = 5.0f;
    t->ballCollisionRumbleLimit = 1.0f;
    t->addBall(&ball);
    pad().rumbleEnabled = 1;
    // The 7 reappears as the first value of "rumble 7 3277", which shows that a collision leaves
    // the left motor's value as it was.
    pad().leftMotor = 7;

    CallLog::instance().clear();
    t->postStep(0.0f, true);
    std::string log = CallLog::instance().text();
    EXPECT_NE(log.find("stuck\nrumble 7 3277\nanim a\nanim b\nlist 4\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("rumble.collisionTimer"), std::string::npos) << "dt 0 does not re-arm the timer";
    EXPECT_EQ(log.find("elsewhere"), std::string::npos);
    CallLog::instance().clear();
    // The same collision with time passing: the timer is re-armed and the same rumble follows,
    // whereas the step of 0 above gave the rumble alone.
    t->postStep(0.1f, true);
    EXPECT_NE(CallLog::instance().text().find("rumble.collisionTimer\nrumble 7 3277\n"), std::string::npos);
}

// Slow motion takes hold at once but is released gradually. The scale drops to 0.1 within one
// tick, and each later tick moves the time by its step times the scale: 0.1 * 0.1 = 0.01.
TEST_F(TableTest, SlowMotionRamp) {
    auto t = started(fullTableText());
    pad().editInput().slowMotion = true;
    t->tick(0.1f);
    EXPECT_EQ(t->timeScale, 0.1f);
    EXPECT_EQ(t->invalidationLevel(), 1);
    float before = t->time;
    t->tick(0.1f);
    EXPECT_FLOAT_EQ(t->time - before, 0.01f) << "the frame runs at the scaled time";

    pad().editInput().slowMotion = false;
    int steps = 0;
    // The cap of 100 ends the loop even if the scale does not recover. Going from 0.1 back to 1.0
    // in about 45 ticks is roughly 0.02 a tick, and the bounds of 44 and 46 leave one step for
    // float rounding.
    while (t->timeScale < 1.0f && steps < 100) {
        t->tick(0.1f);
        ++steps;
    }
    // Compared exactly, so the ramp has to end on 1.0 and not slightly above it.
    EXPECT_EQ(t->timeScale, 1.0f);
    EXPECT_GE(steps, 44);
    EXPECT_LE(steps, 46);

    // Not in multi-player play, nor with the operator menu open.
    auto two = started(fullTableText(), 2);
    pad().editInput().slowMotion = true;
    two->tick(0.1f);
    EXPECT_EQ(two->timeScale, 1.0f);
    auto single = started(fullTableText(), 0);
    pad().editInput().slowMotion = true;
    menu(*single).open = true;
    single->tick(0.1f);
    EXPECT_EQ(single->timeScale, 1.0f);
}

TEST_F(TableTest, StartAndResetPasses) {
    // Uses make() and not started(), since the style has to be set before the start pass and the
    // log of that pass is what gets examined.
    auto t = make(fullTableText());
    play().style = 2;
    t->startPass();
    std::string log = CallLog::instance().text();
    // The reset ends the start: play table, logic objects, ball manager.
    EXPECT_NE(log.find("play.reset\ndelayed.reset\nstuck.restart\nsettings.reapply\nball.reset\n"
                       "play.afterReset\nball.resetSignal\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(t->palettePending, 0);
    EXPECT_EQ(t->arcadeFxMode(), 7);
    EXPECT_EQ(t->logicRan, 1);
    EXPECT_NE(doubles.game.record.flags & GLTableProfileRecord::TouchedBit, 0u);

    // End of a game: reset, game-over state, menu closed.
    menu(*t).open = true;
    menu(*t).factory = false;
    CallLog::instance().clear();
    // Ending a game first runs the full reset and then sets the game-over state. The menu is
    // closed last, after the play table has been invalidated.
    t->endGame();
    log = CallLog::instance().text();
    EXPECT_NE(log.find("ball.resetSignal\nball.endGame\nplay.notFactory\nplay.invalidate 2\nmenu.close\n"),
              std::string::npos)
        << log;
}

// ---- Services

TEST_F(TableTest, MenuModeNudgePaletteEventsBalls) {
    auto t = started(fullTableText());
    doubles.game.ready = true;
    t->setMenuInputMode(2);
    EXPECT_TRUE(doubles.game.layerShown);
    EXPECT_EQ(play().opMenuFields[0], 3);
    EXPECT_EQ(play().opMenuFields[1], -1);
    CallLog::instance().clear();
    t->setMenuInputMode(2);
    EXPECT_TRUE(CallLog::instance().calls.empty()) << "the same mode changes nothing";
    // Mode 3 hides the layer again but still counts as menu input, so the layer's visibility does
    // not tell whether the table is in a menu mode.
    t->setMenuInputMode(3);
    EXPECT_FALSE(doubles.game.layerShown);
    EXPECT_TRUE(t->inMenuInputMode());

    pad().rumbleEnabled = 1;
    CallLog::instance().clear();
    // Far too small to count as a nudge: neither the timer nor the rumble is touched.
    t->nudge(0.0000005f, 0.0f);
    EXPECT_TRUE(CallLog::instance().calls.empty());
    t->nudge(0.5f, 0.0f);
    EXPECT_EQ(play().nudgeTime, 0.0f);
    EXPECT_EQ(play().nudgeX, 0.5f);
    // Arrives while the first nudge is still running. It rumbles again, hence the second pair in
    // the log, but its direction is dropped and nudgeX and nudgeY stay as they were.
    t->nudge(0.0f, 0.25f);
    EXPECT_EQ(play().nudgeY, 0.0f) << "a running nudge is not restarted";
    EXPECT_EQ(CallLog::instance().text(), "rumble.nudgeTimer\nrumble 65535 0\nrumble.nudgeTimer\nrumble 65535 0\n");

    auto* display = static_cast<DoubleDisplay*>(t->findObject("DotMatrix"));
    ASSERT_NE(display, nullptr) << "the constructor makes the display object";
    t->setDotMatrixPalette(1);
    EXPECT_EQ(display->preset, 6);
    // While a palette change is pending, another request is ignored: the preset stays at 6 and the
    // pending mark is not cleared.
    t->palettePending = 1;
    t->setDotMatrixPalette(5);
    EXPECT_EQ(display->preset, 6);
    EXPECT_EQ(t->palettePending, 1);

    GLTarget* evB = t->findObject("balls");
    GLTarget* evA = t->findObject("menu");
    // Added out of alphabetical order and with two different targets, so a lookup that depends on
    // insertion order or mixes up entries would fail.
    t->addEvent(GLStr::fromText("B"), evB);
    t->addEvent(GLStr::fromText("A"), evA);
    EXPECT_EQ(t->findEvent(GLStr::fromText("A")), evA);
    EXPECT_EQ(t->findEvent(GLStr::fromText("B")), evB);
    EXPECT_EQ(t->findEvent(GLStr::fromText("b")), nullptr);

    DoubleBall three, first;
    three.number = 3;
    // A ball that brings a number is placed at that index. Number 3 stretches the list to four
    // entries and leaves 0 to 2 null, so code walking balls() has to expect null entries.
    t->addBall(&three);
    ASSERT_EQ(t->balls().count(), 4);
    EXPECT_EQ(t->balls()[0], nullptr);
    EXPECT_EQ(t->balls()[3], &three);
    // This ball is given no number by the test and takes the first empty place, 0, instead of
    // being appended behind ball 3.
    t->addBall(&first);
    EXPECT_EQ(first.number, 0);
}

// Active displays are kept by falling priority: adding 5, 1 and 9 gives 9, 5, 1.
TEST_F(TableTest, DisplayInterfaceOrder) {
    auto t = started(fullTableText());
    struct Iface : GLTableDisplayInterface {
        Qd::s32 p;
        explicit Iface(Qd::s32 v) : p(v) {}
        Qd::s32 priority() const override { return p; }
    } low(1), mid(5), high(9);
    t->activateDisplayInterface(&mid);
    t->activateDisplayInterface(&low);
    t->activateDisplayInterface(&high);
    ASSERT_EQ(t->activeDisplays().count(), 3);
    EXPECT_EQ(t->activeDisplays()[0], &high);
    EXPECT_EQ(t->activeDisplays()[2], &low);
    // Priority is read again on activation. Activating a display that is already in the list moves
    // it without adding a second entry, so the order becomes 20, 9, 5 and the count stays 3.
    low.p = 20;
    t->activateDisplayInterface(&low);
    ASSERT_EQ(t->activeDisplays().count(), 3);
    EXPECT_EQ(t->activeDisplays()[0], &low);
    EXPECT_EQ(t->activeDisplays()[1], &high);
}

// ---- Snapshots

namespace {
// Returns just the bytes up to the stream position, not the whole buffer, so two images can be
// compared directly and cut at exact lengths.
std::vector<Qd::u8> snapshotOf(GLTable& t, Qd::u32 capacity = 1 << 20) {
    DataBufferRef b(new DataBuffer(capacity));
    DataBufferStream s(b.get());
    EXPECT_TRUE(t.writeSnapshot(s));
    return std::vector<Qd::u8>(b->data, b->data + s.position);
}

bool readInto(GLTable& t, const std::vector<Qd::u8>& bytes) {
    // openRaw() is given a writable pointer, so the read runs on a private copy that lives until
    // the call returns. The caller's image stays unchanged and can be read again.
    std::vector<Qd::u8> copy = bytes;
    DataBufferStream s;
    s.openRaw(copy.data(), static_cast<Qd::u32>(copy.size()));
    return t.readSnapshot(s);
}

// Writes a snapshot as an older format laid it out (tests only).
struct LegacySnapshot {
    // Has to stay declared before the stream, whose initializer uses this buffer.
    DataBufferRef buffer{new DataBuffer(1 << 16)};
    DataBufferStream s{buffer.get()};
    std::vector<Qd::u8> bytes() const { return std::vector<Qd::u8>(buffer->data, buffer->data + s.position); }
};
// Fields are added by format number, so the order of the writes is the layout itself. playSteps
// goes into a single byte and has to stay below 256, and playLength must not exceed 4, the most
// bytes written for that block. The number of slots is not checked: the tests pass five bytes for
// formats 6, 7 and 12 and none for format 4 and below.
std::vector<Qd::u8> legacySnapshot(GLTable& t, Qd::u32 format, float version, const std::vector<Qd::u8>& slots,
                                   Qd::u32 playSteps, Qd::u32 playLength = 4) {
    LegacySnapshot l;
    GLSchemaDigest d;
    // Format 1 has no digest of its own and shares that of format 2; the two are told apart by the
    // version number written further down.
    glComputeSnapshotDigest(t, d, format == 1 ? 2 : format);
    glBufferWriteBytes(l.s, d.digest, 32);
    // Formats up to 3 carry no number, so after the digest their next field is already the play
    // table's length.
    if (format > 3)
        glBufferWriteS32(l.s, static_cast<Qd::s32>(format));
    // This is the table id, fixed at 0, so images from format 9 on fit a table built with id 0.
    if (format >= 9)
        glBufferWriteU8(l.s, 0);
    glBufferWriteS32(l.s, static_cast<Qd::s32>(playLength));
    const Qd::u8 steps[4] = {static_cast<Qd::u8>(playSteps), 0, 0, 0};
    glBufferWriteBytes(l.s, steps, playLength < 4 ? playLength : 4);
    if (format <= 3)
        glBufferWriteFloat(l.s, version);
    if (format >= 5)
        glBufferWriteFloat(l.s, 2.5f);
    glBufferWriteS64(l.s, 77); // ball manager: score, no logic state
    glBufferWriteS32(l.s, 0);
    // Formats 3 and 4 keep the logic time here, behind the ball manager's part, while format 5 and
    // later have it before. Formats 1 and 2 store no time.
    if (format == 3 || format == 4)
        glBufferWriteFloat(l.s, 2.5f);
    // Player index 0 and player count 1. Format 1 has neither, so a read has to leave the table's
    // own values alone.
    if (format >= 2) {
        glBufferWriteU8(l.s, 0);
        glBufferWriteU8(l.s, 1);
    }
    glBufferWriteU8(l.s, 0);
    for (int i = 0; i < 3; ++i)
        glBufferWriteFloat(l.s, 0.0f);
    for (Qd::u8 b : slots) {
        glBufferWriteU8(l.s, b);
        if (format >= 7) {
            glBufferWriteShortString(l.s, "on", 2);
            glBufferWriteShortString(l.s, "", 0);
        }
    }
    if (format >= 13) {
        glBufferWriteU8(l.s, 1); // started
        glBufferWriteS32(l.s, 0); // no element keeps a tilt state
        glBufferWriteS32(l.s, 0); // the watchdog keeps nothing
    }
    return l.bytes();
}
} // namespace

TEST_F(TableTest, SnapshotRoundTrip) {
    // Table a is built for two players and b for one, so the player count of 2 found in b can only
    // have come from the image.
    auto a = started(fullTableText(), 2, 4);
    for (int i = 0; i < 5; ++i)
        a->tick(0.25f);
    a->setOnScreenButton(0, 1, 1, 5, GLStr::fromText("plunger"), GLStr::fromText("plunger_off"));
    // 63 is the largest position that fits beside the two flag bits of a slot byte (0x3F). The
    // empty texture name checks that a length of 0 survives the trip.
    a->setOnScreenButton(4, 0, 0, 63, GLStr::fromText(""), GLStr::fromText("x"));
    static_cast<DoubleBallManager*>(a->findObject("balls"))->score = 12345;
    Qd::s64 probeFrames = static_cast<ListProbe<7>*>(a->findObject("p7"))->frames;
    std::vector<Qd::u8> image = snapshotOf(*a);
    ASSERT_GT(image.size(), 40u);
    // The image opens with the 32-byte digest. Then come the format, 14 in four bytes with the
    // lowest first, and the table id, 4.
    EXPECT_EQ(std::vector<Qd::u8>(image.begin() + 32, image.begin() + 37), (std::vector<Qd::u8>{14, 0, 0, 0, 4}));
    // The last fields: the started byte, no tilt states, an empty watchdog
    // record, an empty lamp record (the table has no lamp side).
    EXPECT_EQ(std::vector<Qd::u8>(image.end() - 13, image.end()),
              (std::vector<Qd::u8>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Qd::u32 steps = play().steps;

    {
        // A damaged game block fails the whole read.
        auto c = started(fullTableText(), 0, 4);
        static_cast<DoubleBallManager*>(c->findObject("balls"))->refuseBlock = true;
        EXPECT_FALSE(readInto(*c, image));
    }
    auto b = started(fullTableText(), 0, 4);
    ASSERT_TRUE(readInto(*b, image));
    EXPECT_EQ(b->time, a->time);
    EXPECT_EQ(b->playerIndex, 0);
    EXPECT_EQ(b->playerCount, 2);
    EXPECT_EQ(doubles.game.flowMode, 2);
    EXPECT_EQ(play().steps, steps);
    EXPECT_EQ(static_cast<DoubleBallManager*>(b->findObject("balls"))->score, 12345);
    EXPECT_EQ(static_cast<ListProbe<7>*>(b->findObject("p7"))->frames, probeFrames);
    for (Qd::s32 i = 0; i < GLTable::ButtonSlots; ++i) {
        const OSBButtonState &x = a->onScreenButton(i), &y = b->onScreenButton(i);
        EXPECT_EQ(x.state, y.state);
        EXPECT_EQ(x.enabled, y.enabled);
        EXPECT_EQ(x.position, y.position);
        EXPECT_TRUE(x.texture.equals(y.texture));
        EXPECT_TRUE(x.disabledTexture.equals(y.disabledTexture));
    }
    // Comparing the bytes of a second image also covers fields that are not checked one by one
    // above.
    EXPECT_EQ(snapshotOf(*b), image) << "a restored table writes the same image";
}

TEST_F(TableTest, SnapshotMismatchesAreRefused) {
    auto a = started(fullTableText(), 0, 4);
    a->tick(0.5f);
    std::vector<Qd::u8> image = snapshotOf(*a);

    // Another table id.
    auto other = started(fullTableText(), 0, 5);
    EXPECT_FALSE(readInto(*other, image));

    EXPECT_NE(other->snapshotRefusal().find("another table (table id 4, this table's is 5)"), std::string::npos)
        << other->snapshotRefusal();

    // A changed description: refused, and left reset.
    std::string changed = fullTableText();
    // One more object is enough to change the digest, even though the objects the image describes
    // are still there.
    changed.insert(changed.find("    return"), "    extra = create(7, \"extra\")\n");
    auto c = started(changed, 0, 4);
    // Moves the time away from 0, so the 0 expected after the refusal proves a reset and not
    // merely an untouched table.
    c->tick(0.5f);
    EXPECT_FALSE(readInto(*c, image));
    EXPECT_EQ(c->time, 0.0f);
    EXPECT_NE(c->snapshotRefusal().find("another table description"), std::string::npos);

    // A format above 14, even with its own matching digest.
    auto d = started(fullTableText(), 0, 4);
    // The digest is computed from d itself for format 15, so it cannot be the reason for the
    // refusal; the number alone is.
    std::vector<Qd::u8> future = legacySnapshot(*d, 15, 0.0f, {}, 0);
    EXPECT_FALSE(readInto(*d, future));
    EXPECT_NE(d->snapshotRefusal().find("format 15 is newer"), std::string::npos) << d->snapshotRefusal();

    // Cut short anywhere, the last field included: refused, and the table is
    // left as its reset left it (the logic time 0, the play table's state
    // as before the read). Cut before the lamp record it is a snapshot
    // written before that record existed.
    for (size_t n = 0; n < image.size(); ++n) {
        d->tick(0.25f);
        if (n == image.size() - 4) {
            EXPECT_TRUE(readInto(*d, std::vector<Qd::u8>(image.begin(), image.begin() + static_cast<long>(n))));
            continue;
        }
        // Taken after the tick and before the read, because the reset is expected to set the time
        // back but not the play table's steps.
        const Qd::u32 steps = play().steps;
        ASSERT_FALSE(readInto(*d, std::vector<Qd::u8>(image.begin(), image.begin() + static_cast<long>(n))))
            << "cut to " << n << " bytes";
        EXPECT_EQ(d->time, 0.0f) << n;
        EXPECT_EQ(play().steps, steps) << n;
    }
    EXPECT_NE(d->snapshotRefusal().find("ends before its last field"), std::string::npos) << d->snapshotRefusal();
    // The complete image still loads after all those refusals, so they left nothing behind that
    // blocks a later read.
    ASSERT_TRUE(readInto(*d, image));

    // Refused by the play table (after it read its state): left reset too,
    // with the play table's reason.
    d->tick(0.25f);
    const Qd::u32 steps = play().steps;
    play().refuseState = true;
    EXPECT_FALSE(readInto(*d, image));
    play().refuseState = false;
    EXPECT_EQ(play().steps, steps);
    EXPECT_EQ(d->time, 0.0f);
    EXPECT_NE(d->snapshotRefusal().find("the double refuses it"), std::string::npos) << d->snapshotRefusal();

    // A table that had not run its first frame comes back as not started.
    auto fresh = started(fullTableText(), 0, 4);
    // No tick has run, so the started byte in this image is 0. The two reads below check that a
    // read can clear the mark as well as set it.
    std::vector<Qd::u8> before = snapshotOf(*fresh);
    auto e = started(fullTableText(), 0, 4);
    e->tick(0.25f);
    ASSERT_TRUE(readInto(*e, before));
    EXPECT_EQ(e->started, 0);
    ASSERT_TRUE(readInto(*e, image));
    EXPECT_EQ(e->started, 1);

    // Too small a stream: nothing is written and failure is reported.
    DataBufferRef small(new DataBuffer(60));
    DataBufferStream s(small.get());
    EXPECT_FALSE(a->writeSnapshot(s));
    EXPECT_EQ(s.position, 0u);
    EXPECT_TRUE(s.writeFailed);
}

TEST_F(TableTest, LegacySnapshotFormats) {
    auto t = started(fullTableText(), 0, 0);
    // Format 6: one byte per slot, enabled implied.
    ASSERT_TRUE(readInto(*t, legacySnapshot(*t, 6, 0.0f, {0x85, 0, 0, 0, 0}, 9)));
    EXPECT_EQ(t->time, 2.5f);
    EXPECT_EQ(play().steps, 9u);
    const OSBButtonState& s6 = t->onScreenButton(0);
    EXPECT_EQ(s6.state, 1);
    EXPECT_EQ(s6.position, 5);
    EXPECT_EQ(s6.enabled, 1);
    EXPECT_EQ(s6.texture.length, 0);

    // Format 7: the full slot.
    ASSERT_TRUE(readInto(*t, legacySnapshot(*t, 7, 0.0f, {0xC5, 0x40, 0, 0, 0}, 9)));
    const OSBButtonState& s7 = t->onScreenButton(0);
    EXPECT_EQ(s7.state, 1);
    EXPECT_EQ(s7.enabled, 1);
    EXPECT_EQ(s7.position, 5);
    EXPECT_TRUE(s7.texture.equalsText("on"));
    EXPECT_EQ(t->onScreenButton(2).enabled, 0);

    // Format 12: no started byte (the table counts as started), no tilt
    // states.
    t->started = 0;
    ASSERT_TRUE(readInto(*t, legacySnapshot(*t, 12, 0.0f, {0xC5, 0, 0, 0, 0}, 7)));
    EXPECT_EQ(t->snapshotFormat, 12);
    EXPECT_EQ(t->started, 1);
    EXPECT_EQ(play().steps, 7u);
    EXPECT_EQ(t->onScreenButton(0).position, 5);

    // Format 4: time after the ball manager's part; format 5 buttons default.
    ASSERT_TRUE(readInto(*t, legacySnapshot(*t, 4, 0.0f, {}, 3)));
    EXPECT_EQ(t->time, 2.5f);
    EXPECT_EQ(t->onScreenButton(0).state, 0);
    EXPECT_EQ(t->onScreenButton(0).enabled, 1);

    // Digest of format 2, version 1.0: format 1, no time and no player bytes.
    t->playerIndex = -1;
    t->playerCount = 3;
    ASSERT_TRUE(readInto(*t, legacySnapshot(*t, 1, 1.0f, {}, 11)));
    EXPECT_EQ(t->snapshotFormat, 1);
    EXPECT_EQ(t->time, 0.0f);
    EXPECT_EQ(t->playerIndex, -1);
    EXPECT_EQ(t->playerCount, 3);
    EXPECT_EQ(play().steps, 11u);
    // Version 1.2 gives format 3; a version that names no format is refused.
    ASSERT_TRUE(readInto(*t, legacySnapshot(*t, 3, 1.2f, {}, 1)));
    EXPECT_EQ(t->snapshotFormat, 3);
    // NaN is neither equal to, below nor above a number, so the version has to be refused and must
    // not fall through to some format.
    EXPECT_FALSE(readInto(*t, legacySnapshot(*t, 3, std::numeric_limits<float>::quiet_NaN(), {}, 1)));
    // Formats 2 and 3 have no format field: a play-table length of 0 to 3
    // is not taken for a format number.
    for (Qd::u32 length = 0; length < 4; ++length) {
        // With length 3 the bytes after the digest are 3, 0, 0, 0, in the place where a newer
        // image has its format number. The reader has to take them as a length and still find the
        // version and time behind the shortened block.
        ASSERT_TRUE(readInto(*t, legacySnapshot(*t, 3, 1.2f, {}, 1, length))) << length;
        EXPECT_EQ(t->snapshotFormat, 3) << length;
        EXPECT_EQ(t->time, 2.5f) << length;
    }

    // The same format-1 image on a table with another id byte.
    auto other = started(fullTableText(), 0, 3);
    EXPECT_FALSE(readInto(*other, legacySnapshot(*other, 1, 1.0f, {}, 11)));
}

// ---- Permanent storage

namespace {
// Gives the table a "settings" group with one number and one text. The digest is cleared and fed
// the same 17 characters each time, so groups from separate calls agree in layout. Call it before
// startPass(), which is where stored values replace the ones set here.
void defineGroups(GLTable& t, Qd::s64 first, const char* text) {
    PermanentStorageGroup* g = t.permanentStorageGroups().getPermanentStorageGroup(v("settings"));
    g->digest = GLSchemaDigest();
    g->digest.feed("Volume Difficulty", 17);
    g->ensureValueCount(2);
    g->values[0] = BookingValue(first);
    GLUcs2 u;
    u.assignText(text);
    g->values[1] = BookingValue(u);
}
// Needs a group filled by defineGroups(), since the first value is read as a number without a
// check.
Qd::s64 firstValue(GLTable& t) {
    return t.permanentStorageGroups().getPermanentStorageGroup(v("settings"))->values[0].intValue;
}
} // namespace

TEST_F(TableTest, PermanentStorageRoundTripAndRefusals) {
    auto a = make(fullTableText());
    defineGroups(*a, 42, "hard");
    a->startPass();
    ASSERT_TRUE(a->storePermanentData());
    // This reference keeps the good copy alive while the record's storage is swapped for damaged
    // ones below.
    DataBufferRef stored = doubles.game.record.storage;
    ASSERT_TRUE(stored);

    auto b = make(fullTableText());
    // Same layout but other values, so the 42 read after the start has to come from the stored
    // copy.
    defineGroups(*b, 0, "");
    b->startPass();
    EXPECT_EQ(firstValue(*b), 42);

    // A copy cut short, or with a value of unknown kind: refused, the table
    // keeps its values.
    std::vector<Qd::u8> bytes(stored->data, stored->data + stored->length);
    // keep is the number of leading bytes retained and at is the offset of one byte to overwrite
    // with value, where -1 means none. So {40, -1, 0} is a plain cut to 40 bytes, and
    // {bytes.size(), 34, 9} keeps the length and changes byte 34.
    struct Damage {
        size_t keep;
        int at;
        Qd::u8 value;
    } damages[] = {{bytes.size() - 1, -1, 0}, {40, -1, 0}, {bytes.size(), 34, 9}, {bytes.size(), 5, 0xEE}};
    for (const Damage& d : damages) {
        std::vector<Qd::u8> copy(bytes.begin(), bytes.begin() + static_cast<long>(d.keep));
        if (d.at >= 0)
            copy[static_cast<size_t>(d.at)] = d.value;
        DataBufferRef damaged(new DataBuffer(static_cast<Qd::u32>(copy.size())));
        std::memcpy(damaged->data, copy.data(), copy.size());
        doubles.game.record.storage = damaged;
        auto c = make(fullTableText());
        defineGroups(*c, 7, "easy");
        c->startPass();
        EXPECT_EQ(firstValue(*c), 7) << "damage at " << d.at << " keep " << d.keep;
    }

    // A store that does not fit the block fails and keeps the stored copy.
    doubles.game.record.storage = stored;
    PermanentStorageGroup* g = a->permanentStorageGroups().getPermanentStorageGroup(v("settings"));
    GLUcs2 longText;
    longText.assignText(std::string(255, 'x').c_str());
    // 1000 texts of 255 characters come to 255000 characters, far more than the block takes.
    g->ensureValueCount(1000);
    for (Qd::s32 i = 0; i < g->values.count(); ++i)
        g->values[i] = BookingValue(longText);
    EXPECT_FALSE(a->storePermanentData());
    // Compares the pointers, so the record has to hold the very same block and not a rewritten
    // one.
    EXPECT_EQ(doubles.game.record.storage.get(), stored.get());
}

// The doubles' fixture gives the type registry back as it found it: the
// program's own types answer their names again, and the demo, played in the
// same process after it, reaches its game over.
TEST(TableDoubleTypesAfter, TheDemoPlaysWithTheProgramTypes) {
    GLTypeMap& map = GLTypeMap::instance();
    const GLStr ballManager = GLStr::fromText("BallManager");
    const GLTypeDescriptor* standIn = nullptr;
    {
        TableDoubleTypes doubles;
        standIn = map.findExact(ballManager);
        EXPECT_EQ(standIn, DoubleBallManager::getType());
    }
    const GLTypeDescriptor* real = map.findExact(ballManager);
    ASSERT_NE(real, nullptr) << "no ball manager type after the doubles";
    EXPECT_NE(real, standIn);

    const std::string demo = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
    // The registry checks stand before this line because they need no game data; the replay below
    // does.
    KV_NEEDS_GAME_DATA(demo + ".qdp");
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt", std::ios::binary);
    std::stringstream script;
    script << in.rdbuf();
    std::vector<TableScriptEvent> events;
    std::string error;
    ASSERT_TRUE(glParseTableScript(script.str(), events, error)) << error;
    HeadlessRunSides sides;
    TableSession run(&sides);
    ASSERT_TRUE(run.open(demo, error)) << error;
    run.setEvents(events);
    // Runs 32 frames past the expected game over at frame 10999, so a second report in that span
    // would be caught by the count. The exact frame and score make the replay sensitive to small
    // changes in play.
    run.runTo(11031);
    ASSERT_EQ(run.reports().size(), 1u);
    EXPECT_EQ(run.reports()[0], "game over at frame 10999: score 5840");
}
