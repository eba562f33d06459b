/*
 * Turns message templates into texts that appear, scroll and expire on the dot matrix display. A
 * template resolves its translated text and font in reset, and getText puts the data of one
 * showing into it. createRuntimeMessage then makes a pooled message, and init lays out the text
 * and records the start time. Painting works out the position when it is not valid and derives all
 * movement from the engine time, so no per-frame state is kept. A message ends when its timer says
 * so or, if scrolled, when its full time has passed. Snapshots convert start times on writing and
 * reading.
 */
#include "table/dmd/dmd_messages.h"

#include "engine/core/exception.h"
#include "engine/io/format.h"
#include "logic/core/gl_interface.h"
#include "logic/core/text_helpers.h"
#include "logic/table/gl_table.h"
#include "table/dmd/dmd_animation.h"

#include <cmath>

// The engine itself is asked first, then the play table of a GLTable. A null engine, or one with
// no host in either place, gives null, so callers must check the result.
DotMatrixResources* dmResourcesOf(GLEngine* engine) {
    if (!engine)
        return nullptr;
    if (auto* host = dynamic_cast<DmResourceHost*>(engine))
        return host->dotMatrixResources();
    if (auto* table = dynamic_cast<GLTable*>(engine))
        if (auto* host = dynamic_cast<DmResourceHost*>(table->playTable))
            return host->dotMatrixResources();
    return nullptr;
}

Qd::s32 dmNearest(float v) { return glRoundToInt(v); }

// ---- Fonts

void GLFont::bindResources() {
    // Without a resource set the font keeps its resource as it was, null by default, and
    // layoutText then produces an empty layout.
    DotMatrixResources* set = dmResourcesOf(engine);
    if (!set)
        return;
    resource = set->createFont(std::string(font_file.text, static_cast<size_t>(font_file.length)),
                               static_cast<Qd::s32>(space1), static_cast<Qd::s32>(space2),
                               static_cast<Qd::u8>(Border));
}

void GLFont::layoutText(GLDotMatrixText& record, const GLUcs2& text) const {
    DotMatrixTextLayout& out = record.layout;
    if (!resource) {
        out.count = out.width = out.height = 0;
        return;
    }
    if (!AllCaps) {
        out.layout(*resource, text.text, text.length);
        return;
    }
    // Upper-casing as in the "C" locale, on a copy.
    GLArray<Qd::u16> copy;
    copy.setCapacity(text.length);
    for (Qd::s32 i = 0; i < text.length; ++i) {
        // Only a to z change: 'a' is 97 and becomes 65, 'A'. Accented letters pass through as they
        // are, and the length stays the same.
        Qd::u16 c = text.text[i];
        copy.append(c >= u'a' && c <= u'z' ? static_cast<Qd::u16>(c - 32) : c);
    }
    out.layout(*resource, copy.data(), copy.count());
}

GLStr glEngineLanguageCode(GLEngine& engine) {
    GLUcs2 text = glTranslate(engine, Qd::PureString("LANG_LANG", 9));
    GLStr code;
    code.assignFromUcs2(text);
    return code;
}

// ---- Templates

void MessageBase::onStart() {
    // The host is optional and receives the untranslated msg; the translation is made by reset.
    if (GLInterface* host = glHost())
        host->precacheText(msg.view());
    reset();
}

bool MessageBase::afterSnapshotRead() {
    // The resolved text and font follow the language in force at reading. As reset is virtual, a
    // ScrolledMessage also returns to its start speed here.
    reset();
    return false;
}

void MessageBase::reset() {
    if (!engine)
        return;
    GLStr code = glEngineLanguageCode(*engine);
    // The language font is found by property name: the code "lang_FR" gives "font_lang_FR". If
    // there is no such property, or it holds null, the general font is used.
    std::string name = "font_" + std::string(code.text, static_cast<size_t>(code.length));
    GLFont* languageFont = nullptr;
    Qd::s32 index = findProperty(GLStr::fromTextRange(name.data(), static_cast<Qd::s32>(name.size())));
    if (index >= 0)
        if (void* v = getPropertyValue(index))
            languageFont = *static_cast<GLFont**>(v);
    GLUcs2 text = glTranslate(*engine, msg.view());
    GLArray<Qd::u16> resolved;
    resolved.setCapacity(text.length + 8);
    placeholder = false;
    for (Qd::s32 i = 0; i < text.length && text.text[i] != 0; ++i) {
        // A "$" is stored as the formatter's "%n" mark, so "A$B" becomes "A%nB". The placeholder
        // flag tells getText whether formatting is needed at all.
        if (text.text[i] == u'$') {
            resolved.append(u'%');
            resolved.append(u'n');
            placeholder = true;
        } else {
            resolved.append(text.text[i]);
        }
    }
    resolvedText.assign(resolved.data(), resolved.count());
    chosenFont = languageFont ? languageFont : font;
    // Remembered so that getText can notice a changed language and resolve again.
    translateCopy = engine->translate;
}

GLUcs2 MessageBase::getText(const GLUcs2& data) {
    if (engine && engine->translate != translateCopy)
        reset();
    // Without a "$" in the template the data text is ignored.
    if (!placeholder)
        return resolvedText;
    const Qd::PureUcs2 value(data.text, data.length); // the argument points at it
    const Qd::FormatArg16 arg = Qd::qdArg16(value);
    GLUcs2 result;
    // A panel's line fits the stack: a message shown in play allocates no
    // scratch; a longer text takes the heap.
    constexpr Qd::s32 kShortText = 255;
    Qd::u16 storage[kShortText + 1];
    Qd::StaticArrayBase<Qd::u16> place(storage, kShortText);
    if (Qd::qdFormatUcs2InPlace(place, resolvedText.view(), &arg, 1)) {
        result.assign(storage, place.count);
        return result;
    }
    // If the in-place attempt fails, the whole text is formatted afresh from the template.
    Qd::Ucs2 out;
    Qd::qdFormatUcs2String(out, resolvedText.view(), &arg, 1);
    result.assign(out.data, out.length);
    return result;
}

// The base template has no run-time form; callers get an empty reference.
GLPtr<MsgBase> MessageBase::createRuntimeMessage(DotmatrixAnimation*, DotmatrixMessageClip*, const GLUcs2&) {
    return GLPtr<MsgBase>();
}

namespace {
// A run-time object of a registered type, named after its template.
template <class T>
T* createRuntime(GLEngine* engine, const char* typeName, const GLStr& templateName, const char* suffix) {
    std::string name(templateName.text, static_cast<size_t>(templateName.length));
    name += suffix;
    // The name is copied into the engine because the local string ends with this call.
    GLStr objectName = engine->copyText(Qd::PureString(name.data(), static_cast<Qd::s32>(name.size())));
    GLTarget* object = GLTypeMap::instance().createObject(engine, GLStr::fromText(typeName), objectName, true);
    T* typed = dynamic_cast<T*>(object);
    if (object && !typed)
        if (auto* runtime = dynamic_cast<GLRuntimeObject*>(object); runtime && runtime->referenceCount == 0)
            delete runtime; // a pooled object of an unexpected type goes back to its pool
    return typed;
}
} // namespace

GLPtr<MsgBase> Message::createRuntimeMessage(DotmatrixAnimation* animation, DotmatrixMessageClip* clip,
                                             const GLUcs2& data) {
    if (!engine)
        return GLPtr<MsgBase>();
    GLPtr<TimerBase> timer;
    // A negative time follows the animation's movie and zero never ends. A positive time such as
    // 2.5 is the length itself; a negative one without an animation falls to the last branch and
    // lasts 1.
    if (animation && time < 0.0f) {
        VideoTimer* t = createRuntime<VideoTimer>(engine, "VideoTimer", name, "_timer");
        if (t)
            t->Anim = animation;
        timer.assign(t);
    } else if (time == 0.0f) {
        timer.assign(createRuntime<EndlessTimer>(engine, "EndlessTimer", name, "_timer"));
    } else {
        SimpleTimer* t = createRuntime<SimpleTimer>(engine, "SimpleTimer", name, "_timer");
        if (t) {
            t->Length = time > 0.0f ? time : 1.0f;
            t->Start = engine->time;
        }
        timer.assign(t);
    }
    GLPtr<MsgBase> message(createRuntime<Msg>(engine, "Msg", name, "_msg"));
    if (!message)
        return message;
    // The message takes its own reference to the timer, which therefore outlives the local one.
    message->init(getText(data), timer.get(), horizontal, vertical, clip, chosenFont);
    message->Key = name;
    message->ReplaceOnly = ReplaceOnly;
    return message;
}

void ScrolledMessage::onStart() {
    // Must come before the base call, which runs the virtual reset; that copies startSpeed back
    // into speed, so the configured speed would otherwise be replaced by the default of 2.
    startSpeed = speed;
    MessageBase::onStart();
}

void ScrolledMessage::reset() {
    MessageBase::reset();
    speed = startSpeed;
}

GLPtr<MsgBase> ScrolledMessage::createRuntimeMessage(DotmatrixAnimation*, DotmatrixMessageClip*,
                                                     const GLUcs2& data) {
    if (!engine)
        return GLPtr<MsgBase>();
    // Fetched before init is called, since a language change makes getText run reset, which can
    // change the font, resolvedText and speed passed below.
    GLUcs2 text = getText(data);
    ScrolledMsg* m = createRuntime<ScrolledMsg>(engine, "ScrolledMsg", name, "_msg");
    GLPtr<MsgBase> message(m);
    if (!m)
        return message;
    m->init(clip_X, clip_Y, clip_Width, clip_Height, chosenFont, text, speed, resolvedText,
            static_cast<Qd::s32>(y_offset));
    m->Key = name;
    m->ReplaceOnly = false;
    return message;
}

// ---- Timers

bool VideoTimer::isFinished() {
    // A timer without an animation or movie counts as finished, so its message does not linger.
    DotMatrixMovie* movie = Anim ? Anim->getMovie() : nullptr;
    return !movie || !movie->active;
}
bool VideoTimer::isRunning() { return !isFinished(); }
float VideoTimer::getLength() { return Anim ? Anim->getLength() : 0.0f; }

// The end itself still counts as running: with Start 10 and Length 2, the timer runs at 12 and is
// finished just after.
bool SimpleTimer::isFinished() { return Start + Length < (engine ? engine->time : 0.0f); }
bool SimpleTimer::isRunning() { return Start + Length >= (engine ? engine->time : 0.0f); }

namespace {
// Up to format 13 a start time is stored relative to the engine time of the
// writing, which a float sum cannot always give back; from format 14 it is
// stored as it is and moved by the time between the writing (the record's
// time) and the reading: nothing when they are one time.
constexpr Qd::u32 FirstFormatWithStoredStarts = 14;

float startToStore(const GLEngine* engine, float start, Qd::u32 version) {
    if (version >= FirstFormatWithStoredStarts)
        return start;
    // With a start of 97 at engine time 100, the older form stores -3, while format 14 stores 97.
    return start - (engine ? engine->time : 0.0f);
}

float startFromStore(const GLEngine* engine, float stored) {
    if (!engine)
        return stored;
    // For a start of 97 written at time 100 and read at 250, format 14 gives 97 + 150 = 247 and
    // the older form 250 - 3 = 247; either way 3 have elapsed, as at the writing.
    if (static_cast<Qd::u32>(engine->snapshotFormat) >= FirstFormatWithStoredStarts)
        return engine->time == engine->snapshotWriteTime ? stored
                                                         : stored + (engine->time - engine->snapshotWriteTime);
    return engine->time + stored;
}
} // namespace

bool SimpleTimer::writeSnapshot(DataBufferStream& stream, Qd::u32 version) {
    // Start holds the stored form only while the base class writes, then gets its live value back
    // whatever the result, so saving does not disturb a running timer.
    const float kept = Start;
    Start = startToStore(engine, Start, version);
    bool ok = TimerBase::writeSnapshot(stream, version);
    Start = kept;
    return ok;
}

bool SimpleTimer::afterSnapshotRead() {
    Start = startFromStore(engine, Start);
    return false;
}

// ---- Run-time messages

void MsgBase::init(const GLUcs2& text, TimerBase* timer, const GLStr& horizontal, const GLStr& vertical,
                   DotmatrixMessageClip* clip, GLFont* font) {
    Font = font;
    Txt = text;
    Timer.assign(timer);
    // Words shrink to their first letter, "Left" to "L", but a code starting with "P" is kept
    // whole because a number follows it.
    auto code = [](const GLStr& s) {
        if (s.isEmpty() || s.text[0] == 'P')
            return s;
        return GLStr::fromTextRange(s.text, 1);
    };
    Horizontal = code(horizontal);
    Vertical = code(vertical);
    StartTime = now();
    PosValid = false;
    layout();
    if (clip) {
        ClipOffset = static_cast<float>(clip->Offset);
        ClipWidth = static_cast<float>(clip->Width);
    }
    // One past the last column of the window: offset 32 and width 96 give 128. Without a clip the
    // fields keep their own window, 0 and 128 by default.
    ClipLast = ClipOffset + ClipWidth;
    float length = Timer ? Timer->getLength() : 0.0f;
    // This paces the scrolling in paint, not the lifetime, which the timer decides. An endless
    // timer's 1e8 is cut to 5.
    Length = length > 5.0f ? 5.0f : length;
}

void MsgBase::layout() {
    laidOut = GLDotMatrixTextPool::instance().layoutText(Font, Txt);
    Height = static_cast<float>(laidOut->layout.height);
    fullWidth = static_cast<float>(laidOut->layout.width);
    // Width is capped for placing, while fullWidth keeps the true size: a text of 200 has Width
    // 128 and fullWidth 200.
    Width = fullWidth > 128.0f ? 128.0f : fullWidth;
}

void MsgBase::setText(const GLUcs2& text) {
    // An unchanged text keeps its layout and position. A changed one is placed anew, but StartTime
    // stays, so a scroll goes on from where its time stands.
    if (text.equals(Txt))
        return;
    Txt = text;
    PosValid = false;
    layout();
}

namespace {
// The number after a "P" code; a malformed code leaves 0.
float codeNumber(const GLStr& code) {
    try {
        return static_cast<float>(Qd::PureString(code.text + 1, code.length - 1).toDouble());
    } catch (const Qd::NumberParseException&) {
        return 0.0f;
    }
}
// Only a single letter matches, in either case: 'u' is 117, and 117 - 32 is 'U'.
bool isCode(const GLStr& s, char lower) { return s.length == 1 && (s.text[0] == lower || s.text[0] == lower - 32); }
} // namespace

void MsgBase::computePosition(DotMatrixResources&) {
    const float H = static_cast<float>(DmFrameHeight);
    PosX = 0.0f;
    PosY = 0.0f;
    if (!Vertical.isEmpty()) {
        if (isCode(Vertical, 'u'))
            PosY = 0.0f;
        else if (isCode(Vertical, 'd'))
            PosY = H - Height;
        else if (isCode(Vertical, 'c'))
            PosY = (H - Height) * 0.5f;
        else if (Vertical.text[0] == 'p' || Vertical.text[0] == 'P')
            PosY = codeNumber(Vertical);
    }
    // In a window from 0 to 128, a text 40 wide goes to 1 for "l", 87 for "r" with one column
    // free, 88 for "w" and 44 for "c". An empty or unknown code leaves 0.
    if (!Horizontal.isEmpty()) {
        if (isCode(Horizontal, 'l'))
            PosX = ClipOffset + 1.0f;
        else if (isCode(Horizontal, 'r'))
            PosX = ClipLast - 1.0f - Width;
        else if (isCode(Horizontal, 'w'))
            PosX = ClipLast - fullWidth;
        else if (isCode(Horizontal, 'c'))
            PosX = ClipOffset + (ClipWidth - fullWidth) * 0.5f;
        else if (Horizontal.text[0] == 'p' || Horizontal.text[0] == 'P')
            PosX = codeNumber(Horizontal);
    }
    // A text too wide for the window would start left of it: at width 200, "w" gives -72. Moved to
    // the edge, it ends beyond ClipLast and paint scrolls it.
    if (PosX < ClipOffset)
        PosX = ClipOffset;
    PosValid = true;
}

void MsgBase::paint(DotMatrixResources& display) {
    if (!PosValid)
        computePosition(display);
    if (!laidOut)
        return;
    const DotMatrixTextLayout& text = laidOut->layout;
    if (PosX + fullWidth <= ClipLast) {
        display.drawText(text, dmNearest(PosX), dmNearest(PosY), dmNearest(ClipOffset), 0, dmNearest(ClipWidth),
                         DmFrameHeight);
        return;
    }
    // For a text of 200 in a window of 128 the travel is 74: the overhang of 72 plus 2 columns,
    // one of them the start column at ClipOffset + 1.
    float offset = dmPingPongScrollOffset(StartTime, now(), fullWidth - ClipWidth + 2.0f, Length);
    display.drawText(text, dmNearest(ClipOffset + 1.0f + offset), dmNearest(PosY), dmNearest(ClipOffset),
                     dmNearest(PosY), dmNearest(ClipWidth), dmNearest(Height));
}

// Without a timer the message never finishes by itself.
bool MsgBase::isFinished() { return Timer ? Timer->isFinished() : false; }

bool MsgBase::writeSnapshot(DataBufferStream& stream, Qd::u32 version) {
    const float kept = StartTime;
    StartTime = startToStore(engine, StartTime, version);
    bool ok = GLRuntimeObject::writeSnapshot(stream, version);
    StartTime = kept;
    return ok;
}

bool MsgBase::afterSnapshotRead() {
    StartTime = startFromStore(engine, StartTime);
    // The layout is rebuilt from Font and Txt; the call is virtual, so a ScrolledMsg gets its
    // engWidth back too.
    layout();
    return false;
}

void ScrolledMsg::init(IntNumber* clipX, IntNumber* clipY, IntNumber* clipWidth, IntNumber* clipHeight,
                       GLFont* font, const GLUcs2& text, float speed, const GLUcs2& templateText,
                       Qd::s32 offset) {
    Clip_X = clipX;
    Clip_Y = clipY;
    Clip_Width = clipWidth;
    Clip_Height = clipHeight;
    Font = font;
    Txt = text;
    Speed = speed;
    PosValid = false;
    End = false;
    EngMsg = templateText;
    verticalOffset = offset;
    // Needs Font, Txt and EngMsg set, and must precede FullTime, which uses the engWidth measured
    // here.
    layout();
    StartTime = now();
    // A negative speed is the duration itself: -4 lasts 4. Otherwise width 112 at speed 2 gives
    // 240 / 2 / 60 = 2.
    FullTime = Speed < 0.0f ? -Speed : (engWidth + 128.0f) / Speed / 60.0f;
}

void ScrolledMsg::layout() {
    MsgBase::layout();
    // The template text is measured apart from the shown text, so the duration does not vary with
    // the data put in.
    GLDotMatrixTextRef eng = GLDotMatrixTextPool::instance().layoutText(Font, EngMsg);
    engWidth = static_cast<float>(eng->layout.width);
}

void ScrolledMsg::computePosition(DotMatrixResources&) {
    // Paint takes only PosY from here and works out the horizontal place from the time.
    PosX = static_cast<float>(DmFrameWidth);
    PosY = (static_cast<float>(DmFrameHeight) - Height) * 0.5f + static_cast<float>(verticalOffset);
    PosValid = true;
}

// A start below this bound, such as the field's default, means not started, and the message is
// then not finished.
bool ScrolledMsg::isFinished() { return !(StartTime < -1.7014117e38f) && now() - StartTime > FullTime; }

void ScrolledMsg::paint(DotMatrixResources& display) {
    if (!PosValid)
        computePosition(display);
    if (isFinished() || !laidOut)
        return;
    auto value = [](IntNumber* n, Qd::s32 fallback) { return n ? static_cast<Qd::s32>(n->Number) : fallback; };
    const Qd::s32 cx = value(Clip_X, 0), cy = value(Clip_Y, 0);
    const Qd::s32 cw = value(Clip_Width, DmFrameWidth), ch = value(Clip_Height, DmFrameHeight);
    // Runs from 1 down to 0, taking x from the right edge of the frame to -fullWidth, where the
    // text has just left on the left.
    float a = 1.0f - (now() - StartTime) / FullTime;
    // Written as a negation so that a NaN also becomes 0.
    if (!(a >= 0.0f))
        a = 0.0f;
    if (a > 1.0f)
        a = 1.0f;
    float x = (static_cast<float>(DmFrameWidth) + fullWidth) * a - fullWidth;
    display.drawText(laidOut->layout, dmNearest(x), dmNearest(PosY), cx, cy, cw, ch);
}
