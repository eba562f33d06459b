// tablerun TABLE FRAMES [--input SCRIPT] [--save-at N FILE] [--restore FILE]
// [--trace] [--summary] [--dmd-ascii FRAME[,FRAME...]] [--record-profile]
// [--storage FILE] [--sound sdl]: plays a table headless and prints its
// state hash. Sound goes to the memory engine, or with "--sound sdl" to the
// sound device at the table's pace. With "--trace" the clip players' lines
// (each clip's place, then the local pose it gives every node it moves)
// follow the run's output. The play table awards its trophies under the
// achievement ids of the table's own catalogue record: the run's output ends
// with the ids and the achievements the run awarded, in order (printed,
// never stored).
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "gui/framework/hud_layer.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "table/session/table_session.h"
#include "table/session/tablerun_driver.h"
#include "logic/table/gl_table.h"
#include "table/scene/headless_run_sides.h"
#include "table/sound/sound_run_sides.h"

#include <algorithm>
#include <array>
#include <chrono>
#include "table/lamps/lamp_run_sides.h"
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {
// Frames at the table's pace, so what sounds is heard when it happens.
// The table's lamps bind to the headless play table's nodes and step after
// each frame.
// The play table's countdown and challenge notices go to the in-game HUD
// layer, as in the game (nothing is drawn here).
template <class Base> class HudSides : public Base {
public:
    template <class... A> explicit HudSides(A&&... a) : Base(std::forward<A>(a)...)
    {
        hud_.SetTable(&table_);
        hud_.Start();
        hud_.ShowHUD(0);
        this->setChallengeNotifier(&hud_);
    }
    void afterFrame(GLTable& table, float dt) override {
        Base::afterFrame(table, dt);
        if (PlayTable* play = this->playTable()) {
            const Qd::s32 digit = play->countdownDigit();
            if (digit >= 0 || hud_.countdownDigit >= 0)
                hud_.ShowCountdown(digit, digit >= 0 ? play->countdownSize() : 1.0f);
        }
        hud_.Update(dt);
    }

private:
    // The profile's default display settings; no operator-menu mode.
    struct Table : GUI::cInGameTableState {
        Qd::s32 MenuInputMode() override { return 0; }
        bool SecondDisplayFlag() override { return false; }
        Qd::u16 DisplaySettings() override { return 24592; }
        GUI::cInGameNotifySource& NotifySource() override { return source; }
        GUI::cInGameNotifySource source;
    } table_;
    GUI::cInGameGUILayer hud_;
};
using RunSides = HudSides<LampRunSides<SoundRunSides<HeadlessRunSides>>>;

// "achievement ids: 5 6" (or "none"), then "achievement awarded: ID" for
// each the run awarded.
std::string achievementLines(const std::array<Qd::s32, PlayTable::AchievementCount>& ids,
                             const HeadlessRunSides& sides)
{
    std::string text = "achievement ids:";
    bool any = false;
    for (Qd::s32 id : ids)
        if (id != -1) {
            text += " " + std::to_string(id);
            any = true;
        }
    text += any ? "\n" : " none\n";
    for (Qd::s32 id : sides.awardedAchievements())
        text += "achievement awarded: " + std::to_string(id) + "\n";
    return text;
}

class PacedSoundSides : public RunSides {
public:
    void afterFrame(GLTable& table, float dt) override {
        RunSides::afterFrame(table, dt);
        next_ += std::chrono::microseconds(1000000 / 240);
        std::this_thread::sleep_until(next_);
    }

private:
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
};
} // namespace

int main(int argc, char** argv) {
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
    // The sound player reads its samples through the default file system.
    Qd::qdDefaultFileSystem->setStreamSlots(8);
    std::vector<std::string> args(argv + 1, argv + argc);
    bool device = false;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--sound") {
            if (args[i + 1] != "sdl") {
                std::fprintf(stderr, "tablerun: --sound takes \"sdl\"\n");
                return 2;
            }
            device = true;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            break;
        }
    std::string out, err;
    int status;
    const bool clipTrace = std::find(args.begin(), args.end(), "--trace") != args.end();
    std::array<Qd::s32, PlayTable::AchievementCount> ids;
    ids.fill(-1);
    if (!args.empty())
        ids = glTableRunAchievementIds(args[0]);
    if (device) {
        sndInit(Qd::osCreateSdlAudioEngine());
        if (sndAudioOutput().outputChannels == 0)
            std::fprintf(stderr, "tablerun: no sound device; the table runs silent\n");
        PacedSoundSides sides;
        if (clipTrace)
            sides.enableClipTrace();
        sides.setAchievementIds(ids);
        status = glTableRunMain(args, out, err, &sides);
        out += sides.clipTrace();
        if (status == 0)
            out += achievementLines(ids, sides);
    } else {
        auto memory = std::make_unique<Qd::OsMemoryAudioEngine>(2);
        Qd::OsMemoryAudioEngine* engine = memory.get();
        sndInit(std::move(memory));
        RunSides sides(engine);
        if (clipTrace)
            sides.enableClipTrace();
        sides.setAchievementIds(ids);
        status = glTableRunMain(args, out, err, &sides);
        out += sides.clipTrace();
        if (status == 0)
            out += achievementLines(ids, sides);
    }
    sndShutdown();
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!err.empty())
        std::fprintf(stderr, "tablerun: %s\n", err.c_str());
    return status;
}
