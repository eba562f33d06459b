// fontgen: a description's codes and text files become a font the reader
// takes (codes the face lacks left out and named); bad descriptions and
// command lines are refused with a message and a non-zero exit, writing
// nothing.
#include "gui/framework/font_qd.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// These tests run the font generator as a separate process through the shell and judge it by its
// exit status, its stderr text and the files it leaves. A folder object holds one test's input
// files and outputs: a test writes descriptions and text lists into it, runs the tool on them,
// then reads the results back. The successful case passes the produced bytes to the GUI's own font
// reader, so writer and reader are checked against each other.
const std::string kTool = KV_BINARY_DIR "/tools/fontgen";
const std::string kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct ToolRun {
    // The raw result of std::system, a wait status rather than the exit code: on Linux an exit
    // with 1 arrives as 256. Compare it with zero only.
    int status = -1;
    std::string err;
};

// Runs the tool in a fresh folder with these files; stderr is kept.
struct Folder {
    Folder()
    {
        // mkdtemp replaces the X's in place, so this must be a writable array, not a pointer to a
        // literal.
        char pattern[] = "/tmp/fontgen_test_XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Folder() { std::system(("rm -rf '" + dir + "'").c_str()); }
    void write(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the tool starts.
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    ToolRun run(const std::string& args)
    {
        ToolRun r;
        // The arguments reach the shell unquoted, so callers quote their own paths. Each run
        // overwrites "err", leaving only the latest messages.
        r.status = std::system((kTool + " " + args + " 2>'" + dir + "/err'").c_str());
        std::ifstream in(dir + "/err");
        std::stringstream s;
        s << in.rdbuf();
        r.err = s.str();
        return r;
    }
    bool exists(const std::string& name) const { return std::ifstream(dir + "/" + name).good(); }
    std::vector<Qd::u8> bytes(const std::string& name) const
    {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return std::vector<Qd::u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string dir;
};

TEST(FontGenerator, CodesAndTextFilesBecomeAFontTheReaderTakes)
{
    if (!std::ifstream(kFace).good())
        KV_CANNOT_RUN() << kFace << " is not installed (fonts-dejavu-core)";
    Folder f;
    f.write("words.lst", "<UTF-8> a text list\n[KEY]{Grüße – ½}\n");
    // "words.lst" is named without a folder and still has to be found beside the description.
    f.write("face.txt", "# a test face\nsource " + kFace + "\nrange 0x41 0x43\ncode 0x4E00\ntexts words.lst\n");
    const ToolRun r = f.run("build '" + f.dir + "/face.txt' 20 '" + f.dir + "/out.qdf'");
    ASSERT_EQ(r.status, 0) << r.err;
    // DejaVu Sans has no CJK outline: left out and named.
    EXPECT_NE(r.err.find("U+4E00"), std::string::npos) << r.err;
    const std::vector<Qd::u8> bytes = f.bytes("out.qdf");
    GUI::cGUIQDFont font;
    std::string error;
    ASSERT_TRUE(font.LoadBytes(bytes.data(), bytes.size(), error)) << error;
    EXPECT_EQ(font.designSize, 20.0f);
    // 'A' and 'C' show that both ends of the range count. The rest can come only from words.lst,
    // and 'K' and '<' show that its key and its first-line tag contribute codes too.
    for (Qd::u16 c : {Qd::u16('A'), Qd::u16('C'), Qd::u16(0xFC), Qd::u16(0xDF), Qd::u16(0x2013), Qd::u16(0xBD),
                      Qd::u16('K'), Qd::u16('<')})
        EXPECT_TRUE(font.HasGlyph(c)) << c;
    // One past the range, and in none of the words.
    EXPECT_FALSE(font.HasGlyph('D'));
    EXPECT_FALSE(font.HasGlyph(0x4E00));
    // The first glyph is '?', the fallback.
    EXPECT_EQ(&font.GetGlyph('D'), &font.GetGlyph('?'));
    EXPECT_GT(font.GetGlyph('?').advance, 0.0f);
    // Power-of-two image sides.
    EXPECT_EQ(static_cast<int>(font.imageWidth) & (static_cast<int>(font.imageWidth) - 1), 0);
    // n & (n - 1) clears the lowest set bit, so only a power of two gives 0: 256 & 255 is 0, but
    // 384 & 383 is 256.
    EXPECT_EQ(static_cast<int>(font.imageHeight) & (static_cast<int>(font.imageHeight) - 1), 0);
    // The same description gives the same bytes.
    ASSERT_EQ(f.run("build '" + f.dir + "/face.txt' 20 '" + f.dir + "/again.qdf'").status, 0);
    EXPECT_EQ(f.bytes("again.qdf"), bytes);
}

TEST(FontGenerator, BadDescriptionsAndCommandLinesAreRefused)
{
    Folder f;
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
    f.write("bad.lst", std::string("\xC3\x28 not UTF-8"));
    // 0xE2 opens a three-byte sequence and the file ends after its second byte.
    f.write("cut.lst", std::string("abc\xE2\x82"));
    const struct {
        const char* what;
        std::string description;
        std::string message;
    } cases[] = {
        {"no source", "range 0x41 0x42\n", "no source font"},
        {"unknown statement", "source " + kFace + "\nglyphs A\n", "unknown statement"},
        {"reversed range", "source " + kFace + "\nrange 0x42 0x41\n", "range FIRST LAST"},
        {"code past 16 bits", "source " + kFace + "\ncode 0x10000\n", "code C"},
        {"trailing word", "source " + kFace + "\ncode 0x41 0x42\n", "unexpected"},
        {"missing text file", "source " + kFace + "\ntexts none.lst\n", "cannot open"},
        {"text not UTF-8", "source " + kFace + "\ntexts bad.lst\n", "not UTF-8"},
        {"text cut in a sequence", "source " + kFace + "\ntexts cut.lst\n", "cut by the end"},
        {"source not a font", "source bad.lst\ncode 0x41\n", "not a readable outline font"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.write("d.txt", c.description);
        const ToolRun r = f.run("build '" + f.dir + "/d.txt' 16 '" + f.dir + "/out.qdf'");
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Every case names the same output file, so one left by an earlier case would fail here as
        // well.
        EXPECT_FALSE(f.exists("out.qdf"));
    }
    f.write("d.txt", "source " + kFace + "\n");
    // Only the status is checked for these; the empty string runs the tool with no arguments.
    for (const char* args : {"", "build", "build d.txt", "build d.txt 3 out.qdf", "build d.txt 257 out.qdf",
                             "build d.txt 16x out.qdf", "print d.txt"}) {
        SCOPED_TRACE(args);
        EXPECT_NE(f.run(args).status, 0);
    }
    EXPECT_FALSE(f.exists("out.qdf"));
}

} // namespace
