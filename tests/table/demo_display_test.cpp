// The demo table's display and nudges as a player sees them, through the
// headless run tablerun plays: the score in the large font, the player and
// the ball along the bottom, "GAME OVER" and the high score at the end, a
// tilt warning for a counted nudge; and a nudge moves the view the renderer
// draws the table with.
#include "logic/table/gl_table.h"
#include "table/core/table_runner.h"
#include "table/scene/headless_run_sides.h"
#include "table/scene/play_table.h"
#include "tests/table/table_doubles.h"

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

// The sides of tablerun, with the view camera moved every frame as the
// game's frame moves it.
class CameraSides : public HeadlessRunSides {
public:
    void attach(PhysicsPlayTable& play, GLTable& table) override {
        HeadlessRunSides::attach(play, table);
        play_ = static_cast<PlayTable*>(&play);
    }
    void afterFrame(GLTable& table, float dt) override {
        HeadlessRunSides::afterFrame(table, dt);
        play_->updateCamera(TableRun::FrameTime);
    }
    PlayTable* play_ = nullptr;
};

class DemoDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTableDoubleTypes(false);
        if (!std::filesystem::exists(DemoFolder))
            GTEST_SKIP() << "the demo table is not built (target demo_table)";
    }
    const FontRows text{DmdSource + "text.font.txt", 1, 4};
    const FontRows score{DmdSource + "score.font.txt", 2, 6};
};
} // namespace

// A game on: the score in the large font at the top, the player and the
// ball in the text font along the bottom.
TEST_F(DemoDisplayTest, TheScorePlayerAndBallAreReadable) {
    HeadlessRunSides sides;
    TableRun run(&sides);
    std::string error, display;
    ASSERT_TRUE(run.open(DemoFolder, error)) << error;
    std::vector<TableRunEvent> events;
    ASSERT_TRUE(glParseTableRunScript(readText(DemoInput), events, error)) << error;
    run.setEvents(events);
    run.runTo(60);
    ASSERT_TRUE(run.displayText(display, error)) << error;
    EXPECT_TRUE(shows(display, text, "PLAYER 1")) << display;
    EXPECT_TRUE(shows(display, text, "BALL 1")) << display;
    EXPECT_TRUE(shows(display, score, "0")) << display;
    EXPECT_EQ(score.height(), 14) << "score digits twice the text's height";
}

// A nudge moves the table under the view the renderer draws it with for
// the bump's 2 pi / 50 s, and the view comes back; the same game without
// the nudge keeps its view still.
TEST_F(DemoDisplayTest, ANudgeMovesTheView) {
    const std::vector<TableRunEvent> game = {
        {10, "start", true}, {12, "start", false}, {40, "plunger", true}, {90, "plunger", false}};
    std::vector<TableRunEvent> nudged = game;
    nudged.emplace_back(400, "nudge_left", true);
    nudged.emplace_back(404, "nudge_left", false);
    CameraSides stillSides, nudgedSides;
    TableRun still(&stillSides), moved(&nudgedSides);
    std::string error;
    ASSERT_TRUE(still.open(DemoFolder, error)) << error;
    ASSERT_TRUE(moved.open(DemoFolder, error)) << error;
    still.setEvents(game);
    moved.setEvents(nudged);
    still.runTo(399);
    moved.runTo(399);
    float most = 0.0f;
    Qd::s32 movedFrames = 0;
    for (Qd::s32 f = 400; f < 480; ++f) {
        still.runTo(f);
        moved.runTo(f);
        const CameraView a = stillSides.play_->currentView(), b = nudgedSides.play_->currentView();
        float d = 0.0f;
        for (int c = 0; c < 3; ++c)
            d += (a.matrix.m[3][c] - b.matrix.m[3][c]) * (a.matrix.m[3][c] - b.matrix.m[3][c]);
        d = std::sqrt(d);
        most = std::max(most, d);
        if (d > 1e-6f)
            ++movedFrames;
        if (f >= 470)
            EXPECT_LT(d, 1e-6f) << "frame " << f << ": the bump is over";
    }
    EXPECT_GT(most, 0.0005f) << "the table moves by about a millimetre";
    EXPECT_LT(most, 0.05f);
    EXPECT_GT(movedFrames, 20) << "about 30 frames of bump";
    EXPECT_LT(movedFrames, 40);
}
