/*
 * Checks how EngineLogSink turns engine log messages into lines of the platform logger. A
 * CapturedLogger puts a collecting callback in place of the logger's output and a fixed clock in
 * place of its seconds, so whole lines can be compared as text. Each test then writes messages
 * straight into a sink and looks at the list that results.
 */
#include "platform/engine_log_sink.h"
#include <gtest/gtest.h>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace PlatformLib;

namespace {

struct Lines {
    std::mutex lock;
    std::vector<std::string> lines;
};
// The context is the Lines object handed to SetLineSink. The text is copied into a string under
// the lock, as lines may come from several threads.
void collect(void* context, const char* line)
{
    Lines& l = *static_cast<Lines*>(context);
    std::lock_guard<std::mutex> g(l.lock);
    l.lines.push_back(line);
}
// A constant clock makes every line begin with 0.0000.
double noSeconds() { return 0.0; }

// The logger's lines land in a list for the test's life.
struct CapturedLogger {
    Lines captured;
    CapturedLogger()
    {
        SteamLogger::SetLineSink(&captured, &collect);
        LoggerBase::SetSecondsSource(&noSeconds);
    }
    // The logger must forget the callback before the captured list is destroyed. That order holds
    // because a destructor's body runs before its members go.
    ~CapturedLogger()
    {
        SteamLogger::SetLineSink(nullptr, nullptr);
        LoggerBase::SetSecondsSource(nullptr);
    }
};

} // namespace

TEST(EngineLogSink, WritesTheSectionPathAndTheTextAsOneLine)
{
    CapturedLogger log;
    Qd::LogSection top("sinktest_top");
    Qd::LogSection leaf("leaf", top);
    Qd::qdLogAttachSections();
    EngineLogSink sink;
    // A line feed is added only when the text has none at its end, the root section gets neither
    // path nor colon, and an empty text still makes a line.
    struct Case {
        const Qd::LogSection* section;
        const char* text;
        const char* line;
    } cases[] = {
        {&leaf, "Texture loaded: a.dds", "0.0000 > sinktest_top/leaf: Texture loaded: a.dds\n"},
        {&top, "ends with its own line feed\n", "0.0000 > sinktest_top: ends with its own line feed\n"},
        {&Qd::LogSection::root(), "from the root", "0.0000 > from the root\n"},
        {&leaf, "", "0.0000 > sinktest_top/leaf: \n"},
    };
    for (const Case& c : cases) {
        log.captured.lines.clear();
        sink.write(Qd::LogMessage{c.section, 9, c.text, static_cast<Qd::s32>(std::strlen(c.text))});
        ASSERT_EQ(log.captured.lines.size(), 1u) << c.text;
        EXPECT_EQ(log.captured.lines[0], c.line);
    }
}

TEST(EngineLogSink, TheChannelLevelChoosesHowFineMessagesGo)
{
    CapturedLogger log;
    Qd::LogSection s("sinktest_levels");
    EngineLogSink sink;
    // Higher levels are more important: the minimal channel starts at kLogStartupLevel and refuses
    // one below it, the full one takes even trace messages, and the off one drops level 9.
    struct Case {
        Qd::s32 channel;
        Qd::s32 level;
        bool written;
    } cases[] = {
        {LogChanelMinimal, Qd::kLogStartupLevel, true}, {LogChanelMinimal, 9, true},
        {LogChanelMinimal, Qd::kLogStartupLevel - 1, false}, {LogChanelMedium, 3, true},
        {LogChanelMedium, Qd::kLogTraceLevel, false}, {LogChanelFull, Qd::kLogTraceLevel, true},
        {LogChanelFull, 1, true}, {LogChanelOff, 9, false},
    };
    for (const Case& c : cases) {
        log.captured.lines.clear();
        sink.SetChannelLevel(c.channel);
        sink.write(Qd::LogMessage{&s, c.level, "m", 1});
        EXPECT_EQ(log.captured.lines.size(), c.written ? 1u : 0u) << c.channel << " " << c.level;
    }
    // The channel is the logger's own: it can be switched off by name.
    SteamLogger::Instance()->DisableChannel("Engine");
    // The sink reports the level held by the logger's "Engine" channel, so a change made through
    // the logger shows here.
    EXPECT_EQ(sink.ChannelLevel(), LogChanelOff);
}

TEST(EngineLogSink, LinesFromSeveralThreadsArriveWhole)
{
    CapturedLogger log;
    Qd::LogSection s("sinktest_threads");
    EngineLogSink sink;
    constexpr int kThreads = 4, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&sink, &s, t] {
            // Every thread repeats a single letter of its own, so a line mixed from two threads
            // would show different letters.
            const std::string text(40, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                sink.write(Qd::LogMessage{&s, 9, text.data(), static_cast<Qd::s32>(text.size())});
        });
    for (std::thread& t : threads)
        t.join();
    // All writers have been joined by now, so the list can be read without its lock.
    ASSERT_EQ(log.captured.lines.size(), static_cast<size_t>(kThreads * kLines));
    for (const std::string& line : log.captured.lines) {
        const std::string head = "0.0000 > sinktest_threads: ";
        // 41 is the forty letters and the line feed.
        ASSERT_EQ(line.size(), head.size() + 41) << line;
        EXPECT_EQ(line.substr(0, head.size()), head);
        EXPECT_EQ(line.substr(head.size(), 40), std::string(40, line[head.size()])) << line;
    }
}
