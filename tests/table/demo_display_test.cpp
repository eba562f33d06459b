// The demo table's display as a player reads it, through the headless run
// tablerun plays: the score in the large font, the player and the ball
// along the bottom, a tilt warning for a counted nudge, "GAME OVER" and the
// high score at the end.
#include "logic/table/gl_table.h"
#include "table/session/table_session.h"
#include "table/session/tablerun_driver.h"
#include "table/scene/headless_run_sides.h"
#include "tests/table/table_doubles.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
const std::string DemoFolder = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string DemoInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";
const std::string DmdSource = std::string(KV_SOURCE_DIR) + "/data/tables/demo/dmd/";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A font source's glyphs as rows of '#' (lit) and '.' (dark).
class FontRows {
public:
    FontRows(const std::string& source, int spacing, int space) : spacing_(spacing), space_(space) {
        std::istringstream in(readText(source));
        std::string line;
        char current = 0;
        while (std::getline(in, line)) {
            if (line.rfind("glyph ", 0) == 0) {
                current = line[6];
                glyphs_[current].clear();
            } else if (line == "end") {
                current = 0;
            } else if (current) {
                glyphs_[current].push_back(line);
            }
        }
    }
    int height() const { return glyphs_.empty() ? 0 : static_cast<int>(glyphs_.begin()->second.size()); }
    // The rows a text takes, glyphs `spacing` dots apart, a blank `space` dots.
    std::vector<std::string> rows(const std::string& text) const {
        std::vector<std::string> out(static_cast<size_t>(height()));
        for (size_t i = 0; i < text.size(); ++i) {
            if (i > 0)
                for (auto& r : out)
                    r += std::string(static_cast<size_t>(spacing_), '.');
            if (text[i] == ' ') {
                for (auto& r : out)
                    r += std::string(static_cast<size_t>(space_), '.');
                continue;
            }
            const auto g = glyphs_.find(text[i]);
            if (g == glyphs_.end())
                return {};
            for (size_t y = 0; y < out.size(); ++y)
                out[y] += g->second[y];
        }
        return out;
    }

private:
    std::map<char, std::vector<std::string>> glyphs_;
    int spacing_, space_;
};

// The display rows show the text somewhere: every dot of the text's rows
// lit or dark as the glyphs draw it.
bool shows(const std::string& display, const FontRows& font, const std::string& text) {
    std::vector<std::string> screen;
    std::istringstream in(display);
    for (std::string line; std::getline(in, line);)
        screen.push_back(line);
    const std::vector<std::string> want = font.rows(text);
    if (want.empty() || screen.empty())
        return false;
    const size_t h = want.size(), w = want[0].size();
    for (size_t top = 0; top + h <= screen.size(); ++top)
        for (size_t left = 0; left + w <= screen[top].size(); ++left) {
            bool all = true;
            for (size_t y = 0; y < h && all; ++y)
                for (size_t x = 0; x < w && all; ++x)
                    all = (want[y][x] == '#') == (screen[top + y][left + x] != '.');
            if (all)
                return true;
        }
    return false;
}

class DemoDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTableDoubleTypes(false);
        KV_NEEDS_GAME_DATA(DemoFolder);
    }
    // A blank advances the space width, less the spacing the next glyph adds.
    const FontRows text{DmdSource + "text.font.txt", 1, 3};
    const FontRows score{DmdSource + "score.font.txt", 2, 6};
};
} // namespace

// A game on: the score in the large font at the top, the player and the
// ball in the text font along the bottom.
TEST_F(DemoDisplayTest, TheScorePlayerAndBallAreReadable) {
    HeadlessRunSides sides;
    TableSession run(&sides);
    std::string error, display;
    ASSERT_TRUE(run.open(DemoFolder, error)) << error;
    std::vector<TableScriptEvent> events;
    ASSERT_TRUE(glParseTableScript(readText(DemoInput), events, error)) << error;
    run.setEvents(events);
    run.runTo(60);
    ASSERT_TRUE(run.displayText(display, error)) << error;
    EXPECT_TRUE(shows(display, text, "PLAYER 1")) << display;
    EXPECT_TRUE(shows(display, text, "BALL 1")) << display;
    EXPECT_TRUE(shows(display, score, "0")) << display;
    EXPECT_EQ(score.height(), 14) << "score digits twice the text's height";
}

// The scripted game through tablerun's own command line: its first hard
// nudge shows the tilt warning, its third the tilt; the high score asks for
// initials, whose letters show as they are entered (the flippers move the
// selection, Return takes a letter); the game's end shows "GAME OVER", then
// the high score the game has just set, with the initials entered.
TEST_F(DemoDisplayTest, TiltGameOverAndTheHighScoreShow) {
    HeadlessRunSides sides;
    std::string out, err;
    ASSERT_EQ(glTableRunMain({DemoFolder, "11931", "--input", DemoInput, "--record-profile", "--dmd-ascii",
                              "2816,3056,10491,10691,10911,11091,11851"},
                             out, err, &sides),
              0)
        << err;
    auto at = [&](const std::string& frame) {
        const std::string head = "display at frame " + frame + ":\n";
        const size_t from = out.find(head);
        return from == std::string::npos ? std::string() : out.substr(from + head.size(), 129 * 32);
    };
    EXPECT_TRUE(shows(at("2816"), text, "TILT WARNING")) << at("2816");
    EXPECT_TRUE(shows(at("3056"), text, "TILT")) << at("3056");
    EXPECT_FALSE(shows(at("3056"), text, "TILT WARNING")) << at("3056");
    EXPECT_TRUE(shows(at("10491"), text, "ENTER INITIALS")) << at("10491");
    EXPECT_TRUE(shows(at("10691"), text, "K -")) << at("10691");
    // Along the bottom, the console's strip of letters with the selected
    // one under the blinking cursor: the display's render reaches it.
    const std::string strip = at("10691");
    ASSERT_EQ(strip.size(), 129u * 32u);
    EXPECT_EQ(strip.substr(31 * 129 + 54, 9), ".#######.") << strip;
    EXPECT_NE(strip.substr(24 * 129, 128).find("#...#...#"), std::string::npos) << strip;
    EXPECT_FALSE(shows(at("10691"), text, "KV")) << at("10691");
    EXPECT_TRUE(shows(at("10911"), text, "KVL")) << at("10911");
    EXPECT_TRUE(shows(at("11091"), text, "GAME OVER")) << at("11091");
    EXPECT_FALSE(shows(at("11091"), text, "ENTER INITIALS")) << at("11091");
    EXPECT_TRUE(shows(at("11851"), text, "HIGH SCORE")) << at("11851");
    EXPECT_TRUE(shows(at("11851"), text, "KVL")) << at("11851");
    EXPECT_TRUE(shows(at("11851"), text, "5840")) << at("11851");
    EXPECT_NE(out.find("high score 1: KVL 5840\n"), std::string::npos) << out;
}
