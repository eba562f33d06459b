// Stopper: measures engine time elapsed since "start", reported on "time".
#pragma once
#include "logic/core/target.h"

class Stopper : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    float Paused = 0.0f;
    float startTime = 0.0f;

    void start();
    void getTime();
    float elapsed() const;
    void resume();
    void onStart() override { startTime = 0.0f; }
    void reset() override {
        startTime = 0.0f;
        Paused = 0.0f;
    }
    static Qd::s32 sigTime;
};
