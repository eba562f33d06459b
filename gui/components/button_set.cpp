/*
 * Drives animated buttons through a small state machine kept in visualState. Activate looks up the
 * clips and prepares the intro in StateWaiting; Update counts down the delay, starts the clip, and
 * settles in a resting state when it ends. Focus, key and touch handlers then move between the
 * resting states through SetVisualState. Deactivate sends the outro along the same waiting and
 * playing path, so Update has to keep running until it finishes, and Stop hides the button. The
 * Busy flag, recomputed on each Update, holds back key presses meanwhile.
 */
#include "gui/components/button_set.h"

#include "gui/components/button_simple.h"
#include "gui/components/nav_sounds.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/gui.h"
#include "gui/framework/movie_nodes.h"
#include "engine/scene/space.h"

#include <algorithm>

namespace {
void registerSet(tClassRTI& rti) { cButtonSetButton::RegisterRTI(rti); }
void registerMulti(tClassRTI& rti) { cGUIMultiScreenButton::RegisterRTI(rti); }
void registerPressable(tClassRTI& rti) { cPressableGUIButton::RegisterRTI(rti); }
tClassRTI g_setRti("cButtonSetButton", registerSet, rtiCreate<cButtonSetButton>, rtiDestroy<cButtonSetButton>);
tClassRTI g_multiRti("cGUIMultiScreenButton", registerMulti, rtiCreate<cGUIMultiScreenButton>,
                     rtiDestroy<cGUIMultiScreenButton>);
tClassRTI g_pressableRti("cPressableGUIButton", registerPressable, rtiCreate<cPressableGUIButton>,
                         rtiDestroy<cPressableGUIButton>);

const char* kParticleName = "gui_particle_menu_select";
} // namespace

cClassRTIBase* cButtonSetButton::GetStaticClassRTI() { return &g_setRti; }
cClassRTIBase* cButtonSetButton::GetClassRTI() const { return &g_setRti; }
void cButtonSetButton::RegisterRTI(tClassRTI& rti) { RegisterSetRTI<cButtonSetButton>(rti); }
cClassRTIBase* cGUIMultiScreenButton::GetStaticClassRTI() { return &g_multiRti; }
cClassRTIBase* cGUIMultiScreenButton::GetClassRTI() const { return &g_multiRti; }
void cGUIMultiScreenButton::RegisterRTI(tClassRTI& rti)
{
    rti.AddParent(cButtonSetButton::GetStaticClassRTI());
    RegisterSetRTI<cGUIMultiScreenButton>(rti);
}
cClassRTIBase* cPressableGUIButton::GetStaticClassRTI() { return &g_pressableRti; }
cClassRTIBase* cPressableGUIButton::GetClassRTI() const { return &g_pressableRti; }
void cPressableGUIButton::RegisterRTI(tClassRTI& rti)
{
    rti.AddParent(cButtonSetButton::GetStaticClassRTI());
    RegisterSetRTI<cPressableGUIButton>(rti);
}

cButtonSetButton::cButtonSetButton() { flags |= PressSound; }

cButtonSetButton::cButtonSetButton(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                   float delay, Qd::s32 id)
    : cGUIButtonComponent(group, movie, path, id), introDelay(delay)
{
    flags |= PressSound;
}

cButtonSetButton::~cButtonSetButton()
{
    anim.Unbind();
    icon.Unbind();
    selection.Unbind();
    data.Unbind();
}

Qd::Fp::Transformable_MaxRectangle* cButtonSetButton::AutoNavRectangle() { return GUI::guiNodeRectangle(area.node); }

// Gives -1 when there is no player or no animation. PlayForward and PlayBackward ignore negative
// indices, so callers can pass the result on unchecked.
Qd::s32 cButtonSetButton::Clip(const char* name) const
{
    cGUIAnimClipPlayer* p = Player();
    return p && p->animation ? qdFindAnimationClip(*p->animation, Qd::qdStringFromText(name)) : -1;
}

void cButtonSetButton::PlayForward(Qd::s32 clip)
{
    cGUIAnimClipPlayer* p = Player();
    if (!p || clip < 0)
        return;
    p->SetClip(clip);
    p->Play();
}

void cButtonSetButton::PlayBackward(Qd::s32 clip)
{
    cGUIAnimClipPlayer* p = Player();
    if (!p || clip < 0)
        return;
    p->SetClipReversed(clip);
    p->Play();
}

void cButtonSetButton::BindNodes()
{
    cGUIQDMovie* m = Movie();
    cGUIQDMovieNode* n = Node();
    icon.Bind(m, guiDirectChild(n, "Icon"));
    anim.Bind(m, guiDirectChild(n, "Anim"));
    area.Bind(m, guiDirectChild(n, "Area"));
    selection.Bind(m, guiDirectChild(n, "Selection"));
    data.Bind(m, guiDirectChild(n, "Data"));
    tooltip.Bind(owner);
    // Stays hidden after binding until Activate shows it.
    owner.Hide();
}

void cButtonSetButton::ResetParticles(bool show)
{
    if (!particles)
        return;
    particles->setVisible(show);
}

void cButtonSetButton::ShowIconDefault()
{
    if (icon.node && icon.node->kind == cGUIQDMovieNode::kPlaneKind)
        static_cast<cGUIQDPlaneNode*>(icon.node)->ResetTexture(false);
}

void cButtonSetButton::Activate()
{
    if (IsActive())
        return;
    countdown = introDelay;
    owner.Show();
    selection.Hide();
    // Indices are looked up once per activation and kept in 8 bits, so they must not exceed 127.
    hitClip = static_cast<Qd::s8>(Clip("hit"));
    defaultClip = static_cast<Qd::s8>(Clip("default"));
    selectClip = static_cast<Qd::s8>(Clip("select"));
    if (cGUIAnimClipPlayer* p = Player()) {
        // Chooses the clip for the starting pose: the default clip, or the hit clip when there is
        // no default. This has to precede PlayIn, which puts the intro on the same player.
        Qd::s32 rest = defaultClip >= 0 ? defaultClip : hitClip;
        if (rest >= 0)
            p->FinishClip(rest);
    }
    // Looked up again on each activation because the pointer belongs to the button's model; null
    // simply means no effect.
    particles = Node() ? Node()->FindModelNode(Qd::qdStringFromText(kParticleName)) : nullptr;
    ResetParticles(false);
    touch.Enable();
    // Setting Focusable here means that activation also undoes an earlier Disable.
    flags |= Active | Focusable;
    tooltip.state = sGUIButtonTooltipState::Hidden;
    PlayIn();
}

// Loads the clip but holds it stopped until Update has run the countdown down. Without such a clip
// it goes straight to StatePlaying, and Update settles the button as soon as the player is idle.
void cButtonSetButton::PrepareClip(const char* name)
{
    Qd::s32 c = Clip(name);
    if (c < 0) {
        SetState(StatePlaying);
        return;
    }
    // Needs no null test: Clip returns an index of 0 or more only when there is a player.
    cGUIAnimClipPlayer* p = Player();
    p->SetClip(c);
    p->Stop();
    SetState(StateWaiting);
}

void cButtonSetButton::PlayIn() { PrepareClip("in"); }

void cButtonSetButton::PlayOut()
{
    // The intro has used up the countdown, so the outro needs it refilled to get the same delay.
    countdown = introDelay;
    PrepareClip("out");
}

void cButtonSetButton::Update(float dt)
{
    cGUIAnimClipPlayer* p = Player();
    bool busy = p && p->IsPlaying();
    switch (visualState) {
    case StateWaiting:
        busy = true;
        countdown -= dt;
        // The test is strictly below zero. A delay of 0.5 with steps of 0.25 goes to 0.25, 0 and
        // -0.25, so the clip starts on the third update; a zero delay starts it on the first
        // update with a positive step.
        if (countdown < 0.0f) {
            if (p)
                p->Play();
            SetState(StatePlaying);
        }
        break;
    case StatePlaying:
        busy = true;
        if (!p || !p->IsPlaying()) {
            // Focus gained during the clip was only recorded in the flag and is acted on here. The
            // unfocused case just stores the state without playing the default clip, so the pose
            // at the end of the intro or outro stays.
            if (IsFocused())
                SetVisualState(touch.capturedTouch != -1 ? StatePressedByTouch : StateFocused);
            else
                SetState(StateNormal);
            // SetVisualState may have started another clip, so the player is asked again; the Busy
            // call below would otherwise use the value from before the switch.
            busy = p && p->IsPlaying();
        }
        break;
    case StateFocused: break;
    // Normal and pressed states do not count as busy even while a clip runs, so a hit clip does
    // not block the next key press. StateFocused stays busy until its clip ends.
    default: busy = false; break;
    }
    Busy(busy);
    tooltip.Update(dt);
}

void cButtonSetButton::SetVisualState(Qd::s32 target)
{
    if (visualState == target)
        return;
    // Holds until the next Update works out the real value.
    Busy(true);
    switch (target) {
    case StateNormal:
        PlayForward(defaultClip);
        selection.Hide();
        ResetParticles(false);
        break;
    case StateFocused:
        // Leaving a pressed state runs the hit clip in reverse to undo the press; arriving from
        // elsewhere plays the select clip.
        if (visualState == StatePressedByTouch || visualState == StatePressedByKey)
            PlayBackward(hitClip);
        else
            PlayForward(selectClip);
        selection.Show();
        if (particles && !particles->visible)
            ResetParticles(true);
        break;
    case StatePressedByTouch:
    case StatePressedByKey:
        // A press can only be entered from StateFocused. Asked for StatePressedByTouch from
        // StateNormal, the call ends in StateFocused, and it takes a second request to play the
        // hit clip.
        if (visualState != StateFocused) {
            SetVisualState(StateFocused);
            return;
        }
        PlayForward(hitClip);
        break;
    default: break;
    }
    SetState(target);
}

bool cButtonSetButton::HandleKey(const GUI::sGUIKeyEvent& e)
{
    if (!IsActive() || IsBusy() || e.key != GUI::kGUIKeyAccept || e.kind != GUI::sGUIKeyEvent::Press)
        return false;
    if (flags & PressSound)
        GUI::guiPlayComponentSound(GUI::kSoundPress);
    // Only a focused button goes straight to the pressed look; from another state it moves to
    // StateFocused first. The click is reported in either case.
    if (visualState != StatePressedByKey) {
        Busy(true);
        if (visualState == StateFocused) {
            PlayForward(hitClip);
            SetState(StatePressedByKey);
        } else {
            SetVisualState(StateFocused);
        }
    }
    Report(kGUIEventClicked);
    return true;
}

void cButtonSetButton::OnFocusGained()
{
    if (IsFocused())
        return;
    flags |= Focused;
    // During the intro or outro only the flag changes, so the clip is not cut off and Update
    // applies the focus afterwards. A button without a hit clip skips the pressed state.
    if (visualState != StateWaiting && visualState != StatePlaying)
        SetVisualState(touch.capturedTouch != -1 && hitClip >= 0 ? StatePressedByTouch : StateFocused);
    Report(kGUIEventFocusGained);
}

void cButtonSetButton::OnFocusLost()
{
    if (!IsFocused())
        return;
    flags &= ~Focused;
    SetVisualState(StateNormal);
    Report(kGUIEventFocusLost);
}

void cButtonSetButton::OnTouchBegin(Qd::s32)
{
    if (GUI::cGUINavigationController* c = navigation.controller) {
        c->SetFocus(&navigation);
        // Focuses directly when the controller is inactive; if SetFocus has already done it, the
        // guard in OnFocusGained ignores the second call.
        if (!c->active)
            OnFocusGained();
    } else {
        OnFocusGained();
    }
    tooltip.TouchBegan();
}

void cButtonSetButton::OnTouchEnd(Qd::s32 touchId)
{
    // Releasing the mouse leaves focus and visual state alone. Another touch turns a pressed
    // button back to focused; one that was not pressed loses focus unless an active controller
    // holds it.
    if (touchId != GUI::sGUITouchEvent::kMouseId) {
        if (visualState == StatePressedByTouch || visualState == StatePressedByKey)
            SetVisualState(StateFocused);
        else if (!navigation.controller || !navigation.controller->active)
            OnFocusLost();
    }
    tooltip.Hide();
}

void cButtonSetButton::OnDrag(const GUI::sGUIDragEvent& e)
{
    if (e.kind != GUI::sGUIDragEvent::Tap && e.kind != GUI::sGUIDragEvent::DragEnded)
        return;
    if (e.flags & GUI::sGUIDragEvent::Claimed)
        return;
    Qd::s32 captured = touch.capturedTouch;
    if (!(e.touchId == -1 ? captured != -1 : e.touchId == captured))
        return;
    e.flags |= GUI::sGUIDragEvent::Claimed;
    if (!navigation.controller)
        OnFocusLost();
    // The event is already claimed at this point, so a tap suppressed by the tooltip is also
    // withheld from other receivers that honour the mark.
    if (tooltip.BlocksTap())
        return;
    if (flags & PressSound)
        GUI::guiPlayComponentSound(GUI::kSoundPress);
    Report(kGUIEventClicked);
}

void cButtonSetButton::Deactivate()
{
    if (!IsActive())
        return;
    flags &= ~static_cast<Qd::u32>(Active);
    // Losing focus can start the default clip, so it has to come before the player is stopped and
    // the outro prepared.
    OnFocusLost();
    tooltip.Hide();
    touch.Disable();
    Busy(true);
    if (cGUIAnimClipPlayer* p = Player())
        p->Stop();
    PlayOut();
}

// Clears Focused directly instead of calling OnFocusLost, so neither a focus report nor a clip
// follows. Focusable is restored for the next activation.
void cButtonSetButton::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active | GUI::cGUIComponent::Busy | Focused);
    flags |= Focusable;
    touch.Disable();
    cGUIQDMovie* m = Movie();
    if (m && m->active) {
        ShowIconDefault();
        owner.Hide();
    }
}

void cButtonSetButton::Enable()
{
    if (flags & Focusable)
        return;
    ShowIconDefault();
    flags |= Focusable;
}

const Qd::Ucs2& cButtonSetButton::GetTooltipText()
{
    if (data.node && data.node->kind == cGUIQDMovieNode::kDataKind) {
        // The data node stores a text id, not the text itself; the parameter holder translates it.
        // Without a data node or a holder the base class answers.
        Qd::PureString id = static_cast<cGUIQDDataNode*>(data.node)->MemberText(Qd::qdStringFromText("Tooltip"));
        if (GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder())
            return h->GetText(id);
    }
    return cGUIButtonComponent::GetTooltipText();
}

// ---- The multi-screen button.

void cGUIMultiScreenButton::OnTouchBegin(Qd::s32)
{
    // Goes past the navigation controller, so touching this button does not move the controller's
    // focus.
    OnFocusGained();
    tooltip.TouchBegan();
}

void cGUIMultiScreenButton::OnTouchEnd(Qd::s32)
{
    // Unlike the base class, this drops focus for the mouse as well and whatever the controller's
    // state.
    OnFocusLost();
    tooltip.Hide();
}

// ---- The pressable button.

void cPressableGUIButton::Update(float dt)
{
    // The base runs first so that the test below sees this update's state; the repeat timer stands
    // still during the intro and outro.
    cButtonSetButton::Update(dt);
    if (holdingTouch == -1 || !IsActive() || visualState == StateWaiting || visualState == StatePlaying)
        return;
    repeatTimer -= dt;
    if (repeatTimer <= 0.0f) {
        // The old interval is used before it shrinks, so the gaps after the first click run about
        // 0.5, 0.5, 0.3, 0.18, 0.108 and then 0.08, where 0.0648 is raised to the minimum. One
        // update clicks at most once, however long it was.
        repeatTimer = repeatInterval;
        repeatInterval = std::max(repeatInterval * kRepeatFactor, kMinRepeat);
        Report(kGUIEventClicked);
    }
}

void cPressableGUIButton::OnTouchEnd(Qd::s32 touchId)
{
    if (touchId == holdingTouch)
        holdingTouch = -1;
    cButtonSetButton::OnTouchEnd(touchId);
}

void cPressableGUIButton::OnDrag(const GUI::sGUIDragEvent& e)
{
    // Accepts only the start of the captured touch, and only when no hold is running. The base
    // OnDrag is not called, so its click on release does not occur.
    if (e.kind != GUI::sGUIDragEvent::Began || e.touchId != touch.capturedTouch || holdingTouch != -1)
        return;
    Report(kGUIEventClicked);
    holdingTouch = e.touchId;
    repeatTimer = kFirstRepeat;
    repeatInterval = kFirstRepeat;
}
