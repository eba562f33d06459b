// A ball-shooting test rig kept in table descriptions: it holds its
// settings, takes part in state snapshots and does nothing in play.
#pragma once
#include "logic/core/engine.h"
#include "table/elements/arm.h"


class TestBallShooter : public GLProcessableTarget<4> {
public:
    static const GLTypeDescriptor* getType();

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    bool ENABLED = false;
    float Pos_X = 0.0f, Pos_Y = 0.0f, Pos_Z = 0.0f;
    float Pos_X_RND = 0.0f, Pos_Y_RND = 0.0f, Pos_Z_RND = 0.0f;
    GLArm* arm = nullptr;
    Qd::s64 ball_idx = 0;
    Qd::s64 mindelay = 30;
    Qd::s64 min_frame = 9;
    Qd::s64 max_frame = 41;
    GLStr decKeys, incKeys, testKeys, fullTestKeys;
    bool overideOtherDebugKeys = false;
    bool disableRND = false;
    float speedLimit = 0.5f;
    Qd::s64 testRepeat = 3;
    GLTarget* font = nullptr;
    bool disablePhysics = true;

    ~TestBallShooter() override;
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    // Never joins its list.
    void enableProcess() override {}

    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
    void nothing() {}
};
