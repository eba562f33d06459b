// The service testers: menu pages that walk the table's samples, display
// animations, flashers and lamps one by one with left and right, and act on
// enter. The flasher and lamp testers report the selection through signals
// so the table logic can drive the real effect.
#pragma once
#include "table/service/menu.h"

#include "table/sound/sound_player.h"

class DotmatrixAnimation;
class GLLight;
class Flash;

// Draws the movie frame the animation is at over the whole frame; answers
// whether the movie still plays.
bool menuBlitAnimationFrame(const MenuDrawContext& context, DotmatrixAnimation* animation);
// The group an animation lists under: the last part of its name, or the
// part before a last part "Animation"; empty for a name without a dot.
std::string menuAnimationGroupName(const GLStr& objectName);

class GUISoundTester : public GUIElement {
public:
    static const GLTypeDescriptor* getType();
    Qd::s32 selected = 0;
    SoundInstanceRef current;
    GLArray<SampleBase*> samples;

    ~GUISoundTester() override;
    void setFocus() override;
    bool onEnter() override;
    bool onLeft() override;
    bool onRight() override;
    bool onBack() override;
    void draw(const MenuDrawContext& context) override;
    GLUcs2 getLabel() override;
    virtual Qd::s32 getSampleCount() { return samples.count(); }
};

class GUIDotmatrixAnimTester : public GUIElement {
public:
    static const GLTypeDescriptor* getType();
    Qd::u8 soundFired = 0;
    GLArray<DotmatrixAnimation*> animations;
    Qd::s32 selected = 0;
    Qd::s32 playing = 0;

    ~GUIDotmatrixAnimTester() override;
    void onStart() override;
    void setFocus() override;
    bool onEnter() override;
    bool onLeft() override;
    bool onRight() override;
    bool onBack() override;
    void draw(const MenuDrawContext& context) override;
    GLUcs2 getLabel() override;

private:
    void drawList(const MenuDrawContext& context);
};

class GUIFlasherTester : public GUIElement {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigActivated, sigLeave;
    GLArray<GLLight*> flashers;
    Qd::s32 selected = 0;

    ~GUIFlasherTester() override;
    void setFocus() override;
    bool onEnter() override;
    bool onLeft() override;
    bool onRight() override;
    bool onBack() override;
    void draw(const MenuDrawContext& context) override;
    GLUcs2 getLabel() override;

private:
    void sortFlashers() {}
};

class GUILightTester : public GUIElement {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigLeave, sigApplyPrg, sigSelectedLight;
    bool flasher = false;
    Flash* prg0 = nullptr;
    Flash* prg1 = nullptr;
    Flash* prg2 = nullptr;
    GLArray<Qd::s32> lights;
    GLArray<Flash*> programs;
    Qd::s32 selectedLight = 0;
    Qd::s32 selectedProgram = 0;

    ~GUILightTester() override;
    void onActivate() override;
    void setFocus() override;
    bool onEnter() override;
    bool onLeft() override;
    bool onRight() override;
    bool onBack() override;
    void draw(const MenuDrawContext& context) override;
    GLUcs2 getLabel() override;
    void applyProgram();
};
