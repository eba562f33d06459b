// The service testers. Every list is expected to hold an entry; with an
// empty one enter, left and right are refused and the page shows no entry.
#include "table/service/testers.h"

#include "logic/blocks/block_support.h"
#include "logic/core/text_helpers.h"
#include "logic/core/type_map.h"
#include "logic/providers/scalar_providers.h"
#include "table/dmd/dmd_animation.h"
#include "table/dmd/dmd_resources.h"
#include "table/lamps/lamp_index.h"
#include "table/lamps/lamp_logic.h"
#include "table/sound/sound_logic.h"

#include <cmath>
#include <cstdio>

// Four tester pages share one pattern: a list gathered from the engine, an index that step moves
// with wrap, and a page that starts with header. The sound and flasher lists fill on the first
// focus, the animations in onStart, and the light tester's list in onActivate, which has to run
// before setFocus because applyProgram reads it. The lamps belong to the engine's shared lamp
// index, so each page switches them off through leave on the way back. Drawing mostly reads this
// state, but the animation page also ends playback and fires the sound from its draw.
GL_OBJECT_PVP(GLObjectPVPFlash, Flash, "Flash");

namespace {
// Without an engine there is no translation, and the key itself is shown.
GLUcs2 translated(GLEngine* engine, const char* key) {
    const GLStr k = GLStr::fromText(key);
    return engine ? glTranslate(*engine, k.view()) : menuWiden(k);
}
GLUcs2 text(const std::string& s) { return menuOwned(menuU16(s)); }
// The empty literal stands in for a null text, which std::string may not be built from; this
// counts on length being 0 in that case.
std::string textOf(const GLStr& s) { return std::string(s.text ? s.text : "", static_cast<size_t>(s.length)); }
// menuDrawText takes its x as text, so the x answered by one draw is turned into digits before it
// places the next piece on the same line.
std::string at(Qd::s32 x) { return std::to_string(x); }

// One step with wrap over `count` entries.
Qd::s32 step(Qd::s32 index, Qd::s32 delta, Qd::s32 count) {
    index += delta;
    if (index < 0)
        index = count - 1;
    if (index >= count)
        index = 0;
    return index;
}

// All lamps off, then back to the parent page.
void leave(GUIElement& tester) {
    if (TableLampIndex* index = glLampIndex(tester.engine))
        index->allOff();
    if (tester.parentElement)
        tester.parentElement->onChildBack(&tester);
}

// The header every tester page shares: the entry name, then the labels at
// the start of the second line; answers the x after them.
Qd::s32 header(GUIElement& tester, const MenuDrawContext& context, const GLUcs2& labels) {
    // The clear wipes the whole page, so callers draw their own parts only after header has
    // returned.
    menuClearFrame(context);
    menuDrawText("0", tester.entryText(), context, "C", false);
    return menuDrawText("12", labels, context, "0", false);
}

// The light's menu name doubles as the translation key; it is shown as it stands when there is no
// engine.
GLUcs2 lightName(GLEngine* engine, const GLLight* light) {
    if (!light)
        return GLUcs2();
    return engine ? glTranslateUcs2(*engine, light->nameForTheOpMenu.view()) : light->nameForTheOpMenu;
}

// The flasher and lamp testers' page.
void drawLightPage(GUIElement& tester, const MenuDrawContext& context, Qd::s32 number, const GLLight* light) {
    // The number shown is the caller's index in its own list, not the lamp's position in the lamp
    // index. A null light still gets the header, which is how an empty list is drawn.
    const Qd::s32 x1 = header(tester, context, menuJoin(tester.parentElement ? tester.parentElement->getLabel() : GLUcs2(),
                                                          tester.getLabel()));
    if (!light)
        return;
    const std::u16string line = u"  " + menuU16(menuPadded(number, 3)) + u" " + menuU16(lightName(tester.engine, light));
    menuDrawText("12", menuOwned(line), context, at(x1), true);
    const std::u16string wire =
        menuU16(translated(tester.engine, "wire")) + u": " + menuU16(textOf(light->geometry));
    menuDrawText("24", menuOwned(wire), context, "R", false);
}
} // namespace

// "Table.Intro.Animation" has its last dot at 11 and the one before at 5, so the result is the 5
// characters from 6, "Intro". "Table.Jackpot" gives "Jackpot", and "Intro.Animation" gives an
// empty name because no earlier dot exists.
std::string menuAnimationGroupName(const GLStr& objectName) {
    const std::string name = textOf(objectName);
    const size_t last = name.rfind('.');
    if (last == std::string::npos)
        return std::string();
    std::string part = name.substr(last + 1);
    if (part != "Animation")
        return part;
    // With the only dot at 0, last - 1 would wrap to the largest size_t and the next search would
    // find this same dot again.
    if (last == 0)
        return std::string();
    const size_t before = name.rfind('.', last - 1);
    if (before == std::string::npos)
        return std::string();
    return name.substr(before + 1, last - before - 1);
}

// The answer depends on the movie alone: with no resources or no frame to draw it still reports
// whether the movie is active, so the caller's playback does not end for lack of a picture.
bool menuBlitAnimationFrame(const MenuDrawContext& context, DotmatrixAnimation* animation) {
    DotMatrixMovie* movie = animation ? animation->getMovie() : nullptr;
    if (!movie)
        return false;
    DotMatrixResources* r = context.menu ? context.menu->resources() : nullptr;
    const Qd::s32 i = menuAnimationFrameIndex(movie->position, movie->frameCount);
    if (r && movie->frames && i < movie->frameCount)
        r->drawImage(movie->frames[i], 0, 0, 0, 0, 128, 32);
    return movie->active != 0;
}

// ---- Sound tester

GUISoundTester::~GUISoundTester() {
    current.release();
    samples.release();
}

void GUISoundTester::setFocus() {
    GUIParent::setFocus();
    selected = 0;
    // A filled list is kept for later visits, and only the selection starts over. A list that
    // stayed empty is gathered again on the next focus.
    if (samples.count() != 0)
        return;
    GLArray<GLTarget*> objects;
    glObjectsOfType(engine, "SampleBase", objects);
    for (GLTarget* o : objects) {
        auto* s = dynamic_cast<SampleBase*>(o);
        if (s && !s->isExcludedFromSoundTest() && !s->skipTest)
            samples.append(s);
    }
}

bool GUISoundTester::onEnter() {
    // The old sound stops before current is overwritten, as the handle to it would be lost
    // otherwise and two samples could sound together.
    sndStopInstance(current);
    // The range check also covers the empty list, where selected is 0 and count is 0; current then
    // becomes an empty reference.
    if (selected >= 0 && selected < samples.count())
        current = sndPlayCategory1(samples[selected]->sampleId(), samples[selected]->vol);
    else
        current = SoundInstanceRef();
    return false;
}

bool GUISoundTester::onLeft() {
    if (samples.count() != 0)
        selected = step(selected, -1, samples.count());
    return false;
}

bool GUISoundTester::onRight() {
    if (samples.count() != 0)
        selected = step(selected, 1, samples.count());
    return false;
}

bool GUISoundTester::onBack() {
    leave(*this);
    return true;
}

GLUcs2 GUISoundTester::getLabel() { return text(menuPadded(parentIndex(), 2)); }

void GUISoundTester::draw(const MenuDrawContext& context) {
    const std::u16string labels = menuU16(parentLabel()) + u"," + menuU16(getLabel());
    const Qd::s32 x1 = header(*this, context, menuOwned(labels));
    if (selected < 0 || selected >= samples.count())
        return;
    const Qd::s32 x2 = menuDrawText("12", text("  " + menuPadded(selected, 3)), context, at(x1), true);
    const std::string name = textOf(samples[selected]->name);
    // The name is split at its first dot to fit two lines: "Voice.Ball.Saved" shows "Voice" after
    // the number and "Ball.Saved" below. A name without a dot goes wholly to the lower line.
    const size_t dot = name.find('.');
    const std::string first = dot == std::string::npos ? std::string() : name.substr(0, dot);
    const std::string second = dot == std::string::npos ? name : name.substr(dot + 1);
    menuDrawText("12", text(first), context, at(x2), true);
    menuDrawText("20", text(second), context, "R", true);
}

const GLTypeDescriptor* GUISoundTester::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // Nothing here sets built except the builder it is handed to; once it is set, later calls
    // return the same static record.
    if (!built) {
        GLTypeBuilder b(record, built, *GUIElement::getType());
        b.name("GUISoundTester").factory(&glFactory<GUISoundTester>).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

// ---- Animation tester

namespace {
// Byte order as signed bytes; a prefix sorts first.
int compareKeys(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // A byte of 0xC3 counts as -61 here and sorts before 'A' at 65, while the comparison of
        // std::string would put it after. The list order follows this rule, so the two can't be
        // swapped freely.
        const auto x = static_cast<signed char>(a[i]);
        const auto y = static_cast<signed char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}
} // namespace

GUIDotmatrixAnimTester::~GUIDotmatrixAnimTester() { animations.release(); }

// Keeps animations sorted by group name while inserting, which the binary search itself relies on.
// New entries are added to what the list already holds, so this counts on running once per tester.
// Animations with an empty group name come first.
void GUIDotmatrixAnimTester::onStart() {
    GUIElement::onStart();
    GLArray<GLTarget*> objects;
    glObjectsOfType(engine, "DotmatrixAnimation", objects);
    for (GLTarget* o : objects) {
        auto* a = dynamic_cast<DotmatrixAnimation*>(o);
        if (!a)
            continue;
        const std::string key = menuAnimationGroupName(a->name);
        // Binary search; an equal key goes just before the equal entry met.
        Qd::s32 lo = 0, hi = animations.count();
        // With A, C, E in the list and D to insert, mid 1 finds C below D and lo becomes 2, then
        // mid 2 finds E above and hi becomes 2, so D goes in at 2.
        while (lo < hi) {
            const Qd::s32 mid = lo + (hi - lo) / 2;
            const int c = compareKeys(menuAnimationGroupName(animations[mid]->name), key);
            if (c == 0) {
                // Stopping at the first equal entry met means that animations of one group stand
                // together, but in no promised order among themselves.
                lo = mid;
                break;
            }
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        animations.insertAt(lo, a);
    }
}

void GUIDotmatrixAnimTester::setFocus() {
    GUIParent::setFocus();
    playing = 0;
    soundFired = 0;
    selected = 0;
}

// Enter toggles: while an animation plays it only drops the flag, which brings the list page back
// at the next draw, and otherwise it starts the selected one from its beginning.
bool GUIDotmatrixAnimTester::onEnter() {
    if (playing) {
        playing = 0;
        return true;
    }
    if (selected < 0 || selected >= animations.count())
        return false;
    // Cleared for every run, so that the sound can fire once in each.
    soundFired = 0;
    playing = 1;
    DotmatrixAnimation* a = animations[selected];
    a->restart();
    if (DotMatrixMovie* m = a->getMovie()) {
        m->position = 0.0f;
        // The movie starts at position 0, so a negative speed would run it backwards off its first
        // frame; the sign is dropped and the rate kept.
        m->speed = std::fabs(m->speed);
        m->start();
    }
    return false;
}

bool GUIDotmatrixAnimTester::onLeft() {
    if (animations.count() == 0)
        return false;
    selected = step(selected, -1, animations.count());
    // Playback ends with the move; otherwise draw would go on to show the new entry's movie, which
    // enter has not restarted.
    playing = 0;
    return true;
}

bool GUIDotmatrixAnimTester::onRight() {
    if (animations.count() == 0)
        return false;
    selected = step(selected, 1, animations.count());
    playing = 0;
    return true;
}

bool GUIDotmatrixAnimTester::onBack() {
    leave(*this);
    return true;
}

GLUcs2 GUIDotmatrixAnimTester::getLabel() { return text(menuPadded(parentIndex(), 2)); }

void GUIDotmatrixAnimTester::drawList(const MenuDrawContext& context) {
    const Qd::s32 x1 = header(*this, context, menuJoin(parentLabel(), getLabel()));
    if (selected < 0 || selected >= animations.count())
        return;
    DotmatrixAnimation* a = animations[selected];
    menuDrawText("12", text("  " + menuPadded(selected, 3) + " " + menuAnimationGroupName(a->name)), context, at(x1),
                 true);
    char counts[32];
    // A fps that is not finite shows as 0. The clamp to a million either way keeps lround in range
    // and the text short: the longest, "-1000000/-2147483648", has 20 characters and fits the
    // buffer. An fps of 30 with 45 frames reads " 30/ 45".
    const long fps = std::isfinite(a->fps) ? std::lround(std::fmax(std::fmin(a->fps, 1e6f), -1e6f)) : 0;
    std::snprintf(counts, sizeof counts, "%3ld/%3d", fps, a->frameCount);
    std::u16string info = menuU16(translated(engine, "fps")) + u":" + menuU16(std::string(counts)) + u" " +
                          menuU16(translated(engine, "snd")) + u":";
    if (a->sound)
        info += menuU16(textOf(a->sound->name)) + u" d:" + menuU16(std::to_string(a->sound_delay_idx));
    else
        info += u"-";
    menuDrawText("24", menuOwned(info), context, "L", false);
}

// Shows the list page or the running movie, and moves the playing state on: the draw that finds
// the movie ended still shows its frame, and the next one returns to the list.
void GUIDotmatrixAnimTester::draw(const MenuDrawContext& context) {
    if (!playing || selected < 0 || selected >= animations.count()) {
        drawList(context);
        return;
    }
    DotmatrixAnimation* a = animations[selected];
    // With top set, the list page is drawn first and the movie frame goes over it; without it the
    // movie starts from a cleared frame.
    if (a->top)
        drawList(context);
    else
        menuClearFrame(context);
    if (!menuBlitAnimationFrame(context, a))
        playing = 0;
    DotMatrixMovie* m = a->getMovie();
    // soundFired holds the sound to one start per run, since several draws can fall within the
    // same movie frame.
    if (!soundFired && a->sound && m) {
        const float p = std::floor(m->position);
        // Position 12.7 floors to 12 and matches a delay of 12. The match is exact, so the sound
        // belongs to a draw made within that very frame. Both sides are compared as doubles
        // because a float can't hold every whole number above 16777216.
        if (std::isfinite(p) && static_cast<double>(p) == static_cast<double>(a->sound_delay_idx)) {
            if (auto* s = dynamic_cast<SampleBase*>(a->sound))
                s->playSound();
            // Set even when the sound is no SampleBase, so the cast is not tried again in this
            // run.
            soundFired = 1;
        }
    }
}

const GLTypeDescriptor* GUIDotmatrixAnimTester::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *GUIElement::getType());
        b.name("GUIDotmatrixAnimTester").factory(&glFactory<GUIDotmatrixAnimTester>).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

// ---- Flasher tester

Qd::s32 GUIFlasherTester::sigActivated = -1;
// Signal ids stay -1 until getType has built the record and stored the ids that the builder gives
// out.
Qd::s32 GUIFlasherTester::sigLeave = -1;

GUIFlasherTester::~GUIFlasherTester() { flashers.release(); }

void GUIFlasherTester::setFocus() {
    GUIParent::setFocus();
    TableLampIndex* index = glLampIndex(engine);
    // The lamp logic is reset on every focus, while the list below is gathered only while it is
    // empty and an index exists.
    if (index)
        index->resetLampLogic();
    if (index && flashers.count() == 0)
        for (Qd::s32 position : index->flasherPositions()) {
            // flasherPositions holds positions into lamps(), so each one is looked up there; the
            // list then keeps the lights themselves.
            GLLight* light = index->lamps()[position];
            if (light && !light->skipTest)
                flashers.append(light);
        }
    selected = 0;
}

bool GUIFlasherTester::onEnter() {
    if (flashers.count() == 0)
        return false;
    // The signal carries the index in this tester's list. With flashers at positions 4, 9 and 12
    // and the one at 9 marked skipTest, index 1 means the lamp at 12.
    glSignalInt(this, sigActivated, selected);
    return true;
}

bool GUIFlasherTester::onLeft() {
    if (flashers.count() == 0)
        return false;
    selected = step(selected, -1, flashers.count());
    return true;
}

bool GUIFlasherTester::onRight() {
    if (flashers.count() == 0)
        return false;
    selected = step(selected, 1, flashers.count());
    return true;
}

bool GUIFlasherTester::onBack() {
    leave(*this);
    // Sent last, after the lamps are off and the parent has been told.
    glSignalVoid(this, sigLeave);
    return true;
}

GLUcs2 GUIFlasherTester::getLabel() { return text(menuPadded(parentIndex(), 2)); }

void GUIFlasherTester::draw(const MenuDrawContext& context) {
    // An out-of-range selection, as with an empty list, passes a null light and leaves just the
    // header on the page.
    const bool any = selected >= 0 && selected < flashers.count();
    drawLightPage(*this, context, selected, any ? flashers[selected] : nullptr);
}

const GLTypeDescriptor* GUIFlasherTester::getType() {
    using M = GUIFlasherTester;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *GUIElement::getType());
        b.name("GUIFlasherTester").factory(&glFactory<M>).versions(0, GLAllVersions);
        b.function("sortFlashers", "void", &glCall<&M::sortFlashers>);
        sigActivated = b.signal("activatedFlasherIdx", "Qd::s64");
        sigLeave = b.signal("leave", "void");
        b.publish();
    }
    return &record;
}

// ---- Light tester

Qd::s32 GUILightTester::sigLeave = -1;
Qd::s32 GUILightTester::sigApplyPrg = -1;
Qd::s32 GUILightTester::sigSelectedLight = -1;

GUILightTester::~GUILightTester() {
    programs.release();
    lights.release();
}

// Rebuilt at each activation, from the flashers or the lamps as the flasher property says, so that
// property has to be set by then. Unlike the flasher tester's list, lights keeps positions,
// because a program is aimed by position. Without an index the list stays empty.
void GUILightTester::onActivate() {
    lights.clear();
    TableLampIndex* index = glLampIndex(engine);
    if (!index)
        return;
    for (Qd::s32 position : flasher ? index->flasherPositions() : index->lampPositions()) {
        GLLight* light = index->lamps()[position];
        if (light && !light->skipTest)
            lights.append(position);
    }
}

void GUILightTester::setFocus() {
    GUIParent::setFocus();
    if (TableLampIndex* index = glLampIndex(engine))
        index->resetLampLogic();
    selectedLight = 0;
    glSignalInt(this, sigSelectedLight, 0);
    selectedProgram = 0;
    programs.clear();
    // Unset programs leave no gap: with only prg0 and prg2 given, index 1 is prg2. The number that
    // apply_prg reports is therefore the place in this list, not the property's number.
    for (Flash* p : {prg0, prg1, prg2})
        if (p)
            programs.append(p);
    // The first program starts on the first lamp as soon as the page has focus, without waiting
    // for enter.
    applyProgram();
}

// Restarts the chosen program on the chosen lamp, and is called after every change of either.
// Everything goes dark first, so the lamp tested before does not stay lit.
void GUILightTester::applyProgram() {
    TableLampIndex* index = glLampIndex(engine);
    if (index)
        index->allOff();
    // Sent before the checks below, so listeners hear of the program number even when nothing can
    // be started here.
    glSignalInt(this, sigApplyPrg, selectedProgram);
    // Without a program or a lamp there is nothing to start.
    if (!index || selectedProgram < 0 || selectedProgram >= programs.count() || selectedLight < 0 ||
        selectedLight >= lights.count())
        return;
    Flash* program = programs[selectedProgram];
    // The program object is changed in place: idx takes the lamp's position in the index, not its
    // place in lights, and is set before apply so that the program starts on the right lamp.
    program->idx = lights[selectedLight];
    if (SimpleLightController* all = index->allController())
        program->apply(*all, true);
}

bool GUILightTester::onEnter() {
    if (programs.count() == 0)
        return false;
    // With three programs, enter goes 0, 1, 2 and back to 0; with a single one it restarts that
    // program.
    selectedProgram = step(selectedProgram, 1, programs.count());
    applyProgram();
    return true;
}

bool GUILightTester::onLeft() {
    if (lights.count() == 0)
        return false;
    selectedLight = step(selectedLight, -1, lights.count());
    // The lamp is announced before applyProgram sends its own signal, so a listener to both knows
    // the new lamp when the program number arrives. onRight keeps the same order.
    glSignalInt(this, sigSelectedLight, selectedLight);
    applyProgram();
    return true;
}

bool GUILightTester::onRight() {
    if (lights.count() == 0)
        return false;
    selectedLight = step(selectedLight, 1, lights.count());
    glSignalInt(this, sigSelectedLight, selectedLight);
    applyProgram();
    return true;
}

bool GUILightTester::onBack() {
    leave(*this);
    glSignalVoid(this, sigLeave);
    return true;
}

GLUcs2 GUILightTester::getLabel() { return text(menuPadded(parentIndex(), 2)); }

void GUILightTester::draw(const MenuDrawContext& context) {
    const GLLight* light = nullptr;
    if (selectedLight >= 0 && selectedLight < lights.count())
        if (TableLampIndex* index = glLampIndex(engine)) {
            const Qd::s32 position = lights[selectedLight];
            // The position was stored at activation, so it is checked against the lamp list as it
            // is now before it is used.
            if (position >= 0 && position < index->lamps().count())
                light = index->lamps()[position];
        }
    drawLightPage(*this, context, selectedLight, light);
}

const GLTypeDescriptor* GUILightTester::getType() {
    using M = GUILightTester;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // These are static because the type record is given their addresses and outlives this call.
    static GLBoolPVP flasherP;
    static GLObjectPVPFlash prg0P, prg1P, prg2P;
    if (!built) {
        GLTypeBuilder b(record, built, *GUIElement::getType());
        b.name("GUILightTester").factory(&glFactory<M>).versions(0, GLAllVersions);
        b.property("flasher", &flasherP, &glSetField<&M::flasher>, &glGetField<&M::flasher>, 0);
        b.property("prg0", &prg0P, &glSetField<&M::prg0>, &glGetField<&M::prg0>, 0);
        b.property("prg1", &prg1P, &glSetField<&M::prg1>, &glGetField<&M::prg1>, 0);
        b.property("prg2", &prg2P, &glSetField<&M::prg2>, &glGetField<&M::prg2>, 0);
        sigLeave = b.signal("leave", "void");
        sigApplyPrg = b.signal("apply_prg", "Qd::s64");
        sigSelectedLight = b.signal("selected_light", "Qd::s64");
        b.publish();
    }
    return &record;
}
