/*
 * Builds a headless GUI around a fixture movie and drives it with simulated touches, mouse moves
 * and wheel turns. The input helpers change the scripted source and then run a step, in which the
 * translator turns the source into events for the screen layer. The screen gives each event a ray
 * from the movie's camera and passes it to the touch handlers of its group, whose reports pile up
 * as pairs until takeEvents fetches them. Engine registration is shared by all kits in the
 * process, while the GUI, display and text lists are set up and taken down with each kit.
 */
#include "tests/gui_components/choose_kit.h"

#include "engine/anim/animation_channel.h"
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "engine/material/effect_material.h"
#include "engine/scene/camera.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/transformable.h"
#include "engine/scene/type_info.h"
#include "gui/framework/resources.h"
#include "os/window/headless_window.h"
#include "table/util/text_list.h"

#include <gtest/gtest.h>

namespace choosekit {

namespace {

// The display size the GUI is told and that unprojection uses. The real display is only 64 by 36,
// which has the same 16:9 shape; mouse pixels must be in this 800 by 450 range.
constexpr Qd::s32 kWidth = 800;
constexpr Qd::s32 kHeight = 450;

// These registrations are process-wide, so a second kit must not repeat them. The type tree is
// built last, once the types it has to cover are registered.
void startEngineOnce()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    Qd::qdDefaultFileSystem->setStreamSlots(8);
    Qd::qdClockStart();
    Qd::qdRegisterAnimationCreators();
    Qd::qdAttachModelTypes();
    Qd::Fp::qdAttachEffectTypes();
    Qd::qdRegisterEffectMaterialType();
    Qd::qdRegisterSceneTypes();
    Qd::TypeInfo::buildTree();
}

void collect(GUI::cGUIComponent* c, GUI::cGUITouchHandlerList& list)
{
    // The RTI cast needs the address of the complete object along with its own class, and
    // dynamic_cast to void* gives that address even when the component base is not at its start.
    // Components that are not touch handlers are left out.
    cRTIObjectRef ref{dynamic_cast<void*>(c), c->GetClassRTI()};
    cRTIObjectRef touch = ref.CastTo(GUI::cGUITouchInputHandler::GetStaticClassRTI());
    if (touch.object)
        static_cast<GUI::cGUITouchInputHandler*>(touch.object)->AddToList(list);
}

} // namespace

// Takes the reference that ~Kit gives back with Release, so the screen stays alive through its
// removal from the GUI's layers.
Screen::Screen() { AddRef(); }
Screen::~Screen() = default;

// Rebuilt for each event, so components added or removed since the last one are taken into
// account. Empty child slots are skipped.
void Screen::CollectHandlers()
{
    handlers.clear();
    for (GUI::cGUIComponent* c : group.children)
        if (c)
            collect(c, handlers);
}

bool Screen::HandleTouch(const GUI::sGUITouchEvent& event)
{
    // The event is const and unprojection writes the ray into it, so a copy is dispatched.
    GUI::sGUITouchEvent e = event;
    if (camera)
        GUI::guiUnprojectTouchEvent(e, *camera, kWidth, kHeight);
    CollectHandlers();
    return GUI::guiDispatchTouchEvent(handlers, e);
}

void Screen::HandleDrag(const GUI::sGUIDragEvent& event)
{
    GUI::sGUIDragEvent e = event;
    if (camera)
        GUI::guiUnprojectDragEvent(e, *camera, kWidth, kHeight);
    // The flags are taken from the caller's event again, whatever unprojection left in the copy,
    // and the ray is then marked as filled.
    e.flags = event.flags;
    e.flags |= GUI::sGUIDragEvent::RayFilled;
    CollectHandlers();
    GUI::guiDispatchDragEvent(handlers, e);
    // Only the claim goes back to the caller; the ray and its flag stay in the copy.
    event.flags |= e.flags & GUI::sGUIDragEvent::Claimed;
}

Kit::Kit(bool mirrored)
{
    startEngineOnce();
    cClassRTIBase::RegisterAll();
    Qd::currentLanguageCode.set(Qd::qdStringFromText("en-us"));
    Qd::textListsLoad(*Qd::qdDefaultFileSystem, Qd::qdStringFromText(Qd::kGuiTextListBase));
    Qd::DisplayManager::Hooks hooks;
    // The display manager's sleeps do nothing, so tests do not wait in real time.
    hooks.sleepMs = [](Qd::u32) {};
    display = std::make_unique<Qd::Display>(std::make_unique<Qd::OsHeadlessWindow>(64, 36));
    EXPECT_TRUE(dm.create(system, *display, 64, 36, 0, nullptr, nullptr, hooks));
    holder = new cTEVGUIParamHolder(mirrored);
    holder->device = dm.renderDevice();
    holder->displayWidth = kWidth;
    holder->displayHeight = kHeight;
    GUI::guiInstance().Init(holder);
    GUI::guiSetComponentSoundPlayer(&sounds);

    movie = new cGUIQDMovie();
    movie->LoadNamed(&renderList, Qd::qdStringFromText("choose_fixture.movie"), &GUI::guiInstance().Resources());
    // Pending resources are loaded and prepared before the root is looked at. The EXPECT checks do
    // not stop the constructor, hence the further tests for a null root.
    GUI::guiInstance().Resources().LoadPending();
    GUI::guiInstance().Resources().Prepare();
    EXPECT_NE(movie->Root(), nullptr);
    EXPECT_TRUE(movie->Refusals().empty()) << (movie->Refusals().empty() ? "" : movie->Refusals().front());
    if (movie->Root()) {
        movie->Root()->Prepare();
        movie->Activate();
        movie->Update(0.0f);
    }

    screen = new Screen();
    // Records each report of the group as a (kind, id) pair, in order of arrival.
    screen->group.SetEventTarget(screen, [](void* t, Qd::s32 kind, Qd::s32 id) {
        static_cast<Screen*>(t)->events.emplace_back(kind, id);
    });
    if (movie->Root())
        screen->camera = dynamic_cast<Qd::Fp::Camera*>(movie->Root()->FindModelNode(Qd::qdStringFromText("Cam_GUI")));
    EXPECT_NE(screen->camera, nullptr);
    translator.SetSource(&source);
    translator.Init(holder);
    GUI::guiInstance().SetInputTranslator(&translator);
    GUI::guiInstance().AddLayer(screen);
    // The active list is built at the end of an update.
    GUI::guiInstance().Update(0.0f);
}

Kit::~Kit()
{
    // Teardown runs from the users to what they use: the group stops while the GUI and movie still
    // exist, and the device goes after the GUI that was given it.
    screen->group.Stop();
    GUI::guiInstance().RemoveLayerObject(screen);
    GUI::guiInstance().SetInputTranslator(nullptr);
    screen->Release();
    if (movie)
        movie->Deactivate();
    movie.Release();
    GUI::guiSetComponentSoundPlayer(nullptr);
    // Skips the shutdown when the GUI no longer has its parameter holder.
    if (GUI::guiInstance().ParamHolder())
        GUI::guiInstance().Shutdown();
    dm.destroy();
    Qd::textListsUnload();
}

void Kit::step(float dt)
{
    // The GUI goes first, so the movie advances in the same step with whatever the components have
    // just changed.
    GUI::guiInstance().Update(dt);
    if (movie)
        movie->Update(dt);
}

cGUIQDMovieNode* Kit::node(const char* path) { return movie->FindNode(Qd::qdStringFromText(path)); }

// Finds the screen fraction at which a touch meets the point (u, v) of a node's rectangle, counted
// in widths and lengths from the rectangle's origin. On failure the result stays at the screen's
// centre.
void Kit::pointAt(const char* path, float u, float v, float& fx, float& fy)
{
    fx = fy = 0.5f;
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(node(path));
    if (!r || !screen->camera) {
        ADD_FAILURE() << "no rectangle at " << path;
        return;
    }
    const Qd::Matrix_float& w = r->getWorldMatrix();
    // The world point of (u, v) on the rectangle.
    const float lx = u * r->width, ly = v * r->length;
    const float px = w.m[3][0] + lx * w.m[0][0] + ly * w.m[1][0];
    const float py = w.m[3][1] + lx * w.m[0][1] + ly * w.m[1][1];
    const float pz = w.m[3][2] + lx * w.m[0][2] + ly * w.m[1][2];
    // The screen maps affinely onto the rectangle's plane (parallel to the
    // image plane): three unprojected pixels give the map, inverted here.
    auto hit = [&](Qd::s32 x, Qd::s32 y, float& hx, float& hy) {
        GUI::sGUITouchEvent e;
        e.x = x;
        e.y = y;
        GUI::guiUnprojectTouchEvent(e, *screen->camera, kWidth, kHeight);
        // Follows the ray to the depth of the wanted point, so the ray must not run parallel to
        // that plane.
        const float t = (pz - e.origin[2]) / e.direction[2];
        hx = e.origin[0] + t * e.direction[0];
        hy = e.origin[1] + t * e.direction[1];
    };
    float x0, y0, x1, y1, x2, y2;
    hit(0, 0, x0, y0);
    hit(kWidth, 0, x1, y1);
    hit(0, kHeight, x2, y2);
    // Each axis is inverted alone, which holds while the camera is not rolled against the world
    // axes. If the left edge hits x = -4 and the right edge x = 4, a point at x = 2 gives 6 / 8 =
    // 0.75.
    fx = (px - x0) / (x1 - x0);
    fy = (py - y0) / (y2 - y0);
}

// The touch stays in the source after the step, so further steps hold it until touchUp.
void Kit::touchDown(const char* path, float u, float v)
{
    float fx, fy;
    pointAt(path, u, v, fx, fy);
    source.touches = {GUI::cGUIInputSource::Touch{0, fx, fy}};
    step();
}

void Kit::touchUp()
{
    source.touches.clear();
    step();
}

void Kit::tap(const char* path, float u, float v)
{
    touchDown(path, u, v);
    touchUp();
}

void Kit::hover(const char* path)
{
    float fx, fy;
    pointAt(path, 0, 0, fx, fy);
    // The mouse takes pixels where touches take fractions: 0.75 becomes 600 of 800.
    source.mouseX = static_cast<Qd::s32>(fx * kWidth);
    source.mouseY = static_cast<Qd::s32>(fy * kHeight);
    step();
}

void Kit::wheel(Qd::s32 amount)
{
    source.wheel += amount;
    step();
}

std::vector<std::pair<Qd::s32, Qd::s32>> Kit::takeEvents()
{
    auto e = std::move(screen->events);
    // A moved-from vector has no guaranteed content, so it is cleared before new events are added.
    screen->events.clear();
    return e;
}

} // namespace choosekit
