// The table's sorted tables: finished-clip listeners by clip, then kind
// (mechanisms 10, buttons 20, controllers 50), then registration; full-width
// clip keys; the event index; the active display interfaces by priority.
#include "tests/interfaces/interfaces_support.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Appends its name to a log shared by the listeners of a test, so one string comparison checks
// both who was called and in what order.
class Listener : public GLAnimFinishedTarget {
public:
    Listener(std::string* log, std::string name) : log_(log), name_(std::move(name)) {}
    bool waiting = true;
    bool wantsNotification() override { return waiting; }
    void notifyFinished(Qd::s32) override { *log_ += name_ + " "; }

private:
    std::string* log_;
    std::string name_;
};

class Display : public GLTableDisplayInterface {
public:
    explicit Display(Qd::s32 p) : p_(p) {}
    Qd::s32 priority() const override { return p_; }

private:
    Qd::s32 p_;
};

class SortedTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests work on the table's own lists, so one object is enough to get a loaded table.
        // EventIndex uses it as a real target.
        t = std::make_unique<InterfaceTable>(interfaceLogic({"Timer"}, "    a = create(0, \"a\")\n"));
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
    }
    std::unique_ptr<InterfaceTable> t;
};

TEST_F(SortedTablesTest, ListenersOfAClipByKindThenRegistration) {
    std::string log;
    // Only the addresses of these elements matter; they serve as distinct clip keys.
    const int clips[3] = {};
    const void* clip = &clips[1];
    Listener controller(&log, "controller"), button(&log, "button"), mechA(&log, "mechA"), mechB(&log, "mechB"),
        other(&log, "other"), idle(&log, "idle");
    // Registered between mechA and mechB under the same key. It must be passed over without ending
    // the walk, or mechB would be missing from the log.
    idle.waiting = false;
    MechaList& list = t->table().mechaList();
    // The kinds go in as 50, 20, 10, the reverse of the expected call order, so insertion order
    // alone cannot pass.
    list.insert(MechaListKey{clip, 50}, &controller);
    list.insert(MechaListKey{&clips[2], 10}, &other);
    list.insert(MechaListKey{clip, 20}, &button);
    list.insert(MechaListKey{clip, 10}, &mechA);
    list.insert(MechaListKey{clip, 10}, &idle);
    list.insert(MechaListKey{clip, 10}, &mechB);
    // Repeating the call shows that a notification neither removes listeners nor changes their
    // order.
    for (int round = 0; round < 3; ++round) {
        log.clear();
        list.notifyFinished(clip);
        EXPECT_EQ(log, "mechA mechB button controller ") << round;
    }
    // A clip between two registered ones has no listeners.
    log.clear();
    list.notifyFinished(&clips[0]);
    EXPECT_EQ(log, "");
    list.release();
    list.notifyFinished(clip);
    EXPECT_EQ(log, "");
}

// Clip players whose addresses agree in their low 32 bits are told apart.
TEST_F(SortedTablesTest, ClipKeysAreFullWidth) {
    if (sizeof(void*) < 8)
        GTEST_SKIP() << "32-bit addresses";
    std::string log;
    Listener low(&log, "low"), high(&log, "high");
    // Both addresses end in 0x00001000 and differ only above bit 31. With keys cut to 32 bits they
    // would be equal, and the two listeners could not be told apart. The addresses are made up, so
    // the list may compare them but not read through them.
    const void* a = reinterpret_cast<const void*>(std::uintptr_t{0x100001000});
    const void* b = reinterpret_cast<const void*>(std::uintptr_t{0x200001000});
    MechaList& list = t->table().mechaList();
    list.insert(MechaListKey{b, 10}, &high);
    list.insert(MechaListKey{a, 10}, &low);
    list.notifyFinished(a);
    EXPECT_EQ(log, "low ");
    log.clear();
    list.notifyFinished(b);
    EXPECT_EQ(log, "high ");
    // The listeners are locals and die before the fixture's table, so the list has to let go of
    // them here.
    list.release();
}

TEST_F(SortedTablesTest, EventIndex) {
    GLTable& table = t->table();
    GLTarget* a = t->object("a");
    int marks[3];
    // These targets are bare addresses with no object behind them. The index may store and return
    // them but must not call them.
    auto* first = reinterpret_cast<GLTarget*>(&marks[0]);
    auto* second = reinterpret_cast<GLTarget*>(&marks[1]);
    table.addEvent(GLStr::fromText("zeta"), first);
    table.addEvent(GLStr::fromText("alpha"), a);
    table.addEvent(GLStr::fromText("twice"), first);
    table.addEvent(GLStr::fromText("twice"), second);
    EXPECT_EQ(table.findEvent(GLStr::fromText("alpha")), a);
    EXPECT_EQ(table.findEvent(GLStr::fromText("zeta")), first);
    GLTarget* twice = table.findEvent(GLStr::fromText("twice"));
    // For a name added twice either target is accepted; callers cannot count on the first or the
    // last one winning.
    EXPECT_TRUE(twice == first || twice == second);
    EXPECT_EQ(table.findEvent(GLStr::fromText("missing")), nullptr);
}

TEST_F(SortedTablesTest, DisplayInterfacesHighestPriorityFirst) {
    GLTable& table = t->table();
    Display d5(5), d9(9), d1(1), e5(5);
    // Activated as 5, 1, 9, 5 and expected as 9, 5, 5, 1.
    for (Display* d : {&d5, &d1, &d9, &e5})
        table.activateDisplayInterface(d);
    // Activating a listed interface moves it instead of listing it twice.
    table.activateDisplayInterface(&d1);
    const GLArray<GLTableDisplayInterface*>& list = table.activeDisplays();
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list[0], &d9);
    // Only the priority is checked for the two equal entries, so their order between themselves is
    // left open.
    EXPECT_EQ(list[1]->priority(), 5);
    EXPECT_EQ(list[2]->priority(), 5);
    EXPECT_EQ(list[3], &d1);
}

} // namespace

// Debug texts: the record's address and the kind, and the listener's address,
// in hexadecimal at least eight digits wide.
TEST_F(SortedTablesTest, MechaListDebugTexts) {
    MechaList& list = t->table().mechaList();
    const void* record = reinterpret_cast<const void*>(std::uintptr_t{0xAB12});
    auto* listener = reinterpret_cast<GLAnimFinishedTarget*>(std::uintptr_t{0x1000F0});
    EXPECT_TRUE(list.keyText(MechaListKey{record, 50}).equalsText("0x0000AB12:50"));
    // The kind is printed as a signed decimal, and a null record still gets its eight zeros.
    EXPECT_TRUE(list.keyText(MechaListKey{nullptr, -1}).equalsText("0x00000000:-1"));
    EXPECT_TRUE(list.valueText(listener).equalsText("0x001000F0"));
    if (sizeof(void*) == 8) {
        const void* wide = reinterpret_cast<const void*>(std::uintptr_t{0x100001000});
        // Nine digits come out here: eight is the least width and not a limit.
        EXPECT_TRUE(list.keyText(MechaListKey{wide, 10}).equalsText("0x100001000:10")) << "no address bits are dropped";
    }
}
