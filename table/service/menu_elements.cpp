// The menu tree's elements and the Focus routing blocks.
#include "table/service/menu.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/routing_build.h"
#include "logic/core/gl_interface.h"
#include "logic/core/text_helpers.h"
#include "logic/core/type_map.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"

namespace {
// Without a host there is nothing to warm up, so the key is skipped; the text is still translated
// when it is drawn.
void precache(const GLStr& key) {
    if (GLInterface* host = glHost())
        host->precacheText(key.view());
}
void precacheUcs2(const GLUcs2& key) {
    if (GLInterface* host = glHost())
        host->precacheTextUcs2(key.view());
}
// An element without an engine shows its raw key, widened, instead of failing.
GLUcs2 translate(GLEngine* engine, const GLStr& key) {
    return engine ? glTranslate(*engine, key.view()) : menuWiden(key);
}
GLUcs2 translateUcs2(GLEngine* engine, const GLUcs2& key) {
    return engine ? glTranslateUcs2(*engine, key.view()) : key;
}
void emitFocus(const GLTarget* emitter, Qd::s32 signal, const Focus* value) { glEmitSignal(emitter, signal, value); }
} // namespace

// ---- GUIParent

Qd::s32 GUIParent::sigFocused = -1;
// Signal indexes stay at -1 until the matching getType() has registered the type, so registration
// has to come before an emit that uses them.
Qd::s32 GUIParent::sigIdle = -1;
Qd::s32 GUIParent::sigChilds = -1;

GUIParent::~GUIParent() {
    children.release();
    label.clear();
}

// Answers null when there is no engine, when the type is not registered or when no such object is
// found, so callers test the result before they touch the focus.
OperatorMenu* GUIParent::menu() const {
    if (!engine)
        return nullptr;
    const Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText("OperatorMenu"));
    if (index < 0)
        return nullptr;
    return dynamic_cast<OperatorMenu*>(engine->findFirstOfType(index));
}

void GUIParent::takeFocus() {
    if (OperatorMenu* m = menu())
        m->focused = this;
}

// The focus moves before the signal goes out, so a handler of "focused" that gives the focus to
// another element has the last word.
void GUIParent::setFocus() {
    takeFocus();
    glSignalVoid(this, sigFocused);
}

// Coming back from a child skips setFocus(): "focused" is not raised again, and a GUIMenu keeps
// its selection instead of jumping to its default child.
void GUIParent::onChildBack(GUIParent*) { takeFocus(); }

// The value lives on this stack frame, so a receiver may keep the sender but not the Focus
// pointer. GUIElement::parent() does just that.
void GUIParent::emitChilds() {
    const Focus f{this, 0};
    emitFocus(this, sigChilds, &f);
}

// The static record is filled on the first call and shared by later ones. Derived types pass their
// base's getType() to the builder, which registers the base and sets its signal indexes first.
const GLTypeDescriptor* GUIParent::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("GUIParent").factory(&glFactory<GUIParent>).versions(0, GLAllVersions);
        b.function("setFocus", "void", &glCall<&GUIParent::fnSetFocus>);
        sigFocused = b.signal("focused", "void");
        sigIdle = b.signal("idle", "void");
        sigChilds = b.signal("Childs", "Focus");
        b.publish();
    }
    return &record;
}

// ---- GUIElement

GUIElement::~GUIElement() { EntryName.clear(); }

// GUIMessage and GUIQuestion override this and call it first, then precache their own lines;
// another override has to do the same or the entry name is not precached.
void GUIElement::onStart() {
    parentElement = nullptr;
    precache(EntryName);
}

// The focus pointer must not be null, though its sender may be, which leaves the element detached.
// Children are numbered in the order their parent() calls arrive, and nothing filters duplicates,
// so the wiring order decides the order of the pages.
void GUIElement::parent(const Focus* focus) {
    parentElement = focus->sender;
    if (parentElement)
        parentElement->addChild(this);
}

GLUcs2 GUIElement::entryText() const { return translate(engine, EntryName); }

GLUcs2 GUIElement::parentLabel() const { return parentElement ? parentElement->getLabel() : GLUcs2(); }

// This is the parent's current selection, not this element's own place in the list. The two agree
// while this element is the selected child, which is when the menu draws its label.
Qd::s32 GUIElement::parentIndex() const { return parentElement ? parentElement->getSelectedIndex() : 0; }

GLUcs2 GUIElement::getLabel() {
    if (!parentElement)
        return GLUcs2();
    // With a parent labelled "A" whose selection is 3, the label reads "A", two spaces, "03". The
    // index is zero-based here, unlike the position GUIFolderElement draws.
    return menuOwned(menuU16(parentLabel()) + u"  " + menuU16(menuPadded(parentIndex(), 2)));
}

const GLTypeDescriptor* GUIElement::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLStringPVP entryP;
    if (!built) {
        GLTypeBuilder b(record, built, *GUIParent::getType());
        b.name("GUIElement").factory(&glFactory<GUIElement>).versions(0, GLAllVersions);
        b.property("EntryName", &entryP, &glSetField<&GUIElement::EntryName>, &glGetField<&GUIElement::EntryName>, 0);
        b.function("parent", "Focus", &glCall<&GUIElement::fnParent>);
        b.publish();
    }
    return &record;
}

// ---- GUIEntry

Qd::s32 GUIEntry::sigActivated = -1;

// An entry raises its signal without taking the focus, so the page that holds it stays focused. A
// message or question opened by that signal then records this page as the one to return to.
void GUIEntry::setFocus() { glSignalVoid(this, sigActivated); }

// The parent's label is left out because GUIMenu::draw() has already painted it just to the left.
// Selection 3 gives two spaces and "03".
GLUcs2 GUIEntry::getLabel() { return menuOwned(u"  " + menuU16(menuPadded(parentIndex(), 2))); }

const GLTypeDescriptor* GUIEntry::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *GUIElement::getType());
        b.name("GUIEntry").factory(&glFactory<GUIEntry>).versions(0, GLAllVersions);
        sigActivated = b.signal("activated", "void");
        b.publish();
    }
    return &record;
}

// ---- GUIMenu

GUIMenu::~GUIMenu() { tag.clear(); }

void GUIMenu::buildTexts() { label = menuWiden(tag); }

// Runs when the page is entered, not when a child goes back. The base call comes first, so
// handlers of "focused" still see the previous selection. The range test is done on the 64-bit
// value, before the cast, so a huge default cannot wrap into a valid index.
void GUIMenu::setFocus() {
    GUIParent::setFocus();
    // A default that names no child is ignored: entering then keeps the
    // selection instead of pointing past the list.
    if (defaultChild >= 0 && defaultChild < children.count())
        selected = static_cast<Qd::s32>(defaultChild);
}

// False means there was no child to enter and the focus is unchanged. Otherwise the child's own
// setFocus() decides what happens: a submenu takes the focus, an entry just signals, and a folder
// hands it on to one of its items.
bool GUIMenu::onEnter() {
    if (children.count() == 0)
        return false;
    // Repairs an index that no longer fits the list, such as the -1 that onLeft() leaves on an
    // empty page that gains children later.
    if (selected < 0 || selected >= children.count())
        selected = 0;
    children[selected]->setFocus();
    return true;
}

// Wraps around: with three children, left from 0 goes to -1 and then to 2. With no children the
// result is -1, which draw() and onEnter() both tolerate.
bool GUIMenu::onLeft() {
    selected -= 1;
    if (selected < 0)
        selected = children.count() - 1;
    return true;
}

bool GUIMenu::onRight() {
    selected += 1;
    if (selected >= children.count())
        selected = 0;
    return true;
}

// The parent decides where the focus goes. A page without a parent still answers true, although
// nothing changes.
bool GUIMenu::onBack() {
    if (parentElement)
        parentElement->onChildBack(this);
    return true;
}

void GUIMenu::draw(const MenuDrawContext& context) {
    menuClearFrame(context);
    menuDrawText("0", entryText(), context, "0", false);
    // Each draw returns the x just after its text, and that value places the next piece, so the
    // three parts of this row must be drawn from left to right.
    Qd::s32 x = menuDrawText("10", getLabel(), context, "0", false);
    if (selected >= 0 && selected < children.count()) {
        GUIParent* child = children[selected];
        x = menuDrawText("10", child->getLabel(), context, std::to_string(x), true);
        // Only a GUIElement has an entry name; a plain GUIParent child shows its label alone. The
        // extra 4 dots add to the 3 already in the returned x.
        if (auto* element = dynamic_cast<GUIElement*>(child))
            menuDrawText("10", element->entryText(), context, std::to_string(x + 4), true);
    }
}

// Attaches this page to its parent, then announces itself to its own children, so one signal at
// the root works its way down the whole tree. The label needs no parent, as it comes from the tag.
void GUIMenu::parent(const Focus* focus) {
    selected = 0;
    GUIElement::parent(focus);
    emitChilds();
}

const GLTypeDescriptor* GUIMenu::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLStringPVP tagP;
    static GLInt64PVP defaultP;
    if (!built) {
        GLTypeBuilder b(record, built, *GUIElement::getType());
        b.name("GUIMenu").factory(&glFactory<GUIMenu>).versions(0, GLAllVersions);
        // The declared default is the unset marker, not child 0, which is why setFocus() checks
        // the range before using it.
        defaultP.setDefault(GLUnsetInt64);
        b.property("tag", &tagP, &glSetField<&GUIMenu::tag>, &glGetField<&GUIMenu::tag>, 0);
        b.property("default", &defaultP, &glSetField<&GUIMenu::defaultChild>, &glGetField<&GUIMenu::defaultChild>,
                   0);
        b.publish();
    }
    return &record;
}

// ---- GUIItemFolder

void GUIItemFolder::setFocus() {
    // A folder has no page of its own: the focus goes to its selected item. The default child is
    // not applied, so reopening the folder shows the item last selected. An empty folder leaves
    // the focus where it was but still raises "focused".
    onEnter();
    glSignalVoid(this, sigFocused);
}

// Moves the selection and focuses the new item at once, so left and right page through the items.
// The answer is that of onEnter(), hence false for an empty folder.
bool GUIItemFolder::onLeft() {
    GUIMenu::onLeft();
    return onEnter();
}

bool GUIItemFolder::onRight() {
    GUIMenu::onRight();
    return onEnter();
}

bool GUIItemFolder::onBack() {
    if (parentElement)
        parentElement->onChildBack(this);
    return true;
}

// Stopping here would focus a folder that has nothing to show, so an item going back leaves the
// folder for the folder's parent.
void GUIItemFolder::onChildBack(GUIParent*) { onBack(); }

const GLTypeDescriptor* GUIItemFolder::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *GUIMenu::getType());
        b.name("GUIItemFolder").factory(&glFactory<GUIItemFolder>).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

// ---- GUIFolderElement

bool GUIFolderElement::onLeft() { return parentElement ? parentElement->onLeft() : false; }

// The item holds the focus but the folder owns the selection, so the keys are passed up; a
// GUIItemFolder then focuses the neighbouring item.
bool GUIFolderElement::onRight() { return parentElement ? parentElement->onRight() : false; }

bool GUIFolderElement::onBack() {
    if (parentElement)
        parentElement->onChildBack(this);
    return true;
}

void GUIFolderElement::draw(const MenuDrawContext& context) {
    menuClearFrame(context);
    const Qd::s32 count = parentElement ? parentElement->children.count() : 0;
    // The position is shown one-based: selection 1 among 5 items gives "2-5 : " followed by the
    // entry name.
    std::u16string line = menuU16(std::to_string(static_cast<Qd::s64>(parentIndex()) + 1) + "-" +
                                  std::to_string(count) + " : ") +
                          menuU16(entryText());
    menuDrawText("0", menuOwned(line), context, "0", false);
}

const GLTypeDescriptor* GUIFolderElement::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *GUIElement::getType());
        b.name("GUIFolderElement").factory(&glFactory<GUIFolderElement>).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

// ---- GUIMessage

Qd::s32 GUIMessage::sigDone = -1;
Qd::s32 GUIMessage::sigCancel = -1;

GUIMessage::~GUIMessage() {
    Line4.clear();
    Line3.clear();
    Line2.clear();
    Line1.clear();
}

// The index must be 0 to 3; neither this nor blinks() checks it.
const GLStr& GUIMessage::line(int i) const {
    const GLStr* lines[4] = {&Line1, &Line2, &Line3, &Line4};
    return *lines[i];
}

bool GUIMessage::blinks(int i) const {
    const bool flags[4] = {blink1, blink2, blink3, blink4};
    return flags[i];
}

void GUIMessage::onStart() {
    GUIElement::onStart();
    for (int i = 0; i < 4; ++i)
        precache(line(i));
}

void GUIMessage::setFocus() {
    OperatorMenu* m = menu();
    // Has to be read before GUIParent::setFocus() overwrites the focused element, or the message
    // would return to itself.
    returnElement = m ? m->focused : nullptr;
    shownAt = engine ? engine->time : 0.0f;
    GUIParent::setFocus();
    lineCount = 0;
    for (int i = 0; i < 4; ++i)
        lineCount += line(i).isEmpty() ? 0 : 1;
}

bool GUIMessage::key() {
    const float now = engine ? engine->time : 0.0f;
    // The comparison is strict, so a key in the very instant the message appears is refused even
    // with a MinTime of 0. A refused key changes nothing and answers false.
    if (!(now - shownAt > MinTime))
        return false;
    // The focus is given back before "cancel" is raised, so a handler that opens another page is
    // not overruled.
    if (OperatorMenu* m = menu())
        m->focused = returnElement;
    glSignalVoid(this, sigCancel);
    return true;
}

void GUIMessage::draw(const MenuDrawContext& context) {
    menuClearFrame(context);
    // Centres the filled lines in the 32 dots: two lines give (32 - 16) / 2 = 8, so rows 8 and 16.
    // Rows follow the line number, so the centring fits when the filled lines come first.
    const Qd::s32 top = (32 - 8 * lineCount) / 2;
    for (int i = 0; i < 4; ++i)
        menuDrawText(std::to_string(top + 8 * i), translate(engine, line(i)), context, "C", blinks(i));
    const float now = engine ? engine->time : 0.0f;
    // The timeout is tested while drawing, so a message that is not drawn does not expire. Expiry
    // raises "done", whereas a key raises "cancel", and a handler can tell the two apart.
    if (now - shownAt > MaxTime) {
        if (OperatorMenu* m = menu())
            m->focused = returnElement;
        glSignalVoid(this, sigDone);
    }
}

const GLTypeDescriptor* GUIMessage::getType() {
    using M = GUIMessage;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLStringPVP lineP[4];
    static GLBoolPVP blinkP[4];
    static GLFloatPVP minP, maxP;
    if (!built) {
        GLTypeBuilder b(record, built, *GUIElement::getType());
        b.name("GUIMessage").factory(&glFactory<M>).versions(0, GLAllVersions);
        b.property("Line1", &lineP[0], &glSetField<&M::Line1>, &glGetField<&M::Line1>, 0);
        b.property("blink_line_1", &blinkP[0], &glSetField<&M::blink1>, &glGetField<&M::blink1>, 0);
        b.property("Line2", &lineP[1], &glSetField<&M::Line2>, &glGetField<&M::Line2>, 0);
        b.property("blink_line_2", &blinkP[1], &glSetField<&M::blink2>, &glGetField<&M::blink2>, 0);
        b.property("Line3", &lineP[2], &glSetField<&M::Line3>, &glGetField<&M::Line3>, 0);
        b.property("blink_line_3", &blinkP[2], &glSetField<&M::blink3>, &glGetField<&M::blink3>, 0);
        b.property("Line4", &lineP[3], &glSetField<&M::Line4>, &glGetField<&M::Line4>, 0);
        b.property("blink_line_4", &blinkP[3], &glSetField<&M::blink4>, &glGetField<&M::blink4>, 0);
        // These repeat the initial values of the fields in the class; change both together.
        minP.setDefault(0.0f);
        maxP.setDefault(2.0f);
        b.property("MinTime", &minP, &glSetField<&M::MinTime>, &glGetField<&M::MinTime>, 0);
        b.property("MaxTime", &maxP, &glSetField<&M::MaxTime>, &glGetField<&M::MaxTime>, 0);
        sigDone = b.signal("done", "void");
        sigCancel = b.signal("cancel", "void");
        b.publish();
    }
    return &record;
}

// ---- GUIQuestion

Qd::s32 GUIQuestion::sigTrue = -1;
Qd::s32 GUIQuestion::sigFalse = -1;

GUIQuestion::~GUIQuestion() {
    FalseTxt.clear();
    TrueTxt.clear();
    Line2.clear();
    Line1.clear();
}

void GUIQuestion::onStart() {
    GUIElement::onStart();
    for (const GLUcs2* t : {&Line1, &Line2, &TrueTxt, &FalseTxt})
        precacheUcs2(*t);
}

// As with the message, the element to return to is saved before the focus moves. Each opening
// starts again from Default, whatever was answered last time.
void GUIQuestion::setFocus() {
    OperatorMenu* m = menu();
    returnElement = m ? m->focused : nullptr;
    GUIParent::setFocus();
    answer = Default;
}

// The focus is restored before the signal, so the handler of "True" or "False" may move it on to
// another page.
void GUIQuestion::give() {
    if (OperatorMenu* m = menu())
        m->focused = returnElement;
    glSignalVoid(this, answer ? sigTrue : sigFalse);
}

bool GUIQuestion::onEnter() {
    give();
    return true;
}

bool GUIQuestion::onBack() {
    // Back ignores the highlighted answer and gives the opposite of Default: with Default true,
    // "False" is raised.
    answer = !Default;
    give();
    return true;
}

// Left and right pick a side and do not wrap. The result is true only when the answer changed, so
// left on an answer that is already false reports false.
bool GUIQuestion::onLeft() {
    const bool was = answer;
    answer = false;
    return was;
}

bool GUIQuestion::onRight() {
    const bool was = answer;
    answer = true;
    return !was;
}

void GUIQuestion::draw(const MenuDrawContext& context) {
    menuClearFrame(context);
    menuDrawText("0", translateUcs2(engine, Line1), context, "0", false);
    menuDrawText("8", translateUcs2(engine, Line2), context, "0", false);
    // The true text stands on the right at x 64 and the false text on the left at x 4, matching
    // the keys that select them. The current answer blinks.
    menuDrawText("22", translateUcs2(engine, TrueTxt), context, "64", answer);
    menuDrawText("22", translateUcs2(engine, FalseTxt), context, "4", !answer);
}

const GLTypeDescriptor* GUIQuestion::getType() {
    using Q = GUIQuestion;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLUcs2PVP line1P, line2P, trueP, falseP;
    static GLBoolPVP defaultP;
    if (!built) {
        GLTypeBuilder b(record, built, *GUIElement::getType());
        b.name("GUIQuestion").factory(&glFactory<Q>).versions(0, GLAllVersions);
        defaultP.setDefault(true);
        b.property("Line1", &line1P, &glSetField<&Q::Line1>, &glGetField<&Q::Line1>, 0);
        b.property("Line2", &line2P, &glSetField<&Q::Line2>, &glGetField<&Q::Line2>, 0);
        b.property("TrueTxt", &trueP, &glSetField<&Q::TrueTxt>, &glGetField<&Q::TrueTxt>, 0);
        b.property("FalseTxt", &falseP, &glSetField<&Q::FalseTxt>, &glGetField<&Q::FalseTxt>, 0);
        b.property("Default", &defaultP, &glSetField<&Q::Default>, &glGetField<&Q::Default>, 0);
        sigTrue = b.signal("True", "void");
        sigFalse = b.signal("False", "void");
        b.publish();
    }
    return &record;
}

// ---- Focus routing

void ReplicatorFocus::input(const Focus* focus) {
    // One copy for the whole fan-out.
    const Focus copy = *focus;
    // The copy keeps the original sender, so children reached through this block attach to the
    // menu that sent the Focus, not to the block. The loop stops at the signals present or at 32,
    // whichever is less.
    for (Qd::s32 i = 0; i < static_cast<Qd::s32>(signalCount) && i < Outputs; ++i)
        emitFocus(this, i, &copy);
}

const GLTypeDescriptor* ReplicatorFocus::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("ReplicatorFocus").factory(&glFactory<ReplicatorFocus>).versions(0, GLAllVersions);
        b.function("input", "Focus", &glCall<&ReplicatorFocus::input>);
        glRunSignals(b, "Signal", 1, Outputs, "Focus");
        b.publish();
    }
    return &record;
}

void CaseFOCUS::input(const Focus* focus) {
    // Signal K is signal K - 1: the base declares no signals.
    if (Case >= 0 && Case < Outputs) {
        // The sender passes through unchanged, so the chosen branch hangs under the original page.
        // A Case outside 0 to 7 forwards nothing, and that part of the tree stays unattached.
        const Focus copy = *focus;
        emitFocus(this, Case, &copy);
    }
}

const GLTypeDescriptor* CaseFOCUS::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *CaseBase::getType());
        b.name("CaseFOCUS").factory(&glFactory<CaseFOCUS>).abstract(false).versions(0, GLAllVersions);
        b.function("input", "Focus", &glCall<&CaseFOCUS::input>);
        // All the numbered "case" functions share pick(), which stores the member number it is
        // given; the choice has to be made before the Focus arrives.
        glRunFunctions(b, "case", 1, Outputs, "void", &glCall<&CaseFOCUS::pick>);
        glRunSignals(b, "Signal", 1, Outputs, "Focus");
        b.publish();
    }
    return &record;
}

Qd::s32 Cast_Focus_VOID::sigSignal = -1;

// The sender is dropped, so this can trigger an action while the tree is built but cannot attach a
// child.
void Cast_Focus_VOID::cast(const Focus*) { glSignalVoid(this, sigSignal); }

const GLTypeDescriptor* Cast_Focus_VOID::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Cast_Focus_VOID").factory(&glFactory<Cast_Focus_VOID>).versions(0, GLAllVersions);
        b.function("cast", "Focus", &glCall<&Cast_Focus_VOID::cast>);
        sigSignal = b.signal("signal", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* GUIDebugGate::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("GUIDebugGate").factory(&glFactory<GUIDebugGate>).versions(0, GLAllVersions);
        b.function("focus", "Focus", &glCall<&GUIDebugGate::focus>);
        b.signal("send", "Focus");
        b.publish();
    }
    return &record;
}

// ---- VersionCheckerNG_Focus

void VersionCheckerNG_Focus::emitSelected(Qd::s32 index, const void* value) {
    // The menu builds its tree in its own start, which may run before this
    // block's: the key's signal is then looked up here.
    if (index < 0)
        index = findSignal(glPlatformKey());
    // No signal for this edition, or an unconnected one: nothing is forwarded.
    if (!value || index < 0)
        return;
    // The value arrives untyped; the cast holds because "getPlatform" is declared with a Focus
    // argument below.
    const Focus copy = *static_cast<const Focus*>(value);
    emitFocus(this, index, &copy);
}

const GLTypeDescriptor* VersionCheckerNG_Focus::getType() {
    using M = VersionCheckerNG_Focus;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *VersionCheckerBase::getType());
        b.name("VersionCheckerNG_Focus").abstract(false).factory(&glFactory<M>).versions(0, GLAllVersions);
        b.function("getPlatform", "Focus", &glCall<&M::fnGetPlatform>);
        // One signal per edition key, named by the key itself, which is what lets emitSelected()
        // find its output by name.
        for (Qd::s32 i = 0; i < Keys; ++i)
            b.signal(KeyListB[i], "Focus");
        b.publish();
    }
    return &record;
}
