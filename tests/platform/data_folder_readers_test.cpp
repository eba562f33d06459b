// The readers of the player's data folder and of the downloaded data's
// cache under odd files: a pipe or an endless device under the file's name
// is not read (and does not hold the reader), and the cache is never read
// past the largest download.
#include "os/online/online.h"
#include "platform/data_buffer.h"
#include "platform/online_settings.h"
#include "platform/process_manager.h"
#include "platform/platform.h"
#include "platform/remote_files.h"
#include "platform/tss_data.h"
#include "tests/support/child_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PlatformLib;
namespace fs = std::filesystem;

namespace {

class DataFolderReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kvtest::makeTempFolder("kv_readers", root));
    }
    void TearDown() override { fs::remove_all(root); }
    enum Kind { Regular, Fifo, Zero };
    void make(const std::string& path, Kind kind, const std::string& text = {})
    {
        fs::remove(path);
        if (kind == Regular)
            std::ofstream(path, std::ios::binary) << text;
        else if (kind == Fifo)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", path);
    }
    // This process's peak resident memory.
    static long peakKilobytes()
    {
        struct rusage u {};
        ::getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss;
    }
    std::string root;
};

// Each read runs in a child with a deadline: a reader held by a pipe fails
// here instead of holding the suite.
TEST_F(DataFolderReaders, SettingsAndTheProfilesLocalCopyReadRegularFilesOnly)
{
    struct Case {
        const char* what;
        Kind kind;
        bool read;
    } cases[] = {{"a regular file", Regular, true}, {"a pipe", Fifo, false}, {"/dev/zero", Zero, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(root + "/settings.cfg", c.kind, "OnlineService = http://127.0.0.1:9/\n");
        make(root + "/Profile_backup.dat", c.kind, "profile bytes");
        EXPECT_EQ(kvtest::runInChild([&] {
            const bool named = ReadOnlineSettings(root).onlineService == "http://127.0.0.1:9/";
            return named == c.read ? 0 : 1;
        }),
                  0);
        EXPECT_EQ(kvtest::runInChild([&] {
            FolderRemoteFiles local(root);
            DataBuffer* out = nullptr;
            const RemoteFileStatus st = local.Read("Profile_backup.dat", out);
            const bool read = st == RemoteFileStatus::Ok && out && out->length == 13;
            if (out)
                out->dropRef();
            return read == c.read ? 0 : 1;
        }),
                  0);
    }
}

TEST_F(DataFolderReaders, TheDownloadCacheIsReadOnlyWhenItCouldBeADownload)
{
    struct Case {
        const char* what;
        Kind kind;
        std::size_t size; // a sparse file of this size for a regular one
        bool read;
    } cases[] = {
        {"a cache", Regular, 1000, true},
        {"at the bound", Regular, std::size_t(kTSSBodyMax), true},
        {"one byte past it", Regular, std::size_t(kTSSBodyMax) + 1, false},
        {"far past it", Regular, std::size_t(1) << 31, false},
        {"a pipe", Fifo, 0, false},
        {"/dev/zero", Zero, 0, false},
    };
    const std::string cache = root + "/PTSData.cache.qdp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(cache, c.kind);
        if (c.kind == Regular)
            fs::resize_file(cache, c.size);
        EXPECT_EQ(kvtest::runInChild([&] {
            SteamTSSData* tss = SteamTSSData::Instance();
            tss->cacheFile = cache;
            const long before = peakKilobytes();
            DataBuffer* b = tss->LoadFromCache();
            // The largest case would take 2 GiB if it were read whole.
            const bool bounded = peakKilobytes() - before < 4 * (kTSSBodyMax / 1024);
            const bool read = b && static_cast<std::size_t>(b->length) == c.size;
            if (b)
                b->dropRef();
            return read == c.read && bounded ? 0 : 1;
        }),
                  0);
    }
}

} // namespace
