/*
 * Reads a line-based text into a SceneNodeSet: animations with their clips, and nodes with a world
 * matrix and, where shape lines give triangles, a collision mesh. parse lends its containers to a
 * Reader, whose run tracks the one open block and collects a node's shape lines in Sections; at
 * the node's "end", buildShape turns them into triangles, a grid, a record and a mesh. Triangle
 * and grid cell totals run over the whole text, so those limits bound the set and not a single
 * node. The first error stops the reading, and parse then empties the set.
 */
#include "table/nodes/scene_nodes.h"

#include <algorithm>
#include <cmath>

#include "physics/collision_record.h"
#include "physics/playfield_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

using Physics::Point3_float;

// Three axes in world coordinates: the point (x, y, z) of the frame lies at x times row 0 plus y
// times row 1 plus z times row 2.
struct Frame {
    Point3_float rows[3];
};

constexpr float Pi = 3.14159265f;
// How far the rotation rows may be from unit length and from square.
constexpr float RowTolerance = 1e-3f;
// Ten full turns either way.
constexpr float MaxYawDegrees = 3600.0f;
constexpr float MinCellSize = 0.001f;
constexpr float MaxCellSize = 10.0f;

Frame uprightFrame(float yawDegrees) {
    float a = yawDegrees * Pi / 180.0f;
    float c = std::cos(a), s = std::sin(a);
    // Turns about the vertical: 90 degrees gives the rows (0,0,1), (0,1,0) and (-1,0,0).
    return Frame{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}

// The same first axis, the third on the vertical (up: +1 or -1).
Frame hingedFrame(float yawDegrees, float up) {
    Frame f = uprightFrame(yawDegrees);
    Point3_float third(0, up, 0);
    // The order of the cross product keeps the frame right-handed. At yaw 0 with up +1 the second
    // axis is (0,0,-1).
    return Frame{{f.rows[0], Physics::cross(third, f.rows[0]), third}};
}

// A point given in frame `from` written in frame `to` (both orthonormal).
Point3_float reframe(const Point3_float& p, const Frame& from, const Frame& to) {
    // Goes through world coordinates. The dot products undo the target frame only because its rows
    // are orthonormal. From yaw 0 to its hinge-up frame, (1,2,3) becomes (1,-3,2).
    Point3_float w = from.rows[0].scale(p.x).add(from.rows[1].scale(p.y)).add(from.rows[2].scale(p.z));
    return Point3_float(w.dot(to.rows[0]), w.dot(to.rows[1]), w.dot(to.rows[2]));
}

bool orthonormal(const Frame& f) {
    for (int i = 0; i < 3; ++i) {
        // A row times itself is its squared length, so the tolerance is about half as wide for the
        // length: 1.0004 passes, 1.001 does not.
        if (std::fabs(f.rows[i].dot(f.rows[i]) - 1.0f) > RowTolerance)
            return false;
        for (int j = i + 1; j < 3; ++j)
            if (std::fabs(f.rows[i].dot(f.rows[j])) > RowTolerance)
                return false;
    }
    return true;
}

// A whole word as a finite float.
bool number(std::string_view word, float& out) {
    const char* end = word.data() + word.size();
    auto [p, ec] = std::from_chars(word.data(), end, out);
    // "1.5x" fails because parsing stops before the end of the word; "inf" and "nan" parse but are
    // not finite. A leading plus sign is not accepted.
    return ec == std::errc() && p == end && std::isfinite(out);
}

// The carriage return is included so that lines ending in CR LF read like the others.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Up to `max` whitespace-separated words; false when the line holds more.
bool splitWords(std::string_view line, std::vector<std::string_view>& words, std::size_t max) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        if (i == line.size())
            break;
        std::size_t start = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        // Tested when a further word has been found, so exactly `max` words still pass.
        if (words.size() == max)
            return false;
        // The words are views into the caller's text and last only as long as it does.
        words.push_back(line.substr(start, i - start));
    }
    return true;
}

// Node placement: the frame its shape lines are written in and the node's
// own frame (they differ for hinged nodes only).
struct Placement {
    Frame shapeFrame, nodeFrame;
    Point3_float at;
    bool hinged = false;
};

// The shape lines of one lift section, kept at their own line numbers so
// that the playfield reader's numbers map back.
struct Section {
    std::string text;
    // Set when the section's first shape line arrives; while lines is 0 the section is empty and
    // this has no meaning.
    int firstLine = 0;
    int lines = 0;
    float lift = 0.0f;
};

// Writes straight into the containers of the SceneNodeSet, so a failed run leaves partial results
// there for parse to clear.
struct Reader {
    std::vector<std::unique_ptr<SceneTableNode>>& nodes;
    std::map<std::string, std::size_t, std::less<>>& index;
    std::vector<SceneAnimation>& animations;
    std::string& error;
    // Number of the line being read, from 1, used in each message by fail. buildShape moves it
    // back to the faulty shape line.
    int line = 0;
    std::size_t triangles = 0;
    double gridCells = 0.0;

    // Returns false so that a caller can report and leave in one statement.
    bool fail(const std::string& why) {
        error = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    // A node, animation or clip name: 1 to 63 printable characters.
    bool checkName(std::string_view name, const char* what) {
        if (name.size() > SceneNodeSet::MaxNameLength)
            return fail(std::string(what) + " name longer than " + std::to_string(SceneNodeSet::MaxNameLength) +
                        " characters");
        // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, are not negative and
        // taken for control characters. The length limit counts bytes too.
        for (unsigned char c : name)
            if (c < 0x20 || c == 0x7f)
                return fail(std::string("control character in ") + what + " name");
        return true;
    }

    bool readAnimation(const std::vector<std::string_view>& w) {
        float fps = 0.0f;
        if (w.size() != 3 || !number(w[2], fps))
            return fail("expected animation NAME FPS");
        if (!checkName(w[1], "animation"))
            return false;
        if (!(fps > 0.0f) || fps > SceneNodeSet::MaxFrameRate)
            return fail("frame rate must be above 0 and at most 1000");
        for (const SceneAnimation& a : animations)
            if (a.name == w[1])
                return fail("second animation " + a.name);
        if (animations.size() >= SceneNodeSet::MaxAnimations)
            return fail("more than " + std::to_string(SceneNodeSet::MaxAnimations) + " animations");
        SceneAnimation a;
        a.name.assign(w[1]);
        a.frameRate = fps;
        animations.push_back(std::move(a));
        return true;
    }

    bool readClip(const std::vector<std::string_view>& w, SceneAnimation& a) {
        float start = 0.0f, end = 0.0f;
        if (w.size() != 4 || !number(w[2], start) || !number(w[3], end))
            return fail("expected clip NAME START END");
        if (!checkName(w[1], "clip"))
            return false;
        // Start and end may be equal, which gives a clip of one frame.
        if (!(start >= 0.0f) || !(end >= start) || end > SceneNodeSet::MaxFrame)
            return fail("clip frames must run forwards from 0 to at most 1000000");
        // Clip names need to differ within one animation only; two animations may each have a clip
        // of the same name.
        for (const SceneAnimation::Clip& c : a.clips)
            if (c.name == w[1])
                return fail("second clip " + c.name + " in animation " + a.name);
        if (a.clips.size() >= SceneNodeSet::MaxClipsPerAnimation)
            return fail("animation " + a.name + " has more than " +
                        std::to_string(SceneNodeSet::MaxClipsPerAnimation) + " clips");
        a.clips.push_back({std::string(w[1]), start, end});
        return true;
    }

    bool readNode(const std::vector<std::string_view>& w, Placement& place, std::string& name) {
        static const char* const Usage = "expected node NAME X Y Z [YAW [hinge-up|hinge-down] | nine rotation numbers]";
        if (w.size() < 5)
            return fail(Usage);
        name.assign(w[1]);
        if (!checkName(name, "node"))
            return false;
        if (index.count(name))
            return fail("second node " + name);
        float v[12];
        std::size_t numbers = 0;
        // The run of leading numbers decides the form: 3 is a position, 4 adds a yaw, 12 adds
        // three rotation rows.
        while (numbers < 12 && 2 + numbers < w.size() && number(w[2 + numbers], v[numbers]))
            ++numbers;
        // Words left after the numbers. "node ramp 0 1 2 90 hinge-up" has 7 words, 4 of them
        // numbers, so 1 is left.
        std::size_t rest = w.size() - 2 - numbers;
        for (std::size_t i = 0; i < numbers; ++i)
            if (std::fabs(v[i]) > (i == 3 && numbers == 4 ? MaxYawDegrees : SceneNodeSet::MaxCoordinate))
                return fail("number " + std::string(w[2 + i]) + " out of range");
        place.at = Point3_float(v[0], v[1], v[2]);
        place.hinged = false;
        if (numbers == 3 && rest == 0) {
            place.shapeFrame = place.nodeFrame = Frame{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        } else if (numbers == 4 && rest <= 1) {
            place.shapeFrame = place.nodeFrame = uprightFrame(v[3]);
            if (rest == 1) {
                std::string_view h = w.back();
                if (h != "hinge-up" && h != "hinge-down")
                    return fail("expected hinge-up or hinge-down, not \"" + std::string(h) + "\"");
                // Only the node's own frame tips over. The shape lines stay in the upright frame,
                // and buildShape converts their corners.
                place.nodeFrame = hingedFrame(v[3], h == "hinge-up" ? 1.0f : -1.0f);
                place.hinged = true;
            }
        } else if (numbers == 12 && rest == 0) {
            for (int r = 0; r < 3; ++r)
                place.nodeFrame.rows[r] = Point3_float(v[3 + 3 * r], v[4 + 3 * r], v[5 + 3 * r]);
            // Only typed rows need the test; the frames made from a yaw are orthonormal by
            // construction.
            if (!orthonormal(place.nodeFrame))
                return fail("rotation rows are not orthonormal");
            place.shapeFrame = place.nodeFrame;
        } else {
            return fail(Usage);
        }
        return true;
    }

    // Turns the sections of one node into its mesh. Each is parsed alone, as its lift applies to
    // its own triangles, but all share one grid and one cell size.
    bool buildShape(SceneTableNode& node, std::vector<Section>& sections, float cellSize, const Placement& place) {
        std::vector<Physics::SourceTriangle> all;
        for (Section& s : sections) {
            if (s.lines == 0)
                continue;
            Physics::PlayfieldSource source;
            std::string why;
            if (!Physics::parsePlayfieldText(s.text, source, why)) {
                // "line K: reason" counts from the section's first line.
                int local = why.rfind("line ", 0) == 0 ? std::atoi(why.c_str() + 5) : 1;
                std::size_t colon = why.find(": ");
                // Must come before fail, which writes the line into the message; the parser's own
                // "line K: " is cut off there.
                line = s.firstLine + (local > 0 ? local : 1) - 1;
                return fail("shape of " + node.name + ": " + (colon == std::string::npos ? why : why.substr(colon + 2)));
            }
            triangles += source.triangles.size();
            if (triangles > SceneNodeSet::MaxTriangles)
                return fail("more than " + std::to_string(SceneNodeSet::MaxTriangles) + " shape triangles");
            for (Physics::SourceTriangle& t : source.triangles) {
                Point3_float* corners[3] = {&t.a, &t.b, &t.c};
                for (Point3_float* p : corners) {
                    // The lift goes in before the change of frame, while y is still the vertical;
                    // in a hinged frame the y axis is horizontal.
                    p->y += s.lift;
                    if (place.hinged)
                        *p = reframe(*p, place.shapeFrame, place.nodeFrame);
                    // Turning a non-finite corner into the hinged frame mixes
                    // infinities into NaN; neither may size the grid.
                    if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z))
                        return fail("shape of " + node.name + ": a corner is not finite");
                }
                all.push_back(t);
            }
        }
        // A node without triangles is valid: it keeps its placement and gets no shape or record.
        if (all.empty())
            return true;
        // The grid covers the shape and a ball's radius around it.
        double cells = 1.0;
        for (int a = 0; a < 3; ++a) {
            double lo = 1e30, hi = -1e30;
            for (const Physics::SourceTriangle& t : all)
                for (const Point3_float* p : {&t.a, &t.b, &t.c}) {
                    const double v = a == 0 ? p->x : a == 1 ? p->y : p->z;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            // Estimates the cells along one axis: a padded extent of 2.0 with cells of 0.5 gives 4
            // + 1 = 5. Doubles are used so that a huge product does not overflow an integer.
            cells *= std::max(1.0, std::ceil((hi - lo + 2.0 * Physics::kBallRadius) / cellSize) + 1.0);
        }
        gridCells += cells;
        // Tested before the grid is built, so an oversized shape is refused before memory is spent
        // on it. Written as a negation so that NaN is refused as well. The message carries the
        // line of the node's "end".
        if (!(gridCells <= SceneNodeSet::MaxGridCells))
            return fail("shape of " + node.name + ": more than " +
                        std::to_string(static_cast<long>(SceneNodeSet::MaxGridCells)) + " collision grid cells in all");
        Physics::CollisionGrid grid;
        std::string why;
        if (!Physics::buildCollisionGrid(all, cellSize, Physics::kBallRadius, grid, why))
            return fail("shape of " + node.name + ": " + why);
        std::vector<Physics::u8> record;
        Physics::writeCollisionRecord(all, grid, record);
        node.shape = std::make_unique<Physics::Mesh>();
        // The mesh is built from the written record and not from the triangles, so node.record
        // holds exactly the bytes the mesh came from.
        if (!node.shape->build(record.data(), record.size(), why))
            return fail("shape of " + node.name + ": " + why);
        // Moving the vector hands over its buffer, so the bytes stay at the address that build was
        // given.
        node.record = std::move(record);
        return true;
    }

    bool run(std::string_view text) {
        if (text.size() > SceneNodeSet::MaxTextBytes) {
            // Set directly and not through fail, as no line has been read yet.
            error = "node text longer than " + std::to_string(SceneNodeSet::MaxTextBytes) + " bytes";
            return false;
        }
        SceneTableNode* open = nullptr;
        SceneAnimation* openAnimation = nullptr;
        Placement place;
        std::vector<Section> sections;
        float cellSize = Physics::PlayfieldSource().cellSize;
        int shapeLines = 0;
        std::vector<std::string_view> w;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t eol = text.find('\n', pos);
            // A last line without a newline is read like any other.
            std::string_view raw = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
            pos = eol == std::string_view::npos ? text.size() : eol + 1;
            ++line;
            // Measured with the comment still on the line; the word limit and the NUL test below
            // see only what comes before '#'.
            if (raw.size() > SceneNodeSet::MaxLineBytes)
                return fail("longer than " + std::to_string(SceneNodeSet::MaxLineBytes) + " characters");
            std::string_view bare = raw.substr(0, raw.find('#'));
            if (bare.find('\0') != std::string_view::npos)
                return fail("NUL character");
            // No line of the format has more than 15 words.
            if (!splitWords(bare, w, 15))
                return fail("too many words");
            if (w.empty())
                continue;
            // Handled before everything else, so inside an animation only "clip" and "end" are
            // accepted, and node keywords are reported as a missing "end".
            if (openAnimation) {
                if (w[0] == "end") {
                    if (w.size() > 1)
                        return fail("unexpected \"" + std::string(w[1]) + "\" after end");
                    openAnimation = nullptr;
                } else if (w[0] == "clip") {
                    if (!readClip(w, *openAnimation))
                        return false;
                } else {
                    return fail("\"" + std::string(w[0]) + "\" inside animation " + openAnimation->name +
                                " (missing \"end\")");
                }
                continue;
            }
            if (w[0] == "animation") {
                if (open)
                    return fail("animation inside node " + open->name + " (missing \"end\")");
                if (!readAnimation(w))
                    return false;
                // The pointer stays good because no other animation can be added until this block
                // has ended.
                openAnimation = &animations.back();
                continue;
            }
            if (w[0] == "node") {
                if (open)
                    return fail("node inside node " + open->name + " (missing \"end\")");
                if (nodes.size() >= SceneNodeSet::MaxNodes)
                    return fail("more than " + std::to_string(SceneNodeSet::MaxNodes) + " nodes");
                auto node = std::make_unique<SceneTableNode>();
                // Reads into a node that is not in the set yet; it is added only once its line has
                // proved valid.
                if (!readNode(w, place, node->name))
                    return false;
                for (int r = 0; r < 3; ++r) {
                    // The axes fill the first three rows and the position the fourth, the layout
                    // for row vectors.
                    node->world.m[r][0] = place.nodeFrame.rows[r].x;
                    node->world.m[r][1] = place.nodeFrame.rows[r].y;
                    node->world.m[r][2] = place.nodeFrame.rows[r].z;
                }
                node->world.m[3][0] = place.at.x;
                node->world.m[3][1] = place.at.y;
                node->world.m[3][2] = place.at.z;
                // Points at the node itself, which stays in place when the unique_ptr is moved and
                // when the vector grows.
                open = node.get();
                // Entered before the push, while nodes.size() is still the position the node is
                // about to take.
                index.emplace(node->name, nodes.size());
                nodes.push_back(std::move(node));
                // One section with no lift to begin with, so shape lines before the first "lift"
                // have a place to go and sections.back() is valid.
                sections.assign(1, Section{});
                // A cell size set in one node does not carry over to the next.
                cellSize = Physics::PlayfieldSource().cellSize;
                shapeLines = 0;
                continue;
            }
            if (!open)
                return fail("\"" + std::string(w[0]) + "\" outside a node");
            if (w[0] == "end") {
                if (w.size() > 1)
                    return fail("unexpected \"" + std::string(w[1]) + "\" after end");
                if (!buildShape(*open, sections, cellSize, place))
                    return false;
                open = nullptr;
                continue;
            }
            // Counts "lift" and "cell" lines as well; blank and comment lines never get here.
            if (++shapeLines > static_cast<int>(SceneNodeSet::MaxShapeLinesPerNode))
                return fail("node " + open->name + " has more than " +
                            std::to_string(SceneNodeSet::MaxShapeLinesPerNode) + " shape lines");
            if (w[0] == "lift" || w[0] == "cell") {
                float v = 0.0f;
                if (w.size() != 2 || !number(w[1], v))
                    return fail("expected " + std::string(w[0]) + " NUMBER");
                if (w[0] == "lift") {
                    if (std::fabs(v) > SceneNodeSet::MaxCoordinate)
                        return fail("lift out of range");
                    // Lifts replace each other and do not add up: after "lift 1", "lift 2" raises
                    // the lines that follow by 2.
                    sections.push_back(Section{});
                    sections.back().lift = v;
                } else {
                    if (!(v >= MinCellSize) || v > MaxCellSize)
                        return fail("cell size must be 0.001 to 10");
                    // Holds for the whole node, including shape lines above it; the last one given
                    // counts.
                    cellSize = v;
                }
                continue;
            }
            Section& s = sections.back();
            if (s.lines == 0)
                s.firstLine = line;
            // Blank lines keep the section's numbering in step with the text.
            while (s.firstLine + s.lines < line) {
                s.text += '\n';
                ++s.lines;
            }
            s.text.append(bare);
            s.text += '\n';
            ++s.lines;
        }
        if (open) {
            // Puts the message one past the last line, where the "end" was expected.
            ++line;
            return fail("node " + open->name + " has no \"end\"");
        }
        if (openAnimation) {
            ++line;
            return fail("animation " + openAnimation->name + " has no \"end\"");
        }
        return true;
    }
};

} // namespace

bool SceneNodeSet::parse(std::string_view text, std::string& error) {
    // Whatever the set held is dropped even when the new text turns out to be bad, and node
    // pointers from find go with it.
    clear();
    Reader reader{nodes_, index_, animations_, error};
    if (reader.run(text))
        return true;
    clear();
    return false;
}

SceneTableNode* SceneNodeSet::find(std::string_view name) const {
    // The map's transparent comparison takes the view as it is, without building a string.
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : nodes_[it->second].get();
}

void SceneNodeSet::clear() {
    nodes_.clear();
    index_.clear();
    animations_.clear();
}
