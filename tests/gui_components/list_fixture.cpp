/*
 * Builds a GUI screen with a list, a scroll bar and a dial, and runs it one frame at a time from
 * scripted input. Run::Start creates the display, parses the layer text, loads and starts the
 * layers, then steps until the screen is active; m_ok and m_why hold the outcome. The input
 * methods change the shared input object and then call step, so the GUI meets each change in a
 * frame update. Start hands the builder to the screen's handler before the layers load. The GUI
 * instance is global, so the destructor must detach this Run from it.
 */
#include "tests/gui_components/list_fixture.h"

#include "engine/core/display.h"
#include "engine/io/config_parser.h"
#include "engine/render/display_manager.h"
#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"
#include "game/menus/screen_layer_handler.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/resources.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "platform/platform.h"

#include <cstring>

using Qd::qdStringFromText;

namespace listfix {

namespace {

// Null for a null node or one of another kind, and also for a text node that has no text object
// yet; callers must check.
cRenderableTextObject* textOf(cGUIQDMovieNode* n)
{
    auto* t = n && n->kind == cGUIQDMovieNode::kTextKind ? static_cast<cGUIQDTextNode*>(n) : nullptr;
    return t ? t->textObject : nullptr;
}

// Widens each char to one 16-bit unit, so the text must be plain ASCII. The node's own alignment
// is passed along with the new text, and a node without a text object is left alone.
void writeText(cGUIQDMovieNode* n, const std::string& text)
{
    cRenderableTextObject* t = textOf(n);
    if (!t)
        return;
    std::vector<Qd::u16> u(text.begin(), text.end());
    auto* node = static_cast<cGUIQDTextNode*>(n);
    t->SetText(Qd::PureUcs2(u.data(), static_cast<Qd::s32>(u.size())), node->VAlign, node->HAlign);
}

// Start looks up the names Lists and Fixture and casts by the classes given here, so a change in
// this text must be matched there.
const char* kListLayers = R"(
Lists = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "components_background.movie"
    Fixture = { Handler = "KitComponentScreen" Movie = "list_fixture.movie" MovieP = "list_fixture.movie" }
}
)";

} // namespace

// Can be called again: it drops the old bindings first. texts holds plain pointers into owners,
// which stay valid while owners grows because each object has its own allocation.
Qd::s32 FixtureRows::BindRows(GUI::cGUIComponentGroup&, GUI::cGUITouchHandlerList&, cGUIQDMovieNodeOwner& node)
{
    owners.clear();
    texts.clear();
    for (Qd::s32 r = 0; r < rowCount; ++r) {
        auto o = std::make_unique<cGUIQDMovieNodeOwner>();
        const std::string name = "Row" + std::to_string(r);
        o->Bind(node.movie.Get(), node.FindChild(qdStringFromText(name.c_str())));
        texts.push_back(o.get());
        owners.push_back(std::move(o));
    }
    // FillRow and Highlight index these by row, so rows must be bound before either is called.
    shown.assign(static_cast<size_t>(rowCount), -1);
    selected.assign(static_cast<size_t>(rowCount), false);
    return rowCount;
}

// Data outside 0 to items - 1 blanks the row and is recorded as -1. With 20 items, data 19 shows
// "Item 20" and data 20 shows nothing.
void FixtureRows::FillRow(GUI::cGUIComponentGroup&, Qd::s32 row, Qd::s32 data, bool sel)
{
    if (row < 0 || row >= rowCount)
        return;
    const bool real = data >= 0 && data < items;
    shown[static_cast<size_t>(row)] = real ? data : -1;
    selected[static_cast<size_t>(row)] = sel;
    cGUIQDMovieNode* n = texts[static_cast<size_t>(row)]->node;
    writeText(n, real ? (sel ? "> Item " : "Item ") + std::to_string(data + 1) : std::string());
    if (cRenderableTextObject* t = textOf(n))
        sel ? t->SetColor(1.0f, 0.85f, 0.2f) : t->SetColor(0.85f, 0.9f, 1.0f);
}

// Refills just the rows whose flag changes: moving from row 2 to row 3 rewrites those two. Row -1
// matches no row and so clears the highlight. Passing the stored index back keeps a blank row
// blank.
void FixtureRows::Highlight(GUI::cGUIComponentGroup& g, Qd::s32 row)
{
    for (Qd::s32 r = 0; r < rowCount; ++r)
        if (selected[static_cast<size_t>(r)] != (r == row))
            FillRow(g, r, shown[static_cast<size_t>(r)], r == row);
}

// Accepts an empty slot, and clears the pointer so that a second release does nothing. The cast
// must name the type CreateItemVisual stored, or the delete would be wrong.
template <class Base> void FixtureDial<Base>::ReleaseItemVisual(Qd::s32 slot)
{
    auto* owner = static_cast<cGUIQDMovieNodeOwner*>(this->slots[static_cast<size_t>(slot)].visual);
    if (owner)
        owner->Hide();
    delete owner;
    this->slots[static_cast<size_t>(slot)].visual = nullptr;
}

// With the default size 0.8, item 2 has its centre at 0.8 * 2.5 = 2.0; a lap of 4.0 moves it to
// 6.0. The label is 'A' plus the item index, so item 2 reads "C". The slot's new owner object
// lives until ReleaseItemVisual.
template <class Base> void FixtureDial<Base>::CreateItemVisual(cDialSwitchBaseComponent::sSlot& slot, float lap)
{
    const cDialSwitchBaseComponent::sExtent e = GetItemExtent(slot.item);
    slot.size = e.size;
    slot.position = e.centre + lap;
    auto* owner = new cGUIQDMovieNodeOwner();
    const std::string name = "Item" + std::to_string(slot.item);
    owner->Bind(this->owner.movie.Get(), this->owner.FindChild(qdStringFromText(name.c_str())));
    writeText(owner->node, std::string(1, static_cast<char>('A' + slot.item)));
    owner->Show();
    slot.visual = owner;
    ++visualsMade;
}

template <class Base>
void FixtureDial<Base>::PlaceItemVisual(cDialSwitchBaseComponent::sSlot& slot, float offset, float)
{
    auto* owner = static_cast<cGUIQDMovieNodeOwner*>(slot.visual);
    Qd::Fp::Transformable_MaxRectangle* area = GUI::guiNodeRectangle(this->area.node);
    cGUIQDMovieNode* n = owner ? owner->node : nullptr;
    auto* text = n && n->kind == cGUIQDMovieNode::kTextKind ? static_cast<cGUIQDTextNode*>(n) : nullptr;
    if (!area || !text || !text->rectangle)
        return;
    // The offset sits in the translation row and shift is the left factor, so the move is made in
    // the area's own space and follows its scale and rotation.
    Qd::Matrix_float shift;
    shift.m[3][0] = offset;
    Qd::Matrix_float world;
    world.multiply(shift, area->getWorldMatrix());
    text->rectangle->setWorldMatrix(world);
    // The text object takes its transform separately, so this must come after the rectangle has
    // moved.
    if (text->textObject)
        text->textObject->UpdateTransform(text->rectangle->getWorldMatrix());
}

// The member bodies above are in this source file, so other files can link against these two bases
// only; a further base needs its own line here.
template class FixtureDial<cDialSwitchBaseComponent>;
template class FixtureDial<cLinearSwitchBaseComponent>;

// The returned builder copies items and settings but refers to out, which must still exist when
// the builder is called.
kit::ComponentScreen::Builder buildStandard(Screen& out, Qd::s32 items, const cGUIListBox::sSettings& settings)
{
    return [&out, items, settings](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
        // The dial first: focus starts on it and the down key leaves it for the list.
        out.dial = new FixtureDial<cDialSwitchBaseComponent>(group, movie, "Root.Screen.Dial", 3);
        out.rows = new FixtureRows(items);
        out.list = new cGUIListBox(group, movie, qdStringFromText("Root.Screen.List"), nullptr, settings, 1);
        // Bound before InitScroller, which receives a plain pointer to it; the Screen keeps
        // ownership.
        out.dragArea->BindPath(movie, qdStringFromText("Root.Screen.List.Area"));
        GUI::sGUIListScrollerSettings s;
        s.nodeOwner = out.dragArea.get();
        out.list->InitScroller(s);
        out.list->SetHandler(out.rows);
        // Must follow SetHandler: until then the reference from creation is the one keeping the
        // rows alive.
        out.rows->release(); // the list box holds it
        out.bar = new cGUIScrollBar(group, movie, qdStringFromText("Root.Screen.Bar"), 2);
        out.bar->SetTarget(out.list->ScrollTarget());
    };
}

// ---- The run.

Run::Run(kit::ComponentScreen::Builder build, Qd::s32 width, Qd::s32 height)
{
    // Kept as a member because Start takes it by reference. It is declared ahead of the display
    // manager and is therefore destroyed after it.
    m_ownSystem = std::make_unique<Qd::GpuRecordingSystem>();
    Start(std::move(build), *m_ownSystem, std::make_unique<Qd::OsHeadlessWindow>(width, height), width, height);
}

// The caller keeps the GPU system, which must outlive this Run because the destructor still
// destroys the display manager created on it.
Run::Run(kit::ComponentScreen::Builder build, Qd::GpuSystem& system, std::unique_ptr<Qd::OsWindow> window,
         Qd::s32 width, Qd::s32 height)
{
    Start(std::move(build), system, std::move(window), width, height);
}

void Run::Start(kit::ComponentScreen::Builder build, Qd::GpuSystem& system, std::unique_ptr<Qd::OsWindow> window,
                Qd::s32 width, Qd::s32 height)
{
    m_width = width;
    m_height = height;
    kit::useBuiltData();
    (void)cTEVScreenLayer::GetStaticClassRTI();
    (void)cMETROScreenLayerHandler::GetStaticClassRTI();
    (void)kit::ComponentScreen::GetStaticClassRTI();
    // The three calls above reach the classes that the layer text names, and come before
    // registration so that reading the tree can find them.
    cClassRTIBase::RegisterAll();
    Qd::DisplayManager::Hooks hooks;
    // Frames are stepped by hand, so the display manager's sleep does nothing and the run goes as
    // fast as it can.
    hooks.sleepMs = [](Qd::u32) {};
    m_display = std::make_unique<Qd::Display>(std::move(window));
    m_dm = std::make_unique<Qd::DisplayManager>();
    if (!m_dm->create(system, *m_display, width, height, 0, nullptr, nullptr, hooks)) {
        m_why = "no device";
        return;
    }
    auto* holder = new cTEVGUIParamHolder();
    holder->device = m_dm->renderDevice();
    holder->displayWidth = width;
    holder->displayHeight = height;
    GUI::guiInstance().Init(holder);
    GUI::guiInstance().Input().Init(holder);
    GUI::guiInstance().Input().SetSource(&input);
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    if (!parser.parseText(tree, kListLayers, static_cast<Qd::s32>(std::strlen(kListLayers)))) {
        m_why = "layers text";
        return;
    }
    m_reader.ReadTree(tree);
    for (Qd::s32 i = 0; i < m_reader.ObjectCount(); ++i)
        GUI::guiInstance().AddLayer(static_cast<GUI::cGUILayer*>(m_reader.ObjectAt(i).object));
    m_layer = static_cast<cTEVScreenLayer*>(GUI::guiInstance().FindLayer(qdStringFromText("Lists")));
    if (!m_layer) {
        m_why = "no screen layer";
        return;
    }
    m_screen = m_layer->ScreenNamed(qdStringFromText("Fixture"));
    if (!m_screen) {
        m_why = "no fixture screen";
        return;
    }
    m_handler = static_cast<kit::ComponentScreen*>(m_screen->handler);
    // Set before the layers load and start, so the handler has it by the time it builds its
    // components.
    m_handler->build = std::move(build);
    // The layer's scene draws into the holder's render list (the image test draws it).
    m_layer->ownScene.renderList = &holder->RenderList();
    cGUIResourceSet& resources = GUI::guiInstance().Resources();
    // Each layer asks for its resources first, the pending ones are then loaded and prepared, and
    // only after that do the layers start.
    for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
        l->Load(nullptr, resources);
    resources.LoadPending();
    resources.Prepare();
    for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
        l->Start();
    m_layer->ShowScreenReset(qdStringFromText("Fixture"), 0);
    // stepUntil gives -1 on a timeout, so a positive count means the screen became active within
    // 120 frames.
    m_ok = stepUntil([&] { return m_screen->IsActivePhase(); }, 120) > 0;
    if (!m_ok)
        m_why = "the screen did not become active";
    else if (!movie() || !movie()->Root())
        m_why = "the fixture movie did not load", m_ok = false;
}

// Also runs after Start has given up early, hence the null checks. The input source goes first
// since it points at a member of this object, and the display manager goes last, after the layers
// and the GUI that use its device.
Run::~Run()
{
    GUI::guiInstance().Input().SetSource(nullptr);
    if (m_layer)
        m_layer->Release();
    for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
        l->Shutdown();
    if (GUI::guiInstance().ParamHolder())
        GUI::guiInstance().Shutdown();
    if (m_dm)
        m_dm->destroy();
}

cGUIQDMovie* Run::movie() { return m_screen ? m_screen->Movie() : nullptr; }

// One frame. Pending processes are taken in first so they run in this same step, and the processes
// and the GUI advance by the same time.
void Run::step()
{
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    pm.TakeInPending();
    pm.StepProcesses(kit::kStep);
    GUI::guiInstance().Update(kit::kStep);
    for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
        if (l->IsActive())
            l->PreRender();
}

// Steps before it tests, so a condition that already holds still costs one frame and returns 1. A
// limit of 0 returns -1 without stepping.
int Run::stepUntil(const std::function<bool()>& done, int limit)
{
    for (int n = 1; n <= limit; ++n) {
        step();
        if (done())
            return n;
    }
    return -1;
}

// The second frame, with the buttons up, makes a following press of the same button a new press.
void Run::pressPad(Qd::u32 bits)
{
    input.padButtons = bits;
    step();
    input.padButtons = 0;
    step();
}

void Run::holdPad(Qd::u32 bits, int frames)
{
    input.padButtons = bits;
    steps(frames);
    input.padButtons = 0;
    step();
}

void Run::touchDown(float x, float y, Qd::s32 id)
{
    input.touches = {GUI::cGUIInputSource::Touch{id, x, y}};
    step();
}

void Run::touchUp()
{
    input.touches.clear();
    step();
}

// Takes window pixels, unlike the touch methods, which take screen fractions.
void Run::mouseTo(Qd::s32 x, Qd::s32 y)
{
    input.mouseX = x;
    input.mouseY = y;
    step();
}

// Adds to the pending wheel amount instead of replacing it.
void Run::wheel(Qd::s32 n)
{
    input.wheel += n;
    step();
}

// Moves keep id 1, touchDown's default, so they continue the same touch. From y 0.6 to 0.4 in 8
// frames the first move is at 0.575 and the last exactly at 0.4. With the press and the lift it
// takes frames + 2 steps.
void Run::drag(float x0, float y0, float x1, float y1, int frames)
{
    touchDown(x0, y0);
    for (int i = 1; i <= frames; ++i) {
        const float f = static_cast<float>(i) / static_cast<float>(frames);
        input.touches = {GUI::cGUIInputSource::Touch{1, x0 + (x1 - x0) * f, y0 + (y1 - y0) * f}};
        step();
    }
    touchUp();
}

// Projected coordinates run from -1 to 1 with y upward, while fractions run from 0 to 1 with y
// downward: (0, 0.5) becomes (0.5, 0.25). On false, x and y are untouched.
bool Run::NodeFraction(const char* path, float& x, float& y)
{
    cGUIQDMovie* m = movie();
    cGUIQDMovieNode* n = m ? m->FindNode(qdStringFromText(path)) : nullptr;
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(n);
    if (!r || !m_layer || !m_layer->ownScene.camera)
        return false;
    Qd::Point3_float p = r->getWorldMatrix().getTranslation();
    Qd::Point3_float ndc = m_layer->ownScene.camera->projectWorldPoint(p.x, p.y, p.z);
    x = (ndc.x + 1.0f) * 0.5f;
    y = (1.0f - ndc.y) * 0.5f;
    return true;
}

} // namespace listfix
