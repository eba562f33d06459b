/*
 * Runs a slider whose value, from 0 to 1, is changed by held keys, a drag on the track or the
 * mouse wheel. These ways meet in SetValue, which limits the value, poses the track animation and
 * notifies the group. Update drives the states from waiting through the "in" clip to idle and
 * dragging, and back out through the "out" clip; keys and wheel change the value only in the idle
 * state. Each way of changing the value has its own end, after which the group is told that the
 * change is over: key up, touch release or a short pause after the wheel.
 */
#include "gui/components/slider.h"

#include "engine/scene/camera.h"
#include "gui/components/button.h"
#include "gui/components/nav_sounds.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_object.h"

#include <cmath>

namespace {

void registerSlider(tClassRTI& rti)
{
    rti.AddParent(cGUISliderBase::GetStaticClassRTI());
    rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
    // Auto-navigation first, then touch: the one class that adds them so.
    cClassRTIBase::AddInterface(&rti, {cTEVAutoNavInterfaceBase::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           // The interface lives in a member, so the address
                                           // handed out is that of autoNav, not of the slider.
                                           auto* s = static_cast<cGUISlider*>(o);
                                           return cRTIObjectRef{static_cast<cTEVAutoNavInterfaceBase*>(&s->autoNav),
                                                                cTEVAutoNavInterfaceBase::GetStaticClassRTI()};
                                       }});
    cClassRTIBase::AddInterface(&rti, {GUI::cGUITouchInputHandler::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           auto* s = static_cast<cGUISlider*>(o);
                                           return cRTIObjectRef{static_cast<GUI::cGUITouchInputHandler*>(&s->touch),
                                                                GUI::cGUITouchInputHandler::GetStaticClassRTI()};
                                       }});
}

tAbstractClassRTI g_sliderBaseRti("cGUISliderBase");
tClassRTI g_sliderRti("cGUISlider", &registerSlider, &rtiCreate<cGUISlider>, &rtiDestroy<cGUISlider>);

// FindNode returns the child itself only if the child bears the name. A child that merely contains
// such a node further down is passed over, so a deeper node can't be bound by mistake.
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

void bindChild(cGUIQDMovieNodeOwner& target, const cGUIQDMovieNodeOwner& parent, const char* name)
{
    if (cGUIQDMovieNode* c = directChild(parent.node, name))
        target.Bind(parent.movie.Get(), c);
    else
        target.Unbind();
}

} // namespace

// ---- Touch area.

bool cGUISliderTouchArea::OnTouch(const GUI::sGUITouchEvent& event)
{
    GUI::sGUITouchEvent e;
    Unproject(event, e);
    return cGUITouchArea::OnTouch(e);
}

void cGUISliderTouchArea::OnPress(Qd::s32 touchId)
{
    if (owner)
        owner->OnTouchBegin(touchId);
}

void cGUISliderTouchArea::OnRelease(Qd::s32 touchId)
{
    if (owner)
        owner->OnTouchEnd(touchId);
}

void cGUISliderTouchArea::OnDrag(const GUI::sGUIDragEvent& event)
{
    GUI::sGUIDragEvent e;
    Unproject(event, e);
    GUI::cGUITouchAreaBase::OnDrag(e);
    // Handlers mark the unprojected copy, so a claim has to be carried back to the sender's event:
    // here after the area's own handling, and below after the slider's, which claims the wheel.
    event.flags |= e.flags & GUI::sGUIDragEvent::Claimed;
    if (owner)
        owner->OnDrag(e);
    event.flags |= e.flags & GUI::sGUIDragEvent::Claimed;
}

// ---- cGUISliderBase.

cClassRTIBase* cGUISliderBase::GetStaticClassRTI() { return &g_sliderBaseRti; }
cClassRTIBase* cGUISliderBase::GetClassRTI() const { return &g_sliderBaseRti; }

cGUISliderBase::cGUISliderBase() { touch.owner = this; }

cGUISliderBase::cGUISliderBase(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                               const sGUISliderSettings& s, Qd::s32 id)
    : tBasicNavComponent(group, movie, path, id), settings(s)
{
    touch.owner = this;
}

Qd::Fp::Transformable_MaxRectangle* cGUISliderBase::AutoNavRectangle() const
{
    return GUI::guiNodeRectangle(slideArea.node);
}

// Needs slideArea bound first, as Init does. The camera is looked up in the movie, so attaching
// another movie has to repeat this.
void cGUISliderBase::BindTouchArea()
{
    touch.Bind(Movie(), slideArea.node);
    touch.axis = static_cast<Qd::u8>(settings.dragMode);
    touch.valueMode = GUI::cGUITouchAreaBase::AbsoluteFraction;
    touch.camera = Movie() && Movie()->Root()
                       ? dynamic_cast<Qd::Fp::Camera*>(Movie()->Root()->FindModelNode(Qd::qdStringFromText("Cam_GUI")))
                       : nullptr;
}

void cGUISliderBase::Init()
{
    BindNodes();
    BindTouchArea();
    holdDirection = NoHold;
}

void cGUISliderBase::AttachMovie(cGUIQDMovie* movie)
{
    cBasicGUIComponent::AttachMovie(movie);
    BindTouchArea();
}

// Both slider keys are reported as handled even when the slider is busy. The first held event
// starts a hold, later ones of the same key ask for one more step, and the opposite key has no
// effect until the hold ends.
bool cGUISliderBase::HandleKey(const GUI::sGUIKeyEvent& event)
{
    const bool next = event.key == settings.nextKey;
    if (!next && event.key != settings.previousKey)
        return false;
    if (event.kind != GUI::sGUIKeyEvent::Held || !IsIdle())
        return true;
    if (holdDirection == NoHold)
        StartKeyHold(event.key, next ? Increasing : Decreasing);
    else if (event.key == heldKey)
        stepPending = 1;
    return true;
}

void cGUISliderBase::StartKeyHold(Qd::s32 key, Qd::u16 direction)
{
    heldKey = key;
    holdDirection = direction;
    stepPending = 1;
}

// A drag that takes over passes false, because its own release reports the end of the change.
void cGUISliderBase::EndKeyHold(bool report)
{
    holdDirection = NoHold;
    heldKey = -1;
    stepPending = 0;
    if (report)
        Report(kGUIEventValueChangeEnded);
}

void cGUISliderBase::SetValue(float x)
{
    // The finite test comes first because limiting alone would turn plus infinity into 1 instead
    // of 0.
    value = std::isfinite(x) ? std::fmin(1.0f, std::fmax(0.0f, x)) : 0.0f;
    ShowValue(value);
    Report(kGUIEventValueChanged);
}

void cGUISliderBase::ApplyKeyStep()
{
    if (holdDirection == NoHold)
        return;
    if (stepPending) {
        // SetValue does the limiting: 0.995 with step 0.01 would be 1.005 and becomes 1.
        SetValue(holdDirection == Increasing ? value + settings.step : value - settings.step);
        stepPending = 0;
        return;
    }
    // No held event since the last update: the key is up.
    EndKeyHold(true);
}

void cGUISliderBase::OnTouchBegin(Qd::s32 touchId)
{
    GUI::cGUINavigationController* c = navigation.controller;
    if (c) {
        // Tested before SetFocus, which may change the flag. The sound is for a mouse press on a
        // slider without focus; other touches are silent.
        if (!(flags & Focused) && touchId == GUI::sGUITouchEvent::kMouseId)
            GUI::guiPlayComponentSound(GUI::kSoundNavigate);
        c->SetFocus(&navigation);
        if (c->active)
            return;
    }
    OnFocusGained();
}

// ---- cGUISlider.

cClassRTIBase* cGUISlider::GetStaticClassRTI() { return &g_sliderRti; }
cClassRTIBase* cGUISlider::GetClassRTI() const { return &g_sliderRti; }

// A true result also means that anim has a player with an animation, which Activate relies on when
// it uses the player untested.
bool cGUISlider::SelectClip(const char* clip, bool start)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    if (!p || !p->animation)
        return false;
    const Qd::s32 c = qdFindAnimationClip(*p->animation, Qd::qdStringFromText(clip));
    if (c < 0)
        return false;
    p->SetClip(c);
    p->SetLoop(false);
    if (start)
        p->Play();
    return true;
}

void cGUISlider::BindNodes()
{
    bindChild(anim, owner, "Anim");
    bindChild(scrollAnim, owner, "ScrollAnim");
    bindChild(captionText, owner, "Caption");
    bindChild(slideArea, owner, "SlideArea");
    bindChild(data, owner, "Data");
    if (owner.node)
        owner.node->flags |= cGUIQDMovieNode::kConfigHidden;
}

void cGUISlider::ShowValue(float v)
{
    cGUIAnimClipPlayer* p = scrollAnim.GetClipPlayer();
    if (!p || !p->animation)
        return;
    // The animation serves as a scale, not as playback: with a clip of 2 seconds, value 0.25 shows
    // the pose at 0.5 seconds.
    p->Stop();
    p->playback.setTime(p->Duration() * v);
}

void cGUISlider::Activate()
{
    flags |= Active;
    state = Waiting;
    guiSetTextAlpha(captionText, (flags & Focusable) ? 1.0f : 0.4f);
    guiSetTextColor(captionText, false);
    if (!caption.Empty())
        guiSetTextFitted(captionText, guiLookUpText(caption.view()).view());
    const bool hasIn = SelectClip("in", false);
    countdown = 0.0f;
    if (hasIn) {
        // A delay of 0 or more hides the slider until Update has counted it down and starts the
        // clip. The default of -1 skips the entrance: the slider isn't hidden here and "in" is put
        // at its end.
        if (appearDelay > -0.5f) {
            countdown = appearDelay;
            owner.Hide();
        } else {
            cGUIAnimClipPlayer* p = anim.GetClipPlayer();
            p->FinishClip(qdFindAnimationClip(*p->animation, Qd::qdStringFromText("in")));
        }
    }
    reportTimer = -1.0f;
    holdDirection = NoHold;
    heldKey = -1;
}

// Maps the track between the margins to 0 .. 1. With margin 0.1, a touch at 0.05 gives 0 and one
// at 0.3 gives 0.2 / 0.8 = 0.25. The margin has to stay below 0.5 to keep the divisor above zero.
void cGUISlider::FollowDrag()
{
    const float p = touch.valueX;
    const float m = settings.margin;
    float v;
    if (p < m)
        v = 0.0f;
    else if (p > 1.0f - m)
        v = 1.0f;
    else
        v = (p - m) / (1.0f - 2.0f * m);
    SetValue(v);
}

void cGUISlider::Update(float dt)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    switch (state) {
    case Waiting:
        if (dt > countdown) {
            owner.Show();
            // A clip placed at its end has nothing left to play.
            if (p && p->clip >= 0)
                p->Play();
            // Waiting serves both directions: Activate sets the Active flag and Deactivate clears
            // it, which decides the way here.
            state = (flags & Active) ? Appearing : Leaving;
            ShowValue(value);
        } else {
            countdown -= dt;
        }
        break;
    case Appearing:
        if (!p || !p->IsPlaying()) {
            state = Idle;
            touch.Enable();
            // Focus gained during the "in" clip shows only now, since OnFocusGained leaves the
            // clip alone outside Idle.
            if (flags & Focused) {
                SelectClip("select", true);
                guiSetTextColor(captionText, true);
            }
        }
        break;
    case Idle: {
        ApplyKeyStep();
        if (touch.dragTouch == -1) {
            ShowValue(value);
        } else {
            // The drag reports its own end, so a pending wheel report is dropped and a key hold
            // ends silently.
            reportTimer = -1.0f;
            state = Dragging;
            EndKeyHold(false);
            FollowDrag();
        }
        if (reportTimer > 0.0f) {
            const float frame = GUI::guiInstance().StepTime();
            // Each wheel step sets the timer anew, so a quick run of steps gives one report. From
            // 0.3 with frames of 0.1 it goes to 0.2, then 0.1, and the third update reports, as
            // 0.1 is below 0.11.
            if (reportTimer < frame + 0.01f) {
                reportTimer = -1.0f;
                Report(kGUIEventValueChangeEnded);
            } else {
                reportTimer -= frame;
            }
        }
        break;
    }
    case Dragging:
        if (touch.dragTouch == -1) {
            Report(kGUIEventValueChangeEnded);
            state = Idle;
        } else {
            FollowDrag();
        }
        break;
    case Leaving:
        if (!p || !p->IsPlaying()) {
            flags &= ~static_cast<Qd::u32>(Busy);
            state = Off;
        }
        break;
    default: break;
    }
}

void cGUISlider::Deactivate()
{
    flags &= ~static_cast<Qd::u32>(Active);
    if (cGUIAnimClipPlayer* p = anim.GetClipPlayer())
        p->Stop();
    // Without an "out" clip the leaving state ends at the next update.
    SelectClip("out", false);
    // The same delay is used for leaving; a negative one lets the next update start the "out"
    // clip. Busy stays set until the Leaving state ends.
    countdown = appearDelay;
    state = Waiting;
    touch.Disable();
    flags |= Busy;
}

// Ends at once, without the "out" clip or its delay.
void cGUISlider::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active | Busy | Focused);
    state = Off;
    touch.Disable();
    owner.Hide();
}

void cGUISlider::Disable()
{
    // While inactive only the flag changes; Activate picks the caption's alpha from it later.
    if (flags & Active)
        guiSetTextAlpha(captionText, 0.4f);
    flags &= ~static_cast<Qd::u32>(Focusable);
}

void cGUISlider::Enable()
{
    if (flags & Active)
        guiSetTextAlpha(captionText, 1.0f);
    flags |= Focusable;
}

void cGUISlider::OnFocusGained()
{
    flags |= Focused;
    if (state == Idle) {
        SelectClip("select", true);
        guiSetTextColor(captionText, true);
    }
    Report(kGUIEventFocusGained);
}

void cGUISlider::OnFocusLost()
{
    flags &= ~static_cast<Qd::u32>(Focused);
    guiSetTextColor(captionText, false);
    SelectClip("default", true);
}

void cGUISlider::OnDrag(const GUI::sGUIDragEvent& event)
{
    // Leaves the event unclaimed when the slider can't use it, so the claim is made only together
    // with a change of value.
    if (state != Idle || holdDirection != NoHold)
        return;
    if (event.kind != GUI::sGUIDragEvent::Wheel || (event.flags & GUI::sGUIDragEvent::Claimed) ||
        touch.capturedTouch != GUI::sGUITouchEvent::kMouseId)
        return;
    event.flags |= GUI::sGUIDragEvent::Claimed;
    // With step 0.01, dy 1 moves the value from 0.5 to 0.53.
    SetValue(value + settings.step * 3.0f * event.dy);
    reportTimer = kReportDelay;
}

const Qd::Ucs2& cGUISlider::GetTooltipText()
{
    if (!tooltip.Empty())
        return guiLookUpText(tooltip.view());
    if (auto* d = data.GetNode<cGUIQDDataNode>())
        return guiLookUpText(d->MemberText(Qd::qdStringFromText("Tooltip")));
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    // Static because a reference is returned and has to outlive the call.
    static const Qd::Ucs2 empty;
    return h ? h->GetEmptyText() : empty;
}

Qd::String cGUISlider::GetDMDText()
{
    if (auto* d = data.GetNode<cGUIQDDataNode>())
        return Qd::String(d->MemberText(Qd::qdStringFromText("DMD")));
    return Qd::String();
}

void cGUISlider::StartKeyHold(Qd::s32 key, Qd::u16 direction)
{
    cGUISliderBase::StartKeyHold(key, direction);
    // A key hold reports its own end, so a wheel report still waiting would be a second one in the
    // middle of the change.
    reportTimer = -1.0f;
}
