/*
 * These tests load logic from text and from its binary form and check that both give the same
 * engine. Text is split into tokens, its statements create objects, set properties and make
 * connections, and a converter or a writer produces the binary bytes. Two helpers turn an engine
 * into comparable text: one lists its objects and connections, the other runs frames and returns
 * the trace. The remaining tests feed both loaders unknown names, bad numbers, cut data and too
 * many objects, and check what is skipped, what is logged and what stops the load.
 */
#include "logic/core/binary_loader.h"
#include "logic/core/logic_convert.h"
#include "logic/core/text_loader.h"
#include "logic/core/tokenizer.h"
#include "tests/logic/logic_test_support.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {
// A token carries only a pointer and a length, so each is copied into a string that can be
// compared and printed after the token list is gone.
std::vector<std::string> tokens(const char* line) {
    GLTokenList list;
    glTokenize(Qd::qdStringFromText(line), list);
    std::vector<std::string> out;
    for (const GLToken& t : list)
        out.emplace_back(t.data, static_cast<size_t>(t.length));
    return out;
}

// Objects, property texts and connections of an engine, as text.
std::string describe(GLEngine& e) {
    // Names are taken with their length throughout, so the result does not depend on a terminator.
    std::string out = "name " + std::string(e.name.text, e.name.length) + "\n";
    for (GLTarget* o : e.objects) {
        out += o->toText();
        for (Qd::u32 s = 0; s < o->signalCount; ++s) {
            // Connections are written as signal, receiver and function names. Pointers and indexes
            // would differ or say little between two engines, while names can be compared
            // directly.
            const GLConnection& c = o->getConnection(static_cast<Qd::s32>(s));
            // A signal with no connection has a null receiver and adds no line.
            if (!c.receiver)
                continue;
            out += "  " + std::string(o->type->signals[s].name.text, o->type->signals[s].name.length) + " -> " +
                   std::string(c.receiver->name.text, c.receiver->name.length) + "." +
                   std::string(c.receiver->type->functions[c.functionIndex].name.text,
                               c.receiver->type->functions[c.functionIndex].name.length) +
                   "\n";
        }
    }
    return out;
}

// The trace is cleared first, so two engines run one after the other give separate texts. The
// passes come in the order the engine expects before frames: create, attach, start, activate.
std::string runTrace(GLEngine& e, int frames) {
    TraceRecorder::instance().clear();
    e.createPass();
    e.attachPass();
    e.startPass();
    e.activatePass();
    glRunFrames(e, frames, 1.0f / 60.0f);
    return TraceRecorder::instance().text();
}
} // namespace

TEST(Tokenizer, Table) {
    // A number ends at the first digit after its point, so 2.5e-3 splits into "2." and "5e-3".
    // Quotes keep separators inside one token and are dropped themselves, an unclosed quote runs
    // to the end of the line, and a quote inside a word is an ordinary character. Trailing blanks
    // leave one empty token, while an empty line gives none.
    struct Case {
        const char* line;
        std::vector<std::string> want;
    } cases[] = {
        {"a.b = 1.5", {"a", ".", "b", "=", "1.5"}},
        {"x = -1.5", {"x", "=", "-1.5"}},
        {"v = 2.5e-3", {"v", "=", "2.", "5e-3"}},
        {"v = .5", {"v", "=", ".5"}},
        {"v = 3.", {"v", "=", "3."}},
        {"s = \"a, b. c = d\"", {"s", "=", "a, b. c = d"}},
        {"s = 'it\"s'", {"s", "=", "it\"s"}},
        {"s = \"open", {"s", "=", "open"}},
        {"w = ab\"cd", {"w", "=", "ab\"cd"}},
        {"f(x,y)#c", {"f", "(", "x", ",", "y", ")", "#", "c"}},
        {"a  ", {"a", ""}},
        {"   ", {""}},
        {"", {}},
        {"a\tb", {"a", "b"}},
        {"-", {"-"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens(c.line), c.want) << c.line;
    EXPECT_TRUE(glIsIntegerText(Qd::qdStringFromText("007")));
    // A minus sign alone passes as integer text, so a caller cannot take a true result as proof
    // that a digit is present.
    EXPECT_TRUE(glIsIntegerText(Qd::qdStringFromText("-")));
    EXPECT_FALSE(glIsIntegerText(Qd::qdStringFromText("")));
}

class Loaders : public ::testing::Test {
protected:
    FixtureTypes types;
    std::string text = readFixture("basic.py");
};

TEST_F(Loaders, FixtureLoadsFromText) {
    ASSERT_FALSE(text.empty());
    GLEngine e(100, 0);
    ASSERT_TRUE(glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), e));
    EXPECT_TRUE(e.name.equalsText("fixture_table"));
    ASSERT_EQ(e.objectCount(), 5);
    auto* acc = static_cast<TestCounter*>(e.findObject("acc"));
    auto* sum = static_cast<TestCounter*>(e.findObject("sum"));
    ASSERT_TRUE(acc && sum);
    EXPECT_TRUE(acc->label.equalsText("accumulated, with = and . inside"));
    EXPECT_FLOAT_EQ(acc->ratio, 2.0f); // "2.5e-3" passes only "2."
    EXPECT_EQ(acc->step, 8);           // octal
    EXPECT_EQ(sum->step, 16);
    EXPECT_EQ(sum->target, acc);
    EXPECT_TRUE(static_cast<TestCounter*>(e.findObject("dbl"))->flag);
    // Loading from text fills both the connections and the connection list. Loading from binary
    // can leave the list empty, as a later test shows.
    EXPECT_EQ(e.connections.count(), 6);
    EXPECT_EQ(e.connectionList.count(), 6);
}

TEST_F(Loaders, CrlfAndLfLoadAlike) {
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    // and a last line without its line end
    crlf += "acc.limit = 99";
    std::string lf = text + "acc.limit = 99";
    GLEngine a(100, 0), b(100, 0);
    ASSERT_TRUE(glLoadLogicText(lf.data(), static_cast<Qd::u32>(lf.size()), a));
    ASSERT_TRUE(glLoadLogicText(crlf.data(), static_cast<Qd::u32>(crlf.size()), b));
    EXPECT_EQ(describe(a), describe(b));
    // The comparison above would also hold if both engines had dropped the unended last line, so
    // the value itself is checked too.
    EXPECT_EQ(static_cast<TestCounter*>(b.findObject("acc"))->limit, 99);
}

TEST_F(Loaders, BinaryConversionLoadsTheSameObjectsAndRunsTheSameTrace) {
    std::vector<Qd::u8> binary;
    ASSERT_TRUE(glConvertLogicTextToBinary(text.data(), static_cast<Qd::u32>(text.size()), binary));
    // The committed fixture was made by the logic tool from basic.py.
    std::string golden = readFixture("basic.bgl");
    EXPECT_EQ(std::string(binary.begin(), binary.end()), golden);

    GLEngine fromText(100, 0), fromBinary(100, 0);
    ASSERT_TRUE(glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), fromText));
    ASSERT_TRUE(glLoadLogicBinary(binary.data(), static_cast<Qd::u32>(binary.size()), fromBinary));
    // The engines are compared as loaded, before the frames below can change any object.
    EXPECT_EQ(describe(fromText), describe(fromBinary));
    std::string t1 = runTrace(fromText, 6);
    std::string t2 = runTrace(fromBinary, 6);
    EXPECT_EQ(t1, t2);
    // Matching each other is not enough, since both engines could run wrongly in the same way; the
    // stored trace settles it.
    EXPECT_EQ(t1, readFixture("basic.trace"));
}

TEST_F(Loaders, TextStatementsThatResolveNothingDoNothing) {
    const char* src = "setupTypeTable([\n\"TestCounter\"\n\"NoSuchType\"\n])\n"
                      "a = create(0, \"a\")\n"
                      "b = create(1, \"b\")\n"      // unknown type
                      "c = create(7, \"c\")\n"      // beyond the type table
                      "b.step = 3\n"                // no such object
                      "a.nothing = 3\n"             // no such property
                      "a.connect(changed, a, nope)\n"
                      "a.connect(changed, a, set)\n"
                      "a.connect(changed, a, add)\n" // replaces the one before
                      "bd = 'first'\nbd = 'second'\n"
                      "   \n\n# comment = 1\n"
                      "def x():\nreturn\n";
    struct Refusals : GLTextLoadObserver {
        std::vector<int> lines;
        void onRefusal(Qd::s32 line, const char*) override { lines.push_back(line); }
    } refusals;
    CapturedLog log;
    GLEngine e(100, 0);
    // Refused statements do not fail the load: it goes on with the next line and returns true at
    // the end.
    ASSERT_TRUE(glLoadLogicText(src, static_cast<Qd::u32>(std::strlen(src)), e, &refusals));
    // Each statement that did nothing is reported with its line and logged.
    EXPECT_EQ(refusals.lines, (std::vector<int>{6, 7, 8, 9, 10}));
    EXPECT_TRUE(log.contains("line 6: unknown type NoSuchType of object b"));
    EXPECT_TRUE(log.contains("line 10: a has no function nope"));
    EXPECT_EQ(e.objectCount(), 1);
    // A repeated bd statement overwrites the name, so the last one counts.
    EXPECT_TRUE(e.name.equalsText("second"));
    GLTarget* a = e.findObject("a");
    EXPECT_EQ(a->getConnection(TestCounter::sigChanged).functionIndex, a->findFunction(S("add")));
    // The replaced connection still counts here, next to the one that the signal now uses. The
    // refused one never entered.
    EXPECT_EQ(e.connections.count(), 2);
}

TEST_F(Loaders, MalformedNumbersStopTheLoadWithALoggedRefusal) {
    CapturedLog log;
    // The first text has a word where the type index belongs, the second a number with letters
    // after its digits. Unlike an unknown name, either one ends the load with false.
    const char* bad[] = {"setupTypeTable([\n\"TestCounter\"\n])\na = create(zero, \"a\")\n",
                         "setupTypeTable([\n\"TestCounter\"\n])\na = create(0, \"a\")\na.step = 12abc\n"};
    for (const char* src : bad) {
        GLEngine e(100, 0);
        EXPECT_FALSE(glLoadLogicText(src, static_cast<Qd::u32>(std::strlen(src)), e));
    }
    EXPECT_TRUE(log.contains("not a number"));
}

TEST(BinaryLogic, Base52Names) {
    EXPECT_EQ(glBase52Name(0), "a");
    EXPECT_EQ(glBase52Name(25), "z");
    EXPECT_EQ(glBase52Name(26), "A");
    // The lowest digit comes first. 52 is 0 plus 1 times 52, which gives a then b, and 53 raises
    // the first digit to b.
    EXPECT_EQ(glBase52Name(52), "ab");
    EXPECT_EQ(glBase52Name(53), "bb");
}

TEST_F(Loaders, BinaryPoolsRepeatedNamesAndGeneratesEmptyNames) {
    GLBinaryLogicWriter w(Qd::qdStringFromText("t"));
    // The empty name is stored as such. The loader then names the object after its index, and
    // index 0 gives "a".
    w.object(Qd::qdStringFromText("TestCounter"), Qd::qdStringFromText(""));
    w.object(Qd::qdStringFromText("TestCounter"), Qd::qdStringFromText("b"));
    w.endObjects();
    // Properties are written for object 1 before object 0, so the blocks need not follow object
    // order.
    w.beginProperties(1);
    w.referenceProperty(Qd::qdStringFromText("target"), 0);
    w.endPropertiesOfObject();
    w.beginProperties(0);
    w.referenceProperty(Qd::qdStringFromText("target"), 1); // names an object stored later
    w.endPropertiesOfObject();
    w.endProperties();
    // No signal has this name, so the loader skips the connection and goes on to the next one.
    w.connection(0, Qd::qdStringFromText("nosuch"), 1, Qd::qdStringFromText("add"));
    w.connection(0, Qd::qdStringFromText("changed"), 1, Qd::qdStringFromText("add"));
    w.endConnections();
    const auto& bytes = w.bytes();
    // header "t", then FFFF 0B "TestCounter" 00, then the type again as pool entry 0.
    std::vector<Qd::u8> head(bytes.begin(), bytes.begin() + 20);
    // A text seen for the first time is written as FF FF, its length and its bytes; a repeated one
    // is only its two-byte pool number. The 0 after TestCounter is the length of the empty name,
    // the next two zeros are pool entry 0, and the closing 1 is the length of the name "b".
    std::vector<Qd::u8> want = {1, 't', 0xFF, 0xFF, 11, 'T', 'e', 's', 't', 'C', 'o', 'u', 'n', 't', 'e', 'r', 0, 0, 0, 1};
    EXPECT_EQ(head, want);
    GLEngine e(100, 0);
    ASSERT_TRUE(glLoadLogicBinary(bytes.data(), static_cast<Qd::u32>(bytes.size()), e));
    GLTarget* a = e.findObject("a");
    GLTarget* b = e.findObject("b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(static_cast<TestCounter*>(a)->target, b);
    EXPECT_EQ(static_cast<TestCounter*>(b)->target, a);
    EXPECT_EQ(e.connections.count(), 1);
    // The skipped connection took no slot, so the accepted one has index 0.
    EXPECT_EQ(a->connectionTable[TestCounter::sigChanged], 0);
    EXPECT_EQ(e.connectionList.count(), 0);
}

TEST_F(Loaders, DamagedBinaryIsRefusedNotCrashed) {
    CapturedLog log;
    std::vector<Qd::u8> binary;
    ASSERT_TRUE(glConvertLogicTextToBinary(text.data(), static_cast<Qd::u32>(text.size()), binary));
    // Every third length is tried, each with a new engine so that no half-loaded state carries
    // over. Writing cut + 1 on the left avoids an unsigned subtraction that would wrap for an
    // empty buffer.
    for (size_t cut = 0; cut + 1 < binary.size(); cut += 3) {
        GLEngine e(100, 0);
        EXPECT_FALSE(glLoadLogicBinary(binary.data(), static_cast<Qd::u32>(cut), e)) << cut;
    }
    // The bytes are an empty engine name, a new four-byte type text "Nope", and the one-byte
    // object name "x". The data reads well up to there, so the refusal comes from the type and not
    // from a short buffer.
    std::vector<Qd::u8> unknown = {0, 0xFF, 0xFF, 4, 'N', 'o', 'p', 'e', 1, 'x'};
    GLEngine e(100, 0);
    EXPECT_FALSE(glLoadLogicBinary(unknown.data(), static_cast<Qd::u32>(unknown.size()), e));
    EXPECT_TRUE(log.contains("unknown type"));
}

TEST_F(Loaders, MoreObjectsThanIndexesAreRefusedByBothLoaders) {
    CapturedLog log;
    // One more than the limit of 65535 gives names o0 to o65535, so exactly the last object is too
    // many.
    const int n = GLEngine::MaxObjects + 1;
    std::string src = "setupTypeTable([\n\"TestCounter\"\n])\n";
    // The text and the binary form are built in the same loop, so both loaders meet the same
    // objects in the same order.
    GLBinaryLogicWriter w(Qd::qdStringFromText("many"));
    for (int i = 0; i < n; ++i) {
        std::string name = "o" + std::to_string(i);
        src += name + " = create(0, \"" + name + "\")\n";
        w.object(Qd::qdStringFromText("TestCounter"), Qd::PureString(name.data(), static_cast<Qd::s32>(name.size())));
    }
    // The last object would get index 0 again (o1.target = o65535 read back
    // as o0); the loads stop before it.
    src += "o1.target = o65535\n";
    w.endObjects();
    w.endProperties();
    w.endConnections();
    {
        GLEngine e(100, 0);
        EXPECT_FALSE(glLoadLogicText(src.data(), static_cast<Qd::u32>(src.size()), e));
        // The objects made before the refusal stay in the engine; a failed load does not empty it.
        // A caller must go by the returned value and not by the object count.
        EXPECT_EQ(e.objectCount(), GLEngine::MaxObjects);
        EXPECT_EQ(e.findObject("o65535"), nullptr);
    }
    EXPECT_TRUE(log.contains("more than 65535 objects"));
    {
        GLEngine e(100, 0);
        EXPECT_FALSE(glLoadLogicBinary(w.bytes().data(), static_cast<Qd::u32>(w.bytes().size()), e));
        EXPECT_EQ(e.objectCount(), GLEngine::MaxObjects);
    }
    EXPECT_TRUE(log.contains("more objects than object indexes"));
}

TEST(BinaryLogic, TextsLongerThanTheFormHoldsAreNotConverted) {
    FixtureTypes types;
    CapturedLog log;
    GLBinaryLogicWriter w(Qd::qdStringFromText("t"));
    std::string name(255, 'n');
    w.object(Qd::qdStringFromText("TestCounter"), Qd::PureString(name.data(), 255));
    // 255 bytes is the longest name the form takes. One byte more makes the writer report itself
    // incomplete.
    EXPECT_TRUE(w.complete());
    std::string longer(256, 'n');
    w.object(Qd::qdStringFromText("TestCounter"), Qd::PureString(longer.data(), 256));
    EXPECT_FALSE(w.complete());

    std::string src = "setupTypeTable([\n\"TestCounter\"\n])\na = create(0, \"a\")\na.label = \"" +
                      std::string(300, 'x') + "\"\n";
    std::vector<Qd::u8> binary;
    // The label of 300 bytes is too long for the form, so the conversion fails as a whole and
    // hands back no partial bytes.
    EXPECT_FALSE(glConvertLogicTextToBinary(src.data(), static_cast<Qd::u32>(src.size()), binary));
    EXPECT_TRUE(binary.empty());
    EXPECT_TRUE(log.contains("300 bytes"));
}

// A type table written on one line: the names on that line are not read (the
// table is the lines that follow, up to "])"), so the rest of the text became
// type names and the load made no object, silently. Both are now warned about
// with the opening line; a table on lines of its own is not.
TEST_F(Loaders, TypeTableOnOneLineIsWarnedAboutWithItsLine) {
    struct Case {
        const char* text;
        int objects;
        std::vector<const char*> warnings;
    } cases[] = {
        {"bd = \"t\"\n    setupTypeTable([\"TestCounter\"])\nc = create(0, \"c\")\n", 0,
         {"line 2: warning: type names on the setupTypeTable line are not read",
          "line 2: warning: the type table opened here is not closed"}},
        {"setupTypeTable([ \"TestCounter\",\n])\nc = create(0, \"c\")\n", 0,
         {"line 1: warning: type names on the setupTypeTable line are not read"}},
        {"setupTypeTable([  \n\"TestCounter\"\n])\nc = create(0, \"c\")\n", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CapturedLog log;
        GLEngine e(100, 0);
        // A warning does not fail the load, even when no object results.
        EXPECT_TRUE(glLoadLogicText(c.text, static_cast<Qd::u32>(std::strlen(c.text)), e));
        EXPECT_EQ(e.objectCount(), c.objects);
        for (const char* w : c.warnings)
            EXPECT_TRUE(log.contains(w)) << w;
        if (c.warnings.empty()) {
            // An empty list of warnings means that none may appear, which the loop above cannot
            // check.
            EXPECT_FALSE(log.contains("warning"));
        }
    }
}
