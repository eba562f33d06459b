/*
 * Brings the GUI up on a display, reads one screen layer from the text in kLayers, and then
 * advances it one fixed step at a time under scripted input. Run::Start works in a strict order:
 * device, text list, param holder, layers, resource loading, layer start, and last the wait for
 * the screen to become active. ComponentScreen::Start runs the test's builder on the loaded movie,
 * and Collect then turns the group's children into a focus chain and a touch handler list. The
 * input helpers change fields of the shared ScriptedInput and call step(), so their effect is
 * visible when they return. A failed start leaves a reason in m_why and later members null, so
 * callers check ok() first.
 */
#include "tests/gui_components/kit/kit.h"

#include "engine/core/clock.h"
#include "engine/core/display.h"
#include "engine/io/config_parser.h"
#include "engine/io/file_system.h"
#include "engine/material/effect_material.h"
#include "engine/render/display_manager.h"
#include "engine/scene/camera.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/model/render_list.h"
#include "game/menus/screen_layer_handler.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/transformable.h"
#include "engine/scene/type_info.h"
#include "engine/anim/animation_channel.h"
#include "game/menus/screen_layer_handler.h"
#include "gui/framework/gui.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_object.h"
#include "gui/framework/texture.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/resources.h"
#include "engine/config_objects/rti.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "platform/platform.h"
#include "table/util/text_list.h"

#include <algorithm>
#include <cstring>

using Qd::qdStringFromText;

namespace kit {

int RecordingSounds::Count(const std::string& sample) const
{
    // Matches whole names exactly and counts repeats: after "a", "b", "a" the count for "a" is 2.
    return static_cast<int>(std::count(played.begin(), played.end(), sample));
}

GUI::cGUIInputSource::Pad ScriptedInput::GetPad(Qd::s32 index)
{
    Pad p;
    // Pad 0 is the single connected pad; other indexes report no buttons, so one scripted press
    // cannot arrive twice from different pads.
    p.connected = index == 0;
    p.buttons = index == 0 ? padButtons : 0;
    return p;
}

bool ScriptedInput::KeyDown(Qd::s32 engineKey)
{
    return std::find(keysDown.begin(), keysDown.end(), engineKey) != keysDown.end();
}

void ScriptedInput::GetMouse(Qd::s32& x, Qd::s32& y, Qd::s32& w)
{
    x = mouseX;
    y = mouseY;
    // A running total, not a per-frame change: Run::wheel adds to it and no helper resets it, so
    // wheel(1) twice leaves 2 here.
    w = wheel;
}

// ---- The screen handler.

namespace {
void registerScreen(tClassRTI& rti) { rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI()); }
// The name string has to equal the Handler entry in kLayers, which is how the configuration text
// refers to this class.
tClassRTI g_screenRti("KitComponentScreen", registerScreen, rtiCreate<ComponentScreen>, rtiDestroy<ComponentScreen>);
} // namespace

cClassRTIBase* ComponentScreen::GetClassRTI() const { return &g_screenRti; }
cClassRTIBase* ComponentScreen::GetStaticClassRTI() { return &g_screenRti; }

ComponentScreen::~ComponentScreen()
{
    // Leaves the dispatcher so that it keeps no pointer to a destroyed handler. The flag is set in
    // OnActivated, so a screen that was never activated skips this.
    if (keyboardAttached && dispatcher)
        dispatcher->RemoveHandler(this);
}

void ComponentScreen::Start()
{
    // Without a builder, group or screen nothing is built, but Collect still runs and brings the
    // lists in line with the group.
    if (build && group && screen)
        build(*this, screen->Movie(), group);
    Collect();
}

void ComponentScreen::Collect()
{
    // Emptied first so that Collect can be called again without duplicates; a null group leaves
    // all three lists empty.
    components.clear();
    nodes.clear();
    touchHandlers.clear();
    if (!group)
        return;
    for (GUI::cGUIComponent* c : group->children) {
        auto* basic = dynamic_cast<cBasicGUIComponent*>(c);
        if (!basic)
            continue;
        // Listed before the touch owner test, so a component that is no touch owner or has no
        // navigation node still counts here. Indexes into components and nodes can therefore
        // differ.
        components.push_back(basic);
        auto* owner = dynamic_cast<cGUITouchOwner*>(c);
        if (!owner)
            continue;
        owner->CollectTouchHandlers(touchHandlers);
        if (GUI::cGUINavigationNode* n = owner->NavigationNode())
            nodes.push_back(n);
    }
    // A second pass, because a node's down link needs the node after it. The chain does not wrap:
    // of three nodes, the first has no up and the last has no down.
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->controller = &nav;
        nodes[i]->up = i > 0 ? nodes[i - 1] : nullptr;
        nodes[i]->down = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
    }
    nav.defaultNode = nodes.empty() ? nullptr : nodes.front();
}

void ComponentScreen::OnActivated()
{
    nav.active = 1;
    // Each activation puts the focus back on the first node, wherever it was before.
    if (nav.defaultNode)
        nav.SetFocus(nav.defaultNode);
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    // The flag keeps a second activation from adding the handler twice. Without a dispatcher it
    // stays false, so a later activation tries again.
    if (!keyboardAttached && h && h->GetKeyboardDispatcher()) {
        h->GetKeyboardDispatcher()->AddHandler(this);
        keyboardAttached = true;
        RequestFocus();
    }
}

void ComponentScreen::UpdateActive(float dt) { GUI::guiUpdateTouchHandlers(touchHandlers, dt); }

Qd::s32 ComponentScreen::FocusedIndex() const
{
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nav.focusedNode == nodes[i])
            return static_cast<Qd::s32>(i);
    // Reached when nothing is focused or when the focused node is not in the collected list.
    return -1;
}

bool ComponentScreen::HandleKey(const GUI::sGUIKeyEvent& event)
{
    // Events from other sources go to the controller unchanged and without the phase check below.
    if (event.source != GUI::sGUIKeyEvent::kKeyboardSource)
        return nav.HandleKey(event);
    // Keyboard navigation codes become the GUI keys the pad gives.
    GUI::sGUIKeyEvent e = event;
    switch (event.key) {
    case GUI::kGUIKeyboardLeft: e.key = GUI::kGUIKeyLeft; break;
    case GUI::kGUIKeyboardRight: e.key = GUI::kGUIKeyRight; break;
    case GUI::kGUIKeyboardUp: e.key = GUI::kGUIKeyUp; break;
    case GUI::kGUIKeyboardDown: e.key = GUI::kGUIKeyDown; break;
    case GUI::kGUIKeyboardEnter: e.key = GUI::kGUIKeyAccept; break;
    case GUI::kGUIKeyboardEscape:
    case GUI::kGUIKeyboardBackspace: e.key = GUI::kGUIKeyBack; break;
    default: return false;
    }
    // The handler stays attached from its first activation until it is destroyed, so keyboard keys
    // can arrive while the screen is not active and are refused here.
    if (!screen || !screen->IsActivePhase())
        return false;
    return nav.HandleKey(e);
}

bool ComponentScreen::HandleTouch(const GUI::sGUITouchEvent& event)
{
    return GUI::guiDispatchTouchEvent(touchHandlers, event);
}

void ComponentScreen::HandleDrag(const GUI::sGUIDragEvent& event) { GUI::guiDispatchDragEvent(touchHandlers, event); }

std::string TextOf(const cGUIQDMovieNodeOwner& node)
{
    cGUIQDTextNodeParts parts;
    std::string out;
    // The order of the tests matters: parts is filled by the call in the middle, and textObject is
    // read after it.
    if (!node.node || !node.node->GetTextNodeParts(parts) || !parts.textObject)
        return out;
    // Each code gives exactly one character, so positions in the result match the laid-out text;
    // code 233 becomes '?'.
    for (Qd::u16 c : static_cast<cRenderableTextObject*>(parts.textObject)->rememberedText)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

const void* PlaneTexture(const cGUIQDMovieNodeOwner& node)
{
    // The kind is tested before the unchecked cast below, so a text or rectangle node gives null
    // instead of being read as a plane.
    if (!node.node || node.node->kind != cGUIQDMovieNode::kPlaneKind)
        return nullptr;
    auto* plane = static_cast<cGUIQDPlaneNode*>(node.node);
    Qd::EffectMaterial* m = plane->Material();
    if (!m)
        return nullptr;
    Qd::s32 i = m->findParameter(qdStringFromText("textureSampler"));
    // Index 0 is a valid parameter, so the test is for a negative index and not for zero.
    return i >= 0 ? m->parameters[static_cast<size_t>(i)].texture : nullptr;
}

const void* PlaneTextureOf(Qd::Fp::Space* element)
{
    cGUIQDTexture probe;
    if (!probe.TakeFromMaterial(0, element))
        return nullptr;
    return probe.engineTexture;
}

// ---- The run.

void useBuiltData()
{
    // Shared by all runs in the process, so a second Run does not register the types again.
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
    // Comes last, after the registrations above have added their types.
    Qd::TypeInfo::buildTree();
}

namespace {
// Start looks up "Components" and "Fixture" by these names; renaming one here means changing the
// lookup too.
const char* kLayers = R"(
Components = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "components_background.movie"
    Fixture = { Handler = "KitComponentScreen" Movie = "components_fixture.movie" MovieP = "components_fixture.movie" }
}
)";
} // namespace

Run::Run(ComponentScreen::Builder build, Qd::s32 width, Qd::s32 height)
{
    // Held in a member declared before m_dm, so it is destroyed after the display manager that
    // uses it.
    m_ownSystem = std::make_unique<Qd::GpuRecordingSystem>();
    Start(std::move(build), *m_ownSystem, std::make_unique<Qd::OsHeadlessWindow>(width, height), width, height);
}

Run::Run(ComponentScreen::Builder build, Qd::GpuSystem& system, std::unique_ptr<Qd::OsWindow> window, Qd::s32 width,
         Qd::s32 height)
{
    // The system is borrowed and m_ownSystem stays null, while ownership of the window passes on
    // to the display.
    Start(std::move(build), system, std::move(window), width, height);
}

void Run::Start(ComponentScreen::Builder build, Qd::GpuSystem& system, std::unique_ptr<Qd::OsWindow> window,
                Qd::s32 width, Qd::s32 height)
{
    m_width = width;
    m_height = height;
    useBuiltData();
    // The classes the layers text names (their objects must be linked in).
    (void)cTEVScreenLayer::GetStaticClassRTI();
    (void)cMETROScreenLayerHandler::GetStaticClassRTI();
    // Must come before ReadTree, which creates objects from the class names in the text.
    cClassRTIBase::RegisterAll();
    Qd::DisplayManager::Hooks hooks;
    // Replaces the display manager's sleep with nothing, so frames do not wait in real time.
    hooks.sleepMs = [](Qd::u32) {};
    m_display = std::make_unique<Qd::Display>(std::move(window));
    m_dm = std::make_unique<Qd::DisplayManager>();
    if (!m_dm->create(system, *m_display, width, height, 0, nullptr, nullptr, hooks)) {
        m_why = "no device";
        return;
    }
    // The GUI's English text list from the built package.
    if (Qd::guiTextList)
        Qd::textListsUnload();
    // Set before the load below, which takes no language argument.
    Qd::currentLanguageCode.set(qdStringFromText("en-us"));
    Qd::textListsLoad(*Qd::qdDefaultFileSystem, qdStringFromText(Qd::kGuiTextListBase));
    auto* holder = new cTEVGUIParamHolder();
    holder->device = m_dm->renderDevice();
    holder->displayWidth = width;
    holder->displayHeight = height;
    GUI::guiInstance().Init(holder);
    GUI::guiInstance().Input().Init(holder);
    GUI::guiInstance().Input().SetSource(&input);

    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    if (!parser.parseText(tree, kLayers, static_cast<Qd::s32>(std::strlen(kLayers)))) {
        m_why = "layers text";
        return;
    }
    // The casts in the loop below are unchecked, so every top-level object in kLayers has to be a
    // layer.
    m_reader.ReadTree(tree);
    for (Qd::s32 i = 0; i < m_reader.ObjectCount(); ++i)
        GUI::guiInstance().AddLayer(static_cast<GUI::cGUILayer*>(m_reader.ObjectAt(i).object));
    m_layer = static_cast<cTEVScreenLayer*>(GUI::guiInstance().FindLayer(qdStringFromText("Components")));
    if (!m_layer) {
        m_why = "no screen layer";
        // Appends the reader's refusals, giving for example "no screen layer; first; second".
        for (const std::string& r : m_reader.Refusals())
            m_why += "; " + r;
        return;
    }
    m_screen = m_layer->ScreenNamed(qdStringFromText("Fixture"));
    if (!m_screen) {
        m_why = "no fixture screen";
        return;
    }
    m_handler = static_cast<ComponentScreen*>(m_screen->handler);
    m_renderList = std::make_unique<Qd::Fp::RenderList>();
    m_layer->ownScene.renderList = m_renderList.get();
    // Has to be set before the layers start, because ComponentScreen::Start reads it.
    m_handler->build = std::move(build);
    cGUIResourceSet& resources = GUI::guiInstance().Resources();
    for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
        l->Load(nullptr, resources);
    // Every layer has asked for its resources by now, and none starts until they are loaded and
    // prepared, so the builder finds the movie's nodes.
    resources.LoadPending();
    resources.Prepare();
    for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
        l->Start();
    m_layer->ShowScreenReset(qdStringFromText("Fixture"), 0);
    // Allows 120 steps, two seconds of GUI time. stepUntil gives a step number from 1 up or -1,
    // hence the comparison with zero.
    m_ok = stepUntil([&] { return m_screen->IsActivePhase(); }, 120) > 0;
    if (!m_ok)
        m_why = "the screen did not become active";
    else if (!movie() || !movie()->Root())
        m_why = "the fixture movie did not load", m_ok = false;
}

Run::~Run()
{
    // The GUI instance outlives this object, so it must drop its pointer to the input member.
    GUI::guiInstance().Input().SetSource(nullptr);
    if (m_layer)
        m_layer->Release();
    for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
        l->Shutdown();
    // A start that failed before Init may have left no holder, and then there is nothing to shut
    // down.
    if (GUI::guiInstance().ParamHolder())
        GUI::guiInstance().Shutdown();
    // Destroyed after the GUI, whose param holder was given this manager's render device.
    if (m_dm)
        m_dm->destroy();
}

cGUIQDMovie* Run::movie() { return m_screen ? m_screen->Movie() : nullptr; }

void Run::step()
{
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    // Pending processes are taken in first, so one queued since the last frame already runs in
    // this one.
    pm.TakeInPending();
    pm.StepProcesses(kStep);
    GUI::guiInstance().Update(kStep);
    for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
        if (l->IsActive())
            l->PreRender();
}

int Run::stepUntil(const std::function<bool()>& done, int limit)
{
    // Steps before it asks, so a condition that already holds still costs one frame and returns 1.
    for (int n = 1; n <= limit; ++n) {
        step();
        if (done())
            return n;
    }
    return -1;
}

void Run::pressPad(Qd::u32 bits)
{
    input.padButtons = bits;
    step();
    // The second frame shows the button released, so the same button can be pressed anew by the
    // next call.
    input.padButtons = 0;
    step();
}

void Run::pressKey(Qd::s32 engineKey)
{
    // Replaces the whole set: keys a test held down by hand are released and stay so afterwards.
    input.keysDown = {engineKey};
    step();
    input.keysDown.clear();
    step();
}

void Run::touchDown(float x, float y, Qd::s32 id)
{
    // Replaces the list, so one finger is down at a time; it stays down until touchUp.
    input.touches = {GUI::cGUIInputSource::Touch{id, x, y}};
    step();
}

void Run::touchUp()
{
    input.touches.clear();
    step();
}

void Run::tap(float x, float y)
{
    touchDown(x, y);
    touchUp();
}

void Run::mouseTo(Qd::s32 x, Qd::s32 y)
{
    input.mouseX = x;
    input.mouseY = y;
    step();
}

void Run::wheel(Qd::s32 n)
{
    input.wheel += n;
    step();
}

bool Run::NodePixel(const char* path, float& x, float& y)
{
    cGUIQDMovie* m = movie();
    cGUIQDMovieNode* n = m ? m->FindNode(qdStringFromText(path)) : nullptr;
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(n);
    // An unbound node ends as a null element, which ScenePixel refuses, leaving x and y untouched.
    return ScenePixel(r, x, y);
}

bool Run::ScenePixel(Qd::Fp::Space* element, float& x, float& y)
{
    if (!element || !m_layer || !m_layer->ownScene.camera)
        return false;
    Qd::Point3_float p = element->getWorldMatrix().getTranslation();
    Qd::Point3_float ndc = m_layer->ownScene.camera->projectWorldPoint(p.x, p.y, p.z);
    // Maps -1..1 to pixels, with y flipped because pixel rows grow downwards. At 640 x 360, the
    // point (0, 0.5) becomes (320, 90).
    x = (ndc.x + 1.0f) * 0.5f * static_cast<float>(m_width);
    y = (1.0f - ndc.y) * 0.5f * static_cast<float>(m_height);
    return true;
}

} // namespace kit
