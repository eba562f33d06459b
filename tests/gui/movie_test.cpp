// Movies read from configuration text: the node tree under "Root", path
// lookup, the reader's refusals and bounds, references and cloning.
#include "engine/io/config_parser.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/resources.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Qd::PureString;

namespace {

PureString movieView(const std::string& s) { return PureString(s.data(), static_cast<Qd::s32>(s.size())); }

struct MovieText {
    explicit MovieText(const std::string& text)
    {
        guitest::useDefaultFiles();
        cClassRTIBase::RegisterAll();
        Qd::ConfigParser parser;
        EXPECT_TRUE(parser.parseText(tree, text.data(), static_cast<Qd::s32>(text.size())));
        // The language has no unnamed member: "Anon" under Root loses its name.
        if (Qd::ConfigStruct* root = tree.findStruct(Qd::qdStringFromText("Root")))
            for (Qd::s32 i = 0; i < root->memberCount(); ++i)
                if (root->memberAt(i).name.view().length == 4 && std::memcmp(root->memberAt(i).name.data, "Anon", 4) == 0)
                    root->memberAt(i).name = Qd::String();
        ref = new cGUIQDMovie();
        ref->LoadTree(tree, nullptr, &resources);
    }
    cGUIQDMovieNode* find(const std::string& path) { return ref->FindNode(movieView(path)); }
    std::string nameOf(const std::string& path)
    {
        cGUIQDMovieNode* n = find(path);
        if (!n)
            return "(none)";
        PureString v = n->Name();
        return v.data ? std::string(v.data, static_cast<size_t>(v.length)) : std::string();
    }
    bool refused(const std::string& part) const
    {
        for (const std::string& r : ref->Refusals())
            if (r.find(part) != std::string::npos)
                return true;
        return false;
    }

    Qd::ConfigStruct tree;
    cGUIResourceSet resources;
    cGUIQDMovieRef ref;
};

const char* kMovieTree = R"(
Root = {
    Class = "cGUIQDGroupNode"
    A = { Class = "cGUIQDGroupNode" B = { Class = "cGUIDummyLinkNode" } }
    Buttons = { Class = "cGUIQDGroupNode" Restart = { Class = "cGUIQDRectangleAreaNode" Rectangle = "r" } }
    Anon = { Class = "cGUIQDGroupNode" X = { Class = "cGUIQDDataNode" Tooltip = "hello" DMD = "PRESS" } }
}
)";

TEST(MoviePaths, LookupFollowsTheNameRules)
{
    MovieText m(kMovieTree);
    ASSERT_NE(m.ref->Root(), nullptr);
    // A second member of one name replaces the first in the language, so the
    // first of two children named A (the one without B) is put in by hand.
    auto* first = new cGUIQDGroupNode();
    first->name.assign("A", 1);
    m.ref->Root()->children.insert(m.ref->Root()->children.begin(), first);
    struct Case {
        const char* path;
        const char* found; // "(none)" for null
    } cases[] = {
        {"Root", "Root"},
        {"Root.", "(none)"},         // shorter than name + 2
        {"Rootx.A", "(none)"},       // the name continues without a '.'
        {"Root.A.B", "B"},           // found under the second A when the first has none
        {"Root.Button", "(none)"},   // a prefix of Buttons is not Buttons
        {"Root.Buttons.Restart", "Restart"},
        {"Root..X", "X"},            // through the unnamed child
        {"Root.X", "(none)"},        // an unnamed node never matches a named element
        {"root", "(none)"},          // case matters
        {"", "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.nameOf(c.path), c.found) << c.path;
    EXPECT_EQ(m.ref->Root()->FindNode(PureString()), nullptr); // a null path matches only an empty name
    // A path past the bound names nothing, even when its start would match.
    std::string longPath = "Root.A";
    while (longPath.size() <= static_cast<size_t>(cGUIQDMovieNode::kMaxPath))
        longPath += ".A";
    EXPECT_EQ(m.find(longPath), nullptr);
}

// The components' lookup of their own nodes: the first child that answers,
// a plain name only among the children.
TEST(MoviePaths, AChildLookupTakesTheFirstChildThatAnswers)
{
    MovieText m(kMovieTree);
    cGUIQDMovieNode* root = m.ref->Root();
    ASSERT_NE(root, nullptr);
    auto* first = new cGUIQDGroupNode();
    first->name.assign("A", 1);
    root->children.insert(root->children.begin(), first);
    const struct {
        const char* name;
        cGUIQDMovieNode* found;
    } cases[] = {
        {"A", first},                // the first of two so named
        {"A.B", m.find("Root.A.B")}, // a dotted path goes on below the child
        {"Restart", nullptr},        // a grandchild does not answer a plain name
        {"Root", nullptr},           // nor does the node itself
        {"a", nullptr},              // case matters
    };
    for (const auto& c : cases)
        EXPECT_EQ(guiFindChild(root, c.name), c.found) << c.name;
    EXPECT_EQ(guiFindChild(nullptr, "A"), nullptr);
    EXPECT_EQ(guiFindChild(root, static_cast<const char*>(nullptr)), nullptr);
}

TEST(MoviePaths, NodesHaveTheirKindsAndFlags)
{
    MovieText m(kMovieTree);
    cGUIQDMovieNode* root = m.ref->Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, cGUIQDMovieNode::kGroupKind);
    EXPECT_EQ(root->flags, cGUIQDMovieNode::kShown | cGUIQDMovieNode::kWantsUpdate);
    EXPECT_EQ(root->children.size(), 3u);
    EXPECT_EQ(m.find("Root.Buttons.Restart")->kind, cGUIQDMovieNode::kRectangleAreaKind);
    EXPECT_EQ(m.find("Root.Buttons.Restart")->flags, cGUIQDMovieNode::kShown);
    auto* data = static_cast<cGUIQDDataNode*>(m.find("Root..X"));
    ASSERT_EQ(data->kind, cGUIQDMovieNode::kDataKind);
    PureString tip = data->MemberText(Qd::qdStringFromText("Tooltip"));
    EXPECT_EQ(std::string(tip.data, static_cast<size_t>(tip.length)), "hello");
    EXPECT_TRUE(data->children.empty()); // a data node keeps its members as a value
    EXPECT_FALSE(m.ref->linkedRoot);
}

TEST(MovieRead, RefusesWhatIsNotAMovieNode)
{
    // A struct member that makes no movie node, or no object, is no child.
    MovieText m(R"(
Root = {
    Class = "cGUIQDGroupNode"
    W = { Class = "Widget" }
    U = { Class = "cNoSuchClass" }
    Abstract = { Class = "cGUIQDMovieNode" }
    Ok = { Class = "cGUIQDGroupNode" }
    Plain = 3
}
)");
    ASSERT_NE(m.ref->Root(), nullptr);
    ASSERT_EQ(m.ref->Root()->children.size(), 1u);
    EXPECT_NE(m.find("Root.Ok"), nullptr);
    EXPECT_TRUE(m.refused("is not a movie node"));
    EXPECT_TRUE(m.refused("unknown class"));
    EXPECT_TRUE(m.refused("abstract class"));
    EXPECT_TRUE(guitest::Arena::live().empty()); // the refused widget was freed
}

TEST(MovieRead, ADataNodeFromATemplateKeepsAValue)
{
    // Reached through a template, the data node's value reader keeps the
    // template's value (the node's own member then replaces it).
    MovieText m(R"(
Templates = { T = { Class = "cGUIQDDataNode" Tooltip = "from the template" } }
Root = { Class = "cGUIQDGroupNode" D = { Template = "T" DMD = "OWN" } }
)");
    auto* data = static_cast<cGUIQDDataNode*>(m.find("Root.D"));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->kind, cGUIQDMovieNode::kDataKind);
    PureString own = data->MemberText(Qd::qdStringFromText("DMD"));
    EXPECT_EQ(std::string(own.data, static_cast<size_t>(own.length)), "OWN");
}

TEST(MovieRead, AMovieWithoutARootIsEmpty)
{
    for (const char* text : {"Other = { Class = \"cGUIQDGroupNode\" }\n", "Root = { Class = \"Widget\" }\n", ""}) {
        MovieText m(text);
        EXPECT_EQ(m.ref->Root(), nullptr) << text;
        // An empty movie activates, updates and deactivates as nothing.
        m.ref->Activate();
        m.ref->Update(0.1f);
        m.ref->Deactivate();
        EXPECT_TRUE(guitest::Arena::live().empty());
    }
}

TEST(MovieRead, BoundsDepthChildrenAndNonFiniteValues)
{
    // Nesting past what the reader's 256-character scope names hold is
    // refused below the bound.
    std::string deep = "Root = { Class = \"cGUIQDGroupNode\" ";
    for (int i = 0; i < 130; ++i)
        deep += "N = { Class = \"cGUIQDGroupNode\" ";
    for (int i = 0; i < 131; ++i)
        deep += "} ";
    MovieText d(deep);
    ASSERT_NE(d.ref->Root(), nullptr);
    EXPECT_LE(d.ref->Root()->CountNodes(), cGUIQDMovieNode::kMaxChildren);
    EXPECT_TRUE(d.refused("scope name longer than 256 characters"));

    // Children of one node past the bound are refused.
    std::string wide = "Root = { Class = \"cGUIQDGroupNode\" ";
    for (int i = 0; i < cGUIQDMovieNode::kMaxChildren + 5; ++i)
        wide += "C" + std::to_string(i) + " = { Class = \"cGUIDummyLinkNode\" } ";
    wide += "}";
    MovieText w(wide);
    ASSERT_NE(w.ref->Root(), nullptr);
    EXPECT_EQ(w.ref->Root()->children.size(), static_cast<size_t>(cGUIQDMovieNode::kMaxChildren));
    EXPECT_TRUE(w.refused("more than 1024 children"));

    // More nodes than a movie holds: the movie is empty.
    std::string many = "Root = { Class = \"cGUIQDGroupNode\" ";
    for (int g = 0; g < 9; ++g) {
        many += "G" + std::to_string(g) + " = { Class = \"cGUIQDGroupNode\" ";
        for (int i = 0; i < 1000; ++i)
            many += "C" + std::to_string(i) + " = { Class = \"cGUIDummyLinkNode\" } ";
        many += "} ";
    }
    many += "}";
    MovieText n(many);
    EXPECT_EQ(n.ref->Root(), nullptr);

    // A clip band value that is not a finite number is refused; the default stays.
    MovieText f(R"(
Root = { Class = "cGUIQDGroupNode"
    Clip = { Class = "cGUIQDClipAreaNode" TopLeftFromX = "nan" TopLeftFromY = "inf" TopLeftToX = "0.25" }
}
)");
    auto* clip = static_cast<cGUIQDClipAreaNode*>(f.find("Root.Clip"));
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->band[0], -0.05f);
    EXPECT_FLOAT_EQ(clip->band[1], -0.05f);
    EXPECT_FLOAT_EQ(clip->band[2], 0.25f);
    EXPECT_TRUE(f.refused("nan"));
}

TEST(MovieRefs, CountedReferencesAndClones)
{
    MovieText m(kMovieTree);
    cGUIQDMovie* movie = m.ref.Get();
    EXPECT_EQ(movie->referenceCount, 1);
    {
        cGUIQDMovieNodeOwner owner;
        owner.BindPath(movie, Qd::qdStringFromText("Root.Buttons"));
        EXPECT_TRUE(owner.IsBound());
        EXPECT_EQ(movie->referenceCount, 2);
        EXPECT_NE(owner.FindChild(Qd::qdStringFromText("Restart")), nullptr);
        EXPECT_EQ(owner.FindChild(Qd::qdStringFromText("Buttons")), nullptr);
        owner.movie = owner.movie; // self-assignment keeps the count
        EXPECT_EQ(movie->referenceCount, 2);
        cGUIQDMovieNodeOwner missing;
        missing.BindPath(movie, Qd::qdStringFromText("Root.Nothing"));
        EXPECT_FALSE(missing.IsBound());
    }
    EXPECT_EQ(movie->referenceCount, 1);

    cGUIQDMovieRef clone(movie->Clone());
    EXPECT_FALSE(clone->active);
    EXPECT_EQ(clone->resources, movie->resources);
    EXPECT_EQ(clone->renderList, movie->renderList);
    ASSERT_NE(clone->Root(), nullptr);
    EXPECT_NE(clone->Root(), movie->Root());
    EXPECT_EQ(clone->Root()->CountNodes(), movie->Root()->CountNodes());
    EXPECT_EQ(clone->FindNode(Qd::qdStringFromText("Root..X"))->kind, cGUIQDMovieNode::kDataKind);
    EXPECT_NE(clone->FindNode(Qd::qdStringFromText("Root.A.B")), movie->FindNode(Qd::qdStringFromText("Root.A.B")));
}

} // namespace

namespace {

TEST(MovieFlags, HiddenByConfigurationStaysOutOfTheFanOut)
{
    MovieText m(R"(
Root = { Class = "cGUIQDGroupNode"
    Space = { Class = "cGUIQDSpaceOwnerNode" Hidden = "1" }
    Plane = { Class = "cGUIQDPlaneNode" Hidden = "1" }
    Other = { Class = "cGUIQDSpaceOwnerNode" }
}
)");
    cGUIQDMovieNode* root = m.ref->Root();
    ASSERT_NE(root, nullptr);
    root->Prepare();
    cGUIQDMovieNode* space = m.find("Root.Space");
    cGUIQDMovieNode* plane = m.find("Root.Plane");
    EXPECT_EQ(space->flags, cGUIQDMovieNode::kConfigHidden);
    EXPECT_EQ(plane->flags, cGUIQDMovieNode::kWantsUpdate); // hidden, but not out of the fan-out
    root->SetVisible(false);
    root->SetVisible(true);
    EXPECT_FALSE(space->IsShown());
    EXPECT_TRUE(plane->IsShown());
    EXPECT_TRUE(m.find("Root.Other")->IsShown());
    space->SetVisible(true);
    EXPECT_TRUE(space->IsShown());
    // A clone of a hidden space owner is not hidden (Hidden is not copied).
    cGUIQDMovieNode* copy = space->Clone(nullptr);
    copy->Prepare();
    EXPECT_TRUE(copy->IsShown());
    delete copy;
}

} // namespace

namespace {

TEST(MovieAnim, APlayerWithoutItsAnimationStaysStill)
{
    // A File name the resource set refuses (over 64 bytes): the node has no
    // animation, and a component playing its player moves nothing.
    MovieText m("Root = { Class = \"cGUIQDModelNode\" File = \"m.qdm\"\n"
                "  A = { Class = \"cGUIQDAnimNode\" File = \"" + std::string(80, 'a') + "\" AutoLoop = 1 } }\n");
    ASSERT_NE(m.ref->Root(), nullptr);
    m.ref->Activate();
    cGUIQDMovieNodeOwner owner;
    owner.BindPath(m.ref.Get(), Qd::qdStringFromText("Root.A"));
    cGUIAnimClipPlayer* player = owner.GetClipPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->animation, nullptr);
    player->SetClip(0);
    player->Play();
    player->Rewind();
    m.ref->Update(0.5f);
    m.ref->Deactivate();
}

} // namespace
