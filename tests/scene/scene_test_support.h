// Test support of the play table: a play table over the nodes of a node
// text (no model), a probe type that records the signals reaching it, and a
// table logic root built over such a play table (a flat floor, the given
// nodes and clip animations) from a small description, with its balls
// owned by the play table.
#pragma once
#include "engine/io/file_system_general.h"
#include "logic/table/gl_table.h"
#include "table/nodes/scene_nodes.h"
#include "table/scene/play_table.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A play table whose nodes are those of a node text, adopted by name.
class NodeTextPlayTable : public PlayTable {
public:
    ~NodeTextPlayTable() override;
    // Adds the nodes (before any body is bound to them) and the text's
    // animations; false with the reason for a malformed text.
    bool loadNodes(std::string_view text, std::string& error);
    const SceneNodeSet& nodes() const { return nodes_; }

    using Table::addClipAnimation;
    bool addClipAnimation(const SceneAnimation& animation, std::string& error);

private:
    SceneNodeSet nodes_;
};

// Functions "v" and "i" append "probe value" lines to the trace.
class SceneProbe : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static std::string& trace();
    void v();
    void i(const Qd::s64* x);
};

// The program's types and the probe, registered once.
void registerSceneTestTypes();

class SceneTable {
public:
    // Floor of the play table: 0.6 m wide, 1.2 m long, centred on the origin.
    explicit SceneTable(const std::string& nodes, const std::string& description,
                        const std::vector<SceneAnimation>& animations = {});
    ~SceneTable();

    // Empty when the table loaded and started.
    std::string error;
    NodeTextPlayTable* play = nullptr;
    std::unique_ptr<GLTable> table;

    Physics::Ball* addBall(Physics::Point3_float at, Physics::Point3_float velocity);
    void frames(int n, float dt = 1.0f / 240.0f);
    GLTarget* object(const char* name) {
        GLTarget* o = table->findObject(name);
        return o ? o : table->findObjectByOwnName(GLStr::fromText(name));
    }
    void call(const char* object, const char* function, const void* value);

private:
    class Factory;
    std::unique_ptr<Factory> factory_;
    Qd::FileSystem_General fs_;
    std::string dir_;
};
