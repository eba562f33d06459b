/*
 * Turns navigation focus, keys and touches into click and focus reports for flat buttons, and
 * shows the result by hiding nodes, tinting or swapping textures instead of playing clips.
 * BindNodes comes first, because the other methods reach the movie through the node owners it
 * fills. Activate then shows the button and enables touch, and Stop hides it. The bits in flags
 * are the shared state: focus can change while the movie is inactive, so Activate reads Focused to
 * draw the right look. The two derived buttons replace the icon handling and reuse the input
 * handling.
 */
#include "gui/components/button_metro.h"

#include <utility>

#include "gui/components/button_simple.h"
#include "gui/components/nav_sounds.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_object.h"
#include "engine/material/effect_material.h"
#include "platform/online_players.h"

#include <cstring>

namespace {
void registerMetro(tClassRTI& rti) { cMETROButtonComponent::RegisterRTI(rti); }
void registerBack(tClassRTI& rti) { cMETROBackButton::RegisterRTI(rti); }
void registerConnection(tClassRTI& rti) { cMETROConnectionIndicatorButton::RegisterRTI(rti); }
tClassRTI g_metroRti("cMETROButtonComponent", registerMetro, rtiCreate<cMETROButtonComponent>,
                     rtiDestroy<cMETROButtonComponent>);
tClassRTI g_backRti("cMETROBackButton", registerBack, rtiCreate<cMETROBackButton>, rtiDestroy<cMETROBackButton>);
tClassRTI g_connectionRti("cMETROConnectionIndicatorButton", registerConnection,
                          rtiCreate<cMETROConnectionIndicatorButton>, rtiDestroy<cMETROConnectionIndicatorButton>);

const char* kConnectionOn = "gui_connection_on.qdt";
const char* kConnectionOff = "gui_connection_off.qdt";

// Checks the kind tag before the static_cast, so an unbound owner or a node of another kind gives
// null and callers need a single test.
cGUIQDPlaneNode* planeOf(const cGUIQDMovieNodeOwner& o)
{
    return o.node && o.node->kind == cGUIQDMovieNode::kPlaneKind ? static_cast<cGUIQDPlaneNode*>(o.node) : nullptr;
}
} // namespace

// A missing player manager, a missing active player and every login state other than SignedIn
// count as signed out.
bool guiPlayerSignedIn()
{
    PlatformLib::PlayerManager* m = PlatformLib::PlayerManager::Existing();
    PlatformLib::PlayerBase* p = m ? m->GetActivePlayer() : nullptr;
    return p && p->LoginState() == PlatformLib::SignedIn;
}

cClassRTIBase* cMETROButtonComponent::GetStaticClassRTI() { return &g_metroRti; }
cClassRTIBase* cMETROButtonComponent::GetClassRTI() const { return &g_metroRti; }
void cMETROButtonComponent::RegisterRTI(tClassRTI& rti) { RegisterMetroRTI<cMETROButtonComponent>(rti); }
cClassRTIBase* cMETROBackButton::GetStaticClassRTI() { return &g_backRti; }
cClassRTIBase* cMETROBackButton::GetClassRTI() const { return &g_backRti; }
void cMETROBackButton::RegisterRTI(tClassRTI& rti)
{
    rti.AddParent(cMETROButtonComponent::GetStaticClassRTI());
    RegisterMetroRTI<cMETROBackButton>(rti);
}
cClassRTIBase* cMETROConnectionIndicatorButton::GetStaticClassRTI() { return &g_connectionRti; }
cClassRTIBase* cMETROConnectionIndicatorButton::GetClassRTI() const { return &g_connectionRti; }
void cMETROConnectionIndicatorButton::RegisterRTI(tClassRTI& rti)
{
    rti.AddParent(cMETROButtonComponent::GetStaticClassRTI());
    RegisterMetroRTI<cMETROConnectionIndicatorButton>(rti);
}

// Both constructors set PressSound, since HandleKey and OnDrag play the press sound only when this
// bit is present.
cMETROButtonComponent::cMETROButtonComponent() { flags |= PressSound; }

cMETROButtonComponent::cMETROButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                             Qd::s32 id)
    : cGUIButtonComponent(group, movie, path, id)
{
    flags |= PressSound;
}

cMETROButtonComponent::~cMETROButtonComponent()
{
    selection.Unbind();
    caption.Unbind();
    icon.Unbind();
}

// Guards node changes made outside Activate: focus handlers and Stop may run while the movie is
// absent or inactive, and then only the flags change.
bool cMETROButtonComponent::MovieActive() const
{
    cGUIQDMovie* m = Movie();
    return m && m->active;
}

void cMETROButtonComponent::BindNodes()
{
    cGUIQDMovie* m = Movie();
    cGUIQDMovieNode* n = Node();
    selection.Bind(m, guiDirectChild(n, "Selection"));
    caption.Bind(m, guiDirectChild(n, "Caption"));
    icon.Bind(m, guiDirectChild(n, "Icon"));
    area.Bind(m, guiDirectChild(n, "Area"));
}

// Splits 0xAARRGGBB into three floats and drops the alpha byte. For kTintDisabled each channel is
// 0x88 = 136, and 136 / 255 gives about 0.533.
void cMETROButtonComponent::SetTint(Qd::u32 t)
{
    tint = t;
    const float rgb[3] = {static_cast<float>((t >> 16) & 0xFF) / 255.0f, static_cast<float>((t >> 8) & 0xFF) / 255.0f,
                          static_cast<float>(t & 0xFF) / 255.0f};
    if (icon.node && (icon.node->kind == cGUIQDMovieNode::kPlaneKind || icon.node->kind == cGUIQDMovieNode::kSpaceOwnerKind)) {
        if (Qd::EffectMaterial* m = icon.GetMaterial(0)) {
            Qd::s32 index = m->findParameter(Qd::qdStringFromText("color"));
            // A negative index means the material has no "color" parameter, and it is then left as
            // it is.
            if (index >= 0) {
                // Copies three floats, so any component stored after blue keeps its value. The
                // flag below must accompany the write to mark the parameters as changed.
                std::memcpy(m->parameters[static_cast<size_t>(index)].value, rgb, sizeof rgb);
                m->flags |= Qd::EffectMaterial::kFlagParametersChanged;
            }
        }
    }
    if (cRenderableTextObject* text = guiTextObjectOf(caption))
        text->SetColor(rgb[0], rgb[1], rgb[2]);
}

void cMETROButtonComponent::Activate()
{
    // A repeated call must not reset the tint or the highlight of a button that is already
    // running.
    if (IsActive())
        return;
    owner.Show();
    SetTint(kTintNormal);
    touch.Enable();
    // Focus may have arrived before activation, when OnFocusGained could set only the flag, so the
    // highlight is brought into line here.
    if (IsFocused())
        selection.Show();
    else
        selection.Hide();
    flags |= Active;
}

// Ends input and focus but leaves the node visible; hiding it is left to Stop.
void cMETROButtonComponent::Deactivate()
{
    if (!IsActive())
        return;
    flags &= ~static_cast<Qd::u32>(Active);
    OnFocusLost();
    touch.Disable();
}

// Has no IsActive test, so it also cleans up after Deactivate. Focused is kept, and the next
// Activate reads it.
void cMETROButtonComponent::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active | GUI::cGUIComponent::Busy);
    touch.Disable();
    if (MovieActive()) {
        SetTint(kTintNormal);
        owner.Hide();
    }
}

void cMETROButtonComponent::Disable()
{
    // The tint changes only while the button is active, but Focusable is cleared in either case.
    if (IsActive())
        SetTint(kTintDisabled);
    flags &= ~Focusable;
}

void cMETROButtonComponent::Enable()
{
    if (IsActive())
        SetTint(kTintNormal);
    flags |= Focusable;
}

bool cMETROButtonComponent::HandleKey(const GUI::sGUIKeyEvent& e)
{
    if (e.key != GUI::kGUIKeyAccept || e.kind != GUI::sGUIKeyEvent::Press)
        return false;
    if (flags & PressSound)
        GUI::guiPlayComponentSound(GUI::kSoundPress);
    Report(kGUIEventClicked);
    return true;
}

void cMETROButtonComponent::OnFocusGained()
{
    // Makes repeated calls harmless and limits the report to one for each gain of focus.
    // OnTouchBegin depends on this, as it may call here after SetFocus has already done so.
    if (IsFocused())
        return;
    flags |= Focused;
    if (MovieActive())
        selection.Show();
    Report(kGUIEventFocusGained);
}

// Sends no report when focus goes, unlike cButtonSetButton.
void cMETROButtonComponent::OnFocusLost()
{
    if (!IsFocused())
        return;
    flags &= ~Focused;
    if (MovieActive())
        selection.Hide();
}

void cMETROButtonComponent::OnTouchBegin(Qd::s32 touchId)
{
    GUI::cGUINavigationController* c = navigation.controller;
    if (!c) {
        OnFocusGained();
        return;
    }
    // Must come before SetFocus, which can set Focused and so hide that this is a new focus.
    // Touches other than the mouse stay silent.
    if (!IsFocused() && touchId == GUI::sGUITouchEvent::kMouseId)
        GUI::guiPlayComponentSound(GUI::kSoundNavigate);
    c->SetFocus(&navigation);
    // With an inactive controller the button takes focus itself instead of depending on SetFocus
    // to deliver it.
    if (!c->active)
        OnFocusGained();
}

void cMETROButtonComponent::OnTouchEnd(Qd::s32)
{
    // An active controller keeps the focus where it is after the touch ends; without one, focus
    // lasts only as long as the touch.
    if (!navigation.controller || !navigation.controller->active)
        OnFocusLost();
}

void cMETROButtonComponent::OnDrag(const GUI::sGUIDragEvent& e)
{
    if (e.kind != GUI::sGUIDragEvent::Tap && e.kind != GUI::sGUIDragEvent::DragEnded)
        return;
    // The first receiver to accept the event marks it Claimed, so one tap does not click several
    // buttons. The mark is written through a const reference, so flags has to stay mutable.
    if (e.flags & GUI::sGUIDragEvent::Claimed)
        return;
    Qd::s32 captured = touch.capturedTouch;
    // An event id of -1 matches whichever touch is captured. With touch 3 captured, ids 3 and -1
    // pass and 2 fails; with nothing captured, -1 fails too.
    if (!(e.touchId == -1 ? captured != -1 : e.touchId == captured))
        return;
    e.flags |= GUI::sGUIDragEvent::Claimed;
    if (!navigation.controller)
        OnFocusLost();
    if (flags & PressSound)
        GUI::guiPlayComponentSound(GUI::kSoundPress);
    Report(kGUIEventClicked);
}

// ---- The back button.

void cMETROBackButton::BindNodes()
{
    // Fills backIcon and leaves the inherited icon, caption and selection unbound, so this class's
    // overrides must work through backIcon.
    backIcon.Bind(Movie(), guiDirectChild(Node(), "Icon"));
    area.Bind(Movie(), guiDirectChild(Node(), "Area"));
}

void cMETROBackButton::Activate()
{
    if (IsActive())
        return;
    owner.Show();
    touch.Enable();
    if (cGUIQDPlaneNode* p = planeOf(backIcon)) {
        // A focused plane without a default texture falls back to its own one.
        if (IsFocused() && p->defaultTexture)
            p->ResetTexture(false);
        else
            p->ResetToOwnTexture(false);
    }
    flags |= Active;
}

// Also serves as Deactivate, so this button disappears at once.
void cMETROBackButton::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active | GUI::cGUIComponent::Busy);
    touch.Disable();
    if (MovieActive() && Node()) {
        if (cGUIQDPlaneNode* p = planeOf(backIcon))
            p->ResetToOwnTexture(false);
        owner.Hide();
    }
}

void cMETROBackButton::OnFocusGained()
{
    if (IsFocused())
        return;
    flags |= Focused;
    if (MovieActive())
        if (cGUIQDPlaneNode* p = planeOf(backIcon))
            p->ResetTexture(false);
    Report(kGUIEventFocusGained);
}

void cMETROBackButton::OnFocusLost()
{
    // Runs without a focus test, so the plane returns to its own texture even when the button was
    // not focused.
    flags &= ~Focused;
    if (MovieActive())
        if (cGUIQDPlaneNode* p = planeOf(backIcon))
            p->ResetToOwnTexture(false);
}

// ---- The connection button.

cMETROConnectionIndicatorButton::~cMETROConnectionIndicatorButton()
{
    // The plane may still point at a texture that is a member of this object. It has to be cleared
    // here, before the members are destroyed and the base destructor unbinds icon; a texture from
    // elsewhere is left alone.
    if (cGUIQDPlaneNode* p = planeOf(icon))
        if (p->givenTexture == &on || p->givenTexture == &off)
            p->givenTexture = nullptr;
}

void cMETROConnectionIndicatorButton::OnGroupLoad()
{
    on.Load(Qd::qdStringFromText(kConnectionOn), false);
    off.Load(Qd::qdStringFromText(kConnectionOff), false);
}

void cMETROConnectionIndicatorButton::OnGroupStart()
{
    BindNodes();
    // A group started after the GUI's load pass would wait for a pass that
    // does not come: its icons are read now.
    for (auto [texture, name] : {std::pair{&on, kConnectionOn}, std::pair{&off, kConnectionOff}})
        if (!texture->IsReady())
            texture->Load(Qd::qdStringFromText(name), true);
    on.Acquire();
    off.Acquire();
}

void cMETROConnectionIndicatorButton::ShowConnection()
{
    cGUIQDPlaneNode* p = planeOf(icon);
    // Comparing addresses limits SetTexture to real changes, although this runs on every update.
    cGUIQDTexture* want = guiPlayerSignedIn() ? &on : &off;
    if (p && p->givenTexture != want)
        p->SetTexture(want);
}

void cMETROConnectionIndicatorButton::Activate()
{
    // The base call returns early when already active, but the icon is still refreshed, so it is
    // right before the first Update.
    cMETROButtonComponent::Activate();
    ShowConnection();
}

void cMETROConnectionIndicatorButton::Update(float) { ShowConnection(); }
