/*
 * Drives a screen's panels as the entries of a linear switch, laid out in one row of equal widths.
 * The base class runs the motion, and the overrides turn it into calls that attach, move and
 * detach the panels. LayOutEntries must run before any stepping or following, as both read its
 * centres and limits. The changed and quiet flags are shared by the motion callbacks, so that a
 * sound already played for a motion is not repeated. A linked switch can lead instead, with this
 * one copying its relative position.
 */
#include "game/menus/panel_dial_switch.h"

#include "game/menus/board_screen.h"
#include "game/menus/screen_base.h"
#include "gui/components/auto_nav.h"
#include "gui/framework/movie_nodes.h"

#include <algorithm>
#include <cmath>

template <class Screen> tPanelDialSwitch<Screen>::tPanelDialSwitch()
{
    axis = Horizontal;
    motion.maxSpeed = 15.0f;
    motion.acceleration = 50.0f;
    motion.deceleration = 50.0f;
}

template <class Screen>
tPanelDialSwitch<Screen>::tPanelDialSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                           Qd::s32 id)
    : cLinearSwitchBaseComponent(group, movie, path, id)
{
    axis = Horizontal;
    motion.maxSpeed = 15.0f;
    motion.acceleration = 50.0f;
    motion.deceleration = 50.0f;
}

template <class Screen> void tPanelDialSwitch<Screen>::Activate()
{
    // Set before the base runs, so that a target set during activation stays silent unless
    // OnMotionBegin comes first.
    changed = 0;
    quiet = 1;
    cLinearSwitchBaseComponent::Activate();
}

// The first match wins if a value occurs twice; -1 means no entry holds it.
template <class Screen> Qd::s32 tPanelDialSwitch<Screen>::EntryOf(Qd::s32 value) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].value == value)
            return static_cast<Qd::s32>(i);
    return -1;
}

template <class Screen> float tPanelDialSwitch<Screen>::PanelStep() const
{
    float w = 0.0f;
    if (screen && screen->PanelCount() > 0) {
        float size[2] = {0.0f, 0.0f};
        if (auto* r = dynamic_cast<cGUIQDRectangleAreaNode*>(screen->PanelAt(0).scrollArea.node))
            autoNavRectangleGeometry(r->rectangle, nullptr, size);
        w = size[0];
    }
    // The fallback of 1 covers a missing, empty or non-finite area, so the result is a usable
    // positive width.
    return w > 0.0f && std::isfinite(w) ? w : 1.0f;
}

// Needs at least two entries, with start and last valid indices. Entry 0 has a place in the row
// but is outside the selectable range. With w = 10 and last = 3 the centres are 5, 15, 25 and 35,
// targets run from 15 to 35 and positions from 10 to 40.
template <class Screen> void tPanelDialSwitch<Screen>::LayOutEntries(float w, Qd::s32 start, Qd::s32 last)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].centre = w / 2.0f + static_cast<float>(i) * w;
        entries[i].width = w;
    }
    totalLength = static_cast<float>(entries.size()) * w;
    position = motion.position = motion.target = entries[static_cast<size_t>(start)].centre;
    needsStartPosition = 0;
    targetMin = entries[1].centre;
    targetMax = entries[static_cast<size_t>(last)].centre;
    positionMin = targetMin - w / 2.0f;
    positionMax = targetMax + w / 2.0f;
    firstIndex = 1;
    lastIndex = static_cast<Qd::s8>(last);
    // Unknown until PlaceItemVisual finds the entry under the position; Step starts from
    // firstIndex meanwhile.
    currentEntry = -1;
}

template <class Screen> cDialSwitchBaseComponent::sExtent tPanelDialSwitch<Screen>::GetItemExtent(Qd::s32 i)
{
    sExtent e;
    if (i >= 0 && i < GetItemCount()) {
        e.centre = entries[static_cast<size_t>(i)].centre;
        e.size = entries[static_cast<size_t>(i)].width;
    }
    return e;
}

template <class Screen> Qd::s32 tPanelDialSwitch<Screen>::GetItemValue(Qd::s32 i)
{
    return i >= 0 && i < GetItemCount() ? entries[static_cast<size_t>(i)].value : -1;
}

template <class Screen> void tPanelDialSwitch<Screen>::CreateItemVisual(sSlot& slot, float lapOffset)
{
    const sExtent e = GetItemExtent(slot.item);
    slot.size = e.size;
    slot.position = e.centre + lapOffset;
    const Qd::s32 v = GetItemValue(slot.item);
    if (screen && v >= 0)
        screen->AttachPanel(v);
}

template <class Screen> void tPanelDialSwitch<Screen>::ReleaseItemVisual(Qd::s32 index)
{
    if (!screen || index < 0 || index >= static_cast<Qd::s32>(slots.size()))
        return;
    // The index counts slots, not entries, so the value is looked up through the slot's item.
    screen->DetachPanel(screen->PanelOf(GetItemValue(slots[static_cast<size_t>(index)].item)));
}

template <class Screen> void tPanelDialSwitch<Screen>::ReleaseAllItemVisuals(bool)
{
    if (screen)
        screen->DetachAllPanels();
}

template <class Screen> void tPanelDialSwitch<Screen>::PlaceItemVisual(sSlot& slot, float offset, float at)
{
    const Qd::s32 v = GetItemValue(slot.item);
    if (v < 0 || !screen)
        return;
    const float w = slot.size > 0.0f ? slot.size : 1.0f;
    // Maps the offset to the panel's path: 0 gives 0.5, one width to either side gives 0.25 or
    // 0.75, two widths give 0 or 1.
    screen->MovePanel(v, offset / (4.0f * w) + 0.5f);
    float d = std::fabs(at - slot.position);
    // A slot placed a lap away is compared as if it were on this lap.
    if (totalLength > 0.0f && d >= totalLength)
        d -= totalLength;
    if (d < slot.size / 2.0f) {
        currentEntry = slot.item;
        if (OnValueCentred(v))
            changed = 1;
    }
}

template <class Screen> void tPanelDialSwitch<Screen>::PlayDirectionSound()
{
    menuPlaySound(motion.speed < 0.0f ? 12 : 13);
}

template <class Screen> void tPanelDialSwitch<Screen>::Step(Qd::s32 direction)
{
    if (state != Idle)
        return;
    const Qd::s32 from = currentEntry >= firstIndex && currentEntry <= lastIndex ? currentEntry : firstIndex;
    const Qd::s32 to = std::clamp(from + direction, static_cast<Qd::s32>(firstIndex), static_cast<Qd::s32>(lastIndex));
    // At the first or last entry there is nowhere to go.
    if (to == from)
        return;
    // The linked switch is told before this one starts moving.
    if (linked)
        linked->OnLinkedDragBegin();
    OnMotionBegin();
    // A step comes to rest on the neighbouring entry.
    selectedItem = to;
    motion.position = position;
    motion.target = entries[static_cast<size_t>(to)].centre;
    // Must precede OnTargetSet, which reads the speed's size and, for the sound, its sign.
    motion.speed = direction > 0 ? kStepSpeed : -kStepSpeed;
    targetFixed = 1;
    state = MovingToTarget;
    OnTargetSet();
}

template <class Screen> void tPanelDialSwitch<Screen>::OnMotionBegin()
{
    quiet = 0;
    if (screen)
        OnScreenMotionBegin();
}

template <class Screen> void tPanelDialSwitch<Screen>::OnTargetSet()
{
    if (quiet)
        return;
    if (std::fabs(motion.speed) > 20.0f || changed) {
        PlayDirectionSound();
        changed = 0;
        quiet = 1;
    }
}

template <class Screen> void tPanelDialSwitch<Screen>::UpdateMotion(float dt)
{
    // Kept to detect whether the base update picks another target, which counts as a change worth
    // a sound.
    const float target = motion.target;
    cLinearSwitchBaseComponent::UpdateMotion(dt);
    if (std::fabs(motion.target - target) > 0.01f)
        changed = 1;
    if (changed && !quiet && state != Idle) {
        PlayDirectionSound();
        changed = 0;
        quiet = 1;
    }
}

template <class Screen> void tPanelDialSwitch<Screen>::OnLinkedDragBegin()
{
    OnMotionBegin();
    PlayDirectionSound();
    // OnMotionBegin cleared the flag; setting it again after the sound keeps this motion from
    // sounding twice.
    quiet = 1;
    state = CustomMotion;
}

template <class Screen> void tPanelDialSwitch<Screen>::StepCustomMotion(float)
{
    if (!linked)
        return;
    const Qd::s32 i = linked->GetCurrentIndex();
    if (i < 0)
        return;
    const Qd::s32 k = EntryOf(linked->GetItemValue(i));
    if (k < 0)
        return;
    const sExtent t = linked->GetItemExtent(i);
    if (!(t.size > 0.0f))
        return;
    const sEntry& e = entries[static_cast<size_t>(k)];
    // Same relative place in both items: a linked item centred at 50, 20 wide, with position 55 is
    // a quarter width past centre, so an entry centred at 15, 10 wide, gives 17.5.
    position = e.centre - (t.centre - linked->position) / t.size * e.width;
    position = std::clamp(position, positionMin, std::max(positionMin, positionMax));
    ApplyPosition();
}

template <class Screen> void tPanelDialSwitch<Screen>::OnSettled()
{
    // Last chance for a change not yet sounded, so it comes before the flags are cleared.
    if (changed && !quiet)
        PlayDirectionSound();
    changed = quiet = 0;
    if (screen)
        OnScreenSettled();
    // The next layout detaches and attaches the panels again.
    slots.clear();
    state = Idle;
}

// The member templates are defined in this source file, so each screen type used with the switch
// needs its instantiation here.
template class tPanelDialSwitch<cBoardScreen>;
