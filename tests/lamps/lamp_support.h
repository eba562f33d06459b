// Shared pieces of the lamp tests: a recording material, a lamp node, a
// scene of named lamp nodes, and a small table whose logic description
// names lamp objects, with its lamp side stepped after each logic frame.
#pragma once
#include "logic/table/gl_table.h"
#include "table/lamps/lamp_index.h"
#include "table/lamps/lamp_logic.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// One "additiveAmount" parameter; every write is recorded.
class RecordingMaterial : public LampMaterial {
public:
    explicit RecordingMaterial(std::vector<std::string> names = {"additiveAmount"}) : names_(std::move(names)) {
        values.assign(names_.size(), 0.0f);
    }
    Qd::s32 findParameter(const char* name) const override {
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name)
                return static_cast<Qd::s32>(i);
        return -1;
    }
    float parameter(Qd::s32 i) const override { return values[static_cast<size_t>(i)]; }
    void setParameter(Qd::s32 i, float v) override {
        values[static_cast<size_t>(i)] = v;
        writes.push_back(v);
    }
    std::vector<float> values;
    std::vector<float> writes;

private:
    std::vector<std::string> names_;
};

class TestLampNode : public LampNode {
public:
    float position[3] = {0.0f, 0.0f, 0.0f};
    bool shown = true;
    void worldPosition(float out[3]) override {
        for (int i = 0; i < 3; ++i)
            out[i] = position[i];
    }
    bool visible() const override { return shown; }
    void setVisible(bool on) override { shown = on; }
};

// Nodes by name, each with its node and material.
class TestLampScene : public LampScene {
public:
    struct Node {
        TestLampNode node;
        RecordingMaterial material;
    };
    Node& add(const std::string& name, float x = 0.0f, float y = 0.0f, float z = 0.0f);
    bool bindLight(Light1& light, const GLStr& node) override;
    bool nodePosition(const GLStr& node, float out[3]) override;
    Node* find(const std::string& name);
    std::map<std::string, std::unique_ptr<Node>> nodes;
};

void registerLampTestTypes();

// A table from a logic description (types after "StickBarrier", body lines
// indented by four spaces) with the lamp side over the given scene.
class LampTable {
public:
    LampTable(const std::vector<std::string>& types, const std::string& body, TestLampScene* scene,
              Qd::s32 logicVersion = 0);
    ~LampTable();
    GLTable& table() { return *table_; }
    bool loaded() const { return table_ && table_->loaded(); }
    const std::string& error() const { return error_; }
    GLTarget* object(const char* name);
    template <class T>
    T* as(const char* name) {
        return dynamic_cast<T*>(object(name));
    }
    TableLampIndex& index() { return *table_->lamps->lampIndex(); }
    void call(const char* object, const char* function, const void* value = nullptr);
    void callInt(const char* object, const char* function, Qd::s64 v) { call(object, function, &v); }
    // Frames of 1/240 s: the lamp side's step, then the table's.
    void frames(int n);
    int emitted(const char* object, const char* signal);
    // A table snapshot; the lamp side's state is in its play-table part.
    std::vector<Qd::u8> save();
    bool restore(const std::vector<Qd::u8>& bytes);

private:
    struct Factory;
    std::unique_ptr<Factory> factory_;
    std::unique_ptr<GLTable> table_;
    std::string dir_;
    std::string error_;
};

// The level of a lamp node's material.
float lampLevel(TestLampScene& scene, const char* node);
