/*
 * Checks how a marked block of a shader source becomes program code. qdAssembleSource cuts out the
 * named block and blanks the rest. A vertex block then goes through an external assembler and
 * linker, run by qdRunTool, while a fragment block is parsed in the process into byte streams.
 * Shell scripts written to a temporary folder stand in for the two tools, so the tests need a
 * POSIX shell.
 */
#include "engine/shaders/ctr_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace Qd {
namespace {

namespace fs = std::filesystem;

// The view points into `s` and doesn't own it, so the string must outlive its use.
PureString view(const std::string& s) { return PureString(s.data(), static_cast<s32>(s.size())); }

// A scratch folder whose tools are small shell scripts.
class ToolFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be a writable array, since mkdtemp replaces the X characters in place.
        char name[] = "/tmp/kv_ctr_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        // The slash at the end is needed because file names are simply appended to this folder.
        m_dir = std::string(name) + "/";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string tool(const std::string& name, const std::string& body)
    {
        const std::string path = m_dir + name;
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is run. Writing the same name again replaces the tool.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream f(m_dir + name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return fs::exists(m_dir + name); }

    std::string m_dir;
};

TEST_F(ToolFolder, RunToolTellsFailuresApart)
{
    const std::string out = m_dir + "out.bin";
    std::string text;
    // Exit code 1 with the file left: false, only the tool's own text.
    const std::string failing = tool("fail", "echo \"fails on $1\"\ntouch \"$2\"\nexit 1\n");
    EXPECT_FALSE(qdRunTool(failing, {"x.vsh", out}, out, text));
    EXPECT_EQ(text, "fails on x.vsh\n");
    // Exit code 0 without the file (a stale one is deleted first).
    std::ofstream(out) << "stale";
    // Writes to the error stream, to show that this output is collected as well.
    const std::string lazy = tool("lazy", "echo done >&2\n");
    text.clear();
    EXPECT_FALSE(qdRunTool(lazy, {}, out, text));
    EXPECT_EQ(text, "done\n" + lazy + ": " + out + " doesn't exist");
    // A missing executable.
    text.clear();
    EXPECT_FALSE(qdRunTool(m_dir + "absent.exe", {"a", "-Ob"}, out, text));
    EXPECT_EQ(text, "cannot exec " + m_dir + "absent.exe a -Ob");
    // Arguments reach the tool as they stand: nothing runs them as commands.
    const std::string echo = tool("echo", "printf '%s|' \"$@\"\ntouch \"$2\"\n");
    text.clear();
    const std::string hostile = "a; touch " + m_dir + "pwned $(touch " + m_dir + "pwned2)";
    EXPECT_TRUE(qdRunTool(echo, {hostile, out}, out, text));
    EXPECT_EQ(text, hostile + "|" + out + "|");
    EXPECT_FALSE(exists("pwned"));
    EXPECT_FALSE(exists("pwned2"));
}

TEST(CtrSource, AssembleKeepsLineNumbers)
{
    // The #line directive yields no output line, while markers and lines outside the wanted block
    // yield empty ones. That leaves nine lines, with "mov o0, v0" on the third for "vs". An empty
    // name picks the text outside the blocks, and the carriage return is dropped.
    const std::string src = "float a;\r\n#line 7\n// QDBEGIN  vs \t\nmov o0, v0\nmov o1, v1\n// QDEND\n"
                            "// QDBEGIN ps\ncombiner\n// QDEND\ntail";
    EXPECT_EQ(qdAssembleSource(view(src), view("vs")), "\n\nmov o0, v0\nmov o1, v1\n\n\n\n\n\n");
    EXPECT_EQ(qdAssembleSource(view(src), view("ps")), "\n\n\n\n\n\ncombiner\n\n\n");
    EXPECT_EQ(qdAssembleSource(view(src), view("")), "float a;\n\n\n\n\n\n\n\ntail\n");
}

TEST_F(ToolFolder, VertexProgramGoesThroughAssemblerAndLinker)
{
    // `${2#-O}` strips the -O prefix from the output argument. The assembler copies its input and
    // the linker puts "BIN:" in front, so the final code proves that each step read the previous
    // one's output.
    tool("ctr_VertexShaderAssembler32.exe",
         "echo \"assembling $1\"\necho \"x.vsh: 0 error, 0 warning\"\ncp \"$1\" \"${2#-O}\"\n");
    tool("ctr_VertexShaderLinker32.exe", "printf 'linked: 0 error, 0 warning\\r\\n'\n"
                                         "(printf 'BIN:'; cat \"$1\") > \"${2#-O}\"\n");
    const std::string src = "// QDBEGIN vs\nmov o0, v0\n// QDEND\n// QDBEGIN ps\nx\n// QDEND\n";
    std::string messages = "old";
    std::vector<u8> code;
    qdCompileProgramCtr(messages, view(src), view("vs"), false, code, m_dir);
    // The old text is replaced, and the "0 error, 0 warning" lines are left out on success, even
    // with a carriage return. After a failure they stay.
    EXPECT_EQ(messages, "assembling " + m_dir + "tmp_ctr_vs.vsh\n");
    const std::string want = "BIN:\nmov o0, v0\n\n\n\n\n";
    EXPECT_EQ(std::string(code.begin(), code.end()), want);
    EXPECT_EQ(read("tmp_ctr_vs.vsh"), "\nmov o0, v0\n\n\n\n\n");

    // A failing linker: its text stands, the code is kept.
    tool("ctr_VertexShaderLinker32.exe", "echo 'error: bad'\nexit 2\n");
    qdCompileProgramCtr(messages, view(src), view("vs"), false, code, m_dir);
    // The first run did produce the .bin file, so this message also shows that the stale output
    // was deleted.
    EXPECT_EQ(messages, "assembling " + m_dir + "tmp_ctr_vs.vsh\nx.vsh: 0 error, 0 warning\nerror: bad\n" +
                            m_dir + "ctr_VertexShaderLinker32.exe: " + m_dir + "tmp_ctr_vs.bin doesn't exist");
    EXPECT_EQ(std::string(code.begin(), code.end()), want);
}

TEST(CtrProgram, FragmentStageIsThreeCountedStreams)
{
    const std::string src = "// QDBEGIN fs\ncombiner.bufferColorA = 255\ntexture.unit1.lodBias = 2\n"
                            "light.layerConfig = CONFIG7\n// QDEND\n";
    std::string messages;
    std::vector<u8> code;
    // The folder doesn't exist, so success means that no tool was needed.
    qdCompileProgramCtr(messages, view(src), view("fs"), true, code, "/nonexistent/");
    EXPECT_EQ(messages, "");
    // Each stream starts with its size in two bytes, low byte first: 2 for the combiner, 2 for the
    // light, 3 for the texture. The light comes before the texture whatever the source order, and
    // the total is 13 bytes.
    EXPECT_EQ(code, (std::vector<u8>{2, 0, 196, 255, 2, 0, 12, 8, 3, 0, 22, 32, 0}));
    // A parse error keeps the code and reports the source's own line.
    const std::string bad = "\n// QDBEGIN fs\ncombiner.nothing = 1\n// QDEND\n";
    qdCompileProgramCtr(messages, view(bad), view("fs"), true, code, "/nonexistent/");
    EXPECT_NE(messages.find("line 3"), std::string::npos) << messages;
    EXPECT_EQ(code.size(), 13u);
}

} // namespace
} // namespace Qd
