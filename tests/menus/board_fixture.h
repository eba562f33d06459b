// What the result, leaderboard and trophy screen tests share: the GUI's
// English texts from the built package (loaded once the fixture's file
// system is up), for the screens' labels.
#pragma once
#include "tests/support/wait_for.h"
#include "engine/io/file_system.h"
#include "game/meta/achievements.h"
#include "os/online/online.h"
#include "platform/job_manager.h"
#include "platform/job_queue.h"
#include "platform/online_players.h"
#include "platform/platform.h"
#include "platform/score_cache.h"
#include "platform/scoreboard.h"
#include "platform/system_service.h"
#include "table/catalogue/table_catalogue.h"
#include "table/util/text_list.h"
#include "tests/menus/menu_screen_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace menutest {

// The GUI's English texts from the built package, for the screens' labels.
struct EnglishTexts {
    EnglishTexts()
    {
        if (Qd::guiTextList)
            Qd::textListsUnload();
        Qd::currentLanguageCode.set(Qd::qdStringFromText("en-us"));
        Qd::textListsLoad(*Qd::qdDefaultFileSystem, Qd::qdStringFromText(Qd::kGuiTextListBase));
    }
    ~EnglishTexts() { Qd::textListsUnload(); }
};

// The installed tables of the built data (the demo table), read as start-up
// reads them; run from the build folder.
struct InstalledTables {
    InstalledTables()
    {
        tableCatalogStartupScan();
        installedTablesCommit();
        tableCatalogBuild();
    }
    ~InstalledTables()
    {
        tableCatalogClear();
        tableCatalogTeardown();
    }
};

// The online layer over a fresh local store with the player signed in, and
// the game's achievement handler active over it.
struct LocalOnline {
    LocalOnline()
    {
        // Services another test left run over its own backend: ours start
        // afresh over the local store.
        endServices();
        char tmpl[] = "/tmp/kv_board_XXXXXX";
        root = mkdtemp(tmpl) ? tmpl : "";
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        Qd::osOnlineInstall(Qd::osCreateLocalOnline(root + "/kevala2"));
        PlatformLib::SteamSystem::Instance();
        PlatformLib::PlayerManager::Instance();
        PlatformLib::SteamLeaderboard::Instance();
        signedIn = until([] { return PlatformLib::PlayerManager::Instance()->IsFirstPlayerSignedIn(); });
    }
    bool startAchievements()
    {
        achievementsStart((root + "/none.cfg").c_str());
        return until([] { return cDevezezAchievementHandler::Instance()->active(); });
    }
    template <class T> static void end()
    {
        T* s = T::Existing();
        if (!s)
            return;
        s->Terminate();
        for (int i = 0; i < 100 && pm().IndexOfRunning(s) >= 0; ++i)
            frame();
        s->Shutdown();
    }
    static void endServices()
    {
        if (cDevezezAchievementHandler::Existing()) {
            cDevezezAchievementHandler::Existing()->Deactivate();
            end<cDevezezAchievementHandler>();
        }
        end<PlatformLib::SteamLeaderboard>();
        end<PlatformLib::PlayerManager>();
        end<PlatformLib::SteamOnline>();
        end<PlatformLib::SteamSystem>();
        if (PlatformLib::ScoreCache::Existing())
            PlatformLib::ScoreCache::DestroyInstance();
        for (int i = 0; i < 200 && pm().RunningCount() > 0; ++i)
            frame();
        // An ended process's job may still be in a call to the backend on a
        // job queue: it finishes before the backend is replaced.
        if (PlatformLib::JobManager* jobs = PlatformLib::JobManager::Existing())
            for (const char* name : {"Online", "Default", "FileIO"})
                if (PlatformLib::JobQueue* q = jobs->FindQueue(name))
                    kvtest::stepUntil([&] { return q->IsIdle(); }, [&] {
                        frame();
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    });
    }
    ~LocalOnline()
    {
        endServices();
        Qd::osOnlineInstall(nullptr);
        unsetenv("XDG_DATA_HOME");
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
    static PlatformLib::ProcessManager& pm() { return PlatformLib::PPlatform::Instance()->GetProcessManager(); }
    static void frame()
    {
        pm().TakeInPending();
        pm().StepProcesses(1.0 / 60.0);
    }
    template <class F> static bool until(F done)
    {
        return kvtest::stepUntil(done, [&] {
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        });
    }
    std::string root;
    bool signedIn = false;
};

} // namespace menutest
