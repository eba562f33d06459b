/*
 * Lays a list of tables out as a strip of equal cells with blanks at both ends, and moves a small
 * pool of icon visuals over it as the position changes. MeasureItems builds the entries and the
 * position limits. The switch base then asks for visuals through CreateItemVisual and positions
 * them through PlaceItemVisual, which hands the entry under the position to SelectEntry. Entries,
 * pool visuals and the base's slots refer to each other by entry index, so a rebuilt list needs
 * its visuals placed again. The refresh and touchScrolling flags decide whether SelectEntry
 * repeats, accepts or ignores a selection.
 */
#include "gui/components/carousel.h"

#include "gui/components/collection_grid.h"
#include "gui/components/nav_sounds.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_literal.h"
#include "table/catalogue/table_catalogue.h"

#include <cmath>
#include <string>

namespace {

// The object must really be a C: the void pointer is cast back to it without a check, and the
// result points at its touch member, so it is valid only as long as the component lives.
template <class C> cRTIObjectRef castToTouch(void* object, cClassRTIBase*)
{
    return cRTIObjectRef{static_cast<GUI::cGUITouchInputHandler*>(&static_cast<C*>(object)->touch),
                         GUI::cGUITouchInputHandler::GetStaticClassRTI()};
}
template <class C> cRTIObjectRef castToAutoNav(void* object, cClassRTIBase*)
{
    return cRTIObjectRef{static_cast<cTEVAutoNavInterfaceBase*>(&static_cast<C*>(object)->autoNav),
                         cTEVAutoNavInterfaceBase::GetStaticClassRTI()};
}

void registerCarousel(tClassRTI& rti)
{
    using C = cTableSwitchComponent;
    // These two bases are looked up by name, and the lookup may give null, which is why the list
    // is swept at the end.
    rti.AddParent(cClassRTIBase::FindClass(Qd::qdStringFromText("cLinearSwitchBaseComponent")));
    rti.AddParent(cClassRTIBase::FindClass(Qd::qdStringFromText("cDialSwitchBaseComponent")));
    rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
    cClassRTIBase::AddInterface(&rti, {GUI::cGUITouchInputHandler::GetStaticClassRTI(), &castToTouch<C>});
    cClassRTIBase::AddInterface(&rti, {cTEVAutoNavInterfaceBase::GetStaticClassRTI(), &castToAutoNav<C>});
    // Parents not registered (yet) leave no hole in the list.
    std::erase(rti.parents, nullptr);
}

tClassRTI g_carouselRti("cTableSwitchComponent", &registerCarousel, &rtiCreate<cTableSwitchComponent>,
                        &rtiDestroy<cTableSwitchComponent>);

using GUI::text;

void show(cGUIQDMovieNodeOwner& o, bool on)
{
    if (!o.node)
        return;
    if (on)
        o.Show();
    else
        o.Hide();
}

// Puts a clip in its finished state without playing it. A node without a player or animation, or
// an animation without that clip, is left as it is.
void jumpToEnd(const cGUIQDMovieNodeOwner& o, const char* clip)
{
    cGUIAnimClipPlayer* p = o.GetClipPlayer();
    const Qd::s32 c = p && p->animation ? qdFindAnimationClip(*p->animation, text(clip)) : -1;
    if (c >= 0)
        p->FinishClip(c);
}

// Only the target clip has to exist. A missing source clip is passed on as a negative index.
void switchClip(const cGUIQDMovieNodeOwner& o, const char* to, const char* from)
{
    cGUIAnimClipPlayer* p = o.GetClipPlayer();
    if (!p || !p->animation)
        return;
    const Qd::s32 t = qdFindAnimationClip(*p->animation, text(to));
    const Qd::s32 f = qdFindAnimationClip(*p->animation, text(from));
    if (t >= 0)
        p->SwitchClip(t, f);
}

// The kind check is what makes the cast valid; any other node measures 0, which callers treat as
// having no size.
float rectangleExtent(const cGUIQDMovieNodeOwner& o, bool width)
{
    if (!o.node || o.node->kind != cGUIQDMovieNode::kRectangleAreaKind)
        return 0.0f;
    auto* r = static_cast<cGUIQDRectangleAreaNode*>(o.node);
    return width ? r->Width() : r->Height();
}

} // namespace

cClassRTIBase* cTableSwitchComponent::GetStaticClassRTI() { return &g_carouselRti; }
cClassRTIBase* cTableSwitchComponent::GetClassRTI() const { return &g_carouselRti; }

cTableSwitchComponent::cTableSwitchComponent()
{
    axis = configuredAxis = Horizontal;
    keySpeed = 15.0f;
    motion.maxSpeed = 15.0f;
    motion.acceleration = motion.deceleration = 50.0f;
    flags |= PressSound;
}

// The context pointer is only stored and handed back to the callback, so it must stay valid for as
// long as items can be measured.
cTableSwitchComponent::cTableSwitchComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                             Qd::s32 componentId, Qd::s32 axisIn, Qd::u8 mode, void* ctx,
                                             EntryCallback cb)
    : cLinearSwitchBaseComponent(group, movie, path, componentId), listingMode(mode), context(ctx), callback(cb),
      configuredAxis(axisIn)
{
    axis = axisIn;
    keySpeed = 15.0f;
    motion.maxSpeed = 15.0f;
    motion.acceleration = motion.deceleration = 50.0f;
    flags |= PressSound;
}

// The plane may still point at iconTexture, which dies with this visual. The pointer is cleared
// only if it is this visual's own, so a texture set by someone else stays.
cTableSwitchComponent::Visual::~Visual()
{
    auto* p = icon.node && icon.node->kind == cGUIQDMovieNode::kPlaneKind ? static_cast<cGUIQDPlaneNode*>(icon.node)
                                                                         : nullptr;
    if (p && p->givenTexture == &iconTexture)
        p->givenTexture = nullptr;
}

cTableSwitchComponent::~cTableSwitchComponent()
{
    for (Visual* v : visuals)
        delete v;
}

Qd::Fp::Transformable_MaxRectangle* cTableSwitchComponent::AutoNavRectangle()
{
    if (!area.node || area.node->kind != cGUIQDMovieNode::kRectangleAreaKind)
        return nullptr;
    return static_cast<cGUIQDRectangleAreaNode*>(area.node)->rectangle;
}

// Rebuilds the pool from the model children of "Icons". The component owns the visuals through raw
// pointers, so the old ones are deleted first and no Visual pointer may be kept across this call.
void cTableSwitchComponent::BindNodes()
{
    cDialSwitchBaseComponent::BindNodes();
    for (Visual* v : visuals)
        delete v;
    visuals.clear();
    cGUIQDMovieNode* icons = owner.FindChild(text("Icons"));
    if (!icons)
        return;
    cGUIQDMovie* movie = Movie();
    for (cGUIQDMovieNode* c : icons->children) {
        if (c->kind != cGUIQDMovieNode::kModelKind)
            continue;
        auto* v = new Visual();
        v->node.Bind(movie, c);
        // Searches the subtrees of the model's children in order and takes the first match. A part
        // that is not found is bound to null, so code using the parts has to allow for an empty
        // node.
        auto child = [&](cGUIQDMovieNodeOwner& o, const char* name) {
            cGUIQDMovieNode* found = nullptr;
            for (cGUIQDMovieNode* k : c->children)
                if ((found = k->FindNode(text(name))) != nullptr)
                    break;
            o.Bind(movie, found);
        };
        child(v->icon, "Icon");
        child(v->area, "Area");
        child(v->anim, "Anim");
        child(v->flashAnim, "FlashAnim");
        child(v->particle, "Particle");
        child(v->selection, "Selection");
        child(v->flash, "Flash");
        // Stops at the first missing name, so trophyCount is an unbroken run: with Trophy01,
        // Trophy02 and Trophy04 it is 2.
        for (Qd::s32 i = 0; i < kMaxTrophies; ++i) {
            const std::string name = "Trophy0" + std::to_string(i + 1);
            child(v->trophies[size_t(i)], name.c_str());
            if (!v->trophies[size_t(i)].node)
                break;
            ++v->trophyCount;
        }
        // A tile starts hidden and appears only when CreateItemVisual gives it a table.
        c->flags |= cGUIQDMovieNode::kConfigHidden;
        v->node.Hide();
        visuals.push_back(v);
    }
    // A strip with tiles to show takes the focus (the keys step it).
    focusClips = visuals.empty() ? 0 : 1;
}

bool cTableSwitchComponent::IsFocusable() { return focusClips && (flags & (Focusable | Active)) == (Focusable | Active); }

// A horizontal strip is measured by the area's height and any other by its width. MeasureItems
// turns this into the cell length along the strip.
float cTableSwitchComponent::ItemExtent()
{
    return visuals.empty() ? 0.0f : rectangleExtent(visuals.front()->area, axis != Horizontal);
}

// Half a window of cells, rounded, plus one, so the first and last tables can reach the middle. A
// window of 10 with a pitch of 2.2 gives floor(2.27 + 0.5) + 1 = 3.
Qd::s32 cTableSwitchComponent::GetBlankCount(float p)
{
    return p > 0 ? static_cast<Qd::s32>(std::floor(windowLength / (2 * p) + 0.5f)) + 1 : 1;
}

// Rebuilds the strip as n blanks, the tables, then n blanks again, and starts at the wanted table.
// Entry indexes from before this call are no longer valid.
void cTableSwitchComponent::MeasureItems()
{
    entries.clear();
    const float g = ItemExtent();
    pitch = g + 0.1f;
    const float width = visuals.empty() ? 0.0f : rectangleExtent(visuals.front()->area, true);
    // Shrinks or grows a tile so that its width equals the measured extent. A horizontal area 2
    // wide and 1 high gives an extent of 1, a pitch of 1.1 and a scale of 0.5.
    itemScale = width > 0 ? g / width : 1.0f;
    const Qd::s32 n = std::min(GetBlankCount(pitch), kMaxEntries / 4);
    entries.resize(size_t(n));
    // The callback must only append: the first n entries are counted as the leading blanks from
    // here on.
    if (callback)
        callback(context, entries);
    if (listingMode != CallbackOnly) {
        const Qd::s32 count = tableCatalogCount();
        for (Qd::s32 i = 0; i < count; ++i) {
            cTableInfoBase* t = tableCatalogGetAt(i);
            if (!t)
                continue;
            // Installed tables are listed in both catalogue modes, preview tables only with
            // CatalogueTables. Each table got from the catalogue is released again, whether it is
            // taken or not.
            const bool take = t->IsInstalled() || (listingMode == CatalogueTables && t->kind == tableKindPreview);
            if (take && entries.size() < size_t(kMaxEntries - n)) {
                Entry e;
                e.tableId = t->tableId;
                entries.push_back(e);
            }
            tableInfoRelease(t);
        }
    }
    // Bounded: a callback cannot grow the strip past what a byte counts.
    if (entries.size() > size_t(n + 255))
        entries.resize(size_t(n + 255));
    selectedEntry = -1;
    float run = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].size = pitch;
        entries[i].centre = run + pitch / 2;
        run += pitch;
        // The first match wins if an id occurs twice, and a wanted id of -1 matches nothing,
        // because blanks carry that id too.
        if (i >= size_t(n) && entries[i].tableId == wantedTable && wantedTable != -1 && selectedEntry < 0)
            selectedEntry = static_cast<Qd::s32>(i);
    }
    tableCount = static_cast<Qd::u8>(entries.size() - size_t(n));
    stepTolerance = 1000.0f * pitch;
    firstIndex = static_cast<Qd::s8>(std::min(n, 127));
    // One past the last table: the target clamp keeps motions on the last one.
    lastIndex = static_cast<Qd::s8>(std::min(n + Qd::s32(tableCount), 127));
    for (Qd::s32 i = 0; i < n; ++i) {
        Entry e;
        e.size = pitch;
        e.centre = run + pitch / 2;
        run += pitch;
        entries.push_back(e);
    }
    totalLength = run;
    // Falls back to the first table if the wanted one is not listed, and to -1 if there are no
    // tables.
    if (selectedEntry < n || selectedEntry >= n + Qd::s32(tableCount))
        selectedEntry = tableCount > 0 ? n : -1;
    // Without tables this is the first trailing blank, so at least one blank is needed for the
    // index to be valid.
    const float first = entries[size_t(n)].centre;
    if (tableCount > 0) {
        // Targets stop at the outer tables' centres, while the position may run half a cell
        // further. With n = 2, a pitch of 1.1 and three tables, targets span 2.75 to 4.95 and
        // positions 2.2 to 5.5.
        const float last = entries[size_t(n + tableCount - 1)].centre;
        position = entries[size_t(selectedEntry)].centre;
        targetMin = first;
        positionMin = first - pitch / 2;
        targetMax = last;
        positionMax = last + pitch / 2;
    } else {
        position = targetMin = positionMin = targetMax = positionMax = first;
    }
    // Makes the next SelectEntry light and report the selected entry even though its index has not
    // changed.
    refresh = 1;
    needsStartPosition = 0;
}

cDialSwitchBaseComponent::sExtent cTableSwitchComponent::GetItemExtent(Qd::s32 index)
{
    if (index < 0 || index >= GetItemCount())
        return {};
    return {entries[size_t(index)].centre, entries[size_t(index)].size};
}

Qd::s32 cTableSwitchComponent::GetSelectedTable() const
{
    return selectedEntry >= 0 && selectedEntry < Qd::s32(entries.size()) ? entries[size_t(selectedEntry)].tableId : -1;
}

// Keeps the current selection across a rebuild: the selected table's id replaces whatever
// SetWantedTable stored, and MeasureItems then finds its new index.
void cTableSwitchComponent::SelectWantedTable()
{
    wantedTable = GetSelectedTable();
    MeasureItems();
    ApplyPosition();
}

// The inUse test matters because a released visual keeps its old entry number for a while.
cTableSwitchComponent::Visual* cTableSwitchComponent::VisualOf(Qd::s32 entry)
{
    for (Visual* v : visuals)
        if (v->inUse && v->entry == entry)
            return v;
    return nullptr;
}

// Blanks are refused. The particle shows only while the component has focus; OnFocusGained turns
// it on later otherwise.
void cTableSwitchComponent::SelectVisual(Visual& v, bool animate)
{
    if (v.tableId < 0)
        return;
    if (IsFocused())
        show(v.particle, true);
    v.selected = 1;
    if (animate) {
        switchClip(v.anim, "select", "default");
        v.state = VSelected;
    } else {
        jumpToEnd(v.anim, "select");
        v.state = VSelectedStill;
    }
}

void cTableSwitchComponent::DeselectVisual(Visual& v, bool animate)
{
    v.selected = 0;
    show(v.particle, false);
    if (animate && v.tableId >= 0) {
        switchClip(v.anim, "default", "select");
        v.state = VDeselected;
    } else {
        jumpToEnd(v.anim, "default");
        v.state = VIdle;
    }
}

// Resets the look only; entry, tableId and the icon picture stay.
void cTableSwitchComponent::ResetVisual(Visual& v)
{
    v.state = VIdle;
    jumpToEnd(v.anim, "default");
    show(v.particle, false);
}

// Leaves the entry number in place, which is how ApplyPosition recognises a visual that was
// released and not taken again.
void cTableSwitchComponent::ReleaseVisual(Visual& v)
{
    v.inUse = 0;
    show(v.node, false);
}

// Called for the entry under the position, often with the same one again. A new entry is lit with
// animation, reported and given a sound; the same entry does something only while refresh is set,
// and then without animation or sound.
void cTableSwitchComponent::SelectEntry(Qd::s32 entry)
{
    if (entry < 0 || entry >= GetItemCount())
        return;
    if (entry != selectedEntry) {
        // While the strip runs to a tapped table, the tiles it passes must not take the selection.
        // Blanks can never be selected.
        if (touchScrolling || entries[size_t(entry)].tableId == -1)
            return;
        // The old visual is looked up through selectedEntry, so this has to come before the
        // assignment.
        if (Visual* old = VisualOf(selectedEntry))
            DeselectVisual(*old, true);
        selectedEntry = entry;
        if (Visual* v = VisualOf(entry))
            SelectVisual(*v, true);
        if (group)
            group->Notify(4, id);
        GUI::guiPlayComponentSound(GUI::kSoundNavigate);
    } else if (refresh) {
        refresh = 0;
        if (Visual* v = VisualOf(entry))
            SelectVisual(*v, false);
        if (group)
            group->Notify(4, id);
    }
}

// Fills the slot with the entry's geometry and a visual: the one already showing the entry, else
// the first free one. lapOffset shifts the slot position when the strip is laid out more than once
// around.
void cTableSwitchComponent::CreateItemVisual(sSlot& slot, float lapOffset)
{
    if (slot.item < 0 || slot.item >= GetItemCount())
        return;
    const Entry& e = entries[size_t(slot.item)];
    slot.size = e.size;
    slot.position = e.centre + lapOffset;
    Visual* v = VisualOf(slot.item);
    if (!v)
        for (Visual* c : visuals)
            if (!c->inUse) {
                v = c;
                break;
            }
    // Null when the pool is used up; the slot keeps its size and position, so it can still be
    // selected without a picture.
    slot.visual = v;
    if (!v)
        return;
    // A blank entry (the strip's ends) shows nothing.
    show(v->node, e.tableId >= 0);
    v->entry = slot.item;
    v->tableId = e.tableId;
    v->inUse = 1;
    ShowIcon(*v);
    // A reused visual may still show the badges of its previous table, so they are cleared before
    // the new ones are set.
    for (cGUIQDMovieNodeOwner& t : v->trophies)
        show(t, false);
    if (showTrophies && e.tableId >= 0)
        if (cTableInfoBase* t = tableCatalogFindById(e.tableId)) {
            if (t->IsInstalled()) {
                // Up to 15 ids ended by -1; a list without the end counts as empty.
                const auto& ids = t->record.achievements;
                Qd::s32 c = 0;
                while (c < TableRecord::kAchievements && ids[size_t(c)] != -1)
                    ++c;
                if (c == TableRecord::kAchievements)
                    c = 0;
                for (Qd::s32 k = 0; k < c && k < v->trophyCount; ++k)
                    show(v->trophies[size_t(k)], guiCollectionBadgeSource()->IsUnlocked(ids[size_t(k)]));
            }
            tableInfoRelease(t);
        }
    // Starts the tile unlit whatever it showed before. If it is the selected entry, SelectEntry
    // lights it again while refresh is set.
    DeselectVisual(*v, false);
    ResetVisual(*v);
}

// The picture is kept only if the table, the plane's texture and a loaded engine texture all
// match, so a table without an icon is looked up again on each placing.
void cTableSwitchComponent::ShowIcon(Visual& v)
{
    auto* plane = v.icon.node && v.icon.node->kind == cGUIQDMovieNode::kPlaneKind
                      ? static_cast<cGUIQDPlaneNode*>(v.icon.node)
                      : nullptr;
    if (!plane)
        return;
    // A visual placed again for the same table keeps its picture (no work
    // while the strip scrolls).
    if (v.iconTable == v.tableId && plane->givenTexture == &v.iconTexture && v.iconTexture.engineTexture)
        return;
    v.iconTable = v.tableId;
    v.iconTexture.Release();
    if (cTableInfoBase* t = v.tableId >= 0 ? tableCatalogFindById(v.tableId) : nullptr) {
        v.iconTexture.SetEngineTexture(t->icon.engineTexture);
        tableInfoRelease(t);
    }
    if (v.iconTexture.engineTexture) {
        v.iconTexture.Acquire();
        plane->SetTexture(&v.iconTexture);
    } else {
        // Without an icon the plane must drop the previous table's picture.
        plane->ResetTexture(false);
    }
}

// Moves the tile along the strip's axis, with the sign turned for a vertical strip, so a growing
// offset goes towards negative y.
void cTableSwitchComponent::PlaceItemVisual(sSlot& slot, float offset, float pos)
{
    auto* v = static_cast<Visual*>(slot.visual);
    if (v && v->node.node) {
        Qd::Matrix_float m;
        m.m[0][0] = m.m[1][1] = m.m[2][2] = itemScale;
        m.m[3][axis == Vertical ? 1 : 0] = axis == Vertical ? -offset : offset;
        v->node.SetLocalMatrix(m);
    }
    // Whole laps are removed from the distance: with a total length of 8, position 3 and a slot at
    // 11, it is 8, which becomes 0. Exactly on the border between two cells neither is selected
    // and the old selection stays.
    float d = std::fabs(pos - slot.position);
    if (totalLength > 0)
        d = std::fmod(d, totalLength);
    if (d < slot.size / 2)
        SelectEntry(slot.item);
}

void cTableSwitchComponent::ApplyPosition()
{
    cDialSwitchBaseComponent::ApplyPosition();
    // Runs after the base pass, so a visual that was freed and taken again in that pass is not
    // touched; only the leftovers are reset and forget their entry.
    for (Visual* v : visuals)
        if (!v->inUse && v->entry != -1) {
            ResetVisual(*v);
            v->entry = -1;
        }
}

// A final release also makes the visuals forget their tables. Otherwise refresh is set, so the
// selected tile lights up again once visuals are created anew.
void cTableSwitchComponent::ReleaseAllItemVisuals(bool final)
{
    for (Visual* v : visuals) {
        ReleaseVisual(*v);
        if (final) {
            v->tableId = v->entry = -1;
            ResetVisual(*v);
        }
    }
    refresh = final ? 0 : 1;
}

void cTableSwitchComponent::ReleaseItemVisual(Qd::s32 slot)
{
    if (slot < 0 || slot >= Qd::s32(slots.size()))
        return;
    if (Visual* v = VisualOf(slots[size_t(slot)].item)) {
        ReleaseVisual(*v);
        ResetVisual(*v);
    }
}

// Right or up steps forward and left or down steps back, depending on the axis. Held keys, keys of
// the other axis and keys during other motion states return false.
bool cTableSwitchComponent::HandleKey(const GUI::sGUIKeyEvent& event)
{
    if ((state != Idle && state != MovingToTarget) || tableCount == 0 || event.kind == GUI::sGUIKeyEvent::Held)
        return false;
    const bool horizontal = axis == Horizontal;
    if (event.key == (horizontal ? GUI::kGUIKeyRight : GUI::kGUIKeyUp)) {
        Next();
        return true;
    }
    if (event.key == (horizontal ? GUI::kGUIKeyLeft : GUI::kGUIKeyDown)) {
        Prev();
        return true;
    }
    return false;
}

void cTableSwitchComponent::Next()
{
    if (tableCount > 0)
        cDialSwitchBaseComponent::Next();
}

void cTableSwitchComponent::Prev()
{
    if (tableCount > 0)
        cDialSwitchBaseComponent::Prev();
}

// A new motion ends a run to a tapped table. If such a run was still under way, refresh makes the
// selected entry light and report itself once more.
void cTableSwitchComponent::OnMotionBegin()
{
    touchScrolling = 0;
    if (targetFixed)
        refresh = 1;
    targetFixed = 0;
}

// Ends the touch run, so entries under the position can be selected again.
void cTableSwitchComponent::OnSettled()
{
    targetFixed = 0;
    touchScrolling = 0;
    refresh = 0;
    state = Idle;
}

// The early return keeps the group from being notified twice for one gain of focus.
void cTableSwitchComponent::OnFocusGained()
{
    if (IsFocused())
        return;
    flags |= Focused;
    if (Visual* v = VisualOf(selectedEntry)) {
        show(v->particle, true);
        v->state = VFocusOn;
    }
    if (group)
        group->Notify(1, id);
}

void cTableSwitchComponent::OnFocusLost()
{
    if (!IsFocused())
        return;
    flags &= ~Focused;
    // Covers all visuals in use, not just the selected one, so no particle is left behind.
    for (Visual* v : visuals)
        if (v->inUse)
            show(v->particle, false);
    if (group)
        group->Notify(2, id);
}

// Only a tap or the end of a drag on an idle strip picks a tile here; everything else goes to the
// base's scrolling.
void cTableSwitchComponent::OnDrag(const GUI::sGUIDragEvent& event)
{
    if ((event.flags & GUI::sGUIDragEvent::Claimed) || tableCount == 0)
        return;
    const bool tap = event.kind == GUI::sGUIDragEvent::Tap || event.kind == GUI::sGUIDragEvent::DragEnded;
    if (state != Idle || !tap) {
        cDialSwitchBaseComponent::OnDrag(event);
        return;
    }
    if (!(event.flags & GUI::sGUIDragEvent::RayFilled))
        return;
    const Qd::Point3_float o(event.origin[0], event.origin[1], event.origin[2]);
    const Qd::Point3_float d(event.direction[0], event.direction[1], event.direction[2]);
    for (Visual* v : visuals) {
        // The first visual in pool order within the distance of 1.5 takes the tap. Blanks and
        // visuals not in use cannot be hit.
        if (!v->inUse || v->tableId < 0 || !v->area.node || v->area.RayHitDistance(o, d) >= 1.5f)
            continue;
        event.flags |= GUI::sGUIDragEvent::Claimed;
        if (!IsFocused() && navigation.controller)
            navigation.controller->SetFocus(&navigation);
        // A tap on the table already selected is claimed and may take the focus, but starts no
        // motion.
        if (v->entry != selectedEntry) {
            // Has to come before touchScrolling is set, because SelectEntry refuses a new entry
            // while that flag is on.
            SelectEntry(v->entry);
            motion.position = position;
            motion.target = ClampTarget(entries[size_t(v->entry)].centre);
            state = Snapping;
            targetFixed = 1;
            touchScrolling = 1;
        }
        return;
    }
}
