/*
 * Checks the string provider and the selector providers built on it, as text, in a length-prefixed
 * buffer and in the binary logic stream. The buffer tests write into a TestStream, rewind it and
 * read the bytes back, which also shows where one value ends and the next begins. The two binary
 * forms treat a text that ends early differently: the buffer keeps the characters present, the
 * logic stream gives an empty text.
 */
#include "logic/core/logic_reader.h"
#include "logic/providers/text_providers.h"
#include "tests/logic/logic_test_support.h"
#include "tests/logic/providers_test_support.h"

#include <gtest/gtest.h>

TEST(TextProviders, TextFormsAndParse) {
    GLStringPVP p;
    EXPECT_EQ(textOf(p, GLStr()), "None");
    EXPECT_EQ(textOf(p, GLStr::fromText("abc")), "\"abc\"");
    GLStr none = p.fromText(nullptr, tokenOf("None"));
    EXPECT_EQ(providerText(none), "None"); // "None" is not special
    EXPECT_EQ(providerText(p.fromText(nullptr, tokenOf("abc"))), "abc");
    EXPECT_LT(p.compare(GLStr::fromText("abc"), GLStr::fromText("abd")), 0);
    EXPECT_GT(p.compare(GLStr::fromText("abd"), GLStr::fromText("abc")), 0);
    // When one text is the beginning of the other, the shorter sorts first.
    EXPECT_LT(p.compare(GLStr::fromText("ab"), GLStr::fromText("abc")), 0);
    EXPECT_EQ(p.compare(GLStr::fromText("ab"), GLStr::fromText("ab")), 0);
}

TEST(TextProviders, SelectorsDifferOnlyInHints) {
    GLGeometryPVPTable table;
    GLGeometryPVPBall ball;
    GLGeometryPVPPlayfield playfield;
    GLAnimationPVP anim;
    GLClipSelectorPVPAnimation clip;
    GLDotmatrixAnimationPVP dm;
    GLSamplePVP sample;
    // Holds each selector through its GLStringPVP base, so the checks reach the derived hints
    // through the common interface.
    struct Case {
        GLStringPVP* p;
        const char* hint;
    } cases[] = {{&table, "GeometrySelector(\"table.qdm\")"},
                 {&ball, "GeometrySelector(\"ball.qdm\")"},
                 {&playfield, "GeometrySelector(\"playfield.qdm\")"},
                 {&anim, "AnimationSelector()"},
                 {&clip, "ClipSelector(\"Animation\")"},
                 {&dm, "DotmatrixAnimationSelector()"},
                 {&sample, "SoundSampleSelector()"}};
    for (const Case& c : cases) {
        EXPECT_EQ(hintOf(*c.p), c.hint);
        EXPECT_EQ(typeNameOf(*c.p), "GLStr");
        EXPECT_EQ(textOf(*c.p, GLStr::fromText("x")), "\"x\"");
        GLStr dep;
        c.p->getDependencyName(dep);
        // The clip selector is the one that depends on another property, named "Animation"; the
        // others leave the name empty.
        EXPECT_EQ(providerText(dep), c.p == &clip ? "Animation" : "");
    }
}

TEST(TextProviders, BufferForm) {
    GLStringPVP p;
    TestStream s(16);
    p.writeBuffer(s.stream, GLStr::fromText("ab"), 0);
    EXPECT_EQ(s.written(), (std::vector<Qd::u8>{0x02, 0x61, 0x62}));
    s.rewind();
    GLStr back;
    p.readBuffer(nullptr, s.stream, back, 0);
    EXPECT_EQ(providerText(back), "ab");
    EXPECT_TRUE(back.isOwned());
    // rewind() cut the stream to the 3 written bytes, so this read starts at the end. It must
    // clear back, which still holds "ab".
    p.readBuffer(nullptr, s.stream, back, 0); // at the end
    EXPECT_EQ(back.length, 0);

    // Only the length byte fits.
    TestStream tight(2);
    // The buffer has 2 bytes and the value needs 3. No part of the characters is written, not even
    // the one that would fit.
    p.writeBuffer(tight.stream, GLStr::fromText("ab"), 0);
    EXPECT_EQ(tight.written(), (std::vector<Qd::u8>{0x02}));

    // A length byte promising more than the data holds keeps what is there.
    Qd::u8 cut[] = {5, 'x', 'y'};
    // Reads straight from the array: the length says 5, two characters follow, and the position
    // stops at 3, the end of the data.
    DataBufferStream r;
    r.openRaw(cut, 3);
    p.readBuffer(nullptr, r, back, 0);
    EXPECT_EQ(providerText(back), "xy");
    EXPECT_EQ(r.position, 3u);
}

// A text of 256 bytes or more must not wrap its length byte (which would
// leave its tail to be read as the next value).
TEST(TextProviders, LongTextsStayReadable) {
    GLStringPVP p;
    GLInt64PVP after;
    for (int n : {255, 256, 300}) {
        std::string text(static_cast<size_t>(n), 'a');
        // The last character is marked so that cutting shows: at 255 the z is kept, while at 256
        // and 300 it falls beyond the limit and is lost.
        text[static_cast<size_t>(n) - 1] = 'z';
        TestStream s(1024);
        p.writeBuffer(s.stream, GLStr::fromTextRange(text.data(), n), 0);
        // A second value behind the text: if the length byte and the characters written disagreed,
        // this would not read back as 77.
        after.writeBuffer(s.stream, 77, 0);
        s.rewind();
        GLStr back;
        p.readBuffer(nullptr, s.stream, back, 0);
        EXPECT_EQ(back.length, 255) << n;
        EXPECT_EQ(providerText(back), text.substr(0, 255)) << n;
        Qd::s64 v = 0;
        after.readBuffer(nullptr, s.stream, v, 0);
        EXPECT_EQ(v, 77) << n;
    }
}

TEST(TextProviders, BinaryLogicStream) {
    GLEngine engine(10, 0);
    GLStringPVP p;
    Qd::u8 bytes[] = {3, 'k', 'e', 'y', 9, 'x'};
    GLLogicReader reader(bytes, sizeof bytes);
    GLStr v;
    p.readStream(&engine, reader, v);
    EXPECT_EQ(providerText(v), "key");
    // The length byte promises 9 characters and one is left. The earlier "key" must be replaced by
    // an empty text, not kept.
    p.readStream(&engine, reader, v); // ends inside the text
    EXPECT_EQ(v.length, 0);
}
