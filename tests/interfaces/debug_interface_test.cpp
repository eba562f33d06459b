// The table debug interface: pause, god mode and speed on the table, and the
// debug save in the working directory: a load continues the run as the
// saved table would have, a state too large for the save is refused with
// no file written, and a damaged or oversized file is not taken.
#include "tests/interfaces/interfaces_support.h"

#include "logic/blocks/number_variable.h"
#include "table/interfaces/debug_interface.h"
#include "table/interfaces/high_scores.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

std::string debugLogic() {
    return interfaceLogic({"TableDebugInterface", "IntNumber", "DefaultHighScoreTable", "DotMatrixHandler"},
                          R"(    dbg = create(0, "dbg")
    n = create(1, "n")
    defaults = create(2, "defaults")
    dmd = create(3, "dmd")
    n.Number = 5
)");
}

// Runs in a fresh working directory.
class DebugInterface : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv_debug_save_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        t = std::make_unique<InterfaceTable>(debugLogic());
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        t->start();
        dbg = t->as<TableDebugInterface>("dbg");
        ASSERT_NE(dbg, nullptr);
    }
    void TearDown() override {
        t.reset();
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    std::vector<Qd::u8> snapshot() {
        DataBufferRef buffer(new DataBuffer(GLTable::PlayTableStateCapacity));
        DataBufferStream out(buffer.get());
        EXPECT_TRUE(t->table().writeSnapshot(out));
        return std::vector<Qd::u8>(buffer->data, buffer->data + out.position);
    }
    static std::vector<char> file() {
        std::ifstream in(TableDebugInterface::SaveFile, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir, old;
    std::unique_ptr<InterfaceTable> t;
    TableDebugInterface* dbg = nullptr;
};

TEST_F(DebugInterface, FlagsAndSpeed) {
    GLTable& table = t->table();
    bool on = true;
    t->call("dbg", "setGodMode", &on);
    EXPECT_EQ(table.godMode, 1);
    EXPECT_TRUE(table.queryFlag(GLStr::fromText("GodMode")));
    t->call("dbg", "toggleGodMode");
    EXPECT_EQ(table.godMode, 0);
    t->call("dbg", "pauseToggle");
    EXPECT_EQ(table.physicsHold, 1);
    t->frames(1);
    EXPECT_EQ(t->play().physicsPause, 1);
    t->call("dbg", "pauseToggle");
    EXPECT_EQ(table.physicsHold, 0);
    t->call("dbg", "setPause", &on);
    EXPECT_EQ(table.physicsHold, 1);
    t->callFloat("dbg", "setSpeed", 0.5f);
    EXPECT_EQ(table.timeScale, 0.5f);
    table.resetPass();
    EXPECT_EQ(table.timeScale, 1.0f);
    // The named no-ops change nothing.
    const std::vector<Qd::u8> before = snapshot();
    t->call("dbg", "dump");
    t->callInt("dbg", "OMG", 3);
    t->call("dbg", "reloadGL");
    t->call("dbg", "reloadGL_and_LoadLastSave");
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(std::filesystem::exists(TableDebugInterface::SaveFile));
}

TEST_F(DebugInterface, LoadContinuesAsTheSavedTable) {
    t->call("dmd", "On");
    t->call("dmd", "DMD_size_Small");
    t->frames(3);
    t->call("dbg", "debugSave");
    const std::vector<char> saved = file();
    ASSERT_FALSE(saved.empty());
    EXPECT_LE(saved.size(), GLTable::PlayTableStateCapacity);
    t->frames(20);
    const std::vector<Qd::u8> uninterrupted = snapshot();
    // Changed, then loaded back and run as far.
    t->callInt("n", "set", 99);
    t->call("dmd", "Off");
    t->frames(7);
    ASSERT_TRUE(dbg->debugLoad()) << t->table().snapshotRefusal();
    EXPECT_EQ(t->play().dotMatrixSize, 1);
    t->frames(20);
    EXPECT_EQ(snapshot(), uninterrupted);
}

TEST_F(DebugInterface, StateTooLargeIsRefusedAndNoFileWritten) {
    // The play table's state fits its own buffer; with the logic's and the
    // header the table state is 10 bytes larger than the save.
    const Qd::u32 over = GLTable::PlayTableStateCapacity - static_cast<Qd::u32>(snapshot().size()) + 10;
    t->play().extraStateBytes = over;
    EXPECT_FALSE(dbg->debugSave());
    EXPECT_FALSE(std::filesystem::exists(TableDebugInterface::SaveFile));
    // An earlier save stays as it was.
    t->play().extraStateBytes = 0;
    ASSERT_TRUE(dbg->debugSave());
    const std::vector<char> good = file();
    t->play().extraStateBytes = over;
    EXPECT_FALSE(dbg->debugSave());
    EXPECT_EQ(file(), good);
    EXPECT_FALSE(std::filesystem::exists(std::string(TableDebugInterface::SaveFile) + ".part"));
}

TEST_F(DebugInterface, DamagedFilesAreNotTaken) {
    // No file: nothing happens.
    t->callInt("n", "set", 42);
    EXPECT_FALSE(dbg->debugLoad());
    EXPECT_EQ(t->as<IntNumber>("n")->Number, 42);
    ASSERT_TRUE(dbg->debugSave());
    const std::vector<char> whole = file();
    struct Case {
        const char* what;
        std::vector<char> bytes;
    } cases[] = {
        {"cut short", std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))},
        {"empty", {}},
        {"digest changed", whole},
        {"larger than a save", std::vector<char>(GLTable::PlayTableStateCapacity + 1, 0)},
    };
    cases[2].bytes[0] = static_cast<char>(cases[2].bytes[0] ^ 0x5A);
    for (const Case& c : cases) {
        std::ofstream(TableDebugInterface::SaveFile, std::ios::binary).write(c.bytes.data(),
                                                                              static_cast<long>(c.bytes.size()));
        EXPECT_FALSE(dbg->debugLoad()) << c.what;
    }
}

} // namespace
