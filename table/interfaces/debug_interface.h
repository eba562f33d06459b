// TableDebugInterface: development services of the running table for its
// logic: the operator menu, pause, god mode, the game-speed factor, and the
// whole table state saved to "DEBUG.SAVE" in the working directory and read
// back. dump, OMG and the two reloads are named by logic descriptions but do
// nothing; its two signals are never emitted.
#pragma once
#include "logic/core/engine.h"

#include <string>

class GLTable;

// Flips the table's pause flag; when it becomes set and the language code
// is "lang_eng" (any letter case) the engine's final lifecycle pass runs.
void glTogglePause(GLTable& table);

class TableDebugInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr const char* SaveFile = "DEBUG.SAVE";
    static Qd::s32 sigGodSaveTheBall, sigGodNotSaveTheBall;

    GLTable* table = nullptr;

    void onStart() override;

    // False (logged, no file written or the old one kept) when the state
    // does not fit the save or the file cannot be written whole.
    bool debugSave();
    // False (logged) for a missing, oversized or refused file; a missing
    // file changes nothing.
    bool debugLoad();

private:
    void nothing() {}
    void nothingInt(const Qd::s64*) {}
    void om();
    void fnSetPause(const bool* v);
    void fnSetGodMode(const bool* v);
    void pauseToggle();
    void toggleGodMode();
    void fnSetSpeed(const float* v);
    void fnSave() { debugSave(); }
    void fnLoad() { debugLoad(); }
};
