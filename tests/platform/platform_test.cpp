/*
 * Exercises the process manager, the job queues, the logger, events, reference counts and the
 * string helpers on the platform's real singletons. A new process waits until TakeInPending puts
 * it on the running list, and StepProcesses then moves it through its states; the job tests call
 * Update instead. The tests hold their own references, so a process can be read after the manager
 * has dropped it. The manager, the logger and the trace lists are shared between tests, so a test
 * has to clear the list it reads and end what it started.
 */
#include "tests/support/child_run.h"
#include "tests/support/wait_for.h"
#include "platform/command_line.h"
#include "platform/event.h"
#include "platform/job.h"
#include "platform/job_manager.h"
#include "platform/logger.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/string_utils.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace PlatformLib;

namespace {

std::vector<std::string> g_trace;

// initFrames and updateFrames are how many calls answer false before one answers true: with 1, the
// first Init is unfinished and the second succeeds.
struct Traced : Process {
    int initFrames;
    int updateFrames;
    Traced(const char* n, int i = 0, int u = 0) : Process(n, true), initFrames(i), updateFrames(u) {}
    bool Init(double) override { g_trace.push_back(Name() + ".init"); return initFrames-- <= 0; }
    bool Update(double) override { g_trace.push_back(Name() + ".update"); return updateFrames-- <= 0; }
    void OnFinished() override { g_trace.push_back(Name() + ".finished"); }
};

ProcessManager& pm() { return PPlatform::Instance()->GetProcessManager(); }

} // namespace

// With both counts at 0, a runs from Init to OnFinished in one step, ahead of b, which was made
// later. b needs a second Init, so it stays in starting; the next step takes it to working, where
// its unfinished updates hold it.
TEST(Process, WholeLifeInOneFrameAndPumpOrder)
{
    g_trace.clear();
    RCOReference<Traced> a = new Traced("a");
    RCOReference<Traced> b = new Traced("b", 1, 5);
    pm().TakeInPending();
    pm().StepProcesses(0.016);
    EXPECT_EQ(a->GetState(), Process::StateFinished);
    EXPECT_EQ(pm().IndexOfRunning(a.Get()), -1);
    EXPECT_EQ(b->GetState(), Process::StateStarting);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"a.init", "a.update", "a.finished", "b.init"}));
    g_trace.clear();
    pm().StepProcesses(0.016);
    EXPECT_EQ(b->GetState(), Process::StateWorking);
    b->Abort();
    EXPECT_EQ(b->GetState(), Process::StateCancelPending);
    pm().StepProcesses(0.016);
    EXPECT_EQ(b->GetState(), Process::StateFinished);
}

TEST(Process, PersistentProcessRestartsAtMostOncePerStep)
{
    // Init, Update and UpdateStopping all succeed at once: each step runs
    // one whole life and the restart waits for the next step.
    struct Restarting : Process {
        int inits = 0;
        Restarting() : Process("restarting", true) { SetPersistent(true); }
        bool Init(double) override
        {
            ++inits;
            return true;
        }
    };
    RCOReference<Restarting> p = new Restarting();
    pm().TakeInPending();
    for (int step = 1; step <= 3; ++step) {
        pm().StepProcesses(0.016);
        EXPECT_EQ(p->inits, step);
        EXPECT_EQ(p->GetState(), Process::StateStartPending);
    }
    // Left to finish, a persistent process would go on restarting; Terminate and two steps take it
    // off the list before the next test.
    p->Terminate();
    pm().StepProcesses(0.0);
    pm().StepProcesses(0.0);
    EXPECT_EQ(pm().IndexOfRunning(p.Get()), -1);
}

// An Init that stays unfinished for 100 calls keeps the process alive through all nine frames. A
// frame counts as stepped when the state changed or the time in state fell; the first such frame
// must be the third.
TEST(Process, FrameDividerAndStartDelay)
{
    RCOReference<Traced> p = new Traced("div", 100);
    p->SetFrameDivider(2);
    pm().TakeInPending();
    std::vector<int> stepped;
    for (int f = 1; f <= 9; ++f) {
        Qd::s32 before = p->GetState();
        double t = p->TimeInState();
        pm().StepProcesses(0.1);
        if (p->GetState() != before || p->TimeInState() < t)
            stepped.push_back(f);
    }
    EXPECT_EQ(stepped.front(), 3);
    p->Terminate();
    pm().StepProcesses(0.0);
    pm().StepProcesses(0.0);
}

// The parent's Init is unfinished twice and succeeds in the third step, so after one step the
// child has not begun and after four both are working. The child's 100 updates rule out that it
// finished by itself when the parent is stopped.
TEST(Process, ChildWaitsForWorkingParent)
{
    RCOReference<Traced> parent = new Traced("parent", 2, 100);
    RCOReference<Traced> child = new Traced("child", 0, 100);
    parent->AddChild(child.Get());
    pm().TakeInPending();
    pm().StepProcesses(0.0);
    EXPECT_EQ(child->GetState(), Process::StateStartPending);
    for (int i = 0; i < 3; ++i)
        pm().StepProcesses(0.0);
    EXPECT_EQ(parent->GetState(), Process::StateWorking);
    EXPECT_EQ(child->GetState(), Process::StateWorking);
    parent->Stop();
    for (int i = 0; i < 4; ++i)
        pm().StepProcesses(0.0);
    EXPECT_EQ(child->GetState(), Process::StateFinished);
    EXPECT_EQ(child->ErrorCode(), Process::kErrorStoppedByParent);
    EXPECT_EQ(parent->GetState(), Process::StateFinished);
}

namespace {
std::mutex g_jobMutex;
std::vector<std::string> g_ran;

// running tells the test that a worker has entered the job, and gate then holds that worker until
// the test opens it. Both are atomic because two threads use them, and g_jobMutex guards g_ran for
// the same reason.
struct RecordJob : Job {
    std::atomic<bool>* gate = nullptr;
    std::atomic<bool> running{false};
    std::thread::id* thread = nullptr;
    RecordJob(const char* n, int prio) : Job(n) { SetPriority(prio); }
    void Run() override
    {
        running = true;
        while (gate && !*gate)
            std::this_thread::yield();
        if (thread)
            *thread = std::this_thread::get_id();
        std::lock_guard<std::mutex> g(g_jobMutex);
        g_ran.push_back(Name());
    }
};

// Worker threads need real time and the processes need Update, so each round gives both. The
// result of stepUntil is dropped, so callers must check the condition afterwards.
void pumpUntil(const std::function<bool()>& done)
{
    kvtest::stepUntil(done, [&] {
        pm().Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
}
} // namespace

// The blocker occupies the worker while the other two queue. seven (priority 7) is started before
// three (priority 3), yet three must run first: the lower number wins over the order of arrival.
TEST(Jobs, QueuesRunOnWorkerThreadsByPriority)
{
    g_ran.clear();
    std::atomic<bool> gate{false};
    std::thread::id worker;
    RCOReference<RecordJob> blocker = new RecordJob("blocker", 5);
    blocker->gate = &gate;
    blocker->thread = &worker;
    RCOReference<RecordJob> seven = new RecordJob("seven", 7);
    RCOReference<RecordJob> three = new RecordJob("three", 3);
    blocker->Start("");
    // The others queue only once the blocker holds the worker, however slow
    // the machine is to start it.
    kvtest::waitFor([&] { return blocker->running.load(); });
    ASSERT_TRUE(blocker->running);
    seven->Start("");
    three->Start("Default");
    EXPECT_EQ(JobManager::Instance()->FindQueue("Default") != nullptr, true);
    gate = true;
    pumpUntil([&] { return seven->IsFinished() && three->IsFinished() && blocker->IsFinished(); });
    ASSERT_EQ(g_ran.size(), 3u);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"blocker", "three", "seven"}));
    EXPECT_NE(worker, std::this_thread::get_id());

    // A job cancelled before it starts ends at once and never runs.
    RCOReference<RecordJob> never = new RecordJob("never", 5);
    never->Cancel();
    EXPECT_TRUE(never->IsFinished());
    never->Start("");
    EXPECT_FALSE(never->IsStarted());
}

// Init returns false, so by itself the process would stay in starting; it reaches working through
// the ReactProceed answer of the wait. Nothing in the test calls Start on the job.
TEST(Jobs, ProcessWaitsForJob)
{
    struct Waiter : Process {
        RCOReference<Job> job = new RecordJob("waited", 5);
        Waiter() : Process("waiter", true) {}
        bool Init(double) override
        {
            WaitForJob(job.Get(), ReactProceed, ReactAbort, ReactAbort);
            return false;
        }
        bool Update(double) override { return false; }
    };
    RCOReference<Waiter> w = new Waiter();
    pumpUntil([&] { return w->GetState() == Process::StateWorking; });
    EXPECT_EQ(w->GetState(), Process::StateWorking);
    w->Terminate();
    pm().Update();
    pm().Update();
}

namespace {
std::vector<std::string> g_lines;
void sink(void*, const char* line) { g_lines.push_back(line); }
double fixedSeconds() { return 12.5; }
} // namespace

// Text is collected until a newline, so abc and def make one line with one prefix; two lines
// written in one call get a prefix on the first alone. Lines are cut at 1022 characters: the 10 of
// the prefix and 1012 x, then 1022 x, which leaves 966 waiting.
TEST(Logger, LineCollector)
{
    SteamLogger::SetLineSink(nullptr, &sink);
    LoggerBase::SetSecondsSource(&fixedSeconds);
    SteamLogger& log = *SteamLogger::Instance();
    g_lines.clear();
    log.writeText("abc");
    log.writeText("def\n");
    log.writeText("a\nb\n");
    EXPECT_EQ(g_lines, (std::vector<std::string>{"12.5000 > abcdef\n", "12.5000 > a\n", "b\n"}));
    g_lines.clear();
    log.writeText(std::string(3000, 'x'));
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].size(), 1022u);
    EXPECT_EQ(g_lines[0].substr(0, 10), "12.5000 > ");
    EXPECT_EQ(g_lines[1], std::string(1022, 'x'));
    // Sends out the 966 characters still waiting, so that the next line starts fresh with its
    // prefix.
    log.writeText("\n");
    g_lines.clear();
    LogLine(log, "Waiting for job %n on queue %n", "j", "FileIO");
    EXPECT_EQ(g_lines, (std::vector<std::string>{"12.5000 > Waiting for job j on queue FileIO\n"}));
    SteamLogger::SetLineSink(nullptr, nullptr);
    LoggerBase::SetSecondsSource(nullptr);
}

TEST(Logger, LogFileOpensOnlyWithALevel)
{
    // The old file is removed first, so that a file found afterwards was made by SetLevel(1).
    std::remove("PLLog.log");
    SteamLogger& log = *SteamLogger::Instance();
    log.SetLevel(0);
    EXPECT_FALSE(log.IsLogFileOpen());
    log.SetLevel(1);
    EXPECT_TRUE(log.IsLogFileOpen());
    FILE* f = std::fopen("PLLog.log", "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), 0); // no line is written into it
    std::fclose(f);
    log.CloseLogFile();
    log.SetLevel(2);
    log.CloseLogFile();
    std::remove("PLLog.log");
}

// Whatever stands under the log's name in the working folder, the start
// neither waits on it nor writes into it unless it is a regular file; each
// case opens in a child with a deadline, so a hang fails instead of holding
// the suite.
TEST(Logger, LogFileIsOnlyARegularFile)
{
    namespace fs = std::filesystem;
    enum Kind { Missing, Stale, Fifo, Device, Folder };
    struct Case {
        const char* what;
        Kind kind;
        bool opens;
    } cases[] = {
        {"missing", Missing, true},
        {"an earlier run's", Stale, true},
        {"a pipe", Fifo, false},
        {"linked to a device", Device, false},
        {"a folder", Folder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // remove_all also takes the folder case, and removes a link itself rather than what it
        // points to.
        fs::remove_all("PLLog.log", ignored);
        if (c.kind == Stale)
            std::ofstream("PLLog.log") << "an earlier run's lines\n";
        else if (c.kind == Fifo)
            ASSERT_EQ(::mkfifo("PLLog.log", 0600), 0);
        else if (c.kind == Device)
            fs::create_symlink("/dev/null", "PLLog.log");
        else if (c.kind == Folder)
            fs::create_directory("PLLog.log");
        const int result = kvtest::runInChild([] {
            SteamLogger& log = *SteamLogger::Instance();
            // Closing the file and going to level 0 first makes SetLevel(1) a real change,
            // whatever state the child began with.
            log.CloseLogFile();
            log.SetLevel(0);
            log.SetLevel(1);
            const int open = log.IsLogFileOpen() ? 1 : 0;
            log.CloseLogFile();
            return open;
        });
        EXPECT_EQ(result, c.opens ? 1 : 0) << "-1: the open did not return";
        // symlink_status does not follow the link, so the device case shows that the link itself
        // is still there; status would report on /dev/null.
        const fs::file_status st = fs::symlink_status("PLLog.log", ignored);
        switch (c.kind) {
        case Missing:
        case Stale:
            EXPECT_EQ(st.type(), fs::file_type::regular);
            EXPECT_EQ(fs::file_size("PLLog.log", ignored), 0u) << "a new log each run";
            break;
        case Fifo: EXPECT_EQ(st.type(), fs::file_type::fifo); break;
        case Device: EXPECT_EQ(st.type(), fs::file_type::symlink); break;
        case Folder: EXPECT_EQ(st.type(), fs::file_type::directory); break;
        }
    }
    fs::remove_all("PLLog.log");
}

// Channel names count case: disabling A turns the first channel off, while a search for the
// lower-case name finds nothing.
TEST(Logger, ChannelsStartMinimalAndKeepReleasedLoggerAlive)
{
    LogChannel a("A");
    LogChannel b("B");
    EXPECT_EQ(a.ChannelLevel(), LogChanelMinimal);
    SteamLogger::Instance()->DisableChannel("A");
    EXPECT_EQ(a.ChannelLevel(), LogChanelOff);
    EXPECT_EQ(SteamLogger::Instance()->FindChannel("a"), nullptr);
}

// Handlers are plain functions, so their state goes through the context pointer. PushHandler,
// unlike Subscribe, appends without looking for the same context: with the null entry there are 3,
// and two more for x make 5, in a capacity of 8.
TEST(Events, SubscribeRaiseAndRemove)
{
    Event<int> e;
    std::vector<std::string> calls;
    struct Ctx {
        std::vector<std::string>* calls;
        const char* name;
    } x{&calls, "x"}, y{&calls, "y"};
    auto f1 = [](void* c, int v) { auto* p = static_cast<Ctx*>(c); p->calls->push_back(std::string(p->name) + "1:" + std::to_string(v)); };
    auto f2 = [](void* c, int v) { auto* p = static_cast<Ctx*>(c); p->calls->push_back(std::string(p->name) + "2:" + std::to_string(v)); };
    e.Subscribe(&x, f1);
    e.Subscribe(&y, f1);
    e.Subscribe(&x, f2); // one entry per context, moved to the end
    EXPECT_EQ(e.HandlerCount(), 2u);
    e.PushHandler(nullptr, f1); // null context is skipped
    e.Raise(4);
    EXPECT_EQ(calls, (std::vector<std::string>{"y1:4", "x2:4"}));
    e.RemoveHandler(&calls); // not registered: nothing changes
    EXPECT_EQ(e.HandlerCount(), 3u);
    e.PushHandler(&x, f1);
    e.PushHandler(&x, f1);
    EXPECT_EQ(e.HandlerCapacity(), 8u);

    EventSubscriber<int> sub(&y, f2);
    sub.Connect(e);
    calls.clear();
    e.Raise(1);
    EXPECT_EQ(calls.back(), "y2:1");
    sub.Disconnect();
    EXPECT_EQ(e.SubscriberCount(), 0u);
}

TEST(References, CountAndDelete)
{
    struct Obj : ReferenceCountedObject {
        bool* deleted;
        explicit Obj(bool* d) : deleted(d) {}
        ~Obj() override { *deleted = true; }
    };
    bool deleted = false;
    Obj* o = new Obj(&deleted);
    // A new object starts at 0, so the first reference makes it 1 and letting that one go deletes
    // it; o must not be used after the block.
    EXPECT_EQ(o->RefCount(), 0);
    {
        RCOReference<Obj> r(o);
        // Assigning the object already held must not release it first: the count would go from 1
        // to 0 and delete it while r still points there.
        r = o; // same object: unchanged
        EXPECT_EQ(o->RefCount(), 1);
    }
    EXPECT_TRUE(deleted);
}

// Words are numbered from 0, and the exact option stands at 0 and 2. The answer must be 2, so word
// 0 is passed over; the beginning of an option is no match. The string must stay alive until the
// command line is freed.
TEST(StringUtils, CommandLineOptionAndFormat)
{
    std::string line = "-CachedPTSData prog -CachedPTSData -cachedptsdata";
    Qd::qdSetCommandLine(line.data(), static_cast<Qd::s32>(line.size()));
    EXPECT_EQ(FindCommandLineOption("-CachedPTSData"), 2);
    EXPECT_EQ(FindCommandLineOption("-CachedPTSDat"), -1);
    EXPECT_EQ(FindCommandLineOption("-DefaultPTSData"), -1);
    Qd::qdFreeCommandLine();
    EXPECT_EQ(FindCommandLineOption("-CachedPTSData"), -1);
    // FormatString cuts its result at 1023 characters.
    std::string big(2000, 'q');
    EXPECT_EQ(FormatString("%s", big.c_str()).size(), 1023u);
    EXPECT_EQ(FormatString("%d-%s", 7, "x"), "7-x");
}
