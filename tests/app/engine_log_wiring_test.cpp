// The start-up gives the engine's log sections the platform logger as their
// sink; the shutdown takes it away before the logger goes.
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "app_fixture.h"
#include "engine/core/log.h"
#include "engine/core/log_sections.h"
#include "platform/logger.h"
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Lines {
    std::mutex lock;
    std::vector<std::string> lines;
    bool contains(const std::string& text)
    {
        std::lock_guard<std::mutex> g(lock);
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};
void collect(void* context, const char* line)
{
    Lines& l = *static_cast<Lines*>(context);
    std::lock_guard<std::mutex> g(l.lock);
    l.lines.push_back(line);
}

void emit(Qd::LogSection& section, Qd::s32 level, const std::string& text)
{
    // As the engine's call sites do: the level is tested first.
    if (section.enabled(level))
        Qd::qdLogEmit(section, level, text.data(), static_cast<Qd::s32>(text.size()));
}

} // namespace

TEST(EngineLogWiring, SectionMessagesReachTheLoggerFromStartUpToShutdown)
{
    kvtest::HeadlessApp app;
    Lines captured;
    PlatformLib::SteamLogger::SetLineSink(&captured, &collect);
    ASSERT_TRUE(Qd::appStartup());
    // Sections resolved before the sink existed have it, at the start-up level.
    EXPECT_EQ(Qd::qdLogSectionTga.level(), Qd::kLogStartupLevel);
    emit(Qd::qdLogSectionTga, Qd::kLogStartupLevel, "a tga message at the start-up level");
    emit(Qd::qdLogSectionQdp, 9, "a package message");
    emit(Qd::qdLogSectionTga, Qd::kLogStartupLevel - 1, "a tga message below it");
    Qd::qdLogSectionBitmap.log1(Qd::PureString("Texture loaded: %n", 18), Qd::qdArg(Qd::PureString("t.dds", 5)));
    EXPECT_TRUE(captured.contains("qd/bitmap/tga: a tga message at the start-up level\n"));
    EXPECT_TRUE(captured.contains("qdp: a package message\n"));
    EXPECT_FALSE(captured.contains("below it"));
    EXPECT_FALSE(captured.contains("Texture loaded"));

    Qd::qdFlowLoader().waitUntilSettled();
    Qd::appShutdown();
    for (const Qd::LogSection* s : {&Qd::LogSection::root(), &Qd::qdLogSectionTga, &Qd::qdLogSectionQdp})
        EXPECT_EQ(s->sinkCount(), 0);
    emit(Qd::qdLogSectionTga, 9, "after the shutdown");
    EXPECT_FALSE(captured.contains("after the shutdown"));
    PlatformLib::SteamLogger::SetLineSink(nullptr, nullptr);
}
