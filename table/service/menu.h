// The operator menu: the pages of the table's service menu (a tree of logic
// objects wired by "Childs" -> "parent" connections and built when the menu
// starts), the Focus routing blocks that fan the tree out, the menu root that
// takes the table's input while it is open, and the text drawer the pages
// paint the 128 x 32 dot frame with.
#pragma once
#include "logic/blocks/case_block.h"
#include "logic/core/gl_array.h"
#include "logic/core/target.h"
#include "logic/table/table_parts.h"
#include "table/input/initials_input.h"
#include "table/input/operator_menu_input.h"
#include "table/interfaces/edition_routing.h"
#include "table/interfaces/operator_menu_placement.h"

#include <string>

class GLTable;
class GLFont;
class SampleBase;
class DotMatrixResources;
class OperatorMenu;
class GUIParent;

// The value a parent sends its children while the tree is built.
struct Focus {
    GUIParent* sender = nullptr;
    Qd::s32 second = 0;
};

// ---- Narrow interfaces the menu reaches the game through.

// The menu reads the controller through OperatorMenuInput and places the
// display through OperatorMenuDisplayPlacement.

// ---- Drawing

struct MenuDrawContext {
    OperatorMenu* menu = nullptr;
    bool blinkOn = true;
};

// Every dot of the table's frame to 0.
void menuClearFrame(const MenuDrawContext& context);
// Draws one upper-cased text in the menu font at the aligned place (see the
// source for the alignment codes); answers the x just after it (x + w + 3).
Qd::s32 menuDrawText(const std::string& vertical, const GLUcs2& text, const MenuDrawContext& context,
                     const std::string& horizontal, bool blink);
// The same, with the aligned x held at or right of minX.
Qd::s32 menuDrawTextFrom(const std::string& vertical, const GLUcs2& text, const MenuDrawContext& context,
                         const std::string& horizontal, float minX, bool blink);
// The offset of a text that overflows by `overflow` (negative) dots.
float menuScrollOffset(const MenuDrawContext& context, float overflow);
// Index of the frame a movie at `position` of `frameCount` frames shows.
Qd::s32 menuAnimationFrameIndex(float position, Qd::s32 frameCount);

// ---- The element interface

class GUIParent : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigFocused, sigIdle, sigChilds;

    GLUcs2 label;
    GLArray<GUIParent*> children;

    ~GUIParent() override;
    void onCreate() override { buildTexts(); }

    virtual void buildTexts() { label.clear(); }
    virtual GLUcs2 getLabel() { return label; }
    virtual void setFocus();
    virtual bool onEnter() {
        setFocus();
        return true;
    }
    virtual bool onLeft() { return false; }
    virtual bool onRight() { return false; }
    virtual bool onBack() { return false; }
    virtual void draw(const MenuDrawContext&) {}
    virtual void onIdle() {}
    virtual void addChild(GUIParent* child) { children.append(child); }
    virtual void onChildBack(GUIParent* child);
    virtual Qd::s32 getSelectedIndex() { return 0; }

    // The table's first "OperatorMenu" object, looked up each time.
    OperatorMenu* menu() const;
    // The menu's focused element := this, without a signal.
    void takeFocus();
    void emitChilds();

private:
    void fnSetFocus() { setFocus(); }
};

class GUIElement : public GUIParent {
public:
    static const GLTypeDescriptor* getType();
    GLStr EntryName;
    GUIParent* parentElement = nullptr;

    ~GUIElement() override;
    void onStart() override;
    GLUcs2 getLabel() override;
    virtual void parent(const Focus* focus);
    // The translated entry name.
    GLUcs2 entryText() const;

protected:
    // The parent's label, and the parent's selected index in two digits.
    GLUcs2 parentLabel() const;
    Qd::s32 parentIndex() const;

private:
    void fnParent(const Focus* focus) { parent(focus); }
};

class GUIEntry : public GUIElement {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigActivated;
    void setFocus() override;
    GLUcs2 getLabel() override;
};

class GUIMenu : public GUIElement {
public:
    static const GLTypeDescriptor* getType();
    GLStr tag;
    Qd::s64 defaultChild = 0;
    Qd::s32 selected = 0;

    ~GUIMenu() override;
    void buildTexts() override;
    GLUcs2 getLabel() override { return label; }
    void setFocus() override;
    bool onEnter() override;
    bool onLeft() override;
    bool onRight() override;
    bool onBack() override;
    void draw(const MenuDrawContext& context) override;
    Qd::s32 getSelectedIndex() override { return selected; }
    void parent(const Focus* focus) override;
};

class GUIItemFolder : public GUIMenu {
public:
    static const GLTypeDescriptor* getType();
    void setFocus() override;
    bool onLeft() override;
    bool onRight() override;
    bool onBack() override;
    void onChildBack(GUIParent* child) override;
};

class GUIFolderElement : public GUIElement {
public:
    static const GLTypeDescriptor* getType();
    bool onEnter() override { return true; }
    bool onLeft() override;
    bool onRight() override;
    bool onBack() override;
    void draw(const MenuDrawContext& context) override;
};

class GUIMessage : public GUIElement {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigDone, sigCancel;
    GLStr Line1, Line2, Line3, Line4;
    bool blink1 = false, blink2 = false, blink3 = false, blink4 = false;
    float MinTime = 0.0f;
    float MaxTime = 2.0f;
    GUIParent* returnElement = nullptr;
    float shownAt = 0.0f;
    Qd::s32 lineCount = 0;

    ~GUIMessage() override;
    void onStart() override;
    void setFocus() override;
    bool onEnter() override { return key(); }
    bool onLeft() override { return key(); }
    bool onRight() override { return key(); }
    bool onBack() override { return key(); }
    void draw(const MenuDrawContext& context) override;

private:
    bool key();
    const GLStr& line(int i) const;
    bool blinks(int i) const;
};

class GUIQuestion : public GUIElement {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigTrue, sigFalse;
    GLUcs2 Line1, Line2, TrueTxt, FalseTxt;
    bool Default = true;
    GUIParent* returnElement = nullptr;
    bool answer = true;

    ~GUIQuestion() override;
    void onStart() override;
    void setFocus() override;
    bool onEnter() override;
    bool onLeft() override;
    bool onRight() override;
    bool onBack() override;
    void draw(const MenuDrawContext& context) override;

private:
    void give();
};

// ---- The menu root

class OperatorMenu : public GUIParent, public GLTableOperatorMenu, public DmMenuMasks {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigNeedAnExit;
    static constexpr Qd::s32 BlinkHalfPeriod = 22;

    Qd::s64 IdleCount = 240;
    GLFont* font = nullptr;
    SampleBase* sndEnter = nullptr;
    SampleBase* sndBack = nullptr;
    SampleBase* sndLeft = nullptr;
    SampleBase* sndRight = nullptr;
    SampleBase* sndFailed = nullptr;
    SampleBase* sndSave = nullptr;
    GUIParent* focused = nullptr;
    Qd::s32 frameCounter = 0;
    Qd::u32 enterMask = 1;
    Qd::u32 backMask = 2;
    GLTable* owner = nullptr;

    // forceFactorySettings is the table root's exemption flag.
    bool forceFactorySettings() const { return exempt != 0; }

    void onStart() override;
    void onChildBack(GUIParent* child) override;

    // ---- GLTableOperatorMenu
    bool hasOpenPage() override { return owner != nullptr; }
    void processInput() override { step(); }
    bool areSettingsAtFactory() override;
    // ---- DmMenuMasks: the initials entry confirms and cancels as the menu
    // enters and goes back.
    Qd::u32 confirmMask() override { return enterMask; }
    Qd::u32 cancelMask() override { return backMask; }
    // The table's game end: it has run its reset already.
    void closePage() override;
    void openRootPage() override;

    // One menu frame; true while the owner is set.
    bool step();
    void end();
    static void play(SampleBase* sample);
    DotMatrixResources* resources() const;

private:
    void fnEnd() { end(); }
    void fnMenuMode(const bool* on);
    void setSize(Qd::s32 size);
    void setPosition(Qd::s32 position);
    void fnSizeOff(const bool*) { setSize(0); }
    void fnSizeSmall(const bool*) { setSize(1); }
    void fnSizeMedium(const bool*) { setSize(2); }
    void fnSizeLarge(const bool*) { setSize(3); }
    void fnCenter(const bool*) { setPosition(-1); }
    void fnTopLeft(const bool*) { setPosition(0); }
    void fnTopCenter(const bool*) { setPosition(1); }
    void fnTopRight(const bool*) { setPosition(2); }
    void fnBottomLeft(const bool*) { setPosition(3); }
    void fnBottomRight(const bool*) { setPosition(4); }
};

// ---- Focus routing

class ReplicatorFocus : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 Outputs = 32;
    void input(const Focus* focus);
};

class CaseFOCUS : public CaseBase {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 Outputs = 8;
    void input(const Focus* focus);
    void pick(Qd::u16 member) { Case = member; }
};

class Cast_Focus_VOID : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigSignal;
    void cast(const Focus*);
};

// Forwards "getPlatform" on the signal of the program's platform-edition key.
class VersionCheckerNG_Focus : public VersionCheckerBase {
public:
    static const GLTypeDescriptor* getType();
    void emitSelected(Qd::s32 index, const void* value) override;
};

class GUIDebugGate : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void focus(const Focus*) {}
};

// Widened text of an 8-bit one.
GLUcs2 menuWiden(const GLStr& text);
GLUcs2 menuText(const char* text);
// Decimal with at least `digits` digits, zero-padded.
std::string menuPadded(Qd::s64 v, int digits);
GLUcs2 menuJoin(const GLUcs2& a, const GLUcs2& b);
GLUcs2 menuOwned(const std::u16string& s);
std::u16string menuU16(const GLUcs2& t);
std::u16string menuU16(const std::string& t);
