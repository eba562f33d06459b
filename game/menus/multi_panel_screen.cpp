/*
 * Runs a menu screen made of side-by-side panels, of which one is current, with a sliding switch
 * for the panels and a second switch for their names in the header. Load finds the panels in the
 * movie and builds both switches, entering flies the current panel in, and leaving flies it back
 * out. While the screen is active, keys, touches, drags and the header end in StepPanel,
 * MoveToPanel or ChangePanel. The panel switch reports its motion back through OnPanelMotionStart,
 * SelectPanel and OnPanelMotionEnd. The screen's currentPanel and moving are the shared state:
 * input to a panel is held back while moving is set, and focus returns when the motion ends.
 */
#include "game/menus/multi_panel_screen.h"

#include "engine/core/display.h"
#include "engine/core/pad.h"
#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "game/menus/menu_clips.h"
#include "game/menus/menu_ray.h"
#include "game/menus/screen_layer_handler.h"
#include "game/menus/sound_set.h"
#include "game/menus/table_screen.h"
#include "gui/components/auto_nav.h"
#include "gui/components/nav_component.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/param_holder.h"
#include "os/window/key_codes.h"
#include "engine/config_objects/rti_property.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using Qd::PureString;
using Qd::s32;

namespace {

// Abstract: a parent of its subclasses' records, never created.
tAbstractClassRTI g_multiPanelRti("cMETROMultiPanelScreen");

void registerPanelSwitch(tClassRTI& rti)
{
    rti.AddParent(cLinearSwitchBaseComponent::GetStaticClassRTI());
    rti.AddParent(cDialSwitchBaseComponent::GetStaticClassRTI());
    cDialSwitchBaseComponent::RegisterRTI<cPanelLinearSwitch>(rti);
}
tClassRTI g_panelSwitchRti("cPanelLinearSwitch", registerPanelSwitch, rtiCreate<cPanelLinearSwitch>,
                           rtiDestroy<cPanelLinearSwitch>);

// The model nodes nearest the node (itself when it is one) take the local
// matrix; a model carries its children. Groups are searched a bounded depth.
void setNearestModels(cGUIQDMovieNode* n, const Qd::Matrix_float& matrix, s32 depth)
{
    constexpr s32 kMaxGroupDepth = 16;
    if (n->kind == cGUIQDMovieNode::kModelKind) {
        static_cast<cGUIQDModelNode*>(n)->SetLocalMatrix(matrix);
        return;
    }
    if (n->kind != cGUIQDMovieNode::kGroupKind || depth >= kMaxGroupDepth)
        return;
    for (cGUIQDMovieNode* c : n->children)
        if (c)
            setNearestModels(c, matrix, depth + 1);
}

// The node's model, or for a group the model it stands in.
Qd::Fp::Model* nearestModel(cGUIQDMovieNode* n)
{
    constexpr s32 kMaxSteps = 16;
    // The first look is at the node itself, then at one parent model node per step, 16 looks at
    // most, so a broken parent chain cannot loop for good.
    for (s32 i = 0; n && i < kMaxSteps; ++i, n = n->GetParentModelNode())
        if (Qd::Fp::Model* m = n->GetModel())
            return m;
    return nullptr;
}

// The node and everything under it hidden, the nodes its components show
// and hide themselves too (flagged kConfigHidden, which a plain hide skips):
// a panel at rest out of sight must leave no row of it drawn. Showing the
// panel again shows its plain nodes; its components show theirs as they
// activate.
void hideSubtree(cGUIQDMovieNode* n, s32 depth)
{
    constexpr s32 kMaxDepth = 32;
    if (!n || depth > kMaxDepth)
        return;
    // A group is not hidden itself, but the walk still goes on into its children.
    if (n->kind != cGUIQDMovieNode::kGroupKind)
        n->SetVisible(false);
    for (cGUIQDMovieNode* c : n->children)
        hideSubtree(c, depth + 1);
}

// Shift held on the first pad's keyboard: Shift+Tab steps back.
bool shiftHeld()
{
    const Qd::PadRecord& r = Qd::qdPad(0);
    const Qd::Display* d = r.displayCount > 0 ? r.displays[0] : nullptr;
    return d && (d->keyDown(Qd::KeyLeftShift) || d->keyDown(Qd::KeyRightShift));
}

// Indexes count from 0 and node names from 1: index 0 gives Panel01 and index 9 gives Panel10. The
// buffer holds any int, as the longest result is 16 characters and the end mark.
std::string panelName(s32 index)
{
    char name[24];
    std::snprintf(name, sizeof name, "Panel%02d", static_cast<int>(index + 1));
    return name;
}

} // namespace

// ---- The panel switch.

cPanelLinearSwitch::cPanelLinearSwitch()
{
    motion.maxSpeed = 15.0f;
    motion.acceleration = 50.0f;
    motion.deceleration = 50.0f;
    axis = Horizontal;
}

cPanelLinearSwitch::cPanelLinearSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, PureString path, s32 id,
                                       cMETROMultiPanelScreen* owner)
    : cLinearSwitchBaseComponent(group, movie, path, id), screen(owner)
{
    // The same motion values as in the default constructor; a change to one set belongs in the
    // other too.
    motion.maxSpeed = 15.0f;
    motion.acceleration = 50.0f;
    motion.deceleration = 50.0f;
    axis = Horizontal;
}

cClassRTIBase* cPanelLinearSwitch::GetStaticClassRTI() { return &g_panelSwitchRti; }
cClassRTIBase* cPanelLinearSwitch::GetClassRTI() const { return &g_panelSwitchRti; }

void cPanelLinearSwitch::Activate()
{
    // With finished set, neither OnMotionTick nor UpdateMotion plays the switch sound until
    // OnMotionStart clears it, so activating the switch stays silent.
    moved = 0;
    finished = 1;
    // It starts on the screen's current panel.
    if (screen && selectedPanel < 0)
        selectedPanel = screen->currentPanel;
    // The base comes last, since MeasureItems takes its start position from selectedPanel and then
    // resets it to -1.
    cLinearSwitchBaseComponent::Activate();
}

// Lays the items out in a row with a blank one, panel -1, at each end, so a panel's item is its
// index plus 1. Three panels of width 10 give five items centred at 5, 15, 25, 35 and 45. The
// targets then run from 15 to 35, and the position may go half a width further, from 10 to 40.
void cPanelLinearSwitch::MeasureItems()
{
    items.clear();
    const s32 n = screen ? screen->PanelCount() : 0;
    float w0 = screen ? screen->GetPanelWidth(0) : 0.0f;
    // Written as a negated test so that a NaN width fails it as well. Widths are divided by later,
    // so zero must not get through.
    if (!(w0 > 0.0f) || !std::isfinite(w0))
        w0 = 1.0f;
    float x = 0.0f;
    auto add = [&](float w, s32 panel) {
        if (!(w > 0.0f) || !std::isfinite(w))
            w = w0;
        items.push_back({x + w / 2.0f, w, panel});
        x += w;
    };
    add(w0, -1);
    for (s32 i = 0; i < n; ++i)
        add(screen->GetPanelWidth(i), i);
    add(w0, -1);
    totalLength = x;
    // With no panels only the two blanks exist. Counting at least one keeps the index at 1, which
    // is then the closing blank and still inside the list.
    const s32 last = std::max(n, 1);
    targetMin = items[1].centre;
    targetMax = items[static_cast<size_t>(std::min(last, static_cast<s32>(items.size()) - 1))].centre;
    positionMin = targetMin - w0 / 2.0f;
    positionMax = targetMax + w0 / 2.0f;
    firstIndex = 1;
    // The index is kept in a signed byte, hence the upper limit of 127.
    lastIndex = static_cast<Qd::s8>(std::clamp(n, 1, 127));
    // Panel 2 of three starts on item 3. A selectedPanel that is unset or out of range starts on
    // item 1, the first panel.
    const s32 start = selectedPanel >= 0 && selectedPanel < n ? selectedPanel + 1 : 1;
    position = items[static_cast<size_t>(std::min(start, static_cast<s32>(items.size()) - 1))].centre;
    motion.position = motion.target = position;
    needsStartPosition = 0;
    // Both marks are cleared: Step then falls back on the screen's current panel until
    // PlaceItemVisual notes an item, and the next Activate takes the current panel again.
    pressedItem = -1;
    selectedPanel = -1;
}

cDialSwitchBaseComponent::sExtent cPanelLinearSwitch::GetItemExtent(s32 index)
{
    sExtent e;
    if (index >= 0 && index < GetItemCount()) {
        e.centre = items[static_cast<size_t>(index)].centre;
        e.size = items[static_cast<size_t>(index)].width;
    }
    return e;
}

// Gives the panel index, with -1 both for a blank end item and for an item outside the list, so
// callers treat the two alike.
s32 cPanelLinearSwitch::GetItemValue(s32 item)
{
    return item >= 0 && item < GetItemCount() ? items[static_cast<size_t>(item)].panel : -1;
}

void cPanelLinearSwitch::CreateItemVisual(sSlot& slot, float lapOffset)
{
    const sExtent e = GetItemExtent(slot.item);
    slot.position = lapOffset + e.centre;
    slot.size = e.size;
    if (screen && IsActive())
        screen->ShowPanel(GetItemValue(slot.item));
}

// The index counts slots, not items or panels: the slot names its item, and the item names the
// panel.
void cPanelLinearSwitch::ReleaseItemVisual(s32 index)
{
    if (!screen || !IsActive() || index < 0 || index >= static_cast<s32>(slots.size()))
        return;
    screen->HidePanel(GetItemValue(slots[static_cast<size_t>(index)].item));
}

// Goes through the screen's panels and not the slots, so it also catches a shown panel that no
// slot holds. HidePanel ignores those not shown.
void cPanelLinearSwitch::ReleaseAllItemVisuals(bool)
{
    if (screen && IsActive())
        for (s32 i = 0; i < screen->PanelCount(); ++i)
            screen->HidePanel(i);
}

void cPanelLinearSwitch::PlaceItemVisual(sSlot& slot, float offset, float at)
{
    const s32 panel = GetItemValue(slot.item);
    const float w = slot.size > 0.0f ? slot.size : 1.0f;
    if (cMETROMultiPanelScreen::Panel* p = screen ? screen->PanelAt(panel) : nullptr) {
        // Turns the distance from the centre into an animation value: 0.5 is the centre, and one
        // panel width is a quarter of the way. With w 10, an offset of 10 gives 0.75, -10 gives
        // 0.25 and 20 gives 1. PlaceNeighbours uses the same formula and the two must agree.
        p->anim.SetPosition(offset / (4.0f * w) + 0.5f);
        p->node.MarkTransformsDirty();
    }
    float d = std::fabs(at - slot.position);
    // Takes the shorter way round the row. With a total length of 50, a slot at 5 seen from 48 is
    // 43 away directly but 7 across the end.
    if (totalLength > 0.0f)
        d = std::min(d, std::fabs(totalLength - d));
    // The item less than half a width from the centre counts as the pressed one. The screen's
    // current panel therefore changes during the slide, as each panel passes the middle, and not
    // when the motion ends.
    if (d < w / 2.0f) {
        pressedItem = slot.item;
        if (screen && panel >= 0 && panel != screen->currentPanel) {
            screen->SelectPanel(panel);
            moved = 1;
        }
    }
}

void cPanelLinearSwitch::OnMotionStart()
{
    finished = 0;
    if (screen)
        screen->OnPanelMotionStart();
}

void cPanelLinearSwitch::OnMotionTick()
{
    // Finished here means that this motion has had its sound. Real speed or a change of panel sets
    // it off once; the flag then blocks a second one.
    if (!finished && (std::fabs(motion.speed) > 20.0f || moved)) {
        PlaySound();
        moved = 0;
        finished = 1;
    }
}

// Starts a motion that the linked name switch leads. The speed is set only to give PlaySound its
// direction: a name target of 80 with the position at 100 lies backwards, so the speed is
// negative. The sound is played at once, and finished keeps OnMotionTick from repeating it.
void cPanelLinearSwitch::Fling()
{
    OnMotionStart();
    // The sound of the name switch's direction.
    if (linked)
        motion.speed = linked->motion.target < linked->position ? -kStepSpeed : kStepSpeed;
    PlaySound();
    finished = 1;
    targetFixed = 0;
    state = CustomMotion;
}

void cPanelLinearSwitch::ReportSelection()
{
    // Only the motion begun by Fling ends here; other states settle by their own way.
    if (state != CustomMotion)
        return;
    // The name switch rests on its entry: the panels rest on its panel.
    SyncToLinkedSwitch();
    // Position and target are made equal so that no travel is left over when the switch goes idle.
    motion.position = motion.target = position;
    OnSettled();
}

// Gives the panels the same relative place within their item as the name switch has within its
// entry, then applies it. Nothing moves if the entry, its panel or its size is missing.
void cPanelLinearSwitch::SyncToLinkedSwitch()
{
    if (!linked)
        return;
    const s32 at = linked->GetCurrentIndex();
    if (at < 0)
        return;
    const s32 panel = linked->GetItemValue(at);
    const auto item = std::find_if(items.begin(), items.end(), [&](const sItem& i) { return i.panel == panel; });
    const sExtent theirs = linked->GetItemExtent(at);
    // The blank end items carry panel -1, so the search would find one of them for a negative
    // panel. The test on panel keeps that match out.
    if (panel < 0 || item == items.end() || !(theirs.size > 0.0f))
        return;
    // Scales the distance by the two widths. If the name is 10 past the centre of an entry 40
    // wide, a panel item 10 wide and centred at 25 is placed at 27.5, a quarter of its width past
    // its centre.
    const float p = item->centre + (linked->position - theirs.centre) * (item->width / theirs.size);
    if (!std::isfinite(p))
        return;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    position = std::clamp(p, positionMin, std::max(positionMin, positionMax));
    ApplyPosition();
}

// A speed of exactly zero counts as forwards.
void cPanelLinearSwitch::PlaySound() { menuPlaySound(motion.speed < 0.0f ? 12 : 13); }

void cPanelLinearSwitch::Step(s32 direction)
{
    // Three items are the two blanks and one panel, so with fewer there is nothing to step to. A
    // drag in progress keeps control of the position.
    if (state == Dragging || GetItemCount() < 3)
        return;
    // Starts from the item last seen at the centre, if it is a real panel, and otherwise from the
    // current panel's item, which is its index plus 1.
    const s32 from = pressedItem >= firstIndex && pressedItem <= lastIndex ? pressedItem
                                                                           : (screen ? screen->currentPanel + 1 : 1);
    // Stops at the ends and does not wrap. From item 2 of 3, a step of 1 goes to 3; from 3 it
    // stays at 3 and returns below before any motion has started.
    const s32 to = std::clamp(from + direction, static_cast<s32>(firstIndex), static_cast<s32>(lastIndex));
    if (to == from)
        return;
    OnMotionStart();
    // The name switch follows the panels.
    if (linked)
        linked->OnLinkedDragBegin();
    selectedItem = to;
    motion.position = position;
    motion.target = items[static_cast<size_t>(to)].centre;
    motion.speed = direction > 0 ? kStepSpeed : -kStepSpeed;
    targetFixed = 1;
    state = MovingToTarget;
}

// Turns a panel into a step count: from panel 0 to panel 2 gives Step a direction of 2. The
// current panel gives 0, which Step drops.
void cPanelLinearSwitch::MoveToPanel(s32 panel)
{
    if (!screen || !screen->PanelAt(panel))
        return;
    const s32 from = screen->currentPanel + 1;
    Step(panel + 1 - from);
}

void cPanelLinearSwitch::SettleOnPanel(s32 panel)
{
    if (!screen || !screen->PanelAt(panel))
        return;
    // Step refuses to run during a drag, so the wish is stored and Snap carries it out on release.
    if (state == Dragging) {
        settlePanel = panel;
        return;
    }
    if (panel != screen->currentPanel)
        MoveToPanel(panel);
}

void cPanelLinearSwitch::Snap()
{
    // The base picks its own target first and the stored panel then replaces it. With none stored,
    // settlePanel is -1, the item is 0, and the range test below leaves the base's choice.
    cLinearSwitchBaseComponent::Snap();
    const s32 item = settlePanel + 1;
    // Cleared before the tests, so a stored panel is used for one snap only, even when it turns
    // out not to fit.
    settlePanel = -1;
    if (item < firstIndex || item > lastIndex || item >= GetItemCount())
        return;
    selectedItem = item;
    motion.target = items[static_cast<size_t>(item)].centre;
    targetFixed = 1;
}

void cPanelLinearSwitch::UpdateMotion(float dt)
{
    const float before = position;
    cLinearSwitchBaseComponent::UpdateMotion(dt);
    // Changes of 0.01 or less do not count as movement and so cannot trigger the sound.
    if (std::fabs(position - before) > 0.01f)
        moved = 1;
    if (moved && !finished && state != Idle) {
        PlaySound();
        finished = 1;
    }
}

void cPanelLinearSwitch::OnSettled()
{
    // A motion that moved without sounding on its way gets its sound here, at rest.
    if (moved && !finished)
        PlaySound();
    moved = 0;
    finished = 0;
    state = Idle;
    if (screen)
        screen->OnPanelMotionEnd();
}

GUI::cGUINavigationNode* menuNavigationNodeOf(GUI::cGUIComponent* component)
{
    auto* owner = dynamic_cast<cGUITouchOwner*>(component);
    return owner ? owner->NavigationNode() : nullptr;
}

cMETROMultiPanelScreen::cMETROMultiPanelScreen() { LockInfoPaneSpot = true; }

cMETROMultiPanelScreen::~cMETROMultiPanelScreen()
{
    // The animations let go before the nodes are unbound. Fly may still be attached to one of the
    // panels' motions, as it is during entry and leaving.
    fly.Detach();
    for (auto& p : panels) {
        p->anim.Detach();
        p->area.Unbind();
        p->sizeAnim.Unbind();
        p->node.Unbind();
    }
    panelGroupNode.Unbind();
    rightMenuNode.Unbind();
    mainMenuNode.Unbind();
}

cClassRTIBase* cMETROMultiPanelScreen::GetStaticClassRTI() { return &g_multiPanelRti; }
cClassRTIBase* cMETROMultiPanelScreen::GetClassRTI() const { return &g_multiPanelRti; }

// PanelGroup has to be set before Load, because DiscoverPanels reads the path there to count the
// panels.
void cMETROMultiPanelScreen::RegisterProperties(tClassRTI& rti)
{
    using S = cMETROMultiPanelScreen;
    rti.AddProperty(new tManualRTIProperty<S, PureString>("DummyName", &S::SetDummyName));
    rti.AddProperty(new tManualRTIProperty<S, PureString>("PanelGroup", &S::SetPanelGroup));
}

std::string cMETROMultiPanelScreen::PanelPath(s32 index) const
{
    return std::string(panelGroupPath.text, static_cast<size_t>(panelGroupPath.length)) + "." + panelName(index);
}

void cMETROMultiPanelScreen::DiscoverPanels()
{
    panels.clear();
    cGUIQDMovie* m = CurrentMovie();
    cGUIQDMovieNode* groupNode = m ? m->FindNode(panelGroupPath.View()) : nullptr;
    if (!groupNode) {
        guiLog("menus: a multi-panel screen's PanelGroup finds no node: " +
               std::string(panelGroupPath.text, static_cast<size_t>(panelGroupPath.length)));
        return;
    }
    cGUIQDMovieNodeOwner owner;
    owner.Bind(m, groupNode);
    // The movie decides how many panels there are, up to kMaxPanels. The first missing number ends
    // the count: with Panel01, Panel02 and Panel04 there are two panels.
    for (s32 n = 0; n < kMaxPanels; ++n) {
        const std::string name = panelName(n);
        if (!owner.FindChild(Qd::qdStringFromText(name.c_str())))
            break;
        auto p = std::make_unique<Panel>();
        p->group = std::make_unique<GUI::cGUIComponentGroup>();
        // Events from every panel's group arrive in the screen's one OnEvent. The group keeps a
        // plain pointer to the screen as its target.
        p->group->SetEventTarget(this, [](void* t, s32 kind, s32 id) {
            static_cast<cMETROMultiPanelScreen*>(t)->OnEvent(kind, id);
        });
        panels.push_back(std::move(p));
    }
    owner.Unbind();
}

void cMETROMultiPanelScreen::Load(Qd::TextureLoadEvents* loadEvents)
{
    cDelayedActivationScreen::Load(loadEvents);
    DiscoverPanels();
    panelSwitch = nullptr;
    nameSwitch = nullptr;
    cGUIQDMovie* m = CurrentMovie();
    // Without the switch's node the panels change at once.
    if (group && m && m->FindNode(Qd::qdStringFromText("Root.MainMenu.PanelSwitch"))) {
        panelSwitch = new cPanelLinearSwitch(group, m, Qd::qdStringFromText("Root.MainMenu.PanelSwitch"), 0, this);
        panelSwitch->flags &= ~cBasicGUIComponent::Focusable;
    }
    if (group && m && m->FindNode(Qd::qdStringFromText("Root.PanelName"))) {
        GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
        nameSwitch = new cMETROTextSwitch(group, m, Qd::qdStringFromText("Root.PanelName"), 1, h && h->IsMirrored(),
                                          kNameReadingOffset);
        nameSwitch->flags &= ~cBasicGUIComponent::Focusable;
        // The header names every panel, the current one lit.
        nameSwitch->wholeRow = true;
    }
    // Comes after DiscoverPanels has made the panels and before the loop below, which reads each
    // panel's name, title and hidden mark and loads its group.
    BuildPanels();
    for (s32 i = 0; i < PanelCount(); ++i) {
        // The entry's value is the panel index, not the entry's place in the header. If the middle
        // one of three panels is hidden, the entries hold 0 and 2, which is why other code looks
        // entries up with FindValue.
        Panel& p = *panels[static_cast<size_t>(i)];
        // A panel without a name of its own shows its title; a panel never
        // shown has no name in the header.
        if (nameSwitch && !p.hidden)
            nameSwitch->AddEntryTextId(p.name.Empty() ? p.titleKey.View() : p.name.View(), i);
        p.group->Load();
    }
    // The link goes both ways, so it is made only when both switches exist; each follows the
    // other's motion through it.
    if (panelSwitch && nameSwitch) {
        panelSwitch->linked = nameSwitch;
        nameSwitch->linked = panelSwitch;
    }
}

void cMETROMultiPanelScreen::Start()
{
    cDelayedActivationScreen::Start();
    // Each panel has its own handler list, which lets HandleTouch and HandleDrag offer events to
    // the current panel alone.
    for (auto& p : panels) {
        p->group->Start();
        menuCollectTouchHandlers(p->group.get(), p->touchHandlers);
    }
    // The screen hands the pointer's presses and drags to its switches and
    // then to its panels', in that order, so they are not the layer's.
    menuCollectTouchHandlers(group, touchHandlers);
}

// The end point of the fly and slide animations: the matrix goes to the models nearest the panel's
// node, and an unbound panel ignores it.
void cMETROMultiPanelScreen::PanelMotion::SetLocalMatrix(const Qd::Matrix_float& matrix)
{
    if (node.node)
        setNearestModels(node.node, matrix, 0);
}

void cMETROMultiPanelScreen::BindNodes()
{
    cGUIQDMovie* m = CurrentMovie();
    if (!m)
        return;
    mainMenuNode.BindPath(m, Qd::qdStringFromText("Root.MainMenu"));
    rightMenuNode.BindPath(m, Qd::qdStringFromText("Root.MainMenu.RightMenu"));
    panelGroupNode.BindPath(m, panelGroupPath.View());
    for (s32 i = 0; i < PanelCount(); ++i) {
        Panel& p = *panels[static_cast<size_t>(i)];
        const std::string path = PanelPath(i);
        p.node.BindPath(m, PureString(path.data(), static_cast<s32>(path.size())));
        if (!p.node.node)
            continue;
        if (cGUIQDMovieNode* a = p.node.FindChild(Qd::qdStringFromText("Area")))
            p.area.Bind(m, a);
        if (cGUIQDMovieNode* s = p.node.FindChild(Qd::qdStringFromText("SizeAnim")))
            p.sizeAnim.Bind(m, s);
        // Puts the panel among the nodes that a plain hide skips; from here on the screen shows
        // and hides it itself.
        p.node.node->flags |= cGUIQDMovieNode::kConfigHidden;
        p.node.Hide();
        // Reached only by panels with a node. The others stay in the list, so indexes do not
        // shift, but have nothing to animate.
        p.anim.Attach(&p.motion);
    }
}

// An index without a panel gets the first panel's width. Without a rectangle area the answer is 0,
// which MeasureItems replaces and PlaceNeighbours takes as a reason to skip.
float cMETROMultiPanelScreen::GetPanelWidth(s32 index)
{
    Panel* p = PanelAt(index);
    if (!p)
        p = PanelAt(0);
    if (!p || !p->area.IsBound() || p->area.node->kind != cGUIQDMovieNode::kRectangleAreaKind)
        return 0.0f;
    float size[2] = {0.0f, 0.0f};
    autoNavRectangleGeometry(static_cast<cGUIQDRectangleAreaNode*>(p->area.node)->rectangle, nullptr, size);
    return size[0];
}

bool cMETROMultiPanelScreen::RelativeToCentre(const cGUIQDMovieNodeOwner& model, PureString name, Qd::Matrix_float& out,
                                              bool log)
{
    // Set first, so a caller that ignores the result still has a usable matrix: no offset from the
    // centre.
    out = Qd::Matrix_float::identity();
    Qd::Fp::Model* centreModel = nearestModel(mainMenuNode.node);
    Qd::Fp::Space* c = centreModel ? centreModel->findNode(Qd::qdStringFromText("dummy_panels_center")) : nullptr;
    Qd::Fp::Model* m = nearestModel(model.node);
    Qd::Fp::Space* d = m ? m->findNode(name) : nullptr;
    if (!c || !d) {
        if (log)
            guiLog("menus: a multi-panel screen misses its scene node " +
                   (!c ? std::string("dummy_panels_center") : std::string(name.data, static_cast<size_t>(name.length))) +
                   "; the panel flies from the centre");
        return false;
    }
    Qd::Matrix_float inverse;
    // Undoing the centre's world matrix leaves the dummy's place as seen from the centre. Without
    // rotation or scale, a centre at x 100 and a dummy at x 130 give a shift of 30.
    c->getWorldMatrix().invert(inverse);
    qdMatrixMultiply(out, inverse, d->getWorldMatrix());
    return true;
}

// Starts the named size clip and returns its length, or 0 if there is no player, animation or
// clip. The length is taken without sign, as a clip may have its end time before its start time.
// Callers turn 0 into a very fast flight.
float cMETROMultiPanelScreen::PlaySizeClip(Panel& p, const char* name)
{
    cGUIAnimClipPlayer* player = p.sizeAnim.GetClipPlayer();
    if (!player || !player->animation)
        return 0.0f;
    const s32 clip = qdFindAnimationClip(*player->animation, Qd::qdStringFromText(name));
    if (clip < 0)
        return 0.0f;
    player->SetClip(clip);
    player->Play();
    return std::fabs(player->endTime - player->startTime);
}

bool cMETROMultiPanelScreen::SizeClipPlaying(const Panel& p) const
{
    cGUIAnimClipPlayer* player = p.sizeAnim.GetClipPlayer();
    return player && player->IsPlaying();
}

void cMETROMultiPanelScreen::LinkRing(s32 panel, const std::vector<GUI::cGUIComponent*>& entries)
{
    Panel* p = PanelAt(panel);
    if (!p)
        return;
    // Components without a navigation node are left out first, so the ring closes over them and
    // has no gaps.
    std::vector<GUI::cGUINavigationNode*> nodes;
    for (GUI::cGUIComponent* c : entries)
        if (GUI::cGUINavigationNode* n = menuNavigationNodeOf(c))
            nodes.push_back(n);
    const size_t count = nodes.size();
    // Each node is joined to the next, and the remainder takes the last back to the first: of
    // three nodes, 0 leads down to 1, 1 to 2 and 2 to 0. A single node is joined to itself.
    for (size_t i = 0; i < count; ++i) {
        nodes[i]->controller = &p->navigation;
        nodes[i]->down = nodes[(i + 1) % count];
        nodes[(i + 1) % count]->up = nodes[i];
    }
    p->navigation.defaultNode = count ? nodes[0] : nullptr;
}

void cMETROMultiPanelScreen::OnEnter(s32 parameter)
{
    cDelayedActivationScreen::OnEnter(parameter);
    // On a resume the current panel, the focus and the kept parameter stay as they were, and the
    // entry delay is skipped.
    if (parameter == kResumeParameter) {
        entryState = EntryStart;
        return;
    }
    keptParameter = parameter;
    entryDelay = kEntryDelay;
    entryState = EntryWaiting;
    // No panel is chosen yet; IsReadyToEnter falls back on panel 0 unless something sets another
    // one before the delay has run out.
    currentPanel = -1;
    // A fresh entry starts every panel on its first entry.
    for (auto& p : panels)
        p->navigation.focusedNode = nullptr;
}

// Carries the entry through waiting, start, flying and shown, over repeated calls until it returns
// true. Waiting runs on into start within the same call, while a flight always begins with a false
// answer and is advanced from the next call on.
bool cMETROMultiPanelScreen::IsReadyToEnter(float dt)
{
    if (entryState == EntryWaiting) {
        entryDelay -= dt;
        if (entryDelay > 0.0f)
            return false;
        entryState = EntryStart;
    }
    if (entryState == EntryStart) {
        cGUIQDMovie* m = CurrentMovie();
        if (m && !m->active)
            m->Activate();
        if (!PanelAt(currentPanel) || PanelAt(currentPanel)->hidden)
            currentPanel = 0;
        for (s32 i = 0; i < PanelCount(); ++i)
            if (i != currentPanel && panels[static_cast<size_t>(i)]->node.IsBound())
                HideNodes(*panels[static_cast<size_t>(i)]);
        Panel* p = PanelAt(currentPanel);
        // Without a node there is nothing to fly, so the entry goes straight to the base's own
        // test.
        if (!p || !p->node.IsBound()) {
            entryState = EntryShown;
            return cDelayedActivationScreen::IsReadyToEnter(dt);
        }
        // From the right menu's dummy to the centre, while the panel grows.
        if (!dummyName.Empty())
            RelativeToCentre(rightMenuNode, dummyName.View(), fly.start, true);
        else
            fly.start = Qd::Matrix_float::identity();
        fly.end = Qd::Matrix_float::identity();
        // The panel's own animation is taken off first, since both would write to the same motion.
        p->anim.Detach();
        fly.Attach(&p->motion);
        p->node.Show();
        p->node.HideChildren();
        p->sizeAnim.Show();
        const float duration = PlaySizeClip(*p, "def_to_small");
        // The speed is the inverse of the clip's length, so flight and growth end together: a clip
        // of 0.25 gives speed 4. Without a clip, 1000 brings the panel in almost at once.
        fly.Play(duration > 0.0f ? 1.0f / duration : 1000.0f, 0.0f, 1.0f, true);
        entryState = EntryFlying;
        return false;
    }
    if (entryState == EntryFlying) {
        fly.Update(dt);
        Panel* p = PanelAt(currentPanel);
        // The base is asked only once the flight and the size clip are over, because the tests
        // stop at the first that fails.
        if (!FlyFinished() || (p && SizeClipPlaying(*p)) || !cDelayedActivationScreen::IsReadyToEnter(dt))
            return false;
        // Animation value 0 places a panel at the left far dummy, 1 at the right far one.
        Qd::Matrix_float left, right;
        RelativeToCentre(mainMenuNode, Qd::qdStringFromText("dummy_panels_left_far"), left, false);
        RelativeToCentre(mainMenuNode, Qd::qdStringFromText("dummy_panels_right_far"), right, false);
        // Fly lets go of the current panel's motion before the loop gives every bound panel its
        // own slide animation back.
        fly.Detach();
        for (auto& q : panels) {
            q->anim.start = left;
            q->anim.end = right;
            if (q->node.IsBound())
                q->anim.Attach(&q->motion);
        }
        if (p)
            p->node.HideChildren();
        entryState = EntryShown;
        return true;
    }
    return cDelayedActivationScreen::IsReadyToEnter(dt);
}

void cMETROMultiPanelScreen::OnActivated()
{
    for (s32 i = 0; i < PanelCount(); ++i)
        if (i != currentPanel)
            HidePanel(i);
    OnEntered();
    if (panelSwitch && panelSwitch->IsActive()) {
        // The switch starts on the current panel.
        panelSwitch->ReleaseAllItemVisuals(false);
        // Old slots are dropped so that ApplyPosition starts from the new layout. The current
        // panel must be stored before MeasureItems, which reads it for the position and then
        // clears it.
        panelSwitch->slots.clear();
        panelSwitch->selectedPanel = currentPanel;
        panelSwitch->MeasureItems();
        panelSwitch->ApplyPosition();
    }
    if (nameSwitch && nameSwitch->IsActive()) {
        nameSwitch->pending = nameSwitch->FindValue(currentPanel);
        nameSwitch->Rebuild();
    }
    // Does nothing if the switch has already shown the panel; without an active switch this is
    // what shows it.
    ShowPanel(currentPanel);
    PlaceNeighbours();
    if (Panel* p = PanelAt(currentPanel)) {
        p->navigation.active = 1;
        // A focus kept from before a resume wins. A fresh entry has cleared it, so the panel's
        // default node is taken.
        p->navigation.SetFocus(p->navigation.focusedNode ? p->navigation.focusedNode : p->navigation.defaultNode);
    }
    if (keyboard.dispatcher)
        keyboard.RequestFocus();
}

void cMETROMultiPanelScreen::UpdateActive(float dt)
{
    cDelayedActivationScreen::UpdateActive(dt);
    GUI::guiUpdateTouchHandlers(touchHandlers, dt);
    for (auto& p : panels)
        if (p->shown) {
            p->group->Update(dt);
            GUI::guiUpdateTouchHandlers(p->touchHandlers, dt);
        }
    if (Panel* p = PanelAt(currentPanel))
        if (p->shown && !moving)
            p->navigation.ValidateFocus(p->navigation.defaultNode);
    // The background follows the slide, with 256 units of switch travel to one phase. Starting at
    // phase 0.5, a move from 15 to 79 gives (79 + 128 - 15) / 256, which is 0.75.
    if (moving && panelSwitch)
        if (cMETROScreenLayerHandler* h = LayerHandler())
            h->SetBackgroundPhase((panelSwitch->position + phaseAtMotionStart * 256.0f - switchAtMotionStart) / 256.0f);
    // Runs before the drawing step, so a motion started by the header already has its side panels
    // drawn in this update.
    FollowNameSwitch();
    DrawOnlyCurrentAtRest();
}

// The panels beside the current one are drawn only while the switch moves:
// at rest they would lie under and beside the current panel. A side panel
// stays shown and active for the switch; only its nodes are hidden, and it
// is shown again the way the switch first showed it.
void cMETROMultiPanelScreen::DrawOnlyCurrentAtRest()
{
    for (s32 i = 0; i < PanelCount(); ++i) {
        Panel& p = *panels[static_cast<size_t>(i)];
        if (!p.shown || !p.node.IsBound())
            continue;
        if (i == currentPanel || moving) {
            if (!p.drawn) {
                // ShowPanel returns early for a panel already marked as shown, so it is hidden
                // first to get its nodes and components up again. HidePanel also switches its
                // navigation off, which is why the current panel gets it back below.
                HidePanel(i);
                ShowPanel(i);
                if (i == currentPanel && !moving)
                    p.navigation.active = 1;
            }
        } else if (p.drawn) {
            HideNodes(p);
        }
    }
}

void cMETROMultiPanelScreen::OnPanelMotionStart()
{
    cMETROScreenLayerHandler* h = LayerHandler();
    if (h)
        h->HoldBackground(true);
    // Phase and switch position are noted together as the zero point for the background's shift in
    // UpdateActive.
    phaseAtMotionStart = h ? h->currentPhase : 0.0f;
    switchAtMotionStart = panelSwitch ? panelSwitch->position : 0.0f;
    // Must be set before DrawOnlyCurrentAtRest, which brings the side panels up only while moving
    // is set.
    moving = 1;
    DrawOnlyCurrentAtRest();
    // The node is told that it lost the focus, but focusedNode is kept, so the panel finds its
    // entry again when it returns.
    if (Panel* p = PanelAt(currentPanel))
        if (p->navigation.focusedNode)
            p->navigation.focusedNode->OnFocusLost();
}

void cMETROMultiPanelScreen::OnPanelMotionEnd()
{
    // OnSettled also calls this when no motion was reported, and then nothing may change.
    if (!moving)
        return;
    moving = 0;
    for (s32 i = 0; i < PanelCount(); ++i)
        if (i != currentPanel)
            panels[static_cast<size_t>(i)]->navigation.active = 0;
    if (Panel* p = PanelAt(currentPanel)) {
        // 0.5 is the centre between the two far places, so any small remainder of the slide is
        // removed.
        p->anim.SetPosition(0.5f);
        p->node.MarkTransformsDirty();
        p->navigation.active = 1;
        p->navigation.SetFocus(p->navigation.focusedNode ? p->navigation.focusedNode : p->navigation.defaultNode);
    }
    PlaceNeighbours();
    SyncNameSwitch();
    if (cMETROScreenLayerHandler* h = LayerHandler())
        h->HoldBackground(false);
}

// Puts the header at rest on the current panel's entry. FollowNameSwitch acts on a resting entry
// that differs from the current panel, so a header left behind would pull the panels back.
void cMETROMultiPanelScreen::SyncNameSwitch()
{
    const s32 entry = nameSwitch && nameSwitch->IsActive() ? nameSwitch->FindValue(currentPanel) : -1;
    if (entry < 0)
        return;
    nameSwitch->state = cDialSwitchBaseComponent::Idle;
    nameSwitch->targetFixed = 0;
    nameSwitch->position = nameSwitch->entries[static_cast<size_t>(entry)].position;
    // Target and speed are reset with the position, so no earlier motion carries the header on.
    nameSwitch->motion.position = nameSwitch->motion.target = nameSwitch->position;
    nameSwitch->motion.speed = 0.0f;
    nameSwitch->ApplyPosition();
}

void cMETROMultiPanelScreen::OnLeave(s32 parameter)
{
    cDelayedActivationScreen::OnLeave(parameter);
    keptParameter = parameter;
    for (s32 i = 0; i < PanelCount(); ++i)
        if (i != currentPanel)
            HidePanel(i);
    Panel* p = PanelAt(currentPanel);
    // With no visible panel to fly, hiding it is enough and no flight is started.
    if (!p || !p->shown || !p->node.IsBound()) {
        HidePanel(currentPanel);
        return;
    }
    // The current panel flies back to the right menu's dummy.
    p->shown = false;
    p->navigation.active = 0;
    // Its components may still need time to close; UpdateLeave keeps updating the group until it
    // is no longer busy.
    p->group->Deactivate();
    p->node.HideChildren();
    p->sizeAnim.Show();
    p->anim.Detach();
    fly.Attach(&p->motion);
    const float duration = PlaySizeClip(*p, "small_to_def");
    // The entry's flight in reverse, from 1 back to 0 with a negative speed: a clip of 0.25 gives
    // -4.
    fly.Play(duration > 0.0f ? -1.0f / duration : -1000.0f, 1.0f, 0.0f, true);
}

bool cMETROMultiPanelScreen::UpdateLeave(float dt)
{
    fly.Update(dt);
    // The panels' components finish their way out.
    bool busy = false;
    for (auto& p : panels) {
        p->group->Update(dt);
        // The update stands in front of this test, so every panel's group advances even when an
        // earlier one has already set busy.
        busy = busy || p->group->IsActiveOrBusy() || SizeClipPlaying(*p);
    }
    if (busy || !FlyFinished())
        return false;
    // As on entry, fly lets go before the panels take their own animations back, which leaves them
    // ready for the next visit.
    fly.Detach();
    keptParameter = -1;
    for (auto& p : panels) {
        if (p->node.IsBound())
            p->node.Hide();
        p->anim.Attach(p->node.IsBound() ? &p->motion : nullptr);
    }
    // Releases the hold that a panel motion may have left if the screen closed in the middle of
    // it.
    if (cMETROScreenLayerHandler* h = LayerHandler())
        h->HoldBackground(false);
    return true;
}

void cMETROMultiPanelScreen::OnStop()
{
    // Read before anything is stopped. OnLeft is called only for a stop during leaving, not for
    // one from any other phase.
    const bool left = screen && screen->phase == GUI::cGUIScreen::PhaseLeaving;
    for (s32 i = 0; i < PanelCount(); ++i)
        HidePanel(i);
    for (auto& p : panels)
        p->group->Stop();
    if (left) {
        OnLeft();
        keptParameter = -1;
    }
    cDelayedActivationScreen::OnStop();
}

void cMETROMultiPanelScreen::ShowPanel(s32 index)
{
    Panel* p = PanelAt(index);
    if (!p || p->shown || p->hidden)
        return;
    // The node is shown first, as the components show their own nodes when the group is activated.
    p->node.Show();
    p->group->Activate();
    p->shown = true;
    p->drawn = true;
}

// Clears drawn but leaves shown as it is. A panel can thus be active and out of sight, the state
// of a side panel at rest.
void cMETROMultiPanelScreen::HideNodes(Panel& p)
{
    hideSubtree(p.node.node, 0);
    p.drawn = false;
}

void cMETROMultiPanelScreen::HidePanel(s32 index)
{
    Panel* p = PanelAt(index);
    if (!p || !p->shown)
        return;
    p->shown = false;
    p->navigation.active = 0;
    p->group->Deactivate();
    // Follows the deactivation, so nodes that were up until then are hidden with the rest.
    HideNodes(*p);
}

void cMETROMultiPanelScreen::PlaceNeighbours()
{
    // Without the switch the panels change in place.
    if (!PanelAt(currentPanel) || !panelSwitch || !panelSwitch->IsActive())
        return;
    // Where the switch's items put them: half their way to the far places,
    // so that a tap finds them beside the current panel.
    for (const s32 step : {-1, +1}) {
        Panel* side = PanelAt(currentPanel + step);
        if (!side || side->shown || !side->node.IsBound())
            continue;
        const float w = GetPanelWidth(currentPanel + step);
        if (!(w > 0.0f))
            continue;
        // The distance between two neighbouring centres is half of both widths. Two panels of
        // width 10 lie 10 apart, which gives 0.75 on the right and 0.25 on the left.
        const float offset = static_cast<float>(step) * (GetPanelWidth(currentPanel) + w) / 2.0f;
        side->anim.SetPosition(offset / (4.0f * w) + 0.5f);
        side->node.SyncTransforms();
    }
}

void cMETROMultiPanelScreen::HideAllPanels()
{
    for (s32 i = 0; i < PanelCount() && panels[static_cast<size_t>(i)]->shown; ++i)
        HidePanel(i);
}

// Changes the index only; showing, hiding and focus are left to the caller. False means there is
// no such panel or it is already current.
bool cMETROMultiPanelScreen::SelectPanel(s32 index)
{
    if (!PanelAt(index) || index == currentPanel)
        return false;
    currentPanel = index;
    return true;
}

bool cMETROMultiPanelScreen::StepPanel(s32 step)
{
    const s32 n = PanelCount();
    if (n < 2 || !PanelAt(currentPanel))
        return false;
    // The next panel shown, round from either end to the other.
    s32 next = currentPanel;
    for (s32 i = 1; i < n; ++i) {
        // Adding n before the second remainder keeps the result from going negative: from panel 0
        // of three, a step of -1 gives -1, then 2.
        next = ((next + step) % n + n) % n;
        if (!panels[static_cast<size_t>(next)]->hidden)
            break;
    }
    if (next == currentPanel)
        return false;
    if (panelSwitch && panelSwitch->IsActive()) {
        // The switch slides the panels there.
        panelSwitch->MoveToPanel(next);
        // Step may find nothing to do or be refused during a drag. Moving tells whether a slide is
        // under way.
        return moving != 0;
    }
    return ChangePanel(next, step);
}

// The change without a slide: the old panel goes and the new one appears in the same place. The
// step only chooses the sound.
bool cMETROMultiPanelScreen::ChangePanel(s32 next, s32 step)
{
    Panel* p = PanelAt(next);
    if (!p || next == currentPanel || p->hidden)
        return false;
    const s32 old = currentPanel;
    moving = 1;
    HidePanel(old);
    SelectPanel(next);
    ShowPanel(next);
    p->navigation.active = 1;
    p->navigation.SetFocus(p->navigation.focusedNode ? p->navigation.focusedNode : p->navigation.defaultNode);
    moving = 0;
    SyncNameSwitch();
    // The sound set's two panel-switch entries: backwards, forwards.
    menuPlaySound(step < 0 ? 12 : 13);
    return true;
}

void cMETROMultiPanelScreen::FollowNameSwitch()
{
    // Waits until the header rests, so names passing by during its motion do not change the panel.
    if (moving || !nameSwitch || !nameSwitch->IsActive() || nameSwitch->state != cDialSwitchBaseComponent::Idle)
        return;
    const s32 at = nameSwitch->current;
    if (at < 0 || at >= nameSwitch->GetItemCount())
        return;
    const s32 panel = nameSwitch->entries[static_cast<size_t>(at)].value;
    Panel* p = PanelAt(panel);
    if (panel == currentPanel || !p || p->hidden)
        return;
    if (panelSwitch && panelSwitch->IsActive())
        panelSwitch->MoveToPanel(panel);
    else
        ChangePanel(panel, panel < currentPanel ? -1 : +1);
}

bool cMETROMultiPanelScreen::HandleKey(const GUI::sGUIKeyEvent& event)
{
    if (event.source != GUI::sGUIKeyEvent::kKeyboardSource && keyboard.dispatcher)
        keyboard.RequestFocus();
    // A held key is still consumed but does not step, so one press moves one panel.
    const bool held = event.kind == GUI::sGUIKeyEvent::Held;
    if (event.key == 14 || event.key == 28) {
        if (!held)
            StepPanel(-1);
        return true;
    }
    if (event.key == 15 || event.key == 29) {
        if (!held)
            StepPanel(+1);
        return true;
    }
    // While the panels move, other keys are not taken and the caller gets false.
    Panel* p = PanelAt(currentPanel);
    if (p && p->shown && !moving)
        return p->navigation.HandleKey(event);
    return false;
}

bool cMETROMultiPanelScreen::HandleTouch(const GUI::sGUITouchEvent& event)
{
    if (GUI::guiDispatchTouchEvent(touchHandlers, event))
        return true;
    Panel* p = PanelAt(currentPanel);
    return p && p->shown && !moving && GUI::guiDispatchTouchEvent(p->touchHandlers, event);
}

void cMETROMultiPanelScreen::HandleDrag(const GUI::sGUIDragEvent& e)
{
    Panel* p = PanelAt(currentPanel);
    // The order is the reverse of HandleTouch: the panel's handlers see the drag first, then the
    // screen's switches.
    if (p && p->shown && !moving)
        GUI::guiDispatchDragEvent(p->touchHandlers, e);
    GUI::guiDispatchDragEvent(touchHandlers, e);
    // The panel beside the current one under the pointer (0: none). Without
    // the switch the other panels wait under the current one.
    auto sideHit = [&]() -> s32 {
        // Without a filled ray there is no place to test, so no side panel counts as hit.
        if (!(e.flags & GUI::sGUIDragEvent::RayFilled) || !panelSwitch || !panelSwitch->IsActive())
            return 0;
        for (const s32 step : {-1, +1}) {
            Panel* side = PanelAt(currentPanel + step);
            if (side && !side->hidden && menuRayHits(side->area, e.origin, e.direction))
                return step;
        }
        return 0;
    };
    const bool ended = e.kind == GUI::sGUIDragEvent::DragEnded || e.kind == GUI::sGUIDragEvent::SwipeEnded ||
                       e.kind == GUI::sGUIDragEvent::HorizontalSwipeEnded ||
                       e.kind == GUI::sGUIDragEvent::VerticalSwipeEnded;
    // A drag that began on a panel beside the current one brings that panel
    // in as it ends, however far the switch was dragged.
    if (ended && dragToPanel >= 0) {
        const s32 target = dragToPanel;
        dragToPanel = -1;
        e.flags |= GUI::sGUIDragEvent::Claimed;
        if (panelSwitch && panelSwitch->IsActive())
            panelSwitch->SettleOnPanel(target);
        return;
    }
    if ((e.flags & GUI::sGUIDragEvent::Claimed) || moving || !p)
        return;
    if (e.kind == GUI::sGUIDragEvent::Began) {
        const s32 step = sideHit();
        // With panel 1 current, a drag begun on the right neighbour stores 2. A drag begun
        // elsewhere stores -1 and clears an older target.
        dragToPanel = step != 0 ? currentPanel + step : -1;
    } else if (e.kind == GUI::sGUIDragEvent::Tap || ended) {
        // A tap on the panel beside the current one slides toward it.
        dragToPanel = -1;
        if (const s32 step = sideHit(); step != 0) {
            e.flags |= GUI::sGUIDragEvent::Claimed;
            StepPanel(step);
        }
    } else if (e.kind == GUI::sGUIDragEvent::Wheel) {
        // A wheel event with dy 1 steps back and one with dy -1 steps forward; whatever is not
        // above 0.5 counts as forward.
        StepPanel(e.dy > 0.5f ? -1 : +1);
    }
}

bool cMETROMultiPanelScreen::HandleKeyboardKey(const GUI::sGUIKeyEvent& key)
{
    // The three keys are consumed even when they do nothing, so they do not reach the base during
    // a motion. Only Tab ignores the repeats of a held key.
    switch (key.key) {
    case GUI::kGUIKeyboardTab:
        if (!moving && key.kind != GUI::sGUIKeyEvent::Held)
            StepPanel(shiftHeld() ? -1 : +1);
        return true;
    case GUI::kGUIKeyboardPageUp:
        if (!moving)
            StepPanel(+1);
        return true;
    case GUI::kGUIKeyboardPageDown:
        if (!moving)
            StepPanel(-1);
        return true;
    default:
        return cDelayedActivationScreen::HandleKeyboardKey(key);
    }
}

void cMETROMultiPanelScreen::GoBack()
{
    // The history must hold this screen and one before it, or there is nowhere to go back to.
    if (!collection || collection->HistoryDepth() < 2)
        return;
    collection->Back(1, keptParameter);
    menuPlaySound(cGUISoundSet::Failed);
}
