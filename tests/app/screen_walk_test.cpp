// Every shipped screen in the game's window (the main menu's, the info panes,
// the message boxes, the loading screen, the pause screen and the rule
// sheet, the statistics and the results over the table), looked over as drawn: the
// pictures its planes show and the texts its text objects draw, each text's
// rectangle projected through the GUI camera into the window. A screen
// fails on a countdown digit used as a picture, a text key shown as text
// (the lists' fallback text or a bare key), a caption broken inside a word,
// two texts drawn over each other, a text outside the window and a plate
// the menu layer's background draws that no screen names. The keys are
// walked too: a focus must show its frame whole (every focused collection
// cell its own), Down must follow the entries as drawn, Tab, Shift+Tab and
// the shoulders must reach every panel a screen shows (the header naming
// each) on the controls, the settings and the statistics, a drag and the
// wheel must reach the panel beside, a changed value
// must stay in its column, and the boards' carousel frames its table in
// the focus colour only while it holds the focus. A split game fails on an
// initials entry drawn outside its table's half.
#include "game_run.h"
#include "menu_road.h"
#include "panel_walk.h"
#include "window_events.h"

#include "app/screenshot.h"
#include "engine/scene/camera.h"
#include "engine/material/effect_material.h"
#include "engine/scene/model/dynamic_renderable.h"
#include "engine/scene/model/mesh_node.h"
#include "engine/scene/model/model.h"
#include "game/menus/board_screen.h"
#include "game/menus/collection_screen.h"
#include "game/menus/help_options.h"
#include "game/menus/hotseat_result.h"
#include "game/menus/info_pane.h"
#include "game/menus/multi_panel_screen.h"
#include "game/menus/pause_menu.h"
#include "game/menus/pause_screen.h"
#include "game/menus/result_screen.h"
#include "game/menus/settings_screen.h"
#include "gui/components/button_metro.h"
#include "gui/components/chooser.h"
#include "gui/components/collection_grid.h"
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
#include <array>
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
    // Meshes the layers draw that no screen names: the menu layer's
    // background movie draws its backdrop and nothing else.
    std::vector<std::string> strayPlates;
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

// Every mesh drawn under the node but the backdrop node's own.
void strayMeshes(Fp::Space* n, const std::string& backdrop, Findings& f, int depth)
{
    if (!n || depth > 64 || !n->visible)
        return;
    const std::string name = n->name.isNull() ? std::string() : std::string(n->name.data(), size_t(n->name.length()));
    if (name == backdrop)
        return;
    if (dynamic_cast<Fp::Transformable_Mesh*>(n))
        f.strayPlates.push_back("the menu layer's background draws \"" + name + "\", which no screen names");
    for (Fp::Space* c = n->firstChild(); c; c = c->nextSibling())
        strayMeshes(c, backdrop, f, depth + 1);
}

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
    if (cTEVScreenLayer* l = kvtest::MenuRoad::layer()) {
        screens(l->Screens(), "menu");
        cGUIQDMovie* back = l->IsVisible() ? l->background.Get() : nullptr;
        if (Fp::Model* model = back && back->Root() ? back->Root()->GetModel() : nullptr)
            strayMeshes(model->root, nameOf(l->BackdropNode.view()), f, 0);
    }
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
    out.insert(out.end(), f.strayPlates.begin(), f.strayPlates.end());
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
    // The window rectangle, in the back buffer's pixels, of a rectangle
    // node of the movie.
    bool nodePixels(cGUIQDMovie* movie, const char* path, const GpuImage& image, int& x0, int& y0, int& x1, int& y1)
    {
        cGUIQDMovieNode* node = movie ? movie->FindNode(Qd::qdStringFromText(path)) : nullptr;
        return nodePixels(node, image, x0, y0, x1, y1);
    }
    bool nodePixels(cGUIQDMovieNode* node, const GpuImage& image, int& x0, int& y0, int& x1, int& y1)
    {
        Fp::Camera* camera = guiCamera();
        Fp::Transformable_MaxRectangle* r = node ? GUI::guiNodeRectangle(node) : nullptr;
        if (!camera || !r)
            return false;
        float fx0 = 1e9f, fy0 = 1e9f, fx1 = -1e9f, fy1 = -1e9f;
        for (const float cx : {-0.5f, 0.5f})
            for (const float cy : {-0.5f, 0.5f}) {
                const Point3_float w = r->getWorldMatrix().transformPoint(Point3_float(cx * r->width, cy * r->length, 0.0f));
                const Point3_float ndc = camera->projectWorldPoint(w.x, w.y, w.z);
                const float x = (ndc.x + 1.0f) * 0.5f * float(image.width), y = (1.0f - ndc.y) * 0.5f * float(image.height);
                fx0 = std::min(fx0, x), fx1 = std::max(fx1, x), fy0 = std::min(fy0, y), fy1 = std::max(fy1, y);
            }
        x0 = int(fx0), y0 = int(fy0), x1 = int(fx1), y1 = int(fy1);
        return x1 > x0 && y1 > y0;
    }
    // The sides of the focus frame (the menus' gold glow) missing round the
    // rectangle: each side must show the frame just outside it, along its
    // middle half. Empty: the frame is drawn whole.
    std::string frameSidesMissing(const GpuImage& image, int x0, int y0, int x1, int y1, int fr = 255, int fg = 191,
                                  int fb = 51)
    {
        auto gold = [&](int xa, int ya, int xb, int yb) {
            int n = 0;
            for (int y = std::max(0, ya); y < std::min(int(image.height), yb); ++y)
                for (int x = std::max(0, xa); x < std::min(int(image.width), xb); ++x) {
                    const Qd::u32 p = image.pixels[size_t(y) * image.width + size_t(x)];
                    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                    n += std::abs(r - fr) <= 4 && std::abs(g - fg) <= 4 && std::abs(b - fb) <= 4;
                }
            return n;
        };
        const int w = x1 - x0, h = y1 - y0, band = std::max(3, h / 5);
        std::string missing;
        if (gold(x0 + w / 4, y0 - band, x1 - w / 4, y0 + 1) == 0)
            missing += " top";
        if (gold(x0 + w / 4, y1 - 1, x1 - w / 4, y1 + band) == 0)
            missing += " bottom";
        if (gold(x0 - band, y0 + h / 4, x0 + 1, y1 - h / 4) == 0)
            missing += " left";
        if (gold(x1 - 1, y0 + h / 4, x1 + band, y1 - h / 4) == 0)
            missing += " right";
        return missing;
    }
    // Tab, Shift+Tab and the pad's shoulders on a multi-panel screen: each
    // steps to the next panel the screen shows (the one after it, or
    // before, round again), every panel is reached, and the header names
    // every panel the screen shows.
    void tabCycle(cMETROMultiPanelScreen& s, const std::string& what)
    {
        std::vector<Qd::s32> shown;
        for (Qd::s32 i = 0; i < s.PanelCount(); ++i)
            if (!s.PanelAt(i)->hidden)
                shown.push_back(i);
        const Qd::s32 n = Qd::s32(shown.size());
        // The header's names as drawn now: one for each shown panel.
        std::string headerFault;
        auto header = [&] {
            if (!s.nameSwitch || !s.nameSwitch->IsActive() || !headerFault.empty())
                return;
            std::vector<std::string> named;
            for (const auto& e : s.nameSwitch->entries)
                for (const auto& slot : s.nameSwitch->slots)
                    if (slot.item == Qd::s32(&e - s.nameSwitch->entries.data()) && slot.visual &&
                        static_cast<cRenderableTextObject*>(slot.visual)->IsVisible()) {
                        const Qd::PureUcs2 t = s.nameSwitch->EntryText(e);
                        named.push_back(utf8(std::vector<u16>(t.data, t.data + t.length)));
                    }
            if (named.size() != shown.size()) {
                std::string list;
                for (const std::string& name : named)
                    list += " \"" + name + "\"";
                headerFault = what + ": on panel " + std::to_string(s.currentPanel + 1) + " the header names" + list +
                              ", " + std::to_string(named.size()) + " of the " + std::to_string(n) + " panels";
            }
        };
        header();
        struct Way {
            const char* name;
            int step;
        } ways[] = {{"Tab", +1}, {"Shift+Tab", -1}, {"right shoulder", +1}, {"left shoulder", -1}};
        for (const Way& way : ways) {
            std::string order = std::to_string(s.currentPanel + 1);
            bool good = true;
            for (Qd::s32 k = 0; k < n; ++k) {
                const auto at = std::find(shown.begin(), shown.end(), s.currentPanel);
                if (at == shown.end()) {
                    good = false;
                    break;
                }
                const Qd::s32 expected = shown[size_t(((at - shown.begin()) + way.step + n) % n)];
                if (way.name[0] == 'T') {
                    road.key(KeyTab);
                } else if (way.name[0] == 'S') {
                    kvtest::pushSdlKey(KeyLeftShift, true);
                    settle(2);
                    road.key(KeyTab);
                    kvtest::pushSdlKey(KeyLeftShift, false);
                } else {
                    padButton(way.step > 0 ? Qd::OsPadRightShoulder : Qd::OsPadLeftShoulder);
                }
                settle(60);
                order += " > " + std::to_string(s.currentPanel + 1);
                good = good && s.currentPanel == expected;
                header();
            }
            if (!good)
                found.push_back(what + ": " + way.name + " goes through the panels " + order + ", not each of the " +
                                std::to_string(n) + " in turn");
        }
        if (!headerFault.empty())
            found.push_back(headerFault);
    }
    // The panel switch's drag and wheel: a drag over the panel beside the
    // current one, toward the middle, moves to it, and the wheel over it
    // steps to it and back.
    void neighbourByDragAndWheel(cMETROMultiPanelScreen& s, const std::string& what)
    {
        const Qd::s32 from = s.currentPanel, to = from + 1 < s.PanelCount() ? from + 1 : from - 1;
        GpuImage image;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0, cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
        const std::string area = s.PanelPath(to) + ".Area", current = s.PanelPath(from) + ".Area";
        if (!game.renderer.device() || !game.renderer.device()->readBackBuffer(image) ||
            !nodePixels(s.CurrentMovie(), area.c_str(), image, x0, y0, x1, y1) ||
            !nodePixels(s.CurrentMovie(), current.c_str(), image, cx0, cy0, cx1, cy1)) {
            found.push_back(what + ": the panel beside the current one is nowhere in the window");
            return;
        }
        // Where the neighbour lies beside the current panel, not under it
        // (a row there, a slider say, takes the wheel and the drag itself),
        // inside the window.
        const int x = std::clamp(to > from ? (std::max(x0, cx1) + x1) / 2 : (x0 + std::min(x1, cx0)) / 2, 10,
                                 int(image.width) - 10);
        const int y = std::clamp((y0 + y1) / 2, 10, int(image.height) - 10);
        kvtest::pushSdlMotion(x, y);
        settle(3);
        kvtest::pushSdlWheel(to > from ? -1 : +1);
        settle(60);
        if (s.currentPanel != to)
            found.push_back(what + ": the wheel over the panel beside moves to panel " + std::to_string(s.currentPanel + 1) +
                            ", not " + std::to_string(to + 1));
        kvtest::pushSdlWheel(to > from ? +1 : -1);
        settle(60);
        if (s.currentPanel != from)
            found.push_back(what + ": the wheel back moves to panel " + std::to_string(s.currentPanel + 1));
        // A drag from the neighbour toward the window's middle.
        const int mid = int(image.width) / 2, steps = 12;
        kvtest::pushSdlMotion(x, y);
        settle(2);
        kvtest::pushSdlButton(x, y, true);
        settle(2);
        for (int i = 1; i <= steps; ++i) {
            kvtest::pushSdlMotion(x + (mid - x) * i / steps, y);
            settle(1);
        }
        kvtest::pushSdlButton(mid, y, false);
        settle(90);
        if (s.currentPanel != to)
            found.push_back(what + ": a drag from the panel beside moves to panel " + std::to_string(s.currentPanel + 1) +
                            ", not " + std::to_string(to + 1));
        // Back to where the walk was.
        while (s.currentPanel != from) {
            const Qd::s32 before = s.currentPanel;
            road.key(KeyTab);
            settle(60);
            if (s.currentPanel == before)
                break;
        }
    }
    // Every panel of a multi-panel screen: Tab, Shift+Tab and the
    // shoulders round them all, the drag and the wheel to the panel beside,
    // and each panel by Tab, by a click on its name in the header and by
    // the pad's right shoulder, looked over as drawn: the panels' texts
    // would overlap if one stayed drawn under the next.
    void everyPanel(cMETROMultiPanelScreen& s, const std::string& name, cTEVScreenLayer* layer)
    {
        if (!s.panelSwitch)
            found.push_back(name + ": the panels have no switch to slide them");
        tabCycle(s, name);
        if (s.panelSwitch)
            neighbourByDragAndWheel(s, name);
        const Qd::s32 n = s.PanelCount();
        for (const char* way : {"Tab", "click", "pad"}) {
            ASSERT_EQ(s.currentPanel, 0) << name << " before the " << way;
            for (Qd::s32 i = 1; i < n; ++i) {
                if (way[0] == 'T') {
                    road.key(KeyTab);
                } else if (way[0] == 'c') {
                    int x = 0, y = 0;
                    ASSERT_TRUE(kvtest::panelNamePixel(s, i, x, y, layer)) << name << ": panel " << i << "'s name";
                    click(x, y);
                } else {
                    padButton(Qd::OsPadRightShoulder);
                }
                settle(60);
                EXPECT_EQ(s.currentPanel, i) << name << " by " << way;
                const std::string what = name + " panel " + std::to_string(i + 1) + " by " + way;
                look(what.c_str());
                insidePanel(s, what);
                if (const std::string other = kvtest::otherPanelsDrawn(s); !other.empty())
                    found.push_back(what + ": " + other);
            }
            // Round to the first panel again.
            road.key(KeyTab);
            settle(60);
        }
    }
    // A main-menu screen shown by its name, looked over once it is active.
    void screen(const char* name, Qd::s32 enterParameter = 0)
    {
        cTEVScreenLayer* l = kvtest::MenuRoad::layer();
        ASSERT_NE(l, nullptr);
        l->ShowScreen(Qd::qdStringFromText(name), enterParameter, 0);
        ASSERT_TRUE(road.within([&] { return kvtest::MenuRoad::active(name); }, 600)) << name << " " << road.current();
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
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("CollectionScreen") || cGUIMsgBoxLayer::BoxShown(); }, 600));
    if (road.framesWithin([] { return cGUIMsgBoxLayer::BoxShown(); }, 60)) {
        w.settle(40);
        w.look("message box");
    }
    ASSERT_TRUE(road.focusDemo());
    w.settle(45);
    w.look("CollectionScreen");
    // Every cell a key reaches shows its own frame whole (the grid's gold),
    // the empty ones too.
    {
        auto* coll = kvtest::MenuRoad::handler<cCollectionScreen>("CollectionScreen");
        ASSERT_NE(coll, nullptr);
        cTableCollectionComponent* grid = coll->Collection();
        ASSERT_NE(grid, nullptr);
        for (int k = 0; k < 8; ++k) {
            road.key(k < 4 ? KeyRight : KeyDown);
            w.settle(30);
            w.look(("CollectionScreen key " + std::to_string(k + 1)).c_str());
            GpuImage image;
            ASSERT_TRUE(w.game.renderer.device() && w.game.renderer.device()->readBackBuffer(image));
            int focused = 0;
            std::vector<std::array<int, 4>> frames;
            for (Qd::s32 i = 0; i < grid->visibleCount; ++i) {
                cCollectionIconComponent* icon = grid->Icon(i);
                if (!icon || !icon->IsFocused())
                    continue;
                ++focused;
                int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                if (!w.nodePixels(icon->ownMovie, "Root.Area", image, x0, y0, x1, y1))
                    continue;
                frames.push_back({x0, y0, x1, y1});
                if (const std::string missing = w.frameSidesMissing(image, x0, y0, x1, y1, 255, 204, 64); !missing.empty())
                    w.found.push_back("CollectionScreen: cell " + std::to_string(i) + " has the focus, its frame misses" +
                                      missing);
            }
            // Framed cells side by side show a frame each: the gap between
            // them is not drawn in the frame's colour.
            for (const auto& a : frames)
                for (const auto& b : frames) {
                    if (b[0] <= a[2] || b[0] - a[2] > (a[2] - a[0]) / 2 || std::abs(b[1] - a[1]) > 4)
                        continue;
                    const int x = (a[2] + b[0]) / 2, y = (a[1] + a[3]) / 2;
                    const Qd::u32 p = image.pixels[size_t(y) * image.width + size_t(x)];
                    if (std::abs(int(p >> 16 & 0xFF) - 255) <= 4 && std::abs(int(p >> 8 & 0xFF) - 204) <= 4)
                        w.found.push_back("CollectionScreen: two framed cells after key " + std::to_string(k + 1) +
                                          " show one frame round both");
                }
            const bool buttons = std::any_of(coll->group->children.begin(), coll->group->children.end(), [](auto* c) {
                return c && (c->flags & cBasicGUIComponent::Focused) && !dynamic_cast<cTableCollectionComponent*>(c);
            });
            if (focused == 0 && !buttons)
                w.found.push_back("CollectionScreen: nothing shows the focus after key " + std::to_string(k + 1));
        }
        ASSERT_TRUE(road.focusDemo());
        w.settle(30);
    }
    for (const char* name : {"TableScreen", "HotSeatScreen", "OptionsScreen", "ControlsScreen", "SettingsScreen",
                             "TrophyScreen", "LBScreen", "TournamentsScreen"})
        w.screen(name);
    // The boards' carousel frames its table only while it holds the focus:
    // after Tab one gold frame shows.
    for (const char* name : {"LBScreen", "TournamentsScreen"}) {
        w.screen(name);
        if (cGUIMsgBoxLayer::BoxShown()) {
            road.key(KeyEnter);
            ASSERT_TRUE(road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 300)) << name;
            w.settle(30);
        }
        auto* board = kvtest::MenuRoad::handler<cBoardScreen>(name);
        ASSERT_TRUE(board && board->carousel) << name;
        for (int k = 0; k < 3; ++k) {
            road.key(KeyTab);
            w.settle(30);
            GpuImage image;
            ASSERT_TRUE(w.game.renderer.device() && w.game.renderer.device()->readBackBuffer(image));
            for (const cTableSwitchComponent::Visual* v : board->carousel->visuals) {
                int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                if (!v->inUse || !v->selected || !w.nodePixels(v->area.node, image, x0, y0, x1, y1))
                    continue;
                const bool framed = w.frameSidesMissing(image, x0, y0, x1, y1, 255, 204, 64).size() < 20;
                if (framed != board->carousel->IsFocused())
                    w.found.push_back(std::string(name) + " after Tab " + std::to_string(k + 1) + ": the carousel " +
                                      (framed ? "frames its table while the focus is elsewhere"
                                              : "holds the focus but frames nothing"));
            }
        }
    }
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
        w.everyPanel(*panels, name, kvtest::MenuRoad::layer());
    }
    // A changed value stays in its column: Right on the display panel's
    // ball trails moves the value neither along nor out of its rectangle.
    {
        w.screen("SettingsScreen");
        auto* settings = kvtest::MenuRoad::handler<cSettingsScreen>("SettingsScreen");
        ASSERT_NE(settings, nullptr);
        road.key(KeyTab);
        w.settle(60);
        auto* trails = dynamic_cast<cGUIChooser*>(settings->Chooser(cSettingsScreen::BallTrails));
        ASSERT_NE(trails, nullptr);
        for (int i = 0; i < 10 && !trails->IsFocused(); ++i) {
            road.key(KeyDown);
            w.settle(10);
        }
        ASSERT_TRUE(trails->IsFocused()) << "the focus reaches the ball trails";
        Fp::Camera* camera = Walk::guiCamera();
        ASSERT_NE(camera, nullptr);
        auto value = [&](DrawnText& d) {
            cRenderableTextObject* t = guiNodeTextObject(trails->option);
            return t && projectText(*t, *camera, d);
        };
        DrawnText before{}, after{};
        ASSERT_TRUE(value(before)) << "the ball trails' value is drawn";
        road.key(KeyRight);
        w.settle(60);
        ASSERT_TRUE(value(after)) << "the changed value is drawn";
        EXPECT_NE(after.text, before.text) << "Right changes the value";
        const float moved = std::fabs((after.x0 + after.x1) - (before.x0 + before.x1)) / 2;
        if (moved > 0.01f)
            w.found.push_back("SettingsScreen: \"" + after.text + "\" after Right stands " + std::to_string(moved) +
                              " of the window's width from where \"" + before.text + "\" stood");
        road.key(KeyRight);
        w.settle(60);
    }
    // How to play: the book the options open.
    w.screen("BookScreen", 128);
    // The loading screen and the pause screen over the table in play.
    w.screen("TableScreen");
    road.key(KeyEnter);
    ASSERT_TRUE(road.within([] { return kvtest::MenuRoad::active("LoadingScreen"); }, 600)) << road.current();
    w.look("LoadingScreen");
    ASSERT_TRUE(road.untilWork([] { return kvtest::MenuRoad::table() != nullptr; }, 1200));
    auto* pause = dynamic_cast<cGUIPauseMenuObject*>(kvtest::MenuRoad::table()->pauseMenu());
    ASSERT_NE(pause, nullptr);
    w.settle(30);
    road.key(KeyEscape);
    ASSERT_TRUE(road.within([&] {
        GUI::cGUIScreen* c = pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr;
        return c && c->IsActivePhase();
    }, 300));
    w.settle(45);
    w.look("PauseScreen");
    // A key that moves the focus shows the whole focus frame on the entry
    // it reaches, whichever entry that is; Down steps through the entries
    // as drawn, top to bottom and round to the top once, and Up goes back.
    auto* entriesNow = dynamic_cast<cPauseScreen*>(pause->screenLayer->CurrentScreen()->handler);
    ASSERT_NE(entriesNow, nullptr);
    {
        cGUIQDMovie* movie = pause->screenLayer->CurrentScreen()->Movie();
        static const char* const kEntryNodes[7] = {
            "Root.MainMenu.Menus.Resume",     "Root.MainMenu.Menus.Restart", "Root.MainMenu.Menus.RuleSheet",
            "Root.MainMenu.Menus.Statistics", "Root.MainMenu.Menus.OpMenu",  "Root.MainMenu.Menus.MainMenu",
            "Root.Buttons.Options"};
        auto focusedEntry = [&] {
            for (int i = 0; i < 6; ++i)
                if (entriesNow->menu[i]->flags & cBasicGUIComponent::Focused)
                    return i;
            return entriesNow->lower[0]->flags & cBasicGUIComponent::Focused ? 6 : -1;
        };
        std::vector<int> seen, centres;
        std::string order;
        for (int i = 0; i <= 7; ++i) {
            if (i > 0) {
                road.key(KeyDown);
                w.settle(20);
            }
            const int e = focusedEntry();
            GpuImage image;
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            const std::string area = e >= 0 ? std::string(kEntryNodes[e]) + ".Area" : std::string();
            if (e < 0 || !w.game.renderer.device() || !w.game.renderer.device()->readBackBuffer(image) ||
                !w.nodePixels(movie, area.c_str(), image, x0, y0, x1, y1)) {
                w.found.push_back("PauseScreen: no entry drawn with the focus after Down " + std::to_string(i));
                continue;
            }
            seen.push_back(e);
            centres.push_back((y0 + y1) / 2);
            const std::string entry = kEntryNodes[e];
            order += (i ? " > " : "") + entry.substr(entry.rfind('.') + 1);
            // The lower row's buttons lie over the table's own colours.
            if (e < 6)
                if (const std::string missing = w.frameSidesMissing(image, x0, y0, x1, y1); !missing.empty())
                    w.found.push_back("PauseScreen: the focus frame of " + area + " is not drawn whole:" + missing);
        }
        int wraps = 0;
        for (size_t k = 1; k < centres.size(); ++k)
            wraps += centres[k] < centres[k - 1];
        std::vector<int> distinct(seen.begin(), seen.end() - (seen.empty() ? 0 : 1));
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        if (seen.size() != 8 || distinct.size() != 7 || seen.front() != seen.back() || wraps != 1)
            w.found.push_back("PauseScreen: Down goes " + order + ", not the entries as drawn");
        road.key(KeyUp);
        w.settle(20);
        if (seen.size() == 8 && focusedEntry() != seen[6])
            w.found.push_back("PauseScreen: Up does not step back the way Down came");
        road.key(KeyDown);
        w.settle(20);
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
            ASSERT_TRUE(road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 120));
            w.settle(30);
            w.look(e.what);
            // The answer the question starts on shows its focus frame.
            const int frame = w.boxFocusFramePixels();
            EXPECT_GT(frame, 300) << e.what << ": the focused answer's frame (" << frame << " pixels)";
            road.key(KeyEscape);
            ASSERT_TRUE(road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 300));
            w.settle(30);
            continue;
        }
        ASSERT_TRUE(road.within([&] { return pauseActive(e.opens); }, 600)) << "no " << e.opens;
        w.settle(45);
        w.look(e.what);
        // What the pause screen opens covers it: no part of the pause
        // screen stays drawn beside it.
        for (GUI::cGUIScreen* s : pause->screenLayer->Screens())
            if (s && s->IsShown() && nameOf(s->Name()) == "PauseScreen")
                w.found.push_back(std::string(e.what) + ": the pause screen stays drawn under it");
        // The statistics' two lists, every way to either panel.
        if (e.id == cPauseScreen::IdStatistics) {
            auto* panels = dynamic_cast<cMETROMultiPanelScreen*>(pause->screenLayer->CurrentScreen()->handler);
            ASSERT_NE(panels, nullptr);
            w.everyPanel(*panels, e.what, pause->screenLayer);
        }
        // The settings the pause screen's options open: every panel they
        // show is reached by Tab and the pad's shoulders, and named.
        if (e.id == cPauseScreen::IdOptions) {
            auto* options = dynamic_cast<cHelpAndOptionsScreen*>(pause->screenLayer->CurrentScreen()->handler);
            ASSERT_NE(options, nullptr);
            cMETROMenuButtonComponent* settings = options->ButtonOf(cHelpAndOptionsScreen::Settings);
            for (int i = 0; i < 5 && settings && !settings->IsFocused(); ++i) {
                road.key(KeyDown);
                w.settle(10);
            }
            ASSERT_TRUE(settings && settings->IsFocused()) << "the focus reaches the options' settings";
            road.key(KeyEnter);
            ASSERT_TRUE(road.within([&] { return pauseActive("SettingsScreen"); }, 600)) << "no pause SettingsScreen";
            w.settle(45);
            w.look("pause SettingsScreen");
            auto* panels = dynamic_cast<cMETROMultiPanelScreen*>(pause->screenLayer->CurrentScreen()->handler);
            ASSERT_NE(panels, nullptr);
            w.tabCycle(*panels, "pause SettingsScreen");
            road.key(KeyBackspace);
            ASSERT_TRUE(road.within([&] { return pauseActive("OptionsScreen"); }, 600)) << "Back from the settings";
            w.settle(30);
        }
        road.key(KeyBackspace);
        ASSERT_TRUE(road.within([&] { return pauseActive("PauseScreen"); }, 600)) << "Back from " << e.opens;
        w.settle(30);
    }
    // The single and hot-seat results, shown over the table by the pause
    // menu's layer.
    for (const char* name : {"ResultScreen", "HSResultScreen"}) {
        pause->screenLayer->ShowScreen(Qd::qdStringFromText(name), 0, 0);
        if (road.within([&] { return pauseActive(name); }, 600)) {
            w.settle(45);
            w.look(name);
            // The hot-seat result's buttons: the one Return presses shows
            // its frame whole.
            if (std::string(name) == "HSResultScreen") {
                GUI::cGUIScreen* c = pause->screenLayer->CurrentScreen();
                auto* hs = dynamic_cast<cHSResultScreen*>(c->handler);
                GpuImage image;
                std::string missing = " every side (no button takes the focus)";
                for (const char* button : {"Root.Buttons.Restart", "Root.Buttons.MainMenu"}) {
                    cBasicGUIComponent* owner = !hs ? nullptr : button[13] == 'R' ? hs->restart : hs->mainMenu;
                    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                    const std::string area = std::string(button) + ".Area";
                    if (owner && (owner->flags & cBasicGUIComponent::Focused) && w.game.renderer.device() &&
                        w.game.renderer.device()->readBackBuffer(image) &&
                        w.nodePixels(c->Movie(), area.c_str(), image, x0, y0, x1, y1))
                        missing = w.frameSidesMissing(image, x0, y0, x1, y1);
                }
                if (!missing.empty())
                    w.found.push_back(std::string(name) + ": the focused button's frame misses" + missing);
            }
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
        ASSERT_TRUE(run.road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 120)) << first;
        run.settle(30);
        Findings f;
        if (cGUIMsgBoxLayer* l = cGUIMsgBoxLayer::Instance())
            walkMovie(l->Movie(), std::string("msgbox ") + first + "/" + second, "msgbox", *menu->GUICamera(), f);
        EXPECT_GE(f.texts.size(), 3u) << first << ": the question and its two answers";
        for (const DrawnText& t : f.texts)
            if (t.brokenInWord)
                found.push_back(t.where + " breaks \"" + t.text + "\" inside a word");
        run.road.key(KeyEscape);
        ASSERT_TRUE(run.road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 300)) << first;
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
    ASSERT_TRUE(road.untilWork([&] { return shown->stepsBuilt; }, 600));
    // Every line has come.
    ASSERT_TRUE(road.within([&] { return !shown->StepRunning(); }, 3000));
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
    ASSERT_TRUE(road.untilWork([&] { return player(1) && player(1)->playTable(); }, 1800)) << road.current();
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
        ASSERT_TRUE(run.road.within([] { return cGUIMsgBoxLayer::BoxShown(); }, 120)) << answers;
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
        ASSERT_TRUE(run.road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 300)) << answers;
        run.settle(10);
    }
}
