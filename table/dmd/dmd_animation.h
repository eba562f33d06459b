// Display animations: "DotmatrixAnimation" owns a dot-matrix movie, knows how
// long one showing lasts and prepares the movie for each showing;
// "DotmatrixAnimationManualController" lets table logic stop, seek, rewind
// and lock the frame of one animation.
#pragma once
#include "logic/core/engine.h"
#include "logic/providers/object_provider.h"
#include "table/dmd/dmd_resources.h"

class MessageBase;
class GLTableDisplayInterface;

class DotmatrixAnimation : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    Qd::s32 LockedFrame = -1;
    GLStr filename;
    float more_length = 0.0f;
    bool top = false;
    Qd::s64 loop_start = 0;
    Qd::s64 loop_stop = 0;
    Qd::s64 loop_count = 0;
    float fps = 15.0f;
    float ctr_fps = 0.0f;
    float android_fps = 0.0f;
    float apple_fps = 0.0f;
    GLTarget* sound = nullptr;
    MessageBase* subtitle = nullptr;
    Qd::s64 sound_delay_idx = 0;

    DotMatrixResources* display = nullptr;
    DotMatrixMovie* movie = nullptr;
    GLArray<GLTableDisplayInterface*> interfaces;
    float boundFrameRate = 0.0f;
    Qd::s32 frameCount = 0;
    float length = 0.0f;

    void bindResources() override;
    void onActivate() override;

    // Prepares the movie's loop for a new showing and unlocks the frame.
    void restart();
    float getLength() const { return length; }
    Qd::s32 getSoundFrame() const;
    DotMatrixMovie* getMovie() const { return movie; }
    Qd::s32 addInterface(GLTableDisplayInterface* interface);
    void removeInterface(GLTableDisplayInterface* interface);
    Qd::s32 getInterfaceCount() const { return interfaces.count(); }
};
GL_OBJECT_PVP(GLObjectPVPDotmatrixAnimation, DotmatrixAnimation, "DotmatrixAnimation");

class DotmatrixAnimationManualController : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    DotmatrixAnimation* anim = nullptr;

    // Every function needs an animation with a movie; without one it does
    // nothing.
    void play();
    void stop();
    void isRolls();
    void getNumFrames();
    void getCurrFrameIdx();
    void playAt(const Qd::s64* frame);
    void Reset();
    void lockCurrentFrame();
    void lockFrame(const Qd::s64* frame);
    void unlockFrame();

    static Qd::s32 sigRolls, sigNumFrames, sigCurFrameIdx;

private:
    DotMatrixMovie* movie() const { return anim ? anim->movie : nullptr; }
};
