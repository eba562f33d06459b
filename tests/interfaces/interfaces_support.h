// Test support of the table-to-game interface types: a table logic root built
// from a text logic description over the physics play table, with a play
// table that records score pop-ups, a controller with settable nudge
// gestures, lamps that record the all-lamps priority, and a recorder of every
// connected emission ("object signal value").
#pragma once
#include "engine/io/file_system_general.h"
#include "logic/table/gl_table.h"
#include "table/core/physics_play_table.h"

#include <memory>
#include <string>
#include <vector>

void registerInterfaceTestTypes();

class PopupPlayTable : public PhysicsPlayTable {
public:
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

class InterfaceTable {
public:
    explicit InterfaceTable(const std::string& logic);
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
