// The autosave cycle over files in memory: nothing before the handler is
// asked, one step at a time, the running game written (or the autosave
// deleted when no game is worth keeping), read back for the resume, and a
// damaged or truncated autosave refused and moved aside whole.
#include "tests/support/wait_for.h"
#include "game/meta/autosave.h"
#include "game/meta/save_exit.h"
#include "game/meta/saved_game.h"
#include "game/meta/user_profile.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "tests/platform/memory_remote_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace Qd;
using namespace PlatformLib;

namespace autosavetest {

// Runs the handler's autosave writer and reader as processes against an in-memory store, with the
// test thread pumping the process manager. Flow stands in for the running table and supplies the
// snapshot and the conditions that decide between writing and deleting. Handler wraps one write or
// read together with the wait for its end. HasSavedTableState has to be called before an autosave
// step does anything, so the tests that write call it first.
const char* kAutoSave = "SAVEGAMES/AUTOSAVE/TABLE.DAT";

BlobKey keyOf(u8 first)
{
    BlobKey k;
    for (int i = 0; i < 16; ++i)
        k.bytes[i] = static_cast<u8>(first * 11 + i);
    return k;
}

// Each byte is (i * 5 + seed) modulo 256, so seeds 1 and 9 differ at every index: 1, 6, 11 against
// 9, 14, 19. A mix-up of two snapshots therefore shows in the content as well as in the length.
std::vector<u8> stateOf(size_t n, u8 seed = 1)
{
    std::vector<u8> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<u8>(i * 5 + seed);
    return s;
}

void pumpUntil(const std::function<bool()>& done)
{
    // Processes advance only through this Update; the short sleep gives other threads time between
    // steps.
    kvtest::stepUntil(done, [&] {
        PPlatform::Instance()->GetProcessManager().Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
}

// A null process counts as ended, so waiting on a writer or reader that was not started does not
// hang.
bool ended(const Process* p) { return !p || p->GetState() == Process::StateFinished; }

// The running table play flow as the autosave reads it.
struct Flow : SaveExitPlayFlow {
    // The defaults describe a game worth saving: table ready, game not over, no menu open. Cases
    // switch off what they need.
    bool ready = true, over = false;
    s32 menu = 0;
    // Empty stands for no kept snapshot.
    std::vector<u8> kept;
    size_t stateSize = 300;
    bool writeSnapshot(std::vector<u8>& out, std::string&) override
    {
        out = stateOf(stateSize);
        return true;
    }
    std::vector<u8> keptSnapshot() override { return kept; }
    s32 tableId() override { return 7; }
    s64 highestScore() override { return 1000; }
    bool gameOver() override { return over; }
    s32 menuInputMode() override { return menu; }
    bool tableReady() override { return ready; }
    std::string saveFolder() override { return "demo"; }
    RemoteFiles* saveFiles() override { return nullptr; }
    void exitToMainMenu() override {}
};

struct Handler : SaveGameHandler {
    // Every Handler gets the same key, so one instance can open what another wrote.
    Handler() { setKeys(keyOf(4), nullptr); }
    // One autosave step run to its end, the pending saves back to before.
    void autoSave(RemoteFiles* files, SaveExitPlayFlow* flow)
    {
        const s32 before = pendingSaveCount();
        AutoSave(files, flow);
        // Checked before pumping, because the pump lets the write end and the count drop again.
        if (autoSaveWriter()) {
            EXPECT_EQ(pendingSaveCount(), before + 1) << "a write counts as a pending save";
        }
        // Waits for the count as well as the process; without a writer, the count alone decides.
        pumpUntil([&] { return ended(autoSaveWriter()) && pendingSaveCount() == before; });
        EXPECT_EQ(pendingSaveCount(), before);
    }
    void readAutoSave(RemoteFiles* files)
    {
        ReadAutoSave(files);
        pumpUntil([&] { return ended(autoSaveReader()); });
    }
};


TEST(AutoSave, NothingHappensUntilTheHandlerIsAskedAndOneStepRunsAtATime)
{
    MemoryRemoteFiles files;
    Flow flow;
    Handler h;
    h.AutoSave(&files, &flow);
    EXPECT_FALSE(h.autoSaveWriter()) << "not asked yet";
    // This query opens the cycle: the AutoSave call above left no writer, the same call below
    // starts one.
    EXPECT_FALSE(h.HasSavedTableState());
    EXPECT_TRUE(h.Asked());

    h.AutoSave(&files, &flow);
    const SteamSFIOProcess* first = h.autoSaveWriter();
    ASSERT_TRUE(first);
    // Nothing is pumped since the last call, so the first write is still running here.
    h.AutoSave(&files, &flow);
    EXPECT_EQ(h.autoSaveWriter(), first) << "the running write is not followed by another";
    pumpUntil([&] { return ended(h.autoSaveWriter()); });
    EXPECT_EQ(files.files.count(kAutoSave), 1u);

    // A read under way holds the cycle too.
    files.setHoldReads(true);
    h.ReadAutoSave(&files);
    // Waits until the store has really begun the read, so the next AutoSave meets one in progress.
    pumpUntil([&] { return files.readsBegun() > 0; });
    h.AutoSave(&files, &flow);
    // The first writer has already ended, so only the held read can be keeping a new one from
    // starting.
    EXPECT_EQ(h.autoSaveWriter(), first);
    files.setHoldReads(false);
    pumpUntil([&] { return ended(h.autoSaveReader()); });
    h.AutoSave(&files, &flow);
    EXPECT_NE(h.autoSaveWriter(), first);
    pumpUntil([&] { return ended(h.autoSaveWriter()); });
}

TEST(AutoSave, TheRunningGameIsWrittenElseTheAutoSaveIsDeleted)
{
    // A kept snapshot outweighs game over and an open menu (fourth case), but not a table that
    // isn't ready: the fifth case has one and the file is still deleted.
    struct Case {
        const char* what;
        bool flow, ready, over;
        s32 menu;
        bool kept, written;
    } cases[] = {
        {"a game in play", true, true, false, 0, false, true},
        {"the game is over", true, true, true, 0, false, false},
        {"the operator menu is open", true, true, false, 2, false, false},
        {"a kept snapshot of a game over", true, true, true, 2, true, true},
        {"a flow object is being loaded", true, false, false, 0, true, false},
        {"no table play flow runs", false, true, false, 0, false, false},
    };
    for (const Case& c : cases) {
        MemoryRemoteFiles files;
        // Without an older file, a count of 0 would not prove a deletion.
        files.files[kAutoSave] = {1, 2, 3}; // an older autosave
        Flow flow;
        flow.ready = c.ready;
        flow.over = c.over;
        flow.menu = c.menu;
        if (c.kept)
            flow.kept = stateOf(120, 9);
        Handler h;
        // Stays false although a file is stored: the query alone does not load it.
        EXPECT_FALSE(h.HasSavedTableState());
        h.autoSave(&files, c.flow ? &flow : nullptr);
        ASSERT_EQ(files.files.count(kAutoSave), c.written ? 1u : 0u) << c.what;
        if (!c.written)
            continue;
        DataBufferRef stored(new DataBuffer(static_cast<u32>(files.files[kAutoSave].size())));
        std::copy(files.files[kAutoSave].begin(), files.files[kAutoSave].end(), stored->data);
        // Starts at a value other than 7, so the id must come from the opened save.
        s32 id = -1;
        DataBufferRef opened = h.OpenSavedTable(stored.get(), id);
        ASSERT_TRUE(opened) << c.what << ": the saved game's own form";
        EXPECT_EQ(id, 7);
        EXPECT_EQ(std::vector<u8>(opened->data, opened->data + opened->length), c.kept ? stateOf(120, 9) : stateOf(300))
            << c.what;
    }
    // Storage unavailable: the step ends, failed, and nothing stays pending.
    Flow flow;
    Handler h;
    h.HasSavedTableState();
    // With no store the writer still exists afterwards and carries the error code.
    h.autoSave(nullptr, &flow);
    ASSERT_TRUE(h.autoSaveWriter());
    EXPECT_EQ(h.autoSaveWriter()->ErrorCode(), SaveFileStorageFailed);
}

TEST(AutoSave, AnAutoSaveIsReadBackForTheResumeAndStaysStored)
{
    MemoryRemoteFiles files;
    Flow flow;
    {
        // The writing handler is gone before the read, so the state can only come from the stored
        // file.
        Handler writer;
        writer.HasSavedTableState();
        writer.autoSave(&files, &flow);
    }
    ASSERT_EQ(files.files.count(kAutoSave), 1u);
    const std::vector<u8> written = files.files[kAutoSave];

    Handler h;
    files.setHoldReads(true);
    h.ReadAutoSave(&files);
    pumpUntil([&] { return files.readsBegun() > 0; });
    // Asking during a read must answer false without discarding the reader.
    EXPECT_FALSE(h.HasSavedTableState()) << "the read is under way";
    EXPECT_TRUE(h.autoSaveReader()) << "and is not dropped";
    files.setHoldReads(false);
    pumpUntil([&] { return ended(h.autoSaveReader()); });

    DataBufferRef state;
    s32 id = 0;
    // Taking the result clears the reader, while the handler keeps the state until
    // ReleaseSavedTableState.
    ASSERT_TRUE(h.GetSavedTableState(state, id));
    EXPECT_EQ(id, 7);
    EXPECT_EQ(std::vector<u8>(state->data, state->data + state->length), stateOf(300));
    EXPECT_FALSE(h.autoSaveReader()) << "the read's result is taken once";
    EXPECT_TRUE(h.HasSavedTableState()) << "and held for the resume";
    EXPECT_EQ(files.files[kAutoSave], written) << "the read deletes nothing";
    h.ReleaseSavedTableState();
    EXPECT_FALSE(h.HasSavedTableState());

    // No autosave stored: nothing held, nothing moved.
    MemoryRemoteFiles none;
    Handler empty;
    empty.readAutoSave(&none);
    EXPECT_FALSE(empty.HasSavedTableState());
    EXPECT_FALSE(empty.autoSaveAside());
    EXPECT_TRUE(none.files.empty());
}

TEST(AutoSave, ADamagedOrTruncatedAutoSaveIsRefusedAndMovedAsideWhole)
{
    MemoryRemoteFiles source;
    Flow flow;
    {
        Handler writer;
        writer.HasSavedTableState();
        writer.autoSave(&source, &flow);
    }
    const std::vector<u8> good = source.files[kAutoSave];
    std::vector<u8> flipped = good;
    // Flips a single bit and keeps the length, so only a check of the content can notice it; the
    // other two variants are shortened, one to 100 bytes, one by its last 16.
    flipped[70] ^= 0x10;
    std::vector<u8> truncated(good.begin(), good.begin() + 100);
    std::vector<u8> cut16(good.begin(), good.end() - 16);
    for (const std::vector<u8>& bad : {flipped, truncated, cut16}) {
        MemoryRemoteFiles files;
        files.files[kAutoSave] = bad;
        Handler h;
        h.readAutoSave(&files);
        DataBufferRef state;
        s32 id = 0;
        EXPECT_FALSE(h.GetSavedTableState(state, id)) << bad.size();
        EXPECT_FALSE(state);
        ASSERT_TRUE(h.autoSaveAside()) << bad.size();
        // Moving the file aside is a process of its own, so it needs a second wait after the read.
        pumpUntil([&] { return h.autoSaveAside()->IsFinished(); });
        EXPECT_EQ(files.files.count(kAutoSave), 0u) << bad.size();
        ASSERT_EQ(files.files.count(std::string(kAutoSave) + ".damaged"), 1u) << bad.size();
        EXPECT_EQ(files.files[std::string(kAutoSave) + ".damaged"], bad) << "moved whole";
        EXPECT_FALSE(h.HasSavedTableState());
    }
}

} // namespace autosavetest
