// What the menus' screens show, through the game's own frame in its own
// window (SDL's offscreen driver without a display), keys, clicks and Tab
// pushed as the window's events: the collection's tiles with their tables'
// pictures, names and focus frame, the connection button, the info panes
// beside the grid; the table screen's title; the result screen's lines and
// board (result_screen.ppm); the tournament screen's keys, filters and
// carousel; the options list; the rule sheet's page marker, the statistics'
// first row and the how-to-play pictures; the title's plates.
#include "tests/support/needs_gl.h"
#include "frame_compare.h"
#include "game_run.h"
#include "menu_road.h"
#include "window_events.h"

#include "engine/material/effect_material.h"
#include "game/menus/collection_screen.h"
#include "game/menus/help_options.h"
#include "game/menus/guide_screen.h"
#include "game/menus/book_screen.h"
#include "game/menus/pause_screen.h"
#include "game/menus/statistics_screen.h"
#include "game/menus/info_pane.h"
#include "game/menus/info_panes.h"
#include "gui/components/menu_button.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/touch_handlers.h"
#include "engine/scene/camera.h"
#include "game/menus/result_screen.h"
#include "game/meta/end_of_game.h"
#include "game/menus/table_screen.h"
#include "game/menus/tournament_screen.h"
#include "game/menus/leaderboard_screen.h"
#include "os/online/scripted/online_scripted.h"
#include "game/menus/leaderboard_pane.h"
#include "os/online/online.h"
#include "gui/components/label.h"
#include "gui/components/chooser.h"
#include "gui/components/button_metro.h"
#include "gui/components/collection_grid.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "table/catalogue/table_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>


using namespace Qd;

namespace {

std::string narrow(const std::vector<u16>& t) { return std::string(t.begin(), t.end()); }

struct ContentRun : kvtest::WindowGame {
    kvtest::MenuRoad road{&kvtest::pushSdlKey};
    void settle(int n)
    {
        for (int i = 0; i < n; ++i)
            road.frame();
    }
    bool toCollection()
    {
        if (!road.titleWaiting())
            return false;
        road.key(KeyEnter);
        return road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600) && road.focusDemo();
    }
};

// The texture the plane's material draws with (null without one).
Texture* drawnTexture(const cGUIQDMovieNodeOwner& owner)
{
    auto* plane = owner.node && owner.node->kind == cGUIQDMovieNode::kPlaneKind
                      ? static_cast<cGUIQDPlaneNode*>(owner.node)
                      : nullptr;
    EffectMaterial* m = plane ? plane->Material() : nullptr;
    if (!m)
        return nullptr;
    for (EffectMaterial::Parameter& p : m->parameters)
        if (p.type == 8)
            return p.texture;
    return nullptr;
}

// The focus frames' gold (the buttons and tiles are blue and grey).
struct GoldArea {
    size_t count = 0;
    float centreX = 0;
};
GoldArea goldArea(const GpuImage& image)
{
    GoldArea g;
    double sum = 0;
    for (u32 y = 0; y < image.height; ++y)
        for (u32 x = 0; x < image.width; ++x) {
            const u32 p = image.pixels[size_t(y) * image.width + x];
            const int r = p >> 16 & 0xFF, gr = p >> 8 & 0xFF, b = p & 0xFF;
            if (r > 200 && gr > 150 && b < 110 && r - b > 120) {
                ++g.count;
                sum += x;
            }
        }
    g.centreX = g.count ? float(sum / double(g.count)) : 0.0f;
    return g;
}

std::string shownText(const cGUIQDMovieNodeOwner& owner)
{
    auto* t = dynamic_cast<cGUIQDTextNode*>(owner.node);
    return t && t->textObject ? narrow(t->textObject->rememberedText) : std::string("(no text object)");
}

} // namespace

TEST(ScreenContent, TheCollectionsTilesShowTheirTablesAndTheFocusedTileItsFrame)
{
    ContentRun run;
    if (!run.started)
        KV_GL_FAILED() << run.why;
    ASSERT_TRUE(run.toCollection()) << run.road.current();
    run.settle(30);
    auto* screen = kvtest::MenuRoad::handler<cCollectionScreen>("CollectionScreen");
    cTableCollectionComponent* grid = screen ? screen->Collection() : nullptr;
    ASSERT_NE(grid, nullptr);
    ASSERT_GE(grid->visibleCount, 5) << "the demo, three announced tables and an empty cell";

    int installed = 0, announced = 0, empty = 0;
    for (s32 i = 0; i < grid->visibleCount; ++i) {
        cCollectionIconComponent* icon = grid->Icon(i);
        ASSERT_NE(icon, nullptr);
        SCOPED_TRACE("cell " + std::to_string(i) + ", table " + std::to_string(icon->tableId));
        ASSERT_TRUE(icon->icon.IsBound());
        Texture* drawn = drawnTexture(icon->icon);
        ASSERT_NE(drawn, nullptr);
        cTableInfoBase* t = icon->tableId >= 0 ? tableCatalogFindById(icon->tableId) : nullptr;
        if (!t) {
            ++empty;
            EXPECT_EQ(drawn, grid->emptyTexture ? grid->emptyTexture->engineTexture : nullptr);
            EXPECT_FALSE(icon->name.node && icon->name.node->IsShown());
            continue;
        }
        // Each tile its own table's picture: one material per tile.
        EXPECT_EQ(drawn, t->icon.engineTexture);
        if (t->IsInstalled()) {
            ++installed;
            EXPECT_TRUE(icon->name.node && icon->name.node->IsShown());
            EXPECT_EQ(shownText(icon->name), "Demo Table");
        } else {
            ++announced;
            EXPECT_FALSE(icon->name.node && icon->name.node->IsShown()) << "its picture carries its name";
        }
        tableInfoRelease(t);
    }
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(announced, 3);
    EXPECT_GE(empty, 1);

    // The connection button shows its signed-in picture.
    cMETROConnectionIndicatorButton* connection = nullptr;
    for (GUI::cGUIComponent* c : screen->group->children)
        if (auto* b = dynamic_cast<cMETROConnectionIndicatorButton*>(c))
            connection = b;
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(connection->on.IsReady());
    EXPECT_EQ(drawnTexture(connection->icon), connection->on.engineTexture);

    // The focus frame follows the keys, as drawn: the frame's gold stands
    // around the demo's tile, then moves right with the key.
    GpuImage first, second;
    ASSERT_TRUE(run.renderer.device()->readBackBuffer(first));
    const GoldArea onDemo = goldArea(first);
    EXPECT_GT(onDemo.count, 500u) << "a frame around the focused tile";
    const s32 before = grid->currentIconId;
    run.road.key(KeyRight);
    run.settle(40);
    EXPECT_NE(grid->currentIconId, before);
    ASSERT_TRUE(run.renderer.device()->readBackBuffer(second));
    const GoldArea moved = goldArea(second);
    EXPECT_GT(moved.count, 500u) << "a frame around the focused pack";
    EXPECT_GT(moved.centreX, onDemo.centreX + float(first.width) / 10.0f);
}

TEST(ScreenContent, TheTableScreenNamesItsTableAboveItsPreview)
{
    ContentRun run;
    if (!run.started)
        KV_GL_FAILED() << run.why;
    ASSERT_TRUE(run.toCollection()) << run.road.current();
    run.road.key(KeyEnter);
    ASSERT_TRUE(run.road.within([] { return kvtest::MenuRoad::active("TableScreen"); }, 600)) << run.road.current();
    run.settle(30);
    auto* screen = kvtest::MenuRoad::handler<cTableScreen>("TableScreen");
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->name.IsBound());
    EXPECT_EQ(shownText(screen->name), "Demo Table");
    EXPECT_TRUE(screen->name.node->IsShown());
}

namespace {

cSingleResultScreen* shownResult() { return kvtest::pauseScreenHandler<cSingleResultScreen>(); }

// A text node's box in the world: centre and half sizes in x and y.
struct Box {
    float x = 0, y = 0, hw = 0, hh = 0;
    bool overlaps(const Box& o) const { return std::fabs(x - o.x) < hw + o.hw && std::fabs(y - o.y) < hh + o.hh; }
};
bool boxOf(cGUIQDMovieNode* node, Box& out)
{
    Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(node);
    if (!r)
        return false;
    const Matrix_float w = r->getWorldMatrix();
    out = {w.m[3][0], w.m[3][1], 0.5f * r->width * std::fabs(w.m[0][0]), 0.5f * r->length * std::fabs(w.m[1][1])};
    return true;
}

} // namespace

TEST(ScreenContent, TheResultScreensLinesAddUpUnderTheirOwnWordsBesideTheBoardsOwnRow)
{
    const std::string home = kvtest::freshGameHome("result_content");
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    kvtest::GameRun run(home);
    ASSERT_TRUE(run.started);
    kvtest::MenuRoad& road = run.road;
    ASSERT_NO_FATAL_FAILURE(kvtest::titleToDemoTable(run));
    ASSERT_TRUE(kvtest::playUntil(run, [] { return shownResult() != nullptr; })) << "no result screen";
    cSingleResultScreen* result = shownResult();
    ASSERT_TRUE(road.untilWork([&] { return result->stepsBuilt; }, 600));
    road.key(KeyEnter); // every figure at once
    run.settle(60);
    ASSERT_FALSE(result->StepRunning());

    // Every line: its own words, and the figure drawn is its value.
    const auto& steps = result->Steps();
    std::vector<const cSingleResultScreen::Step*> lines;
    for (const auto& st : steps)
        if (st.kind == cSingleResultScreen::Step::Counting)
            lines.push_back(&st);
    ASSERT_GE(lines.size(), 5u);
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        ASSERT_NE(lines[i]->captionLabel, nullptr) << "a line without words";
        const std::string words = shownText(lines[i]->captionLabel->owner);
        EXPECT_FALSE(words.empty());
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(words, shownText(lines[j]->captionLabel->owner)) << "the same words as line " << j + 1;
        std::u16string figure = guiScoreText(lines[i]->target);
        if (lines[i]->sign)
            figure = std::u16string(1, char16_t(lines[i]->sign)) + u" " + figure;
        EXPECT_EQ(shownText(lines[i]->valueLabel->owner), std::string(figure.begin(), figure.end()));
    }
    // The figures add up from the game's score: the table's best holds it,
    // the three parts make the total, the super score is the total in
    // whole millions.
    const GameResultRecord& record = result->process->result();
    EXPECT_GE(lines[0]->target, record.gameScore);
    EXPECT_EQ(lines[0]->target + lines[1]->target + lines[2]->target, lines[3]->target);
    EXPECT_EQ(lines[3]->target, record.superScoreTotal);
    EXPECT_EQ(lines[4]->target, lines[3]->target / 1000000);
    if (lines.size() == 9) {
        EXPECT_EQ(lines[5]->target, lines[4]->target);
        EXPECT_EQ(lines[8]->target, (lines[5]->target + lines[6]->target) * lines[7]->target);
    }

    // Nothing lies under a button.
    std::vector<Box> buttons;
    for (const char* b : {"Root.Buttons.Leaderboards.Area", "Root.Buttons.Restart.Area", "Root.Buttons.MainMenu.Area"}) {
        Box box;
        ASSERT_TRUE(boxOf(result->CurrentMovie()->FindNode(qdStringFromText(b)), box)) << b;
        buttons.push_back(box);
    }
    for (const auto* line : lines)
        for (cSimpleLabelComponent* l : {line->captionLabel, line->valueLabel}) {
            Box box;
            ASSERT_TRUE(boxOf(l->owner.node, box));
            for (const Box& b : buttons)
                EXPECT_FALSE(box.overlaps(b)) << shownText(l->owner) << " lies under a button";
        }

    // The board's first row is the player's, with this game's score.
    SingleResultLBDesc* board = result->Board();
    ASSERT_NE(board, nullptr);
    ASSERT_GE(board->VisibleRows(), 1);
    EXPECT_EQ(board->highlightedRow, 0);
    EXPECT_EQ(shownText(board->rowTexts[0]), "1.");
    EXPECT_FALSE(shownText(board->rowTexts[1]).empty()) << "the player's name";
    const std::u16string score = guiScoreText(record.gameScore);
    EXPECT_EQ(shownText(board->rowTexts[2]), std::string(score.begin(), score.end()));

    // The screen's own panel, as drawn (what lies around it is the table's).
    GpuImage full, image;
    ASSERT_TRUE(run.renderer.device()->readBackBuffer(full));
    ASSERT_EQ(full.width, 320u);
    image.width = 272;
    image.height = 150;
    for (u32 y = 0; y < image.height; ++y)
        for (u32 x = 0; x < image.width; ++x)
            image.pixels.push_back(full.pixels[size_t(y + 15) * full.width + x + 24]);
    kvtest::compareWithExpectedFrame(image, std::string(KV_SOURCE_DIR) + "/tests/app/expected/result_screen.ppm",
                                     ::testing::TempDir() + "actual_result_screen.ppm");
}

namespace {

constexpr u64 kFriend = 0x0110000100000002ull;
// 2026-06-15 12:00 UTC: the shipped tournament runs the whole year.
constexpr u32 kMidJune = 1781524800u;

// The game in its window on the scripted online layer on a tournament's
// day, with a friend's score on every board.
struct TournamentGame {
    kvtest::FakeClock clock;
    GlRenderer renderer{[](const OsWindowDesc& d) {
        OsWindowDesc gl = d;
        gl.openGl = true;
        return osCreateWindow(gl);
    }};
    kvtest::MenuRoad road{&kvtest::pushSdlKey};
    bool started = false;
    std::string why;
    TournamentGame()
    {
        if (!kvtest::haveGameData()) {
            why = "no game data (build the game_data target)";
            return;
        }
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const char* argv[] = {"prog"};
        qdEngineStartArgs(1, argv);
        ::setenv("XDG_DATA_HOME", kvtest::testDataHome().c_str(), 1);
        OsScriptedConfig c;
        c.serverTime = kMidJune;
        c.friends = {kFriend};
        c.boardEntries = {OsBoardEntry{kFriend, 1, 5000, "Bea", {}}};
        osOnlineInstall(osCreateScriptedOnline(c));
        appResetGlobals();
        AppServices s;
        s.renderer = &renderer;
        s.input = &appTableInput();
        appSetServices(s);
        appSetClock(&clock);
        appGlobals().mainMenuStart = true;
        started = appStartup() && renderer.device();
        if (!started)
            why = std::string("no OpenGL window here: ") + osWindowLastError();
    }
    ~TournamentGame()
    {
        appRequestQuit();
        for (int passes = 0; started && appMainLoopPass() && passes < 2000; ++passes) {
        }
        appShutdown();
        appSetClock(nullptr);
        osOnlineInstall(nullptr);
    }
    void settle(int n)
    {
        for (int i = 0; i < n; ++i)
            road.frame();
    }
    GpuImage frame()
    {
        GpuImage image;
        renderer.device()->readBackBuffer(image);
        return image;
    }
};

void pushSdlSym(SDL_Keycode sym)
{
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
        appFrame(1.0f / 60.0f);
    }
}

size_t pixelsApart(const GpuImage& a, const GpuImage& b)
{
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        n += a.pixels[i] != b.pixels[i];
    return n;
}

} // namespace

TEST(ScreenContent, TheTournamentScreenAnswersKeysAndShowsItsChosenFilterAndTheTablesIcons)
{
    TournamentGame run;
    if (!run.started)
        KV_GL_FAILED() << run.why;
    kvtest::MenuRoad& road = run.road;
    ASSERT_NO_FATAL_FAILURE(kvtest::titleToCollection(road));
    cTournamentScreen* t = nullptr;
    ASSERT_NO_FATAL_FAILURE(kvtest::collectionToTournaments(road, t));
    run.settle(60);

    // The carousel's tile shows the demo's icon.
    ASSERT_NE(t->carousel, nullptr);
    const cTableSwitchComponent::Visual* tile = nullptr;
    for (const cTableSwitchComponent::Visual* v : t->carousel->visuals)
        if (v->inUse && v->tableId == 0)
            tile = v;
    ASSERT_NE(tile, nullptr) << "no tile for the demo";
    cTableInfoBase* demo = tableCatalogFindById(0);
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(drawnTexture(tile->icon), demo->icon.engineTexture);
    tableInfoRelease(demo);

    // The chosen filter stands out: around the player at first.
    auto captionAlpha = [&](s32 i) {
        cRenderableTextObject* o = guiNodeTextObject(t->filterButtons[i]->caption);
        return o ? o->GetAlpha() : -1.0f;
    };
    EXPECT_EQ(t->filter, cOnlineHighscoreData::AroundPlayer);
    EXPECT_GT(captionAlpha(2), captionAlpha(0));
    EXPECT_GT(captionAlpha(2), captionAlpha(1));

    // Tab reaches the carousel, then the filters, each with its frame drawn;
    // the arrows move among the filters and Return chooses one.
    auto press = [&](SDL_Keycode key) {
        const GpuImage before = run.frame();
        pushSdlSym(key);
        run.settle(30);
        return pixelsApart(before, run.frame());
    };
    EXPECT_GT(press(SDLK_TAB), 1000u) << "the carousel's focus frame";
    EXPECT_EQ(t->navigation.focusedNode, &t->carousel->navigation);
    EXPECT_TRUE(t->carousel->IsFocused());
    EXPECT_GT(press(SDLK_TAB), 1000u) << "a filter's focus frame";
    ASSERT_TRUE(t->filterButtons[1]->IsFocused());
    EXPECT_GT(press(SDLK_LEFT), 1000u);
    EXPECT_TRUE(t->filterButtons[0]->IsFocused());
    press(SDLK_RETURN);
    EXPECT_EQ(t->filter, cOnlineHighscoreData::Overall);
    EXPECT_GT(captionAlpha(0), captionAlpha(2));
    // Back to the boards.
    EXPECT_GT(press(SDLK_TAB), 1000u);
    EXPECT_EQ(t->keyboardMode, cTournamentScreen::KeysLists);
}

namespace {

// The window pixel of a node's rectangle centre under the menus' camera
// (x -1 when off the screen).
void pixelOf(cGUIQDMovieNode* node, int& x, int& y)
{
    x = y = -1;
    Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(node);
    cTEVScreenLayer* l = kvtest::MenuRoad::layer();
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (!r || !l || !l->GUICamera() || !h)
        return;
    const Point3_float w = r->getWorldMatrix().transformPoint(Point3_float(0.0f, 0.0f, 0.0f));
    const Point3_float ndc = l->GUICamera()->projectWorldPoint(w.x, w.y, w.z);
    if (!(ndc.x > -1.0f && ndc.x < 1.0f && ndc.y > -1.0f && ndc.y < 1.0f))
        return;
    x = static_cast<int>((ndc.x + 1.0f) * 0.5f * static_cast<float>(h->GetDisplayWidth()));
    y = static_cast<int>((1.0f - ndc.y) * 0.5f * static_cast<float>(h->GetDisplayHeight()));
}

} // namespace

// The leaderboard screen by keys: Tab reaches the filters with their frames
// drawn; the chosen filter is drawn at full strength, the
// others half through.
TEST(ScreenContent, TheLeaderboardScreenDrawsItsFocusFramesByKeysAndDimsTheOtherFilters)
{
    TournamentGame run;
    if (!run.started)
        KV_GL_FAILED() << run.why;
    kvtest::MenuRoad& road = run.road;
    ASSERT_TRUE(road.titleWaiting());
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen"); }, 600) && road.focusDemo());
    auto* collection = kvtest::MenuRoad::handler<cCollectionScreen>("CollectionScreen");
    ASSERT_NE(collection, nullptr);
    collection->OnEvent(0, cCollectionScreen::LeaderboardsButton);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("LBScreen"); }, 600)) << road.current();
    auto* lb = kvtest::MenuRoad::handler<cLBScreen>("LBScreen");
    ASSERT_NE(lb, nullptr);
    run.settle(60);

    auto press = [&](SDL_Keycode key) {
        const GpuImage before = run.frame();
        pushSdlSym(key);
        run.settle(30);
        return pixelsApart(before, run.frame());
    };
    // Tab passes the carousel's keys (its strip has no tiles to frame) on
    // to the filters, whose focus frame shows.
    size_t framed = 0;
    for (int tabs = 0; tabs < 3 && lb->keyboardMode != cLBScreen::KeysFilters; ++tabs)
        framed = press(SDLK_TAB);
    ASSERT_EQ(lb->keyboardMode, cLBScreen::KeysFilters);
    EXPECT_GT(framed, 1000u) << "a filter's focus frame";
    ASSERT_TRUE(lb->filterButtons[1]->IsFocused());
    EXPECT_GT(press(SDLK_LEFT), 1000u);
    EXPECT_TRUE(lb->filterButtons[0]->IsFocused());

    // The chosen filter's caption at full strength, the others half through.
    ASSERT_NE(lb->filter, cOnlineHighscoreData::Overall);
    press(SDLK_RETURN);
    ASSERT_EQ(lb->filter, cOnlineHighscoreData::Overall);
    const float alphas[3] = {1.0f, 0.5f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        cRenderableTextObject* caption = guiNodeTextObject(lb->filterButtons[i]->caption);
        ASSERT_NE(caption, nullptr);
        EXPECT_FLOAT_EQ(caption->GetAlpha(), alphas[i]) << i;
    }
}

TEST(ScreenContent, TheOptionsListTakesClicksAndKeepsItsFocusAcrossVisits)
{
    ContentRun run;
    if (!run.started)
        KV_GL_FAILED() << run.why;
    kvtest::MenuRoad& road = run.road;
    ASSERT_TRUE(run.toCollection()) << road.current();
    auto* collection = kvtest::MenuRoad::handler<cCollectionScreen>("CollectionScreen");
    ASSERT_NE(collection, nullptr);
    collection->OnEvent(0, cCollectionScreen::OptionsButton);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("OptionsScreen"); }, 600)) << road.current();
    run.settle(30);
    auto* options = kvtest::MenuRoad::handler<cHelpAndOptionsScreen>("OptionsScreen");
    ASSERT_NE(options, nullptr);
    auto focusedId = [&] {
        for (s32 id : {cHelpAndOptionsScreen::HowToPlay, cHelpAndOptionsScreen::ControllerControls,
                       cHelpAndOptionsScreen::Settings, cHelpAndOptionsScreen::Credits, cHelpAndOptionsScreen::About})
            if (cMETROMenuButtonComponent* b = options->ButtonOf(id); b && b->IsFocused())
                return id;
        return -1;
    };
    EXPECT_EQ(focusedId(), cHelpAndOptionsScreen::HowToPlay);

    // Down to the controls, into them and back: the focus is still there.
    road.key(KeyDown);
    run.settle(10);
    ASSERT_EQ(focusedId(), cHelpAndOptionsScreen::ControllerControls);
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("ControlsScreen"); }, 600)) << road.current();
    run.settle(20);
    road.key(KeyBackspace);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("OptionsScreen"); }, 600)) << road.current();
    run.settle(20);
    EXPECT_EQ(focusedId(), cHelpAndOptionsScreen::ControllerControls);

    // A click on the settings row opens the settings.
    cMETROMenuButtonComponent* settings = options->ButtonOf(cHelpAndOptionsScreen::Settings);
    ASSERT_NE(settings, nullptr);
    int x = -1, y = -1;
    pixelOf(settings->area.node, x, y);
    ASSERT_GE(x, 0) << "the settings row is on the screen";
    kvtest::pushSdlMotion(x, y);
    run.settle(3);
    kvtest::pushSdlButton(x, y, true);
    road.frame();
    kvtest::pushSdlButton(x, y, false);
    EXPECT_TRUE(road.within([] { return kvtest::MenuRoad::active("SettingsScreen"); }, 600)) << road.current();

    // How to play: each chapter's picture is drawn from the table's art.
    road.key(KeyBackspace);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("OptionsScreen"); }, 600)) << road.current();
    run.settle(20);
    options->OnEvent(0, cHelpAndOptionsScreen::HowToPlay);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("BookScreen"); }, 600)) << road.current();
    run.settle(60);
    auto* book = kvtest::MenuRoad::handler<cBookScreen>("BookScreen");
    ASSERT_TRUE(book && book->image);
    Texture* drawn = drawnTexture(book->image->panel);
    ASSERT_NE(drawn, nullptr) << "the picture's material takes a texture";
    EXPECT_TRUE(drawn == book->image->current.engineTexture || drawn == book->image->next.engineTexture) << "the chapter's own picture";
}

TEST(ScreenContent, TabOpensTheInfoPanesBesideTheCollectionAndTakesTheKeysBack)
{
    ContentRun run;
    if (!run.started)
        KV_GL_FAILED() << run.why;
    kvtest::MenuRoad& road = run.road;
    ASSERT_TRUE(run.toCollection()) << road.current();
    run.settle(30);
    cMETROInfoPaneLayer* panes = cMETROInfoPaneLayer::Instance();
    ASSERT_NE(panes, nullptr);
    ASSERT_TRUE(panes->IsOpen()) << "the panes' row beside the collection";
    ASSERT_NE(panes->selected, nullptr);
    auto contentShown = [&] { return panes->selected->IsOpen(); };
    EXPECT_FALSE(contentShown()) << "closed, the grid stays in sight";
    EXPECT_FALSE(panes->keyboard.IsFocused());

    // Tab reaches the panes: the first opens on the demo's name.
    for (int i = 0; i < 4 && !panes->keyboard.IsFocused(); ++i) {
        pushSdlSym(SDLK_TAB);
        run.settle(20);
    }
    ASSERT_TRUE(panes->keyboard.IsFocused());
    run.settle(40);
    EXPECT_TRUE(contentShown());
    auto* description = dynamic_cast<cDescriptionPane*>(panes->selected);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(shownText(description->tableName), "Demo Table");

    // Tab goes on back to the screen: the pane closes and the keys move the grid again.
    for (int i = 0; i < 4 && panes->keyboard.IsFocused(); ++i) {
        pushSdlSym(SDLK_TAB);
        run.settle(20);
    }
    ASSERT_FALSE(panes->keyboard.IsFocused());
    run.settle(40);
    EXPECT_FALSE(contentShown());
    auto* screen = kvtest::MenuRoad::handler<cCollectionScreen>("CollectionScreen");
    cTableCollectionComponent* grid = screen ? screen->Collection() : nullptr;
    ASSERT_NE(grid, nullptr);
    const s32 before = grid->currentIconId;
    road.key(KeyRight);
    run.settle(30);
    EXPECT_NE(grid->currentIconId, before);
}

// Each board pane beside the collection, reached by Tab and Right, names
// an empty board instead of showing an empty box: the table's board on the
// service nobody has played on answers before the pane opens.
TEST(ScreenContent, TheBoardPanesBesideTheCollectionSayWhenTheBoardHasNoScores)
{
    ContentRun run;
    if (!run.started)
        KV_GL_FAILED() << run.why;
    kvtest::MenuRoad& road = run.road;
    ASSERT_TRUE(run.toCollection()) << road.current();
    run.settle(30);
    cMETROInfoPaneLayer* panes = cMETROInfoPaneLayer::Instance();
    ASSERT_NE(panes, nullptr);
    for (int i = 0; i < 4 && !panes->keyboard.IsFocused(); ++i) {
        pushSdlSym(SDLK_TAB);
        run.settle(20);
    }
    ASSERT_TRUE(panes->keyboard.IsFocused());
    // Right walks the panes' row.
    std::vector<s32> seen;
    for (int i = 0; i < 6; ++i) {
        road.key(KeyRight);
        run.settle(20);
        auto* board = dynamic_cast<cLBPane*>(panes->selected);
        if (!panes->keyboard.IsFocused() || !board ||
            std::find(seen.begin(), seen.end(), board->Type) != seen.end())
            continue;
        seen.push_back(board->Type);
        // The fetch of the table's board answers while the pane is open or
        // before: either way the open pane names the empty board.
        ASSERT_TRUE(road.untilWork([&] { return board->IsOpen() && board->boardState != cLBPane::WaitFriends &&
                                             board->boardState != cLBPane::FetchGlobal &&
                                             board->boardState != cLBPane::WaitGlobal; },
                                600));
        run.settle(20);
        ASSERT_NE(board->data, nullptr);
        EXPECT_EQ(shownText(board->messageText), board->data->entries.empty() ? "No scores yet" : "")
            << "board type " << board->Type << " state " << board->boardState;
        if (board->Type == cLBPane::TableBoard) {
            EXPECT_TRUE(board->data->entries.empty()) << "nobody has played the table on the service";
        }
    }
    EXPECT_EQ(seen.size(), 2u) << "the table's board and the local scores";
}

TEST(ScreenContent, ThePauseScreensRuleSheetMarkerFollowsItsPagesAndTheStatisticsStartOnACounter)
{
    const std::string home = kvtest::freshGameHome("pause_content");
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    kvtest::GameRun run(home);
    ASSERT_TRUE(run.started);
    kvtest::MenuRoad& road = run.road;
    ASSERT_NO_FATAL_FAILURE(kvtest::titleToDemoTable(run));
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([] { return kvtest::pauseScreenHandler<cPauseScreen>() != nullptr; }, 300));
    run.settle(30);

    // The rule sheet: each page turn moves the page marker.
    kvtest::pauseScreenHandler<cPauseScreen>()->OnEvent(0, cPauseScreen::IdRuleSheet);
    ASSERT_TRUE(road.within([] { return kvtest::pauseScreenHandler<cTableGuideScreen>() != nullptr; }, 600));
    run.settle(40);
    cTableGuideScreen* guide = kvtest::pauseScreenHandler<cTableGuideScreen>();
    ASSERT_NE(guide->indicator, nullptr);
    ASSERT_GE(guide->indicator->pageCount, 2) << "a rule sheet of pages";
    // The marker stands on the indicator's bar, as drawn, and moves along
    // it with each page.
    auto markerAt = [&](Point3_float& at) {
        auto* model = dynamic_cast<cGUIQDModelNode*>(guide->indicator->indicator.node);
        Fp::Transformable* root = model ? model->RootObject() : nullptr;
        if (!root)
            return false;
        at = root->getWorldMatrix().getTranslation();
        return guide->indicator->indicator.node->IsShown();
    };
    Box bar;
    ASSERT_TRUE(boxOf(guide->indicator->area.node, bar));
    Fp::Transformable_MaxRectangle* barRect = GUI::guiNodeRectangle(guide->indicator->area.node);
    const float barZ = barRect->getWorldMatrix().getTranslation().z;
    std::vector<float> xs;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            road.key(KeyRight);
            run.settle(60);
        }
        Point3_float at;
        ASSERT_TRUE(markerAt(at)) << "page " << i;
        EXPECT_NEAR(at.y, bar.y, 0.1f) << "page " << i;
        EXPECT_NEAR(at.z, barZ, 0.1f) << "page " << i;
        EXPECT_LE(std::fabs(at.x - bar.x), bar.hw) << "page " << i;
        xs.push_back(at.x);
    }
    EXPECT_GT(xs[1], xs[0]) << "the marker moved with the page";
    EXPECT_GT(xs[2], xs[1]);
    road.key(KeyBackspace);
    ASSERT_TRUE(road.within([] { return kvtest::pauseScreenHandler<cPauseScreen>() != nullptr; }, 600));
    run.settle(30);

    // The statistics: the first row is the first counter, named and counted.
    kvtest::pauseScreenHandler<cPauseScreen>()->OnEvent(0, cPauseScreen::IdStatistics);
    ASSERT_TRUE(road.within([] { return kvtest::pauseScreenHandler<cStatisticsScreen>() != nullptr; }, 600));
    run.settle(40);
    cStatisticsScreen* stats = kvtest::pauseScreenHandler<cStatisticsScreen>();
    int panelsShown = 0;
    for (cStatisticsData* d : {stats->allTimeData, stats->lastResetData}) {
        ASSERT_FALSE(d->rows.empty());
        // Only the shown panel's list is filled.
        bool filled = false;
        for (const auto& r : d->rows)
            filled = filled || !shownText(r->name).empty();
        if (!filled)
            continue;
        ++panelsShown;
        Box clip;
        ASSERT_TRUE(boxOf(d->clipArea.node, clip));
        // The first row the clip lets through (the list keeps a row above it
        // for its scrolling).
        s32 first = -1;
        for (s32 r = 0; r < s32(d->rows.size()) && first < 0; ++r) {
            Box row;
            if (boxOf(d->rows[size_t(r)]->name.node, row) && std::fabs(row.y - clip.y) < clip.hh)
                first = r;
        }
        ASSERT_GE(first, 0);
        EXPECT_EQ(shownText(d->rows[size_t(first)]->name), "GAMES STARTED");
        EXPECT_FALSE(shownText(d->rows[size_t(first)]->value).empty());
    }
    EXPECT_EQ(panelsShown, 1);
}

TEST(ScreenContent, TheTitlesPlatesShowTheTablesArtNotFlatColour)
{
    ContentRun run;
    if (!run.started)
        KV_GL_FAILED() << run.why;
    ASSERT_TRUE(run.road.within([] { return kvtest::MenuRoad::current() == "TitleScreen"; }, 600));
    GUI::cGUIScreen* title = kvtest::MenuRoad::layer()->ScreenNamed(qdStringFromText("TitleScreen"));
    ASSERT_TRUE(title && title->handler);
    auto* handler = dynamic_cast<cDelayedActivationScreen*>(title->handler);
    ASSERT_TRUE(handler && handler->CurrentMovie());
    // Both plates of the logo sequence draw a picture of their own.
    for (const char* plate : {"Root.StudioArt", "Root.PublisherArt"}) {
        cGUIQDMovieNodeOwner owner;
        owner.Bind(handler->CurrentMovie(), handler->CurrentMovie()->FindNode(qdStringFromText(plate)));
        EXPECT_NE(drawnTexture(owner), nullptr) << plate;
        owner.Unbind();
    }
    // And no frame of the sequence shows the flat plates' colours.
    size_t flat = 0;
    for (int f = 0; f < 90; ++f) {
        run.road.frame();
        if (f % 6 != 0)
            continue;
        GpuImage image;
        run.renderer.device()->readBackBuffer(image);
        size_t n = 0;
        for (u32 p : image.pixels) {
            const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            n += (std::abs(r - 51) < 10 && std::abs(g - 140) < 10 && std::abs(b - 89) < 10) ||
                 (std::abs(r - 140) < 10 && std::abs(g - 51) < 10 && std::abs(b - 166) < 10);
        }
        flat = std::max(flat, n);
    }
    EXPECT_LT(flat, size_t(1000)) << "a flat plate on the screen";
}
