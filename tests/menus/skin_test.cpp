// The GUI skins' load record: a selection with no handlers finishes at
// once, one with handlers loads on the "FileIO" queue and raises the
// skin-changed event when the job is handed back; a selection during a load
// waits for it; the colour blend and its configured defaults.
#include "game/menus/skin.h"

#include "engine/io/file_system.h"
#include "platform/job_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct SkinEvents {
    std::vector<int> seen;
    static void on(void* self, int id) { static_cast<SkinEvents*>(self)->seen.push_back(id); }
};

struct SkinFixture : ::testing::Test {
    void SetUp() override
    {
        if (!cClassRTIBase::AllRegistered())
            cClassRTIBase::RegisterAll();
        static bool slots = (Qd::qdDefaultFileSystem->setStreamSlots(8), true);
        (void)slots;
        guiSkinChangedEvent().PushHandler(&events, &SkinEvents::on);
    }
    void TearDown() override
    {
        guiSkinChangedEvent().RemoveHandler(&events);
        guiReleaseSkinHandlers();
        ::unlink(path.c_str());
    }
    // A handler file with the colour changer.
    Qd::s32 loadHandlers(const char* text)
    {
        std::ofstream(path) << text;
        EXPECT_TRUE(Qd::qdDefaultFileSystem->exists(Qd::PureString(path.data(), static_cast<Qd::s32>(path.size())))) << path;
        return guiLoadSkinHandlers(Qd::PureString(path.data(), static_cast<Qd::s32>(path.size())));
    }
    // Steps until the skin load has settled.
    bool settle()
    {
        for (int i = 0; i < 500; ++i) {
            PlatformLib::JobManager::Instance()->Update(0.0);
            guiPollSkinLoad();
            if (guiSkinState().state == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::string path = ::testing::TempDir() + "kv_skin_handlers_" + std::to_string(::getpid()) + ".cfg";
    SkinEvents events;
};

} // namespace

TEST_F(SkinFixture, WithoutHandlersASelectionFinishesAtOnce)
{
    EXPECT_NE(guiLoadSkinHandlers(Qd::PureString("no/such/skin_handlers.cfg", 25)), 0);
    EXPECT_EQ(guiSkinState().handlerCount, 0);
    guiSelectSkin(3);
    EXPECT_EQ(events.seen, std::vector<int>{3});
    EXPECT_TRUE(guiIsSkinCurrent());
    // -1 starts no load.
    guiSelectSkin(-1);
    EXPECT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(guiSkinState().loaded, -1);
    // The set table loads at the next poll.
    guiSetSkinTable(4);
    guiPollSkinLoad();
    EXPECT_EQ(events.seen, (std::vector<int>{3, 4}));
    guiSetSkinTable(4);
    guiPollSkinLoad();
    EXPECT_EQ(events.seen.size(), 2u) << "the loaded table again changes nothing";
}

TEST_F(SkinFixture, ALoadRunsOnTheJobQueueAndALaterSelectionWaitsForIt)
{
    ASSERT_EQ(loadHandlers("Colors = { Class = \"cGUISkinColorChanger\" DefaultColor1 = 3368601 }\n"), 0);
    ASSERT_EQ(guiSkinState().handlerCount, 1);
    guiSelectSkin(7);
    EXPECT_EQ(guiSkinState().state, 1) << "loading";
    guiSelectSkin(8);
    guiSelectSkin(9);
    EXPECT_EQ(guiSkinState().requested, 9);
    ASSERT_TRUE(settle());
    // The running load ends with its own table; the next poll takes the last request.
    ASSERT_FALSE(events.seen.empty());
    EXPECT_EQ(events.seen.front(), 7);
    ASSERT_TRUE(settle());
    guiPollSkinLoad();
    ASSERT_TRUE(settle());
    EXPECT_EQ(events.seen.back(), 9);
    EXPECT_TRUE(guiIsSkinCurrent());
}

TEST(SkinColors, DefaultsFromTheirBytesAndABlendThatArrivesOnAllChannelsTogether)
{
    float rgb[3];
    cGUISkinColorChanger::FromRgb(0x336699, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.2f);
    EXPECT_FLOAT_EQ(rgb[1], 0.4f);
    EXPECT_FLOAT_EQ(rgb[2], 0.6f);
    cGUISkinColorChanger c;
    c.Init();
    c.target[0][0] = 0.0f; // 1 -> 0 on red, 1 -> 0.5 on green
    c.target[0][1] = 0.5f;
    c.Update(0.5f);
    EXPECT_FLOAT_EQ(c.current[0][0], 0.5f);
    EXPECT_FLOAT_EQ(c.current[0][1], 0.75f);
    c.Update(0.5f);
    EXPECT_FLOAT_EQ(c.current[0][0], 0.0f);
    EXPECT_FLOAT_EQ(c.current[0][1], 0.5f);
    // Closer than 0.001: no change.
    c.target[1][2] = 0.9995f;
    c.Update(1.0f);
    EXPECT_FLOAT_EQ(c.current[1][2], 1.0f);
    // A table the catalogue lacks blends to the defaults.
    c.SelectTable(12345);
    EXPECT_FLOAT_EQ(c.target[0][0], 1.0f);
}
