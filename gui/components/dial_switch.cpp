/*
 * Runs a dial whose items lie end to end on a ring: `position` is the ring coordinate at the
 * middle of the window, and `totalLength` is one lap. Touch, keys and the wheel change the
 * position or start a motion, which Update steps until it rests on an item. LayoutSlots wraps the
 * position into one lap and keeps slots, each an item with its visual, just for what the window
 * shows. The base class leaves measuring and drawing to the derived class, here one with text
 * items. Nodes must be bound and items measured before any layout, which Activate relies on.
 */
#include "gui/components/dial_switch.h"

#include "engine/scene/transformable.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/resources.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <cmath>

namespace {
tAbstractClassRTI g_dialRti("cDialSwitchBaseComponent");
tAbstractClassRTI g_textDialRti("cDialSwitchComponent");
// The layout width the items are measured in: wide enough for one line.
constexpr float kMeasureWidth = 1000.0f;
// Wraps a position into [0, total] by whole laps, bounded so that hostile
// positions cannot loop for long.
constexpr Qd::s32 kMaxWrapLaps = 64;
}

cClassRTIBase* cDialSwitchBaseComponent::GetStaticClassRTI() { return &g_dialRti; }
cClassRTIBase* cDialSwitchBaseComponent::GetClassRTI() const { return &g_dialRti; }

cDialSwitchBaseComponent::cDialSwitchBaseComponent() { touch.owner = this; }

cDialSwitchBaseComponent::cDialSwitchBaseComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                   Qd::PureString path, Qd::s32 id)
    : tBasicNavComponent(group, movie, path, id)
{
    touch.owner = this;
}

cDialSwitchBaseComponent::cDialSwitchBaseComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                   cGUIQDMovieNode* node, Qd::s32 id)
    : tBasicNavComponent(group, movie, node, id)
{
    touch.owner = this;
}

// A missing area, or one that is not a rectangle, measures 0. Any axis other than Vertical counts
// as horizontal, so along the axis means the width there and the height for a vertical dial.
float cDialSwitchBaseComponent::AreaSize(bool alongAxis)
{
    if (!area.node || area.node->kind != cGUIQDMovieNode::kRectangleAreaKind)
        return 0.0f;
    auto* r = static_cast<cGUIQDRectangleAreaNode*>(area.node);
    const bool horizontal = (axis != Vertical) == alongAxis;
    return horizontal ? r->Width() : r->Height();
}

float cDialSwitchBaseComponent::AreaLength() { return AreaSize(true); }

void cDialSwitchBaseComponent::OnGroupStart()
{
    position = 0;
    state = Idle;
    // Only a group start asks for the start position, so a dial that is deactivated and activated
    // again stays where it was.
    needsStartPosition = 1;
    BindNodes();
}

void cDialSwitchBaseComponent::BindNodes()
{
    if (cGUIQDMovieNode* n = owner.FindChild(Qd::qdStringFromText("Area")))
        area.Bind(owner.movie.Get(), n);
    else
        area.Unbind();
}

void cDialSwitchBaseComponent::Activate()
{
    flags |= Active;
    targetFixed = 0;
    selectedItem = -1;
    windowLength = AreaLength();
    stepTolerance = 0.0001f;
    // Must come before the start position and the layout: the first item's centre and the lap
    // length are results of measuring.
    MeasureItems();
    if (needsStartPosition) {
        position = GetItemCount() > 0 ? GetItemExtent(0).centre : 0.0f;
        needsStartPosition = 0;
    }
    if (area.node) {
        touch.Bind(owner.movie.Get(), area.node);
        // A touch axis of -1 means the dial's own axis.
        touch.axis = static_cast<Qd::u8>(touchAxis == -1 ? axis : touchAxis);
        touch.valueMode = static_cast<Qd::u8>(dragMode);
        touch.Enable();
    }
    dragStart = position;
    ApplyPosition();
    state = Idle;
    OnSettled();
}

void cDialSwitchBaseComponent::Deactivate()
{
    flags &= ~(Active | Busy | Focused);
    touch.Disable();
}

void cDialSwitchBaseComponent::Stop()
{
    flags &= ~(Active | Busy | Focused);
    // The visuals are reached through the slots, so they must be released before the slots are
    // cleared. Deactivate keeps both.
    ReleaseAllItemVisuals(true);
    slots.clear();
    touch.Disable();
}

void cDialSwitchBaseComponent::CollectTouchHandlers(GUI::cGUITouchHandlerList& list) { list.push_back(&touch); }

// The first press starts a free motion at key speed; a press during such a motion moves the target
// to the neighbour. While dragging or snapping, presses do nothing.
void cDialSwitchBaseComponent::Next()
{
    if (state == Idle)
        StartMotion(keySpeed);
    else if (state == MovingToTarget && selectedItem >= 0)
        StepTo(selectedItem + 1);
}

void cDialSwitchBaseComponent::Prev()
{
    if (state == Idle)
        StartMotion(-keySpeed);
    else if (state == MovingToTarget && selectedItem >= 0)
        StepTo(selectedItem - 1);
}

// Finds the slot nearest to the position on the ring, testing each slot also one lap ahead and one
// lap behind. With a lap of 10 and position 9.8, a slot at 0.3 is 0.5 away as 10.3, not 9.5.
// `candidate` receives that shifted coordinate and is left untouched when there are no slots, so
// callers set it beforehand.
Qd::s32 cDialSwitchBaseComponent::FindNearestSlot(float& candidate) const
{
    Qd::s32 best = -1;
    float bestDistance = 1000.0f;
    for (size_t i = 0; i < slots.size(); ++i) {
        const float base = slots[i].position;
        for (float c : {base, base + totalLength, base - totalLength}) {
            const float d = std::fabs(c - position);
            if (d < bestDistance) {
                bestDistance = d;
                best = static_cast<Qd::s32>(i);
                candidate = c;
            }
        }
    }
    return best;
}

void cDialSwitchBaseComponent::StartMotion(float velocity)
{
    float candidate = position;
    const Qd::s32 nearest = FindNearestSlot(candidate);
    selectedItem = nearest >= 0 ? slots[static_cast<size_t>(nearest)].item : -1;
    // The target starts at the current position and is not fixed; UpdateMotion then moves it to
    // the nearest slot as the dial travels.
    motion.position = motion.target = position;
    state = MovingToTarget;
    motion.speed = velocity;
    OnMotionBegin();
    OnTargetSet();
}

void cDialSwitchBaseComponent::StepTo(Qd::s32 index)
{
    // A new step is taken only once the last one has all but arrived. Written as a negation so
    // that a NaN distance also refuses.
    if (!(std::fabs(motion.target - motion.position) <= stepTolerance))
        return;
    const Qd::s32 count = GetItemCount();
    if (count <= 0 || selectedItem < 0 || selectedItem >= count)
        return;
    // Keeps the laps already contained in the target, so the step goes on from there. With centres
    // 1, 3 and 5 and a lap of 6, stepping on from the last item gives target 1 + 6 = 7: the dial
    // runs forward across the seam instead of back over all items.
    float offset = motion.target - GetItemExtent(selectedItem).centre;
    if (index < 0) {
        index = count - 1;
        offset -= totalLength;
    } else if (index >= count) {
        index = 0;
        offset += totalLength;
    }
    selectedItem = index;
    motion.target = GetItemExtent(index).centre + offset;
    // Stops UpdateMotion from pulling the target back to the item that is nearest at the moment.
    targetFixed = 1;
}

void cDialSwitchBaseComponent::BeginDrag()
{
    dragStart = position;
    state = Dragging;
    if (linked)
        linked->OnLinkedDragBegin();
    OnMotionBegin();
    lastDragValue = DragValue();
    DragTo(touch.valueX, touch.valueY);
}

// The position is worked out from `dragStart` each time, not added up, so a wrap in LayoutSlots
// during the drag does no harm. The touch value is a share of the area: 0.25 on an area 4 long
// moves the position back by 1.
void cDialSwitchBaseComponent::DragTo(float x, float y)
{
    const float d = axis == Vertical ? y : x;
    position = dragStart - d * AreaLength();
    ApplyPosition();
}

// Aims at the nearest slot, on the neighbouring lap if that is closer. UpdateMotion calls this
// every step of a motion without a fixed target, so the state test keeps OnTargetSet to the moment
// a snap begins.
void cDialSwitchBaseComponent::Snap()
{
    motion.position = position;
    float candidate = position;
    if (FindNearestSlot(candidate) >= 0)
        motion.target = candidate;
    else
        motion.target = position;
    if (state != Snapping && state != MovingToTarget) {
        state = Snapping;
        OnTargetSet();
    }
}

void cDialSwitchBaseComponent::UpdateMotion(float dt)
{
    GUI::guiStepScrollMotion(motion, dt);
    position = motion.position;
    // Laying out may shift the position, the motion and its target by the same laps, so the
    // distance tested below stays right.
    ApplyPosition();
    if (std::fabs(motion.position - motion.target) < 0.001f) {
        if (linked)
            linked->OnLinkedMotionEnd();
        state = Idle;
        targetFixed = 0;
        OnSettled();
    } else if (!targetFixed) {
        Snap();
    }
}

void cDialSwitchBaseComponent::AddSlot(Qd::s32 item, float offset, float pos)
{
    sSlot slot;
    slot.item = item;
    CreateItemVisual(slot, 0.0f);
    slots.push_back(slot);
    // Placed through the stored copy, since the local slot is gone after this call.
    PlaceItemVisual(slots.back(), offset, pos);
}

// Fills `into` with the items that overlap the stretch starting at `a` and `b` long, running on
// over the seam. With three items of size 2, a = 5 and b = 4, it gives item 2 at 5, then on the
// next lap item 0 at 7 and item 1 at 9. Zero or NaN lengths leave it empty, which also protects
// the division below.
void cDialSwitchBaseComponent::FillSlots(std::vector<sSlot>& into, float a, float b)
{
    into.clear();
    const Qd::s32 count = GetItemCount();
    if (count <= 0 || !(totalLength > 0) || !std::isfinite(a) || !std::isfinite(b))
        return;
    // Bounded: a window never needs more slots than its laps of items.
    const Qd::s32 maxSlots = count * (static_cast<Qd::s32>(b / totalLength) + 3);
    Qd::s32 j = 0;
    while (j < count) {
        const sExtent e = GetItemExtent(j);
        // Strictly greater, so an item that ends exactly at `a` is left out and does not repeat
        // the slot it adjoins.
        if (e.centre + e.size / 2 > a)
            break;
        ++j;
    }
    for (Qd::s32 lap = 0; static_cast<Qd::s32>(into.size()) < maxSlots; ++lap) {
        const float lapOffset = static_cast<float>(lap) * totalLength;
        for (; j < count && static_cast<Qd::s32>(into.size()) < maxSlots; ++j) {
            const sExtent e = GetItemExtent(j);
            if (!(a + b > lapOffset + e.centre - e.size / 2))
                return;
            sSlot slot;
            slot.item = j;
            CreateItemVisual(slot, lapOffset);
            into.push_back(slot);
        }
        j = 0;
    }
}

void cDialSwitchBaseComponent::LayoutSlots()
{
    const float W = windowLength, T = totalLength;
    if (T > 0 && std::isfinite(position)) {
        // Whole laps are removed in one go, and the two loops clear up what rounding leaves. With
        // a lap of 6, position 7 becomes 1 and -1 becomes 5. Motion position and target shift
        // along, so the remaining travel is unchanged.
        if (position < 0 || position > T) {
            const float laps = std::floor(position / T);
            const float shift = -laps * T;
            position += shift;
            motion.position += shift;
            motion.target += shift;
        }
        for (Qd::s32 i = 0; i < kMaxWrapLaps && position < 0; ++i) {
            position += T;
            motion.position += T;
            motion.target += T;
        }
        for (Qd::s32 i = 0; i < kMaxWrapLaps && position > T; ++i) {
            position -= T;
            motion.position -= T;
            motion.target -= T;
        }
    }
    // Start of the window on the ring. With a window of 4, a lap of 6 and position 1, it is -1 and
    // becomes 5, so the window spans 5 to 9 and slots can lie beyond one lap.
    float s = position - W / 2;
    if (s < 0)
        s += T;
    if (!slots.empty()) {
        Qd::s32 first = -1, last = -1;
        for (size_t i = 0; i < slots.size(); ++i) {
            const sSlot& sl = slots[i];
            if (sl.position + sl.size / 2 > s && sl.position - sl.size / 2 < s + W) {
                if (first < 0)
                    first = static_cast<Qd::s32>(i);
                last = static_cast<Qd::s32>(i);
            }
        }
        // No kept slot touches the window, as after a long jump, so everything is built afresh.
        if (first < 0) {
            ReleaseAllItemVisuals(false);
            FillSlots(slots, s, W);
        } else {
            // Slots outside `first` to `last` are released by index while they are still in the
            // vector, the tail before the head, so the indices stay valid. Visible slots keep
            // their visuals.
            for (Qd::s32 i = static_cast<Qd::s32>(slots.size()) - 1; i > last; --i)
                ReleaseItemVisual(i);
            slots.resize(static_cast<size_t>(last) + 1);
            for (Qd::s32 i = first - 1; i >= 0; --i)
                ReleaseItemVisual(i);
            slots.erase(slots.begin(), slots.begin() + first);
            const float frontStart = slots.front().position - slots.front().size / 2;
            if (frontStart > s) {
                // The items before the first slot, found by whole laps below it.
                FillSlots(scratch, s, frontStart - s);
                slots.insert(slots.begin(), scratch.begin(), scratch.end());
            }
            const float backEnd = slots.back().position + slots.back().size / 2;
            if (backEnd < s + W) {
                FillSlots(scratch, backEnd, s + W - backEnd);
                slots.insert(slots.end(), scratch.begin(), scratch.end());
            }
        }
    } else {
        ReleaseAllItemVisuals(false);
        FillSlots(slots, s, W);
    }
    for (sSlot& sl : slots)
        PlaceItemVisual(sl, sl.position - s - W / 2, position);
}

void cDialSwitchBaseComponent::Update(float dt)
{
    switch (state) {
    case Idle:
        if (HasDragTouch() && touch.dragging && !dragLocked)
            BeginDrag();
        return;
    case Dragging:
        if (!HasDragTouch()) {
            // The speed of the last dragging update is kept, so the snap starts with the movement
            // of the finger.
            Snap();
            return;
        }
        DragTo(touch.valueX, touch.valueY);
        // Negative because the position runs against the drag, as in DragTo. A drag value going
        // from 0.1 to 0.15 in 0.02 s over a window of 4 gives -10. A zero time step gives 0
        // instead of a division by zero.
        motion.speed = dt > 0 ? -(DragValue() - lastDragValue) * windowLength / dt : 0.0f;
        lastDragValue = DragValue();
        return;
    case CustomMotion: StepCustomMotion(dt); return;
    default:
        // A finger that holds without dragging yet meets neither branch, so the dial stands still
        // under it. With dragging locked the motion runs on regardless.
        if (dragLocked || !HasDragTouch())
            UpdateMotion(dt);
        else if (touch.dragging)
            BeginDrag();
        return;
    }
}

void cDialSwitchBaseComponent::OnGestureEnd(const GUI::sGUIDragEvent& e)
{
    if (state == Gesture && e.touchId == touch.capturedTouch) {
        Snap();
        e.flags |= GUI::sGUIDragEvent::Claimed;
    }
}

void cDialSwitchBaseComponent::OnDrag(const GUI::sGUIDragEvent& e)
{
    // An event that another handler has claimed, or that belongs to a touch not captured here, is
    // ignored.
    if (e.touchId != touch.capturedTouch || (e.flags & GUI::sGUIDragEvent::Claimed))
        return;
    if ((e.kind == GUI::sGUIDragEvent::HorizontalSwipeEnded && axis != Vertical) ||
        (e.kind == GUI::sGUIDragEvent::VerticalSwipeEnded && axis != Horizontal)) {
        OnGestureEnd(e);
        return;
    }
    if (e.kind == GUI::sGUIDragEvent::Wheel && axis == Vertical) {
        e.flags |= GUI::sGUIDragEvent::Claimed;
        float candidate = position;
        const Qd::s32 nearest = FindNearestSlot(candidate);
        selectedItem = nearest >= 0 ? slots[static_cast<size_t>(nearest)].item : -1;
        // Like StartMotion, but with a speed that follows the wheel's amount and sign, and taken
        // up from any state.
        motion.position = motion.target = position;
        state = MovingToTarget;
        motion.speed = keySpeed * 2 * e.dy;
        OnMotionBegin();
        OnTargetSet();
    }
}

// ---- Text items.

cClassRTIBase* cDialSwitchComponent::GetStaticClassRTI() { return &g_textDialRti; }
cClassRTIBase* cDialSwitchComponent::GetClassRTI() const { return &g_textDialRti; }

cDialSwitchComponent::cDialSwitchComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                           Qd::s32 id)
    : cDialSwitchBaseComponent(group, movie, path, id)
{
    axis = Horizontal;
}

// Only stores the id; size, centre and lap length are set by the next MeasureItems, so items
// should be in place before Activate. The length is checked before the copy into the fixed buffer,
// and an empty id is accepted.
bool cDialSwitchComponent::AddItem(Qd::PureString textId)
{
    if (textId.length < 0 || textId.length > kMaxTextId) {
        guiLog("a dial item's text id of " + std::to_string(textId.length) + " bytes is over the 32 it holds; refused");
        return false;
    }
    sItem item;
    item.textIdLength = textId.length;
    if (textId.length > 0)
        std::memcpy(item.textId, textId.data, static_cast<size_t>(textId.length));
    items.push_back(item);
    return true;
}

void cDialSwitchComponent::BindNodes()
{
    cDialSwitchBaseComponent::BindNodes();
    if (cGUIQDMovieNode* n = owner.FindChild(Qd::qdStringFromText("Sample")))
        sample.Bind(owner.movie.Get(), n);
    else
        sample.Unbind();
}

Qd::PureUcs2 cDialSwitchComponent::ItemText(const sItem& item)
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (!h)
        return Qd::PureUcs2();
    return h->GetText(Qd::PureString(item.textId, item.textIdLength)).view();
}

static cGUIQDTextNode* sampleNode(const cGUIQDMovieNodeOwner& o)
{
    return o.node && o.node->kind == cGUIQDMovieNode::kTextKind ? static_cast<cGUIQDTextNode*>(o.node) : nullptr;
}

// Places the items end to end, using the hidden sample node for font and size. Without a size of
// its own the sample takes the font's design size. Text widths of 1.8 and 0.8 become sizes 2 and
// 1, with centres 1 and 2.5 and a lap of 3.
void cDialSwitchComponent::MeasureItems()
{
    sample.Hide();
    cGUIQDTextNode* s = sampleNode(sample);
    GUI::cGUIBasicFont* font = s ? s->GetFont() : nullptr;
    const float size = s && s->FontSize > 0 ? s->FontSize : (font ? font->designSize : 0.0f);
    float at = 0;
    for (sItem& item : items) {
        // One layout object is shared, so each text must be measured before the next is laid out.
        cGUITextLayout& layout = guiSharedLayout();
        guiLayoutText(layout, ItemText(item), font, size, kMeasureWidth, 1.0f);
        cGUIMeasuredRect m;
        guiMeasureLayout(m, layout);
        item.size = m.width + 0.2f;
        item.centre = at + item.size / 2;
        at += item.size;
    }
    totalLength = at;
}

cDialSwitchBaseComponent::sExtent cDialSwitchComponent::GetItemExtent(Qd::s32 index)
{
    // An index outside the list gives a default extent instead of reading past the items.
    if (index < 0 || index >= GetItemCount())
        return {};
    const sItem& item = items[static_cast<size_t>(index)];
    return {item.centre, item.size};
}

void cDialSwitchComponent::CreateItemVisual(sSlot& slot, float lapOffset)
{
    const sExtent e = GetItemExtent(slot.item);
    // Size and position are set before any early return, so a slot without a visual still counts
    // in the layout.
    slot.size = e.size;
    slot.position = e.centre + lapOffset;
    slot.visual = nullptr;
    cGUIQDTextNode* s = sampleNode(sample);
    Qd::Fp::Transformable_MaxRectangle* plane = GUI::guiNodeRectangle(area.node);
    if (!s || !plane || slot.item < 0 || slot.item >= GetItemCount())
        return;
    cRenderableTextObject* t = GUI::guiInstance().Resources().GetTextObject(s->MaterialIndex, s->Large);
    if (!t)
        return;
    GUI::cGUIBasicFont* font = s->GetFont();
    const float size = s->FontSize > 0 ? s->FontSize : (font ? font->designSize : 0.0f);
    t->boxWidth = slot.size;
    t->boxHeight = plane->length;
    t->offsetX = 0;
    // Half the plane's length puts the text box in the middle across the dial.
    t->offsetY = plane->length / 2;
    t->Bind(s->textObject ? s->textObject->Material() : nullptr, font, plane, plane->width, plane->length, size, false);
    t->SetText(ItemText(items[static_cast<size_t>(slot.item)]), kGuiAlignCentre, kGuiAlignCentre);
    t->AddToRenderList(owner.movie ? owner.movie->renderList : nullptr);
    t->SetVisible(true);
    slot.visual = t;
}

void cDialSwitchComponent::PlaceItemVisual(sSlot& slot, float offset, float pos)
{
    auto* t = static_cast<cRenderableTextObject*>(slot.visual);
    Qd::Fp::Transformable_MaxRectangle* plane = GUI::guiNodeRectangle(area.node);
    if (!t || !plane)
        return;
    // `offset` is the item's centre, while the text object wants its left edge.
    t->offsetX = offset - slot.size / 2;
    const float alpha = std::fabs(pos - slot.position) < slot.size / 2 ? 1.0f : 0.5f;
    if (t->GetAlpha() != alpha)
        t->SetAlpha(alpha);
    t->UpdateTransform(plane->getWorldMatrix());
}

// Each text object leaves the render list before it is cleared, and its pointer is nulled so that
// a second call does nothing. The slots themselves stay; the caller clears or refills them.
void cDialSwitchComponent::ReleaseAllItemVisuals(bool)
{
    for (sSlot& slot : slots) {
        if (auto* t = static_cast<cRenderableTextObject*>(slot.visual)) {
            t->RemoveFromRenderList(owner.movie ? owner.movie->renderList : nullptr);
            t->Clear();
        }
        slot.visual = nullptr;
    }
}

void cDialSwitchComponent::Update(float dt)
{
    cDialSwitchBaseComponent::Update(dt);
    Qd::Fp::Transformable_MaxRectangle* plane = GUI::guiNodeRectangle(area.node);
    if (!plane)
        return;
    // An idle dial does not lay out its slots, so the transforms are renewed here for the texts to
    // follow an area that moves.
    for (sSlot& slot : slots)
        if (auto* t = static_cast<cRenderableTextObject*>(slot.visual))
            t->UpdateTransform(plane->getWorldMatrix());
}
