// Test support of the table-to-game interface types: a table logic root built
// from a text logic description over the physics play table, with a play
// table that records score pop-ups, a controller with settable nudge
// gestures, lamps that record the all-lamps priority, and a recorder of every
// connected emission ("object signal value").
#pragma once
#include "engine/io/file_system_general.h"
#include "logic/core/gl_interface.h"
#include "logic/table/gl_table.h"
#include "table/core/physics_play_table.h"
#include "table/core/recording_profile.h"

#include <memory>
#include <string>
#include <vector>

void registerInterfaceTestTypes();

// A metagame player interface with settable answers.
class StubMetagame : public cDevezezMetaGameInterface {
public:
    bool active = true;
    Qd::s32 current = 0;
    Qd::s32 perPlayer[4] = {0, 1, 2, 3};
    bool IsActive() override { return active; }
    bool IsCurrentPlayer(Qd::s32 p) override { return p == current; }
    void ReportScore(Qd::s64) override {}
    Qd::s32 GetCurrentPlayer() override { return current; }
    Qd::s32 MapPlayer(Qd::s32 p) override { return p >= 0 && p < 4 ? perPlayer[p] : -1; }
};

class PopupPlayTable : public PhysicsPlayTable {
public:
    cDevezezMetaGameInterface* meta = nullptr;
    std::vector<Qd::s32> awarded;
    cDevezezMetaGameInterface* metagame() override { return meta; }
    void awardAchievement(Qd::s32 number) override { awarded.push_back(number); }
    // Bytes its state carries beyond the physics play table's.
    Qd::u32 extraStateBytes = 0;
    void writeState(DataBufferStream& stream) override {
        PhysicsPlayTable::writeState(stream);
        for (Qd::u32 i = 0; i < extraStateBytes; ++i)
            glBufferWriteU8(stream, 0);
    }
    std::vector<std::string> popups;
    void addScorePopup(const void* node, const std::string& text, bool large) override {
        popups.push_back("node " + text + (large ? " large" : ""));
        nodes.push_back(node);
    }
    void addScorePopupAtBall(Qd::s32 ball, const std::string& text, bool large) override {
        popups.push_back("ball" + std::to_string(ball) + " " + text + (large ? " large" : ""));
    }
    std::vector<const void*> nodes;
};

class NudgePad : public GLTableController {
public:
    bool gesture = false;
    bool update() override {
        bool g = gesture;
        gesture = false;
        return g;
    }
};

class PriorityLamps : public GLTableLamps {
public:
    std::vector<Qd::s32> priorities;
    void setAllLampsPriority(Qd::s32 p) override { priorities.push_back(p); }
};

// A host whose every text lookup answers one language's "LANG_LANG".
class LanguageHost : public GLInterface {
public:
    std::string language = "lang_eng";
    GLUcs2 text(Qd::PureString key, bool literal) override;
};

class InterfaceTable {
public:
    // Construction mode 0: one player of play mode 0.
    explicit InterfaceTable(const std::string& logic, GLTableGameSide* game = nullptr, Qd::s32 constructionMode = 0);
    ~InterfaceTable();

    GLTable& table() { return *table_; }
    PopupPlayTable& play() { return *play_; }
    NudgePad& pad() { return *pad_; }
    PriorityLamps& lamps() { return *lamps_; }
    bool loaded() const { return table_ && table_->loaded(); }
    GLTarget* object(const char* name);
    template <class T>
    T* as(const char* name) {
        return dynamic_cast<T*>(object(name));
    }

    void start();
    void frames(int n, float dt = 1.0f / 240.0f);
    void call(const char* object, const char* function, const void* value = nullptr);
    void callInt(const char* object, const char* function, Qd::s64 v) { call(object, function, &v); }
    void callFloat(const char* object, const char* function, float v) { call(object, function, &v); }
    // A nudge gesture reported by the next frame.
    void nudge(float x, float y, float strength);

    std::string takeTrace();

private:
    std::string dir_;
    Qd::FileSystem_General fs_;
    struct Factory;
    std::unique_ptr<Factory> factory_;
    std::unique_ptr<GLTable> table_;
    PopupPlayTable* play_ = nullptr;
    NudgePad* pad_ = nullptr;
    PriorityLamps* lamps_ = nullptr;
};

// The type table (indices from 0 in the order given) and the body; the
// table's required watchdog and ball manager follow when not given.
std::string interfaceLogic(const std::vector<std::string>& types, const std::string& body);
