// The start-up's language step: the platform's language becomes the text
// lists' current language and the GUI list is read from the built text
// package in it, falling back to English for a language it lacks.
#include "app/engine_start.h"
#include "app/services.h"
#include "app/startup_flow.h"
#include "engine/io/file_system.h"
#include "app_fixture.h"
#include "os/online/scripted/online_scripted.h"
#include "platform/platform.h"
#include "platform/system_service.h"
#include "table/util/text_list.h"
#include "tests/support/wait_for.h"
#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <thread>

using namespace Qd;

namespace {

// The system service started over a scripted online layer reporting a
// language.
PlatformLib::SteamSystem* startSystem(const char* onlineLanguage)
{
    OsScriptedConfig c;
    c.language = onlineLanguage;
    osOnlineInstall(osCreateScriptedOnline(c));
    PlatformLib::SteamSystem* system = PlatformLib::SteamSystem::Instance();
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    pm.TakeInPending();
    pm.StepProcesses(0.0);
    return system;
}

void endSystem(PlatformLib::SteamSystem* system)
{
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    system->Terminate();
    EXPECT_TRUE(kvtest::stepUntil([&] { return pm.IndexOfRunning(system) < 0; }, [&] { pm.StepProcesses(0.0); }));
    system->Shutdown();
}

std::u16string units(const Ucs2& t) { return std::u16string(reinterpret_cast<const char16_t*>(t.data), size_t(t.length)); }

} // namespace

TEST(StartupTexts, TheLanguageStepSetsTheCodeAndReadsTheGuiList)
{
    const char* argv[] = {"prog"};
    qdEngineStartArgs(1, argv);
    // pt-br has no list of its own: the GUI list falls back to English.
    struct Case {
        const char* onlineLanguage;
        const char* code;
    };
    for (Case c : {Case{"german", "de-de"}, Case{"brazilian", "pt-br"}, Case{"english", "en-us"}}) {
        const char* code = c.code;
        kvtest::HeadlessApp app;
        PlatformLib::SteamSystem* system = startSystem(c.onlineLanguage);
        // On a loaded machine one step of the processes may not reach the
        // service's start yet: more, until the language comes.
        PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
        kvtest::stepUntil([&] { return system->languageCode == code; }, [&] {
            pm.StepProcesses(0.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        ASSERT_EQ(system->languageCode, code);
        SteamInitAppObject init;
        for (int i = 0; i < 5; ++i) // steps 0 to 4
            init.update(0.01f);
        EXPECT_EQ(std::string(currentLanguageCode.text, size_t(currentLanguageCode.length)), code);
        EXPECT_EQ(std::string(fallbackLanguageCode.text, size_t(fallbackLanguageCode.length)), "en-us");
        ASSERT_NE(guiTextList, nullptr) << code;
        EXPECT_GT(guiTextList->count(), 0) << code;
        init.unload();
        endSystem(system);
    }
    // German has its own list: a German text differs from the English one.
    currentLanguageCode.set(qdStringFromText("de-de"));
    textListsLoad(*qdDefaultFileSystem, qdStringFromText(kGuiTextListBase));
    TextList english;
    english.Load(*qdDefaultFileSystem, qdStringFromText(kGuiTextListBase), true, qdStringFromText("en-us"),
                 qdStringFromText("en-us"));
    ASSERT_GT(english.count(), 0);
    bool differs = false;
    for (s32 i = 0; i < english.count(); ++i)
        differs |= units(guiTextList->GetText(english.entry(i).key.view())) != units(english.entry(i).text);
    EXPECT_TRUE(differs);
    textListsUnload();
    currentLanguageCode.set(qdStringFromText("en-us"));
    appSetServices(AppServices{});
    qdEngineStop();
}
