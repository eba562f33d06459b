// The operator menu's root: builds the page tree at start, takes the table's
// input while it is open and repaints the focused page every frame.
#include "table/service/menu.h"

#include "logic/blocks/block_support.h"
#include "logic/core/type_map.h"
#include "logic/providers/scalar_providers.h"
#include "logic/table/gl_table.h"
#include "table/dmd/dmd_messages.h"
#include "table/service/audits.h"
#include "table/sound/sound_logic.h"


// Holds -1 until getType() builds the record and stores the real signal index.
Qd::s32 OperatorMenu::sigNeedAnExit = -1;

void OperatorMenu::onStart() {
    owner = nullptr;
    emitChilds();
    exempt = 0;
    frameCounter = 0;
}

// Reached when a child page is left. It only raises the signal; focused and owner are cleared by
// end(), closePage() or a step() without focus.
void OperatorMenu::onChildBack(GUIParent*) { glSignalVoid(this, sigNeedAnExit); }

void OperatorMenu::openRootPage() {
    // Opening needs a root page: without one the menu stays closed, so the
    // table keeps its own frame instead of a menu that shows nothing.
    if (children.count() == 0)
        return;
    // A set owner is what marks the menu as open: step() reads keys and returns true only while it
    // is there.
    owner = dynamic_cast<GLTable*>(engine);
    exempt = 0;
    children[0]->setFocus();
}

// Closes the menu and resets the table's pass, whereas closePage() only drops the focus and the
// owner. The owner is cleared last, so menu functions reached during resetPass() still find the
// table.
void OperatorMenu::end() {
    // Closed: there is no owner to reset.
    if (!owner)
        return;
    focused = nullptr;
    GLTable* table = owner;
    table->resetPass();
    owner = nullptr;
}

void OperatorMenu::closePage() {
    focused = nullptr;
    owner = nullptr;
}

void OperatorMenu::play(SampleBase* sample) {
    if (sample)
        sample->playSound();
}

// Runs one frame in a fixed order: one key at most, then the drawing, then the idle check. The
// result tells whether the menu is still open afterwards.
bool OperatorMenu::step() {
    if (!focused) {
        owner = nullptr;
        return false;
    }
    if (owner) {
        OperatorMenuKeys k;
        if (auto* input = dynamic_cast<OperatorMenuInput*>(owner->controller))
            k = input->menuKeys();
        const Qd::u32 pressed = k.pressedButtons;
        int key = 0;
        // The order of the tests is the priority: enter, left, right, back. The stick counts only
        // when it crosses 0.9, so a move from -0.5 to -1.0 is one left and holding it there adds
        // none.
        if ((pressed & enterMask) != 0 || k.enterKey)
            key = 1;
        else if ((k.stickX < -0.9f && !(k.previousStickX < -0.9f)) || (pressed & 0xC0u) != 0)
            key = 2;
        else if ((k.stickX > 0.9f && !(k.previousStickX > 0.9f)) || (pressed & 0x30u) != 0)
            key = 3;
        else if ((pressed & backMask) != 0 || k.backKey)
            key = 4;
        if (key) {
            // A key restarts the idle time, the blink and the text scroll together, as all three
            // run on this counter.
            frameCounter = 0;
            // The handler may move or clear the focus, so the page is held here and focused is
            // tested again before drawing.
            GUIParent* page = focused;
            bool accepted = false;
            SampleBase* sample = nullptr;
            switch (key) {
            case 1:
                accepted = page->onEnter();
                sample = sndEnter;
                break;
            case 2:
                accepted = page->onLeft();
                sample = sndLeft;
                break;
            case 3:
                accepted = page->onRight();
                sample = sndRight;
                break;
            default:
                accepted = page->onBack();
                sample = sndBack;
                break;
            }
            // A handler that returns false has refused the key, and the failure sound replaces the
            // key's own.
            play(accepted ? sample : sndFailed);
        }
    }
    if (focused) {
        frameCounter += 1;
        // With a half period of 10, counts 1 to 9 are lit, 10 to 19 dark and 20 to 29 lit again.
        const bool blinkOn = (frameCounter / BlinkHalfPeriod) % 2 == 0;
        focused->draw(MenuDrawContext{this, blinkOn});
    }
    // With an IdleCount of 240 the first call comes at count 241. The counter is not reset here,
    // so the call repeats each frame until a key is pressed or the focus goes.
    if (focused && static_cast<Qd::s64>(frameCounter) > IdleCount)
        focused->onIdle();
    return owner != nullptr;
}

// Free settings have no say in the answer, and a table without other settings counts as being at
// factory.
bool OperatorMenu::areSettingsAtFactory() {
    GLArray<GLTarget*> settings;
    glObjectsOfType(engine, "Setting", settings);
    for (GLTarget* o : settings) {
        auto* s = dynamic_cast<Setting*>(o);
        if (!s || o->type->inheritsFrom("FreeSetting"))
            continue;
        if (!s->isAtFactory())
            return false;
    }
    return true;
}

// Has an effect only while the menu is open, since a closed menu has no owner to switch.
void OperatorMenu::fnMenuMode(const bool* on) {
    if (owner)
        owner->setMenuInputMode(*on ? 1 : 0);
}

void OperatorMenu::setSize(Qd::s32 size) {
    if (!owner)
        return;
    if (owner->playTable)
        PlayTableDisplayPlacement(*owner->playTable).setDisplaySize(size);
}

void OperatorMenu::setPosition(Qd::s32 position) {
    if (!owner)
        return;
    if (owner->playTable)
        PlayTableDisplayPlacement(*owner->playTable).setDisplayPosition(position);
}

const GLTypeDescriptor* OperatorMenu::getType() {
    using M = OperatorMenu;
    static GLTypeDescriptor record;
    // The record is filled on the first call and handed out by address afterwards, so it and the
    // providers it refers to must be static.
    static Qd::u8 built = 0;
    static GLInt64PVP idleP;
    static GLObjectPVPGLFont fontP;
    static GLObjectPVPSampleBase enterP, backP, leftP, rightP, failedP, saveP;
    if (!built) {
        GLTypeBuilder b(record, built, *GUIParent::getType());
        b.name("OperatorMenu").factory(&glFactory<M>).versions(0, GLAllVersions);
        idleP.setDefault(240);
        b.property("IdleCount", &idleP, &glSetField<&M::IdleCount>, &glGetField<&M::IdleCount>, 0);
        b.property("font", &fontP, &glSetField<&M::font>, &glGetField<&M::font>, 0);
        b.property("snd_enter", &enterP, &glSetField<&M::sndEnter>, &glGetField<&M::sndEnter>, 0);
        b.property("snd_back", &backP, &glSetField<&M::sndBack>, &glGetField<&M::sndBack>, 0);
        b.property("snd_nav_left", &leftP, &glSetField<&M::sndLeft>, &glGetField<&M::sndLeft>, 0);
        b.property("snd_nav_right", &rightP, &glSetField<&M::sndRight>, &glGetField<&M::sndRight>, 0);
        b.property("snd_failed", &failedP, &glSetField<&M::sndFailed>, &glGetField<&M::sndFailed>, 0);
        b.property("snd_save", &saveP, &glSetField<&M::sndSave>, &glGetField<&M::sndSave>, 0);
        b.function("end", "void", &glCall<&M::fnEnd>);
        b.function("DMD_OperatorMenuMode", "bool", &glCall<&M::fnMenuMode>);
        b.function("DMD_size_OFF", "bool", &glCall<&M::fnSizeOff>);
        b.function("DMD_size_Small", "bool", &glCall<&M::fnSizeSmall>);
        b.function("DMD_size_Medium", "bool", &glCall<&M::fnSizeMedium>);
        b.function("DMD_size_Large", "bool", &glCall<&M::fnSizeLarge>);
        b.function("DMD_Position_Center", "bool", &glCall<&M::fnCenter>);
        b.function("DMD_Position_topLeft", "bool", &glCall<&M::fnTopLeft>);
        b.function("DMD_Position_topCenter", "bool", &glCall<&M::fnTopCenter>);
        b.function("DMD_Position_topRight", "bool", &glCall<&M::fnTopRight>);
        b.function("DMD_Position_bottomLeft", "bool", &glCall<&M::fnBottomLeft>);
        b.function("DMD_Position_bottomRight", "bool", &glCall<&M::fnBottomRight>);
        sigNeedAnExit = b.signal("needAnExit", "void");
        b.publish();
    }
    return &record;
}
