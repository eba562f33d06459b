// The package tool run as a user would: on small temporary folders, through
// the built program.
#include "engine/io/io_limits.h"
#include "tools/qdpack/qdp_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qd;

namespace {

const std::string Tool = KV_BINARY_DIR "/tools/qdpack";

class QdpackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::access(Tool.c_str(), X_OK), 0) << "build the qdpack target first: " << Tool;
        char tmpl[] = "/tmp/kv_qdpack_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    void writeFile(const std::string& name, const std::string& content)
    {
        std::ofstream(dir + "/" + name, std::ios::binary) << content;
    }
    void writeBytes(const std::string& name, const std::vector<u8>& bytes)
    {
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Runs the tool with arguments (shell words); the exit code, -1 when it
    // did not exit normally. Standard output lands in output.
    int run(const std::string& arguments, const std::string& limit = "")
    {
        const std::string out = dir + "/.stdout";
        const std::string command = limit + "'" + Tool + "' " + arguments + " > '" + out + "' 2> '" + dir + "/.stderr'";
        const int status = std::system(("/bin/sh -c \"" + command + "\"").c_str());
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        output = text.str();
        std::ifstream err(dir + "/.stderr");
        std::stringstream errText;
        errText << err.rdbuf();
        errors = errText.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The member names of a package, from "list".
    std::vector<std::string> members(const std::string& package)
    {
        std::vector<std::string> names;
        if (run("list '" + package + "'") != 0)
            return {"<list failed>"};
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line))
            names.push_back(line.substr(0, line.find('\t')));
        return names;
    }
    bool exists(const std::string& path)
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }

    std::string dir;
    std::string output;
    std::string errors;
};

TEST_F(QdpackTest, MissingInputsAreErrors)
{
    struct Case {
        const char* what;
        std::string arguments;
    };
    const Case cases[] = {
        {"missing folder", "--dir '" + dir + "/nothing'"},
        {"missing file", "'" + dir + "/nothing.txt'"},
        {"missing list", "--list '" + dir + "/nothing.lst'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run("build '" + dir + "/out.qdp' " + c.arguments), 1) << c.what;
        EXPECT_FALSE(exists(dir + "/out.qdp")) << c.what << ": no package is written";
        EXPECT_NE(errors.find("qdpack: cannot read"), std::string::npos) << c.what << ": " << errors;
    }
}

TEST_F(QdpackTest, FolderWalkDoesNotFollowLinksOrPackItsOutput)
{
    ASSERT_EQ(::mkdir((dir + "/src").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir + "/src/sub").c_str(), 0755), 0);
    writeFile("src/a.txt", "A");
    writeFile("src/sub/b.txt", "B");
    ASSERT_EQ(::symlink("..", (dir + "/src/sub/up").c_str()), 0);
    ASSERT_EQ(::symlink(".", (dir + "/src/self").c_str()), 0);
    ASSERT_EQ(::symlink("a.txt", (dir + "/src/alias.txt").c_str()), 0);
    const std::string out = dir + "/src/out.qdp";
    for (int round = 0; round < 2; ++round) {
        // The second round finds the first round's package inside the folder.
        ASSERT_EQ(run("build '" + out + "' --dir '" + dir + "/src'"), 0) << errors;
        EXPECT_NE(errors.find("not following symbolic link"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("packing the output") != std::string::npos, round == 1) << errors;
        EXPECT_EQ(members(out), (std::vector<std::string>{"a.txt", "sub/b.txt"})) << round;
    }
    EXPECT_EQ(run("check '" + out + "'"), 0) << output;
    EXPECT_EQ(run("cat '" + out + "' sub/b.txt"), 0);
    EXPECT_EQ(output, "B");
}

TEST_F(QdpackTest, ARebuildReplacesThePackageWholeUnderItsReaders)
{
    // A reader that opened the old package keeps reading it whole while the
    // package is built again (the new one is renamed over it); no partial
    // file is left beside it.
    writeFile("a.txt", std::string(4096, 'a'));
    const std::string out = dir + "/out.qdp";
    ASSERT_EQ(run("build '" + out + "' '" + dir + "/a.txt'"), 0) << errors;
    std::ifstream old(out, std::ios::binary);
    std::stringstream before;
    before << std::ifstream(out, std::ios::binary).rdbuf();
    writeFile("a.txt", "b");
    ASSERT_EQ(run("build '" + out + "' '" + dir + "/a.txt'"), 0) << errors;
    std::stringstream kept;
    kept << old.rdbuf();
    EXPECT_EQ(kept.str(), before.str());
    EXPECT_FALSE(exists(out + ".part"));
    EXPECT_EQ(run("cat '" + out + "' a.txt"), 0);
    EXPECT_EQ(output, "b");
}

TEST_F(QdpackTest, MemberSizesAreBoundedByTheFile)
{
    // A stored member claiming 1 GiB in a package of a few bytes: check and
    // cat fail without reserving the claim (the run has 512 MiB of address
    // space where no sanitizer needs more).
    QdpMember claim;
    claim.name = "huge";
    claim.memberSize = 1 << 30;
    claim.stored = {'x', 'y'};
    writeBytes("claim.qdp", qdpBuildPackage({claim}, PackageKindChecked));
#if defined(KV_SANITIZED)
    const std::string limit;
#else
    const std::string limit = "ulimit -v 524288; ";
#endif
    EXPECT_EQ(run("check '" + dir + "/claim.qdp'", limit), 1);
    EXPECT_NE(output.find("huge: FAILED"), std::string::npos) << output << errors;
    EXPECT_EQ(run("cat '" + dir + "/claim.qdp' huge", limit), 1);
    EXPECT_NE(errors.find("cannot read member huge"), std::string::npos) << errors;
}

TEST_F(QdpackTest, FastestPackingKeepsEveryMemberReadable)
{
    // A text large enough for several chunks of every kind, a short text
    // and bytes no kind packs: each reads back whole through the reader; the
    // packable ones are compressed (a profile in the flags, checked chunks
    // as asked), the others stored.
    std::string text;
    for (int i = 0; text.size() < 600000; ++i)
        text += "line " + std::to_string(i % 977) + " of the playfield's rubber posts\n";
    std::vector<u8> noise(70000);
    u32 x = 12345;
    for (u8& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<u8>(x >> 24);
    }
    writeFile("big.txt", text);
    std::string small;
    for (int i = 0; i < 6; ++i)
        small += "ballSave = 8\n";
    writeFile("small.cfg", small);
    writeBytes("noise.bin", noise);
    writeFile("one.txt", "x");
    const std::string out = dir + "/out.qdp";
    ASSERT_EQ(run("build '" + out + "' --pack fastest --checked-members '" + dir + "/big.txt' '" + dir +
                  "/small.cfg' '" + dir + "/noise.bin' '" + dir + "/one.txt'"),
              0)
        << errors;
    ASSERT_EQ(run("list '" + out + "'"), 0) << errors;
    std::istringstream lines(output);
    std::map<std::string, unsigned> flags;
    for (std::string line; std::getline(lines, line);)
        flags[line.substr(0, line.find('\t'))] = std::stoul(line.substr(line.rfind('\t') + 1), nullptr, 16);
    EXPECT_NE(flags["big.txt"] & 7u, 0u);
    EXPECT_EQ(flags["big.txt"] & 0x80u, 0x80u);
    EXPECT_NE(flags["small.cfg"] & 7u, 0u);
    EXPECT_EQ(flags["noise.bin"], 0u);
    EXPECT_EQ(flags["one.txt"], 0u);
    EXPECT_EQ(run("check '" + out + "'"), 0) << output;
    const std::pair<const char*, std::string> contents[] = {
        {"big.txt", text},
        {"noise.bin", std::string(noise.begin(), noise.end())},
        {"small.cfg", small},
    };
    for (const auto& [name, content] : contents) {
        EXPECT_EQ(run("cat '" + out + "' " + name), 0) << name;
        EXPECT_TRUE(output == content) << name;
    }
    EXPECT_EQ(run("build '" + out + "' --pack fastest --level 0 '" + dir + "/big.txt'"), 1);
    EXPECT_NE(errors.find("bad level"), std::string::npos) << errors;
}

TEST(QdpWriter, LayoutMustKeepOffsetsWithinTheFormat)
{
    // Offsets are summed in 64 bits; every member must start at or below
    // 0x7FFFFFFF, which readers accept.
    const u64 header = PackageHeaderSizeChecked;
    const u64 limit = 0x7FFFFFFFu;
    struct Case {
        std::vector<u64> sizes;
        bool fits;
    };
    const Case cases[] = {
        {{10, 20}, true},
        {{limit - header - 16}, true},
        {{limit - header - 16, 5}, true},            // the last member starts at the limit
        {{limit - header - 16 + 1, 5}, false},       // one byte past
        {{0x80000000u, 1}, false},                   // a member over 2 GiB
        {{0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 1}, false}, // past 4 GiB: would wrap in 32 bits
        {{1u << 30, 1u << 30, 1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qdpLayoutFits(PackageKindChecked, 16, c.sizes), c.fits) << c.sizes.size() << " members";
    EXPECT_FALSE(qdpLayoutFits(PackageKindPlain, static_cast<u64>(PackageMaxDirectorySize) + 1, {}));
}

} // namespace
