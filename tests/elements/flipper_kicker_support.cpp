/*
 * Builds a small table world in which single elements can be loaded from a text description and
 * driven frame by frame. A test adds nodes, shapes and animation names first, since load runs the
 * passes in which elements look these up, and then calls functions or runs frames. Each frame
 * moves the physics, unless it is switched off, and then runs the process lists in a fixed order.
 * What reaches a probe is appended as text to one trace shared by the whole process, which the
 * engine's constructor and load both clear, so two engines alive at once would mix their output.
 */
#include "tests/elements/flipper_kicker_support.h"

#include "engine/core/clock.h"
#include "logic/core/text_loader.h"
#include "logic/core/type_builder.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "physics/sensor.h"
#include "table/elements/animated_spring.h"
#include "table/elements/arm.h"
#include "table/elements/bumper.h"
#include "table/elements/collider.h"
#include "table/elements/contact_cast.h"
#include "table/elements/point_magnet.h"
#include "table/elements/slingshot.h"
#include "table/elements/test_shooter.h"

#include <charconv>

void registerElem1Types() {
    // The initialiser of a function-local static runs once per process, so each engine can call
    // this without registering anything twice.
    static bool done = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        GLTypeRegistrar& r = GLTypeRegistrar::instance();
        glRegisterAllProgramTypes(r);
        // This family in its place of the elements' order, until the
        // program's list carries it.
        const GLTypeGetter own[] = {
            &GLArm::getType,           &TestBallShooter::getType,   &SBInterfaceBase::getType,
            &SlingShot::getType,       &GLAnimatedSpring::getType,  &GLPointMagnet::getType,
            &GLBumper::getType,        &PointMagnetInterface::getType, &BumperInterface::getType,
            &SlingShotInterface::getType, &Cast_Contact_VOID::getType, &Cast_Contact_INT::getType,
            &Cast_Contact_FLOAT::getType, &Cast_Contact_STRING::getType, &Contact2BallIdx::getType,
            &Contact2Velocity::getType, &Contact2Depth::getType,     &ReplicatorContact::getType,
            &GLCollider::getType,      &ColliderInterface::getType, &ElemProbe::getType,
        };
        // Types that the program's own list already holds are skipped, so the family can move into
        // that list without clashing with this one.
        for (GLTypeGetter g : own)
            if (!r.contains(g))
                r.add(g);
        // Starting the registry comes last, after the program's types and this family's are all
        // in.
        glRegistryStart();
        return true;
    }();
    (void)done;
}

// ---- Trace and probe

ElemTrace& ElemTrace::instance() {
    static ElemTrace t;
    return t;
}

void ElemTrace::add(const GLTarget* probe, const std::string& what) {
    // One line per event: a probe p that gets the integer 5 in frame 3 adds "3 p 5". The name is
    // copied by its stored length, without relying on a terminator.
    text += std::to_string(frame) + " " + std::string(probe->name.text, static_cast<size_t>(probe->name.length)) +
            " " + what + "\n";
}

namespace {
std::string floatText(float v) {
    char b[32];
    // Gives the shortest text that reads back as the same float, so 0.5f is "0.5" and expected
    // traces stay short. to_chars writes no terminator, so the end comes from r.ptr.
    auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}
} // namespace

void ElemProbe::v() { ElemTrace::instance().add(this, "void"); }
void ElemProbe::i(const Qd::s64* x) { ElemTrace::instance().add(this, std::to_string(*x)); }
void ElemProbe::f(const float* x) { ElemTrace::instance().add(this, floatText(*x)); }
void ElemProbe::s(const GLStr* x) {
    ElemTrace::instance().add(this, "'" + std::string(x->text, static_cast<size_t>(x->length)) + "'");
}
void ElemProbe::contact(const Physics::Contact* c) {
    // The ball's number is known only to an ElemEngine; under another engine the trace shows "?"
    // in its place.
    auto* e = dynamic_cast<ElemEngine*>(engine);
    ElemTrace::instance().add(this, (e ? e->ballName(c->ball) : "?") + " " + floatText(c->normalVelocity));
}

void ElemProbe::level() {
    // The flipper is looked up at each call, so the traced level is the one in force at the moment
    // the signal arrives, which shows the order of events within a frame.
    auto* e = dynamic_cast<ElemEngine*>(engine);
    auto* arm = e ? dynamic_cast<GLArm*>(e->named("flipper")) : nullptr;
    ElemTrace::instance().add(this, arm ? "level " + floatText(arm->powerLevel) : "no flipper");
}

const GLTypeDescriptor* ElemProbe::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("ElemProbe").factory(&glFactory<ElemProbe>);
        // The second string names the type the argument pointer refers to and has to agree with
        // the member's parameter; "void" marks functions that take none.
        b.function("v", "void", &glCall<&ElemProbe::v>);
        b.function("i", "Qd::s64", &glCall<&ElemProbe::i>);
        b.function("f", "float", &glCall<&ElemProbe::f>);
        b.function("s", "GLStr", &glCall<&ElemProbe::s>);
        b.function("contact", "Physics::Contact", &glCall<&ElemProbe::contact>);
        b.function("level", "void", &glCall<&ElemProbe::level>);
        b.publish();
    }
    return &record;
}

// Gives the position in the clip list, which is also the number play records. The first of two
// equal names wins, and -1 means there is no such clip.
Qd::s32 FakeAnimation::findClip(const GLStr& name) const {
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i] == std::string(name.text, static_cast<size_t>(name.length)))
            return static_cast<Qd::s32>(i);
    return -1;
}

// ---- Engine and scene

ElemEngine::ElemEngine() : GLEngine(400, 0) {
    registerElem1Types();
    // Without gravity a ball keeps the velocity a test gave it until something touches it, which
    // makes the results easy to predict.
    world.setGravity(0.0f, 0.0f, 0.0f);
    for (int k = 2; k < Physics::kSurfaceMaterialCount; ++k) {
        world.surfaceMaterials[k].restitution = 0.5f;
        world.surfaceMaterials[k].staticFriction = 0.2f;
        world.surfaceMaterials[k].kineticFriction = 0.2f;
    }
    pad.rumbleEnabled = 1;
    // The trace outlives the engine, so lines from an earlier test have to be removed here.
    ElemTrace::instance().text.clear();
    ElemTrace::instance().frame = 0;
}

// The logic objects go before the scene they point into.
ElemEngine::~ElemEngine() { shutdown(); }

// The map owns the node and the returned pointer only borrows it; adding the same name again frees
// the old one. No shape is stored, so attachBodyToNode refuses a node made here unless a box of
// that name exists.
FakeNode* ElemEngine::addNode(const std::string& name, Physics::Point3_float at) {
    auto node = std::make_unique<FakeNode>();
    node->world = physics_test::translation(at);
    node->local = node->world;
    FakeNode* n = node.get();
    nodes[name] = std::move(node);
    return n;
}

FakeNode* ElemEngine::addBoxNode(const std::string& name, const Qd::Matrix_float& m, Physics::Point3_float lo,
                                 Physics::Point3_float hi) {
    auto node = std::make_unique<FakeNode>();
    node->world = m;
    node->local = m;
    FakeNode* n = node.get();
    nodes[name] = std::move(node);
    std::vector<Physics::SourceTriangle> tris;
    physics_test::addBox(tris, lo, hi);
    shapes[name] = physics_test::meshOf(tris, 0.01f);
    return n;
}

void ElemEngine::addAnimationName(const std::string& name, std::vector<std::string> clips) {
    animationNames[name] = std::move(clips);
}

Physics::Ball& ElemEngine::addBall(Physics::Point3_float at, Physics::Point3_float velocity) {
    // Balls are held by pointer because the world and the ball list keep their addresses, which
    // must not change when the vector grows.
    balls.push_back(std::make_unique<Physics::Ball>());
    Physics::Ball& b = *balls.back();
    b.setMass(Physics::kBallRadius, 80.0f);
    b.orientation = Qd::Quaternion_float();
    b.position = at;
    // Equal to the position, so that the first step does not see a jump from somewhere else.
    b.previousPosition = at;
    b.velocity = velocity;
    world.addBall(&b);
    world.rebuildArrays();
    listBalls.push_back(std::make_unique<ListBall>(&b));
    ballList.append(listBalls.back().get());
    return b;
}

// Balls are numbered from 0 in the order they were added; one that this engine does not own, or
// null, gives "ball?".
std::string ElemEngine::ballName(const Physics::Ball* b) const {
    for (size_t i = 0; i < balls.size(); ++i)
        if (balls[i].get() == b)
            return "ball" + std::to_string(i);
    return "ball?";
}

Physics::SceneNode* ElemEngine::findNode(const GLStr& name) {
    auto it = nodes.find(std::string(name.text, static_cast<size_t>(name.length)));
    return it == nodes.end() ? nullptr : it->second.get();
}

bool ElemEngine::attachBodyToNode(Physics::RigidBodyBase* body, const GLStr& name) {
    std::string n(name.text, static_cast<size_t>(name.length));
    auto node = nodes.find(n);
    auto shape = shapes.find(n);
    // Both a node and a shape are needed. If either is missing, the body is left untouched and the
    // caller learns it from the false result.
    if (node == nodes.end() || shape == shapes.end())
        return false;
    body->attachToNode(node->second.get(), shape->second.get());
    return true;
}

GLElementAnimation* ElemEngine::addAnimation(const GLStr& name) {
    auto it = animationNames.find(std::string(name.text, static_cast<size_t>(name.length)));
    if (it == animationNames.end())
        return nullptr;
    // Each request makes its own player, so two elements that use the same animation do not share
    // its playing state, and the vector keeps the players in the order they were asked for.
    animations.push_back(std::make_unique<FakeAnimation>());
    animations.back()->clips = it->second;
    return animations.back().get();
}

Physics::PointMagnet* ElemEngine::addPointMagnet() { return magnets.add(world); }

void ElemEngine::releasePointMagnet(Physics::PointMagnet* record) { magnets.release(world, record); }

bool ElemEngine::load(const std::string& text) {
    // A text that does not load returns before any pass has run, so there are no half-bound
    // objects to start.
    if (!glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), *this))
        return false;
    snapshotFormat = 12;
    createPass();
    bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    attachPass();
    // Has to follow the attach pass, so that the bodies it put into the world are in the arrays
    // before the start pass and the first simulate.
    world.rebuildArrays();
    startPass();
    activatePass();
    resetPass();
    // Signals sent during the passes are not part of a test, so they are dropped, and the first
    // frame after loading is number 1.
    ElemTrace::instance().text.clear();
    ElemTrace::instance().frame = 0;
    return true;
}

void ElemEngine::logicFrame(float dt) {
    static const int order[] = {5, 7, 6, 4, 0, 2, 3};
    // Counted up before the lists run, so everything a probe receives in this frame carries its
    // number.
    ++ElemTrace::instance().frame;
    time += dt;
    runTime += dt;
    for (int list : order)
        runProcessList(list, dt);
}

void ElemEngine::frames(int n, float dt, bool physics) {
    for (int f = 0; f < n; ++f) {
        // Physics goes first, so the lists see this frame's contacts. Passing false keeps contacts
        // that a test has placed by hand from being replaced by a simulate.
        if (physics)
            world.simulate(dt, Physics::kDefaultSlice);
        logicFrame(dt);
    }
}

GLTarget* ElemEngine::named(const char* name) {
    GLTarget* o = findObject(name);
    return o ? o : findObjectByOwnName(GLStr::fromText(name));
}

void ElemEngine::call(const char* objectName, const char* function, const void* value) {
    GLTarget* o = named(objectName);
    ASSERT_NE(o, nullptr) << objectName;
    Qd::s32 index = o->findFunction(GLStr::fromText(function));
    ASSERT_GE(index, 0) << objectName << "." << function;
    // Calls without a value pass eight zero bytes, so a function that reads a bool, a float or an
    // s64 finds 0 and not a null pointer. A value that is given must point to the type the
    // function expects, as nothing here checks it.
    static const Qd::u64 zero = 0;
    o->getBoundFunction(index).call.invoke(value ? value : &zero);
}

// Only builds the record; the caller puts it into a body's contact list. The contact point is the
// ball's centre and the normal always points along negative z, whatever the body's shape.
Physics::Contact contactOf(Physics::Ball& ball, Physics::RigidBodyBase& body, float normalVelocity) {
    Physics::Contact c;
    c.ball = &ball;
    c.body = &body;
    c.point = ball.position;
    c.normal = Physics::Point3_float(0.0f, 0.0f, -1.0f);
    c.normalVelocity = normalVelocity;
    c.distanceSq = 0.01f * 0.01f;
    return c;
}

// The body goes in as it is, so its lines need their own four-space indent and the last one a line
// end; otherwise the closing return would run into it.
std::string elemDescription(const std::vector<std::string>& types, const std::string& body) {
    std::string s = "bd = \"elem1\"\ndef build():\n    setupTypeTable([\n";
    for (const std::string& t : types)
        s += "        \"" + t + "\",\n";
    s += "    ])\n" + body + "    return\n";
    return s;
}
