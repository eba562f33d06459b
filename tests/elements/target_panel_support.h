// Test support of the vari-targets, movers, buttons, diverters and panels:
// an engine that is its own scene (fake nodes, box shapes, a physics world,
// a recording texture cache and panel materials, the row-model list and the
// finished-animation listeners), a probe that traces what reaches it, a
// scripted mechanism and lamp handler, description loading and frames in
// the table's list order.
#pragma once
#include "table/lamps/lamp_logic.h"
#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"
#include "logic/table/gl_table.h"
#include "physics/ball.h"
#include "physics/world.h"
#include "table/elements/button.h"
#include "table/elements/element_scene.h"
#include "tests/physics/fixture.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Row-vector matrix from three rows and a translation.
inline Qd::Matrix_float elem2Matrix(Physics::Point3_float r0, Physics::Point3_float r1, Physics::Point3_float r2,
                                    Physics::Point3_float t) {
    Qd::Matrix_float m;
    const Physics::Point3_float rows[4] = {r0, r1, r2, t};
    for (int i = 0; i < 4; ++i) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
    }
    return m;
}
inline Qd::Matrix_float elem2At(Physics::Point3_float t) { return elem2Matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, t); }

// Registers the program's types and this suite's doubles (once).
void registerElem2Types();

struct Elem2Trace {
    static Elem2Trace& instance();
    int frame = 0;
    std::string text;
    void add(const GLTarget* probe, const std::string& what);
};
inline std::string& elem2Trace() { return Elem2Trace::instance().text; }

// Functions "v", "b", "i", "f" and "contact" (ball number: its position in
// the world, normal velocity) append "frame probe value" lines.
class Elem2Probe : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void v();
    void b(const bool* x);
    void i(const Qd::s64* x);
    void f(const float* x);
    void contact(const Physics::Contact* c);
};

// A mechanism whose moves end when the test says so.
class Elem2Mechanics : public GLTarget, public ButtonMechanics {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 state = 0;
    bool moving = false;
    std::vector<Qd::s64> requests;
    Qd::s64 mechanicsState() const override { return state; }
    bool isMoving() const override { return moving; }
    void setMechanicsState(Qd::s64 s) override {
        s = s < 0 ? 0 : (s > 1 ? 1 : s);
        requests.push_back(s);
        moving = s != state;
        state = s;
    }
    const void* animationRecord() const override { return this; }
};

// A table lamp handler (a "GlobalLampOnOffHandler", as buttons find it)
// that logs every request and answers the state asked for.
class Elem2LampHandler : public GlobalLampOnOffHandler {
public:
    static const GLTypeDescriptor* getType();
    std::vector<std::string> log;
    void addLamp(GLTarget* l) override { note("add", l); }
    Qd::s32 turnOn(GLTarget* l) override { return note("on", l), 1; }
    Qd::s32 turnOff(GLTarget* l) override { return note("off", l), 0; }
    Qd::s32 blink(GLTarget* l) override { return note("blink", l), 2; }
    Qd::s32 release(GLTarget* l) override { return note("release", l), -1; }
    void note(const char* what, GLTarget* l) {
        log.push_back(std::string(what) + " " + (l ? std::string(l->name.text, l->name.length) : "-"));
    }
};

struct Elem2Types {
    Elem2Types() { registerElem2Types(); }
};

class Elem2Engine : private Elem2Types, public GLEngine, public ElementScene {
public:
    Elem2Engine();
    ~Elem2Engine() override;

    physics_test::FakeNode* addNode(const std::string& name, const Qd::Matrix_float& m);
    // A node with a box (node-local lo to hi) as its collision description.
    physics_test::FakeNode* addBoxNode(const std::string& name, const Qd::Matrix_float& m, Physics::Point3_float lo,
                                       Physics::Point3_float hi);
    physics_test::FakeNode& node(const std::string& name) { return *nodes.at(name); }
    Physics::Ball& addBall(Physics::Point3_float at, Physics::Point3_float velocity = {});

    // Loads the description and runs the create, bind, attach, start and
    // activation passes, binds the row models, then the reset pass of a new
    // game; clears the trace.
    bool load(const std::string& text);
    // Frames: physics (one simulate of dt) unless off, the row models'
    // advance, then the table time, the finished mechanisms and lists 5, 7,
    // 6, 4, 0, 2, 3.
    void frames(int n, float dt = 1.0f / 240.0f, bool physics = true);
    void call(const char* object, const char* function, const void* value = nullptr);
    void callBool(const char* object, const char* function, bool v) { call(object, function, &v); }
    void callFloat(const char* object, const char* function, float v) { call(object, function, &v); }
    void callInt(const char* object, const char* function, Qd::s64 v) { call(object, function, &v); }
    template <class T>
    T& object(const char* name) {
        return *dynamic_cast<T*>(findObject(name));
    }
    // Reports a finished clip of a mechanism to its listeners.
    void finishMove(const char* mechanics);
    bool saveState(std::vector<Qd::u8>& out);
    bool restoreState(const std::vector<Qd::u8>& bytes);

    // ---- ElementScene
    Physics::World* physicsWorld() override { return &world; }
    Physics::SceneNode* findNode(const GLStr& name) override;
    bool attachBodyToNode(Physics::RigidBodyBase* body, const GLStr& node) override;
    Qd::s32 acquireTexture(const GLStr& name) override;
    GLStr graphicsPath() override { return GLStr::fromText("gfx_high/"); }
    void addRowModel(BigyoRowModel* model) override { rowModels.push_back(model); }
    void removeRowModel(BigyoRowModel* model) override;
    Qd::u32 bindPanelMaterials(BigyoRowModel&, Qd::s32 parts) override;
    void setPanelTexture(BigyoRowModel&, Qd::s32 part, Qd::s32 sampler, Qd::s32 texture) override;
    MechaList* mechaList() override { return &mecha; }

    Physics::World world;
    std::map<std::string, std::unique_ptr<physics_test::FakeNode>> nodes;
    std::map<std::string, std::unique_ptr<Physics::Mesh>> shapes;
    std::vector<std::unique_ptr<Physics::Ball>> balls;
    // The texture cache: names in the order first asked, slot = position.
    std::vector<std::string> textures;
    std::vector<BigyoRowModel*> rowModels;
    Qd::u32 panelSamplers = 3;
    Qd::s32 panelMaterials = 0;
    // "part/sampler=name" of every texture change.
    std::vector<std::string> textureLog;
    MechaList mecha;
    bool hotseat = false;
    bool queryFlag(const GLStr& flagName) const override {
        return hotseat && flagName.equalsText("HotseatSaveMode");
    }
};

// "bd = ...", the type table and the body of a text description.
std::string elem2Description(const std::vector<std::string>& types, const std::string& body);
