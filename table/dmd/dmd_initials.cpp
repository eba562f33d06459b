/*
 * Runs the entry of initials on the dot display. getInitial starts it, process turns input into
 * moves and picks, render paints the character strip, and finish or cancel ends it. TableHost gets
 * input, masks and menu mode from the engine itself or from the table's parts. The picked letters
 * live in entered and are copied to Name for signals and snapshots, while X indexes
 * currentCharacters. That list changes length when the first letter is added or the last one
 * removed, so code that changes entered must keep Name and X in step.
 */
#include "table/dmd/dmd_initials.h"

#include "logic/blocks/block_support.h"
#include "logic/core/text_helpers.h"
#include "logic/providers/text_providers.h"
#include "logic/table/gl_table.h"
#include "table/dmd/dmd_display.h"

#include <string>

namespace {
constexpr Qd::s32 KeyReturn = 13;
constexpr Qd::s32 KeyBackspace = 8;
// In the character list this mark is a command: picking it removes the last letter. render draws
// DeleteGlyph in its place.
constexpr Qd::u16 DeleteMark = '#';
constexpr Qd::u16 DeleteGlyph = 171;
// Keeps the low 32 bits, so 4294967304 becomes 8. Results can be negative or large, and render
// checks the widths before using them.
Qd::s32 low32(Qd::s64 v) { return static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(v))); }

GLUcs2 translated(GLEngine* engine, const GLUcs2& key) {
    return engine ? glTranslateUcs2(*engine, Qd::PureUcs2(key.text, key.length)) : key;
}

// The table's parts behind the entry's host interface.
struct TableHost {
    GLEngine* engine;
    // An engine that implements DmInitialsHost answers every query itself; the table's parts are
    // used only when this cast gives null.
    DmInitialsHost* own() const { return dynamic_cast<DmInitialsHost*>(engine); }
    GLTable* table() const { return dynamic_cast<GLTable*>(engine); }
    DmInputSource* input() const {
        GLTable* t = table();
        // dynamic_cast of a null controller gives null, so callers need one test for no table, no
        // controller and a controller of another type.
        return t ? dynamic_cast<DmInputSource*>(t->controller) : nullptr;
    }
    DmMenuMasks* masks() const {
        GLTable* t = table();
        return t ? dynamic_cast<DmMenuMasks*>(t->operatorMenu) : nullptr;
    }
    Qd::u32 pressedBits() const {
        if (DmInitialsHost* h = own())
            return h->pressedBits();
        DmInputSource* i = input();
        return i ? i->pressedBits() : 0;
    }
    float stickX() const {
        if (DmInitialsHost* h = own())
            return h->stickX();
        DmInputSource* i = input();
        return i ? i->stickX() : 0.0f;
    }
    bool keyPressed(Qd::s32 key) const {
        if (DmInitialsHost* h = own())
            return h->keyPressed(key);
        DmInputSource* i = input();
        return i && i->keyPressed(key);
    }
    Qd::u32 confirmMask() const {
        if (DmInitialsHost* h = own())
            return h->confirmMask();
        DmMenuMasks* m = masks();
        // A mask of 0 matches no button, which leaves the Return key as the way to confirm.
        return m ? m->confirmMask() : 0;
    }
    Qd::u32 cancelMask() const {
        if (DmInitialsHost* h = own())
            return h->cancelMask();
        DmMenuMasks* m = masks();
        return m ? m->cancelMask() : 0;
    }
    void setNudgeEnabled(bool on) const {
        if (DmInitialsHost* h = own()) {
            h->setNudgeEnabled(on);
            return;
        }
        GLTable* t = table();
        auto* nudge = t ? dynamic_cast<GLTarget*>(t->nudgeManager) : nullptr;
        if (!nudge)
            return;
        // The nudge manager is reached by property name, and a negative index means it has no such
        // property.
        Qd::s32 p = nudge->findProperty(GLStr::fromText("EnableNudge"));
        if (p >= 0)
            nudge->setProperty(p, &on);
    }
    // The entry uses mode 2 while it runs and goes back to 0 in finish and cancel.
    void setMenuInputMode(Qd::s32 mode) const {
        if (DmInitialsHost* h = own())
            h->setMenuInputMode(mode);
        else if (GLTable* t = table())
            t->setMenuInputMode(mode);
    }
};
} // namespace

// The signal ids are shared by all consoles and stay -1 until getType has built the record.
Qd::s32 InitialsConsole::sigNeedTextPos = -1;
Qd::s32 InitialsConsole::sigInitial = -1;
Qd::s32 InitialsConsole::sigInitialCrusor = -1;
Qd::s32 InitialsConsole::sigActivated = -1;
Qd::s32 InitialsConsole::sigDeactivated = -1;
Qd::s32 InitialsConsole::sigDone = -1;

// Clamps the 64-bit setting to 0..Capacity before narrowing it. A result of 0 makes the entry full
// from the start.
Qd::s32 InitialsConsole::fullLength() const {
    if (initialLenght < 0)
        return 0;
    return initialLenght > DmInitialsText::Capacity ? DmInitialsText::Capacity : static_cast<Qd::s32>(initialLenght);
}

// Before the first letter the last character of the list is held back. With Chars "ABC#" the strip
// offers "ABC", then all four once a letter is in, so a delete mark at the end appears only when
// there is something to delete.
GLUcs2 InitialsConsole::currentCharacters() const {
    if (!Chars)
        return GLUcs2();
    const GLUcs2& all = Chars->getText();
    if (entered.length > 0 || all.length == 0)
        return all;
    return GLUcs2::fromTextRange(all.text, all.length - 1);
}

// Brings X back to the last character when the list has become shorter. An empty list gives 0,
// which is no valid index, so users of X still compare it with the length.
void InitialsConsole::clampX() {
    Qd::s32 n = currentCharacters().length;
    if (X >= n)
        X = n > 0 ? n - 1 : 0;
    if (X < 0)
        X = 0;
}

void InitialsConsole::onStart() {
    // Registers for afterSnapshotRead, which rebuilds what the snapshot does not hold.
    registerAfterRestore(this);
    doneText = translated(engine, initialDoneTxt);
}

bool InitialsConsole::afterSnapshotRead() {
    if (active) {
        // The snapshot keeps the entry's initials only as Name: the entered
        // text is built again from it, else the next letter would start the
        // initials afresh. A Name longer than an entry holds is cut.
        entered.reset();
        // With a limit of 3, a stored "ABCDE" gives entered "ABC", and Name is cut to match below.
        const Qd::s32 keep = Name.length < fullLength() ? Name.length : fullLength();
        if (keep > 0)
            entered.append(GLUcs2::fromTextRange(Name.text, keep));
        if (keep != Name.length)
            Name.assign(entered.data, entered.length);
        // Must follow the rebuilding of entered, because the length of the character list depends
        // on it.
        clampX();
        TableHost host{engine};
        host.setNudgeEnabled(false);
        host.setMenuInputMode(2);
        emitTexts();
    }
    // Done for an idle console too: initialDoneTxt is a saved property, and doneText is derived
    // from it.
    doneText = translated(engine, initialDoneTxt);
    return false;
}

void InitialsConsole::reset() {
    entered.reset();
    Name.clear();
    Pos = 0;
    X = 0;
    if (selector)
        selector->restart();
    refreshProcess();
}

// Sends Name in two forms. With a limit of 3 and Name "A", the cursor text is "A_" and the display
// text "A -"; with no letters they are "_" and " --". A full Name is sent as it is, with an empty
// cursor text.
void InitialsConsole::emitTexts() {
    Qd::s32 full = fullLength();
    std::u16string display(Name.text, Name.text + Name.length);
    std::u16string cursor;
    if (Name.length < full) {
        display += u' ';
        while (static_cast<Qd::s32>(display.size()) < full)
            display += u'-';
        cursor.assign(Name.text, Name.text + Name.length);
        cursor += u'_';
    }
    GLUcs2 c, d;
    c.assign(reinterpret_cast<const Qd::u16*>(cursor.data()), static_cast<Qd::s32>(cursor.size()));
    d.assign(reinterpret_cast<const Qd::u16*>(display.data()), static_cast<Qd::s32>(display.size()));
    glSignalString(this, sigInitialCrusor, c);
    glSignalString(this, sigInitial, d);
}

// The letters are emptied first, since both emitTexts and clampX depend on them. X is not set to
// 0, so a new entry opens on the character where the last one stopped, if that is still in range.
void InitialsConsole::getInitial() {
    entered.reset();
    Name.clear();
    emitTexts();
    // A new entry starts on a character of the list it offers.
    clampX();
    enableProcess();
    if (DotMatrixMovie* movie = selector ? selector->getMovie() : nullptr) {
        movie->rewind();
        movie->start();
    }
    glSignalVoid(this, sigActivated);
    TableHost host{engine};
    host.setNudgeEnabled(false);
    host.setMenuInputMode(2);
    // The input of the frame that started the entry is not read again.
    lastStick = host.stickX();
}

// Name is emptied before the signal, so listeners receive empty initials. Unlike a confirmed
// entry, this sends no done signal.
void InitialsConsole::cancel() {
    entered.reset();
    Name.clear();
    glSignalString(this, sigInitial, Name);
    disableProcess();
    TableHost{engine}.setMenuInputMode(0);
    glSignalVoid(this, sigDeactivated);
}

// Keeps Name and sends it as the result. process emits done just before calling this, so listeners
// see done, initial, deactivated in that order.
void InitialsConsole::finish() {
    glSignalString(this, sigInitial, Name);
    disableProcess();
    TableHost{engine}.setMenuInputMode(0);
    glSignalVoid(this, sigDeactivated);
}

void InitialsConsole::removeLast() {
    if (entered.length == 0)
        return;
    entered.erase(entered.length - 1);
    Name.assign(entered.data, entered.length);
    emitTexts();
    Qd::s32 n = currentCharacters().length;
    // Removing the only letter shortens the list by one. With "ABC#" and X = 3 on the mark, n is
    // now 3 and X moves to 2.
    if (X == n)
        X = n - 1;
}

void InitialsConsole::process(float) {
    TableHost host{engine};
    Qd::u32 pressed = host.pressedBits();
    float stick = host.stickX();
    bool confirm = (pressed & host.confirmMask()) != 0 || host.keyPressed(KeyReturn);
    bool back = (pressed & host.cancelMask()) != 0 || host.keyPressed(KeyBackspace);
    // The stick steps once as it crosses 0.9: going from 0.5 to 0.95 moves, from 0.95 to 1.0 does
    // not. It must fall back to 0.9 or below before it can step again.
    bool next = (stick > 0.9f && lastStick <= 0.9f) || (pressed & 0x30u) != 0 || (pressed & 0x4000u) != 0;
    bool previous = (stick < -0.9f && lastStick >= -0.9f) || (pressed & 0xC0u) != 0 || (pressed & 0x2000u) != 0;
    // Stored before the early returns below, so the next call compares with this reading in every
    // case.
    lastStick = stick;
    Qd::s32 full = fullLength();

    if (confirm) {
        GLUcs2 list = currentCharacters();
        if (X >= 0 && X < list.length) {
            Qd::u16 c = list.text[X];
            // Tested before the length, so that the mark still deletes when the entry is full.
            if (c == DeleteMark) {
                removeLast();
            } else if (entered.length >= full) {
                // A full entry takes one more confirm to end: with a limit of 3, three confirms
                // pick letters and the fourth finishes. The return keeps the remaining input from
                // acting on a closed entry.
                glSignalVoid(this, sigDone);
                finish();
                return;
            } else {
                GLUcs2 one = GLUcs2::fromTextRange(&list.text[X], 1);
                entered.append(one);
                Name.assign(entered.data, entered.length);
                emitTexts();
            }
        } else if (entered.length >= full) {
            // Reached when X points at no character, as with an empty list, so a full entry can
            // still be ended.
            glSignalVoid(this, sigDone);
            finish();
            return;
        }
    }
    // Runs after confirm, so when both arrive in one call a letter just added is taken off again.
    if (back)
        removeLast();
    if (next && entered.length < full) {
        Qd::s32 n = currentCharacters().length;
        // Wraps past the end: with 3 characters, X = 2 goes to 0. Moves are ignored once the entry
        // is full, as render then shows doneText in place of the strip.
        X = X + 1 >= n ? 0 : X + 1;
        // The value is one cell, negative for next and positive for previous. If Pos takes it,
        // render starts each character where it stood before X changed: at -8 everything is drawn
        // 8 dots further right.
        glSignalInt(this, sigNeedTextPos, -char_width);
    }
    if (previous && entered.length < full) {
        Qd::s32 n = currentCharacters().length;
        X = X - 1 < 0 ? (n > 0 ? n - 1 : 0) : X - 1;
        glSignalInt(this, sigNeedTextPos, char_width);
    }
}

void InitialsConsole::render(const PDMING* pdming) {
    DMING* dming = dmingOf(pdming);
    if (!dming)
        return;
    Qd::s32 w = low32(char_width);
    Qd::s32 s = low32(selector_width);
    Qd::s32 y = low32(selector_Y);
    // Bounded: table data sets the strip's size.
    if (s < 0 || s > 64 || w < 0 || w > 128)
        return;
    // With the defaults of 4 and 8 this is (2 * 4 + 1) * 8 = 72 dots: the chosen character and
    // four on either side.
    Qd::s32 strip = (2 * s + 1) * w;
    std::string yText = std::to_string(y);
    GLStr yStr = GLStr::fromTextRange(yText.data(), static_cast<Qd::s32>(yText.size()));
    if (entered.length >= fullLength()) {
        dmingDrawText(selectableFont, GLStr::fromText("C"), dming, yStr, doneText, true, strip, 32, 0, 1.0f);
        return;
    }
    GLUcs2 list = currentCharacters();
    Qd::s32 n = list.length;
    if (n > 0) {
        // Covers two cells beyond the strip on both sides, i from -6 to 6 by default, so that a
        // shift by Pos has characters to bring in at the edges.
        for (Qd::s32 i = -(s + 2); i <= s + 2; ++i) {
            // The second remainder is needed because % can be negative in C++: with n = 4, X = 0
            // and i = -6 the first gives -2, and adding 4 gives index 2. A short list repeats
            // along the strip.
            Qd::s32 k = ((n + i + X) % n + n) % n;
            Qd::u16 ch = list.text[k];
            // Worked out in 64 bits and limited to 2^24 either way, so neither the narrowing nor
            // the 3 dots taken off below can overflow.
            Qd::s64 far = 1 << 24, at = static_cast<Qd::s64>(w) * (i + s) - Pos;
            Qd::s32 left = static_cast<Qd::s32>(at < -far ? -far : (at > far ? far : at));
            if (ch == DeleteMark) {
                ch = DeleteGlyph;
                left -= 3;
            }
            std::string leftText = std::to_string(left);
            GLUcs2 one = GLUcs2::fromTextRange(&ch, 1);
            dmingDrawTextAt(selectableFont, dming, GLStr::fromTextRange(leftText.data(), static_cast<Qd::s32>(leftText.size())),
                            yStr, one, strip);
        }
    }
    // Drawn after the characters, so the selector's dots lie over them.
    if (selector && selector->getMovie()) {
        DotMatrixMovie* movie = selector->getMovie();
        DotMatrix* dm = dming->painter ? dming->painter : dming->display;
        // By default x is 8 * 4 - 4 = 28, half a cell left of the chosen character, which stands
        // at 32 when Pos is 0.
        if (const DotMatrixImage* image = movie->currentImage(); image && dm && dm->resources)
            dm->resources->drawImage(*image, w * s - w / 2, y, 0, 0, DotMatrix::Width, DotMatrix::Height);
    }
}

const GLTypeDescriptor* InitialsConsole::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (built)
        return &record;
    static GLBoolPVP originalP, enabledP;
    static GLUcs2PVP nameP, guideP, doneP;
    static GLIntPVP posP, xP;
    static GLObjectPVPGLStringBase charsP;
    static GLObjectPVPGLFont fontP;
    static GLObjectPVPDotmatrixAnimation selectorP;
    static GLInt64PVP widthP, selectorWidthP, selectorYP, lengthP;
    static GLFloatPVP timeoutP;
    using C = InitialsConsole;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("InitialsConsole").factory(&glFactory<C>).abstract(false);
    originalP.setDefault(false);
    enabledP.setDefault(false);
    posP.setDefault(0);
    xP.setDefault(0);
    widthP.setDefault(8);
    selectorWidthP.setDefault(4);
    selectorYP.setDefault(18);
    GLUcs2 guide, save;
    guide.assignText("Enter Initials");
    save.assignText("Save?");
    guideP.setDefault(guide);
    doneP.setDefault(save);
    timeoutP.setDefault(45.0f);
    lengthP.setDefault(3);
    b.property("originalProcessEnabled", &originalP, &glSetField<&C::originalProcessEnabled>,
               &glGetField<&C::originalProcessEnabled>, GLFlagsInternalSaved);
    b.property("processEnabled", &enabledP, &glSetField<&C::processEnabled>, &glGetField<&C::processEnabled>,
               GLFlagsSaved);
    b.function("enableProcess", "void", &glCall<&C::fnEnableProcess>);
    b.function("disableProcess", "void", &glCall<&C::fnDisableProcess>);
    // Name, Pos and X are stored as the state of a running entry. entered has no property here,
    // which is why afterSnapshotRead rebuilds it from Name.
    b.property("Name", &nameP, &glSetField<&C::Name>, &glGetField<&C::Name>, GLFlagsInternalSaved);
    b.property("Pos", &posP, &glSetField<&C::Pos>, &glGetField<&C::Pos>, GLFlagsInternalSaved);
    b.property("X", &xP, &glSetField<&C::X>, &glGetField<&C::X>, GLFlagsInternalSaved);
    b.property("Chars", &charsP, &glSetField<&C::Chars>, &glGetField<&C::Chars>, GLFlagsSaved);
    b.property("selectableFont", &fontP, &glSetField<&C::selectableFont>, &glGetField<&C::selectableFont>,
               GLFlagsSaved);
    b.property("selector", &selectorP, &glSetField<&C::selector>, &glGetField<&C::selector>, GLFlagsSaved);
    b.property("char_width", &widthP, &glSetField<&C::char_width>, &glGetField<&C::char_width>, GLFlagsSaved);
    b.property("selector_width", &selectorWidthP, &glSetField<&C::selector_width>, &glGetField<&C::selector_width>,
               GLFlagsSaved);
    b.property("selector_Y", &selectorYP, &glSetField<&C::selector_Y>, &glGetField<&C::selector_Y>, GLFlagsSaved);
    b.property("Guide1", &guideP, &glSetField<&C::Guide1>, &glGetField<&C::Guide1>, GLFlagsSaved);
    b.property("timeout", &timeoutP, &glSetField<&C::timeout>, &glGetField<&C::timeout>, GLFlagsSaved);
    b.property("initialLenght", &lengthP, &glSetField<&C::initialLenght>, &glGetField<&C::initialLenght>,
               GLFlagsSaved);
    b.property("initialDoneTxt", &doneP, &glSetField<&C::initialDoneTxt>, &glGetField<&C::initialDoneTxt>,
               GLFlagsSaved);
    b.function("getInitial", "void", &glCall<&C::getInitial>);
    b.function("render", "PDMING", &glCall<&C::render>);
    b.function("textPos", "Qd::s64", &glCall<&C::textPos>);
    b.function("cancel", "void", &glCall<&C::cancel>);
    // The ids go into the class's statics, so this function must have run before a console emits a
    // signal.
    sigNeedTextPos = b.signal("needTextPos", "Qd::s64");
    sigInitial = b.signal("initial", "GLUcs2");
    sigInitialCrusor = b.signal("initialCrusor", "GLUcs2");
    sigActivated = b.signal("activated", "void");
    sigDeactivated = b.signal("deactivated", "void");
    sigDone = b.signal("done", "void");
    b.publish();
    return &record;
}
