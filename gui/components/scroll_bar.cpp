/*
 * Copies a target's scroll fraction to a thumb and turns drags along the track back into scroll
 * calls. Update drives both directions: with no touch on the track it passes GetPosition to
 * SetThumbPosition, and during a drag it reads GetDragPosition, moves the thumb and calls
 * ScrollTo. Scroll fractions run from 0 at the bar's positive y end to 1 at its negative end. The
 * nodes have to be bound before the touch area, which takes its node from them. The shared flags
 * record whether the bar is shown, active or busy with a clip.
 */
#include "gui/components/scroll_bar.h"

#include "engine/scene/space.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti.h"

#include <algorithm>
#include <cmath>

namespace {

void registerScrollBar(tClassRTI& rti) { cGUIScrollBar::RegisterRTI<cGUIScrollBar>(rti); }
void registerAnimatedScrollBar(tClassRTI& rti)
{
    rti.AddParent(cGUIScrollBar::GetStaticClassRTI());
    cGUIScrollBar::RegisterRTI<cGUIAnimatedScrollBar>(rti);
}
tClassRTI g_scrollBarRti("cGUIScrollBar", &registerScrollBar, &rtiCreate<cGUIScrollBar>, &rtiDestroy<cGUIScrollBar>);
tClassRTI g_animatedScrollBarRti("cGUIAnimatedScrollBar", &registerAnimatedScrollBar, &rtiCreate<cGUIAnimatedScrollBar>,
                                 &rtiDestroy<cGUIAnimatedScrollBar>);

// SetThumbPosition asks for the bar's scene object only after this test of the node kind; an
// unbound owner answers false.
bool hasSceneObject(const cGUIQDMovieNodeOwner& o)
{
    if (!o.node)
        return false;
    const Qd::u16 k = o.node->kind;
    return k == cGUIQDMovieNode::kSpaceOwnerKind || k == cGUIQDMovieNode::kPlaneKind ||
           k == cGUIQDMovieNode::kRectangleAreaKind;
}

// Clip 0 shows the bar and clip 1 hides it, with other naming the opposite one. If the opposite
// clip is still playing, SwitchClip takes over from it; otherwise the clip is set and played
// afresh. A node without a clip player is left alone.
void clipOf(const cGUIQDMovieNodeOwner& o, Qd::s32 clip, bool instant, Qd::s32 other)
{
    cGUIAnimClipPlayer* p = o.GetClipPlayer();
    if (!p)
        return;
    if (instant) {
        p->FinishClip(clip);
    } else if (p->IsPlaying() && p->clip == other) {
        p->SwitchClip(clip, other);
    } else {
        p->SetClip(clip);
        p->Play();
    }
}

} // namespace

cClassRTIBase* cGUIScrollBar::GetStaticClassRTI() { return &g_scrollBarRti; }
cClassRTIBase* cGUIScrollBar::GetClassRTI() const { return &g_scrollBarRti; }
cClassRTIBase* cGUIAnimatedScrollBar::GetStaticClassRTI() { return &g_animatedScrollBarRti; }
cClassRTIBase* cGUIAnimatedScrollBar::GetClassRTI() const { return &g_animatedScrollBarRti; }

cGUIScrollBar::cGUIScrollBar() { touch.owner = this; }

cGUIScrollBar::cGUIScrollBar(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id,
                             Qd::s32 axis)
    : tBasicTouchComponent(group, movie, path, id), axis(axis)
{
    touch.owner = this;
    MakeButtons();
}

cGUIScrollBar::cGUIScrollBar(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id,
                             Qd::s32 axis)
    : tBasicTouchComponent(group, movie, node, id), axis(axis)
{
    touch.owner = this;
    MakeButtons();
}

cGUIScrollBar::~cGUIScrollBar() = default;

// The ids 0 and 1 given here are the ones OnButton tests. Without a "NextButton" node the bar gets
// no step buttons, even if "PrevButton" exists.
void cGUIScrollBar::MakeButtons()
{
    nextButton.reset();
    prevButton.reset();
    cGUIQDMovieNode* next = owner.FindChild(Qd::qdStringFromText("NextButton"));
    cGUIQDMovieNode* prev = owner.FindChild(Qd::qdStringFromText("PrevButton"));
    if (!next)
        return;
    nextButton = std::make_unique<GUI::cGUIAnimatedTouchButton>(owner.movie.Get(), next, 0, true);
    nextButton->target = &buttonTarget;
    if (prev) {
        prevButton = std::make_unique<GUI::cGUIAnimatedTouchButton>(owner.movie.Get(), prev, 1, true);
        prevButton->target = &buttonTarget;
    }
}

// Uses barTouch.node as it stands, so OnGroupStart calls BindNodes first. GetDragPosition adds
// valueY to half the bar height, which is why the area reports absolute units.
void cGUIScrollBar::BindArea()
{
    touch.Bind(owner.movie.Get(), barTouch.node);
    touch.axis = static_cast<Qd::u8>(axis);
    touch.valueMode = GUI::cGUITouchAreaBase::AbsoluteUnits;
}

void cGUIScrollBar::OnGroupStart()
{
    BindNodes();
    BindArea();
}

void cGUIScrollBar::AttachMovie(cGUIQDMovie* movie)
{
    tBasicTouchComponent::AttachMovie(movie);
    BindArea();
}

void cGUIScrollBar::BindNodes()
{
    // A missing child unbinds its owner, so binding again cannot leave a node from an earlier
    // movie in place.
    auto bind = [this](cGUIQDMovieNodeOwner& o, const char* name) {
        if (cGUIQDMovieNode* n = owner.FindChild(Qd::qdStringFromText(name)))
            o.Bind(owner.movie.Get(), n);
        else
            o.Unbind();
    };
    bind(thumb, "Thumb");
    bind(bar, "Bar");
    bind(barTouch, "BarTouch");
    // Without a "BarTouch" node the bar itself becomes the drag area.
    if (!barTouch.node && bar.node)
        barTouch.Bind(bar.movie.Get(), bar.node);
    bind(background, "BG");
    bind(anim, "Anim");
}

void cGUIAnimatedScrollBar::BindNodes()
{
    cGUIScrollBar::BindNodes();
    if (cGUIQDMovieNode* n = owner.FindChild(Qd::qdStringFromText("PosAnim")))
        posAnim.Bind(owner.movie.Get(), n);
    else
        posAnim.Unbind();
}

void cGUIScrollBar::CollectTouchHandlers(GUI::cGUITouchHandlerList& list)
{
    list.push_back(&touch);
    if (nextButton)
        list.push_back(nextButton.get());
    if (prevButton)
        list.push_back(prevButton.get());
}

void cGUIScrollBar::SetButtonsEnabled(bool on)
{
    for (GUI::cGUIAnimatedTouchButton* b : {nextButton.get(), prevButton.get()})
        if (b)
            on ? b->Enable() : b->Disable();
}

void cGUIScrollBar::ShowButtons(bool on)
{
    for (GUI::cGUIAnimatedTouchButton* b : {nextButton.get(), prevButton.get()})
        if (b && b->node.node)
            on ? b->node.Show() : b->node.Hide();
}

// A new target does not show a hidden bar here; Update does that once the target can scroll.
void cGUIScrollBar::SetTarget(cScrollableInterface* t)
{
    target = t;
    if (!target && IsShown())
        Hide(false);
    if (target && IsShown())
        SetThumbPosition(target->GetPosition());
}

// With an "Anim" node the clip handles the look; without one the thumb and background are shown
// directly and the step buttons keep their visibility.
void cGUIScrollBar::Show(bool instant)
{
    flags |= kShown;
    touch.Enable();
    SetButtonsEnabled(true);
    if (anim.node) {
        clipOf(anim, 0, instant, 1);
        ShowButtons(true);
        flags |= Busy;
    } else {
        if (thumb.node)
            thumb.Show();
        if (background.node)
            background.Show();
    }
    // Update does not move the thumb of a hidden bar, so its position may be out of date by now.
    if (target)
        SetThumbPosition(target->GetPosition());
}

void cGUIScrollBar::Hide(bool instant)
{
    flags &= ~kShown;
    touch.Disable();
    SetButtonsEnabled(false);
    if (anim.node) {
        clipOf(anim, 1, instant, 0);
        ShowButtons(false);
        flags |= Busy;
    } else {
        if (thumb.node)
            thumb.Hide();
        if (background.node)
            background.Hide();
    }
}

// Only a rectangle area node has a height; any other bar counts as 0.
float cGUIScrollBar::BarHeight() const
{
    if (bar.node && bar.node->kind == cGUIQDMovieNode::kRectangleAreaKind)
        return static_cast<cGUIQDRectangleAreaNode*>(bar.node)->Height();
    return 0.0f;
}

void cGUIScrollBar::SetThumbPosition(float fraction)
{
    // NaN would pass through the clamp below and end up in the thumb's matrix.
    if (!std::isfinite(fraction))
        return;
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    if (!hasSceneObject(bar) || !thumb.node)
        return;
    Qd::Fp::Space* barObject = bar.GetSceneObject();
    if (!barObject)
        return;
    const float h = BarHeight();
    Qd::Matrix_float offset;
    // With h = 200, fraction 0 gives 100, 0.25 gives 50 and 1 gives -100.
    offset.m[3][1] = h / 2 - h * fraction;
    Qd::Matrix_float world;
    // The offset is applied before the bar's world matrix, so the thumb moves along the bar's own
    // y axis even when the bar is turned or scaled.
    world.multiply(offset, barObject->getWorldMatrix());
    thumb.SetWorldTransform(world);
}

void cGUIAnimatedScrollBar::SetThumbPosition(float fraction)
{
    if (!std::isfinite(fraction))
        return;
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    if (cGUIAnimClipPlayer* p = posAnim.GetClipPlayer()) {
        // The clip is positioned, not played: fraction 0.25 of a duration of 2 sets time 0.5.
        p->playback.setTime(fraction * p->Duration());
        if (thumb.node)
            thumb.MarkTransformsDirty();
    }
}

// Measures from the negative y end, opposite to scroll fractions: with h = 200 and valueY = 50 it
// returns 150 / 200 = 0.75.
float cGUIScrollBar::GetDragPosition()
{
    const float h = BarHeight();
    if (h <= 0)
        return 0.0f;
    return std::clamp((h / 2 + touch.valueY) / h, 0.0f, 1.0f);
}

bool cGUIScrollBar::CanUseButtons() { return !thumbDragging && target && target->CanScroll(); }

void cGUIScrollBar::OnButton(Qd::s32 buttonId)
{
    // The same conditions as CanUseButtons, so a direct call cannot step during a drag either.
    if (!target || !target->CanScroll() || thumbDragging)
        return;
    if (buttonId == 0) {
        target->StepForward();
        if (nextButton)
            GUI::guiPlayHitClip(nextButton->anim);
    } else if (buttonId == 1) {
        target->StepBack();
        if (prevButton)
            GUI::guiPlayHitClip(prevButton->anim);
    }
}

void cGUIScrollBar::Update(float dt)
{
    // A hide clip started by Deactivate can still be running, so Busy stays set until it ends.
    if (!IsActive()) {
        cGUIAnimClipPlayer* p = anim.GetClipPlayer();
        if (!p || !p->IsPlaying())
            flags &= ~Busy;
        return;
    }
    const bool can = target && target->CanScroll();
    if (can != IsShown())
        can ? Show(false) : Hide(false);
    // Past this point target is not null, because the bar is shown only when can is true.
    if (!IsShown())
        return;
    // The update that first sees a touch only marks the drag; scrolling starts with the next one.
    // Likewise, the update that sees the release only clears the mark.
    if (!thumbDragging) {
        if (touch.dragTouch == -1)
            SetThumbPosition(target->GetPosition());
        else
            thumbDragging = 1;
        return;
    }
    if (touch.dragTouch == -1) {
        thumbDragging = 0;
        return;
    }
    // Flips the drag value into a scroll fraction: 0.75 becomes 0.25, which puts the thumb back at
    // 50 for h = 200.
    const float p = 1.0f - GetDragPosition();
    SetThumbPosition(p);
    target->ScrollTo(p);
}

void cGUIScrollBar::Activate()
{
    flags |= Active;
    thumbDragging = 0;
    // An earlier Deactivate or Hide may have hidden the buttons, and without an "Anim" node Show
    // does not bring them back.
    ShowButtons(true);
    if (target && target->CanScroll())
        Show(true);
    else
        Hide(true);
}

// Leaves kShown as it was; the next Activate settles it by calling Show or Hide.
void cGUIScrollBar::Deactivate()
{
    flags &= ~Active;
    touch.Disable();
    SetButtonsEnabled(false);
    if (anim.node && (flags & kAnimateOnDeactivate)) {
        if (cGUIAnimClipPlayer* p = anim.GetClipPlayer()) {
            p->SetClip(1);
            p->Play();
        }
        ShowButtons(false);
        flags |= Busy;
    }
}

// Unlike Deactivate, clears Busy at once and starts no hide clip.
void cGUIScrollBar::Stop()
{
    flags &= ~(Active | Busy);
    touch.Disable();
    SetButtonsEnabled(false);
}
