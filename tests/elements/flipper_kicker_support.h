// Test support of the flippers, kickers, magnets, colliders and contact
// blocks: an engine that is its own scene (fake nodes with box shapes, a
// physics world, scripted animation players, scene-owned magnet records, a
// recording controller, a ball list), a probe type that traces what reaches
// it, description loading and frames in the table's list order.
#pragma once
#include "logic/core/engine.h"
#include "logic/table/table_parts.h"
#include "physics/ball.h"
#include "physics/world.h"
#include "table/elements/element_play_extras.h"
#include "tests/physics/bodies_fixture.h"

#include <map>
#include <stdexcept>

using physics_test::FakeNode;
#include <memory>
#include <string>
#include <vector>

// Registers the program's types, this family's and the probe (once).
void registerElem1Types();

struct ElemTrace {
    static ElemTrace& instance();
    int frame = 0;
    std::string text;
    void add(const GLTarget* probe, const std::string& what);
};

// Functions "v", "i" (Qd::s64), "f" (float), "s" (GLStr) and "contact"
// (ball number, normal velocity) append "frame probe value" to the trace.
class ElemProbe : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void v();
    void i(const Qd::s64* x);
    void f(const float* x);
    void s(const GLStr* x);
    void contact(const Physics::Contact* c);
    // Traces the power level of the object named "flipper".
    void level();
};

class FakeAnimation : public GLElementAnimation {
public:
    std::vector<std::string> clips;
    bool playing = false;
    std::vector<Qd::s32> played;
    Qd::s32 findClip(const GLStr& name) const override;
    void play(Qd::s32 clip) override {
        played.push_back(clip);
        playing = true;
    }
    bool isPlaying() const override { return playing; }
};

class RecordingController : public GLTableController {
public:
    std::vector<std::string> log;
    void sendRumble() override { log.push_back("rumble " + std::to_string(leftMotor)); }
    void armNudgeRumbleTimer(float s) override { log.push_back("timer " + std::to_string(s)); }
};

// A logic ball of the list that names its physics ball.
class ListBall : public GLTableBall {
public:
    explicit ListBall(const Physics::Ball* b) : ball(b) {}
    const Physics::Ball* ball;
    float collisionValue() const override { return 0.0f; }
    bool isLocked() const override { return false; }
    void setVelocity(float, float, float) override {}
    const Physics::Ball* physicsBall() const override { return ball; }
};

struct Elem1Types {
    Elem1Types() { registerElem1Types(); }
};

class ElemEngine : private Elem1Types, public GLEngine, public ElementScene, public ElementPlayExtras {
public:
    ElemEngine();
    ~ElemEngine() override;

    // A node at the translation with an identity rotation; with a box from
    // lo to hi (node-local) it also has a collision description.
    FakeNode* addNode(const std::string& name, Physics::Point3_float at);
    FakeNode* addBoxNode(const std::string& name, const Qd::Matrix_float& m, Physics::Point3_float lo,
                         Physics::Point3_float hi);
    // Animations the table has, with their clips.
    void addAnimationName(const std::string& name, std::vector<std::string> clips);
    Physics::Ball& addBall(Physics::Point3_float at, Physics::Point3_float velocity = {});

    // Loads the description and runs the create, bind, attach, start and
    // activation passes, then the reset pass of a new game; clears the trace.
    bool load(const std::string& text);
    // Frames: physics (one simulate of dt), then the table time and lists
    // 5, 7, 6, 4, 0, 2, 3.
    void frames(int n, float dt = 1.0f / 240.0f, bool physics = true);
    // Logic only, after the test has placed contacts into bodies' lists.
    void logicFrame(float dt = 1.0f / 240.0f);
    void call(const char* object, const char* function, const void* value = nullptr);
    void callBool(const char* object, const char* function, bool v) { call(object, function, &v); }
    void callFloat(const char* object, const char* function, float v) { call(object, function, &v); }
    void callInt(const char* object, const char* function, Qd::s64 v) { call(object, function, &v); }
    // An object by its registered name, else by its own name.
    GLTarget* named(const char* name);
    template <class T> T& object(const char* name) {
        T* o = dynamic_cast<T*>(named(name));
        if (!o)
            throw std::runtime_error(std::string("no such object: ") + name);
        return *o;
    }
    std::string ballName(const Physics::Ball* b) const;

    // ---- ElementScene
    Physics::World* physicsWorld() override { return &world; }
    Physics::SceneNode* findNode(const GLStr& name) override;
    bool attachBodyToNode(Physics::RigidBodyBase* body, const GLStr& node) override;
    Qd::s32 acquireTexture(const GLStr&) override { return -1; }
    GLStr graphicsPath() override { return GLStr(); }
    void addRowModel(BigyoRowModel*) override {}
    void removeRowModel(BigyoRowModel*) override {}
    Qd::u32 bindPanelMaterials(BigyoRowModel&, Qd::s32) override { return 0; }
    void setPanelTexture(BigyoRowModel&, Qd::s32, Qd::s32, Qd::s32) override {}

    // ---- ElementPlayExtras
    GLElementAnimation* addAnimation(const GLStr& name) override;
    Physics::PointMagnet* addPointMagnet() override;
    void releasePointMagnet(Physics::PointMagnet* record) override;
    GLTableController* elementController() override { return &pad; }
    const GLArray<GLTableBall*>* elementBalls() override { return &ballList; }

    Physics::World world;
    std::map<std::string, std::unique_ptr<FakeNode>> nodes;
    std::map<std::string, std::unique_ptr<Physics::Mesh>> shapes;
    std::map<std::string, std::vector<std::string>> animationNames;
    std::vector<std::unique_ptr<FakeAnimation>> animations;
    PointMagnetRecords magnets;
    std::vector<std::unique_ptr<Physics::Ball>> balls;
    std::vector<std::unique_ptr<ListBall>> listBalls;
    GLArray<GLTableBall*> ballList;
    RecordingController pad;
};

// A contact of a ball with a body, as the physics step records it.
Physics::Contact contactOf(Physics::Ball& ball, Physics::RigidBodyBase& body, float normalVelocity);

// "Test: create ..." header lines of a description with the given types.
std::string elemDescription(const std::vector<std::string>& types, const std::string& body);
