// Shared pieces of the sound tests: WAV files written in the test, a
// temporary folder of sound files, the player over a memory engine, and a
// small table whose logic description names sound objects.
#pragma once
#include "logic/table/gl_table.h"
#include "os/audio/audio_memory.h"
#include "table/sound/sound_logic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A PCM WAV file: channels, rate, bits, the data bytes; optional smpl loops.
Bytes pcmWav(int channels, int rate, int bits, const Bytes& data,
             const std::vector<std::pair<std::uint32_t, std::uint32_t>>& loops = {});
// 16-bit samples as little-endian bytes.
Bytes pcm16(const std::vector<std::int16_t>& samples);

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    // Writes path()/name; returns the full path.
    std::string write(const std::string& name, const Bytes& bytes) const;

private:
    std::string path_;
};

// The player over a fresh memory engine with that many output channels.
class PlayerFixture {
public:
    explicit PlayerFixture(int channels = 2);
    ~PlayerFixture();
    Qd::OsMemoryAudioEngine& engine() { return *engine_; }
    // A sample file in the fixture's folder, loaded into the bank.
    Qd::s32 sample(const std::string& name, const Bytes& wav);
    // Frames of a one-second-per-frame-count tone: n mono 16-bit frames at 48 kHz.
    static Bytes tone(int frames, int channels = 1, int rate = 48000);
    // The memory view of a record's voice; null without one.
    const Qd::OsMemoryVoiceView* viewOf(const SoundInstance* record);
    // The player's update and the engine's frames for dt seconds at 48 kHz.
    void step(float dt);
    TempDir dir;

private:
    Qd::OsMemoryAudioEngine* engine_;
};

void registerSoundTestTypes();

// A table from a logic description (types after "StickBarrier", body lines
// indented by four spaces) with the sound side, on a memory engine.
class SoundTable {
public:
    SoundTable(const std::vector<std::string>& types, const std::string& body, PlayerFixture& player);
    ~SoundTable();
    GLTable& table() { return *table_; }
    bool loaded() const { return table_ && table_->loaded(); }
    GLTarget* object(const char* name);
    template <class T>
    T* as(const char* name) {
        return dynamic_cast<T*>(object(name));
    }
    TableSounds* sounds() { return glTableSounds(table_.get()); }
    void call(const char* object, const char* function, const void* value = nullptr);
    // Frames of 1/240 s: the table's step, then the player's update.
    void frames(int n);
    // Emissions of a signal since the table started.
    int emitted(const char* object, const char* signal);
    std::string lastBool(const char* object, const char* signal);

private:
    struct Factory;
    std::unique_ptr<Factory> factory_;
    PlayerFixture& player_;
    std::string dir_;
    std::unique_ptr<GLTable> table_;
};
