// Test support of the operator menu: a table logic root built from a text
// logic description over a play table that owns a dot-matrix resource set
// (with the demo's small font), a pad that scripts menu keys, a game side
// whose profile records stand in for the player's profile (two tables given
// the same side share their stored data), and a recorder of every connected
// emission ("object signal value").
#pragma once
#include "engine/io/file_system_general.h"
#include "logic/core/gl_interface.h"
#include "logic/table/gl_table.h"
#include "table/dmd/dmd_messages.h"
#include "table/dmd/dmd_resources.h"
#include "table/service/audits.h"
#include "engine/core/display.h"
#include "os/window/headless_window.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

void registerServiceTestTypes();

class MenuPlayTable : public GLPlayTable, public DmResourceHost {
public:
    MenuPlayTable();
    bool step(float, float) override { return true; }
    void writeState(DataBufferStream&) override {}
    bool readState(DataBufferStream&, Qd::u32, std::string&) override { return true; }
    DotMatrixResources* dotMatrixResources() override { return &resources; }

    DotMatrixResources resources;
    DotMatrixFont* font = nullptr;
};

// Menu keys for the next frame, through the table's real controller: pad
// bits and the stick go into the current input record, Enter and Backspace
// into a headless window's key table. The stick stays where it was put.
class MenuPad {
public:
    MenuPad();
    ~MenuPad();
    void press(Qd::u32 buttons) { pressed |= buttons; }
    void enterKey() { keys.push_back(Qd::KeyEnter); }
    void backKey() { keys.push_back(Qd::KeyBackspace); }
    // A key of the window (an engine key code) for the next frame.
    void windowKey(Qd::s32 code) { keys.push_back(code); }
    void stick(float x) { stickX = x; }
    void beforeFrame();
    void afterFrame();

    Qd::u32 pressed = 0;
    float stickX = 0.0f;
    std::vector<Qd::s32> keys;
    Qd::OsHeadlessWindow* window = nullptr;
    std::unique_ptr<Qd::Display> display;
};

// The profile: one record per table index.
class ProfileSide : public GLTableGameSide {
public:
    GLTableProfileRecord* profileRecord(Qd::s32 index) override { return &records[index]; }
    std::map<Qd::s32, GLTableProfileRecord> records;
};

// Texts by key; a key without text comes back as it is.
class MenuHost : public GLInterface {
public:
    std::map<std::string, std::string> texts;
    std::vector<std::string> precached;
    GLUcs2 text(Qd::PureString key, bool literal) override;
    void precacheText(Qd::PureString key) override { precached.emplace_back(key.data, key.length); }
};

class ServiceTable {
public:
    // `side` null: a profile of the table's own.
    explicit ServiceTable(const std::string& logic, ProfileSide* side = nullptr);
    ~ServiceTable();

    GLTable& table() { return *table_; }
    MenuPlayTable& play() { return *play_; }
    MenuPad& pad() { return pad_; }
    bool loaded() const { return table_ && table_->loaded(); }
    GLTarget* object(const char* name);
    template <class T>
    T* as(const char* name) {
        return dynamic_cast<T*>(object(name));
    }
    OperatorMenu& menu() { return *as<OperatorMenu>("menu"); }

    // The start pass with the recorder hooked in; gives the menu's font
    // the demo font.
    void start();
    void frames(int n, float dt = 1.0f / 240.0f);
    void call(const char* object, const char* function, const void* value = nullptr);
    void callInt(const char* object, const char* function, Qd::s64 v) { call(object, function, &v); }

    // Enter, left, right or back in the next frame, and that frame.
    void key(char which);
    std::string takeTrace();
    // The frame as 32 lines of 128 characters: '.' 0, '+' 1, '#' 2.
    std::string frameAscii();

private:
    std::string dir_;
    Qd::FileSystem_General fs_;
    struct Factory;
    std::unique_ptr<Factory> factory_;
    ProfileSide ownSide_;
    std::unique_ptr<GLTable> table_;
    MenuPlayTable* play_ = nullptr;
    MenuPad pad_;
};

// The type table (the table's required watchdog and ball manager follow)
// and the body.
std::string serviceLogic(const std::vector<std::string>& types, const std::string& body);
// Compares with a golden file in tests/service/golden; KV_UPDATE_GOLDEN
// writes it instead.
std::string serviceGolden(const std::string& name, const std::string& now);
