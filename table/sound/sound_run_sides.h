// A headless table run with sound: the table's sound side, the physics'
// contact sounds and the table's package among the sample prefixes, over
// any run sides. The engine is the caller's (the memory backend, whose
// voices advance one frame's worth per frame, or a real device).
#pragma once
#include "logic/table/gl_table.h"
#include "os/audio/audio_memory.h"
#include "table/core/physics_play_table.h"
#include "table/core/session_sides.h"
#include "table/sound/sound_logic.h"
#include "table/sound/sound_types.h"

template <class Base>
class SoundRunSides : public Base {
public:
    // memory: the memory engine sndInit was given, advanced per frame; null
    // for an engine that runs by itself.
    explicit SoundRunSides(Qd::OsMemoryAudioEngine* memory = nullptr) : memory_(memory) {}

    GLTableLamps* createLamps(GLTable& table) override { return new TableSounds(&table); }
    void attach(PhysicsPlayTable& play, GLTable& table) override {
        Base::attach(play, table);
        play.world.setSoundService(&service_);
        // The game's sound package lies in the data folder that holds the
        // tables ("DATA/tables/NAME.qdp" next to "DATA/sfx.qdp").
        const std::string& prefix = table.record.pathPrefix;
        const size_t at = prefix.rfind("tables/");
        if (at != std::string::npos)
            sndRegisterPackage(prefix.substr(0, at) + "sfx.qdp|");
        sndRegisterPackage(prefix);
    }
    void afterFrame(GLTable& table, float dt) override {
        Base::afterFrame(table, dt);
        sndUpdate(dt);
        if (memory_)
            memory_->advance(static_cast<Qd::u32>(double(memory_->sampleRate()) * double(dt)));
    }

private:
    Qd::OsMemoryAudioEngine* memory_;
    PlayerSoundService service_;
};
