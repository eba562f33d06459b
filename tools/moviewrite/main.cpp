// moviewrite: builds a GUI movie, with the models and animations it shows,
// from one text description.
//
//   moviewrite [--effects DIR] DESCRIPTION OUTDIR
//
// An effect a model names is read beside the description, else from DIR (the
// GUI's shared effects, so that the screens keep one copy of each).
//
// The description holds sections, each from its keyword line to a line
// "end" ('#' starts a comment everywhere):
//
//   model NAME.qdm        a model in modelwrite's language (paths in it are
//                         relative to the description's folder), written to
//                         OUTDIR/NAME.qdm
//   anim NAME.qda         an animation in animwrite's language, written to
//                         OUTDIR/NAME.qda
//   movie NAME            the node tree, written to OUTDIR/NAME as the
//                         configuration file the GUI reads
//   extern model|anim NAME
//                         (one line, no end) a file of the GUI's resources
//                         that the tree may name without describing it
//
// The tree has one node a line, nested by indentation (a child is indented
// deeper than its parent; the first line is the root, named Root):
//
//   NAME CLASS [KEY=VALUE]...
//
// VALUE is a word or a "quoted text" (no quotes or backslashes inside).
// CLASS is a short name or the registered class name:
//   group     cGUIQDGroupNode
//   model     cGUIQDModelNode          File PosDummy Abstract
//   interface cGUIModelInterfaceNode   PosDummy
//   linked    cGUIQDLinkedGroupNode    ParentNode
//   anim      cGUIQDAnimNode           File Target TimeCorrection AutoLoop ClipIndex
//   space     cGUIQDSpaceOwnerNode     SpaceName RenderPriority Hidden
//   material  cGUIQDMaterialNode       Material Color RenderPriority
//   plane     cGUIQDPlaneNode          Plane DefaultTextureName RenderPriority Hidden MaterialIndex
//   dummy     cGUIDummyLinkNode        DummyName
//   rect      cGUIQDRectangleAreaNode  Rectangle
//   clip      cGUIQDClipAreaNode       Rectangle TopLeftFromX TopLeftFromY TopLeftToX TopLeftToY
//                                      BottomRightFromX BottomRightFromY BottomRightToX BottomRightToY
//   data      cGUIQDDataNode           any keys: the members components read
//   text, dynamic-text, text-group, sub-text: the text nodes (below)
// A colour (Color, SelectionColor) may be written 0xRRGGBB.
//
// Checked before anything is written: classes and their keys; a model or
// animation File is a section of the description or an extern one; the
// scene objects named by PosDummy, SpaceName, Plane, DummyName and
// Rectangle exist in the nearest model node's model or in one further up
// (a clip area's in the nearest one), Material names a material of the
// nearest model; numbers are finite; the tree stays within the reader's
// depth and the movie's node count.
#include "tools/animwrite/text/anim_text.h"
#include "tools/modelwrite/text/model_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ClassInfo {
    const char* shortName;
    const char* className;
    std::vector<std::string> keys; // empty with anyKey: a data node
    bool anyKey = false;
    bool model = false; // a model node: its children find objects in its model
};

// The text nodes' properties; their classes come with the text objects.
const std::vector<std::string> kTextKeys = {"FontSize", "RenderPriority", "VAlign",        "HAlign",        "Alpha",
                                            "SelectionAlpha", "ToUpperCase", "Large", "CorrectPixels", "MaterialIndex",
                                            "Color",          "SelectionColor"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<ClassInfo>& classes()
{
    static const std::vector<ClassInfo> table = {
        {"group", "cGUIQDGroupNode", {}},
        {"model", "cGUIQDModelNode", {"File", "PosDummy", "Abstract"}, false, true},
        {"interface", "cGUIModelInterfaceNode", {"PosDummy"}, false, true},
        {"linked", "cGUIQDLinkedGroupNode", {"ParentNode"}, false, true},
        {"anim", "cGUIQDAnimNode", {"File", "Target", "TimeCorrection", "AutoLoop", "ClipIndex"}},
        {"space", "cGUIQDSpaceOwnerNode", {"SpaceName", "RenderPriority", "Hidden"}},
        {"material", "cGUIQDMaterialNode", {"Material", "Color", "RenderPriority"}},
        {"plane", "cGUIQDPlaneNode", {"Plane", "DefaultTextureName", "RenderPriority", "Hidden", "MaterialIndex"}},
        {"dummy", "cGUIDummyLinkNode", {"DummyName"}},
        {"rect", "cGUIQDRectangleAreaNode", {"Rectangle"}},
        {"clip",
         "cGUIQDClipAreaNode",
         {"Rectangle", "TopLeftFromX", "TopLeftFromY", "TopLeftToX", "TopLeftToY", "BottomRightFromX", "BottomRightFromY",
          "BottomRightToX", "BottomRightToY"}},
        {"data", "cGUIQDDataNode", {}, true},
        // The text nodes: a font name and a text key (a text id of the text
        // lists), laid out in a rectangle of the model.
        {"text", "cGUIQDStaticTextNode", with({"Rectangle", "Text", "Font"}, kTextKeys)},
        {"dynamic-text", "cGUIQDDynamicTextNode", with({"Rectangle", "Font"}, kTextKeys)},
        {"text-group", "cGUIQDTextGroupNode", {"Rectangle", "Font", "MaterialIndex"}},
        {"sub-text", "cGUIQDSubTextNode", with({"OffsetX", "OffsetY", "SizeX", "SizeY"}, kTextKeys)},
    };
    return table;
}

const ClassInfo* findClass(const std::string& name)
{
    for (const ClassInfo& c : classes())
        if (name == c.shortName || name == c.className)
            return &c;
    return nullptr;
}

// Keys that name a scene object of a model, and keys that hold numbers.
const std::set<std::string> kObjectKeys = {"PosDummy", "SpaceName", "Plane", "DummyName", "Rectangle"};
const std::set<std::string> kNumberKeys = {
    "RenderPriority", "MaterialIndex", "ClipIndex", "TimeCorrection", "TopLeftFromX", "TopLeftFromY", "TopLeftToX",
    "TopLeftToY", "BottomRightFromX", "BottomRightFromY", "BottomRightToX", "BottomRightToY", "Color", "SelectionColor",
    "FontSize", "VAlign", "HAlign", "Alpha", "SelectionAlpha", "OffsetX", "OffsetY", "SizeX", "SizeY"};
const std::set<std::string> kBoolKeys = {"Abstract", "Hidden", "AutoLoop", "ToUpperCase", "Large", "CorrectPixels"};

// The reader's object nesting and the movie's node count.
constexpr int kMaxDepth = 31;
constexpr size_t kMaxNodes = 8192;

struct Node {
    std::string name;
    const ClassInfo* cls = nullptr;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<Node> children;
    int line = 0;
    int indent = 0;
};

struct Failure {
    std::string where, what;
};

std::string g_description;

[[noreturn]] void fail(int line, const std::string& what) { throw Failure{g_description + ":" + std::to_string(line), what}; }

bool plainFileName(const std::string& n)
{
    return !n.empty() && n.size() <= 64 && n.find_first_of("/\\|\"") == std::string::npos && n != "." && n != "..";
}

std::string stripComment(std::string line)
{
    // A '#' inside a quoted text is kept.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == '#' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

std::vector<std::string> splitWords(const std::string& line, int lineNo)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size())
            break;
        std::string w;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            if (line[i] == '"') {
                const size_t close = line.find('"', i + 1);
                if (close == std::string::npos)
                    fail(lineNo, "a quoted text has no closing quote");
                w += line.substr(i, close - i + 1);
                i = close + 1;
            } else {
                w += line[i++];
            }
        }
        out.push_back(w);
    }
    return out;
}

bool finiteNumber(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        out = static_cast<double>(std::strtoul(text.c_str(), &end, 16));
    } else {
        out = std::strtod(text.c_str(), &end);
    }
    return end && *end == '\0' && std::isfinite(out);
}

struct Description {
    std::map<std::string, ModelWrite::ModelNames> models; // described models by file
    std::set<std::string> externModels, externAnims, anims;
    std::string movieName;
    Node root;
    bool hasMovie = false;
};

void parseTree(const std::vector<std::pair<int, std::string>>& lines, Description& d)
{
    std::vector<Node*> stack;
    size_t count = 0;
    for (const auto& [lineNo, raw] : lines) {
        const std::string line = stripComment(raw);
        const size_t first = line.find_first_not_of(" ");
        if (first == std::string::npos)
            continue;
        if (line.find('\t') != std::string::npos)
            fail(lineNo, "indent with spaces, not tabs");
        const std::vector<std::string> words = splitWords(line, lineNo);
        if (words.size() < 2)
            fail(lineNo, "NAME CLASS [KEY=VALUE]...");
        Node n;
        n.name = words[0];
        n.line = lineNo;
        n.indent = static_cast<int>(first);
        n.cls = findClass(words[1]);
        if (!n.cls)
            fail(lineNo, "unknown node class " + words[1]);
        if (n.name.size() > 64 || n.name.find_first_of(".:\"={}[]") != std::string::npos)
            fail(lineNo, "a node name is 1 to 64 bytes without . : \" = or brackets");
        for (size_t i = 2; i < words.size(); ++i) {
            const size_t eq = words[i].find('=');
            if (eq == std::string::npos || eq == 0)
                fail(lineNo, "KEY=VALUE expected, not " + words[i]);
            std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (value.find_first_of("\"\\\n") != std::string::npos || value.size() > 256)
                fail(lineNo, "a value is at most 256 bytes without quotes or backslashes");
            if (!n.cls->anyKey && std::find(n.cls->keys.begin(), n.cls->keys.end(), key) == n.cls->keys.end())
                fail(lineNo, std::string(n.cls->shortName) + " nodes have no key " + key);
            if (n.cls->anyKey && (key == "Class" || key == "Template" || key.find_first_of(".:{}[]") != std::string::npos))
                fail(lineNo, "a data member may not be named " + key);
            for (const auto& kv : n.values)
                if (kv.first == key)
                    fail(lineNo, "a second " + key);
            if (!n.cls->anyKey && kNumberKeys.count(key)) {
                double v = 0;
                if (!finiteNumber(value, v))
                    fail(lineNo, key + " needs a finite number, not " + value);
                if (key == "Color" || key == "SelectionColor") {
                    if (v < -1 || v > 0xFFFFFF)
                        fail(lineNo, key + " is -1 or 0xRRGGBB");
                    value = std::to_string(static_cast<long>(v));
                }
            }
            if (!n.cls->anyKey && kBoolKeys.count(key)) {
                if (value == "true")
                    value = "1";
                else if (value == "false")
                    value = "0";
                if (value != "0" && value != "1")
                    fail(lineNo, key + " is 0 or 1 (false or true)");
            }
            n.values.emplace_back(key, value);
        }
        if (++count > kMaxNodes)
            fail(lineNo, "more than " + std::to_string(kMaxNodes) + " nodes");
        if (stack.empty()) {
            if (d.hasMovie && !d.root.name.empty())
                fail(lineNo, "a second root");
            if (n.name != "Root")
                fail(lineNo, "the first node is the root, named Root");
            d.root = n;
            stack.push_back(&d.root);
            continue;
        }
        while (!stack.empty() && stack.back()->indent >= n.indent)
            stack.pop_back();
        if (stack.empty())
            fail(lineNo, "a second root (only Root stands at the left)");
        if (static_cast<int>(stack.size()) >= kMaxDepth)
            fail(lineNo, "nodes nested deeper than " + std::to_string(kMaxDepth));
        for (const Node& sibling : stack.back()->children)
            if (sibling.name == n.name)
                fail(lineNo, "a second " + n.name + " under " + stack.back()->name + " (the reader keeps only one)");
        stack.back()->children.push_back(n);
        stack.push_back(&stack.back()->children.back());
    }
    if (d.root.name.empty())
        fail(lines.empty() ? 0 : lines.front().first, "the movie has no nodes");
}

std::string valueOf(const Node& n, const std::string& key)
{
    for (const auto& kv : n.values)
        if (kv.first == key)
            return kv.second;
    return {};
}

bool holds(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The models of the model nodes above a node, nearest first ("" for a model
// node whose model is not described here: names in it are not checked).
void check(const Node& n, const Description& d, std::vector<std::string> chain)
{
    const std::string file = valueOf(n, "File");
    if (n.cls->model && std::string(n.cls->shortName) == "model") {
        if (file.empty())
            fail(n.line, "a model node needs File");
        if (!d.models.count(file) && !d.externModels.count(file))
            fail(n.line, "model " + file + " is neither described here nor extern");
    }
    if (std::string(n.cls->shortName) == "anim") {
        if (file.empty())
            fail(n.line, "an animation node needs File");
        if (!d.anims.count(file) && !d.externAnims.count(file))
            fail(n.line, "animation " + file + " is neither described here nor extern");
        const std::string target = valueOf(n, "Target");
        if (!target.empty() && !d.models.count(target) && !d.externModels.count(target))
            fail(n.line, "target model " + target + " is neither described here nor extern");
        if (chain.empty())
            fail(n.line, "an animation node stands under a model node");
    }
    const bool clipArea = std::string(n.cls->shortName) == "clip";
    for (const auto& [key, value] : n.values) {
        if (!kObjectKeys.count(key) || value.empty() || n.cls->anyKey)
            continue;
        if (chain.empty())
            fail(n.line, key + " " + value + ": no model node above to find it in");
        bool found = false, unchecked = false;
        for (size_t i = 0; i < chain.size() && !found; ++i) {
            if (chain[i].empty()) {
                unchecked = true;
                break;
            }
            const ModelWrite::ModelNames& names = d.models.at(chain[i]);
            found = key == "Rectangle" ? holds(names.rectangles, value) : holds(names.nodes, value);
            if (clipArea)
                break;
        }
        if (!found && !unchecked)
            fail(n.line, key + " " + value + " is no " + (key == "Rectangle" ? "rectangle" : "node") + " of " +
                             (clipArea ? "the nearest model" : "the models above"));
    }
    if (std::string(n.cls->shortName) == "material") {
        const std::string m = valueOf(n, "Material");
        if (m.empty())
            fail(n.line, "a material node needs Material");
        if (chain.empty())
            fail(n.line, "a material node stands under a model node");
        if (!chain[0].empty() && !holds(d.models.at(chain[0]).materials, m))
            fail(n.line, "Material " + m + " is no material of " + chain[0]);
    }
    if (std::string(n.cls->shortName) == "model")
        chain.insert(chain.begin(), d.models.count(file) ? file : std::string());
    else if (n.cls->model)
        chain.insert(chain.begin(), std::string()); // a model supplied by code or another movie
    for (const Node& c : n.children)
        check(c, d, chain);
}

void writeNode(std::ostream& out, const Node& n, int depth)
{
    const std::string pad(static_cast<size_t>(depth) * 4, ' ');
    out << pad << n.name << " = {\n";
    out << pad << "    Class = \"" << n.cls->className << "\"\n";
    for (const auto& [key, value] : n.values)
        out << pad << "    " << key << " = \"" << value << "\"\n";
    for (const Node& c : n.children)
        writeNode(out, c, depth + 1);
    out << pad << "}\n";
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw Failure{path, "cannot write"};
}

int run(const std::string& descPath, const std::string& outDir, const std::string& effectFolder)
{
    g_description = descPath;
    std::ifstream in(descPath);
    if (!in)
        throw Failure{descPath, "cannot open"};
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    Description d;
    struct Section {
        std::string kind, name;
        int first = 0; // line number of the keyword
        std::vector<std::pair<int, std::string>> body;
    };
    std::vector<Section> sections;
    std::set<std::string> outputs;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int lineNo = static_cast<int>(i + 1);
        std::istringstream words(stripComment(lines[i]));
        std::string kind, name, extra;
        if (!(words >> kind))
            continue;
        if (kind == "extern") {
            std::string what;
            if (!(words >> what >> name) || (what != "model" && what != "anim") || (words >> extra))
                fail(lineNo, "extern model|anim NAME");
            (what == "model" ? d.externModels : d.externAnims).insert(name);
            continue;
        }
        if ((kind != "model" && kind != "anim" && kind != "movie") || !(words >> name) || (words >> extra))
            fail(lineNo, "model NAME.qdm, anim NAME.qda, movie NAME or extern ...: one section keyword and its file");
        if (!plainFileName(name))
            fail(lineNo, "an output is a plain file name of at most 64 bytes");
        if (!outputs.insert(name).second)
            fail(lineNo, "a second section writes " + name);
        if (kind == "movie" && d.hasMovie)
            fail(lineNo, "a second movie");
        Section s{kind, name, lineNo, {}};
        bool ended = false;
        for (++i; i < lines.size(); ++i) {
            std::istringstream w(stripComment(lines[i]));
            std::string word, more;
            if ((w >> word) && word == "end" && !(w >> more)) {
                ended = true;
                break;
            }
            s.body.emplace_back(static_cast<int>(i + 1), lines[i]);
        }
        if (!ended)
            fail(lineNo, kind + " " + name + " has no end");
        if (kind == "movie") {
            d.hasMovie = true;
            d.movieName = name;
        }
        if (kind == "anim")
            d.anims.insert(name);
        sections.push_back(std::move(s));
    }
    if (!d.hasMovie)
        fail(static_cast<int>(lines.size()), "no movie section");

    // Models first: the tree's names are checked against what they declare.
    for (const Section& s : sections) {
        if (s.kind != "model")
            continue;
        std::string text;
        for (const auto& l : s.body)
            text += l.second + "\n";
        ModelWrite::ModelNames names;
        if (!ModelWrite::buildModelText(text, descPath, s.first, outDir + "/" + s.name, &names, effectFolder))
            throw Failure{descPath + ":" + std::to_string(s.first), "model " + s.name + " not written"};
        d.models[s.name] = names;
    }
    for (const Section& s : sections) {
        if (s.kind != "anim")
            continue;
        std::string text;
        for (const auto& l : s.body)
            text += l.second + "\n";
        std::istringstream src(text);
        std::vector<std::uint8_t> bytes;
        try {
            bytes = AnimWrite::buildAnimation(src);
        } catch (const std::exception& e) {
            throw Failure{descPath + ":" + std::to_string(s.first), std::string("animation ") + s.name + ": " + e.what() +
                                                                        " (lines counted from the section's first)"};
        }
        writeFile(outDir + "/" + s.name, std::string(bytes.begin(), bytes.end()));
    }
    for (const Section& s : sections) {
        if (s.kind != "movie")
            continue;
        parseTree(s.body, d);
        check(d.root, d, {});
        std::ostringstream out;
        out << "# Written by moviewrite from " << descPath.substr(descPath.rfind('/') + 1) << ".\n";
        writeNode(out, d.root, 0);
        writeFile(outDir + "/" + s.name, out.str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string effectFolder;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--effects") {
        if (argc < 3 || argv[2][0] == '\0') {
            std::fprintf(stderr, "usage: moviewrite [--effects DIR] DESCRIPTION OUTDIR\n");
            return 2;
        }
        effectFolder = argv[2];
        first = 3;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: moviewrite [--effects DIR] DESCRIPTION OUTDIR\n");
        return 2;
    }
    try {
        return run(argv[first], argv[first + 1], effectFolder);
    } catch (const Failure& f) {
        std::fprintf(stderr, "moviewrite: %s: %s\n", f.where.c_str(), f.what.c_str());
        return 1;
    }
}
