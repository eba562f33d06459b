/*
 * Runs an on-screen button whose icon and stick handling come from a slot description, and which
 * holds InputA in the first input record while pressed. SetPendingSlot stores a slot and ApplySlot
 * puts it into effect once the button is active. Update steps the animation from "in" to "loop"
 * and from "out" to idle, and watches the pressing pointer. One pointer at a time owns the button,
 * from Press to Release.
 */
#include "gui/components/ingame_plane_button.h"

#include "gui/framework/clip_player.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti.h"
#include "table/input/input_state.h"

namespace {

void registerPlaneButton(tClassRTI& rti)
{
    tBasicTouchComponent<tBasicTouchNode<cInGamePlaneButton>>::RegisterRTI<cInGamePlaneButton>(rti);
}
tClassRTI g_inGamePlaneButtonRti("cInGamePlaneButton", &registerPlaneButton, &rtiCreate<cInGamePlaneButton>,
                                 &rtiDestroy<cInGamePlaneButton>);

cGUIQDPlaneNode* planeOf(const cGUIQDMovieNodeOwner& o)
{
    return o.node && o.node->kind == cGUIQDMovieNode::kPlaneKind ? static_cast<cGUIQDPlaneNode*>(o.node) : nullptr;
}

// Picks which stick axis Press zeroes. Position 1 gives mapping 2, which clears leftStickX;
// positions 3 and 4 give 0 and leave the stick alone; any other, such as 2, gives 1 and clears
// leftStickY.
Qd::s32 mappingOfKind(Qd::s32 kind)
{
    if (kind == 1)
        return 2;
    return kind == 3 || kind == 4 ? 0 : 1;
}

// Lets ApplySlot return early when these fields match, so setting the same slot repeatedly neither
// reloads the icon nor restarts a clip.
bool sameSlot(const OSBButtonState& a, const OSBButtonState& b)
{
    return a.state == b.state && a.enabled == b.enabled && a.texture.equals(b.texture) &&
           a.disabledTexture.equals(b.disabledTexture);
}

} // namespace

cClassRTIBase* cInGamePlaneButton::GetStaticClassRTI() { return &g_inGamePlaneButtonRti; }
cClassRTIBase* cInGamePlaneButton::GetClassRTI() const { return &g_inGamePlaneButtonRti; }

cInGamePlaneButton::cInGamePlaneButton() { touch.owner = this; }

cInGamePlaneButton::cInGamePlaneButton(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                       Qd::s32 componentId)
    : tBasicTouchComponent(group, movie, path, componentId)
{
    touch.owner = this;
}

cInGamePlaneButton::~cInGamePlaneButton()
{
    // Captures are registered under the address of the touch member, so they have to be dropped
    // while it still exists. The plane's raw pointer to iconTexture is cleared next for the same
    // reason.
    Release();
    if (cGUIQDPlaneNode* p = planeOf(icon))
        if (p->givenTexture == &iconTexture)
            p->givenTexture = nullptr;
    iconTexture.Release();
}

void cInGamePlaneButton::BindNodes()
{
    icon.Bind(Movie(), guiFindChild(Node(), "Icon"));
    selection.Bind(Movie(), guiFindChild(Node(), "Selection"));
    area.Bind(Movie(), guiFindChild(Node(), "Area"));
    anim.Bind(Movie(), guiFindChild(Node(), "Anim"));
    if (icon.node)
        icon.Hide();
    if (selection.node)
        selection.Hide();
}

void cInGamePlaneButton::Activate()
{
    flags |= Active;
    if (Node())
        owner.Show();
    if (icon.node)
        icon.Show();
    if (selection.node)
        selection.Hide();
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    const bool clips = p && p->animation;
    // A missing player or animation leaves the index at -1, which PlayClip ignores.
    clipIn = clips ? qdFindAnimationClip(*p->animation, Qd::qdStringFromText("in")) : -1;
    clipOut = clips ? qdFindAnimationClip(*p->animation, Qd::qdStringFromText("out")) : -1;
    clipLoop = clips ? qdFindAnimationClip(*p->animation, Qd::qdStringFromText("loop")) : -1;
    pressed = 0;
    pressingPointer = -1;
    // Comes last because it may play the "in" clip, whose index was looked up just above. It also
    // takes up a slot that was set while the button was inactive.
    ApplySlot();
}

void cInGamePlaneButton::SetPendingSlot(const OSBButtonState& slot)
{
    pendingSlot = slot;
    if (IsActive())
        ApplySlot();
}

void cInGamePlaneButton::ApplySlot()
{
    if (sameSlot(pendingSlot, shownSlot))
        return;
    // The entry clip plays only from idle; a slot change while the button is already showing swaps
    // the icon without replaying it.
    if (animState == AnimIdle) {
        PlayClip(clipIn, false);
        animState = AnimIn;
    }
    inputMapping = mappingOfKind(pendingSlot.position);
    const GLStr& chosen = pendingSlot.enabled ? pendingSlot.texture : pendingSlot.disabledTexture;
    // A named texture, enabled or disabled variant, wins and is read from the table's own folder.
    // The "not ok" icon stands in only when the name is empty and the slot's state is nonzero.
    if (!chosen.isEmpty())
        LoadIcon(tableFolder + "meta/custom_icons/" + std::string(chosen.text, static_cast<size_t>(chosen.length)));
    else if (pendingSlot.state)
        LoadIcon("gui_icon_not_ok.qdt");
    shownSlot = pendingSlot;
}

void cInGamePlaneButton::LoadIcon(const std::string& name)
{
    // A name exactly at the limit is accepted. A refused one leaves the current icon and iconName
    // as they were.
    if (name.size() > kMaxIconName) {
        guiLog("in-game plane button: icon name longer than 1024 bytes refused");
        return;
    }
    iconName = name;
    iconTexture.Load(Qd::PureString(iconName.data(), static_cast<Qd::s32>(iconName.size())), true);
    iconTexture.Acquire();
    if (cGUIQDPlaneNode* p = planeOf(icon)) {
        if (iconTexture.IsReady())
            p->SetTexture(&iconTexture);
        else
            p->ResetTexture(false);
    }
}

void cInGamePlaneButton::PlayClip(Qd::s32 clip, bool loop)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    if (!p || clip < 0)
        return;
    p->SetClip(clip);
    p->SetLoop(loop);
    p->Play();
}

bool cInGamePlaneButton::ClipPlaying() const
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    return p && p->IsPlaying();
}

void cInGamePlaneButton::Update(float)
{
    switch (animState) {
    case AnimIn:
        // Without an "in" clip nothing is playing, so the next Update passes straight on to the
        // loop.
        if (!ClipPlaying()) {
            PlayClip(clipLoop, true);
            animState = AnimLoop;
        }
        break;
    case AnimOut:
        if (!ClipPlaying()) {
            animState = AnimIdle;
            flags &= ~static_cast<Qd::u32>(Busy);
        }
        break;
    default: break;
    }
    if (!pressed)
        return;
    // The touch list is asked on each Update, so the button lets go when the pointer disappears
    // even if OnTouchEnd never came for it.
    if (PointerDown(pressingPointer))
        inputRecords[0].buttons |= InputA;
    else
        Release();
}

void cInGamePlaneButton::Deactivate()
{
    flags &= ~static_cast<Qd::u32>(Active);
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    if (p && clipOut >= 0) {
        p->SetLoop(false);
        p->SwitchClip(clipOut, clipIn);
        // Busy marks the exit animation as still running; Update clears it when the clip ends, and
        // Stop clears it at once.
        flags |= Busy;
    }
    animState = AnimOut;
    Release();
}

void cInGamePlaneButton::Stop()
{
    // Stop does not wait for the exit: it ends the clip, goes to idle and hides the node in the
    // same call.
    if (cGUIAnimClipPlayer* p = anim.GetClipPlayer())
        p->FinishClip(clipOut);
    animState = AnimIdle;
    flags &= ~static_cast<Qd::u32>(Active | Busy);
    Release();
    if (Node())
        owner.Hide();
}

bool cInGamePlaneButton::HitTest(const GUI::sGUITouchEvent& event)
{
    if (!IsActive() || !area.node || !(event.flags & GUI::sGUITouchEvent::RayFilled))
        return false;
    const Qd::Point3_float o(event.origin[0], event.origin[1], event.origin[2]);
    const Qd::Point3_float d(event.direction[0], event.direction[1], event.direction[2]);
    return area.RayHitDistance(o, d) < 1.5f;
}

void cInGamePlaneButton::OnTouchBegin(Qd::s32 touchId)
{
    // A second finger is ignored while the first holds the button, and OnTouchEnd likewise reacts
    // only to the finger that pressed.
    if (!pressed && IsActive())
        Press(touchId);
}

void cInGamePlaneButton::OnTouchEnd(Qd::s32 touchId)
{
    if (pressed && touchId == pressingPointer)
        Release();
}

void cInGamePlaneButton::Press(Qd::s32 touchId)
{
    pressed = 1;
    pressingPointer = touchId;
    InputState& r = inputRecords[0];
    r.buttons |= InputA;
    if (inputMapping == 1)
        r.leftStickY = 0.0f;
    else if (inputMapping == 2)
        r.leftStickX = 0.0f;
    // Ties the touch to this button's handler; Release undoes it through ReleaseCaptures with the
    // same address.
    GUI::guiInstance().Input().Capture(touchId, &touch);
}

void cInGamePlaneButton::Release()
{
    // Several paths call this without knowing whether a press is running, among them Deactivate,
    // Stop and the destructor, so it does nothing when there is none.
    if (!pressed && pressingPointer == -1)
        return;
    pressed = 0;
    pressingPointer = -1;
    GUI::guiInstance().Input().ReleaseCaptures(&touch);
    touch.capturedTouch = -1;
    touch.touched = 0;
}

bool cInGamePlaneButton::PointerDown(Qd::s32 touchId) const
{
    for (const auto& t : GUI::guiInstance().Input().Touches())
        if (t.touch.id == touchId)
            return true;
    return false;
}
