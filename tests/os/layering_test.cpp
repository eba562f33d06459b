// The operating-system layer is the bottom of the build: no file under os/
// includes anything from the layers above it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(OsLayering, IncludesNothingFromAbove)
{
    const std::filesystem::path root = std::filesystem::path(KV_SOURCE_DIR) / "os";
    ASSERT_TRUE(std::filesystem::is_directory(root));
    const std::vector<std::string> above = {"engine/", "logic/", "physics/", "table/", "game/", "gui/",
                                            "platform/", "app/", "tools/"};
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
            continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            // The search for a layer starts at the directive and demands the opening quote right
            // before the layer's name. An include of "engine/io/x.h" therefore fails the test,
            // while "os/engine/x.h" passes, as does a system header in angle brackets.
            const size_t at = line.find("#include");
            if (at == std::string::npos)
                continue;
            for (const std::string& layer : above)
                EXPECT_EQ(line.find("\"" + layer, at), std::string::npos)
                    << entry.path().string() << ":" << number << ": " << line;
        }
    }
    // A walk that finds no sources would check nothing and still pass, so the test also wants at
    // least eleven files.
    EXPECT_GT(files, 10);
}

} // namespace
