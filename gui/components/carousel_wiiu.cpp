/*
 * Shows the table strip on fixed scene nodes: the position picks a current entry, and a window of
 * entries around it is matched in order to the placeholders. ApplyPosition does this whole pass
 * itself and does not call the parent's version, so it also frees visuals, fills the slots and
 * selects the entry. Activate must have collected the placeholders first, since a visual without
 * one is hidden.
 */
#include "gui/components/carousel_wiiu.h"

#include "engine/scene/space.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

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

void registerWiiuCarousel(tClassRTI& rti)
{
    using C = cWIIUTableSwitchComponent;
    rti.AddParent(cTableSwitchComponent::GetStaticClassRTI());
    rti.AddParent(cClassRTIBase::FindClass(Qd::qdStringFromText("cLinearSwitchBaseComponent")));
    rti.AddParent(cClassRTIBase::FindClass(Qd::qdStringFromText("cDialSwitchBaseComponent")));
    rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
    cClassRTIBase::AddInterface(&rti, {GUI::cGUITouchInputHandler::GetStaticClassRTI(), &castToTouch<C>});
    cClassRTIBase::AddInterface(&rti, {cTEVAutoNavInterfaceBase::GetStaticClassRTI(), &castToAutoNav<C>});
    std::erase(rti.parents, nullptr);
}

tClassRTI g_wiiuCarouselRti("cWIIUTableSwitchComponent", &registerWiiuCarousel, &rtiCreate<cWIIUTableSwitchComponent>,
                            &rtiDestroy<cWIIUTableSwitchComponent>);

} // namespace

cClassRTIBase* cWIIUTableSwitchComponent::GetStaticClassRTI() { return &g_wiiuCarouselRti; }
cClassRTIBase* cWIIUTableSwitchComponent::GetClassRTI() const { return &g_wiiuCarouselRti; }

cWIIUTableSwitchComponent::cWIIUTableSwitchComponent(bool trophies) { showTrophies = trophies ? 1 : 0; }

// Numbering starts at 01 and ends at the first gap, so placeholders[0] is "dummy_table_icon01".
// The pointers are borrowed from the model, and Activate collects them anew.
void cWIIUTableSwitchComponent::CollectPlaceholders()
{
    placeholders.clear();
    if (!owner.node)
        return;
    // The switch's model, else its parent's (FindModelNode looks in both).
    for (Qd::s32 n = 1; n <= kMaxPlaceholders; ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "dummy_table_icon%02d", static_cast<int>(n));
        Qd::Fp::Space* s = owner.node->FindModelNode(Qd::qdStringFromText(name));
        if (!s)
            break;
        placeholders.push_back(s);
    }
}

// The placeholders are gathered and the remembered entry dropped before the parent activates, so a
// placing that follows starts from fresh values.
void cWIIUTableSwitchComponent::Activate()
{
    CollectPlaceholders();
    current = -1;
    cTableSwitchComponent::Activate();
}

void cWIIUTableSwitchComponent::BindNodes()
{
    cTableSwitchComponent::BindNodes();
    switchAnim.Bind(Movie(), owner.FindChild(Qd::qdStringFromText("Anim")));
}

// Half the pool plus one keeps the window centred even on the first table: with 7 visuals there
// are 4 blanks, the first table is entry 4 and the window starts at 1.
Qd::s32 cWIIUTableSwitchComponent::GetBlankCount(float)
{
    return static_cast<Qd::s32>(visuals.size()) / 2 + 1;
}

void cWIIUTableSwitchComponent::ApplyPosition()
{
    const Qd::s32 count = GetItemCount();
    // Without entries or with a NaN position nothing can be indexed, so the visuals stay as they
    // are.
    if (count <= 0 || !std::isfinite(position)) {
        current = -1;
        return;
    }
    // The remembered entry stays current while the position is still on it.
    auto under = [&](Qd::s32 i) {
        return i >= 0 && i < count &&
               std::fabs(entries[size_t(i)].centre - position) <= entries[size_t(i)].size / 2 + 1e-5f;
    };
    // On a border both neighbours qualify: with centres 2.75 and 3.85 and size 1.1, position 3.3
    // keeps whichever was current. This stops the selection from flickering there.
    if (!under(current)) {
        current = -1;
        for (Qd::s32 i = 0; i < count && current < 0; ++i)
            if (under(i))
                current = i;
        // Beyond either end of the strip the nearest end entry is used.
        if (current < 0)
            current = position < entries.front().centre ? 0 : count - 1;
    }
    const Entry& e = entries[size_t(current)];
    // The switch's animation: its middle at the entry's centre, its ends
    // half an entry before and after.
    if (cGUIAnimClipPlayer* p = switchAnim.GetClipPlayer(); p && p->animation) {
        const float d = p->Duration();
        // With centre 2.75, size 1.1 and position 3.025 the fraction is 0.75, so a clip of length
        // 2 is set to time 1.5. An entry without size uses the middle.
        const float f = e.size > 0 ? std::clamp(0.5f + (position - e.centre) / e.size, 0.0f, 1.0f) : 0.5f;
        p->Stop();
        p->playback.setTime(f * d);
    }
    // The entries around the current one get the pool's visuals.
    const Qd::s32 pool = static_cast<Qd::s32>(visuals.size());
    // The window is shifted inwards at the ends: with 7 visuals and 20 entries, current 10 covers
    // 7 to 13 and current 19 covers 13 to 19.
    Qd::s32 first = current - pool / 2;
    first = std::clamp(first, 0, std::max(0, count - pool));
    const Qd::s32 last = std::min(count - 1, first + pool - 1);
    // Visuals outside the window are freed first, so that CreateItemVisual below finds free ones
    // for the entries coming in.
    for (Visual* v : visuals)
        if (v->inUse && (v->entry < first || v->entry > last)) {
            ReleaseVisual(*v);
            ResetVisual(*v);
            v->entry = -1;
        }
    // The covered entries are the switch's slots: key steps and snapping
    // find their nearest entry among them.
    slots.clear();
    for (Qd::s32 i = first; i <= last; ++i) {
        Visual* v = VisualOf(i);
        // An entry that already has a visual keeps it, so its icon and animation are not restarted
        // on each pass.
        if (!v) {
            sSlot slot;
            slot.item = i;
            CreateItemVisual(slot, 0.0f);
            v = static_cast<Visual*>(slot.visual);
        }
        sSlot slot;
        slot.item = i;
        slot.size = entries[size_t(i)].size;
        slot.position = entries[size_t(i)].centre;
        slot.visual = v;
        slots.push_back(slot);
        if (!v)
            continue;
        const Qd::s32 place = i - first;
        if (place < static_cast<Qd::s32>(placeholders.size()) && v->node.node) {
            // The matrix is read anew on each pass, so the tile follows a placeholder that has
            // moved.
            v->node.SetWorldTransform(placeholders[size_t(place)]->getWorldMatrix());
        } else {
            v->node.Hide();
        }
    }
    // Comes last, so that the entry's visual exists and can be lit. The parent selects in
    // PlaceItemVisual, which does nothing here.
    SelectEntry(current);
}
