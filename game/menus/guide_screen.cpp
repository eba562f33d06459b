/*
 * Runs a book screen whose window shows the live table, and brackets the table's demonstration
 * with a saved and a restored state. OnEnter builds the book, OnActivated saves and starts,
 * ShowPage tells the table which page is open, and OnLeave and OnStop finish the demonstration and
 * bring the state back. The flags guideStarted and finishSent carry this sequence across the
 * calls, so a leave with kResumeParameter can suspend the guide without ending it. The table is
 * reached through the hooks of menuGuideServices, each tested before use.
 */
#include "game/menus/guide_screen.h"

#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"
#include "game/menus/table_start.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/screen_layer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

using Qd::PureString;
using Qd::qdStringFromText;

namespace {

void registerGuide(tClassRTI& rti)
{
    rti.AddParent(cBookScreen::GetStaticClassRTI());
    rti.AddParent(cMETROPanelScreen::GetStaticClassRTI());
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    cMETROPanelScreen::RegisterProperties(rti);
}
tClassRTI g_guideRti("cTableGuideScreen", registerGuide, rtiCreate<cTableGuideScreen>, rtiDestroy<cTableGuideScreen>);

Qd::s32 g_openGuides = 0;

} // namespace

cGuideServices& menuGuideServices()
{
    static cGuideServices s;
    return s;
}

cClassRTIBase* cTableGuideScreen::GetStaticClassRTI() { return &g_guideRti; }
cClassRTIBase* cTableGuideScreen::GetClassRTI() const { return &g_guideRti; }

cTableGuideScreen::cTableGuideScreen() = default;

cTableGuideScreen::~cTableGuideScreen()
{
    windowArea.Unbind();
    viewPanel.Unbind();
}

Qd::s32 cTableGuideScreen::OpenGuides() { return g_openGuides; }

void cTableGuideScreen::Load(Qd::TextureLoadEvents* loadEvents)
{
    cBookScreen::Load(loadEvents);
    guideStarted = 0;
}

void cTableGuideScreen::Start() { cBookScreen::Start(); }

void cTableGuideScreen::BindNodes()
{
    cBookScreen::BindNodes();
    cGUIQDMovie* m = CurrentMovie();
    windowArea.BindPath(m, qdStringFromText("Root.Panel.BookPanel.Window.Area"));
    viewPanel.BindPath(m, qdStringFromText("Root.Panel.BookPanel.Window.ViewPanel"));
}

void cTableGuideScreen::OnEnter(Qd::s32 parameter)
{
    // Only this parameter rebuilds the book; with another value the base class enters with the
    // contents already there.
    if (parameter != RuleSheetParameter) {
        cBookScreen::OnEnter(parameter);
        return;
    }
    menuInsertBelowCurrent(collection, qdStringFromText("PauseScreen"));
    std::string shortName;
    cGuideServices& g = menuGuideServices();
    if (!g.tableShortName || !g.tableShortName(shortName))
        shortName.clear();
    std::string prefix = "HTP_" + shortName;
    // A short name "demo" gives the prefix "HTP_DEMO", and no name leaves "HTP_". The cast to
    // unsigned char is needed because toupper is undefined for negative values other than EOF.
    for (char& c : prefix)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (Qd::guiTextList)
        BuildBook(qdStringFromText("RULESHEET"), PureString(prefix.data(), static_cast<Qd::s32>(prefix.size())), book,
                  PureString(), *Qd::guiTextList, DefaultTextLayout());
    texts = Qd::guiTextList;
    SetTitleKey(qdStringFromText("RULESHEET"));
    formatWithVersion = 1;
    cBookScreen::OnEnter(0);
}

void cTableGuideScreen::OnActivated()
{
    cGuideServices& g = menuGuideServices();
    // A resume with the demonstration already started skips this block, so the snapshot keeps the
    // state from before the guide and is not overwritten with the demonstration's.
    if (enterParameter != kResumeParameter || !guideStarted) {
        // Saving must come first: startHowToPlay resets the table.
        if (g.saveSnapshot)
            g.saveSnapshot();
        if (g.startHowToPlay)
            g.startHowToPlay();
        ++g_openGuides;
        guideStarted = 1;
        finishSent = 0;
    }
    cBookScreen::OnActivated();
    ApplyWindowRect();
}

bool cTableGuideScreen::UpdateEnter(float dt)
{
    viewPanel.Show();
    // Sent again on each update of the entry, so the table's picture follows the panel if it
    // moves.
    ApplyWindowRect();
    return cBookScreen::UpdateEnter(dt);
}

bool cTableGuideScreen::ShowPage(Qd::s32 page)
{
    if (page == book.currentPage)
        return false;
    // A page outside the book is still stored and still sent to the table, but the base class is
    // not called and the header gets the fallback text.
    if (page < 0 || page >= book.PageCount()) {
        book.currentPage = page;
        if (header) {
            const Qd::TextList* t = TextSource();
            header->SetText(t ? t->fallbackText().view() : Qd::PureUcs2());
        }
    } else {
        cBookScreen::ShowPage(page);
    }
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    // In a mirrored layout the pages count from the other end: with 5 pages, page 1 is sent as 5 -
    // 1 - 1 = 3.
    const Qd::s64 sent = h && h->IsMirrored() ? static_cast<Qd::s64>(book.PageCount()) - 1 - page : page;
    cGuideServices& g = menuGuideServices();
    if (g.howToPlayPage && g.howToPlayPage(sent))
        pagesSent.push_back(sent);
    return true;
}

// Projects the four corners of the area to the screen and takes their bounding box, so a tilted
// panel gives an upright rectangle around it. The outputs are written only on success.
bool cTableGuideScreen::ComputeWindowRect(Qd::s32& left, Qd::s32& top, Qd::s32& width, Qd::s32& height)
{
    // The layer's own camera is preferred; the camera of the collection's scene is the fallback.
    auto* layer = dynamic_cast<cTEVScreenLayer*>(collection);
    Qd::Fp::Camera* camera = layer ? layer->ownScene.camera : nullptr;
    if (!camera && collection && collection->scene)
        camera = collection->scene->camera;
    auto* area = windowArea.node && windowArea.node->kind == cGUIQDMovieNode::kRectangleAreaKind
                     ? windowArea.GetNode<cGUIQDRectangleAreaNode>()
                     : nullptr;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (!camera || !area || !area->rectangle || !h)
        return false;
    windowArea.SyncTransforms();
    const Qd::Matrix_float& world = area->rectangle->getWorldMatrix();
    const float hw = area->Width() / 2, hl = area->Height() / 2;
    const float W = static_cast<float>(h->GetDisplayWidth()), H = static_cast<float>(h->GetDisplayHeight());
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (int i = 0; i < 4; ++i) {
        // Bit 0 of i picks the side in x and bit 1 the side in y: 0 is (-hw, -hl), 1 is (hw, -hl),
        // 2 is (-hw, hl) and 3 is (hw, hl).
        const Qd::Point3_float local{(i & 1) ? hw : -hw, (i & 2) ? hl : -hl, 0.0f};
        const Qd::Point3_float p = world.transformPoint(local);
        const Qd::Point3_float s = camera->projectWorldPoint(p.x, p.y, p.z);
        // One unusable corner rejects the whole rectangle, because converting a NaN or an infinity
        // to an integer below would be undefined.
        if (!std::isfinite(s.x) || !std::isfinite(s.y))
            return false;
        // Maps -1..1 to pixels with y turned over: at a width of 1920, s.x = 0 gives 960, and s.y
        // = 1 gives the top row, 0.
        const float x = W * (s.x + 1) / 2, y = H * (1 - s.y) / 2;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // The casts cut off fractions: minX 100.6 and maxX 300.2 give left 99 and width 200.
    left = static_cast<Qd::s32>(minX) - 1;
    top = static_cast<Qd::s32>(minY) - 1;
    width = static_cast<Qd::s32>(maxX - minX) + 1;
    height = static_cast<Qd::s32>(maxY - minY) + 1;
    return true;
}

void cTableGuideScreen::ApplyWindowRect()
{
    Qd::s32 l = 0, t = 0, w = 0, hgt = 0;
    cGuideServices& g = menuGuideServices();
    // When no rectangle can be computed, nothing is sent and the last one stays in force.
    if (g.setWindowRect && ComputeWindowRect(l, t, w, hgt))
        g.setWindowRect(true, l, t, w, hgt);
}

void cTableGuideScreen::Refresh()
{
    cGUIQDMovie* m = CurrentMovie();
    if (screen && screen->IsShown() && m && m->active)
        ApplyWindowRect();
}

void cTableGuideScreen::OnLeave(Qd::s32 parameter)
{
    cBookScreen::OnLeave(parameter);
    // OnStop takes no parameter, so the leave parameter is kept here for it to tell a suspended
    // guide from a closed one.
    enterParameter = parameter;
    cGuideServices& g = menuGuideServices();
    if (g.setWindowRect)
        g.setWindowRect(false, 0, 0, 0, 0);
    // The demonstration ends here, once: the finish on leaving is not sent
    // again when the screen has left.
    if (parameter != kResumeParameter && guideStarted && !finishSent) {
        if (g.finishHowToPlay)
            g.finishHowToPlay();
        finishSent = 1;
    }
}

void cTableGuideScreen::OnStop()
{
    cGuideServices& g = menuGuideServices();
    if (enterParameter != kResumeParameter && guideStarted) {
        if (!finishSent && g.finishHowToPlay)
            g.finishHowToPlay();
        finishSent = 1;
        // The chain stops at the first step that is missing or fails, so an absent hook or no
        // running table flow counts as not restored and ends the game below.
        const bool restored = g.hasTableFlow && g.hasTableFlow() && g.restoreSnapshot && g.restoreSnapshot();
        if (!restored) {
            guiLog("menus: the table's state from before the guide could not be restored; the game ends");
            if (cMenuFlowServices& f = menuFlowServices(); f.endRunningGames)
                f.endRunningGames();
        }
        --g_openGuides;
        guideStarted = 0;
    }
    cBookScreen::OnStop();
}
