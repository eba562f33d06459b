// The next-generation display: a "DMING" is a display interface whose paint
// draws nothing itself; it emits "render" with itself, and the children
// connected to it ("DMING_Text", "DMING_Animation", the initials console)
// draw into the display frame while that signal runs.
#pragma once
#include "logic/core/data_buffer.h"
#include "table/dmd/dmd_routing.h"

#include <cstring>

class DMING_Interface : public DMInterfaceBase {
public:
    static const GLTypeDescriptor* getType();
};

class DMING : public DMING_Interface {
public:
    static const GLTypeDescriptor* getType();
    ~DMING() override;

    float StartTime = 0.0f;
    DotMatrix* painter = nullptr;
    bool blinkPhase = false;
    Qd::s32 paintCounter = 0;
    DataBuffer* initialState = nullptr;

    static Qd::s32 sigRender;

    void onStart() override;
    void reset() override;
    void resetContents(DotMatrix*) override { setPriority(Priority); }
    bool paint(DotMatrix* dm) override;

    void setOn();
    void setOff();
    void setStopProcess(const bool* value) { stopProcess = *value; }
};
GL_OBJECT_PVP(GLObjectPVPDMING, DMING, "DMING");

class DMING_Text : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    ~DMING_Text() override;

    GLUcs2 msg;
    GLFont* font = nullptr;
    float scroll_time = 1.0f;
    GLStr x = GLStr::fromText("0");
    GLStr y = GLStr::fromText("0");
    Qd::s64 clipWidth = std::numeric_limits<Qd::s64>::min();
    Qd::s64 clipHeight = 32;
    bool blink = false;
    Qd::s64 RightXLimit = 0;
    Qd::s32 configuredClipWidth = 0;
    DataBuffer* initialState = nullptr;

    void onStart() override;
    bool afterSnapshotRead() override;
    void reset() override;

    void setText(const GLUcs2* text);
    void setX(const Qd::s64* value);
    void setY(const Qd::s64* value);
    void setBlink(const bool* value) { blink = *value; }
    void setRightXLimit(const Qd::s64* value);
    void setScrollTime(const float* value) { scroll_time = *value; }
    void render(const PDMING* dming);
};

class DMING_Animation : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    ~DMING_Animation() override;

    DotmatrixAnimation* anim = nullptr;
    GLStr x = GLStr::fromText("0");
    GLStr y = GLStr::fromText("0");
    DataBuffer* initialState = nullptr;

    void onStart() override;
    void reset() override;

    void setX(const Qd::s64* value);
    void setY(const Qd::s64* value);
    void play();
    void stop();
    void render(const PDMING* dming);
};

// The DMING a render value names. The value is typed either as the DMING
// or as its interface base (the render signal's type), which sits at the
// same address; anything that is not a DMING gives null.
inline DMING* dmingOf(const PDMING* value) {
    if (!value || !*value)
        return nullptr;
    DMING_Interface* named = nullptr;
    std::memcpy(&named, value, sizeof named);
    return dynamic_cast<DMING*>(named);
}

// An integer literal (decimal, 0x hexadecimal, leading-0 octal, a leading
// minus allowed) that fills the whole text; false otherwise.
bool dmParseIntText(const GLStr& text, Qd::s64& value);
// Draws a text placed by number or side code, clipped, blinking or scrolling
// back and forth; returns the x after the text.
Qd::s32 dmingDrawText(const GLFont* font, const GLStr& x, DMING* dming, const GLStr& y, const GLUcs2& text,
                      bool blink, Qd::s32 clipWidth, Qd::s32 clipHeight, Qd::s32 rightXLimit, float scrollPeriod);
// Draws a text at numeric x and y inside (0, 0, clipWidth, 32).
void dmingDrawTextAt(const GLFont* font, DMING* dming, const GLStr& x, const GLStr& y, const GLUcs2& text,
                     Qd::s32 clipWidth);
// The current frame of the animation at (x, y), playing or not; answers
// whether its movie plays.
bool dmingDrawAnimationFrame(DMING* dming, DotmatrixAnimation* animation, Qd::s32 x, Qd::s32 y);
