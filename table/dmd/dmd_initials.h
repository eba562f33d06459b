// Initials entry ("InitialsConsole"): while an entry runs the console reads
// the player's input every logic frame, moves a selection through a strip
// of characters, appends on confirm and removes on back, and draws itself
// as a child of a next-generation display.
#pragma once
#include "logic/blocks/text_variable.h"
#include "table/dmd/dmd_ming.h"
#include "table/dmd/dmd_types.h"
#include "table/input/initials_input.h"

// What the entry reads of the table each frame: the merged input record and
// keyboard (controller side) and the operator menu's button masks; and what
// it switches: nudging and the table's menu input mode. A table logic root
// offers them through its controller, operator menu and nudge manager; an
// engine that implements this interface (tests, tools) offers its own.
class DmInitialsHost {
public:
    virtual ~DmInitialsHost() = default;
    virtual Qd::u32 pressedBits() = 0;
    virtual float stickX() = 0;
    virtual bool keyPressed(Qd::s32 virtualKey) = 0;
    virtual Qd::u32 confirmMask() = 0;
    virtual Qd::u32 cancelMask() = 0;
    virtual void setNudgeEnabled(bool on) = 0;
    virtual void setMenuInputMode(Qd::s32 mode) = 0;
};
// The controller and operator menu of a table implement DmInputSource and
// DmMenuMasks (table/input/initials_input.h).

GL_OBJECT_PVP(GLObjectPVPGLStringBase, GLStringBase, "StringBase");

class InitialsConsole : public GLProcessableTarget<2> {
public:
    static const GLTypeDescriptor* getType();

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    GLUcs2 Name;
    Qd::s32 Pos = 0;
    Qd::s32 X = 0;
    GLStringBase* Chars = nullptr;
    GLFont* selectableFont = nullptr;
    DotmatrixAnimation* selector = nullptr;
    Qd::s64 char_width = 8;
    Qd::s64 selector_width = 4;
    Qd::s64 selector_Y = 18;
    GLUcs2 Guide1;
    float timeout = 45.0f;
    Qd::s64 initialLenght = 3;
    GLUcs2 initialDoneTxt;
    DmInitialsText entered;
    GLUcs2 doneText;
    float lastStick = 0.0f;

    static Qd::s32 sigNeedTextPos, sigInitial, sigInitialCrusor, sigActivated, sigDeactivated, sigDone;

    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }

    void onStart() override;
    bool afterSnapshotRead() override;
    void reset() override;
    void process(float dt) override;

    void getInitial();
    void cancel();
    void textPos(const Qd::s64* value) { Pos = static_cast<Qd::s32>(static_cast<Qd::u64>(*value)); }
    void render(const PDMING* dming);

    // The characters offered: Chars without its last one (the delete mark)
    // while nothing is entered.
    GLUcs2 currentCharacters() const;
    void emitTexts();
    void removeLast();
    void finish();

private:
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
    // The number of initials of a full entry, at most the buffer's room.
    Qd::s32 fullLength() const;
    void clampX();
};
