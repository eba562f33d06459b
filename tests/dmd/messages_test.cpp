// Message templates, fonts, positions, run-time messages, timers, the text
// pool, and golden frames of painted messages.
#include "tests/dmd/dmd_test_support.h"

#include "table/dmd/dmd_animation.h"
#include "table/dmd/dmd_types.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Creates an object without starting it (the false), so that a test can fill in its fields before
// onStart or bindResources reads them. A type that doesn't match records a failure and returns
// null.
template <class T>
T* make(GLEngine& e, const char* type, const char* name) {
    GLTarget* o = e.createObject(GLStr::fromText(type), GLStr::fromText(name), GLStr::fromText(name), false);
    T* typed = dynamic_cast<T*>(o);
    EXPECT_NE(typed, nullptr) << type;
    return typed;
}

// An engine with the test font twice: spacing 1 ("narrow") and 2 ("wide"),
// both with space advance 3.
struct Display {
    // The engine is declared before the font pointers and set up first in the constructor, because
    // font() creates its objects in it.
    DmTestEngine e;
    DmMemoryFiles files;
    GLFont* narrow;
    GLFont* wide;
    Display() {
        // The prefix is set before the fonts are bound. Together with a font's file name it forms
        // the member name: "t/dotmatrix/" and "test.dmf" give the key used below.
        e.resources.prefix = "t/dotmatrix/";
        files.members["t/dotmatrix/test.dmf"] = dmMember("test_font.txt");
        files.members["t/dotmatrix/bar.dmm"] = dmMember("test_movie.txt");
        narrow = font("narrow", 1);
        wide = font("wide", 2);
    }
    GLFont* font(const char* name, Qd::s64 spacing) {
        GLFont* f = make<GLFont>(e, "Font", name);
        f->font_file = GLStr::fromText("test.dmf");
        f->space1 = spacing;
        f->space2 = 3;
        // Binding comes after font_file and the spacings are set. The glyphs arrive only with
        // load(), so a test calls that before it shows a text.
        f->bindResources();
        return f;
    }
    void load() { EXPECT_EQ(e.resources.loadQueued(files), 0); }
    Message* message(const char* name, const char* text, GLFont* font, const char* h, const char* v, float time) {
        Message* m = make<Message>(e, "Message", name);
        m->msg = GLStr::fromText(text);
        m->font = font;
        m->horizontal = GLStr::fromText(h);
        m->vertical = GLStr::fromText(v);
        m->time = time;
        // Starting comes last, after the fields it works from are set. A font assigned later takes
        // effect through reset(), as TemplateTextsFontsAndTimers does.
        m->onStart();
        return m;
    }
    // Makes a run-time message from a template; data is the text that replaces '$'. The message
    // takes the engine's time as its start, so tests set d.e.time before calling this.
    GLPtr<MsgBase> show(MessageBase* m, DotmatrixMessageClip* clip = nullptr, const char* data = "",
                        DotmatrixAnimation* anim = nullptr) {
        return m->createRuntimeMessage(anim, clip, dmText(data));
    }
    void paint(MsgBase* m) { m->paint(e.resources); }
};

// Scans column by column, so the first hit has the smallest x. Only shade 2 counts; dots of shade
// 1 are passed over, and -1 means that no dot of shade 2 was found.
Qd::s32 leftmostLit(const Qd::u8* frame) {
    for (Qd::s32 x = 0; x < DmFrameWidth; ++x)
        for (Qd::s32 y = 0; y < DmFrameHeight; ++y)
            if (frame[y * DmFrameWidth + x] == 2)
                return x;
    return -1;
}
} // namespace

TEST(DmdMessages, PositionCodesPlaceTheText) {
    Display d;
    d.load();
    struct Case {
        const char* h;
        const char* v;
        float x, y;
    } cases[] = {
        {"Left", "Up", 1.0f, 0.0f},       {"Right", "Down", 107.0f, 25.0f}, {"WideRight", "Center", 108.0f, 12.5f},
        {"Center", "P05", 54.0f, 5.0f},   {"P-10", "P-3", 0.0f, -3.0f},    {"P40", "Bogus", 40.0f, 0.0f},
    };
    // "WW" is 9 + 2 + 9 = 20 dots wide and 7 high. Left and Right keep one dot free, so Right
    // gives 128 - 20 - 1 = 107, while WideRight goes to the edge at 108. Center gives (128 - 20) /
    // 2 = 54 and (32 - 7) / 2 = 12.5. A negative number is kept vertically (P-3) but comes out as
    // 0 horizontally (P-10), and an unknown vertical name gives 0.
    for (const Case& c : cases) {
        Message* m = d.message("pos", "WW", d.wide, c.h, c.v, 2.0f);
        GLPtr<MsgBase> r = d.show(m);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->fullWidth, 20.0f);
        EXPECT_EQ(r->Height, 7.0f);
        r->computePosition(d.e.resources);
        EXPECT_EQ(r->PosX, c.x) << c.h;
        EXPECT_EQ(r->PosY, c.y) << c.v;
    }
    DotmatrixMessageClip* clip = make<DotmatrixMessageClip>(d.e, "DotmatrixMessageClip", "clip");
    clip->Offset = 32;
    clip->Width = 64;
    // "0A" is 10 dots wide in the wide font (3 + 2 + 5).
    GLPtr<MsgBase> r = d.show(d.message("clipped", "0A", d.wide, "Right", "Up", 2.0f), clip);
    EXPECT_EQ(r->fullWidth, 10.0f);
    r->computePosition(d.e.resources);
    // Right is measured from the clip's edge, not the display's: 32 + 64 - 10 - 1 = 85.
    EXPECT_EQ(r->PosX, 85.0f);
    d.e.resources.clearFrame();
    r->paint(d.e.resources);
    for (Qd::s32 x = 0; x < DmFrameWidth; ++x)
        for (Qd::s32 y = 0; y < DmFrameHeight; ++y)
            if (d.e.resources.frame[y * DmFrameWidth + x]) {
                EXPECT_TRUE(x >= 32 && x < 96) << x;
            }
}

TEST(DmdMessages, TemplateTextsFontsAndTimers) {
    Display d;
    DmTestHost host;
    // This text selects the language: with "lang_GER" a template uses font_lang_GER if it is set,
    // and otherwise font.
    host.texts["LANG_LANG"] = "lang_GER";
    host.texts["SCORE"] = "Got $ %% now";
    host.texts["PLAIN"] = "100%";
    // The host is a local object behind a global pointer, so the pointer is set back to null at
    // the end of the test.
    glSetHost(&host);
    d.load();
    Message* m = d.message("m", "SCORE", d.narrow, "Left", "Up", -1.0f);
    GLPtr<MsgBase> r = d.show(m, nullptr, "AB");
    // '$' becomes the data and "%%" a single '%', giving the 12 characters of "Got AB % now". In
    // PLAIN, which has no '$', a lone '%' stays as it is.
    EXPECT_EQ(r->Txt.length, 12);
    EXPECT_TRUE(r->Txt.equals(dmText("Got AB % now")));
    // A text longer than a panel's line arrives whole.
    const std::string longArgument(300, 'x');
    EXPECT_TRUE(d.show(m, nullptr, longArgument.c_str())->Txt.equals(dmText(("Got " + longArgument + " % now").c_str())));
    EXPECT_TRUE(d.show(d.message("p", "PLAIN", d.narrow, "Left", "Up", 0.0f), nullptr, "x")->Txt.equals(dmText("100%")));
    EXPECT_EQ(r->Font, d.narrow);
    m->font_lang_GER = d.wide;
    // The font is chosen at start or reset, not when a message is shown, so the new field needs
    // this call.
    m->reset();
    EXPECT_EQ(m->chosenFont, d.wide);
    EXPECT_EQ(r->Key.view().length, 1);
    EXPECT_EQ(std::string(r->Horizontal.text, 1), "L");
    // time -1 without animation: one second.
    auto* simple = dynamic_cast<SimpleTimer*>(r->Timer.get());
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->Length, 1.0f);
    EXPECT_EQ(r->Length, 1.0f);
    // Time 0 means no end: the timer never finishes, although Length still reports 5 seconds.
    m->time = 0.0f;
    GLPtr<MsgBase> endless = d.show(m);
    EXPECT_NE(dynamic_cast<EndlessTimer*>(endless->Timer.get()), nullptr);
    EXPECT_EQ(endless->Length, 5.0f);
    EXPECT_FALSE(endless->isFinished());
    glSetHost(nullptr);
}

TEST(DmdMessages, SimpleTimerBoundaryAndSnapshotTimes) {
    Display d;
    d.load();
    d.e.time = 10.0f;
    GLPtr<MsgBase> r = d.show(d.message("t", "A", d.narrow, "Left", "Up", 2.0f));
    d.e.time = 12.0f;
    // The end itself still counts as running: shown at 10 for 2 seconds, the message finishes only
    // after 12.
    EXPECT_FALSE(r->isFinished());
    d.e.time = 12.001f;
    EXPECT_TRUE(r->isFinished());
    // Written at 20 after being shown at 18: read back at 5, it was shown at 3.
    d.e.time = 18.0f;
    GLPtr<MsgBase> later = d.show(d.message("s", "A", d.narrow, "Left", "Up", 2.0f));
    d.e.time = 20.0f;
    Qd::u8 bytes[4096];
    DataBufferStream out;
    out.openRaw(bytes, sizeof bytes);
    ASSERT_TRUE(later->writeSnapshot(out, 12));
    // Writing must not disturb the live message, which keeps its own start even though this format
    // stores it relative to the time of writing, 18 - 20 = -2.
    EXPECT_EQ(later->StartTime, 18.0f);
    GLPtr<MsgBase> copy = d.show(d.message("c", "B", d.narrow, "Left", "Up", 2.0f));
    DataBufferStream in;
    // The stream is opened over the written bytes only, not the whole buffer.
    in.openRaw(bytes, out.position);
    // readSnapshot is told the format as an argument but afterSnapshotRead is not, so the engine's
    // field has to agree with it.
    d.e.snapshotFormat = 12;
    copy->readSnapshot(in, 12);
    // The clock is set before afterSnapshotRead, which moves the start to the current time: 5 - 2
    // = 3.
    d.e.time = 5.0f;
    copy->afterSnapshotRead();
    EXPECT_EQ(copy->StartTime, 3.0f);
    EXPECT_TRUE(copy->laidOut);

    // From format 14 the start is stored as it is, with the record's time:
    // read at the time of the writing it comes back exactly, where a time
    // relative to the writing loses its last bits; read later it moves by
    // the time between.
    const float shown = 1.1f, written = 12.5f;
    // Checks that the chosen numbers show the rounding at all. Floats near 11.4 lie about 1e-6
    // apart and those near 1.1 about 1e-7, so the difference can't hold the last bits of 1.1.
    ASSERT_NE((shown - written) + written, shown) << "a start a relative time cannot keep";
    for (const Qd::s32 format : {14, 13}) {
        d.e.time = shown;
        GLPtr<MsgBase> m = d.show(d.message("x", "A", d.narrow, "Left", "Up", 2.0f));
        GLPtr<MsgBase> back = d.show(d.message("y", "B", d.narrow, "Left", "Up", 2.0f));
        d.e.time = written;
        DataBufferStream w;
        w.openRaw(bytes, sizeof bytes);
        ASSERT_TRUE(m->writeSnapshot(w, static_cast<Qd::u32>(format)));
        d.e.snapshotFormat = format;
        d.e.snapshotWriteTime = written;
        // The same record is read twice, each time from a new stream at its beginning. Read at 20,
        // the start moves by 20 - 12.5 = 7.5, from 1.1 to 8.6.
        for (const float readAt : {written, 20.0f}) {
            DataBufferStream r;
            r.openRaw(bytes, w.position);
            back->readSnapshot(r, static_cast<Qd::u32>(format));
            d.e.time = readAt;
            back->afterSnapshotRead();
            // Only format 14 read at the time of writing has to match bit for bit; the other three
            // combinations go through float sums and get a tolerance.
            if (format == 14 && readAt == written)
                EXPECT_EQ(back->StartTime, shown);
            else
                EXPECT_NEAR(back->StartTime, shown + (readAt - written), 1e-5f) << format << " at " << readAt;
        }
        d.e.time = written;
    }
}

TEST(DmdMessages, ScrolledMessagesCrossAndKeepTheirStartSpeed) {
    Display d;
    d.load();
    ScrolledMessage* s = make<ScrolledMessage>(d.e, "ScrolledMessage", "scroll");
    s->msg = GLStr::fromText("WWWWWWWW"); // 8 * 9 + 7 * 2 = 86 dots
    s->font = d.wide;
    s->speed = 2.0f;
    s->onStart();
    GLPtr<MsgBase> r = d.show(s);
    auto* m = dynamic_cast<ScrolledMsg*>(r.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->engWidth, 8 * 9 + 7 * 2);
    // A positive speed is in dots per frame at 60 frames a second. The text travels its own width
    // plus the display's, 86 + 128 = 214 dots, which takes 214 / 2 / 60, about 1.78 seconds.
    EXPECT_FLOAT_EQ(m->FullTime, (86.0f + 128.0f) / 2.0f / 60.0f);
    Qd::s64 five = 5;
    // Calls setSpeed by name through the bound function, which takes its argument by pointer as a
    // 64-bit integer.
    s->getBoundFunction(s->findFunction(GLStr::fromText("setSpeed"))).call.invoke(s, &five);
    EXPECT_EQ(s->speed, 5.0f);
    // Reading a snapshot puts back the speed the template had at onStart, 2, and drops the 5 set
    // since.
    s->afterSnapshotRead();
    EXPECT_EQ(s->speed, 2.0f);
    // A negative speed is the crossing time in seconds, so -4 takes 4 seconds whatever the text's
    // width.
    s->speed = -4.0f;
    EXPECT_EQ(dynamic_cast<ScrolledMsg*>(d.show(s).get())->FullTime, 4.0f);
    s->speed = 0.0f;
    // At speed 0 the text never gets across, so the message doesn't finish even after a million
    // seconds.
    GLPtr<MsgBase> still = d.show(s);
    d.e.time += 1e6f;
    EXPECT_FALSE(still->isFinished());
}

TEST(DmdMessages, TextPoolReusesRecordsMostRecentFirst) {
    Display d;
    d.load();
    GLDotMatrixTextPool& pool = GLDotMatrixTextPool::instance();
    GLDotMatrixTextRef a = pool.layoutText(d.narrow, dmText("AB"));
    GLDotMatrixTextRef b = pool.layoutText(d.narrow, dmText("AB"));
    GLDotMatrixText* ra = a.get();
    GLDotMatrixText* rb = b.get();
    EXPECT_NE(ra, rb);
    // The order of release matters: b goes back last and is therefore the first record to be
    // reused.
    a.reset();
    b.reset();
    // This reference is a temporary, so rb returns to the pool at the end of the statement and is
    // on top again for first; second then gets ra.
    EXPECT_EQ(pool.layoutText(d.narrow, dmText("A")).get(), rb);
    GLDotMatrixTextRef first = pool.layoutText(d.narrow, dmText("A"));
    GLDotMatrixTextRef second = pool.layoutText(d.narrow, dmText("A"));
    EXPECT_EQ(first.get(), rb);
    EXPECT_EQ(second.get(), ra);
}

TEST(DmdMessages, NameTables) {
    struct Case {
        Qd::s32 (*find)(Qd::PureString);
        const char* name;
        Qd::s32 index;
    } cases[] = {
        {&dmHPosListFind, "P127", 163}, {&dmHPosListFind, "P-32", 4},  {&dmHPosListFind, "P128", -1},
        {&dmHPosListFind, "P-33", -1},  {&dmHPosListFind, "P00", 36},  {&dmHPosListFind, "P-7", 29},
        {&dmVPosListFind, "P31", 66},   {&dmVPosListFind, "P32", -1},  {&dmBorderListFind, "transparent", -1},
        {&dmBorderListFind, "Transparent", 3},
    };
    // Horizontal numbers follow P00 at index 36, so P127 is 36 + 127 = 163 and P-7 is 36 - 7 = 29.
    // Numbers run from -32 to the last column or row, 127 or 31; beyond that the result is -1.
    // Names match by case, so "transparent" is not found.
    for (const Case& c : cases)
        EXPECT_EQ(c.find(Qd::PureString(c.name, static_cast<Qd::s32>(std::strlen(c.name)))), c.index) << c.name;
    // A valid index comes back unchanged and one past the last border, 3, becomes -1.
    EXPECT_EQ(dmBorderListValid(3), 3);
    EXPECT_EQ(dmBorderListValid(4), -1);
}

// ---- Golden frames

TEST(DmdGoldenFrames, MessageWithPlacementsAndClips) {
    Display d;
    d.load();
    DotmatrixMessageClip* clip = make<DotmatrixMessageClip>(d.e, "DotmatrixMessageClip", "clip");
    clip->Offset = 64;
    clip->Width = 12;
    // Cleared once, so that all four messages end up in the same golden frame.
    d.e.resources.clearFrame();
    // The pointer returned by show lives until the end of the statement, long enough for the
    // paint.
    d.paint(d.show(d.message("a", "AB", d.narrow, "Left", "Up", 0.0f)).get());
    d.paint(d.show(d.message("b", "A B", d.narrow, "Center", "Center", 0.0f)).get());
    d.paint(d.show(d.message("c", "WW", d.wide, "Right", "Down", 0.0f)).get());
    // "ABAB" takes 4 * 5 + 3 = 23 dots, more than the clip's 12, so the golden frame also records
    // how a text too wide for its clip is confined to columns 64 to 75.
    d.paint(d.show(d.message("d", "ABAB", d.narrow, "Left", "P20", 0.0f), clip).get());
    const std::string now = dmFrameAscii(d.e.resources.frame);
    EXPECT_EQ(now, dmGolden("golden_message.txt", now));
}

TEST(DmdGoldenFrames, ScrolledMessageEntersAndLeaves) {
    Display d;
    d.load();
    ScrolledMessage* s = make<ScrolledMessage>(d.e, "ScrolledMessage", "scroll");
    s->msg = GLStr::fromText("AB WW");
    s->font = d.narrow;
    s->speed = -2.0f; // crosses in 2 s
    s->onStart();
    // Set before show, so the crossing runs from 1 to 3 seconds. The steps below catch the text
    // early, halfway, just before the end at 2.9 and after it at 3.1.
    d.e.time = 1.0f;
    GLPtr<MsgBase> r = d.show(s);
    std::string now;
    for (float t : {1.25f, 2.0f, 2.9f, 3.1f}) {
        d.e.time = t;
        // Painting adds to what is in the frame, so each step starts from an empty one.
        d.e.resources.clearFrame();
        d.paint(r.get());
        now += "t=" + std::to_string(t) + "\n" + dmFrameAscii(d.e.resources.frame);
    }
    EXPECT_TRUE(r->isFinished());
    EXPECT_EQ(now, dmGolden("golden_scrolled.txt", now));
}

TEST(DmdGoldenFrames, PingPongMessageRestsAtBothEnds) {
    Display d;
    d.load();
    // 15 x "W" at spacing 2: 15 * 9 + 14 * 2 = 163 dots, wider than the display.
    Message* m = d.message("wide", "WWWWWWWWWWWWWWW", d.wide, "Left", "Up", 4.0f);
    d.e.time = 0.0f;
    GLPtr<MsgBase> r = d.show(m);
    // The text overhangs the display by 35 dots. With one free dot at each end it travels 37, from
    // x = 1 to x = -36, where its right end lies at 127.
    EXPECT_EQ(r->fullWidth, 163.0f);
    EXPECT_EQ(r->Length, 4.0f);
    std::string now;
    struct Step {
        float t;
        Qd::s32 leftmost; // -1: computed only
    } steps[] = {{0.0f, 1}, {0.3f, 1}, {1.0f, -1}, {2.0f, -1}, {3.0f, -1}};
    for (const Step& s : steps) {
        d.e.time = s.t;
        d.e.resources.clearFrame();
        d.paint(r.get());
        // The text still rests at x = 1 after 0.3 seconds. The later steps, where it has moved,
        // are checked by the golden text alone.
        if (s.leftmost >= 0) {
            EXPECT_EQ(leftmostLit(d.e.resources.frame), s.leftmost) << s.t;
        }
        now += "t=" + std::to_string(s.t) + "\n" + dmFrameAscii(d.e.resources.frame);
    }
    // Half a period in: the right end one dot inside the window's right edge.
    EXPECT_FLOAT_EQ(dmPingPongScrollOffset(0.0f, 2.0f, 163.0f - 128.0f + 2.0f, 4.0f), -37.0f);
    EXPECT_EQ(now, dmGolden("golden_pingpong.txt", now));
}
