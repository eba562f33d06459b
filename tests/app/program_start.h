// The whole program started over a data home of the test's own, as a player
// starts it, and the text of the message box it shows: shared by the tests
// of what the program does with the player's store.
#pragma once
#include "tests/support/needs.h"
#include "app/application.h"
#include "app/engine_start.h"
#include "game/flow/flow_loader.h"
#include "app/services.h"
#include "app/table_game.h"
#include "app_fixture.h"
#include "engine/core/string.h"
#include "game/meta/user_profile.h"
#include "gui/framework/message_box.h"
#include "os/online/online.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace kvtest {

struct ProgramStart {
    HeadlessApp app;
    // backend: installed in place of the player's own store (null: the game
    // makes its own).
    explicit ProgramStart(const std::string& dataHome, std::unique_ptr<Qd::OsOnline> backend = nullptr)
    {
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        Qd::osOnlineInstall(std::move(backend));
        Qd::AppServices s = Qd::appServices();
        s.input = &Qd::appTableInput();
        Qd::appSetServices(s);
        Qd::appGlobals().mainMenuStart = true;
        Qd::appSetClock(nullptr);
    }
    void quit()
    {
        Qd::qdFlowLoader().waitUntilSettled();
        Qd::appRequestQuit();
        while (Qd::appMainLoopPass()) {
        }
        Qd::appShutdown();
        ::userProfileRegisterSections();
    }
};

// A test over the game's data with an empty data home of its own (named by
// tag), XDG_DATA_HOME and the installed store put back after it.
class ProgramDataHomeTest : public ::testing::Test {
protected:
    explicit ProgramDataHomeTest(const char* tag) : tag_(tag) {}
    void SetUp() override
    {
        KV_NEEDS_GAME_DATA("data_steam/tables/demo.qdp", "data_steam/game_cfg.qdp");
        const char* argv[] = {"prog"};
        Qd::qdEngineStartArgs(1, argv);
        old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        home = ::testing::TempDir() + tag_ + std::to_string(::getpid());
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
    }
    void TearDown() override
    {
        Qd::osOnlineInstall(nullptr);
        if (old.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", old.c_str(), 1);
        std::filesystem::remove_all(home);
    }
    std::string home, old;

private:
    std::string tag_;
};

// The open message box's text (empty when none is open).
inline std::string shownMessage()
{
    ::cGUIMsgBoxLayer* l = ::cGUIMsgBoxLayer::Instance();
    if (!l || !l->Current() || l->state != ::cGUIMsgBoxLayer::StateOpen)
        return {};
    Qd::String utf8;
    Qd::String::fromUcs2(utf8, l->Current()->message.view());
    return utf8.data ? std::string(utf8.data, size_t(utf8.length)) : std::string();
}

} // namespace kvtest
