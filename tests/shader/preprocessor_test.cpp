/*
 * Sends shader sources through the preprocessor and compares the text that comes out. The helper
 * run parses a source into a tree, can strip its comments, settles the conditionals on each target
 * macro in turn, simplifies the tree and prints it. Where there is nothing to settle, the text has
 * to come back as it went in, apart from the line ends of directives. The error tests call
 * Node::parse directly and compare the message, source name and line number included.
 */
#include "engine/core/exception.h"
#include "engine/shaders/preprocessor.h"

#include <gtest/gtest.h>

#include <string>

namespace Qd {
namespace {

using Node = PreprocessorNode;

PureString view(const std::string& s) { return PureString(s.data(), static_cast<s32>(s.size())); }

// run settles conditionals on these names only; others, such as OTHER or MINE in the cases below,
// have to stay in the text.
const char* const kTargets[] = {"QD_XBOX360", "QD_WIIU", "QD_D3D11", "QD_GLSL",
                                "QD_CgQdMaterial", "QD_PS3", "QD_PSP2", "QD_CTR"};

// The defaults take every target macro as undefined and keep the line count. Tests set single
// members by designated initialisers, which must follow the order of declaration, so moving a
// member can break them.
struct Steps {
    bool strip = false;
    // Keeps the line feeds that lie inside a block comment or end a line comment. Without it each
    // comment becomes a single blank.
    bool stripKeep = false;
    const char* defined = nullptr; // one target macro resolved as defined
    bool keepLines = true;
    bool resolve = true;
};

// A failed parse is reported but does not stop the function; the later steps then work on whatever
// the tree holds.
std::string run(const std::string& source, Steps steps = {})
{
    Node root;
    ShaderParseContext ctx(PureString("src", 3), 0);
    EXPECT_TRUE(Node::parse(root, view(source), ctx)) << ctx.errorText();
    if (steps.strip)
        Node::stripComments(root, steps.stripKeep);
    if (steps.resolve)
        for (const char* m : kTargets) {
            // At most one pass gets true: with defined set to "QD_PS3", the other seven names are
            // still resolved as undefined.
            const bool def = steps.defined && std::string(steps.defined) == m;
            Node::resolveMacro(root, def, steps.keepLines, PureString(m, static_cast<s32>(std::strlen(m))));
        }
    Node::simplify(root);
    String out;
    Node::printToText(root, out);
    return std::string(out.data ? out.data : "", static_cast<size_t>(out.length));
}

s32 lines(const std::string& s)
{
    s32 n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

TEST(Preprocessor, PrintsAnUnchangedTreeBack)
{
    // Several cases only look like directives or comments: #iffy starts like #if, and one string
    // holds an #ifdef while another holds two slashes. Others pair a directive word with a second
    // one as its parameter, or end without a line feed.
    const std::string cases[] = {
        "",
        "float4 a;\nfloat4 b; // tail\n/* block\n comment */ float c;\n",
        "#define X 1 // keeps\n#undef X\n#pragma once\n#warning w\n#error e\n",
        "#if defined(QD_PS3)\na\n#elif 1\nb\n#else\nc\n#endif\n",
        "#ifdef OTHER\na\n#else // other\nb\n#endif tail\n",
        "char* s = \"a // not a comment\";\n\"multi\nline #ifdef string\" x\n",
        "#line 10 \"a.fx\"\nx\n",
        "  #iffy\n#include \"x\"\nno newline at the end",
        "/* c */#define Y 2\n",
        "#undef #warning w\n#ifdef #ifdef X\n#else #endif\n#endif\n",
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(run(c, {.resolve = false}), c);
        EXPECT_EQ(run(c), c); // nothing resolvable in them
    }
}

TEST(Preprocessor, DirectiveLinesEndInOneLineFeed)
{
    // The carriage return goes only from the directive lines; the text line "a\r\n" keeps its own.
    EXPECT_EQ(run("#define X 1\r\n#ifdef Y\r\na\r\n#endif\r\n", {.resolve = false}),
              "#define X 1\n#ifdef Y\na\r\n#endif\n");
}

struct ResolveCase {
    const char* name;
    std::string source;
    Steps steps;
    std::string expected;
};

TEST(Preprocessor, ResolvesTargetConditionals)
{
    const ResolveCase cases[] = {
        {"ifdef without else, undefined, keeping lines", "a\n#ifdef QD_PS3\nb\nc\n#endif\nd\n", {},
         "a\n\n\n\n\nd\n"},
        {"ifndef with else, undefined", "#ifndef QD_PS3\nkeep\n#else\ndrop\n#endif\n", {}, "\nkeep\n\n\n\n"},
        {"ifdef defined keeps the first block", "#ifdef QD_PS3\nkeep\n#else\ndrop\n#endif\n",
         {.defined = "QD_PS3"}, "\nkeep\n\n\n\n"},
        {"ifdef defined without keeping lines", "#ifdef QD_PS3\nkeep\n#else\ndrop\n#endif\nx\n",
         {.defined = "QD_PS3", .keepLines = false}, "keep\nx\n"},
        {"undefined without else, without keeping lines", "a\n#ifdef QD_PS3\nb\n#endif\nc\n",
         {.keepLines = false}, "a\nc\n"},
        {"condition with blanks and a comment", "#ifdef   QD_PS3 /* c */ \nb\n#endif\n", {}, "\n\n\n"},
        {"expression conditionals are never resolved", "#if defined(QD_PS3)\nb\n#endif\n", {},
         "#if defined(QD_PS3)\nb\n#endif\n"},
        {"other macros stay", "#ifdef MINE\nb\n#endif\n", {}, "#ifdef MINE\nb\n#endif\n"},
        {"nested conditionals on the same name", "#ifndef QD_PS3\n#ifdef QD_PS3\nx\n#endif\ny\n#endif\n", {},
         "\n\n\n\ny\n\n"},
        {"a #line in a removed block stays", "#ifdef QD_PS3\n#line 7\nx\n#endif\n", {}, "\n#line 7\n\n\n"},
        {"a skipped first branch before #elif stays", "#ifdef QD_PS3\na\n#elif OTHER\nb\n#endif\n", {},
         "#ifdef QD_PS3\na\n#elif OTHER\nb\n#endif\n"},
        {"a chosen first branch drops the #elif", "#ifndef QD_PS3\na\n#elif OTHER\nb\n#endif\n", {},
         "\na\n\n\n\n"},
        {"define inside a removed block keeps its line", "#ifdef QD_CTR\n#define Z 1\n#endif\nz\n", {},
         "\n\n\nz\n"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = run(c.source, c.steps);
        EXPECT_EQ(out, c.expected);
        // Line numbers in later messages fit the source only if no line feed is lost or added, so
        // the count is checked apart from the text.
        if (c.steps.keepLines) {
            EXPECT_EQ(lines(out), lines(c.source));
        }
    }
}

TEST(Preprocessor, StripsCommentsButNotInsideDirectives)
{
    // The comment behind #define belongs to the directive and stays. The last comment takes its
    // line feed with it, so the result ends in a blank and not in a new line.
    EXPECT_EQ(run("#define X 1 // keeps\na /* one */ b // two\n", {.strip = true, .resolve = false}),
              "#define X 1 // keeps\na   b  ");
    EXPECT_EQ(run("a /* x\ny */ b // c\nd\n", {.strip = true, .stripKeep = true, .resolve = false}),
              "a \n b \nd\n");
}

struct ErrorCase {
    const char* source;
    const char* message;
};

TEST(Preprocessor, ReportsErrorsByteExact)
{
    // Each message starts with the source name and the line reached. A #line directive changes
    // both, as the last case shows.
    const ErrorCase cases[] = {
        {"a\n#ifdef", "src:2: parameter expected\n"},
        {"#ifdef\n", "src:1: parameter expected\n"},
        {"#ifdef \n", "src:1: parameter expected\n"},
        {"#define\nx\n", "src:1: parameter expected\n"},
        {"#pragma\n", "src:1: parameter expected\n"},
        {"#ifdef X\n#elif\n#endif\n", "src:2: parameter expected\n"},
        {"#ifdef X\na\n", "src:2: error\n"},
        {"#ifdef X\n#else\n#else\n#endif\n", "src:3: error\n"},
        {"#ifdef X\n#else\n#elif Y\n#endif\n", "src:3: error\n"},
        {"#endif\n", "src:1: error\n"},
        {"a\n#else\n", "src:2: error\n"},
        {"#elif X\n", "src:1: error\n"},
        {"#line 40 \"a.fx\"\n#ifdef\n", "a.fx:41: parameter expected\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.source);
        Node root;
        ShaderParseContext ctx(PureString("src", 3), 0);
        EXPECT_FALSE(Node::parse(root, PureString(c.source, static_cast<s32>(std::strlen(c.source))), ctx));
        EXPECT_EQ(ctx.errorText(), c.message);
    }
}

// A bad number leaves parse as an exception, not as false with an error text, so a caller has to
// be ready for both.
TEST(Preprocessor, LineWithoutANumberThrows)
{
    Node root;
    ShaderParseContext ctx;
    const std::string s = "#line x\n";
    EXPECT_THROW(Node::parse(root, view(s), ctx), NumberParseException);
}

// The source has one #ifdef per line, so the first one beyond the limit stands on line kMaxNesting
// + 1, and the message must name that line. Parsing has to stop there and not descend through all
// 100,000.
TEST(Preprocessor, DeepNestingIsRefusedNotOverflowed)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "#ifdef A\n";
    Node root;
    ShaderParseContext ctx(PureString("src", 3), 0);
    EXPECT_FALSE(Node::parse(root, view(deep), ctx));
    EXPECT_EQ(ctx.errorText(), "src:" + std::to_string(Node::kMaxNesting + 1) + ": error\n");

    // Fifty closed levels are within the limit, and A is not a target macro, so the text must come
    // back unchanged.
    std::string ok;
    for (int i = 0; i < 50; ++i)
        ok += "#ifdef A\n";
    for (int i = 0; i < 50; ++i)
        ok += "#endif\n";
    EXPECT_EQ(run(ok), ok);
}

} // namespace
} // namespace Qd
