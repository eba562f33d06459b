// Direct hold of one mechanism's clip player for the table logic: play on
// freely, stop, play or jump to a state's clip, seek within it, rewind, and
// change the speed. Acts only while its owner runs; after a pause it puts
// the mechanism back at the fraction last sought to, or in its state.
#pragma once
#include "logic/blocks/resource.h"

class MechanicsBase;
class MechanicsBaseBase;

class ManualAnimationController : public GLResourceInterface {
public:
    static const GLTypeDescriptor* getType();

    MechanicsBaseBase* Resource = nullptr;
    Qd::s64 SavedState = 0;
    float Pos = -1.0f;
    float speed = 1.0f;
    float blendTime = 0.0f;
    float startSpeed = 1.0f;

    void onStart() override;
    void reset() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void onOwnerPause(bool releaseResources) override;
    void onOwnerResume() override;

    void play();
    void stop();
    void playClip(const Qd::s64* s);
    void seek(const float* x);
    void setSpeed(const float* v);
    void gotoState(const Qd::s64* s);
    void gotoBegin(const Qd::s64* s);
    void rewind(const Qd::s64* s);
    void rewindWithBlend(const Qd::s64* s);

private:
    // The mechanism, when the owner runs and the reference is one.
    MechanicsBase* runningMechanism();
    MechanicsBase* mechanism() const;
};
