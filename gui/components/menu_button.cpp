/*
 * Runs three kinds of menu button, from binding their movie nodes to telling their group about a
 * click. For the two menu entries, Activate and Deactivate choose a clip and a phase; Update then
 * counts down the delay, starts the clip and, once it has stopped, clears Busy and enables touch
 * or hides the node. The shortcut button has no phases: it shows, measures and hides itself at
 * once. Touches move focus through the navigation controller if there is one. A plane node may
 * point at a button's own iconTexture, so that pointer has to be taken off the node before the
 * button is destroyed.
 */
#include "gui/components/menu_button.h"

#include "gui/components/button_simple.h"
#include "gui/components/nav_sounds.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "engine/scene/transformable.h"

namespace {
// Registered without create and destroy functions, because the base has pure virtual methods and
// cannot be instantiated; the three concrete classes below pass theirs.
tAbstractClassRTI g_menuBaseRti("cMenuButtonBaseComponent");
void registerMenu(tClassRTI& rti) { cMenuButtonComponent::RegisterRTI(rti); }
void registerMetroMenu(tClassRTI& rti) { cMETROMenuButtonComponent::RegisterRTI(rti); }
tClassRTI g_menuRti("cMenuButtonComponent", registerMenu, rtiCreate<cMenuButtonComponent>,
                    rtiDestroy<cMenuButtonComponent>);
tClassRTI g_metroMenuRti("cMETROMenuButtonComponent", registerMetroMenu, rtiCreate<cMETROMenuButtonComponent>,
                         rtiDestroy<cMETROMenuButtonComponent>);
void registerShortcut(tClassRTI& rti) { cGUIButtonComponent::RegisterButtonRTI<cGUIShortcutButton>(rti); }
tClassRTI g_shortcutRti("cGUIShortcutButton", registerShortcut, rtiCreate<cGUIShortcutButton>,
                        rtiDestroy<cGUIShortcutButton>);

// A text id into its fixed area; a longer one is refused.
bool takeId(std::string& into, Qd::PureString id, const char* what)
{
    // Null data counts as an empty id, whatever length comes with it.
    size_t n = id.data ? static_cast<size_t>(id.length) : 0;
    // 64 characters pass and 65 are refused. A negative length becomes a huge size_t and is
    // refused here too. On refusal the old id stays in place, so the button keeps its earlier
    // text.
    if (n > cMenuButtonBaseComponent::kMaxId) {
        guiLog(std::string("menu button: ") + what + " id longer than 64 characters refused");
        return false;
    }
    into.assign(id.data ? id.data : "", n);
    return true;
}

Qd::PureString view(const std::string& s) { return Qd::PureString(s.data(), static_cast<Qd::s32>(s.size())); }

// Null both for an unbound owner and for a node of another type, so callers need one check.
cGUIQDTextNode* textNode(const cGUIQDMovieNodeOwner& o) { return dynamic_cast<cGUIQDTextNode*>(o.node); }

void setAlpha(const cGUIQDMovieNodeOwner& caption, float a)
{
    if (cRenderableTextObject* t = guiTextObjectOf(caption))
        t->SetAlpha(a);
}

void setColour(const cGUIQDMovieNodeOwner& caption, bool selected)
{
    cGUIQDTextNode* n = textNode(caption);
    if (!n || !n->textObject)
        return;
    float rgb[3];
    if (selected)
        n->GetSelectionColorRGB(rgb);
    else
        n->GetColorRGB(rgb);
    n->textObject->SetColor(rgb[0], rgb[1], rgb[2]);
}

// Decides whether a gesture's end is a click on the component that captured the touch. An event
// with touchId -1 matches any captured touch; otherwise the ids must be equal. With touch 3
// captured, events 3 and -1 match and event 2 does not; with nothing captured (-1), an event of -1
// fails as well.
bool tapMatches(const GUI::sGUIDragEvent& e, Qd::s32 captured)
{
    if (e.kind != GUI::sGUIDragEvent::Tap && e.kind != GUI::sGUIDragEvent::DragEnded)
        return false;
    // The handlers set Claimed before they notify, so a gesture already taken by one button does
    // not click a second one.
    if (e.flags & GUI::sGUIDragEvent::Claimed)
        return false;
    return e.touchId == -1 ? captured != -1 : e.touchId == captured;
}

bool rayHits(const cGUIQDMovieNodeOwner& node, const GUI::sGUITouchEvent& e)
{
    // Without a filled ray the origin and direction are not usable, and without a rectangle there
    // is nothing to hit.
    if (!(e.flags & GUI::sGUITouchEvent::RayFilled) || !GUI::guiNodeRectangle(node.node))
        return false;
    Qd::Point3_float o(e.origin[0], e.origin[1], e.origin[2]);
    Qd::Point3_float d(e.direction[0], e.direction[1], e.direction[2]);
    return node.RayHitDistance(o, d) < 1.5f;
}

cGUIQDPlaneNode* planeOf(const cGUIQDMovieNodeOwner& o)
{
    // The kind is compared before the static_cast, which does no check of its own; an owner with
    // no node gives null.
    return o.node && o.node->kind == cGUIQDMovieNode::kPlaneKind ? static_cast<cGUIQDPlaneNode*>(o.node) : nullptr;
}

// Positions a clip of the node's player at its start (not playing), or at its end.
void position(const cGUIQDMovieNodeOwner& anim, Qd::s32 clip, bool atEnd)
{
    // A node without a player or a clip of -1 is left alone, so callers can pass clipIndex's
    // result unchecked.
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    if (!p || clip < 0)
        return;
    p->SetClip(clip);
    if (atEnd)
        p->playback.setTime(p->endTime);
    p->Stop();
}

// Gives -1 when there is no player or no animation, which position, playNamedClip and startClip
// all treat as nothing to play.
Qd::s32 clipIndex(const cGUIQDMovieNodeOwner& anim, const char* name)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    return p && p->animation ? qdFindAnimationClip(*p->animation, Qd::qdStringFromText(name)) : -1;
}

// Plays the named clip of the owner's player from its start (none: nothing).
void playNamedClip(const cGUIQDMovieNodeOwner& anim, const char* name)
{
    Qd::s32 c = clipIndex(anim, name);
    if (cGUIAnimClipPlayer* p = anim.GetClipPlayer(); p && c >= 0) {
        p->SetClip(c);
        p->Play();
    }
}

void setBusy(Qd::u32& flags, bool on)
{
    if (on)
        flags |= GUI::cGUIComponent::Busy;
    else
        flags &= ~static_cast<Qd::u32>(GUI::cGUIComponent::Busy);
}

bool clipPlaying(const cGUIQDMovieNodeOwner& anim)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    return p && p->IsPlaying();
}

// Plays the clip that position selected earlier. This split lets Activate and Deactivate choose
// the clip while Update starts it after the delay.
void startClip(const cGUIQDMovieNodeOwner& anim)
{
    if (cGUIAnimClipPlayer* p = anim.GetClipPlayer())
        if (p->clip >= 0)
            p->Play();
}
} // namespace

cClassRTIBase* cMenuButtonBaseComponent::GetStaticClassRTI() { return &g_menuBaseRti; }
cClassRTIBase* cMenuButtonBaseComponent::GetClassRTI() const { return &g_menuBaseRti; }

// ---- The menu button.

cClassRTIBase* cMenuButtonComponent::GetStaticClassRTI() { return &g_menuRti; }
cClassRTIBase* cMenuButtonComponent::GetClassRTI() const { return &g_menuRti; }
void cMenuButtonComponent::RegisterRTI(tClassRTI& rti)
{
    rti.AddParent(cMenuButtonBaseComponent::GetStaticClassRTI());
    RegisterNavRTI<cMenuButtonComponent>(rti);
    // The interface is the autoNav member, not the button itself, so the lambda has to turn the
    // void pointer back into the exact class before it takes the member's address. The object
    // passed in must therefore be a cMenuButtonComponent pointer.
    cClassRTIBase::AddInterface(&rti, {cTEVAutoNavInterfaceBase::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           return cRTIObjectRef{
                                               static_cast<cTEVAutoNavInterfaceBase*>(&static_cast<cMenuButtonComponent*>(o)->autoNav),
                                               cTEVAutoNavInterfaceBase::GetStaticClassRTI()};
                                       }});
}

cMenuButtonComponent::cMenuButtonComponent() = default;

cMenuButtonComponent::cMenuButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                           Qd::s32 id)
    : cMenuButtonBaseComponent(group, movie, path, id)
{
    // A virtual call in a constructor runs this class's own BindNodes, not an override in a
    // derived class. appearDelay keeps its default of -1 here, meaning no delay.
    BindNodes();
}

cMenuButtonComponent::cMenuButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node,
                                           Qd::s32 id, float delay, bool activateWithGroup)
    : cMenuButtonBaseComponent(group, movie, node, id), appearDelay(delay)
{
    if (!activateWithGroup)
        flags &= ~static_cast<Qd::u32>(ActivateWithGroup);
    BindNodes();
}

cMenuButtonComponent::~cMenuButtonComponent()
{
    caption.Unbind();
    area.Unbind();
    btn.Unbind();
    anim.Unbind();
    data.Unbind();
}

void cMenuButtonComponent::Busy(bool on) { setBusy(flags, on); }

void cMenuButtonComponent::Play(const char* name) { playNamedClip(anim, name); }

// Looks up the parts by name among the node's direct children. The whole button is left hidden
// until Activate or, after a delay, Update shows it.
void cMenuButtonComponent::BindNodes()
{
    cGUIQDMovie* m = Movie();
    cGUIQDMovieNode* n = Node();
    caption.Bind(m, guiDirectChild(n, "Caption"));
    anim.Bind(m, guiDirectChild(n, "Anim"));
    btn.Bind(m, guiDirectChild(n, "Btn"));
    data.Bind(m, guiDirectChild(n, "Data"));
    area.Bind(m, guiDirectChild(n, "Area"));
    tooltip.Bind(owner);
    btn.Hide();
    owner.Hide();
}

void cMenuButtonComponent::ShowCaption()
{
    // An empty id leaves whatever text the caption node already has.
    if (!captionId.empty())
        guiSetCaptionText(caption, guiLookUpText(view(captionId)).view());
}

void cMenuButtonComponent::CaptionLook(bool selected) { setColour(caption, selected); }

void cMenuButtonComponent::SetCaption(Qd::PureString textId)
{
    // While the button is inactive the id is just stored; Activate puts the text on the node
    // later.
    if (takeId(captionId, textId, "caption") && IsActive())
        ShowCaption();
}

void cMenuButtonComponent::SetTooltip(Qd::PureString textId) { takeId(tooltipId, textId, "tooltip"); }

// Prepares the entrance but does not finish it: even without a delay the button stays Busy and
// untouchable until the next Update. A second call while active changes nothing, so a running
// entrance is not restarted.
void cMenuButtonComponent::Activate()
{
    if (IsActive())
        return;
    flags |= Active;
    ShowCaption();
    // Applies a Disable or Enable that came while the button was inactive, since those change the
    // alpha of active buttons alone.
    setAlpha(caption, (flags & Focusable) ? 1.0f : kDimmedAlpha);
    CaptionLook(false);
    clip = clipIndex(anim, "in");
    position(anim, clip, false);
    // Touchable once the entry has appeared.
    touch.Disable();
    // The default of -1 means no delay. A delay of 0 still goes through PhaseDelay and ends at the
    // first Update with a positive dt.
    if (appearDelay > -0.5f) {
        phase = PhaseDelay;
        remaining = appearDelay;
        owner.Hide();
    } else {
        // With the clip stopped at its end, the next Update finds nothing playing and finishes the
        // entrance through the same path as a played clip.
        phase = PhaseClip;
        position(anim, clip, true);
        owner.Show();
    }
    tooltip.state = sGUIButtonTooltipState::Hidden;
    tooltip.node.Hide();
    Busy(true);
}

void cMenuButtonComponent::Update(float dt)
{
    // PhaseDelay and PhaseClip serve both the entrance and the exit; the Active flag tells them
    // apart once the clip has stopped.
    switch (phase) {
    case PhaseDelay:
        Busy(true);
        // The time left over is dropped. With 0.1 remaining and steps of 0.04, two updates leave
        // 0.06 and then 0.02, and the third starts the clip.
        if (dt > remaining) {
            owner.Show();
            tooltip.node.Hide();
            startClip(anim);
            phase = PhaseClip;
        } else {
            remaining -= dt;
        }
        break;
    case PhaseClip:
        if (!clipPlaying(anim)) {
            Busy(false);
            phase = PhaseIdle;
            if (IsActive()) {
                touch.Enable();
                // OnFocusGained plays nothing outside PhaseIdle, so focus that arrived during the
                // entrance gets its clip and colour here.
                if (IsFocused()) {
                    Play("select");
                    CaptionLook(true);
                }
            } else {
                owner.Hide();
            }
        }
        break;
    default: Busy(false); break;
    }
    tooltip.Update(dt);
}

// Mirrors Activate: the exit waits for the same delay, so a staggered row leaves in the order it
// came. Without a delay the node is hidden at once, but Busy lasts until the next Update.
void cMenuButtonComponent::Deactivate()
{
    if (!IsActive())
        return;
    flags &= ~static_cast<Qd::u32>(Active);
    // Has to run before the phase changes, because OnFocusLost restores the caption colour in
    // PhaseIdle alone. The "default" clip it starts is then replaced by the "out" clip below.
    OnFocusLost();
    touch.Disable();
    clip = clipIndex(anim, "out");
    position(anim, clip, false);
    if (appearDelay > -0.5f) {
        remaining = appearDelay;
        phase = PhaseDelay;
        tooltip.node.Hide();
    } else {
        position(anim, clip, true);
        owner.Hide();
        phase = PhaseClip;
    }
    Busy(true);
}

// Ends the button at once, with no exit clip: Active and Busy are cleared together and nothing is
// left to wait for.
void cMenuButtonComponent::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active | GUI::cGUIComponent::Busy);
    touch.Disable();
    tooltip.state = sGUIButtonTooltipState::Hidden;
    tooltip.node.Hide();
    owner.Hide();
}

void cMenuButtonComponent::Disable()
{
    if (IsActive())
        setAlpha(caption, kDimmedAlpha);
    // Cleared even when inactive, so the next Activate shows the caption dimmed.
    flags &= ~Focusable;
}

void cMenuButtonComponent::Enable()
{
    if (IsActive())
        setAlpha(caption, 1.0f);
    flags |= Focusable;
}

bool cMenuButtonComponent::HandleKey(const GUI::sGUIKeyEvent& e)
{
    // Returning false leaves the key free for other handlers while the button is inactive or still
    // appearing.
    if (!IsActive() || IsBusy() || e.key != GUI::kGUIKeyAccept)
        return false;
    if (e.kind == GUI::sGUIKeyEvent::Press) {
        GUI::guiPlayComponentSound(GUI::kSoundPress);
        if (group)
            group->Notify(kGUIEventClicked, id);
    }
    // Accept events other than the press are consumed too, without a second click.
    return true;
}

void cMenuButtonComponent::OnDrag(const GUI::sGUIDragEvent& e)
{
    // A tap blocked by the tooltip is neither claimed nor reported.
    if (!tapMatches(e, touch.capturedTouch) || tooltip.BlocksTap())
        return;
    // Set before Notify, so the gesture already counts as taken while the group handles the click.
    e.flags |= GUI::sGUIDragEvent::Claimed;
    GUI::guiPlayComponentSound(GUI::kSoundPress);
    if (group)
        group->Notify(kGUIEventClicked, id);
}

bool cMenuButtonComponent::HitTest(const GUI::sGUITouchEvent& e) { return area.IsBound() && rayHits(area, e); }

// The early return keeps a repeated call from restarting the clip or notifying the group twice.
// The group is told even during the entrance, when the look is left for Update to apply.
void cMenuButtonComponent::OnFocusGained()
{
    if (IsFocused())
        return;
    flags |= Focused;
    if (phase == PhaseIdle) {
        Play("select");
        CaptionLook(true);
    }
    if (group)
        group->Notify(kGUIEventFocusGained, id);
}

void cMenuButtonComponent::OnFocusLost()
{
    if (!IsFocused())
        return;
    flags &= ~Focused;
    if (phase == PhaseIdle) {
        Play("default");
        CaptionLook(false);
    }
}

void cMenuButtonComponent::OnTouchBegin(Qd::s32 touchId)
{
    // With a controller, focus is requested from it so that it can keep track of the focused node;
    // without one the button takes focus directly.
    if (GUI::cGUINavigationController* c = navigation.controller) {
        // Tested before SetFocus, since afterwards the button could already be focused and the
        // sound would be skipped. Touches other than the mouse make no sound here.
        if (!IsFocused() && touchId == GUI::sGUITouchEvent::kMouseId)
            GUI::guiPlayComponentSound(GUI::kSoundNavigate);
        c->SetFocus(&navigation);
    } else {
        OnFocusGained();
    }
    tooltip.TouchBegan();
}

void cMenuButtonComponent::OnTouchEnd(Qd::s32)
{
    // Without a controller, focus lasts as long as the touch; with one, the button stays focused
    // after the touch ends.
    if (!navigation.controller)
        OnFocusLost();
    tooltip.Hide();
}

// Tries three sources in turn: the id given to SetTooltip, the "Tooltip" member of the Data node,
// then the base class. An id set in code therefore overrides the one in the movie.
const Qd::Ucs2& cMenuButtonComponent::GetTooltipText()
{
    if (!tooltipId.empty())
        return guiLookUpText(view(tooltipId));
    // The kind check guards the static_cast, as the child named "Data" could be a node of another
    // type.
    if (data.node && data.node->kind == cGUIQDMovieNode::kDataKind) {
        Qd::PureString id = static_cast<cGUIQDDataNode*>(data.node)->MemberText(Qd::qdStringFromText("Tooltip"));
        if (id.length > 0)
            return guiLookUpText(id);
    }
    return cMenuButtonBaseComponent::GetTooltipText();
}

Qd::String cMenuButtonComponent::GetDMDText()
{
    if (!data.node || data.node->kind != cGUIQDMovieNode::kDataKind)
        return Qd::String();
    Qd::PureString t = static_cast<cGUIQDDataNode*>(data.node)->MemberText(Qd::qdStringFromText("DMD"));
    return t.data && t.length > 0 ? Qd::String(t) : Qd::String();
}

// ---- The Windows 8 style menu button.

cClassRTIBase* cMETROMenuButtonComponent::GetStaticClassRTI() { return &g_metroMenuRti; }
cClassRTIBase* cMETROMenuButtonComponent::GetClassRTI() const { return &g_metroMenuRti; }
void cMETROMenuButtonComponent::RegisterRTI(tClassRTI& rti)
{
    RegisterNavRTI<cMETROMenuButtonComponent>(rti);
    cClassRTIBase::AddInterface(&rti, {cTEVAutoNavInterfaceBase::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           return cRTIObjectRef{
                                               static_cast<cTEVAutoNavInterfaceBase*>(&static_cast<cMETROMenuButtonComponent*>(o)->autoNav),
                                               cTEVAutoNavInterfaceBase::GetStaticClassRTI()};
                                       }});
}

cMETROMenuButtonComponent::cMETROMenuButtonComponent() = default;

cMETROMenuButtonComponent::cMETROMenuButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                     Qd::PureString path, Qd::s32 id, bool activateWithGroup,
                                                     float delay)
    : cBasicNavComponent(group, movie, path, id), appearDelay(delay)
{
    if (!activateWithGroup)
        flags &= ~static_cast<Qd::u32>(ActivateWithGroup);
}

cMETROMenuButtonComponent::~cMETROMenuButtonComponent()
{
    // The plane node can outlive this button, and its pointer to the iconTexture member would then
    // dangle. This must come before icon.Unbind, because planeOf reads the bound node.
    if (cGUIQDPlaneNode* p = planeOf(icon))
        if (p->givenTexture == &iconTexture)
            p->givenTexture = nullptr;
    caption.Unbind();
    area.Unbind();
    anim.Unbind();
    icon.Unbind();
}

// True when the movie exists, is active and the node has been found; the methods that may be
// called outside that time test it before they touch nodes.
bool cMETROMenuButtonComponent::Attached() const
{
    cGUIQDMovie* m = Movie();
    return m && m->active && Node();
}

void cMETROMenuButtonComponent::Busy(bool on) { setBusy(flags, on); }

void cMETROMenuButtonComponent::Play(const char* name) { playNamedClip(anim, name); }

void cMETROMenuButtonComponent::BindNodes()
{
    cGUIQDMovie* m = Movie();
    cGUIQDMovieNode* n = Node();
    caption.Bind(m, guiDirectChild(n, "Caption"));
    area.Bind(m, guiDirectChild(n, "Area"));
    anim.Bind(m, guiDirectChild(n, "Anim"));
    icon.Bind(m, guiDirectChild(n, "Icon"));
    owner.Hide();
}

void cMETROMenuButtonComponent::Activate()
{
    if (IsActive())
        return;
    flags |= Active;
    setAlpha(caption, (flags & Focusable) ? 1.0f : 0.4f);
    clip = clipIndex(anim, "in");
    position(anim, clip, false);
    touch.Disable();
    if (appearDelay > -0.5f) {
        phase = PhaseDelay;
        remaining = appearDelay;
        owner.Hide();
    } else {
        phase = PhaseIn;
        position(anim, clip, true);
        owner.Show();
    }
    Busy(true);
    // Picks up an icon that SetIcon stored before the movie was active.
    if (iconTexture.IsReady())
        if (cGUIQDPlaneNode* p = planeOf(icon))
            p->SetTexture(&iconTexture);
}

// Runs the ordinary Activate and then skips to the end of the entrance clip; the next Update
// enables touch and plays "select" if focused. On a button that is already active, Activate does
// nothing, but a wait or entrance still in progress is cut short. One that is already idle is left
// as it is.
void cMETROMenuButtonComponent::ActivateHighlighted()
{
    Activate();
    if (phase == PhaseDelay || phase == PhaseIn) {
        position(anim, clip, true);
        phase = PhaseIn;
        owner.Show();
    }
}

void cMETROMenuButtonComponent::Update(float dt)
{
    switch (phase) {
    case PhaseDelay:
        Busy(true);
        if (dt > remaining) {
            owner.Show();
            startClip(anim);
            phase = PhaseIn;
        } else {
            remaining -= dt;
        }
        break;
    case PhaseIn:
        if (!clipPlaying(anim)) {
            // Marks the delay as used up; Deactivate reads this to choose between the exit clip
            // and waiting.
            remaining = -1.0f;
            Busy(false);
            if (IsActive()) {
                touch.Enable();
                if (IsFocused())
                    Play("select");
            } else {
                owner.Hide();
            }
            phase = PhaseIdle;
        }
        break;
    case PhaseOut:
        if (!clipPlaying(anim)) {
            Busy(false);
            owner.Hide();
            phase = PhaseGone;
        }
        break;
    case PhaseOutDelay:
        // Counts down what was left of the entrance delay and then hides the button without
        // playing "out".
        if (dt > remaining) {
            Busy(false);
            owner.Hide();
            phase = PhaseGoneAfterDelay;
        } else {
            remaining -= dt;
        }
        break;
    default: Busy(false); break;
    }
}

void cMETROMenuButtonComponent::Deactivate()
{
    if (!IsActive())
        return;
    touch.Disable();
    flags &= ~static_cast<Qd::u32>(Active | Focused);
    Busy(true);
    // A value below -0.5 means no delay is pending, so the "out" clip plays at once. Otherwise the
    // entrance had not finished: with a delay of 0.5 and a Deactivate after 0.2 seconds, the
    // button waits for the remaining 0.3 and is then hidden.
    if (!(remaining < -0.5f)) {
        phase = PhaseOutDelay;
    } else {
        clip = clipIndex(anim, "out");
        position(anim, clip, false);
        startClip(anim);
        phase = PhaseOut;
    }
}

void cMETROMenuButtonComponent::Stop()
{
    touch.Disable();
    flags &= ~static_cast<Qd::u32>(Active | GUI::cGUIComponent::Busy | Focused);
    // The nodes are touched while the movie is active; the flags above are cleared in either case.
    if (Attached()) {
        if (cGUIQDPlaneNode* p = planeOf(icon))
            p->ResetTexture(false);
        owner.Hide();
    }
}

void cMETROMenuButtonComponent::Disable()
{
    if (IsActive())
        setAlpha(caption, 0.4f);
    flags &= ~Focusable;
}

void cMETROMenuButtonComponent::Enable()
{
    if (IsActive())
        setAlpha(caption, 1.0f);
    flags |= Focusable;
}

bool cMETROMenuButtonComponent::HandleKey(const GUI::sGUIKeyEvent& e)
{
    if (e.key != GUI::kGUIKeyAccept)
        return false;
    if (e.kind == GUI::sGUIKeyEvent::Press) {
        GUI::guiPlayComponentSound(GUI::kSoundPress);
        // Stored before Notify, so the code that handles the click can read which pad pressed the
        // button.
        lastPressSource = e.source == GUI::sGUIKeyEvent::kKeyboardSource ? -1 : e.source;
        if (group)
            group->Notify(kGUIEventClicked, id);
    }
    return true;
}

void cMETROMenuButtonComponent::OnDrag(const GUI::sGUIDragEvent& e)
{
    if (!tapMatches(e, touch.capturedTouch))
        return;
    e.flags |= GUI::sGUIDragEvent::Claimed;
    GUI::guiPlayComponentSound(GUI::kSoundPress);
    lastPressSource = -1;
    if (group)
        group->Notify(kGUIEventClicked, id);
}

bool cMETROMenuButtonComponent::HitTest(const GUI::sGUITouchEvent& e) { return area.IsBound() && rayHits(area, e); }

void cMETROMenuButtonComponent::OnFocusGained()
{
    if (IsFocused())
        return;
    flags |= Focused;
    // True for PhaseIdle and also for the exit phases, whose values (32 and up) are larger. During
    // the delay and the entrance nothing plays, and Update starts "select" when the entrance ends.
    if (Attached() && phase > PhaseIn)
        Play("select");
    if (group)
        group->Notify(kGUIEventFocusGained, id);
}

void cMETROMenuButtonComponent::OnFocusLost()
{
    // Read before the flag is cleared, so "default" plays just for a button that really had focus.
    bool was = IsFocused();
    flags &= ~Focused;
    if (was && Attached() && phase > PhaseIn)
        Play("default");
}

void cMETROMenuButtonComponent::OnTouchBegin(Qd::s32 touchId)
{
    if (GUI::cGUINavigationController* c = navigation.controller) {
        if (!IsFocused() && touchId == GUI::sGUITouchEvent::kMouseId)
            GUI::guiPlayComponentSound(GUI::kSoundNavigate);
        c->SetFocus(&navigation);
    } else {
        OnFocusGained();
    }
}

void cMETROMenuButtonComponent::OnTouchEnd(Qd::s32)
{
    if (!navigation.controller)
        OnFocusLost();
}

void cMETROMenuButtonComponent::SetCaptionId(Qd::PureString textId)
{
    // The id is not kept, so a call made before the movie is active has no effect and has to be
    // repeated.
    if (Attached())
        guiSetCaptionText(caption, guiLookUpText(textId).view());
}

// Copies the source into this button's own texture: the shared data if there is any, otherwise the
// engine texture. The plane is then given the address of iconTexture, not of the caller's object.
// When not attached, the texture is kept for Activate.
void cMETROMenuButtonComponent::SetIcon(cGUIQDTexture* texture)
{
    iconTexture.SetData(texture ? texture->sharedData : nullptr);
    if (texture && !texture->sharedData)
        iconTexture.SetEngineTexture(texture->engineTexture);
    if (Attached())
        if (cGUIQDPlaneNode* p = planeOf(icon)) {
            p->ResetTexture(false);
            p->SetTexture(&iconTexture);
        }
}

// ---- The shortcut button.

cClassRTIBase* cGUIShortcutButton::GetStaticClassRTI() { return &g_shortcutRti; }
cClassRTIBase* cGUIShortcutButton::GetClassRTI() const { return &g_shortcutRti; }

cGUIShortcutButton::cGUIShortcutButton() { flags &= ~static_cast<Qd::u32>(ActivateWithGroup); }

cGUIShortcutButton::cGUIShortcutButton(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                       Qd::s32 id)
    : cGUIButtonComponent(group, movie, path, id)
{
    // Both constructors clear this flag, so the entry has to be activated on its own and not along
    // with its group.
    flags &= ~static_cast<Qd::u32>(ActivateWithGroup);
}

cGUIShortcutButton::~cGUIShortcutButton()
{
    if (cGUIQDPlaneNode* p = planeOf(icon))
        if (p->givenTexture == &iconTexture)
            p->givenTexture = nullptr;
}

// Binds the nodes afresh and clears the measured size and touch settings, so an entry reports zero
// width until Layout has run.
void cGUIShortcutButton::OnGroupStart()
{
    BindNodes();
    width = height = 0.0f;
    touchIcon = iconTouchable = false;
}

void cGUIShortcutButton::BindNodes()
{
    cGUIQDMovie* m = Movie();
    cGUIQDMovieNode* n = Node();
    icon.Bind(m, guiDirectChild(n, "Icon"));
    caption.Bind(m, guiDirectChild(n, "Caption"));
    area.Bind(m, guiDirectChild(n, "Area"));
}

void cGUIShortcutButton::Set(cGUIQDTexture* texture, Qd::PureString captionTextId, float newGap, bool newTouchIcon)
{
    // A texture object with neither shared data nor an engine texture counts as no icon, and the
    // caption is then laid out alone.
    hasIcon = texture && (texture->sharedData || texture->engineTexture);
    if (hasIcon) {
        iconTexture.SetData(texture->sharedData);
        if (!texture->sharedData)
            iconTexture.SetEngineTexture(texture->engineTexture);
    } else {
        iconTexture.SetData(nullptr);
        iconTexture.Release();
    }
    // The result is ignored on purpose of the layout below: a refused id keeps the previous
    // caption while the icon, gap and touch setting still change.
    takeId(captionId, captionTextId, "caption");
    gap = newGap;
    touchIcon = newTouchIcon;
    iconTouchable = newTouchIcon;
    if (IsActive())
        Layout();
}

// Left-aligns the caption by shifting it half its box width and records the size that the row
// layout reads through GetWidth and GetHeight. It also shows the entry, so it is called for active
// entries.
void cGUIShortcutButton::Layout()
{
    owner.Show();
    cGUIQDTextNode* t = textNode(caption);
    const Qd::Ucs2& text = guiLookUpText(view(captionId));
    float box = t && t->rectangle ? t->rectangle->width : 0.0f;
    float offset = 0.0f;
    if (hasIcon) {
        if (cGUIQDPlaneNode* p = planeOf(icon)) {
            icon.Show();
            p->SetTexture(&iconTexture);
        }
        // Leaves room for the icon and half the gap. With a box of 1.0 and a gap of 0.02 the
        // offset is 0.05 - 0.51 = -0.46, against -0.5 without an icon.
        offset = 0.05f - (box + gap) * 0.5f;
    } else {
        if (cGUIQDPlaneNode* p = planeOf(icon))
            p->ResetTexture(false);
        icon.Hide();
        offset = -box * 0.5f;
    }
    float laidW = 0.0f, laidH = 0.0f;
    if (t && t->textObject) {
        t->textObject->offsetX = offset;
        guiSetCaptionText(caption, text.view());
        // Measured after the new text is set, otherwise the size would belong to the old caption.
        laidW = t->textObject->Measured().width;
        laidH = t->textObject->Measured().height;
    }
    // Built from the measured text, not from its box: a text 0.3 wide with a gap of 0.02 gives
    // 0.37 with an icon and 0.3 without.
    width = hasIcon ? laidW + gap + 0.05f : laidW;
    height = laidH;
}

void cGUIShortcutButton::Hide()
{
    owner.Hide();
    guiSetCaptionText(caption, Qd::PureUcs2());
    if (cGUIQDPlaneNode* p = planeOf(icon))
        p->ResetTexture(false);
    // A hidden entry takes no room in a row until Layout measures it again.
    width = height = 0.0f;
}

// Has no early return, so calling it on an active entry simply lays it out again.
void cGUIShortcutButton::Activate()
{
    flags |= Active;
    touch.Enable();
    Layout();
}

void cGUIShortcutButton::Deactivate()
{
    flags &= ~static_cast<Qd::u32>(Active);
    touch.Disable();
    Hide();
}

void cGUIShortcutButton::Stop()
{
    // The plane lets go of the texture before its data is released below; a plane showing some
    // other texture is not reset by this check.
    if (cGUIQDPlaneNode* p = planeOf(icon))
        if (p->givenTexture == &iconTexture)
            p->ResetTexture(false);
    iconTexture.SetData(nullptr);
    iconTexture.Release();
    // After Stop the icon is gone, so a later Activate shows the caption alone until Set supplies
    // a texture again.
    hasIcon = false;
    touch.Disable();
    flags &= ~static_cast<Qd::u32>(Active | GUI::cGUIComponent::Busy);
    Hide();
}

void cGUIShortcutButton::SetLayoutTransform(void* anchor, const Qd::Matrix_float& matrix)
{
    // Works on a copy, as the caller's matrix is const. With an icon, a fourth row starting 1.0,
    // 0.2 becomes 0.84, 0.0; without one it is passed on unchanged.
    Qd::Matrix_float m = matrix;
    if (hasIcon) {
        m.m[3][0] -= 0.16f;
        m.m[3][1] = 0.0f;
    }
    cGUIButtonComponent::SetLayoutTransform(anchor, m);
}

bool cGUIShortcutButton::HitTest(const GUI::sGUITouchEvent& e)
{
    // The icon is tested first because it lies outside the caption's measured span; a miss falls
    // through to the caption test.
    if (iconTouchable && rayHits(icon, e))
        return true;
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(area.node);
    if (!r || !(e.flags & GUI::sGUITouchEvent::RayFilled))
        return false;
    Qd::Point3_float o(e.origin[0], e.origin[1], e.origin[2]);
    Qd::Point3_float d(e.direction[0], e.direction[1], e.direction[2]);
    // Written as a negated comparison so that a NaN distance is rejected as well.
    if (!(area.RayHitDistance(o, d) <= 1.5f))
        return false;
    float x = 0, y = 0, t = 0;
    if (!GUI::guiRayToRectanglePlane(r, e.origin, e.direction, x, y, t))
        return false;
    // x is measured from the rectangle's centre, so half the width turns it into a distance from
    // the left edge. With an area 2.0 wide and a text of 0.6, x = -0.9 gives 0.1 and hits, while x
    // = 0 gives 1.0 and misses: the empty part of the area beyond the text takes no touches.
    float fromLeft = x + r->width * 0.5f;
    cGUIQDTextNode* cap = textNode(caption);
    float laid = cap && cap->textObject ? cap->textObject->Measured().width : 0.0f;
    return fromLeft >= 0.0f && fromLeft <= laid;
}

void cGUIShortcutButton::OnDrag(const GUI::sGUIDragEvent& e)
{
    if (!tapMatches(e, touch.capturedTouch))
        return;
    e.flags |= GUI::sGUIDragEvent::Claimed;
    if (group)
        group->Notify(kGUIEventClicked, id);
}
