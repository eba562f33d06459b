// The movie writer run as the build runs it: a description with a model, an
// animation and a tree (text nodes included) is written, and the movie it
// writes reads back through the GUI's reader with its paths; descriptions
// with faults are refused with their line and nothing is written.
#include "engine/io/config_parser.h"
#include "gui/framework/movie.h"
#include "gui/framework/resources.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct WriterRun {
    int status = -1;
    std::string output; // standard error and output
};

// Under the build folder, made again by every run.
std::string writerFolder()
{
    static std::string folder = [] {
        const std::string f = std::string(KV_BINARY_DIR) + "/test_moviewrite";
        mkdir(f.c_str(), 0755);
        return f;
    }();
    return folder;
}

// Writes the description beside an effect file it may name, runs the writer
// into a fresh output folder; `options` go before the description.
WriterRun runWriter(const std::string& description, const std::string& outName, const std::string& options = "")
{
    const std::string dir = writerFolder();
    std::ofstream(dir + "/flat.fx") << "float4x4 WorldViewProjection;\ntechnique T0 { pass P0 { } }\n";
    const std::string desc = dir + "/" + outName + ".movie.txt";
    std::ofstream(desc) << description;
    const std::string out = dir + "/" + outName;
    mkdir(out.c_str(), 0755);
    std::remove((out + "/" + outName + ".movie").c_str()); // from an earlier run
    const std::string command = std::string(KV_BINARY_DIR) + "/tools/moviewrite " + options + desc + " " + out + " 2>&1";
    WriterRun r;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        r.output += buf;
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

bool writtenFileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

const char* kWriterModel = R"(model screen.qdm
    material lit flat flat.fx 1 1 1
    mesh back 0
    quad -1 -1 1 1 0
    node root -
    node back root mesh back
    node textbox root rectangle 2 0.5 at 0 0.5 0
    node area root rectangle 1 1
end
anim clips.qda
    length 30
    rate 30
    clip in 0 15
    track 0x200000 1 back
    channel linear_float
    key 0 0
    key 30 1
end
)";

TEST(MovieWriter, WritesAMovieTheReaderReads)
{
    const WriterRun r = runWriter(std::string(kWriterModel) + R"(movie good.movie
Root group
    Screen model File=screen.qdm
        Slide anim File=clips.qda AutoLoop=true
        Back space SpaceName=back RenderPriority=3
        Title text Rectangle=textbox Font=Sans Text=TXT_TITLE Color=0xFF8000
        Area rect Rectangle=area
        Info data Tooltip="a text # with a hash" DMD="PRESS"
end
)",
                                  "good");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string out = writerFolder() + "/good";
    EXPECT_TRUE(writtenFileExists(out + "/screen.qdm"));
    EXPECT_TRUE(writtenFileExists(out + "/clips.qda"));
    std::ifstream in(out + "/good.movie");
    std::stringstream text;
    text << in.rdbuf();
    const std::string movieText = text.str();
    // The text node is written with its font, its text key and its colour in decimal.
    EXPECT_NE(movieText.find("Class = \"cGUIQDStaticTextNode\""), std::string::npos);
    EXPECT_NE(movieText.find("Font = \"Sans\""), std::string::npos);
    EXPECT_NE(movieText.find("Text = \"TXT_TITLE\""), std::string::npos);
    EXPECT_NE(movieText.find("Color = \"16744448\""), std::string::npos);
    EXPECT_NE(movieText.find("AutoLoop = \"1\""), std::string::npos);

    guitest::useDefaultFiles();
    cClassRTIBase::RegisterAll();
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    ASSERT_TRUE(parser.parseText(tree, movieText.data(), static_cast<Qd::s32>(movieText.size())));
    cGUIResourceSet resources;
    cGUIQDMovieRef movie(new cGUIQDMovie());
    movie->LoadTree(tree, nullptr, &resources);
    ASSERT_NE(movie->Root(), nullptr);
    for (const char* path : {"Root.Screen.Slide", "Root.Screen.Back", "Root.Screen.Area", "Root.Screen.Info"})
        EXPECT_NE(movie->FindNode(Qd::qdStringFromText(path)), nullptr) << path;
    // The text node waits for its class (the text objects').
    if (!cClassRTIBase::FindClass(Qd::qdStringFromText("cGUIQDStaticTextNode")))
        EXPECT_EQ(movie->FindNode(Qd::qdStringFromText("Root.Screen.Title")), nullptr);
    else
        EXPECT_NE(movie->FindNode(Qd::qdStringFromText("Root.Screen.Title")), nullptr);
}

TEST(MovieWriter, RefusesFaultyDescriptionsWithTheirLine)
{
    struct Case {
        const char* tree;
        const char* message;
    } cases[] = {
        {"Top group\n", "named Root"},
        {"Root group\n    X nosuchclass\n", "unknown node class nosuchclass"},
        {"Root group\n    S model File=screen.qdm Flie=x\n", "model nodes have no key Flie"},
        {"Root group\n    S model File=other.qdm\n", "neither described here nor extern"},
        {"Root group\n    S model File=screen.qdm\n        P plane Plane=nothere\n", "Plane nothere is no node"},
        {"Root group\n    S model File=screen.qdm\n        R rect Rectangle=back\n", "Rectangle back is no rectangle"},
        {"Root group\n    S model File=screen.qdm\n        C clip Rectangle=area TopLeftFromX=inf\n", "needs a finite number"},
        {"Root group\n    S model File=screen.qdm\n        M material Material=shiny\n", "Material shiny is no material"},
        {"Root group\n    A anim File=clips.qda\n", "stands under a model node"},
        {"Root group\n    A group\n    A group\n", "a second A under Root"},
        {"Root group\n    D data Class=x\n", "may not be named Class"},
        {"Root group\n    V space Hidden=maybe\n", "0 or 1"},
        {"Root group\n    Q data Tip=\"no end\n", "no closing quote"},
        {"Root group\n\tT group\n", "spaces, not tabs"},
        {"Root group\nOther group\n", "a second root"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "bad" + std::to_string(i++);
        const WriterRun r = runWriter(std::string(kWriterModel) + "movie " + name + ".movie\n" + c.tree + "end\n", name);
        EXPECT_EQ(r.status, 1) << c.tree;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.tree << r.output;
        EXPECT_NE(r.output.find(".movie.txt:"), std::string::npos) << r.output; // the file and line
        EXPECT_FALSE(writtenFileExists(writerFolder() + "/" + name + "/" + name + ".movie")) << c.tree;
    }
    // Section faults: no end, an output that leaves the folder, no movie.
    struct Whole {
        const char* description;
        const char* message;
    } wholes[] = {
        {"movie m.movie\nRoot group\n", "has no end"},
        {"movie ../m.movie\nRoot group\nend\n", "plain file name"},
        {"extern model gui.qdm\n", "no movie section"},
        {"model a.qdm\n    node x - nonsense\nend\nmovie m.movie\nRoot group\nend\n", "not written"},
    };
    for (const Whole& w : wholes) {
        const WriterRun r = runWriter(w.description, "whole" + std::to_string(i++));
        EXPECT_EQ(r.status, 1) << w.description;
        EXPECT_NE(r.output.find(w.message), std::string::npos) << w.description << r.output;
    }
}

// An effect not beside the description is read from the shared effect
// folder; one beside it stands in for the shared one of the same name; with
// no folder given a missing effect is refused with its line.
TEST(MovieWriter, ReadsAnEffectFromTheSharedFolderUnlessTheScreenHasItsOwn)
{
    const std::string shared = writerFolder() + "/shared_effects";
    mkdir(shared.c_str(), 0755);
    std::ofstream(shared + "/faded.fx") << "// shared faded\nfloat4x4 WorldViewProjection;\ntechnique T0 { pass P0 { } }\n";
    std::ofstream(shared + "/flat.fx") << "// shared flat\nfloat4x4 WorldViewProjection;\ntechnique T0 { pass P0 { } }\n";
    const std::string description = R"(model screen.qdm
    material lit faded faded.fx 1 1 1
    material lit flat flat.fx 1 1 1
    mesh back 0
    quad -1 -1 1 1 0
    mesh front 1
    quad -1 -1 1 1 0.1
    node root -
    node back root mesh back
    node front root mesh front
end
movie effects.movie
Root group
    Screen model File=screen.qdm
end
)";
    const WriterRun r = runWriter(description, "effects", "--effects " + shared + " ");
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(writerFolder() + "/effects/screen.qdm", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_NE(bytes.str().find("// shared faded"), std::string::npos) << "the shared effect";
    EXPECT_EQ(bytes.str().find("// shared flat"), std::string::npos) << "the screen's own flat.fx stands in for it";

    const WriterRun alone = runWriter(description, "effects_alone");
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.output.find("cannot open"), std::string::npos) << alone.output;
    EXPECT_NE(alone.output.find("faded.fx"), std::string::npos) << alone.output;
    EXPECT_FALSE(writtenFileExists(writerFolder() + "/effects_alone/effects.movie"));

    EXPECT_EQ(runWriter(description, "effects_bad", "--effects ").status, 2) << "a flag without its folder";
}

} // namespace
