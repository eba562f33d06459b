/*
 * Runs logic descriptions in an engine that acts as its own scene and records as text what the
 * probes receive. Nodes and shapes are stored by name and should be added before load, because a
 * target whose node is absent then gets no body. After load, frames advances physics, row models
 * and process lists, while call invokes a single function by name. All engines share one trace, so
 * both the constructor and load clear it.
 */
#include "tests/elements/target_panel_support.h"

#include "engine/core/clock.h"
#include "logic/blocks/block_support.h"
#include "logic/core/text_loader.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "logic/providers/scalar_providers.h"
#include "table/elements/bigyo_row_model.h"

#include <algorithm>
#include <cstdio>

Elem2Trace& Elem2Trace::instance() {
    static Elem2Trace t;
    return t;
}

// Builds one line per event: probe "hit" called through v in frame 12 gives "12 hit void". Tests
// split lines at spaces, so frame and probe name must stay the first two words.
void Elem2Trace::add(const GLTarget* probe, const std::string& what) {
    text += std::to_string(frame) + " " + std::string(probe->name.text, static_cast<size_t>(probe->name.length)) +
            " " + what + "\n";
}

namespace {
// Six significant digits hide float rounding: 0.05f prints as "0.05", not 0.0500000007.
std::string floatText(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", static_cast<double>(v));
    return b;
}
} // namespace

// ---- Elem2Probe

void Elem2Probe::v() { Elem2Trace::instance().add(this, "void"); }
void Elem2Probe::b(const bool* x) { Elem2Trace::instance().add(this, *x ? "true" : "false"); }
void Elem2Probe::i(const Qd::s64* x) { Elem2Trace::instance().add(this, std::to_string(*x)); }
void Elem2Probe::f(const float* x) { Elem2Trace::instance().add(this, floatText(*x)); }
void Elem2Probe::contact(const Physics::Contact* c) {
    // With an engine of another type the cast gives null and the ball is logged as -1.
    auto* e = dynamic_cast<Elem2Engine*>(engine);
    Qd::s32 ball = e ? e->world.indexOfBall(c->ball) : -1;
    Elem2Trace::instance().add(this, "ball " + std::to_string(ball) + " v " + floatText(c->normalVelocity));
}

const GLTypeDescriptor* Elem2Probe::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Elem2Probe").factory(&glFactory<Elem2Probe>).abstract(false);
        b.function("v", "void", &glCall<&Elem2Probe::v>);
        b.function("b", "bool", &glCall<&Elem2Probe::b>);
        b.function("i", "Qd::s64", &glCall<&Elem2Probe::i>);
        b.function("f", "float", &glCall<&Elem2Probe::f>);
        b.function("contact", "Physics::Contact", &glCall<&Elem2Probe::contact>);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* Elem2Mechanics::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // Static, so the address handed to b.property stays valid as long as the record does.
    static GLInt64PVP stateP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Elem2Mechanics").factory(&glFactory<Elem2Mechanics>).abstract(false);
        stateP.setDefault(0);
        // Only state is declared as a property; moving and requests are plain members that tests
        // read directly.
        b.property("state", &stateP, &glSetField<&Elem2Mechanics::state>, &glGetField<&Elem2Mechanics::state>,
                   GLFlagsSaved);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* Elem2LampHandler::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        // Built on the real handler's type, so a search for "GlobalLampOnOffHandler" can accept
        // this double by inheritance.
        GLTypeBuilder b(record, built, *GlobalLampOnOffHandler::getType());
        b.name("Elem2LampHandler").factory(&glFactory<Elem2LampHandler>).abstract(false);
        b.publish();
    }
    return &record;
}

void registerElem2Types() {
    // The initializer of a local static runs once per process, so each test and engine may call
    // this freely.
    static bool done = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        GLTypeRegistrar& r = GLTypeRegistrar::instance();
        glRegisterAllProgramTypes(r);
        // The contains check matters because add itself accepts repeats and would use up another
        // place.
        for (GLTypeGetter g : {&Elem2Probe::getType, &Elem2Mechanics::getType, &Elem2LampHandler::getType})
            if (!r.contains(g))
                r.add(g);
        // Comes after the adds, so the three doubles are in the list when the registry starts.
        glRegistryStart();
        return true;
    }();
    (void)done;
}

// The first argument of create is a position in types: with "Elem2Probe" fourth, create(3, "hit")
// makes a probe. The body must bring its own four-space indentation and end with a newline, as the
// return line is appended directly.
std::string elem2Description(const std::vector<std::string>& types, const std::string& body) {
    std::string s = "bd = \"elem2\"\ndef build():\n    setupTypeTable([\n";
    for (const std::string& t : types)
        s += "        \"" + t + "\",\n";
    s += "    ])\n" + body + "    return\n";
    return s;
}

// ---- Elem2Engine

Elem2Engine::Elem2Engine() : GLEngine(200, 0) {
    world.setGravity(0, 0, 0);
    // Materials 0 and 1 keep the values the world gave them.
    for (int k = 2; k < Physics::kSurfaceMaterialCount; ++k) {
        world.surfaceMaterials[k].restitution = 0.5f;
        world.surfaceMaterials[k].staticFriction = 0.2f;
        world.surfaceMaterials[k].kineticFriction = 0.2f;
    }
    Elem2Trace::instance().text.clear();
    Elem2Trace::instance().frame = 0;
}

// Members such as world and nodes are destroyed before the GLEngine base, so the base destructor
// would be too late for this.
Elem2Engine::~Elem2Engine() {
    // The objects' detach pass runs while the scene is still whole.
    shutdown();
}

// Adding a name again destroys the earlier node, so pointers returned for it go stale.
physics_test::FakeNode* Elem2Engine::addNode(const std::string& name, const Qd::Matrix_float& m) {
    auto& n = nodes[name];
    n = std::make_unique<physics_test::FakeNode>();
    n->world = m;
    n->local = m;
    return n.get();
}

physics_test::FakeNode* Elem2Engine::addBoxNode(const std::string& name, const Qd::Matrix_float& m,
                                                Physics::Point3_float lo, Physics::Point3_float hi) {
    std::vector<Physics::SourceTriangle> tris;
    physics_test::addBox(tris, lo, hi);
    // Stored under the node's name, because attachBodyToNode needs both entries.
    shapes[name] = physics_test::meshOf(tris, 0.01f);
    return addNode(name, m);
}

Physics::Ball& Elem2Engine::addBall(Physics::Point3_float at, Physics::Point3_float velocity) {
    // Each ball is allocated separately, so the pointer the world holds survives growth of the
    // vector.
    balls.push_back(std::make_unique<Physics::Ball>());
    Physics::Ball& b = *balls.back();
    b.setMass(Physics::kBallRadius, 80.0f);
    b.orientation = Qd::Quaternion_float();
    b.position = at;
    b.previousPosition = at;
    b.velocity = velocity;
    world.addBall(&b);
    return b;
}

Physics::SceneNode* Elem2Engine::findNode(const GLStr& name) {
    auto it = nodes.find(std::string(name.text, static_cast<size_t>(name.length)));
    return it == nodes.end() ? nullptr : it->second.get();
}

// A node made by addNode alone has no shape, so attaching to it returns false and leaves the body
// untouched.
bool Elem2Engine::attachBodyToNode(Physics::RigidBodyBase* body, const GLStr& name) {
    std::string n(name.text, static_cast<size_t>(name.length));
    auto node = nodes.find(n);
    auto shape = shapes.find(n);
    if (node == nodes.end() || shape == shapes.end())
        return false;
    body->attachToNode(node->second.get(), shape->second.get());
    return true;
}

// Asking for "a", "b", "a" gives 0, 1, 0. Slots are never removed, so a number stays valid for the
// engine's life.
Qd::s32 Elem2Engine::acquireTexture(const GLStr& name) {
    std::string n(name.text, static_cast<size_t>(name.length));
    auto it = std::find(textures.begin(), textures.end(), n);
    if (it != textures.end())
        return static_cast<Qd::s32>(it - textures.begin());
    textures.push_back(n);
    return static_cast<Qd::s32>(textures.size()) - 1;
}

void Elem2Engine::removeRowModel(BigyoRowModel* model) {
    rowModels.erase(std::remove(rowModels.begin(), rowModels.end(), model), rowModels.end());
}

Qd::u32 Elem2Engine::bindPanelMaterials(BigyoRowModel&, Qd::s32 parts) {
    panelMaterials = parts;
    return panelSamplers;
}

// A negative texture is logged as "bound": part 2, sampler 0, texture -1 gives "2/0=bound". A slot
// that was never acquired makes at() throw.
void Elem2Engine::setPanelTexture(BigyoRowModel&, Qd::s32 part, Qd::s32 sampler, Qd::s32 texture) {
    std::string name = texture < 0 ? "bound" : textures.at(static_cast<size_t>(texture));
    textureLog.push_back(std::to_string(part) + "/" + std::to_string(sampler) + "=" + name);
}

// Text that fails to load returns false before any pass has run.
bool Elem2Engine::load(const std::string& text) {
    if (!glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), *this))
        return false;
    snapshotFormat = 12;
    createPass();
    bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    attachPass();
    for (BigyoRowModel* m : rowModels)
        m->bind();
    startPass();
    activatePass();
    resetPass();
    // Drops what the passes traced, so a test sees only its own events.
    Elem2Trace::instance().text.clear();
    Elem2Trace::instance().frame = 0;
    return true;
}

void Elem2Engine::frames(int n, float dt, bool physics) {
    static const int order[] = {5, 7, 6, 4, 0, 2, 3};
    for (int f = 0; f < n; ++f) {
        // Raised before any work, so everything traced in this step carries its number and the
        // first frame after load is 1.
        ++Elem2Trace::instance().frame;
        if (physics)
            world.simulate(dt, Physics::kDefaultSlice);
        for (BigyoRowModel* m : rowModels)
            m->advance(dt);
        time += dt;
        runTime += dt;
        for (int list : order)
            runProcessList(list, dt);
    }
}

// The ASSERT macros leave only this function; the calling test carries on with the failure
// recorded.
void Elem2Engine::call(const char* object, const char* function, const void* value) {
    GLTarget* o = findObject(object);
    ASSERT_NE(o, nullptr) << object;
    Qd::s32 index = o->findFunction(GLStr::fromText(function));
    ASSERT_GE(index, 0) << object << "." << function;
    // Eight zero bytes stand in for a missing argument and read as false, 0 or 0.0f, whichever the
    // function takes.
    static const Qd::u64 zero = 0;
    o->getBoundFunction(index).call.invoke(value ? value : &zero);
}

void Elem2Engine::finishMove(const char* mechanics) {
    auto& m = object<Elem2Mechanics>(mechanics);
    // Cleared before the listeners run, so one that asks isMoving sees the move as ended.
    m.moving = false;
    mecha.notifyFinished(m.animationRecord());
}

bool Elem2Engine::saveState(std::vector<Qd::u8>& out) {
    // Offers 65536 bytes, then cuts the result to the bytes written, so two snapshots can be
    // compared directly.
    out.assign(1 << 16, 0);
    DataBufferStream s;
    s.openRaw(out.data(), static_cast<Qd::u32>(out.size()));
    bool ok = saveLogicState(s);
    out.resize(s.position);
    return ok;
}

bool Elem2Engine::restoreState(const std::vector<Qd::u8>& bytes) {
    // The stream gets a writable copy, which keeps the caller's snapshot unchanged for later
    // comparison.
    std::vector<Qd::u8> copy = bytes;
    DataBufferStream s;
    s.openRaw(copy.data(), static_cast<Qd::u32>(copy.size()));
    return restoreLogicState(s);
}
