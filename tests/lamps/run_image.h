// The demo game's run as the table runner tool plays it (its input script and
// its sides) and where a byte of its saved image lies: shared by the tests
// that save, change and restore those images.
#pragma once
#include "os/audio/audio_memory.h"
#include "table/lamps/lamp_run_sides.h"
#include "table/session/table_session.h"
#include "table/scene/headless_run_sides.h"
#include "table/sound/sound_player.h"
#include "table/sound/sound_run_sides.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kvtest {

using LampSoundRunSides = LampRunSides<SoundRunSides<HeadlessRunSides>>;

// A run's sides with a sound engine of its own, as a new process has.
struct LampSoundSides {
    LampSoundSides() {
        auto memory = std::make_unique<Qd::OsMemoryAudioEngine>(2);
        Qd::OsMemoryAudioEngine* engine = memory.get();
        sndInit(std::move(memory));
        sides = std::make_unique<LampSoundRunSides>(engine);
    }
    ~LampSoundSides() {
        sides.reset();
        sndShutdown();
    }
    LampSoundSides(const LampSoundSides&) = delete;
    LampSoundSides& operator=(const LampSoundSides&) = delete;
    std::unique_ptr<LampSoundRunSides> sides;
};

// A table's input script read as the runner reads it.
inline ::testing::AssertionResult readTableScript(const std::string& path, std::vector<TableScriptEvent>& events)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!glParseTableScript(text.str(), events, error))
        return ::testing::AssertionFailure() << path << ": " << error;
    return ::testing::AssertionSuccess();
}

// The part of a runner image a byte lies in, and the offset in it ("audits
// +3"); "?" before the first part.
inline std::string runImagePartOf(const std::vector<Qd::u8>& a, size_t at) {
    auto u32 = [&](size_t o) {
        Qd::u32 v = 0;
        if (o + 4 <= a.size())
            std::memcpy(&v, a.data() + o, 4);
        return static_cast<size_t>(v);
    };
    std::vector<std::pair<size_t, std::string>> parts;
    size_t o = 20;
    parts.emplace_back(o, "controller record");
    o += 73;
    parts.emplace_back(o, "held controls");
    o += 4;
    parts.emplace_back(o, "plunger curves");
    o += 4 + 12 * u32(o);
    parts.emplace_back(o, "audits");
    o += 4 + u32(o);
    parts.emplace_back(o, "motor timers");
    o += 36;
    parts.emplace_back(o, "digest and format");
    o += 37;
    parts.emplace_back(o, "play table");
    o += 4 + u32(o);
    parts.emplace_back(o, "logic time");
    o += 4;
    parts.emplace_back(o, "players");
    o += 3;
    for (int i = 0; i < 4 && o < a.size(); ++i) {
        parts.emplace_back(o, "player " + std::to_string(i) + " logic state");
        o += 12 + u32(o + 8);
    }
    parts.emplace_back(o, "table bytes and buttons");
    // The lamp record closes the image, length first.
    for (size_t l = a.size() >= 4 ? a.size() - 4 : 0; l > o; --l)
        if (u32(l) == a.size() - l - 4) {
            parts.emplace_back(l + 4, "lamp record");
            break;
        }
    std::string where = "?";
    size_t from = 0;
    for (const auto& [start, name] : parts)
        if (start <= at) {
            where = name;
            from = start;
        }
    return where + " +" + std::to_string(at - from);
}

} // namespace kvtest
