// Every shipped screen in the game's window (the main menu's, the info panes,
// the message boxes, the loading screen, the pause screen and the rule
// sheet, the statistics and the results over the table), looked over as drawn: the
// pictures its planes show and the texts its text objects draw, each text's
// rectangle projected through the GUI camera into the window. A screen
// fails on a countdown digit used as a picture, a text key shown as text
// (the lists' fallback text or a bare key), a caption broken inside a word,
// two texts drawn over each other and a text outside the window; a split
// game fails on an initials entry drawn outside its table's half.
#include "game_run.h"
#include "menu_road.h"
#include "panel_walk.h"
#include "window_events.h"

#include "app/screenshot.h"
#include "engine/scene/camera.h"
#include "engine/material/effect_material.h"
#include "engine/scene/model/dynamic_renderable.h"
#include "game/menus/info_pane.h"
#include "game/menus/multi_panel_screen.h"
#include "game/menus/pause_menu.h"
#include "game/menus/pause_screen.h"
#include "game/menus/result_screen.h"
#include "gui/components/button_metro.h"
#include "gui/components/menu_button.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "table/render/table_renderer.h"
#include "table/scene/play_table.h"
#include "table/session/table_player.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

using namespace Qd;

namespace {

struct DrawnText {
    std::string layer; // texts of one layer must not overlap; another layer draws over them
    std::string where; // layer, screen and node path
    std::string text;
    float x0, y0, x1, y1; // in the window, 0 to 1 from the top left
    bool brokenInWord;
};

struct Findings {
    std::vector<DrawnText> texts;
    std::vector<std::string> counterPictures;
};

std::string utf8(const std::vector<u16>& units)
{
    std::string s;
    for (u16 c : units) {
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | c >> 6);
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xE0 | c >> 12);
            s += char(0x80 | (c >> 6 & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

std::string nodeName(const cGUIQDMovieNode& n)
{
    const PureString name = n.Name();
    return name.data ? std::string(name.data, size_t(name.length)) : std::string("?");
}

// A text object's drawn glyphs, projected: false when it draws nothing.
bool projectText(const cRenderableTextObject& t, Fp::Camera& camera, DrawnText& out)
{
    const std::vector<cGUITextVertex>& v = t.MeshVertices();
    if (v.empty() || !t.IsVisible() || t.GetAlpha() <= 0.02f)
        return false;
    Matrix_float world = t.Renderable().getWorldMatrix();
    out.x0 = out.y0 = 1e9f;
    out.x1 = out.y1 = -1e9f;
    for (const cGUITextVertex& p : v) {
        const Point3_float w = world.transformPoint(Point3_float{p.x, p.y, p.z});
        const Point3_float ndc = camera.projectWorldPoint(w.x, w.y, w.z);
        const float x = (ndc.x + 1.0f) * 0.5f, y = (1.0f - ndc.y) * 0.5f;
        out.x0 = std::min(out.x0, x), out.x1 = std::max(out.x1, x);
        out.y0 = std::min(out.y0, y), out.y1 = std::max(out.y1, y);
    }
    out.text = utf8(t.rememberedText);
    out.brokenInWord = t.Measured().forcedBreak != 0;
    return true;
}

void walkNode(cGUIQDMovieNode* n, const std::string& path, const std::string& layer, Fp::Camera& camera, Findings& f,
              int depth)
{
    if (!n || depth > 64)
        return;
    const std::string here = path + "." + nodeName(*n);
    if (n->kind == cGUIQDMovieNode::kTextKind) {
        if (auto* t = dynamic_cast<cGUIQDTextNode*>(n); t && t->textObject && t->IsActive()) {
            DrawnText d;
            if (projectText(*t->textObject, camera, d)) {
                d.where = here;
                d.layer = layer;
                f.texts.push_back(d);
            }
        }
    } else if (n->kind == cGUIQDMovieNode::kPlaneKind && n->IsActive() && n->IsShown()) {
        if (EffectMaterial* m = static_cast<cGUIQDPlaneNode*>(n)->Material())
            for (const EffectMaterial::Parameter& p : m->parameters)
                if (p.texture && !p.texture->name.isNull()) {
                    const std::string name(p.texture->name.data, size_t(p.texture->name.length));
                    if (name.find("gui_counter_") != std::string::npos)
                        f.counterPictures.push_back(here + " shows " + name);
                }
    }
    if (!n->IsShown() && n->kind != cGUIQDMovieNode::kTextKind)
        return;
    for (cGUIQDMovieNode* c : n->children)
        walkNode(c, here, layer, camera, f, depth + 1);
}

void walkMovie(cGUIQDMovie* m, const std::string& where, const std::string& layer, Fp::Camera& camera, Findings& f)
{
    if (m && m->Root())
        walkNode(m->Root(), where, layer, camera, f, 0);
}

std::string nameOf(PureString s) { return s.data ? std::string(s.data, size_t(s.length)) : std::string(); }

// What every layer of the GUI draws now: the main menu's shown screens and
// its info panes, the pause menu's screens and the message box.
Findings lookOver(Fp::Camera& camera)
{
    Findings f;
    auto screens = [&](const std::vector<GUI::cGUIScreen*>& list, const std::string& layer) {
        for (GUI::cGUIScreen* s : list)
            if (s && s->IsShown())
                walkMovie(s->Movie(), layer + ":" + nameOf(s->Name()), layer, camera, f);
    };
    if (cTEVScreenLayer* l = kvtest::MenuRoad::layer())
        screens(l->Screens(), "menu");
    for (GUI::cGUILayer* l : GUI::guiInstance().ActiveLayers())
        if (auto* panes = dynamic_cast<cMETROInfoPaneLayer*>(l))
            screens(panes->panes, "panes");
    if (Qd::GameFlowObject_Table* t = kvtest::MenuRoad::table())
        if (auto* pause = dynamic_cast<cGUIPauseMenuObject*>(t->pauseMenu()); pause && pause->screenLayer)
            screens(pause->screenLayer->Screens(), "pause");
    if (cGUIMsgBoxLayer* box = cGUIMsgBoxLayer::Instance(); box && cGUIMsgBoxLayer::BoxShown())
        walkMovie(box->Movie(), "msgbox", "msgbox", camera, f);
    return f;
}

// A text that is a key: the lists' fallback text, or a word of capitals,
// digits and underscores (every key is one; no shown text is).
bool looksLikeKey(const std::string& s)
{
    if (s.find("NOT_LOCALIZED_YET") != std::string::npos)
        return true;
    if (s.size() < 4 || s.find('_') == std::string::npos)
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

// The faults of one look, one line each.
std::vector<std::string> faults(const Findings& f)
{
    std::vector<std::string> out = f.counterPictures;
    constexpr float kEdge = 0.002f;   // a window's pixel or two
    constexpr float kOverlap = 0.003f; // rectangles touching by less do not count
    for (const DrawnText& t : f.texts) {
        if (looksLikeKey(t.text))
            out.push_back(t.where + " shows the key \"" + t.text + "\"");
        if (t.brokenInWord)
            out.push_back(t.where + " breaks \"" + t.text + "\" inside a word");
        if (t.x0 < -kEdge || t.y0 < -kEdge || t.x1 > 1 + kEdge || t.y1 > 1 + kEdge)
            out.push_back(t.where + " draws \"" + t.text + "\" outside the window (" + std::to_string(t.x0) + ", " +
                          std::to_string(t.y0) + " to " + std::to_string(t.x1) + ", " + std::to_string(t.y1) + ")");
    }
    for (size_t i = 0; i < f.texts.size(); ++i)
        for (size_t j = i + 1; j < f.texts.size(); ++j) {
            const DrawnText &a = f.texts[i], &b = f.texts[j];
            if (a.layer != b.layer)
                continue;
            const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
            const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
            if (w > kOverlap && h > kOverlap)
                out.push_back(a.where + " (\"" + a.text + "\") and " + b.where + " (\"" + b.text + "\") overlap");
        }
    return out;
}

// A pad of the walk's own on the first port, given back after the game
// has shut down (it is declared before the game, so it goes after it).
struct WalkPad {
    Qd::OsHeadlessPads pads;
    ~WalkPad() { Qd::qdPadsSetBackend(nullptr); }
};

struct Walk {
    WalkPad pad;
    kvtest::WindowGame game;
    kvtest::MenuRoad road{&kvtest::pushSdlKey};
    Qd::OsHeadlessPads& pads = pad.pads;
    std::vector<std::string> found;
    int looks = 0;

    Walk()
    {
        Qd::qdPadsSetBackend(&pads);
        pads.connect(0, Qd::OsPadState{});
    }
    void padButton(Qd::u16 button)
    {
        pads.connect(0, Qd::OsPadState{button});
        settle(2);
        pads.connect(0, Qd::OsPadState{});
        settle(2);
    }
    void click(int x, int y)
    {
        kvtest::pushSdlMotion(x, y);
        settle(3);
        kvtest::pushSdlButton(x, y, true);
        settle(2);
        kvtest::pushSdlButton(x, y, false);
        settle(2);
    }

    void settle(int n)
    {
        for (int i = 0; i < n; ++i)
            road.frame();
    }
    // The camera the GUI's screens are drawn with: the main menu's, or the
    // pause menu's over the table.
    static Fp::Camera* guiCamera()
    {
        if (cTEVScreenLayer* l = kvtest::MenuRoad::layer(); l && l->GUICamera())
            return l->GUICamera();
        if (Qd::GameFlowObject_Table* t = kvtest::MenuRoad::table())
            if (auto* pause = dynamic_cast<cGUIPauseMenuObject*>(t->pauseMenu()))
                if (cTEVScreenLayer* l = pause->screenLayer)
                    return l->GUICamera();
        return nullptr;
    }
    void look(const char* what)
    {
        Fp::Camera* camera = guiCamera();
        if (!camera) {
            ADD_FAILURE() << what << ": no GUI camera";
            return;
        }
        const Findings f = lookOver(*camera);
        ++looks;
        // KV_WALK_SHOTS=DIR keeps each screen's frame there for a look.
        if (const char* dir = std::getenv("KV_WALK_SHOTS"); dir && *dir) {
            GpuImage image;
            std::string error;
            if (game.renderer.device() && game.renderer.device()->readBackBuffer(image))
                appWritePpm(std::string(dir) + "/" + what + ".ppm", image, error);
        }
        EXPECT_FALSE(f.texts.empty()) << what << ": no text drawn";
        for (const std::string& line : faults(f))
            found.push_back(std::string(what) + ": " + line);
    }
    // The current panel draws its rows, and every text of it lies inside
    // the panel's area (a row drawn past the panel's edge would sit over the
    // next one or the header).
    void insidePanel(cMETROMultiPanelScreen& s, const std::string& what)
    {
        Fp::Camera* camera = guiCamera();
        cMETROMultiPanelScreen::Panel* p = s.PanelAt(s.currentPanel);
        Fp::Transformable_MaxRectangle* r = p ? GUI::guiNodeRectangle(p->area.node) : nullptr;
        if (!camera || !r) {
            found.push_back(what + ": no panel area to look in");
            return;
        }
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const float cx : {-0.5f, 0.5f})
            for (const float cy : {-0.5f, 0.5f}) {
                const Point3_float w = r->getWorldMatrix().transformPoint(Point3_float(cx * r->width, cy * r->length, 0.0f));
                const Point3_float ndc = camera->projectWorldPoint(w.x, w.y, w.z);
                const float x = (ndc.x + 1.0f) * 0.5f, y = (1.0f - ndc.y) * 0.5f;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        Findings f;
        walkNode(p->node.node, what, "panel", *camera, f, 0);
        // A panel the screen built rows for shows them.
        if (f.texts.empty())
            found.push_back(what + ": the panel draws no row");
        constexpr float kEdge = 0.004f;
        for (const DrawnText& t : f.texts)
            if (t.x0 < x0 - kEdge || t.y0 < y0 - kEdge || t.x1 > x1 + kEdge || t.y1 > y1 + kEdge)
                found.push_back(t.where + " draws \"" + t.text + "\" outside its panel");
    }
    // The pixels of the message box's frame colour round its focused answer.
    int boxFocusFramePixels()
    {
        cGUIMsgBoxLayer* l = cGUIMsgBoxLayer::Instance();
        GpuImage image;
        if (!l || !game.renderer.device() || !game.renderer.device()->readBackBuffer(image))
            return 0;
        for (Qd::s32 i = 0; i < l->ShownButtons(); ++i) {
            int cx = 0, cy = 0;
            if (!l->buttons[i].selected || !kvtest::msgBoxButtonPixel(i, cx, cy))
                continue;
            const int rx = int(image.width) * 15 / 100, ry = int(image.height) * 9 / 100;
            int n = 0;
            for (int y = std::max(0, cy - ry); y < std::min(int(image.height), cy + ry); ++y)
                for (int x = std::max(0, cx - rx); x < std::min(int(image.width), cx + rx); ++x) {
                    const Qd::u32 p = image.pixels[size_t(y) * image.width + size_t(x)];
                    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                    n += std::abs(r - 242) <= 6 && std::abs(g - 179) <= 6 && std::abs(b - 38) <= 6;
                }
            return n;
        }
        return 0;
    }
    // The pixels of the focus frame's colour (the menus' gold glow) drawn in
    // the window's left half now.
    int focusFramePixels()
    {
        GpuImage image;
        if (!game.renderer.device() || !game.renderer.device()->readBackBuffer(image))
            return 0;
        int n = 0;
        for (Qd::u32 y = 0; y < image.height; ++y)
            for (Qd::u32 x = 0; x < image.width / 2; ++x) {
                const Qd::u32 p = image.pixels[size_t(y) * image.width + x];
                const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                n += std::abs(r - 255) <= 4 && std::abs(g - 191) <= 4 && std::abs(b - 51) <= 4;
            }
        return n;
    }
    // A main-menu screen shown by its name, looked over once it is active.
    void screen(const char* name, Qd::s32 enterParameter = 0)
    {
        cTEVScreenLayer* l = kvtest::MenuRoad::layer();
        ASSERT_NE(l, nullptr);
        l->ShowScreen(Qd::qdStringFromText(name), enterParameter, 0);
        ASSERT_TRUE(road.frames([&] { return kvtest::MenuRoad::active(name); }, 600)) << name << " " << road.current();
        settle(45);
        look(name);
    }
};

} // namespace

TEST(ScreenWalk, EveryShippedScreenDrawsPicturesAndCleanText)
{
    Walk w;
    if (!w.game.haveData)
        KV_NO_GAME_DATA();
    if (!w.game.started)
        KV_GL_FAILED() << w.game.why;
    kvtest::MenuRoad& road = w.road;
    ASSERT_TRUE(road.titleWaiting());
    w.settle(30);
    w.look("TitleScreen");
    road.key(KeyEnter);
    // The collection's first messages are looked over as they come.
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::active("CollectionScreen") || cGUIMsgBoxLayer::BoxShown(); }, 600));
    if (road.framesWithin([] { return cGUIMsgBoxLayer::BoxShown(); }, 60)) {
        w.settle(40);
        w.look("message box");
    }
    ASSERT_TRUE(road.focusDemo());
    w.settle(45);
    w.look("CollectionScreen");
    for (const char* name : {"TableScreen", "HotSeatScreen", "OptionsScreen", "ControlsScreen", "SettingsScreen",
                             "TrophyScreen", "LBScreen", "TournamentsScreen"})
        w.screen(name);
    // The options list: its first focus and each row a key moves to show
    // the focus frame.
    w.screen("OptionsScreen");
    for (int i = 0; i <= 5; ++i) {
        if (i > 0) {
            road.key(KeyDown);
            w.settle(20);
        }
        const int frame = w.focusFramePixels();
        EXPECT_GT(frame, 400) << "the options list's focus frame after " << i << " Down (" << frame << " pixels)";
    }
    // The rows of the settings and controls show the same frame as a key
    // reaches each of them.
    for (const char* name : {"SettingsScreen", "ControlsScreen"}) {
        w.screen(name);
        for (int i = 0; i <= 4; ++i) {
            if (i > 0) {
                road.key(KeyDown);
                w.settle(20);
            }
            const int frame = w.focusFramePixels();
            EXPECT_GT(frame, 400) << name << ": the focus frame after " << i << " Down (" << frame << " pixels)";
        }
    }
    // Every panel of the multi-panel screens by Tab, by a click on its name
    // in the header and by the pad's right shoulder: the panels' texts would
    // overlap if one stayed drawn under the next.
    for (const char* name : {"ControlsScreen", "SettingsScreen"}) {
        w.screen(name);
        auto* panels = kvtest::MenuRoad::handler<cMETROMultiPanelScreen>(name);
        ASSERT_NE(panels, nullptr);
        const Qd::s32 n = panels->PanelCount();
        for (const char* way : {"Tab", "click", "pad"}) {
            ASSERT_EQ(panels->currentPanel, 0) << name << " before the " << way;
            for (Qd::s32 i = 1; i < n; ++i) {
                if (way[0] == 'T') {
                    road.key(KeyTab);
                } else if (way[0] == 'c') {
                    int x = 0, y = 0;
                    ASSERT_TRUE(kvtest::panelNamePixel(*panels, i, x, y)) << name << ": panel " << i << "'s name";
                    w.click(x, y);
                } else {
                    w.padButton(Qd::OsPadRightShoulder);
                }
                w.settle(60);
                EXPECT_EQ(panels->currentPanel, i) << name << " by " << way;
                const std::string what = std::string(name) + " panel " + std::to_string(i + 1) + " by " + way;
                w.look(what.c_str());
                w.insidePanel(*panels, what);
                if (const std::string other = kvtest::otherPanelsDrawn(*panels); !other.empty())
                    w.found.push_back(what + ": " + other);
            }
            // Round to the first panel again.
            road.key(KeyTab);
            w.settle(60);
        }
    }
    // How to play: the book the options open.
    w.screen("BookScreen", 128);
    // The loading screen and the pause screen over the table in play.
    w.screen("TableScreen");
    road.key(KeyEnter);
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::active("LoadingScreen"); }, 600)) << road.current();
    w.look("LoadingScreen");
    ASSERT_TRUE(road.frames([] { return kvtest::MenuRoad::table() != nullptr; }, 1200));
    auto* pause = dynamic_cast<cGUIPauseMenuObject*>(kvtest::MenuRoad::table()->pauseMenu());
    ASSERT_NE(pause, nullptr);
    w.settle(30);
    road.key(KeyEscape);
    ASSERT_TRUE(road.frames([&] {
        GUI::cGUIScreen* c = pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr;
        return c && c->IsActivePhase();
    }, 300));
    w.settle(45);
    w.look("PauseScreen");
    // A key that moves the focus shows the focus frame on the entry it
    // reaches, whichever entry that is.
    auto* entriesNow = dynamic_cast<cPauseScreen*>(pause->screenLayer->CurrentScreen()->handler);
    ASSERT_NE(entriesNow, nullptr);
    for (int i = 0; i < 7; ++i) {
        road.key(KeyDown);
        w.settle(20);
        // The column of entries (the left half, opaque over the table); the
        // lower row's buttons lie over the table's own colours.
        if (entriesNow->lower[0]->flags & cBasicGUIComponent::Focused)
            continue;
        const int frame = w.focusFramePixels();
        EXPECT_GT(frame, 400) << "the focus frame after Down " << i + 1 << " (" << frame << " pixels)";
    }
    // Every entry of the pause screen by keys, and what it opens: a screen
    // (left again by Back) or a question (answered by Escape, its cancel).
    auto pauseActive = [&](const char* name) {
        GUI::cGUIScreen* c = pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr;
        return c && c->IsActivePhase() && nameOf(c->Name()) == name;
    };
    auto* entries = entriesNow;
    // Down along the ring to the entry (the lower row: Down to Options, then
    // Right), then Enter.
    auto choose = [&](Qd::s32 id) {
        GUI::cGUIComponent* target = entries->menu[id < cPauseScreen::IdOptions ? id : 0];
        if (id >= cPauseScreen::IdOptions)
            target = entries->lower[id - cPauseScreen::IdOptions];
        GUI::cGUIComponent* column = id >= cPauseScreen::IdOptions ? entries->lower[0] : target;
        auto focused = [](GUI::cGUIComponent* c) { return c && (c->flags & cBasicGUIComponent::Focused); };
        for (int i = 0; i < 8 && !focused(column); ++i) {
            road.key(KeyDown);
            w.settle(10);
        }
        for (int i = 0; i < 2 && !focused(target); ++i) {
            road.key(KeyRight);
            w.settle(10);
        }
        if (!focused(target))
            return false;
        road.key(KeyEnter);
        return true;
    };
    struct PauseEntry {
        Qd::s32 id;
        const char* opens; // null: a question
        const char* what;
    } pauseEntries[] = {
        {cPauseScreen::IdRuleSheet, "TableGuide", "rule sheet"},
        {cPauseScreen::IdStatistics, "StatisticsScreen", "pause statistics"},
        {cPauseScreen::IdRestart, nullptr, "restart question"},
        {cPauseScreen::IdOpMenu, nullptr, "operator menu question"},
        {cPauseScreen::IdOptions, "OptionsScreen", "pause OptionsScreen"},
        {cPauseScreen::IdTrophy, "TrophyScreen", "pause TrophyScreen"},
        {cPauseScreen::IdLeaderboards, "LBScreen", "pause LBScreen"},
    };
    for (const PauseEntry& e : pauseEntries) {
        SCOPED_TRACE(e.what);
        ASSERT_TRUE(pauseActive("PauseScreen")) << "back on the pause screen before " << e.what;
        ASSERT_TRUE(choose(e.id)) << "the focus reaches " << e.what;
        if (!e.opens) {
            ASSERT_TRUE(road.frames([] { return cGUIMsgBoxLayer::BoxShown(); }, 120));
            w.settle(30);
            w.look(e.what);
            // The answer the question starts on shows its focus frame.
            const int frame = w.boxFocusFramePixels();
            EXPECT_GT(frame, 300) << e.what << ": the focused answer's frame (" << frame << " pixels)";
            road.key(KeyEscape);
            ASSERT_TRUE(road.frames([] { return !cGUIMsgBoxLayer::BoxShown(); }, 300));
            w.settle(30);
            continue;
        }
        ASSERT_TRUE(road.frames([&] { return pauseActive(e.opens); }, 600)) << "no " << e.opens;
        w.settle(45);
        w.look(e.what);
        // What the pause screen opens covers it: no part of the pause
        // screen stays drawn beside it.
        for (GUI::cGUIScreen* s : pause->screenLayer->Screens())
            if (s && s->IsShown() && nameOf(s->Name()) == "PauseScreen")
                w.found.push_back(std::string(e.what) + ": the pause screen stays drawn under it");
        road.key(KeyBackspace);
        ASSERT_TRUE(road.frames([&] { return pauseActive("PauseScreen"); }, 600)) << "Back from " << e.opens;
        w.settle(30);
    }
    // The single and hot-seat results, shown over the table by the pause
    // menu's layer.
    for (const char* name : {"ResultScreen", "HSResultScreen"}) {
        pause->screenLayer->ShowScreen(Qd::qdStringFromText(name), 0, 0);
        if (road.frames([&] { return pauseActive(name); }, 600)) {
            w.settle(45);
            w.look(name);
        } else {
            ADD_FAILURE() << "no " << name;
        }
    }
    EXPECT_GE(w.looks, 26);
    std::string all;
    for (const std::string& line : w.found)
        all += line + "\n";
    EXPECT_TRUE(w.found.empty()) << all;
}

// Every pair of answers the game's questions offer, in the smallest window
// the game runs in: no caption of a button breaks inside a word.
TEST(ScreenWalk, EveryAnswerOfTheGamesQuestionsStaysWholeInASmallWindow)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_walk_answers_");
    kvtest::GameRun run(home);
    if (!run.started)
        KV_GL_FAILED() << osWindowLastError();
    ASSERT_TRUE(run.road.titleWaiting());
    cTEVScreenLayer* menu = kvtest::MenuRoad::layer();
    ASSERT_TRUE(menu && menu->GUICamera());
    // The answers as the game's questions pair them.
    const std::pair<const char*, const char*> pairs[] = {
        {"CONTINUE", "BUTTON_STARTNEW"}, {"YES", "GUI_NO"},     {"CONTINUE", "MBCANCEL"},
        {"SIGNOUT_AND_CONTINUE", "GUI_CANCEL"}, {"RESOLUTION_KEEP_CHANGES", "RESOLUTION_REVERT"},
        {"MBSTORE", "MBCANCEL"},          {"OPERATOR_MENU", "EXIT"}, {"MBOK", "BACK"},
    };
    std::vector<std::string> found;
    for (const auto& [first, second] : pairs) {
        auto* box = new cGUIMsgBoxProcess(Qd::qdStringFromText("RESTARTGAME_REALLY"), 0, 1);
        box->AddButton(Qd::qdStringFromText(first), 0, nullptr, [](void*, cGUIMsgBoxProcess*) {});
        box->AddButton(Qd::qdStringFromText(second), 1, nullptr, [](void*, cGUIMsgBoxProcess*) {});
        ASSERT_TRUE(run.road.frames([] { return cGUIMsgBoxLayer::BoxShown(); }, 120)) << first;
        run.settle(30);
        Findings f;
        if (cGUIMsgBoxLayer* l = cGUIMsgBoxLayer::Instance())
            walkMovie(l->Movie(), std::string("msgbox ") + first + "/" + second, "msgbox", *menu->GUICamera(), f);
        EXPECT_GE(f.texts.size(), 3u) << first << ": the question and its two answers";
        for (const DrawnText& t : f.texts)
            if (t.brokenInWord)
                found.push_back(t.where + " breaks \"" + t.text + "\" inside a word");
        run.road.key(KeyEscape);
        ASSERT_TRUE(run.road.frames([] { return !cGUIMsgBoxLayer::BoxShown(); }, 300)) << first;
        run.settle(10);
    }
    std::string all;
    for (const std::string& line : found)
        all += line + "\n";
    EXPECT_TRUE(found.empty()) << all;
}

// The result screen after a whole single game, played by keys to its game
// over (nobody flips; each ball is launched and drains), looked over as the
// walk looks at every screen.
TEST(ScreenWalk, TheResultScreenAfterAGame)
{
    Walk w;
    if (!w.game.started)
        KV_GL_FAILED() << w.game.why;
    kvtest::MenuRoad& road = w.road;
    ASSERT_TRUE(road.playDemoByKeys()) << road.current();
    auto* pause = dynamic_cast<cGUIPauseMenuObject*>(kvtest::MenuRoad::table()->pauseMenu());
    ASSERT_NE(pause, nullptr);
    w.settle(60);
    auto result = [&] { return kvtest::pauseScreenHandler<cSingleResultScreen>(pause); };
    road.key(KeyEnter);
    cSingleResultScreen* shown = nullptr;
    // 40 balls at least, and more until the clock's deadline: the result
    // waits on the game's saves and uploads.
    kvtest::stepUntilAtLeast(
        [&] { return (shown = result()) != nullptr; },
        [&] {
            kvtest::pushSdlKey(KeySpace, true);
            w.settle(30);
            kvtest::pushSdlKey(KeySpace, false);
            road.framesWithin([&] { return (shown = result()) != nullptr; }, 300);
        },
        40);
    ASSERT_NE(shown, nullptr) << "no result screen after the game";
    ASSERT_TRUE(road.frames([&] { return shown->stepsBuilt; }, 600));
    // Every line has come.
    ASSERT_TRUE(road.frames([&] { return !shown->StepRunning(); }, 3000));
    w.settle(60);
    w.look("result after a game");
    std::string all;
    for (const std::string& line : w.found)
        all += line + "\n";
    EXPECT_TRUE(w.found.empty()) << all;
}

// Split screen to the end of the first table's game: while its initials
// entry shows, its display stays inside that table's half (and the other
// table's in its own), never across the middle of the window.
TEST(ScreenWalk, ASplitGamesInitialsEntryStaysInItsTablesHalf)
{
    Walk w;
    if (!w.game.haveData)
        KV_NO_GAME_DATA();
    if (!w.game.started)
        KV_GL_FAILED() << w.game.why;
    kvtest::MenuRoad& road = w.road;
    w.pads.connect(1, OsPadState{});
    ASSERT_NO_FATAL_FAILURE(kvtest::titleToTableScreen(road));
    for (int i = 0; i < 4; ++i)
        road.key(KeyDown);
    road.key(KeyEnter);
    auto player = [](s32 i) {
        GameFlowObject_Table* t = kvtest::MenuRoad::table();
        return t ? dynamic_cast<TablePlayer*>(t->table(i)) : nullptr;
    };
    ASSERT_TRUE(road.frames([&] { return player(1) && player(1)->playTable(); }, 1800)) << road.current();
    w.settle(30);
    road.key(KeyEnter);
    // The first table's display, checked in every frame its entry shows.
    std::string outside;
    bool entry = false;
    auto check = [&] {
        for (s32 i = 0; i < 2; ++i) {
            PlayTable* t = player(i) ? player(i)->playTable() : nullptr;
            TableRenderer* r = kvtest::MenuRoad::table()->renderer(i);
            if (!t || !r || t->menuInputMode == 0 || t->hud().panelSize() == 0)
                continue;
            entry = entry || i == 0;
            float panel[4];
            t->hud().panelRect(panel);
            const float half = float(t->hud().canvasWidth()) * 0.5f;
            const float left = r->lastHudViewport() == 2 ? half : 0.0f;
            if (panel[0] < left || panel[0] + panel[2] > left + half)
                outside = "table " + std::to_string(i) + "'s display at x " + std::to_string(panel[0]) + " to " +
                          std::to_string(panel[0] + panel[2]) + " outside its half from " + std::to_string(left);
        }
        return entry;
    };
    kvtest::stepUntilAtLeast(check, [&] {
        kvtest::pushSdlKey(KeySpace, true);
        for (int i = 0; i < 30 && !check(); ++i)
            road.frame();
        kvtest::pushSdlKey(KeySpace, false);
        for (int i = 0; i < 300 && !check(); ++i)
            road.frame();
    }, 40);
    ASSERT_TRUE(entry) << "the first table's game ended without an initials entry";
    for (int i = 0; i < 30; ++i) {
        road.frame();
        check();
    }
    EXPECT_TRUE(outside.empty()) << outside;
    // No screen stands over the tables: the frame alone is kept for a look.
    if (const char* dir = std::getenv("KV_WALK_SHOTS"); dir && *dir) {
        GpuImage image;
        std::string error;
        if (w.game.renderer.device() && w.game.renderer.device()->readBackBuffer(image))
            appWritePpm(std::string(dir) + "/split screen initials entry.ppm", image, error);
    }
}

// A question with a lone answer shows it in the middle of the box's foot;
// two answers stand one each side of the middle.
TEST(ScreenWalk, ALoneAnswerStandsInTheMiddleAndTwoAnswersEachSide)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    const std::string home = kvtest::freshGameHome("kv_walk_lone_answer_");
    kvtest::GameRun run(home);
    if (!run.started)
        KV_GL_FAILED() << osWindowLastError();
    ASSERT_TRUE(run.road.titleWaiting());
    cTEVScreenLayer* menu = kvtest::MenuRoad::layer();
    ASSERT_TRUE(menu && menu->GUICamera());
    for (int answers = 1; answers <= 2; ++answers) {
        auto* box = new cGUIMsgBoxProcess(Qd::qdStringFromText("RESTARTGAME_REALLY"), 0, 1);
        box->AddButton(Qd::qdStringFromText("MBOK"), 0, nullptr, [](void*, cGUIMsgBoxProcess*) {});
        if (answers == 2)
            box->AddButton(Qd::qdStringFromText("MBCANCEL"), 1, nullptr, [](void*, cGUIMsgBoxProcess*) {});
        ASSERT_TRUE(run.road.frames([] { return cGUIMsgBoxLayer::BoxShown(); }, 120)) << answers;
        run.settle(30);
        Findings f;
        if (cGUIMsgBoxLayer* l = cGUIMsgBoxLayer::Instance())
            walkMovie(l->Movie(), "msgbox", "msgbox", *menu->GUICamera(), f);
        // The answers' captions: the texts on the box's foot, left to right.
        std::vector<float> middles;
        for (const DrawnText& t : f.texts)
            if (t.where.find("Caption") != std::string::npos)
                middles.push_back((t.x0 + t.x1) * 0.5f);
        std::sort(middles.begin(), middles.end());
        ASSERT_EQ(middles.size(), size_t(answers));
        if (answers == 1) {
            EXPECT_NEAR(middles[0], 0.5f, 0.04f) << "a lone answer stands in the middle";
        } else {
            EXPECT_LT(middles[0], 0.47f);
            EXPECT_GT(middles[1], 0.53f);
        }
        run.road.key(KeyEscape);
        ASSERT_TRUE(run.road.frames([] { return !cGUIMsgBoxLayer::BoxShown(); }, 300)) << answers;
        run.settle(10);
    }
}
