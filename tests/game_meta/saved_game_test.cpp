// Saved games in progress: the sealed file's layout, damaged and foreign
// files refused, the legacy form, the saved-state bound, and the load and
// save-and-exit processes over files in memory with scripted boxes.
#include "tests/support/wait_for.h"
#include "engine/core/aes.h"
#include "game/meta/save_exit.h"
#include "game/meta/saved_game.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "tests/platform/memory_remote_files.h"
#include "tests/support/temp_folder.h"
#include "os/online/online.h"
#include "platform/online_remote_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sqlite3.h>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

using namespace Qd;
using namespace PlatformLib;

namespace {

// Checks that a saved game comes back byte for byte or is refused, and that its file is kept,
// deleted or moved aside as the outcome demands. The first tests call SaveGameHandler directly on
// sealed or hand-built files. The later ones run the load and save-and-exit processes by pumping
// the shared process manager, while Boxes answers their questions and Flow logs what they ask of
// the game. The handler is a singleton, so the keys must be installed before anything is sealed or
// opened.
BlobKey key(u8 first)
{
    BlobKey k;
    // The bytes run from 39 to 54 for key(3) and from 117 to 132 for key(9), so the current and
    // the legacy key differ in every byte.
    for (int i = 0; i < 16; ++i)
        k.bytes[i] = static_cast<u8>(first * 13 + i);
    return k;
}

// Built first in each test here: key(3) becomes the current key and key(9) the legacy one. There
// is no destructor, so the keys stay installed in the handler after the test.
struct Keys {
    Keys()
    {
        const BlobKey legacy = key(9);
        SaveGameHandler::Instance().setKeys(key(3), &legacy);
    }
};

// Gives 1, 8, 15 and so on, modulo 256. As 7 is odd, the pattern repeats only after 256 bytes, so
// a state that is shifted or cut by a few bytes does not compare equal.
std::vector<u8> stateOf(size_t n)
{
    std::vector<u8> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<u8>(i * 7 + 1);
    return s;
}

DataBufferRef bufferOf(const std::vector<u8>& bytes)
{
    DataBufferRef b(new DataBuffer(static_cast<u32>(bytes.size())));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    // The empty saved game of the load test comes through here.
    if (!bytes.empty())
        std::memcpy(b->data, bytes.data(), bytes.size());
    return b;
}

std::vector<u8> bytesOf(const DataBuffer& b) { return std::vector<u8>(b.data, b.data + b.length); }

// The casts to u32 come before the shifts because a u8 promotes to int, and a first byte of 0x80
// or more shifted left by 24 would not fit one.
u32 big32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

// Builds the legacy form by hand: 16 zero bytes, the id at 16, a 64-bit check at 20 and the state
// from 28, numbers with the high byte first, all encrypted under key(9). Nothing is padded here,
// so 28 plus the state's size must be a multiple of 16; a 100-byte state gives 128.
std::vector<u8> legacyFile(s32 id, const std::vector<u8>& state)
{
    std::vector<u8> f(28 + state.size());
    // Taken over the plain state alone, before encryption; the id is not part of it.
    const u64 check = legacySavedTableCheck(state.data(), state.size());
    for (int i = 0; i < 4; ++i) {
        f[16 + i] = static_cast<u8>(u32(id) >> (24 - 8 * i));
        f[20 + i] = static_cast<u8>(check >> (56 - 8 * i));
        f[24 + i] = static_cast<u8>(check >> (24 - 8 * i));
    }
    std::copy(state.begin(), state.end(), f.begin() + 28);
    const BlobKey legacy = key(9);
    qdAes128CbcEncrypt(legacy.bytes, static_cast<u32>(f.size()), f.data());
    return f;
}

} // namespace

TEST(SavedGame, TheSealedFileHoldsDigestLengthIdAndState)
{
    Keys keys;
    const std::vector<u8> state = stateOf(1000);
    DataBufferRef sealed = SaveGameHandler::Instance().SealSavedTable(7, state.data(), 1000);
    ASSERT_TRUE(sealed);
    // The state starts at byte 56, and 56 + 1000 = 1056 is already 66 blocks of 16, so the file
    // needs no padding.
    ASSERT_EQ(sealed->length, 1056);
    std::vector<u8> plain = bytesOf(*sealed.get());
    const BlobKey k = key(3);
    // The fields and the digest can only be looked at in the plain bytes, so a copy is decrypted
    // in place and sealed stays intact for the opens further down.
    qdAes128CbcDecrypt(k.bytes, static_cast<u32>(plain.size()), plain.data());
    EXPECT_EQ(big32(plain.data() + 48), 1056u);
    EXPECT_EQ(big32(plain.data() + 52), 7u);
    EXPECT_TRUE(std::equal(state.begin(), state.end(), plain.begin() + 56));
    DataBuffer view(plain.data(), static_cast<u32>(plain.size()));
    EXPECT_TRUE(VerifyDigest(view)) << "the digest covers bytes 32 to 1055";

    // The id goes in as the table expected and comes back as the one stored. 7 matches, -1 accepts
    // any table, and 8 is refused although the file is undamaged.
    s32 id = 7;
    DataBufferRef opened = SaveGameHandler::Instance().OpenSavedTable(sealed.get(), id);
    ASSERT_TRUE(opened);
    EXPECT_EQ(bytesOf(*opened.get()), state);
    id = -1;
    EXPECT_TRUE(SaveGameHandler::Instance().OpenSavedTable(sealed.get(), id));
    EXPECT_EQ(id, 7) << "any id: the stored one comes back";
    id = 8;
    std::string why;
    EXPECT_FALSE(SaveGameHandler::Instance().OpenSavedTable(sealed.get(), id, &why));
    EXPECT_NE(why.find("table 7, not of table 8"), std::string::npos) << why;
}

TEST(SavedGame, EveryDamagedCopyIsRefusedWithAReason)
{
    Keys keys;
    const std::vector<u8> state = stateOf(777);
    DataBufferRef sealed = SaveGameHandler::Instance().SealSavedTable(7, state.data(), 777);
    const std::vector<u8> good = bytesOf(*sealed.get());
    // The fixed seed makes the same 200 copies in every run, so the copy number in a failure
    // message is enough to find the damage again.
    std::mt19937 rng(72);
    for (int n = 0; n < 200; ++n) {
        std::vector<u8> f = good;
        // Each kind of damage gets 40 of the 200 copies: one flipped bit, a cut, 16 inserted
        // bytes, two swapped bytes, and a run of 16 overwritten bytes.
        switch (n % 5) {
        case 0: f[rng() % f.size()] ^= static_cast<u8>(1u << (rng() % 8)); break;
        // The remainder is at most one less than the size, so the copy is shorter every time, down
        // to empty.
        case 1: f.resize(rng() % f.size()); break;
        // Inserting exactly 16 bytes keeps the size a multiple of the cipher block, so a test of
        // the size's evenness alone would let this copy pass.
        case 2: f.insert(f.begin() + static_cast<std::ptrdiff_t>(rng() % f.size()), 16, static_cast<u8>(rng())); break;
        // The two bytes swapped may be equal, which would leave a good file that rightly opens.
        // The comparison catches that and flips a bit instead; the next case does the same for
        // random bytes that happen to match.
        case 3: std::swap(f[rng() % 64], f[64 + rng() % (f.size() - 64)]); if (f == good) f[0] ^= 1; break;
        case 4: for (int i = 0; i < 16; ++i) f[(n * 16 + i) % f.size()] = static_cast<u8>(rng()); if (f == good) f[1] ^= 2; break;
        }
        s32 id = 7;
        std::string why;
        DataBufferRef b = bufferOf(f);
        EXPECT_FALSE(SaveGameHandler::Instance().OpenSavedTable(b.get(), id, &why)) << "copy " << n;
        EXPECT_FALSE(why.empty()) << "copy " << n;
    }
    // Short and uneven files.
    for (size_t n : {0u, 48u, 64u, 100u}) {
        s32 id = 7;
        std::string why;
        // 0 bytes hold nothing, 48 stop just before the length field, 64 hold length and id but
        // only 8 bytes of state, and 100 is not a multiple of 16. The min keeps the end iterator
        // inside good.
        std::vector<u8> f(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(std::min(n, good.size())));
        DataBufferRef b = bufferOf(f);
        EXPECT_FALSE(SaveGameHandler::Instance().OpenSavedTable(b.get(), id, &why)) << n;
        EXPECT_FALSE(why.empty()) << n;
    }
}

TEST(SavedGame, AStoredLengthBeforeTheTableIdIsRefused)
{
    Keys keys;
    // A blob whose stored length (52) ends before the id: sealed by hand.
    auto* blob = new WriteBuffer(64);
    DataBufferRef ref(blob);
    // Nothing is written between begin and finish, so the blob has a valid digest and a length but
    // no id.
    BeginSecureBlob(*blob);
    FinishSecureBlob(*blob, key(3));
    // With -1 any table is accepted, so the refusal cannot come from a mismatched id and must come
    // from the length.
    s32 id = -1;
    std::string why;
    EXPECT_FALSE(SaveGameHandler::Instance().OpenSavedTable(ref.get(), id, &why));
    EXPECT_EQ(why, "the saved game ends before its table id");
}

TEST(SavedGame, LegacyFilesOpenForTheirOwnTableOnly)
{
    Keys keys;
    const std::vector<u8> state = stateOf(100);
    // Here -1 is no wildcard, unlike in the sealed form: a legacy file stored for table 7 is
    // refused when -1 is expected, and -1 matches only a file that itself stores -1.
    struct Case {
        s32 stored, expected;
        bool opens;
    } cases[] = {{7, 7, true}, {7, 8, false}, {7, -1, false}, {-1, -1, true}};
    for (const Case& c : cases) {
        DataBufferRef f = bufferOf(legacyFile(c.stored, state));
        s32 id = c.expected;
        DataBufferRef opened = SaveGameHandler::Instance().OpenSavedTable(f.get(), id);
        EXPECT_EQ(bool(opened), c.opens) << c.stored << " " << c.expected;
        if (opened) {
            EXPECT_EQ(bytesOf(*opened.get()), state);
        }
        EXPECT_EQ(id, c.expected) << "the legacy form leaves the id alone";
    }
    std::vector<u8> damaged = legacyFile(7, state);
    // Byte 40 lies in the encrypted block 32 to 47, so after decryption state bytes 4 to 19 are
    // garbled and one bit of state byte 28 is flipped. The id at 16 to 19 still reads 7, which
    // leaves the check over the state to refuse the file.
    damaged[40] ^= 4;
    DataBufferRef f = bufferOf(damaged);
    s32 id = 7;
    EXPECT_FALSE(SaveGameHandler::Instance().OpenSavedTable(f.get(), id));
}

namespace {

// Hands BuildSavedTable a snapshot of any chosen size and notes whether the permanent data was
// stored.
struct Source : SavedTableSource {
    size_t size = 1000;
    bool stored = false;
    void storePermanentData() override { stored = true; }
    bool writeSnapshot(std::vector<u8>& out, std::string&) override
    {
        out = stateOf(size);
        return true;
    }
    s32 tableId() override { return 7; }
};

} // namespace

TEST(SavedGame, AStateLargerThanTheSavedGameBufferIsRefused)
{
    Keys keys;
    Source s;
    std::string error;
    // The bound applies to the state before the header and the padding are added: 400048 bytes fit
    // although the sealed file is larger, and 400049 are refused.
    s.size = kSavedTableBufferSize;
    DataBufferRef fits = SaveGameHandler::Instance().BuildSavedTable(s, error);
    ASSERT_TRUE(fits) << error;
    EXPECT_TRUE(s.stored) << "the permanent data is stored first";
    EXPECT_EQ(fits->length, roundUp16(kSavedTableBufferSize + kSavedTableHeaderSize));
    s.size = kSavedTableBufferSize + 1;
    EXPECT_FALSE(SaveGameHandler::Instance().BuildSavedTable(s, error));
    EXPECT_EQ(error, "the table's state of 400049 bytes does not fit the 400048-byte saved-game buffer");
}

// ---- The processes

namespace {

ProcessManager& pm() { return PPlatform::Instance()->GetProcessManager(); }

// Pumps the processes until done, at most 30 s by the clock.
void pumpUntil(const std::function<bool()>& done)
{
    // The caller is not told when time runs out, so a test that depends on the condition asks for
    // it again in an ASSERT afterwards.
    kvtest::stepUntil(done, [&] {
        pm().Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
}

bool ended(const Process& p) { return p.GetState() == Process::StateFinished; }

// Boxes that answer with a set button and record what was shown.
struct Boxes : MetaBoxes {
    struct Box : MetaBoxProcess {
        Box(const MetaMessageBox& b, s32 answer) : MetaBoxProcess(b), answer(answer) {}
        // A box with wait set has no button to press and stays open until closing is set. Any
        // other box takes the scripted answer and ends at its first update.
        bool Update(double) override
        {
            if (box.wait)
                return closing;
            pressed = answer;
            return true;
        }
        s32 answer;
    };
    // For the continue question, 0 continues the saved game, 1 starts a new one and -1 closes the
    // box without a choice.
    s32 answer = 0;
    std::vector<std::string> shown;
    RCOReference<MetaBoxProcess> open(const MetaMessageBox& b) override
    {
        // Text id and argument are joined by a space, so one string shows both, as in
        // "MSGBOX_NO_CONTINUE NOT_LOCALIZED_YET". Boxes are listed in the order they open.
        shown.push_back(b.textId + (b.argument.empty() ? "" : " " + b.argument));
        return new Box(b, answer);
    }
};

// Serves the load and the save-and-exit process alike and logs their reports in order, so a test
// can compare the whole sequence. The defaults describe a game worth saving: a score, not over, no
// operator menu.
struct Flow : SavedGamePlayFlow, SaveExitPlayFlow {
    std::vector<std::string> calls;
    s64 score = 1200;
    bool over = false;
    s32 menu = 0;
    // Not owned, and used only by the save side through saveFiles(). The load tests pass their
    // files to the process directly and leave this null.
    MemoryRemoteFiles* files = nullptr;
    size_t stateSize = 300;
    // The number gamesEnded() reports. A test raises it to tell a watching process that the game
    // has ended.
    u32 ended = 0;
    void endRestoredGame() override { calls.push_back("end game"); }
    u32 gamesEnded() override { return ended; }
    void reportTableLoaded() override { calls.push_back("loaded"); }
    void reportTableSaved() override { calls.push_back("saved"); }
    void exitToMainMenu() override { calls.push_back("main menu"); }
    bool writeSnapshot(std::vector<u8>& out, std::string&) override
    {
        out = stateOf(stateSize);
        return true;
    }
    s32 tableId() override { return 7; }
    s64 highestScore() override { return score; }
    bool gameOver() override { return over; }
    s32 menuInputMode() override { return menu; }
    std::string saveFolder() override { return "demo"; }
    RemoteFiles* saveFiles() override { return files; }
};

// Must agree with the folder "demo" and table id 7 that Flow returns, since the tests plant and
// look up files under this name.
const char* kFile = "SAVEGAMES/demo/TABLE_7.DAT";

} // namespace

TEST(SaveAndExit, SavesCountsAndLeavesOrLeavesAtOnce)
{
    Keys keys;
    // A score of 0, a finished game or an open operator menu goes straight to the main menu with
    // no box and no file. A save that fails still leaves for the main menu, but shows a second box
    // and never reports "saved".
    struct Case {
        const char* what;
        s64 score;
        bool over;
        s32 menu;
        bool failWrite;
        size_t stateSize;
        bool file;
        std::vector<std::string> calls;
        std::vector<std::string> boxes;
    } cases[] = {
        {"a game to save", 1200, false, 0, false, 300, true, {"saved", "main menu"}, {"PLEASEWAIT_SAVING_MSGBOX_SHORT"}},
        {"no score yet", 0, false, 0, false, 300, false, {"main menu"}, {}},
        {"game over", 1200, true, 0, false, 300, false, {"main menu"}, {}},
        {"operator menu open", 1200, false, 2, false, 300, false, {"main menu"}, {}},
        {"the write fails", 1200, false, 0, true, 300, false, {"main menu"},
         {"PLEASEWAIT_SAVING_MSGBOX_SHORT", "MSGBOX_NO_CONTINUE NOT_LOCALIZED_YET"}},
        {"a state over the saved-game buffer", 1200, false, 0, false, size_t(kSavedTableBufferSize) + 1, false,
         {"main menu"}, {"PLEASEWAIT_SAVING_MSGBOX_SHORT", "MSGBOX_NO_CONTINUE NOT_LOCALIZED_YET"}},
    };
    for (const Case& c : cases) {
        MemoryRemoteFiles files;
        if (c.failWrite)
            files.failWrite.insert(kFile);
        Flow flow;
        flow.files = &files;
        flow.score = c.score;
        flow.over = c.over;
        flow.menu = c.menu;
        flow.stateSize = c.stateSize;
        Boxes boxes;
        // The count is shared by the whole program, so it is compared with its value before the
        // process was made rather than with 0.
        const s32 before = pendingSaveCount();
        RCOReference<SaveAndExitProcess> p = createSaveAndExitProcess(&flow, &boxes);
        // The count rises at creation, before any update, and does so even in the cases that turn
        // out to save nothing.
        EXPECT_EQ(pendingSaveCount(), before + 1) << c.what;
        pumpUntil([&] {
            for (const auto& b : boxes.shown)
                if (b == "PLEASEWAIT_SAVING_MSGBOX_SHORT" && p->state() >= 4)
                    return ended(*p.Get());
            return ended(*p.Get());
        });
        ASSERT_TRUE(ended(*p.Get())) << c.what << " state " << p->state();
        EXPECT_EQ(flow.calls, c.calls) << c.what;
        EXPECT_EQ(boxes.shown, c.boxes) << c.what;
        EXPECT_EQ(files.files.count(kFile) == 1, c.file) << c.what;
        // p still holds the process here, so the count drops when the process ends and not when it
        // is destroyed. It drops after failed saves too.
        EXPECT_EQ(pendingSaveCount(), before) << c.what;
    }
}

// The read only reads: the file stays until the answer. "Start new"
// deletes it; a box closed without a choice and a failed read keep it; a
// refused file, an empty one among them, is moved aside whole.
TEST(LoadGame, ASavedGameIsReadOfferedAndKeptUntilItIsNoLongerWanted)
{
    Keys keys;
    const std::vector<u8> state = stateOf(300);
    DataBufferRef sealed = SaveGameHandler::Instance().SealSavedTable(7, state.data(), 300);
    DataBufferRef foreign = SaveGameHandler::Instance().SealSavedTable(8, state.data(), 300);
    std::vector<u8> damaged = bytesOf(*sealed.get());
    // Garbles the decrypted block 32 to 47 and one bit of byte 56. Length and id at 48 to 55 still
    // decrypt correctly, so it is the digest that gives the damage away.
    damaged[40] ^= 1;
    const DataBufferRef damagedFile = bufferOf(damaged);
    const DataBufferRef emptyFile = bufferOf({});
    // Where the file must be at the end: under its own name, gone, under the ".damaged" name, or
    // never there. Deleted and None lead to the same checks, that neither name exists.
    enum After { Kept, Deleted, Aside, None };
    // A missing file and missing storage are silent: no box and no call, just a new game. A file
    // that is there but cannot be used shows the no-continue box and ends the restored game.
    struct Case {
        const char* what;
        DataBuffer* file;
        bool failRead;
        s32 answer;
        bool offered;
        std::vector<std::string> calls;
        std::vector<std::string> boxes;
        After after;
    } cases[] = {
        {"start new", sealed.get(), false, 1, true, {"end game"}, {"MSG_LOADING"}, Deleted},
        {"closed without a choice", sealed.get(), false, -1, true, {"end game"}, {"MSG_LOADING"}, Kept},
        {"another table's", foreign.get(), false, 0, false, {"end game"}, {"MSGBOX_NO_CONTINUE NOT_LOCALIZED_YET"},
         Aside},
        {"damaged", damagedFile.get(), false, 0, false, {"end game"}, {"MSGBOX_NO_CONTINUE NOT_LOCALIZED_YET"}, Aside},
        // Refused at every game of its table if it stayed.
        {"empty", emptyFile.get(), false, 0, false, {"end game"}, {"MSGBOX_NO_CONTINUE NOT_LOCALIZED_YET"}, Aside},
        {"no file", nullptr, false, 0, false, {}, {}, None},
        {"unreadable", sealed.get(), true, 0, false, {"end game"}, {"MSGBOX_NO_CONTINUE NOT_LOCALIZED_YET"}, Kept},
        {"storage unavailable", nullptr, true, 0, false, {}, {}, None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryRemoteFiles files;
        if (c.file)
            files.files[kFile] = bytesOf(*c.file);
        if (c.failRead)
            files.failRead.insert(kFile);
        Flow flow;
        Boxes boxes;
        boxes.answer = c.answer;
        // No file and failing reads: no remote storage at all (code 7).
        const bool noStorage = c.failRead && !c.file;
        RCOReference<LoadGameProcess> p = new LoadGameProcess(flow, noStorage ? nullptr : &files, "demo", 7, &boxes);
        // Waiting before Begin matters: a read that finishes after Begin is no longer offered, and
        // the expected boxes would then not appear.
        p->WaitForRead();
        ASSERT_TRUE(p->IsReadDone());
        if (noStorage) {
            EXPECT_EQ(p->errorCode(), 7);
        }
        // Whether there is something to offer is settled by the read alone, before Begin opens any
        // box.
        EXPECT_EQ(p->HasSavedState(), c.offered);
        if (c.offered) {
            EXPECT_EQ(p->SavedState(), state);
        }
        EXPECT_EQ(files.files.count(kFile), c.file ? 1u : 0u) << "a read deletes nothing";
        p->Begin(false);
        pumpUntil([&] { return ended(*p.Get()); });
        ASSERT_TRUE(ended(*p.Get()));
        EXPECT_EQ(flow.calls, c.calls);
        EXPECT_EQ(boxes.shown, c.boxes);
        const std::string aside = std::string(kFile) + ".damaged";
        EXPECT_EQ(files.files.count(kFile), c.after == Kept ? 1u : 0u);
        EXPECT_EQ(files.files.count(aside), c.after == Aside ? 1u : 0u);
        if (c.after == Aside) {
            EXPECT_EQ(files.files[aside], bytesOf(*c.file)) << "moved aside whole";
        }
    }
}

// A saved game in the player's store over the store's size bound is not
// read: it is told as damaged and set aside, and the next game of its table
// meets no saved game.
TEST(LoadGame, ASavedGameOverTheStoresBoundIsToldDamagedAndSetAsideUnread)
{
    Keys keys;
    std::string folder;
    ASSERT_TRUE(kvtest::makeTempFolder("kv_saved_over_bound", folder));
    {
        std::unique_ptr<OsOnline> online = osCreateLocalOnline(folder);
        // init() has to come before the direct SQL, because the INSERT relies on online.db and its
        // files table being there.
        ASSERT_TRUE(online->init());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder + "/online.db").c_str(), &db), SQLITE_OK);
        // zeroblob lets SQLite create a value one byte over the bound without the test holding a
        // buffer of that size.
        const std::string sql = "INSERT INTO files(name, data, updated) VALUES('" + std::string(kFile) +
                                "', zeroblob(" + std::to_string(kOsRemoteFileMaxBytes + 1) + "), 0)";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        OnlineRemoteFiles files(online->remoteStorage());
        // The first game finds the oversized file, shows the box and moves it aside. The second
        // must find nothing and show no box, or the player would be told at every game.
        for (int game = 0; game < 2; ++game) {
            SCOPED_TRACE(game);
            Flow flow;
            Boxes boxes;
            RCOReference<LoadGameProcess> p = new LoadGameProcess(flow, &files, "demo", 7, &boxes);
            p->WaitForRead();
            ASSERT_TRUE(p->IsReadDone());
            EXPECT_FALSE(p->HasSavedState());
            p->Begin(false);
            pumpUntil([&] { return ended(*p.Get()); });
            ASSERT_TRUE(ended(*p.Get()));
            EXPECT_EQ(boxes.shown, game == 0 ? std::vector<std::string>{"MSGBOX_NO_CONTINUE NOT_LOCALIZED_YET"}
                                             : std::vector<std::string>{});
            EXPECT_FALSE(files.Exists(kFile));
            u64 size = 0;
            // The size is asked for instead of reading the file, which is over the bound. An
            // unchanged size shows that the file was moved and not cut, and after the second game
            // that it was left alone.
            EXPECT_EQ(online->remoteStorage()->size(std::string(kFile) + ".damaged", size), OsOnlineStatus::Ok);
            EXPECT_EQ(size, kOsRemoteFileMaxBytes + 1);
        }
    }
    // The store was closed at the end of the block above, so its database is no longer open when
    // the folder goes.
    std::filesystem::remove_all(folder);
}

// A continued game keeps its file while it is played: the process watches
// the game and deletes the file once the game is over (played to its end or
// restarted). A game left before that (saved and exited, which replaced the
// file, or the program closing) keeps it.
TEST(LoadGame, AContinuedGameKeepsItsFileUntilItEnds)
{
    Keys keys;
    const std::vector<u8> state = stateOf(300);
    DataBufferRef sealed = SaveGameHandler::Instance().SealSavedTable(7, state.data(), 300);
    struct Case {
        const char* what;
        bool ranThenEnded;
        bool kept;
    } cases[] = {
        {"played to its end or restarted", true, false},
        {"left while it runs", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryRemoteFiles files;
        files.files[kFile] = bytesOf(*sealed.get());
        Flow flow;
        Boxes boxes;
        RCOReference<LoadGameProcess> p = new LoadGameProcess(flow, &files, "demo", 7, &boxes);
        p->WaitForRead();
        p->Begin(false);
        // The scripted answer is the default 0, so the process continues the saved game and,
        // instead of ending, stays to watch it.
        pumpUntil([&] { return p->watching(); });
        ASSERT_TRUE(p->watching());
        EXPECT_EQ(flow.calls, (std::vector<std::string>{"loaded"}));
        // While the game is played nothing goes.
        for (int i = 0; i < 5; ++i)
            pm().Update();
        EXPECT_EQ(files.files.count(kFile), 1u);
        EXPECT_FALSE(ended(*p.Get()));
        if (c.ranThenEnded) {
            // The watching process learns of the end from this count going up. The other branch
            // leaves it unchanged, detaches the flow and aborts, so the process ends without
            // deleting the file.
            ++flow.ended;
        } else {
            p->DetachFlow();
            p->Abort();
        }
        pumpUntil([&] { return ended(*p.Get()); });
        ASSERT_TRUE(ended(*p.Get()));
        EXPECT_EQ(files.files.count(kFile), c.kept ? 1u : 0u);
    }
}

// A read that comes back after the game started is not offered and stays
// stored; a second refused file goes to the next free ".damaged" name.
TEST(LoadGame, ALateReadKeepsTheFileAndRefusedFilesTakeFreeNames)
{
    Keys keys;
    const std::vector<u8> state = stateOf(300);
    DataBufferRef sealed = SaveGameHandler::Instance().SealSavedTable(7, state.data(), 300);
    {
        MemoryRemoteFiles files;
        files.files[kFile] = bytesOf(*sealed.get());
        files.setHoldReads(true);
        Flow flow;
        Boxes boxes;
        RCOReference<LoadGameProcess> p = new LoadGameProcess(flow, &files, "demo", 7, &boxes);
        // Begin must fall between the start and the end of the read. Waiting for a started read
        // while reads are held makes that certain; the hold is lifted only after Begin.
        pumpUntil([&] { return files.readsStarted > 0; });
        p->Begin(false);
        files.setHoldReads(false);
        pumpUntil([&] { return ended(*p.Get()); });
        ASSERT_TRUE(ended(*p.Get()));
        EXPECT_FALSE(p->HasSavedState());
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(files.files.count(kFile), 1u);
    }
    {
        MemoryRemoteFiles files;
        // 64 bytes are four whole cipher blocks, so the size alone does not give the file away as
        // garbage.
        const std::vector<u8> garbage(64, 0x5a);
        files.files[kFile] = garbage;
        // The plain ".damaged" name is already taken. Its three bytes must survive, so the newly
        // refused file has to go to ".damaged.2".
        files.files[std::string(kFile) + ".damaged"] = {1, 2, 3};
        Flow flow;
        Boxes boxes;
        RCOReference<LoadGameProcess> p = new LoadGameProcess(flow, &files, "demo", 7, &boxes);
        p->WaitForRead();
        p->Begin(false);
        const std::string second = std::string(kFile) + ".damaged.2";
        pumpUntil([&] { return ended(*p.Get()); });
        EXPECT_EQ(files.files[second], garbage);
        EXPECT_EQ(files.files[std::string(kFile) + ".damaged"], (std::vector<u8>{1, 2, 3}));
        EXPECT_EQ(files.files.count(kFile), 0u);
    }
}

TEST(LoadGame, AStateTheTableRefusesIsReportedOutdated)
{
    Keys keys;
    const std::vector<u8> state = stateOf(300);
    DataBufferRef sealed = SaveGameHandler::Instance().SealSavedTable(7, state.data(), 300);
    MemoryRemoteFiles files;
    files.files[kFile] = bytesOf(*sealed.get());
    Flow flow;
    Boxes boxes;
    RCOReference<LoadGameProcess> p = new LoadGameProcess(flow, &files, "demo", 7, &boxes);
    p->WaitForRead();
    ASSERT_TRUE(p->HasSavedState());
    // The file itself is sound and was read, but the table cannot take its state. Rejecting it
    // before Begin means the continue question is not asked; the no-continue box appears instead
    // and the restored game is ended.
    p->RejectSavedState();
    p->Begin(false);
    pumpUntil([&] { return ended(*p.Get()); });
    EXPECT_TRUE(p->outdated());
    EXPECT_EQ(flow.calls, (std::vector<std::string>{"end game"}));
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"MSGBOX_NO_CONTINUE NOT_LOCALIZED_YET"}));
}
