// The neutral avatar flow (fetch, then decode when the fetch says so) with
// fetch and decoder jobs of a platform that delivers avatars as files.
#include "tests/support/wait_for.h"
#include "platform/avatars.h"
#include "platform/platform.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace PlatformLib;

namespace {

ProcessManager& flowPm() { return PPlatform::Instance()->GetProcessManager(); }

// Drives the processes by hand until done() holds or stepUntil gives up. New processes are taken
// in before each step, which counts as 1/60 s of process time although the pause lasts only 300
// microseconds.
template <class F>
bool flowUntil(F done)
{
    return kvtest::stepUntil(done, [&] {
        flowPm().TakeInPending();
        flowPm().StepProcesses(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    });
}

// Returns a raw buffer that the caller must own; both jobs wrap it in a DataBufferRef at once.
DataBuffer* bytes(std::initializer_list<Qd::u8> b)
{
    auto* d = new DataBuffer(static_cast<Qd::s32>(b.size()));
    std::memcpy(d->data, b.begin(), b.size());
    return d;
}

// Fails the first `failures` fetches; then delivers either a file to decode
// or ready pixels (2 x 1).
struct Platform {
    // Atomic so that jobs may count on another thread while the test reads the totals.
    std::atomic<int> fetches{0};
    std::atomic<int> decodes{0};
    int failures = 0;
    bool file = true;
};

struct FetchJob : GetAvatarJobBase {
    FetchJob(Platform& p, OnlineID u, Qd::s32 k) : GetAvatarJobBase(u, k), platform(p) {}
    void Run() override
    {
        // The old count is compared: with failures = 3, tries 0, 1 and 2 fail and try 3 succeeds,
        // leaving fetches at 4.
        if (platform.fetches++ < platform.failures) {
            SetError(-1);
            return;
        }
        // This flag picks the path: true sends the bytes through a decoder job, false takes them
        // as finished pixels. Those are eight bytes, 2 x 1 pixels of four bytes each.
        needsDecoding = platform.file;
        data = DataBufferRef(platform.file ? bytes({'I', 'M', 'G'}) : bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    }
    Qd::s32 GetWidth() const override { return 2; }
    Qd::s32 GetHeight() const override { return 1; }
    Platform& platform;
};

struct DecoderJob : PNGDecoderJobBase {
    DecoderJob(Platform& p, DataBufferRef in) : PNGDecoderJobBase(std::move(in)), platform(p) {}
    void Run() override
    {
        ++platform.decodes;
        // One pixel of four bytes. Its 1 x 1 size differs from the fetch job's 2 x 1, so the width
        // tells which job made the image.
        output.pixels = DataBufferRef(bytes({9, 9, 9, 9}));
        output.width = output.height = 1;
    }
    Platform& platform;
};

// Hands the same Platform to both jobs by reference. The tests declare it before the process, so
// it is destroyed after it.
struct FileAvatarProcess : GetAvatarProcessBase {
    FileAvatarProcess(Platform& p, OnlineID u, Qd::s32 k) : GetAvatarProcessBase(u, k), platform(p) {}
    GetAvatarJobBase* MakeFetchJob() override { return new FetchJob(platform, user, sizeKind); }
    PNGDecoderJobBase* MakeDecoderJob(DataBufferRef d) override { return new DecoderJob(platform, std::move(d)); }
    Platform& platform;
};

bool finished(const Process* p) { return p->GetState() == Process::StateFinished; }

TEST(AvatarFlow, AFetchedFileIsDecodedAndReadyPixelsAreTakenAsTheyAre)
{
    // A file ends with the decoder's width of 1 after one decode; ready pixels keep the fetch
    // job's width of 2 and start no decoder.
    struct Case {
        bool file;
        Qd::s32 width, decodes;
    } cases[] = {{true, 1, 1}, {false, 2, 0}};
    for (const Case& c : cases) {
        Platform platform;
        platform.file = c.file;
        platform.failures = 3; // three retries: the fourth try succeeds
        RCOReference<FileAvatarProcess> p(new FileAvatarProcess(platform, OnlineID(7), 0));
        ASSERT_TRUE(flowUntil([&] { return finished(p.Get()); }));
        EXPECT_FALSE(p->Failed());
        EXPECT_EQ(platform.fetches, 4);
        EXPECT_EQ(platform.decodes, c.decodes);
        AvatarImage img = p->GetResult();
        ASSERT_TRUE(img.pixels);
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, 1);
    }
}

TEST(AvatarFlow, FourFailedTriesEndWithTheError)
{
    Platform platform;
    // Far more failures than the process will try, so it must give up by itself: one first try and
    // three retries.
    platform.failures = 100;
    RCOReference<FileAvatarProcess> p(new FileAvatarProcess(platform, OnlineID(7), 0));
    ASSERT_TRUE(flowUntil([&] { return finished(p.Get()); }));
    EXPECT_EQ(p->ErrorCode(), -1);
    EXPECT_EQ(platform.fetches, 4);
    EXPECT_FALSE(p->GetResult().pixels);

    // This platform's own jobs: no fetch, no decoder; the same end.
    RCOReference<GetAvatarProcessBase> base(new GetAvatarProcessBase(OnlineID(7), 0));
    ASSERT_TRUE(flowUntil([&] { return finished(base.Get()); }));
    EXPECT_EQ(base->ErrorCode(), -1);
    // The count fits a start of 3 that drops with each failed try: 2, 1, 0, then -1 on the fourth,
    // which ends the process.
    EXPECT_EQ(base->retriesLeft, -1);
}

} // namespace
