/*
 * Runs a dot-matrix display object together with the text and animation objects that draw on it.
 * DMING::paint works out the blink phase, publishes the target frame in painter and emits the
 * render signal; a connected DMING_Text or DMING_Animation answers by calling the dmingDraw
 * helpers, which find the frame through frameOf. The three classes save their properties at the
 * end of onStart and read them back in reset, so reset has no effect before the first onStart.
 * Positions are held as text, which lets one property carry either a number or a side letter. The
 * getType functions at the end build the type records, and DMING's also sets the signal id that
 * paint emits.
 */
#include "table/dmd/dmd_ming.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/core/text_helpers.h"
#include "logic/providers/text_providers.h"
#include "table/dmd/dmd_display.h"

#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {
// Keeps the low 32 bits and drops the rest, so 4294967301 (2^32 + 5) becomes 5. The route through
// unsigned types makes the cut well defined for negative input too.
Qd::s32 low32(Qd::s64 v) { return static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(v))); }
// Marks a coordinate that no number or side letter gave. dmingDrawText turns it into 0 for x but
// keeps it for y, where it lies far above the frame.
constexpr Qd::s32 NoPlace = -9999999;
// Positions far outside the frame draw nothing; holding them to this range
// keeps the arithmetic on restored values defined.
Qd::s32 clampPosition(Qd::s64 v) {
    constexpr Qd::s64 Far = 1 << 24;
    return static_cast<Qd::s32>(v < -Far ? -Far : (v > Far ? Far : v));
}
constexpr Qd::u32 InitialStateBytes = 128;
constexpr Qd::u32 AllVersions = 0xFFFFFFFFu;

// The object's saved properties into a new 128-byte buffer, and back.
DataBuffer* saveInitialState(GLTarget& object) {
    // The reference taken here passes to the caller, which stores the buffer in initialState and
    // releases it in the next onStart or in its destructor.
    auto* buffer = new DataBuffer(InitialStateBytes);
    buffer->addRef();
    DataBufferStream stream(buffer);
    object.writeSnapshot(stream, AllVersions);
    // Records how many bytes were used, never more than the buffer holds; readInitialState takes
    // this as the end of the data.
    buffer->length = static_cast<Qd::s32>(stream.position < InitialStateBytes ? stream.position : InitialStateBytes);
    return buffer;
}
void readInitialState(GLTarget& object, DataBuffer* buffer) {
    // There is no buffer until onStart has run, so an early reset leaves the object as it is.
    if (!buffer)
        return;
    DataBufferStream stream(buffer);
    // Ends reading at the saved bytes instead of at the buffer's full capacity.
    stream.size = static_cast<Qd::u32>(buffer->length);
    object.readSnapshot(stream, AllVersions);
}
// Gives a number the text form that x and y use, which dmParseIntText reads back. The longest
// result, the lowest 64-bit value, has 20 characters and stays under that parser's limit of 32.
GLStr decimalText(Qd::s64 v) {
    std::string s = std::to_string(v);
    GLStr out;
    out.assign(s.data(), static_cast<Qd::s32>(s.size()));
    return out;
}
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// The text must be exactly one letter in either case: "c" and "C" match 'C', "CC" and an empty
// text do not. The length test comes first so that text[0] exists when it is read.
bool isCode(const GLStr& t, char code) { return t.length == 1 && upper(t.text[0]) == code; }
} // namespace

// Leaves value untouched on failure; callers rely on this by setting it to 0 first, so a text that
// is no number counts as 0.
bool dmParseIntText(const GLStr& text, Qd::s64& value) {
    if (text.length <= 0 || text.length > 32)
        return false;
    // strtoll needs a terminating zero, so the text goes into a local buffer with one byte to
    // spare beyond the 32 allowed.
    char buffer[33];
    std::memcpy(buffer, text.text, static_cast<size_t>(text.length));
    buffer[text.length] = 0;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise look like a failure here.
    errno = 0;
    long long v = std::strtoll(buffer, &end, 0);
    // Parsing must stop exactly at the end: "12a" stops at the a and fails, while "0x10" gives 16
    // and "010" gives 8. strtoll would accept a leading space or plus, so these are refused
    // separately.
    if (end != buffer + text.length || errno != 0 || buffer[0] == ' ' || buffer[0] == '+')
        return false;
    value = v;
    return true;
}

// ---- DMING

Qd::s32 DMING::sigRender = -1;

DMING::~DMING() { ReferenceCountedObject::releaseRef(initialState); }

void DMING::onStart() {
    DMInterfaceBase::onStart();
    paintCounter = 0;
    // A display begins switched off and waits for setOn.
    if (Run)
        setRun(false);
    // The delta is added to the owner's priority, or to 0 without an owner: an owner at 100 and a
    // delta of 5 give 105.
    Priority = (Owner ? static_cast<Qd::s32>(Owner->priority) : 0) + low32(priorityDelta);
    // onStart can run again on the same object, so the buffer of the earlier start is released
    // before a new one replaces it.
    ReferenceCountedObject::releaseRef(initialState);
    initialState = saveInitialState(*this);
}

void DMING::reset() { readInitialState(*this, initialState); }

void DMING::setOn() {
    setRun(true);
    // Sets the zero point for scrolling: dmingDrawText measures the scroll of long texts from this
    // time.
    StartTime = engine ? engine->time : 0.0f;
}

void DMING::setOff() { setRun(false); }

bool DMING::paint(DotMatrix* dm) {
    ++paintCounter;
    painter = dm;
    // The phase flips after ten paints, not after a span of time. The counter has already been
    // raised, so paints 1 to 9 give false, 10 to 19 true and 20 to 29 false again.
    blinkPhase = (paintCounter / 10) % 2 == 1;
    // The signal takes the address of the value it carries, so this local variable must live until
    // the emit returns.
    DMING_Interface* self = this;
    glEmitSignal(this, sigRender, &self);
    // painter is valid for the length of the signal only. Once it is cleared, a later draw goes to
    // the object's own display instead of a stale frame.
    painter = nullptr;
    return stopProcess;
}

// ---- Drawing

namespace {
DotMatrixResources* frameOf(DMING* dming) {
    if (!dming)
        return nullptr;
    // The frame being painted comes before the object's own display. Without either the result is
    // null, and the drawing helpers then draw nothing.
    DotMatrix* dm = dming->painter ? dming->painter : dming->display;
    return dm ? dm->resources : nullptr;
}
} // namespace

Qd::s32 dmingDrawText(const GLFont* font, const GLStr& x, DMING* dming, const GLStr& y, const GLUcs2& text,
                      bool blink, Qd::s32 clipWidth, Qd::s32 clipHeight, Qd::s32 rightXLimit, float scrollPeriod) {
    DotMatrixResources* out = frameOf(dming);
    if (!font || !out)
        return 0;
    // The layout comes before the placing because the codes R, C, D and B need the text's size.
    // Without a layout both sizes count as 0 and nothing is drawn, but an x is still returned.
    GLDotMatrixTextRef laid = GLDotMatrixTextPool::instance().layoutText(font, text);
    Qd::s32 w = laid ? laid->layout.width : 0;
    Qd::s32 h = laid ? laid->layout.height : 0;
    Qd::s64 number = 0;
    Qd::s32 left;
    if (dmParseIntText(x, number)) {
        // A number is taken as it stands: it may be negative, and rightXLimit does not apply to
        // it.
        left = low32(number);
    } else {
        Qd::s32 d = NoPlace;
        if (isCode(x, 'L'))
            d = 0;
        else if (isCode(x, 'R'))
            d = DotMatrix::Width - w;
        else if (isCode(x, 'C'))
            d = clampPosition((static_cast<Qd::s64>(clipWidth) - w) / 2);
        // The limit is the smallest left edge for R and C, and 0 switches it off. With a clip
        // width of 100 and a text width of 40, C gives (100 - 40) / 2 = 30; a limit of 50 moves
        // that to 50.
        if ((isCode(x, 'R') || isCode(x, 'C')) && rightXLimit != 0 && d < rightXLimit)
            d = rightXLimit;
        // An unknown code, or a text wider than its room, would start left of the frame and is
        // held to 0.
        left = d >= 0 ? d : 0;
    }
    Qd::s32 top = NoPlace;
    if (dmParseIntText(y, number))
        top = low32(number);
    else if (isCode(y, 'U') || isCode(y, 'T'))
        top = 0;
    else if (isCode(y, 'D') || isCode(y, 'B'))
        top = DotMatrix::Height - h;
    if (laid) {
        // Only a text narrower than the clip stands still and can blink. One that is as wide or
        // wider takes the scrolling branch, where blink is not looked at.
        if (w < clipWidth) {
            if (!blink || dming->blinkPhase)
                out->drawText(laid->layout, left, top, left, top, clipWidth, clipHeight);
        } else {
            float now = dming->engine ? dming->engine->time : 0.0f;
            // Zero or negative in this branch: a clip width of 100 and a text width of 130 give
            // -30.
            float range = static_cast<float>(static_cast<Qd::s64>(clipWidth) - w);
            float offset = dmPingPongScrollOffset(dming->StartTime, now, range, scrollPeriod);
            Qd::s32 shifted = clampPosition(static_cast<Qd::s64>(left) - dmNearest(offset));
            // Only the text moves; the clip rectangle stays at left and top, so the scrolling text
            // shows through a fixed window.
            out->drawText(laid->layout, shifted, top, left, top, clipWidth, clipHeight);
        }
    }
    // Counted from the unscrolled left edge plus a gap of one dot: left 10 and width 20 give 31.
    // The result does not change while the text scrolls or is blinked off, so whatever is placed
    // after it stays still.
    return clampPosition(static_cast<Qd::s64>(left) + w + 1);
}

void dmingDrawTextAt(const GLFont* font, DMING* dming, const GLStr& x, const GLStr& y, const GLUcs2& text,
                     Qd::s32 clipWidth) {
    DotMatrixResources* out = frameOf(dming);
    if (!font || !out)
        return;
    // These zeros remain when a text does not parse, so a side letter counts as 0 here.
    Qd::s64 px = 0, py = 0;
    dmParseIntText(x, px);
    dmParseIntText(y, py);
    GLDotMatrixTextRef laid = GLDotMatrixTextPool::instance().layoutText(font, text);
    if (laid)
        out->drawText(laid->layout, low32(px), low32(py), 0, 0, clipWidth, DotMatrix::Height);
}

bool dmingDrawAnimationFrame(DMING* dming, DotmatrixAnimation* animation, Qd::s32 x, Qd::s32 y) {
    DotMatrixResources* out = frameOf(dming);
    DotMatrixMovie* movie = animation ? animation->getMovie() : nullptr;
    // Without a frame to draw on the answer is false even if the movie is playing.
    if (!out || !movie)
        return false;
    if (const DotMatrixImage* image = movie->currentImage())
        out->drawImage(*image, x, y, 0, 0, DotMatrix::Width, DotMatrix::Height);
    return movie->active != 0;
}

// ---- DMING_Text

DMING_Text::~DMING_Text() { ReferenceCountedObject::releaseRef(initialState); }

void DMING_Text::setText(const GLUcs2* text) {
    msg = *text;
    // Only a to z are raised; other characters, accented letters included, stay as they are. The
    // font is looked at now, so a font set later does not change a message already stored.
    if (font && font->AllCaps && msg.length > 0) {
        GLArray<Qd::u16> units;
        for (Qd::s32 i = 0; i < msg.length; ++i) {
            Qd::u16 u = msg.text[i];
            units.append(u >= 'a' && u <= 'z' ? static_cast<Qd::u16>(u - 'a' + 'A') : u);
        }
        msg.assign(units.data(), units.count());
    }
}

void DMING_Text::onStart() {
    configuredClipWidth = low32(clipWidth);
    // A negative width asks for the room from x to the right edge of the frame: with x at 40 it
    // becomes DotMatrix::Width - 40.
    if (clipWidth < 0) {
        Qd::s64 px = 0;
        dmParseIntText(x, px); // a side code counts as 0
        clipWidth = DotMatrix::Width - low32(px);
    }
    GLUcs2 translated = engine ? glTranslateUcs2(*engine, Qd::PureUcs2(msg.text, msg.length)) : msg;
    setText(&translated);
    ReferenceCountedObject::releaseRef(initialState);
    // Saved last, so that the buffer holds the worked-out clip width and the translated message.
    initialState = saveInitialState(*this);
}

bool DMING_Text::afterSnapshotRead() {
    // Puts the restored message through the same translation and capitals as onStart. The clip
    // width needs no such step, since onStart saved it already worked out.
    GLUcs2 translated = engine ? glTranslateUcs2(*engine, Qd::PureUcs2(msg.text, msg.length)) : msg;
    setText(&translated);
    return false;
}

void DMING_Text::reset() { readInitialState(*this, initialState); }

// Stores a plain number, so a side letter held in x before the call is lost.
void DMING_Text::setX(const Qd::s64* value) {
    x = decimalText(*value);
    if (configuredClipWidth < 0)
        clipWidth = DotMatrix::Width - low32(*value);
}

void DMING_Text::setY(const Qd::s64* value) { y = decimalText(*value); }

void DMING_Text::setRightXLimit(const Qd::s64* value) { RightXLimit = low32(*value); }

void DMING_Text::render(const PDMING* value) {
    DMING* dming = dmingOf(value);
    if (!dming || msg.isEmpty())
        return;
    // x and y go along as text, so side letters are worked out again at each render from the
    // current message's width and height.
    dmingDrawText(font, x, dming, y, msg, blink, low32(clipWidth), low32(clipHeight), low32(RightXLimit),
                  scroll_time);
}

// ---- DMING_Animation

DMING_Animation::~DMING_Animation() { ReferenceCountedObject::releaseRef(initialState); }

void DMING_Animation::onStart() {
    ReferenceCountedObject::releaseRef(initialState);
    initialState = saveInitialState(*this);
}

void DMING_Animation::reset() { readInitialState(*this, initialState); }

void DMING_Animation::setX(const Qd::s64* value) { x = decimalText(*value); }
void DMING_Animation::setY(const Qd::s64* value) { y = decimalText(*value); }

void DMING_Animation::play() {
    if (!anim)
        return;
    // The movie is rewound before it starts, so play begins at the first frame even when the movie
    // is already running.
    anim->restart();
    if (DotMatrixMovie* movie = anim->getMovie()) {
        movie->rewind();
        movie->start();
    }
}

void DMING_Animation::stop() {
    // The position stays where it is, so render goes on drawing the frame at which the movie
    // stopped.
    if (DotMatrixMovie* movie = anim ? anim->getMovie() : nullptr)
        movie->stop();
}

void DMING_Animation::render(const PDMING* value) {
    DMING* dming = dmingOf(value);
    if (!dming)
        return;
    // Animations are placed by number only; a side letter leaves the 0 set here.
    Qd::s64 px = 0, py = 0;
    dmParseIntText(x, px);
    dmParseIntText(y, py);
    dmingDrawAnimationFrame(dming, anim, low32(px), low32(py));
}

// ---- Type records

namespace {
// Gives the getType that uses it its own static record and an early return once that record is
// built. They are static because callers keep using the returned pointer after the call ends.
#define DM_RECORD()                                                                                \
    static GLTypeDescriptor record;                                                                \
    static Qd::u8 built = 0;                                                                       \
    if (built)                                                                                     \
        return &record
} // namespace

const GLTypeDescriptor* DMING_Interface::getType() {
    DM_RECORD();
    GLTypeBuilder b(record, built, *DMInterfaceBase::getType());
    b.name("DMING_Interface").factory(&glFactory<DMING_Interface>).abstract(false).valueClass(true);
    b.publish();
    return &record;
}

const GLTypeDescriptor* DMING::getType() {
    DM_RECORD();
    // The builder is given this object's address, so it is static and lives as long as the record
    // that refers to it.
    static GLFloatPVP startP;
    // Asking for the base record as an argument builds it before this one is filled.
    GLTypeBuilder b(record, built, *DMING_Interface::getType());
    b.name("DMING").factory(&glFactory<DMING>).abstract(false);
    startP.setDefault(0.0f);
    b.property("StartTime", &startP, &glSetField<&DMING::StartTime>, &glGetField<&DMING::StartTime>,
               GLFlagsInternalSaved);
    b.function("setOn", "void", &glCall<&DMING::setOn>);
    b.function("setOff", "void", &glCall<&DMING::setOff>);
    b.function("setStopProcess", "bool", &glCall<&DMING::setStopProcess>);
    // The id stays -1 until this line runs, and paint emits with it. The signal is typed with the
    // interface, while the children's render takes a PDMING; dmingOf bridges the two.
    sigRender = b.signal("render", "PDMING_Interface");
    b.publish();
    return &record;
}

const GLTypeDescriptor* DMING_Text::getType() {
    DM_RECORD();
    static GLUcs2PVP msgP;
    static GLObjectPVPGLFont fontP;
    static GLFloatPVP scrollP;
    static GLStringPVP xP, yP;
    static GLInt64PVP clipWP, clipHP, limitP;
    static GLBoolPVP blinkP;
    using T = DMING_Text;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("DMING_Text").factory(&glFactory<T>).abstract(false);
    // These defaults repeat the member initialisers in the class, such as 1.0 for scroll_time and
    // 32 for clipHeight, so change both together.
    scrollP.setDefault(1.0f);
    xP.setDefault(GLStr::fromText("0"));
    yP.setDefault(GLStr::fromText("0"));
    clipWP.setDefault(GLUnsetInt64);
    clipHP.setDefault(32);
    blinkP.setDefault(false);
    limitP.setDefault(0);
    constexpr Qd::u32 F = GLFlagsSaved;
    // Properties write the field directly and bypass the setters: a msg set this way gets its
    // translation and capitals in onStart, not here.
    b.property("msg", &msgP, &glSetField<&T::msg>, &glGetField<&T::msg>, F);
    b.property("font", &fontP, &glSetField<&T::font>, &glGetField<&T::font>, F);
    b.property("scroll_time", &scrollP, &glSetField<&T::scroll_time>, &glGetField<&T::scroll_time>, F);
    b.property("x", &xP, &glSetField<&T::x>, &glGetField<&T::x>, F);
    b.property("y", &yP, &glSetField<&T::y>, &glGetField<&T::y>, F);
    b.property("clipWidth", &clipWP, &glSetField<&T::clipWidth>, &glGetField<&T::clipWidth>, F);
    b.property("clipHeight", &clipHP, &glSetField<&T::clipHeight>, &glGetField<&T::clipHeight>, F);
    b.property("blink", &blinkP, &glSetField<&T::blink>, &glGetField<&T::blink>, F);
    b.property("RightXLimit", &limitP, &glSetField<&T::RightXLimit>, &glGetField<&T::RightXLimit>, F);
    // The second text names the type that the method's pointer argument points to, so it must
    // change along with the method's signature.
    b.function("setText", "GLUcs2", &glCall<&T::setText>);
    b.function("setX", "Qd::s64", &glCall<&T::setX>);
    b.function("setY", "Qd::s64", &glCall<&T::setY>);
    b.function("setBlink", "bool", &glCall<&T::setBlink>);
    b.function("setRightXLimit", "Qd::s64", &glCall<&T::setRightXLimit>);
    b.function("setScrollTime", "float", &glCall<&T::setScrollTime>);
    b.function("render", "PDMING", &glCall<&T::render>);
    b.publish();
    return &record;
}

const GLTypeDescriptor* DMING_Animation::getType() {
    DM_RECORD();
    static GLObjectPVPDotmatrixAnimation animP;
    static GLStringPVP xP, yP;
    using A = DMING_Animation;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("DMING_Animation").factory(&glFactory<A>).abstract(false);
    xP.setDefault(GLStr::fromText("0"));
    yP.setDefault(GLStr::fromText("0"));
    // The animation is only referred to; the destructor releases the saved state and leaves anim
    // alone.
    b.property("anim", &animP, &glSetField<&A::anim>, &glGetField<&A::anim>, GLFlagsSaved);
    b.property("x", &xP, &glSetField<&A::x>, &glGetField<&A::x>, GLFlagsSaved);
    b.property("y", &yP, &glSetField<&A::y>, &glGetField<&A::y>, GLFlagsSaved);
    b.function("setX", "Qd::s64", &glCall<&A::setX>);
    b.function("setY", "Qd::s64", &glCall<&A::setY>);
    b.function("play", "void", &glCall<&A::play>);
    b.function("stop", "void", &glCall<&A::stop>);
    b.function("render", "PDMING", &glCall<&A::render>);
    b.publish();
    return &record;
}
