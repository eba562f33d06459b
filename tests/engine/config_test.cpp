/*
 * Runs texts of a small configuration language through a parser, a value tree and a writer, and
 * compares the results with exact strings. Many cases go through Parsed, which parses in its
 * constructor and keeps the parser for its errors and the root struct for its values; show then
 * renders a value compactly, so one string comparison covers a whole tree. Other cases build trees
 * by hand to check lookups, typed getters, array growth and the name index. Writer cases parse the
 * written text again and compare the two trees. The package case changes the working directory and
 * restores it before checking results.
 */
#include "engine/core/exception.h"
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/io/package_memory_file_system.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace Qd;

namespace {

// The length sets the end, so the text needs no terminating zero and may hold zeros inside. A null
// data pointer is swapped for "" because std::string must not be built from null.
std::string str(PureString s) { return std::string(s.data ? s.data : "", static_cast<size_t>(s.length)); }

PureString v(const char* s) { return qdStringFromText(s); }

// Keeps parser and root together so that a test can look at both after the parse. Callers often
// pass a temporary string that is gone once the constructor returns, so the tree has to hold its
// own copy of the texts it took from it.
struct Parsed {
    ConfigParser parser;
    ConfigStruct root;
    bool ok = false;
    explicit Parsed(const std::string& text, const char* file = "test.cfg")
    {
        // Set before parsing, because the messages begin with this name, as in "test.cfg:1: ...".
        parser.setFileName(v(file));
        ok = parser.parseText(root, text.data(), static_cast<s32>(text.size()));
    }
    // Takes a dotted path such as "A.x", whereas show(p, name) below looks up one literal member
    // name.
    std::string text(const char* path) { return str(root.findText(v(path))); }
    std::string errors() const { return str(parser.errorText()); }
};

// Compact rendering of a value: texts bare, [a b], {k=v ...}, ~ for null.
std::string show(const ConfigValue& value)
{
    // Recurses through elements() and structValue(), so a nested value such as [1 {x = 5}] comes
    // out as "[1 {x=5}]". Null and an empty struct stay distinct, "~" against "{}", which several
    // cases depend on.
    switch (value.kind()) {
    case ConfigValue::Null: return "~";
    case ConfigValue::Text: return str(value.text());
    case ConfigValue::Array: {
        std::string s = "[";
        for (s32 i = 0; i < value.count(); ++i)
            s += (i ? " " : "") + show(value.elements()[i]);
        return s + "]";
    }
    case ConfigValue::Struct: {
        std::string s = "{";
        const ConfigStruct& st = *value.structValue();
        for (s32 i = 0; i < st.memberCount(); ++i)
            s += (i ? " " : "") + str(st.memberAt(i).name.view()) + "=" + show(st.memberAt(i).value);
        return s + "}";
    }
    }
    return "?";
}

std::string show(Parsed& p, const char* name)
{
    // find takes the name as it stands, without splitting it. "<missing>" means that there is no
    // such member, while "~" means that there is one and it holds null.
    ConfigValue* value = p.root.find(v(name));
    return value ? show(*value) : "<missing>";
}

TEST(ConfigParser, StatementFormsAndValues)
{
    struct Case {
        const char* text;
        const char* member;
        const char* expected;
    };
    // The operators differ by what the member already holds. "=" with a struct merges into an
    // existing struct, so {x=1 y=2} then {y=3} keeps x, while ":=" replaces the whole. "+=" on a
    // missing or null member stores the plain value, on a text makes an array, and with an array
    // on the right appends its elements. "-=" takes out each equal element, so [3 1 3] minus 3 is
    // [1 3]; a lone value that matches becomes null, and a missing member is not created.
    const Case cases[] = {
        {"a = 1 b = 2", "b", "2"},
        {"a = [1 2 [3 4] {x = 5}]", "a", "[1 2 [3 4] {x=5}]"},
        {"a = []", "a", "[]"},
        {"a = {}", "a", "~"},
        {"a = 1\na += 2", "a", "[1 2]"},
        {"a = 1\na += 2\na += [3 4]", "a", "[1 2 3 4]"},
        {"a = [3 1 3]\na -= 3", "a", "[1 3]"},
        {"a = x\na -= x", "a", "~"},
        {"a = x\na -= [x]", "a", "~"},
        {"a = x\na -= y", "a", "x"},
        {"a = {p = 1}\na -= {p = 1}", "a", "~"},
        {"a -= 1", "a", "<missing>"},
        {"a += 7", "a", "7"},
        {"a = {}\na += 7", "a", "7"},
        {"s = {x = 1 y = 2}\ns = {y = 3}", "s", "{x=1 y=3}"},
        {"s = {x = 1 y = 2}\ns := {y = 3}", "s", "{y=3}"},
        {"s = 5\ns = {y = 3}", "s", "{y=3}"},
        {"s = 5\ns = {}", "s", "~"},
        {"a[2] = x", "a", "[~ ~ x]"},
        {"a[1].b = 2", "a", "[~ {b=2}]"},
        {"a.b.c = 1", "a", "{b={c=1}}"},
        {"a [ 1 ] = x", "a", "[~ x]"},
        {"a = 1 # comment = 2\n# b = 3\nc = \"#x\"", "c", "#x"},
        {"p = data_steam/gui.qdp|mouse.qdm", "p", "data_steam/gui.qdp|mouse.qdm"},
        {"n = -1.5e+3", "n", "-1.5e+3"},
        {"q = \"\\x41\\\"\\\\\\n\"", "q", "A\"\\\n"},
        {"a: = 1", "a:", "1"}, // the colon belongs to the name
        {"a := 1", "a", "1"},
        {"a =\n# note\n 4", "a", "4"},
    };
    for (const Case& c : cases) {
        Parsed p(c.text);
        EXPECT_TRUE(p.ok) << c.text << "\n" << p.errors();
        EXPECT_EQ(show(p, c.member), c.expected) << c.text;
    }
}

TEST(ConfigParser, ErrorTexts)
{
    struct Case {
        const char* text;
        const char* errors;
    };
    const Case cases[] = {
        {"a = 1\nb = 2\nc = \"\\t\"", "gui.cfg:3: unknown escape sequence\n"},
        {"a = \"open\n\nend", "gui.cfg:3: \" expected\n"},
        {"a = \"\\", "gui.cfg:1: character expected after '\\'\n"},
        {"a = \"\\x4g\"", "gui.cfg:1: bad hex escape sequence\n"},
        {"a = x\na.b = 1", "gui.cfg:2: a is not a struct\n"},
        {"a = ", "gui.cfg:1: value expected\n"},
        {"a = ;", "gui.cfg:1: value expected\n"},
        {"s = { x = 1 ", "gui.cfg:1: '}' expected\n"},
        {"a = [1 2", "gui.cfg:1: ']' expected\n"},
        {"a = 1\n= 2", "gui.cfg:2: syntax error\n"},
        {"a[3 = 1", "gui.cfg:1: syntax error\n"},
    };
    for (const Case& c : cases) {
        Parsed p(c.text, "gui.cfg");
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_EQ(p.errors(), c.errors) << c.text;
        EXPECT_EQ(p.root.memberCount(), 0) << "a failed parse leaves the struct empty";
    }
}

TEST(ConfigParser, MissingOperatorIsReportedAndParsingGoesOn)
{
    Parsed p("a b = 2\nc = 3");
    // A missing operator is reported yet does not fail the parse, so a true result does not mean
    // that errorText() is empty. The stray name "a" is dropped and "b" starts a new statement.
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.errors(), "test.cfg:1: '=' or ':=' or '+=' or '-=' expected\n");
    EXPECT_EQ(show(p, "b"), "2");
    EXPECT_EQ(show(p, "c"), "3");
    EXPECT_EQ(show(p, "a"), "<missing>");
}

TEST(ConfigParser, ErrorTextAccumulatesAcrossParses)
{
    ConfigParser parser;
    parser.setFileName(v("x.cfg"));
    ConfigStruct s;
    // The lengths passed here count the characters without the terminating zero: 4 for this text
    // and 7 for the next, where each line break is one character.
    EXPECT_FALSE(parser.parseText(s, "a = ", 4));
    EXPECT_FALSE(parser.parseText(s, "\n\nb = [", 7));
    EXPECT_EQ(str(parser.errorText()), "x.cfg:1: value expected\nx.cfg:3: ']' expected\n");
    parser.reportError(v("late")); // the last error's line stays
    EXPECT_EQ(parser.line(), 3);
}

TEST(ConfigParser, HostileNestingIsRefused)
{
    // One level per bracket, far past the limit, so the parser has to stop by its own count before
    // recursion uses up the stack.
    std::string deep = "a = " + std::string(100000, '[');
    Parsed p(deep);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.errors().find("nesting too deep"), std::string::npos);
    // The index does not fit in 32 bits. It has to be refused, not cut down to some smaller index.
    Parsed index("a[99999999999999] = 1");
    EXPECT_FALSE(index.ok);

    // A far index pads the array in one step; a path of far indexes that would
    // add up to gigabytes of null elements is refused.
    Parsed far("a[60000] = 1");
    ASSERT_TRUE(far.ok) << far.errors();
    // Indexes start at 0, so writing element 60000 makes 60001 elements, the first 60000 of them
    // null.
    EXPECT_EQ(far.root.find(v("a"))->count(), 60001);
    std::string chain = "a[65535]";
    // Gives 41 indexed steps of 65536 elements each, 2686976 in all. With the 40 dots that is 81
    // levels, well under the nesting limit, so it is the element total that refuses the text.
    for (int i = 0; i < 40; ++i)
        chain += ".a[65535]";
    Parsed chained(chain + " = 1");
    EXPECT_FALSE(chained.ok);
    EXPECT_NE(chained.errors().find("too many elements"), std::string::npos);
}

TEST(ConfigParser, DottedAndIndexedStepsCountAgainstTheNestingLimit)
{
    // Each "." and "[i]" step nests one level, like a brace or a bracket: a
    // path past the limit is refused, so no tree is deeper than the limit
    // and freeing, writing, comparing and copying one stays bounded.
    struct Case {
        std::string text;
        bool ok;
    };
    // Builds the name "a" followed by the step repeated. The leading name costs no level, so
    // dotted(256, ".a") is 256 levels deep.
    auto dotted = [](int steps, const std::string& step) {
        std::string s = "a";
        for (int i = 0; i < steps; ++i)
            s += step;
        return s;
    };
    // The limit lies between 256 levels, accepted, and 257, refused. "[0].a" costs two levels, so
    // 100 repeats make 200 and pass, while 150 make 300 and fail. The mixed cases show that paths,
    // braces and brackets share one count: 250 dots, a brace and 10 more dots make 261, and 250
    // dots with 10 brackets make 260, though each part alone would pass.
    const Case cases[] = {
        {dotted(7941, ".a") + " = 1", false},
        {dotted(100000, ".a") + " = 1", false},
        {dotted(257, ".a") + " = 1", false},
        {dotted(150, "[0].a") + " = 1", false},
        {dotted(250, ".a") + " = {" + dotted(10, ".a") + " = 1}", false},
        {dotted(250, ".a") + " = " + std::string(10, '[') + std::string(10, ']'), false},
        {dotted(256, ".a") + " = 1", true},
        {dotted(100, "[0].a") + " = 1", true},
    };
    for (const Case& c : cases) {
        Parsed p(c.text);
        EXPECT_EQ(p.ok, c.ok) << c.text.substr(0, 40) << " (" << c.text.size() << " bytes)";
        if (!c.ok) {
            EXPECT_NE(p.errors().find("nesting too deep"), std::string::npos);
            continue;
        }
        // The deepest accepted tree writes, copies, compares and frees.
        const std::string text = str(ConfigStruct::toText(p.root).view());
        // The writer wraps the members in one pair of braces, and the first and last characters
        // are cut to remove it. Parsing the text as "root = {...}" would add a level, and the tree
        // of 256 levels would then be refused at 257.
        Parsed again(text.substr(1, text.size() - 2)); // the members, at the root
        ASSERT_TRUE(again.ok) << again.errors();
        ConfigStruct copy;
        ConfigStruct::assign(copy, again.root);
        EXPECT_TRUE(ConfigStruct::equals(copy, p.root));
    }
}

TEST(ConfigStruct, LookupByDottedPath)
{
    Parsed p("A = {x = 1} T = text");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.text("A.x"), "1");
    EXPECT_EQ(p.root.findPath(v("Missing")), nullptr);
    EXPECT_EQ(p.root.memberCount(), 2) << "a one-name path never adds a member";
    EXPECT_EQ(p.root.findPath(v("T.x")), nullptr) << "the first name must hold a struct";

    // This lookup changes the struct: when the first name holds a struct that lacks the second, a
    // null member is added and returned. Code that only wants to know whether a name exists must
    // allow for that.
    ConfigValue* b = p.root.findPath(v("A.B"));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isNull());
    EXPECT_EQ(show(p, "A"), "{x=1 B=~}") << "a two-name path adds the missing member";

    // Paths reach two levels: the rest after the first dot is one name.
    Parsed q("A = {B = {C = 1}}");
    // The path splits at the first dot only, into "A" and "B.C". The existing C inside B is
    // therefore not reached, and a new null member literally named "B.C" appears in A.
    EXPECT_TRUE(q.root.findPath(v("A.B.C"))->isNull());
    EXPECT_EQ(show(q, "A"), "{B={C=1} B.C=~}");
    EXPECT_NE(q.root.findStruct(v("A")), nullptr);
    // The member "B.C" exists by now but holds null, and findStruct returns null for a value that
    // is not a struct.
    EXPECT_EQ(q.root.findStruct(v("A.B.C")), nullptr);
}

TEST(ConfigStruct, TypedGettersAndSetters)
{
    Parsed p("i = 0x10 o = 010 f = 2.5 b1 = TRUE b2 = off b3 = maybe t = \"hi there\" bad = 12x");
    ASSERT_TRUE(p.ok);
    // The getters write to their destination only when the member is found, so the starting value
    // acts as the default: missing stays 42. The number prefix sets the base, so 0x10 gives 16 and
    // 010 gives 8.
    s32 i = -1, o = -1, missing = 42;
    p.root.getInt(v("i"), i);
    p.root.getInt(v("o"), o);
    p.root.getInt(v("none"), missing);
    EXPECT_EQ(i, 16);
    EXPECT_EQ(o, 8);
    EXPECT_EQ(missing, 42);
    float f = 0;
    p.root.getFloat(v("f"), f);
    EXPECT_EQ(f, 2.5f);
    bool b1 = false, b2 = true, b3 = true;
    p.root.getBool(v("b1"), b1);
    p.root.getBool(v("b2"), b2);
    p.root.getBool(v("b3"), b3);
    EXPECT_TRUE(b1);
    EXPECT_FALSE(b2);
    EXPECT_TRUE(b3) << "an unknown text leaves the destination";

    // "true" and "false" in any case; "1", "0", "on" and "off" exactly.
    struct BoolCase {
        const char* text;
        int result; // 1 true, 0 false, -1 unchanged
    };
    const BoolCase bools[] = {{"true", 1},  {"TRUE", 1}, {"tRuE", 1}, {"1", 1},     {"on", 1},
                              {"false", 0}, {"FALSE", 0}, {"0", 0},   {"off", 0},   {"ON", -1},
                              {"On", -1},   {"OFF", -1},  {"Off", -1}, {"yes", -1}, {"01", -1}};
    for (const BoolCase& c : bools) {
        Parsed one(std::string("b = \"") + c.text + "\"");
        ASSERT_TRUE(one.ok);
        // Both starting values are needed to tell "left alone" from "set": with a single start of
        // false, a text that is ignored would look the same as one read as false.
        for (bool start : {false, true}) {
            bool b = start;
            one.root.getBool(v("b"), b);
            EXPECT_EQ(b, c.result < 0 ? start : c.result == 1) << c.text;
        }
    }
    String t;
    p.root.getText(v("t"), t);
    EXPECT_EQ(str(t.view()), "hi there");
    s32 bad = 0;
    // A malformed number throws, unlike an unknown bool text, which leaves the destination as it
    // was.
    EXPECT_THROW(p.root.getInt(v("bad"), bad), NumberParseException);

    ConfigStruct s;
    // Numbers are stored as text, and large ones take exponent form: 2000000 becomes "2e+06".
    s.setInt(v("small"), 5);
    s.setInt(v("big"), 2000000);
    s.setFloat(v("half"), 0.5f);
    EXPECT_EQ(str(s.find(v("small"))->text()), "5");
    EXPECT_EQ(str(s.find(v("big"))->text()), "2e+06");
    EXPECT_EQ(str(s.find(v("half"))->text()), "0.5");
}

TEST(ConfigValue, ArrayOperations)
{
    ConfigValue a;
    a.setText(v("one"));
    // Turning a text into an array keeps it as the first element.
    a.makeArray();
    EXPECT_EQ(show(a), "[one]");
    // element() grows the array to reach the index, here from 1 to 4 with nulls in between, while
    // elementAt() below returns null when the index is past the end.
    EXPECT_EQ(a.element(3)->kind(), ConfigValue::Null);
    EXPECT_EQ(a.count(), 4);
    a.removeElement(0);
    EXPECT_EQ(show(a), "[~ ~ ~]");
    EXPECT_EQ(a.elementAt(7), nullptr);
    ConfigValue text;
    text.setText(v("t"));
    // On a value that is not an array, index 0 means the value itself, and no array is made.
    EXPECT_EQ(text.element(0), &text);
    ConfigValue copy(a);
    EXPECT_TRUE(ConfigValue::equals(copy, a));
    EXPECT_FALSE(ConfigValue::equals(copy, text));
}

TEST(ConfigWriter, GoldenTextAndRoundTrip)
{
    // Covers the writer's choice between bare and quoted text. Plain and -3 need no quotes; a
    // space, a control character, a quote or a backslash calls for them, and so does the empty
    // text, which would otherwise leave nothing to read as a value.
    Parsed p("name = Plain\n"
             "quoted = \"two words\\n\\x01\\\"\\\\\"\n"
             "empty = \"\"\n"
             "nothing = {}\n"
             "list = [1 [2] {k = v}]\n"
             "s = {inner = {deep = x} n = -3}\n");
    ASSERT_TRUE(p.ok) << p.errors();
    String text = ConfigStruct::toText(p.root);
    EXPECT_EQ(str(text.view()),
              "{\n"
              "    name = Plain\n"
              "    quoted = \"two words\\n\\x01\\\"\\\\\"\n"
              "    empty = \"\"\n"
              "    nothing = {}\n"
              "    list = [\n"
              "        1\n"
              "        [\n"
              "            2\n"
              "        ]\n"
              "        {\n"
              "            k = v\n"
              "        }\n"
              "    ]\n"
              "    s = {\n"
              "        inner = {\n"
              "            deep = x\n"
              "        }\n"
              "        n = -3\n"
              "    }\n"
              "}");

    // The written struct parses back to an equal struct.
    Parsed again("root = " + str(text.view()));
    ASSERT_TRUE(again.ok) << again.errors();
    // The written text is a braced value and not a list of statements, so it was parsed under the
    // name "root" and is fetched from there.
    ConfigStruct* root = again.root.findStruct(v("root"));
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(ConfigStruct::equals(*root, p.root));

    ConfigStruct copy;
    ConfigStruct::assign(copy, p.root);
    EXPECT_TRUE(ConfigStruct::equals(copy, p.root));
    // Changing the copy must not reach the source; if the two shared values, they would still
    // compare equal below.
    copy.member("name")->setText(v("Other"));
    EXPECT_FALSE(ConfigStruct::equals(copy, p.root));
}

TEST(ConfigWriter, EmptyStructRoundTripsAsAnEmptyStruct)
{
    // The writer gives "{" line break "}" for an empty struct and "{}" for
    // null; each reads back as what was written, new or assigned.
    ConfigStruct root;
    // Sets up the two cases that are easily confused: members made into structs with nothing
    // inside, and "none", which is only created and so stays null.
    root.member("empty")->makeStruct();
    root.member("outer")->makeStruct()->member("inner")->makeStruct();
    root.member("none");
    String text = ConfigStruct::toText(root);
    EXPECT_EQ(str(text.view()), "{\n    empty = {\n    }\n    outer = {\n        inner = {\n        }\n    }\n    none = {}\n}");
    Parsed again("root = " + str(text.view()));
    ASSERT_TRUE(again.ok) << again.errors();
    ConfigStruct* back = again.root.findStruct(v("root"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(ConfigStruct::equals(*back, root));
    EXPECT_EQ(show(*again.root.find(v("root"))), "{empty={} outer={inner={}} none=~}");

    // What stands between the braces decides: "{}" with nothing between is null, while a line
    // break or a comment between them gives an empty struct. Either one replaces the earlier 5.
    Parsed assigned("a = 5\na = {\n}\nb = 5\nb = {}\nc = { # nothing\n }");
    ASSERT_TRUE(assigned.ok) << assigned.errors();
    EXPECT_EQ(show(assigned, "a"), "{}");
    EXPECT_EQ(show(assigned, "b"), "~");
    EXPECT_EQ(show(assigned, "c"), "{}");
}

TEST(ConfigParser, ParseFileAndMemberThroughAFileSystem)
{
    const char text[] = "GameVersion = 3\n";
    SimpleMemoryFileSystem fs;
    fs.setStreamSlots(2);
    // The size leaves out the terminating zero that the array carries after the text.
    fs.addFile(v("Config.cfg"), text, static_cast<s32>(sizeof text - 1));

    ConfigParser parser;
    ConfigStruct s;
    EXPECT_TRUE(parser.parseMember(&fs, s, v("Config.cfg")));
    EXPECT_EQ(str(s.findText(v("GameVersion"))), "3");

    ConfigStruct t;
    EXPECT_FALSE(parser.parseFile(&fs, t, v("missing.cfg")));
    // A file that cannot be opened has no line to name, so the message holds just the file name
    // and the reason. The exact match also shows that the successful parse before it left no
    // message.
    EXPECT_EQ(str(parser.errorText()), "missing.cfg: cannot get size of file\n");
}

} // namespace

#include "engine/io/config_game.h"
#include "engine/io/package.h"

#include <climits>
#include <unistd.h>

namespace {

TEST(GameConfig, ReadsTheBuiltPackageThroughTheDefaultFileSystem)
{
    std::string dir = KV_BINARY_DIR;
    KV_NEEDS_GAME_DATA(dir + "/data_steam/game_cfg.qdp");
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    Qd::ConfigStruct config;
    // The result is kept and checked only after the directory is restored. An ASSERT here would
    // return at once and leave later tests running in the wrong directory.
    bool ok = Qd::qdReadGameConfig(config);
    Qd::qdPackageShutdown();
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(str(config.findText(v("Game.GameVersion"))), "1");
    EXPECT_EQ(str(config.findText(v("Display.MinDisplayWidth"))), "1024");
}

} // namespace

// Names are found through the struct's index: a file of many keys parses in
// time linear in its keys (200,000 keys took minutes when each statement
// compared every member before it), every member is found, and statements
// naming a member again still change that one.
TEST(ConfigParser, ManyKeysParseInLinearTime)
{
    constexpr int Keys = 200000;
    std::string text;
    for (int i = 0; i < Keys; ++i)
        text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    // Both statements name existing members, one near the start and one at the end, so the member
    // count stays at Keys. k7 becomes the array [7 8], and k199999 is replaced.
    text += "k7 += 8\nk199999 := last\n";
    // The text is built before the clock starts, so the time covers the parse and not the string
    // building. Comparing each new name with all earlier ones would take about 20 billion
    // comparisons, far beyond the ten seconds allowed.
    const auto start = std::chrono::steady_clock::now();
    Parsed p(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(p.ok) << p.errors();
    EXPECT_LT(seconds, 10.0);
    ASSERT_EQ(p.root.memberCount(), Keys);
    // Steps of 997 sample 201 keys from 0 to 199400 and pass over 7 and 199999, whose values the
    // last two statements changed.
    for (int i = 0; i < Keys; i += 997)
        EXPECT_EQ(p.text(("k" + std::to_string(i)).c_str()), std::to_string(i));
    EXPECT_EQ(p.root.find(v("k7"))->count(), 2);
    EXPECT_EQ(p.text("k199999"), "last");
    EXPECT_EQ(p.root.find(v("k200000")), nullptr);
}

// The index follows every way a struct changes: copies, members added by
// name, unnamed members named afterwards and names changed through a
// writable member, and clearing.
TEST(ConfigStruct, LookupsFollowEveryChange)
{
    ConfigStruct s;
    // Adds m0 to m39 in order, so the member at position 5 is m5, which the renaming below relies
    // on.
    for (int i = 0; i < 40; ++i)
        s.member(v(("m" + std::to_string(i)).c_str()))->setText(v("x"));
    ConfigStruct copy(s);
    EXPECT_NE(copy.find(v("m39")), nullptr);
    EXPECT_EQ(copy.find(v("m40")), nullptr);
    // Two members of one name: the first is found.
    s.appendMember(v("m3")).value.setText(v("second"));
    // appendMember adds without looking for the name, so duplicates are possible, and find has to
    // return the earlier one.
    EXPECT_EQ(str(s.find(v("m3"))->text()), "x");
    // The name is written through the returned reference after the member was added, so the struct
    // gets no call that tells it of the new name. The lookup has to notice it all the same.
    s.appendMember().name = String(v("late"));
    ASSERT_NE(s.find(v("late")), nullptr);
    // Renaming leaves an old name behind as well as a new one: "renamed" must be found, and "m5"
    // must not lead to the member that used to bear it.
    s.memberAt(5).name = String(v("renamed"));
    EXPECT_NE(s.find(v("renamed")), nullptr);
    EXPECT_EQ(s.find(v("m5")), nullptr);
    // Checked again after the renaming, since an index that is rebuilt must still prefer the first
    // of the two m3 members.
    EXPECT_EQ(str(s.find(v("m3"))->text()), "x");
    // The copy already had lookups made on its old names, m5 among them, so assigning must replace
    // those along with the members.
    ConfigStruct::assign(copy, s);
    EXPECT_NE(copy.find(v("renamed")), nullptr);
    EXPECT_EQ(copy.find(v("m5")), nullptr);
    s.clear();
    EXPECT_EQ(s.find(v("m1")), nullptr);
    s.member(v("again"))->setText(v("y"));
    EXPECT_NE(s.find(v("again")), nullptr);
}

// A text from outside the program holds at most its bound of statements
// and values.
TEST(ConfigParser, AnItemBoundRefusesLongerTexts)
{
    ConfigParser parser;
    parser.setFileName(v("member.cfg"));
    parser.setItemLimit(10);
    ConfigStruct root;
    // Statements and values both count towards the limit. Here there are 3 statements and 6
    // values, the array and its elements included, which makes 9 of the 10 allowed.
    EXPECT_TRUE(parser.parseText(root, "a = 1 b = 2 c = [1 2 3]", 23));
    std::string longer;
    for (int i = 0; i < 6; ++i)
        longer += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    EXPECT_FALSE(parser.parseText(root, longer.data(), static_cast<s32>(longer.size())));
    // The three members from the earlier successful parse are gone too: a failed parse empties the
    // struct it was given.
    EXPECT_EQ(root.memberCount(), 0);
    EXPECT_NE(str(parser.errorText()).find("member.cfg:6: more statements and values than this file may hold"),
              std::string::npos)
        << str(parser.errorText());
}
