// max_len: 65536
// The camera snapshot records on arbitrary bytes: a table with a camera
// manager, cameras, ball tracking and camera interfaces reads the input
// either as a whole table snapshot or as one camera object's own record
// (with the hooks a restore runs), then runs frames with the view button
// pressed and released, selects, activates and restores, and saves again.
// The play table's view stands in for the table camera: it keeps at most
// 16 attachments and checks every ball key and node it is given. Before the
// input is read, a state the logic reached itself saves, restores and saves
// the same bytes. Byte 0: bit 0 the reader (table or object), bits 1 to 3
// the object, bits 4 to 7 the frames and the button pattern. With
// KV_FUZZ_WRITE_SEEDS=DIR set it first writes seeds into DIR.
#include "fuzz/fuzz_table_folder.h"
#include "fuzz/logic_fuzz_load.h"
#include "physics/ball.h"
#include "table/balls/ball_manager.h"
#include "table/cameras/cameras.h"
#include "table/core/physics_play_table.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// The table both readers work on. Two cameras have an index, 0 and 3, so the other indexes passed
// to the manager later name no camera here. "centre" is the one node the view below knows; "top",
// "close", "wide" and "ballview" are passed through it as plain names.
const char* const CameraTableText = R"(bd = "FuzzCameras"
def build():
    setupTypeTable([
        "CameraManagerNG",
        "Camera",
        "BallTrackingCamera",
        "BallTracking",
        "SimpleFixedCameraInterface",
        "BallCameraInterface",
        "IntNumber",
        "BallManager",
        "StickBarrier",
    ])
    mgr = create(0, "mgr")
    mgr.changeTimeout = 0.05
    c0 = create(1, "c0")
    c0.index = 0
    c0.centerDummy = "centre"
    c3 = create(2, "c3")
    c3.index = 3
    c3.MultiballCamera = True
    c3.topCamera = "top"
    track = create(3, "track")
    track.dummy = "centre"
    track.smooth_position = 0.5
    fix = create(4, "fix")
    fix.Camera = "close"
    free = create(4, "free")
    free.Camera = "wide"
    free.disableChange = "False"
    ballcam = create(5, "ballcam")
    ballcam.Camera = "ballview"
    sink = create(6, "sink")
    bm = create(7, "bm")
    w = create(8, "w")
    mgr.connect(cameraJustPressed, sink, inc1)
    fix.connect(deactivated, sink, inc1)
    return
)";
// Indexed by bits 1 to 3 of the mode byte, so it needs exactly eight names. Their order is part of
// the input format: writeSeeds relies on 0 being the manager and 3 the ball tracking, and moving
// an entry changes what stored inputs mean.
const char* const Objects[] = {"mgr", "c0", "c3", "track", "fix", "free", "ballcam", "sink"};
constexpr Qd::s32 MaxAttachments = 16;
constexpr Qd::s64 BallKeys = 4;

class FuzzView : public PhysicsPlayTable, public CameraTableView {
public:
    using PhysicsPlayTable::setCameraNode;
    // The static check of this class hides kvfuzz::check inside it, so a bare check here tests a
    // name, while conditions have to be written kvfuzz::check.
    void setCameraNode(const GLStr& node, bool) override { check(node); }
    void setCameraMode(Qd::s32 mode) override { kvfuzz::check(mode == DummiesView || mode == SixaxisView); }
    void setTrackedBall(Qd::s32 ball) override { kvfuzz::check(ball >= 0 && ball < BallKeys); }
    void setCameraFromDummies(const CameraDummies& d, bool) override {
        for (const GLStr* s : {&d.bottomLimit, &d.topLimit, &d.bottomCamera, &d.center, &d.topCamera})
            check(*s);
    }
    void resetSixaxisReference() override {}
    void setPipCameraNode(const GLStr& node) override { check(node); }
    void setPipOff() override {}
    // A ball key outside 0 to 3 is ignored here rather than failed, because exercise itself passes
    // key 4 for some seeds. setTrackedBall is stricter and fails on such a key.
    void attachNodeToBall(const GLStr& node, Qd::s64 ball, Qd::s32 mode, float) override {
        check(node);
        kvfuzz::check(mode >= AttachPosition && mode <= AttachHorizontalLookAt);
        if (ball >= 0 && ball < BallKeys && attachments < MaxAttachments)
            ++attachments;
    }
    void detachNodeFromBall(const GLStr& node, Qd::s64) override {
        check(node);
        if (attachments > 0)
            --attachments;
    }
    void detachNodeFromAllBalls(const GLStr& node) override {
        check(node);
        attachments = 0;
    }
    // For a node other than "centre" this returns false and leaves out as it was, so callers also
    // meet the case of a missing node.
    bool nodeLocalMatrix(const GLStr& node, Qd::Matrix_float& out) override {
        check(node);
        if (!node.equalsText("centre"))
            return false;
        out = centre;
        return true;
    }
    // The elements are tested before the name is looked at, so a NaN or infinity that a record
    // brought in fails the run even when it is meant for an unknown node.
    bool setNodeLocalMatrix(const GLStr& node, const Qd::Matrix_float& m) override {
        check(node);
        for (const auto& row : m.m)
            for (float e : row)
                kvfuzz::check(std::isfinite(e));
        if (node.equalsText("centre"))
            centre = m;
        return node.equalsText("centre");
    }

    // Names reach the view whole: a length within the stored text limit.
    static void check(const GLStr& s) { kvfuzz::check(s.length >= 0 && s.length <= 255 && (s.length == 0 || s.text)); }

    Qd::s32 attachments = 0;
    Qd::Matrix_float centre;
};

class FuzzPad : public GLTableController, public CameraViewButton {
public:
    bool held = false;
    bool viewHeld() const override { return held; }
};

class FuzzBall : public GLTableBall {
public:
    Physics::Ball ball;
    const Physics::Ball* physicsBall() const override { return &ball; }
    float collisionValue() const override { return 0.0f; }
    bool isLocked() const override { return false; }
    void setVelocity(float x, float y, float z) override { ball.velocity = Physics::Point3_float(x, y, z); }
};

class FuzzFactory : public GLTableFactory {
public:
    // Points to the controller created last. run presses the button through it, so run must be
    // given the table that was made last, while that table is still alive.
    FuzzPad* pad = nullptr;
    GLPlayTable* createPlayTable(GLTable&, const GLTableRecord&) override { return new FuzzView(); }
    GLTableController* createController(GLTable&) override { return pad = new FuzzPad(); }
    GLTableLamps* createLamps(GLTable&) override { return new GLTableLamps(); }
};

// One instance serves the whole process: each table made takes the same folder, factory and balls,
// which is why make clears the ball velocities the previous run left behind.
struct FuzzTable {
    GLFuzzTableFolder folder{CameraTableText};
    FuzzFactory factory;
    FuzzBall balls[BallKeys];

    std::unique_ptr<GLTable> make() {
        GLTableSides sides = folder.sides(factory);
        auto t = std::make_unique<GLTable>(folder.record, 0, 0, sides);
        kvfuzz::check(t->loaded());
        // The fixed seed makes an input play out the same way each time, so a failure can be
        // repeated.
        t->setSeed(1);
        for (FuzzBall& b : balls) {
            b.ball.velocity = Physics::Point3_float();
            t->addBall(&b);
        }
        t->startPass();
        return t;
    }
};

FuzzTable& fuzzTable() {
    static FuzzTable t;
    return t;
}

// Calls a script function by name; an unknown object or function is skipped silently. value is
// untyped, so it must point to the type the function reads, such as an s64 for a ball key or a
// float for the smoothing. Without a value the function is handed eight zero bytes.
void call(GLTable& t, const char* object, const char* function, const void* value = nullptr) {
    GLTarget* o = t.findObject(GLStr::fromText(object));
    if (!o)
        return;
    Qd::s32 f = o->findFunction(GLStr::fromText(function));
    static const Qd::u64 none = 0;
    if (f >= 0)
        o->getBoundFunction(f).call.invoke(value ? value : &none);
}

// Frames with balls moving and leaving, the view button following the pattern.
void run(GLTable& t, int frames, Qd::u32 pattern) {
    FuzzTable& f = fuzzTable();
    auto* bm = dynamic_cast<BallManager*>(t.ballManager);
    for (int i = 0; i < frames; ++i) {
        // Frame i takes bit i % 16. With 0x0F0F ^ 3 = 0x0F0C, six frames give released, released,
        // held, held, released, released.
        f.factory.pad->held = (pattern >> (i % 16)) & 1;
        f.balls[i % BallKeys].ball.velocity = Physics::Point3_float(0.1f * static_cast<float>(i % 3), 0.0f, 0.0f);
        if (bm) {
            // The low eight bits also switch the count between one and two balls, so single and
            // multiball play alternate while the button changes. During the first eight frames two
            // balls coincide with a held button.
            bm->ActualyCalculatedBallsLeftOnThePlayfiled = 1 + ((pattern >> (i % 8)) & 1);
            bm->BalloutAt = 0;
        }
        t.tick(1.0f / 60.0f);
    }
}

// Odd seeds activate "fix" and even ones "free", yet "fix" is restored in both cases, so a restore
// without an activation just before it is covered too. The test calls this with mode and then mode
// + 1, which reaches both interfaces for every input.
void exercise(GLTable& t, Qd::u8 seed) {
    const Qd::s64 ball = seed % 5;
    call(t, "track", "attachPositionToBall", &ball);
    call(t, "track", "attachOrientationToBall_velocity", &ball);
    call(t, (seed & 1) ? "fix" : "free", "activate");
    call(t, "c3", "getMultiballCamera");
    call(t, "c3", "activate");
    run(t, 6, 0x0F0Fu ^ seed);
    call(t, "fix", "restore");
    call(t, "ballcam", "activate");
    call(t, "mgr", "reInitializeCameras");
    const float smooth = 0.25f;
    call(t, "track", "setSmoothOrientation", &smooth);
}

// An empty result means the table refused to write; otherwise just the bytes up to the stream's
// position are returned.
std::vector<Qd::u8> save(GLTable& t) {
    DataBufferRef out(new DataBuffer(1u << 18));
    DataBufferStream s(out.get());
    if (!t.writeSnapshot(s))
        return {};
    return std::vector<Qd::u8>(s.data, s.data + s.position);
}

void writeSeeds(const std::string& dir) {
    // The mode byte goes first, as the test expects. A file that cannot be opened is skipped
    // without a message, so the folder has to exist.
    auto write = [&](const char* name, Qd::u8 mode, const std::vector<Qd::u8>& body) {
        if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
            std::fputc(mode, f);
            std::fwrite(body.data(), 1, body.size(), f);
            std::fclose(f);
        }
    };
    auto t = fuzzTable().make();
    write("fresh_table.snap", 0x30, save(*t));
    exercise(*t, 3);
    write("running_table.snap", 0x50, save(*t));
    // The object records of the manager and of ball tracking.
    for (Qd::u8 i : {0, 3}) {
        std::vector<Qd::u8> bytes(4096);
        DataBufferStream s;
        s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
        GLTarget* o = t->findObject(GLStr::fromText(Objects[i]));
        if (!o || !o->writeSnapshot(s, GLTable::SnapshotFormat))
            continue;
        bytes.resize(s.position);
        // For i = 3 the mode is 0x41 | 6 = 0x47: bit 0 picks the object reader, bits 1 to 3 give
        // 3, "track", and the high four bits give 2 + 4 = 6 frames.
        write(i ? "tracking_record.snap" : "manager_record.snap", static_cast<Qd::u8>(0x41 | (i << 1)), bytes);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Builds the shared table data here so that its cost does not fall on the first input.
    fuzzTable();
    if (const char* dir = std::getenv("KV_FUZZ_WRITE_SEEDS"))
        writeSeeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const Qd::u8 mode = data[0];
    auto table = fuzzTable().make();
    GLTable& t = *table;
    exercise(t, mode);

    std::vector<Qd::u8> first = save(t);
    kvfuzz::check(!first.empty());
    {
        DataBufferStream in;
        in.openRaw(first.data(), static_cast<Qd::u32>(first.size()));
        // These bytes come from the table itself, so a refusal is a failure, unlike with the input
        // further down, whose read result is ignored.
        kvfuzz::check(t.readSnapshot(in));
    }
    kvfuzz::check(save(t) == first);

    std::vector<Qd::u8> body(data + 1, data + size);
    if (mode & 1) {
        GLTarget* o = t.findObject(GLStr::fromText(Objects[(mode >> 1) & 7]));
        kvfuzz::check(o != nullptr);
        DataBufferStream s;
        s.openRaw(body.data(), static_cast<Qd::u32>(body.size()));
        s.byteOrder = 2;
        // The hooks keep the order of a restore, and the late one runs just when afterSnapshotRead
        // returns true. The result of readSnapshot is not looked at: a record that was refused or
        // read halfway must still leave an object that survives the hooks and the frames after
        // them.
        o->beforeSnapshotRead();
        o->readSnapshot(s, GLTable::SnapshotFormat);
        if (o->afterSnapshotRead())
            o->lateAfterSnapshotRead();
    } else {
        DataBufferStream in;
        in.openRaw(body.data(), static_cast<Qd::u32>(body.size()));
        t.readSnapshot(in);
    }
    // Ranges from -128 to 127, so negative and far too large camera indexes are tried; mode 131
    // gives 3, the index of "c3".
    const Qd::s64 index = static_cast<Qd::s64>(mode) - 128;
    call(t, "mgr", "setDefaultMultiCam", &index);
    call(t, "mgr", "setDefaulSingleCameraIndex", &index);
    const bool force = true;
    call(t, "mgr", "updateCamera", &force);
    // Runs 2 to 17 frames; mode 0x50 gives 2 + 5 = 7.
    run(t, 2 + (mode >> 4), 0xA5A5u ^ mode);
    exercise(t, static_cast<Qd::u8>(mode + 1));
    std::vector<Qd::u8> after = save(t);
    // After arbitrary bytes a save may fail, and no equal bytes are demanded; the state just has
    // to survive being read back and run.
    if (!after.empty()) {
        DataBufferStream in;
        in.openRaw(after.data(), static_cast<Qd::u32>(after.size()));
        t.readSnapshot(in);
    }
    run(t, 3, 0x00FFu);
    return 0;
}
