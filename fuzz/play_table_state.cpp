// max_len: 16384
// The play table's state on arbitrary bytes: a play table without models
// (its physics part, the model side's players, the game part and the trophy
// state) reads the input as its state. A refusal names its reason; an
// accepted state names no trophy beyond the table's nodes, steps a few
// frames (with an award) and writes its state again. With
// KV_FUZZ_WRITE_SEEDS=DIR set it first writes seeds (a fresh table's state,
// one after a second of play, one cut inside the trophy state) into DIR.
#include "table/scene/play_table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<Qd::u8> stateOf(PlayTable& play) {
    std::vector<Qd::u8> buffer(1u << 16);
    DataBufferStream out;
    out.openRaw(buffer.data(), static_cast<Qd::u32>(buffer.size()));
    play.writeState(out);
    buffer.resize(out.intact() ? out.position : 0);
    return buffer;
}

void writeSeed(const std::string& dir, const char* name, const std::vector<Qd::u8>& bytes, size_t cut) {
    if (bytes.size() <= cut)
        return;
    const std::string path = dir + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size() - cut, f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("KV_FUZZ_WRITE_SEEDS")) {
        PlayTable play;
        play.setUpDisplayAndHud();
        writeSeed(dir, "fresh.state", stateOf(play), 0);
        play.resetGameState();
        for (int i = 0; i < 240; ++i)
            play.step(1.0f / 240.0f, 1.0f);
        const std::vector<Qd::u8> running = stateOf(play);
        writeSeed(dir, "running.state", running, 0);
        writeSeed(dir, "trophy_cut.state", running, 5);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlayTable play;
    play.setUpDisplayAndHud();
    play.achievementIds[0] = 1;
    std::vector<Qd::u8> copy(data, data + size);
    DataBufferStream in;
    in.openRaw(copy.data(), static_cast<Qd::u32>(copy.size()));
    std::string error;
    if (!play.readState(in, 13, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (play.shownTrophy() < -1 || play.shownTrophy() >= static_cast<Qd::s32>(play.trophyNodes().size()))
        std::abort();
    play.awardTrophy(0);
    for (int i = 0; i < 3; ++i)
        play.step(1.0f / 240.0f, 1.0f);
    stateOf(play);
    return 0;
}
