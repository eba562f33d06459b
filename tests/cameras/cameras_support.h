// Test support of the camera types: a table logic root built from a text
// logic description over a play table that records every view request as
// one line of text (the stand-in for the table camera that shows them), a
// pad with a settable view button, balls with settable speeds, and a
// recorder of every connected emission ("object signal value").
#pragma once
#include "engine/io/file_system_general.h"
#include "logic/table/gl_table.h"
#include "physics/ball.h"
#include "table/cameras/camera_view.h"
#include "table/core/physics_play_table.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

void registerCameraTestTypes();

class RecordingPlayTable : public PhysicsPlayTable, public CameraTableView {
public:
    std::string log;
    // Each request is also handed to this view (the real one over a model);
    // node matrices then come from it.
    CameraTableView* forward = nullptr;
    bool splitScreen = false;
    Qd::s32 revision = 0;
    Qd::s32 pip = 0;
    std::map<std::string, Qd::Matrix_float> nodes;

    void setCameraNode(const GLStr& node, bool force) override;
    void setCameraNode(const char* node, Qd::s32 mode) override;
    void setCameraMode(Qd::s32 mode) override;
    void setTrackedBall(Qd::s32 ball) override;
    void setCameraFromDummies(const CameraDummies& d, bool force) override;
    void resetSixaxisReference() override;
    void setPipCameraNode(const GLStr& node) override;
    void setPipOff() override;
    void attachNodeToBall(const GLStr& node, Qd::s64 ball, Qd::s32 mode, float smoothing) override;
    void detachNodeFromBall(const GLStr& node, Qd::s64 ball) override;
    void detachNodeFromAllBalls(const GLStr& node) override;
    bool nodeLocalMatrix(const GLStr& node, Qd::Matrix_float& out) override;
    bool setNodeLocalMatrix(const GLStr& node, const Qd::Matrix_float& m) override;
    bool splitScreenPair() const override { return splitScreen; }
    Qd::s32 logicRevision() const override { return revision; }
    Qd::s32 pipSetting() const override { return pip; }
};

class ViewPad : public GLTableController, public CameraViewButton {
public:
    bool held = false;
    bool viewHeld() const override { return held; }
};

class TestBall : public GLTableBall {
public:
    Physics::Ball ball;
    bool captured = false;
    const Physics::Ball* physicsBall() const override { return &ball; }
    float collisionValue() const override { return 0.0f; }
    bool isLocked() const override { return captured; }
    void setVelocity(float x, float y, float z) override { ball.velocity = Physics::Point3_float(x, y, z); }
};

class CameraTable {
public:
    // padButton: the controller answers the view button itself (ViewPad);
    // otherwise the manager reads the input record.
    explicit CameraTable(const std::string& logic, bool padButton = true);
    ~CameraTable();

    GLTable& table() { return *table_; }
    RecordingPlayTable& play() { return *play_; }
    ViewPad& pad() { return *pad_; }
    bool loaded() const { return table_ && table_->loaded(); }
    GLTarget* object(const char* name);
    template <class T>
    T* as(const char* name) {
        return dynamic_cast<T*>(object(name));
    }

    void start();
    void frames(int n, float dt = 1.0f / 60.0f);
    void call(const char* object, const char* function, const void* value = nullptr);
    void callInt(const char* object, const char* function, Qd::s64 v) { call(object, function, &v); }
    void callFloat(const char* object, const char* function, float v) { call(object, function, &v); }
    void callBool(const char* object, const char* function, bool v) { call(object, function, &v); }
    // n test balls in the table's ball list.
    void addBalls(int n);
    TestBall& ball(int i) { return *balls_[static_cast<size_t>(i)]; }

    // Emissions and view requests since the last take.
    std::string takeTrace();
    std::string takeViews();

private:
    std::string dir_;
    Qd::FileSystem_General fs_;
    struct Factory;
    std::unique_ptr<Factory> factory_;
    std::unique_ptr<GLTable> table_;
    RecordingPlayTable* play_ = nullptr;
    ViewPad* pad_ = nullptr;
    std::vector<std::unique_ptr<TestBall>> balls_;
    bool padButton_ = true;
};

// The type table (indices from 0 in the order given) and the body; the
// table's required watchdog and ball manager follow when not given.
std::string cameraLogic(const std::vector<std::string>& types, const std::string& body);
