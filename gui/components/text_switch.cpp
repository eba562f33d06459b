/*
 * Lays words end to end in one row, draws those that fall in a window as pooled text objects, and
 * keeps the word under a reading point as the current one. Entries are added first; Rebuild then
 * measures them and places the row, so changed entries need another Rebuild. Movement is held in
 * position: MoveTo sets a target for it, StepCustomMotion derives it from a linked switch, and
 * ApplyPosition turns it into slots, whose placing also updates current. Measuring, drawing and
 * tap testing share one row coordinate, in which a mirrored word is stored by its right edge
 * instead of its left.
 */
#include "gui/components/text_switch.h"

#include "engine/scene/transformable.h"
#include "gui/components/chooser.h"
#include "gui/components/nav_sounds.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/resources.h"
#include "gui/framework/text_layout.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"

#include <cmath>
#include <cstring>

namespace {

// The switch bases' own names come with their registrations; until then
// their static lookups answer the basic component's.
void registerTextSwitch(tClassRTI& rti)
{
    rti.AddParent(cLinearSwitchBaseComponent::GetStaticClassRTI());
    rti.AddParent(cDialSwitchBaseComponent::GetStaticClassRTI());
    rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
    // The touch handler is a member, not a base, so the interface needs a function that turns the
    // switch's address into that of touch.
    cClassRTIBase::AddInterface(&rti, {GUI::cGUITouchInputHandler::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           auto* s = static_cast<cMETROTextSwitch*>(o);
                                           return cRTIObjectRef{static_cast<GUI::cGUITouchInputHandler*>(&s->touch),
                                                                GUI::cGUITouchInputHandler::GetStaticClassRTI()};
                                       }});
}

tClassRTI g_textSwitchRti("cMETROTextSwitch", &registerTextSwitch, &rtiCreate<cMETROTextSwitch>,
                          &rtiDestroy<cMETROTextSwitch>);

constexpr float kMeasureBox = 100.0f;

// A child counts only when the search started at it returns the child itself, so a node of that
// name deeper down is not taken.
cGUIQDMovieNode* directChild(cGUIQDMovieNode* parent, const char* name)
{
    if (!parent)
        return nullptr;
    const Qd::PureString n = Qd::qdStringFromText(name);
    for (cGUIQDMovieNode* c : parent->children)
        if (c && c->FindNode(n) == c)
            return c;
    return nullptr;
}

} // namespace

cClassRTIBase* cMETROTextSwitch::GetStaticClassRTI() { return &g_textSwitchRti; }
cClassRTIBase* cMETROTextSwitch::GetClassRTI() const { return &g_textSwitchRti; }

cMETROTextSwitch::cMETROTextSwitch()
{
    axis = Horizontal;
    dragLocked = 1;
    motion.maxSpeed = 15.0f;
    motion.acceleration = 50.0f;
    motion.deceleration = 50.0f;
}

// The offset changes sign with the direction because ApplyPosition subtracts it either way: with
// 0.5 the window starts at position - 0.5, and mirrored it ends at position + 0.5.
cMETROTextSwitch::cMETROTextSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                   Qd::s32 id, bool mirror, float offset)
    : cLinearSwitchBaseComponent(group, movie, path, id), mirrored(mirror ? 1 : 0),
      readingOffset(mirror ? -offset : offset)
{
    axis = Horizontal;
    dragLocked = 1;
    motion.maxSpeed = 15.0f;
    motion.acceleration = 50.0f;
    motion.deceleration = 50.0f;
}

// The texts go back here because a virtual call made from a base destructor would no longer reach
// this class's release.
cMETROTextSwitch::~cMETROTextSwitch() { ReleaseAllItemVisuals(true); }

// The reference lasts until the next addition, which may move the whole vector.
cMETROTextSwitch::sEntry& cMETROTextSwitch::NewEntry()
{
    entries.emplace_back();
    return entries.back();
}

cMETROTextSwitch::sEntry& cMETROTextSwitch::AddEntryTextId(Qd::PureString id, Qd::s32 value)
{
    sEntry& e = NewEntry();
    // A negative length counts as 0. No terminating zero is stored, so readers must go by
    // idLength; an empty id leaves it 0 and EntryText falls back to the plain text.
    const Qd::s32 n = id.length < sEntry::kIdCapacity ? (id.length > 0 ? id.length : 0) : sEntry::kIdCapacity;
    if (n > 0)
        std::memcpy(e.id, id.data, static_cast<size_t>(n));
    e.idLength = n;
    e.value = value;
    return e;
}

cMETROTextSwitch::sEntry& cMETROTextSwitch::AddEntryText(Qd::PureUcs2 text, Qd::s32 value)
{
    sEntry& e = NewEntry();
    const Qd::s32 n = text.length < sEntry::kTextCapacity ? (text.length > 0 ? text.length : 0) : sEntry::kTextCapacity;
    for (Qd::s32 i = 0; i < n; ++i)
        e.text[i] = text.data[i];
    e.textLength = n;
    e.value = value;
    return e;
}

// The slots still hold item numbers of the old list until Rebuild clears them.
void cMETROTextSwitch::ClearEntries()
{
    entries.clear();
    current = -1;
}

// With duplicate values the first entry wins.
Qd::s32 cMETROTextSwitch::FindValue(Qd::s32 value) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].value == value)
            return static_cast<Qd::s32>(i);
    return -1;
}

Qd::s32 cMETROTextSwitch::GetItemValue(Qd::s32 index)
{
    return index >= 0 && index < GetItemCount() ? entries[static_cast<size_t>(index)].value : -1;
}

// The position given is the edge the reading point rests on, the word's left one or, mirrored, its
// right one, not its middle.
cDialSwitchBaseComponent::sExtent cMETROTextSwitch::GetItemExtent(Qd::s32 index)
{
    if (index < 0 || index >= GetItemCount())
        return {};
    return {entries[static_cast<size_t>(index)].position, entries[static_cast<size_t>(index)].width};
}

// For plain text the view points into the entry itself, so it must not be kept across a change to
// entries.
Qd::PureUcs2 cMETROTextSwitch::EntryText(const sEntry& e) const
{
    if (e.idLength > 0)
        return guiLookUpText(Qd::PureString(e.id, e.idLength)).view();
    return Qd::PureUcs2(e.text, e.textLength);
}

float cMETROTextSwitch::AreaWidth() const
{
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(area.node);
    return r ? r->width : 0.0f;
}

float cMETROTextSwitch::AreaHeight() const
{
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(area.node);
    return r ? r->length : 0.0f;
}

void cMETROTextSwitch::BindNodes()
{
    cLinearSwitchBaseComponent::BindNodes();
    if (cGUIQDMovieNode* c = directChild(owner.node, "Sample"))
        sample.Bind(Movie(), c);
    else
        sample.Unbind();
    // The node stays hidden until Activate shows it.
    if (owner.node) {
        owner.node->flags |= cGUIQDMovieNode::kConfigHidden;
        owner.Hide();
    }
}

// Gives each word its place in the row. Measured widths 1.0 and 2.0 become 1.3 and 2.3 with the
// pad, at positions 0 and 1.3. Mirrored in a window 5 long the row starts at 5 and the positions
// are the right edges 6.3 and 8.6; totalLength then includes those 5.
void cMETROTextSwitch::MeasureItems()
{
    const float W = windowLength;
    float r = mirrored ? W : 0.0f;
    totalLength = r;
    sample.Hide();
    auto* node = dynamic_cast<cGUIQDTextNode*>(sample.node);
    GUI::cGUIBasicFont* font = node ? node->GetFont() : nullptr;
    const float size = node && node->FontSize > 0.0f ? node->FontSize : 16.0f;
    for (sEntry& e : entries) {
        // The layout is shared, so the width has to be read out before the next word is laid out.
        cGUITextLayout& layout = guiSharedLayout();
        guiLayoutText(layout, EntryText(e), font, size, kMeasureBox, 1.0f);
        cGUIMeasuredRect m;
        guiMeasureLayout(m, layout);
        e.width = m.width + kWidthPad;
        e.position = mirrored ? r + e.width : r;
        r += e.width;
        totalLength += e.width;
    }
    // Targets run from the first word's position to the last one's, and the position may overrun
    // them by half a word: the widths 1.3 and 2.3 give targets 0 to 1.3 and limits -0.65 to 2.45.
    if (!entries.empty()) {
        targetMin = entries.front().position;
        positionMin = targetMin - entries.front().width / 2;
        targetMax = entries.back().position;
        positionMax = targetMax + entries.back().width / 2;
        firstIndex = 0;
        // The index is a signed byte, so it stops at 127 however many entries there are.
        lastIndex = static_cast<Qd::s8>(entries.size() > 127 ? 127 : entries.size() - 1);
    }
    needsStartPosition = 0;
    // A pending index is used once, for the start position; out of range, it gives way to the
    // first entry.
    if (pending >= 0 && pending < GetItemCount())
        position = entries[static_cast<size_t>(pending)].position;
    else if (!entries.empty())
        position = entries.front().position;
    pending = -1;
}

// Tells whether the present slots still cover the window from s to s + W, so that they need only
// be moved. With W = 4 and words 1.5 wide, s = 0 makes slots 0 to 2, ending at 4.5. They serve at
// s = 0.4, but at 0.6 the window reaches 4.6 and word 3 must be added.
bool cMETROTextSwitch::ReuseSlots(float s) const
{
    if (slots.empty())
        return false;
    const float W = windowLength;
    const sSlot& first = slots.front();
    const sSlot& last = slots.back();
    auto start = [&](const sSlot& sl) { return mirrored ? sl.position - sl.size : sl.position; };
    auto end = [&](const sSlot& sl) { return mirrored ? sl.position : sl.position + sl.size; };
    const bool firstCovers = (start(first) <= s || first.item == 0) && end(first) > s;
    const bool lastCovers = start(last) <= s + W && (end(last) > s + W || last.item == static_cast<Qd::s32>(entries.size()) - 1);
    return firstCovers && lastCovers;
}

// Mirrored, totalLength starts at W, which is taken off before the row is compared with the
// window. The value returned makes s in ApplyPosition come out as 0, or as W when mirrored, which
// is where the row starts.
float cMETROTextSwitch::DrawnPosition() const
{
    const float W = windowLength;
    if (!wholeRow || entries.empty() || !(totalLength - (mirrored ? W : 0.0f) <= W))
        return position;
    // The row's start (0, or the window's length mirrored) at the window's.
    return readingOffset + (mirrored ? 2.0f * W : 0.0f);
}

void cMETROTextSwitch::ApplyPosition()
{
    const float p = position, W = windowLength, o = readingOffset;
    // The window's left edge in row coordinates. It comes from the drawn position, while p stays
    // the real one, so a resting whole row still changes its current word.
    const float s = DrawnPosition() - o - (mirrored ? W : 0.0f);
    if (ReuseSlots(s)) {
        for (sSlot& sl : slots)
            PlaceItemVisual(sl, sl.position - s - o - W / 2, p);
        return;
    }
    ReleaseAllItemVisuals(false);
    slots.clear();
    const Qd::s32 n = GetItemCount();
    Qd::s32 i = 0;
    // Skips the words that end at or before the window's left edge; the next loop stops at the
    // first one starting at or past its right edge.
    for (; i < n; ++i) {
        const sEntry& e = entries[static_cast<size_t>(i)];
        const float end = mirrored ? e.position : e.position + e.width;
        if (end > s)
            break;
    }
    for (; i < n; ++i) {
        const sEntry& e = entries[static_cast<size_t>(i)];
        const float start = mirrored ? e.position - e.width : e.position;
        if (!(start < s + W))
            break;
        AddSlot(i, e.position - s - o - W / 2, p);
    }
}

void cMETROTextSwitch::CreateItemVisual(sSlot& slot, float lapOffset)
{
    const sEntry& e = entries[static_cast<size_t>(slot.item)];
    // Place and size are set before the early returns below, so coverage, current word and tap
    // tests work even for a slot without a text object.
    slot.position = e.position + lapOffset;
    slot.size = e.width;
    auto* node = dynamic_cast<cGUIQDTextNode*>(sample.node);
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(area.node);
    cGUIResourceSet* set = Movie() ? Movie()->resources : nullptr;
    if (!node || !r || !set)
        return;
    cGUIQDTextNodeParts parts;
    node->GetTextNodeParts(parts);
    cRenderableTextObject* t = set->GetTextObject(node->MaterialIndex, node->Large);
    if (!t)
        return;
    // Must match the size used in MeasureItems, fallback included, or the word would not fit its
    // measured width.
    const float size = node->FontSize > 0.0f ? node->FontSize : 16.0f;
    t->offsetX = -r->width / 2;
    t->offsetY = r->length / 2;
    // The box includes the pad and the text is centred in it, so a word measured at 1.0 gets 0.15
    // free on each side.
    t->boxWidth = e.width;
    t->boxHeight = r->length;
    t->Bind(parts.material ? parts.material : set->TextMaterial(node->MaterialIndex), node->GetFont(), r, e.width,
            r->length, size, node->CorrectPixels);
    t->SetText(EntryText(e), kGuiAlignCentre, kGuiAlignCentre);
    t->AddToRenderList(Movie()->renderList);
    t->SetVisible(true);
    slot.visual = t;
}

// Places one word and makes it current when the reading point is inside it. The offset belongs to
// the drawn row, p to the real position. When no word is hit, current keeps its last value.
void cMETROTextSwitch::PlaceItemVisual(sSlot& slot, float offset, float p)
{
    cRenderableTextObject* t = Visual(slot);
    const float aw = AreaWidth();
    float c;
    if (!mirrored) {
        if (t)
            t->offsetX = offset + kInset * aw;
        // At rest p equals the word's edge; the 0.05 moves the test point inside, so c is 0.05 and
        // the strict test below passes. Mirrored, c is the size less 0.05.
        c = p + 0.05f - slot.position;
    } else {
        const GUI::cGUIOrientation orientation = GUI::guiInstance().Orientation();
        // True when exactly one of the two is turned; if both are, the normal inset holds.
        const bool oneTurned = (orientation.display != 0) != (orientation.user != 0);
        const float k = oneTurned ? kInsetRotated : kInset;
        if (t)
            t->offsetX = offset - slot.size - k * aw;
        c = p - 0.05f - slot.position + slot.size;
    }
    if (Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(area.node); t && r)
        t->UpdateTransform(r->getWorldMatrix());
    // The window is the "Area": texts are drawn unclipped, so a word whose
    // middle lies outside it is not drawn at all.
    if (t) {
        // offsetX is the left edge counted from the area's middle: -2.5 with size 1.4 gives a
        // middle of -1.8, inside an area 4 wide. An area without width hides every word.
        const float middle = t->offsetX + slot.size / 2;
        const bool inside = aw > 0.0f && middle > -aw / 2 && middle < aw / 2;
        if (t->IsVisible() != inside)
            t->SetVisible(inside);
    }
    const bool under = c > 0.0f && c < slot.size;
    if (under)
        current = slot.item;
    // A word away from the reading point is drawn half through.
    const float alpha = under ? 1.0f : kDimmedAlpha;
    if (t && t->GetAlpha() != alpha)
        t->SetAlpha(alpha);
}

// The index counts slots, not entries. The slot itself stays in the list, so callers clear slots
// afterwards.
void cMETROTextSwitch::ReleaseItemVisual(Qd::s32 index)
{
    if (index < 0 || index >= static_cast<Qd::s32>(slots.size()))
        return;
    sSlot& sl = slots[static_cast<size_t>(index)];
    if (cRenderableTextObject* t = Visual(sl)) {
        t->RemoveFromRenderList(Movie() ? Movie()->renderList : nullptr);
        // Back to the pool as it came from it.
        t->SetVisible(true);
        t->Clear();
    }
    sl.visual = nullptr;
}

void cMETROTextSwitch::ReleaseAllItemVisuals(bool)
{
    for (Qd::s32 i = 0; i < static_cast<Qd::s32>(slots.size()); ++i)
        ReleaseItemVisual(i);
}

// Releasing comes before clearing, which would lose the pointers to the text objects. The empty
// list then keeps ApplyPosition from reusing slots with old positions.
void cMETROTextSwitch::Rebuild()
{
    ReleaseAllItemVisuals(true);
    slots.clear();
    MeasureItems();
    ApplyPosition();
}

// The index must be valid: SelectEntry checks it, and OnDrag takes it from a slot. The linked
// switch is told first, by the same call that puts this one into CustomMotion.
void cMETROTextSwitch::MoveTo(Qd::s32 index)
{
    if (linked)
        linked->OnLinkedDragBegin();
    OnMotionBegin();
    motion.position = position;
    motion.target = entries[static_cast<size_t>(index)].position;
    targetFixed = 1;
    state = MovingToTarget;
}

void cMETROTextSwitch::SelectEntry(Qd::s32 index)
{
    if (state != Idle || index < 0 || index >= GetItemCount())
        return;
    MoveTo(index);
}

void cMETROTextSwitch::Activate()
{
    owner.Show();
    cLinearSwitchBaseComponent::Activate();
}

void cMETROTextSwitch::Update(float dt)
{
    cLinearSwitchBaseComponent::Update(dt);
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(area.node);
    if (!r)
        return;
    // Placing sets the matrix only when the row is applied; repeating it here lets a resting row
    // follow an area that moves.
    for (const sSlot& sl : slots)
        if (cRenderableTextObject* t = Visual(sl))
            t->UpdateTransform(r->getWorldMatrix());
}

// Entries and position are kept; the slots are dropped, so the next ApplyPosition builds them
// anew.
void cMETROTextSwitch::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active | Busy | Focused);
    ReleaseAllItemVisuals(true);
    slots.clear();
    touch.Disable();
    owner.Hide();
}

// Follows the linked switch while it moves. Entries are matched by value, so the two lists may be
// ordered differently. If a step finds no match, the row stays where it is.
void cMETROTextSwitch::StepCustomMotion(float)
{
    cDialSwitchBaseComponent* m = linked;
    if (!m)
        return;
    const Qd::s32 a = m->GetCurrentIndex();
    if (a == -1)
        return;
    const Qd::s32 i = FindValue(m->GetItemValue(a));
    if (i < 0)
        return;
    const sExtent ext = m->GetItemExtent(a);
    if (!(ext.size != 0.0f))
        return;
    // The master's distance from its item's centre, in item sizes: 0 at the centre, 0.5 at the
    // edge.
    const float f = (m->position - ext.centre) / ext.size;
    const Qd::s32 n = GetItemCount();
    const sEntry& e = entries[static_cast<size_t>(i)];
    float p;
    // The step is scaled by the word being crossed. With A at 0, 2 wide, and B at 2, f = 0.5 on A
    // gives 1 and f = -0.5 on B gives 0 + 0.5 * 2 = 1, so the row does not jump when the master's
    // index changes between equal items.
    if (!mirrored) {
        if (f < 0.0f && i > 0) {
            const sEntry& before = entries[static_cast<size_t>(i - 1)];
            p = before.position + (f + 1.0f) * before.width;
        } else {
            p = e.position + f * e.width;
        }
    } else {
        // Positions are right edges here, so it is the step forward that crosses the next word's
        // width.
        if (f >= 0.0f && i < n - 1) {
            const sEntry& after = entries[static_cast<size_t>(i + 1)];
            p = after.position - (1.0f - f) * after.width;
        } else {
            p = e.position + f * e.width;
        }
    }
    if (!std::isfinite(p))
        return;
    position = p;
    ApplyPosition();
}

void cMETROTextSwitch::OnDrag(const GUI::sGUIDragEvent& event)
{
    if ((event.kind != GUI::sGUIDragEvent::Tap && event.kind != GUI::sGUIDragEvent::DragEnded) ||
        (event.flags & GUI::sGUIDragEvent::Claimed))
        return;
    // An event with id -1 names no touch and is accepted while one is captured.
    const bool ours = event.touchId == touch.capturedTouch || (event.touchId == -1 && touch.capturedTouch != -1);
    if (!ours || !area.node)
        return;
    // Claimed before the hit test, so a tap that misses every word is used up too.
    event.flags |= GUI::sGUIDragEvent::Claimed;
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(area.node);
    if (!r)
        return;
    float x = 0, y = 0, t = 0;
    if (!GUI::guiRayToRectanglePlane(r, event.origin, event.direction, x, y, t))
        return;
    const float l = r->width, W = windowLength, p = DrawnPosition();
    // Undoes the placing to get a row coordinate. Unmirrored, with p = 2 and an area and window 4
    // wide, the word at 2 is drawn from x = -1.88, and 2 - 1.88 + 2 - 0.12 gives 2 again.
    const float h = mirrored ? p + x - W + l / 2 + kInset * l : p + x + l / 2 - kInset * l;
    for (const sSlot& sl : slots) {
        const bool inside = mirrored ? (sl.position - sl.size <= h && h <= sl.position)
                                     : (sl.position <= h && h <= sl.position + sl.size);
        if (!inside)
            continue;
        // A tap on the current word starts no move and plays no sound.
        if (sl.item == current)
            return;
        MoveTo(sl.item);
        GUI::guiPlayComponentSound(GUI::kSoundNavigateWord);
        return;
    }
}
