#include "engine/io/config_parser.h"
#include "engine/io/package_memory_file_system.h"
#include "engine/config_objects/config_reader.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using guitest::Widget;
using Qd::PureString;

namespace {

PureString readerView(const std::string& s) { return PureString(s.data(), static_cast<Qd::s32>(s.size())); }

// Files in memory, read through a reader of their own (and an optional
// shared loader).
struct ReaderFiles {
    ReaderFiles()
    {
        cClassRTIBase::RegisterAll();
        fs.setStreamSlots(8);
    }
    ~ReaderFiles() { guitest::Arena::clear(); }
    void add(const std::string& name, const std::string& text)
    {
        texts[name] = text;
        const std::string& t = texts[name];
        fs.addFile(readerView(name), t.data(), static_cast<Qd::s32>(t.size()));
    }
    // Reads a file and returns its top-level widgets in order.
    std::vector<Widget*> read(const std::string& name, cGUIConfigLoader* loader = nullptr)
    {
        reader.SetFileSystem(&fs);
        reader.SetLoader(loader);
        reader.ReadFile(readerView(name));
        std::vector<Widget*> out;
        for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i)
            out.push_back(static_cast<Widget*>(reader.ObjectAt(i).object));
        return out;
    }
    Widget* named(const std::string& path) { return static_cast<Widget*>(reader.FindNamedObject(readerView(path)).object); }
    bool refused(const std::string& part) const
    {
        std::string all;
        for (const std::string& r : reader.Refusals()) {
            if (r.find(part) != std::string::npos)
                return true;
            all += "\n  " + r;
        }
        ADD_FAILURE() << "no refusal with: " << part << all;
        return false;
    }

    std::map<std::string, std::string> texts;
    Qd::SimpleMemoryFileSystem fs;
    cGUIConfigReader reader;
};

TEST(ConfigReader, ScalarDescriptorsConvertText)
{
    struct Case {
        const char* text;
        Qd::s32 count;
        Qd::s16 small;
        Qd::s8 tiny;
        bool flag;
        float weight;
    };
    const Case cases[] = {
        {"Count = 7 Small = 70000 Tiny = 0x1FF Flag = 2 Weight = 0.5", 7, static_cast<Qd::s16>(70000), -1, true, 0.5f},
        {"Count = 010 Small = -3 Tiny = 5 Flag = 0x0 Weight = 1", 8, -3, 5, false, 1.0f},
    };
    for (const Case& c : cases) {
        ReaderFiles f;
        f.add("a.cfg", std::string("W = { Class = Widget ") + c.text + " Label = hello Title = \"A title\" }");
        std::vector<Widget*> w = f.read("a.cfg");
        ASSERT_EQ(w.size(), 1u) << c.text;
        EXPECT_EQ(w[0]->count, c.count) << c.text;
        EXPECT_EQ(w[0]->small, c.small) << c.text;
        EXPECT_EQ(w[0]->tiny, c.tiny) << c.text;
        EXPECT_EQ(w[0]->flag, c.flag) << c.text;
        EXPECT_EQ(w[0]->weight, c.weight) << c.text;
        EXPECT_EQ(std::string(w[0]->label.data, static_cast<size_t>(w[0]->label.length)), "hello");
        EXPECT_EQ(w[0]->title, "A title");
        // Members no property takes reach ReadUnknownMember: "Class" among them.
        EXPECT_EQ(w[0]->unknown, (std::vector<std::string>{"Class"}));
    }
}

TEST(ConfigReader, BadNumbersAreRefusedAndTheReadGoesOn)
{
    ReaderFiles f;
    f.add("gui/bad.cfg", "W = { Class = Widget Count = seven Flag = true Weight = 1e99 Small = 4 }");
    std::vector<Widget*> w = f.read("gui/bad.cfg");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0]->count, 0);
    EXPECT_FALSE(w[0]->flag); // numbers, not words
    EXPECT_EQ(w[0]->weight, 0.0f); // past a float: not finite
    EXPECT_EQ(w[0]->small, 4);
    EXPECT_EQ(f.reader.RefusalCount(), 3);
    EXPECT_TRUE(f.refused("gui/bad.cfg:1: in 'W': property 'Count': not a number: 'seven'"));
}

TEST(ConfigReader, NamedValuesSubstituteOneStepAndTheLaterDefinitionWins)
{
    // A second definition of a name can only come from an include (the
    // parser merges a file's own repeats).
    ReaderFiles f;
    f.add("v.cfg",
          "Size = 3\n"
          "Kind = Widget\n"
          "Zero = 5\n"
          "A = { Type = Kind Count = Size Tiny = 0 }\n"
          "Includes = { more = \"more.cfg\" }\n"
          "B = { Class = Widget Count = Size Label = Kind Child = Same }\n"
          "C = { Class = Kind }\n");
    f.add("more.cfg", "Size = 4\nSame = { Class = Widget Count = 1 }\nSub = { Class = Widget Objects = { Class = Widget } }\n"
                      "Includes = { again = \"same.cfg\" }\n");
    f.add("same.cfg", "Same = { Class = Widget Count = 2 }\n");
    std::vector<Widget*> w = f.read("v.cfg");
    ASSERT_EQ(w.size(), 5u); // A, Same, Sub, Same, B: "Class" is never substituted, so C has no class
    EXPECT_EQ(w[0]->count, 3);
    EXPECT_EQ(w[0]->tiny, 0); // a numeric text is never looked up
    EXPECT_EQ(w[4]->count, 4);
    EXPECT_EQ(std::string(w[4]->label.data, static_cast<size_t>(w[4]->label.length)), "Widget");
    // Two objects under one name: references find the first.
    EXPECT_EQ(w[4]->child, w[1]);
    EXPECT_EQ(w[4]->child->count, 1);
    EXPECT_TRUE(f.refused("v.cfg:7: object 'C' of unknown class 'Kind'"));
}

TEST(ConfigReader, ArraysTakeInlineObjectsAtOnceAndReferencesInOrder)
{
    ReaderFiles f;
    f.add("r.cfg",
          "P = {\n"
          "  Class = Widget\n"
          "  Child = { Class = Widget Objects = [ :Objects:0 Missing { Class = Widget Count = 9 } P:Objects:0 ] Child = { Class = Widget Count = 2 } }\n"
          "  Objects = { Class = Widget Count = 1 }\n"
          "}\n"
          "Q = { Class = Widget Objects = { Class = Widget Count = 5 } Child = P:Child:Child Shapes = [ G W2 ] }\n"
          "G = { Class = Gadget }\n"
          "W2 = { Class = Widget }\n"
          "R = { Class = Widget Child = Objects:0 Objects = [ Nothing P:Objects:0 ] }\n"
          "S = { Class = Shape }\n"
          "T = { Class = Widget Child = S Objects = [ S { Class = Shape } W2 ] Shapes = { Class = Widget } }\n");
    std::vector<Widget*> w = f.read("r.cfg");
    ASSERT_EQ(w.size(), 7u);
    // Objects of a class that does not fit a pointer or array are refused.
    EXPECT_EQ(w[6]->child, nullptr);
    EXPECT_EQ(w[6]->objects, (std::vector<Widget*>{w[3], nullptr, nullptr}));
    EXPECT_EQ(w[6]->shapes, (std::vector<guitest::Shape*>{nullptr}));
    Widget* layout = f.named("P:Child");
    Widget* k = f.named("P:Objects:0");
    ASSERT_TRUE(layout && k);
    EXPECT_EQ(f.named("P:Child:Objects:2")->count, 9);
    // ":Objects:0" from inside the child names its sibling. Each resolved
    // reference takes the first null slot: "Missing" fills slot 1 with null,
    // so the last reference lands there too and the placeholder after the
    // inline object stays null.
    ASSERT_EQ(layout->objects.size(), 4u);
    EXPECT_EQ(layout->objects[0], k);
    EXPECT_EQ(layout->objects[1], k);
    EXPECT_EQ(layout->objects[2]->count, 9);
    EXPECT_EQ(layout->objects[3], nullptr);
    // A single struct stands for a one-element list; absolute paths find nested objects.
    ASSERT_EQ(w[1]->objects.size(), 1u);
    EXPECT_EQ(w[1]->objects[0]->count, 5);
    EXPECT_EQ(w[1]->child, f.named("P:Child:Child"));
    // The interface array casts: a plain widget presents no shape.
    ASSERT_EQ(w[1]->shapes.size(), 2u);
    EXPECT_EQ(w[1]->shapes[0], static_cast<guitest::Shape*>(static_cast<guitest::RoundShape*>(static_cast<guitest::Gadget*>(w[2]))));
    EXPECT_EQ(w[1]->shapes[1], nullptr);
    // A name without its parents finds nothing; the unresolved first
    // reference's null stays the first null slot, so the second lands there.
    EXPECT_EQ(w[4]->child, nullptr);
    ASSERT_EQ(w[4]->objects.size(), 2u);
    EXPECT_EQ(w[4]->objects[0], k);
    EXPECT_EQ(w[4]->objects[1], nullptr);
}

TEST(ConfigReader, TemplatesGiveDefaultsAndQualifiedNamesReachTheirChildren)
{
    ReaderFiles f;
    f.add("t.cfg",
          "Templates = { Button = { Class = Widget Count = 1 Child = { Class = Widget Count = 10 } } }\n"
          "A = { Template = Button Count = 2 Child:Count = 20 }\n"
          "B = { Template = Button }\n"
          "C = { Class = Widget Child = { Class = Widget } Child:Count = 30 }\n");
    std::vector<Widget*> w = f.read("t.cfg");
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0]->count, 2);
    ASSERT_TRUE(w[0]->child && w[1]->child);
    EXPECT_NE(w[0]->child, w[1]->child); // every instance has its own children
    EXPECT_EQ(w[0]->child->count, 20);
    EXPECT_EQ(w[1]->child->count, 10);
    EXPECT_EQ(f.named("A:Child"), w[0]->child);
    // Without a template the qualified member is an unknown one, whole.
    EXPECT_EQ(w[2]->child->count, 0);
    EXPECT_EQ(w[2]->unknown, (std::vector<std::string>{"Class", "Child:Count"}));
}

TEST(ConfigReader, IncludesJoinTheReadAndAreBounded)
{
    ReaderFiles f;
    f.add("pkg/gui/main.cfg",
          "Includes = { a = \"common.cfg\" b = \"pkg/gui/extra.cfg\" c = \"absent.cfg\" d = \"main.cfg\" }\n"
          "M = { Template = Base Child = Shared }\n");
    f.add("pkg/gui/common.cfg", "Templates = { Base = { Class = Widget Count = 3 } }\nShared = { Class = Widget Count = 4 }\n");
    f.add("pkg/gui/extra.cfg", "Includes = { again = \"extra.cfg\" }\nE = { Class = Widget }\n");
    std::vector<Widget*> w = f.read("pkg/gui/main.cfg");
    ASSERT_EQ(w.size(), 3u); // Shared, E, M
    EXPECT_EQ(w[2]->count, 3);
    ASSERT_TRUE(w[2]->child);
    EXPECT_EQ(w[2]->child->count, 4);
    // A name that already starts with the folder is not prefixed twice; a
    // file that includes itself, directly or through another, is refused.
    EXPECT_TRUE(f.refused("pkg/gui/extra.cfg:1: include of 'extra.cfg' reaches a file already being read"));
    EXPECT_TRUE(f.refused("pkg/gui/main.cfg:1: include of 'main.cfg' reaches a file already being read"));
    EXPECT_EQ(f.reader.RefusalCount(), 2);

    // A chain of distinct files stops at the depth limit.
    ReaderFiles deep;
    for (int i = 0; i < 12; ++i)
        deep.add("d" + std::to_string(i) + ".cfg",
                 "Includes = { n = \"d" + std::to_string(i + 1) + ".cfg\" }\nW" + std::to_string(i) + " = { Class = Widget }\n");
    EXPECT_EQ(deep.read("d0.cfg").size(), static_cast<size_t>(cGUIConfigReader::kMaxIncludeDepth));
    EXPECT_TRUE(deep.refused("d7.cfg:1: include of 'd8.cfg' deeper than 8 files"));
}

TEST(ConfigReader, TemplateCyclesNestingAndUnknownsAreRefused)
{
    ReaderFiles f;
    f.add("c.cfg",
          "Templates = { Loop = { Class = Widget Child = { Template = Loop } } Ok = { Class = Widget } }\n"
          "Early = { Template = Late }\n"
          "Includes = { late = \"late.cfg\" }\n"
          "A = { Template = Loop }\n"
          "B = { Class = cGUILayer }\n"
          "C = { Count = 1 }\n"
          "D = { Template = Ok }\n");
    f.add("late.cfg", "Templates = { Late = { Class = Widget } }\n");
    std::vector<Widget*> w = f.read("c.cfg");
    ASSERT_EQ(w.size(), 2u); // A (without its looping child) and D
    EXPECT_EQ(w[0]->child, nullptr);
    // Each refusal names the file and the line of the name it refused.
    EXPECT_TRUE(f.refused("c.cfg:2: unknown template 'Late'")); // defined after its use
    EXPECT_TRUE(f.refused("c.cfg:1: in 'A': template 'Loop' reaches itself"));
    EXPECT_TRUE(f.refused("c.cfg:5: object 'B' of abstract class 'cGUILayer'"));
    EXPECT_TRUE(f.refused("c.cfg:6: object 'C' of unknown class ''"));

}

// Nesting is bounded by the scope name's 256 characters alone: a chain of 40
// objects named "Child" under N fits (241 characters) and is read whole; one
// of 45 stops at the 43rd, whose scope name would be 259 characters.
TEST(ConfigReader, NestingIsBoundedByTheScopeName)
{
    auto chain = [](int depth) {
        std::string text = "N = ";
        for (int i = 0; i < depth; ++i)
            text += "{ Class = Widget Child = ";
        text += "{ Class = Widget }";
        for (int i = 0; i < depth; ++i)
            text += " }";
        return text;
    };
    auto depthOf = [](Widget* w) {
        int n = 0;
        for (; w && w->child; w = w->child)
            ++n;
        return n;
    };
    ReaderFiles g;
    g.add("n.cfg", chain(40));
    std::vector<Widget*> w = g.read("n.cfg");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(depthOf(w[0]), 40);
    EXPECT_EQ(g.reader.RefusalCount(), 0);

    ReaderFiles h;
    h.add("n.cfg", chain(45));
    w = h.read("n.cfg");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(depthOf(w[0]), 42);
    EXPECT_TRUE(h.refused("scope name longer than 256 characters"));
    EXPECT_EQ(h.reader.RefusalCount(), 1);

}

TEST(ConfigReader, TheWorkOfOneReadIsBounded)
{
    // Ten templates each holding ten of the one before: 10^10 objects asked for.
    std::string text = "Templates = { T0 = { Class = Widget } ";
    for (int t = 1; t < 10; ++t) {
        text += "T" + std::to_string(t) + " = { Class = Widget Objects = [";
        for (int i = 0; i < 10; ++i)
            text += " { Template = T" + std::to_string(t - 1) + " }";
        text += " ] } ";
    }
    text += "}\nX = { Template = T9 }\n";
    ReaderFiles f;
    f.add("w.cfg", text);
    f.read("w.cfg");
    EXPECT_TRUE(f.refused("read stopped"));
    EXPECT_LE(guitest::Arena::live().size(), static_cast<size_t>(cGUIConfigReader::kMaxWork));
}

TEST(ConfigReader, TheCachedLoaderParsesAFileOnceUntilPurged)
{
    ReaderFiles f;
    f.add("x.cfg", "W = { Class = Widget Count = 1 }\n");
    f.add("bad.cfg", "W = { Class = Widget \n");
    cTEVGUIConfigLoader cache;
    EXPECT_EQ(f.read("x.cfg", &cache).size(), 1u);
    EXPECT_EQ(f.read("x.cfg", &cache).size(), 1u);
    EXPECT_EQ(cache.parseCount, 1);
    cache.Purge(false);
    EXPECT_EQ(cache.CachedCount(), 0);
    EXPECT_EQ(f.read("x.cfg", &cache).size(), 1u);
    EXPECT_EQ(cache.parseCount, 2);

    // A tree in use survives a purge of unused ones.
    Qd::ConfigStruct* held = nullptr;
    EXPECT_EQ(cache.Parse(readerView("x.cfg"), held, &f.fs), 0);
    cache.Purge(false);
    EXPECT_EQ(cache.CachedCount(), 1);
    cache.Release(held);

    Qd::ConfigStruct* tree = nullptr;
    EXPECT_EQ(cache.Parse(readerView("missing.cfg"), tree, &f.fs), cGUIConfigLoader::Missing);
    EXPECT_EQ(cache.Parse(readerView("bad.cfg"), tree, &f.fs), cGUIConfigLoader::SyntaxError);
    EXPECT_EQ(tree, nullptr);
    EXPECT_TRUE(f.read("bad.cfg", &cache).empty());
    cache.Purge(true);
    EXPECT_EQ(cache.CachedCount(), 0);
}

} // namespace
