// The table game as the menus start it: the flow object of a table package
// in its play mode (a single game, hot seat or split screen), with the sound
// player's music, the renderer's device and the shell's rumble and sound calls.
#pragma once
#include "app/table_game_host.h"
#include "app/table_flow.h"

#include <string>

namespace Qd {

class GlRenderer;

// The sound player's instances as the table's music.
class SoundPlayerMusic : public TableMusic {
public:
    static constexpr s32 Slots = 8;
    static constexpr s32 MusicCategory = 2;
    SoundPlayerMusic();
    ~SoundPlayerMusic() override;
    s32 loadSample(const std::string& name) override;
    s32 start(s32 sample) override;
    bool playing(s32 instance) const override;
    s32 sampleOf(s32 instance) const override;
    void fade(s32 instance, float target, float rate, bool stopAtEnd) override;
    void stop(s32 instance) override;
    void release(s32 instance) override;
    // The music plays in its own category, which the pause holds.
    void pause() override;

private:
    struct Slot;
    Slot* slot(s32 instance) const;
    mutable std::unique_ptr<Slot[]> slots_;
};

// The shell's renderer as the tables' target.
class GlTableTarget : public TableRenderTarget {
public:
    explicit GlTableTarget(GlRenderer& renderer) : renderer_(renderer) {}
    RenderContext* context() override;
    void screenSize(s32& width, s32& height) override;
    void clear(u32 argb) override;

private:
    GlRenderer& renderer_;
};

class ShellProgramCalls : public TableProgramCalls {
public:
    void stopAllRumble() override;
    void pauseTableSounds() override;
    void resumeAllSounds() override;
};

// A table's save folder: its short name ("demo" of ".../demo.qdp").
std::string appTableSaveFolder(const std::string& table);

// The table game of a table package (a path under data_steam/) in a mode:
// 0 single, 2 to 4 hot seat, -1 split screen; null (logged) when refused.
// It replaces the table-game parts the previous one used: no table game may
// run when it is called.
GameFlowObject* appCreateTableGame(const std::string& table, s32 mode);

// Lets go of the catalogue entry the last game's result screen showed, while
// the device its icon was uploaded to still stands (at shutdown, before the
// catalogue is cleared).
void appReleaseTableResults();

} // namespace Qd
