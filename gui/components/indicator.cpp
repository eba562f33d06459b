/*
 * Turns the active player's login state into a caption and an avatar on movie nodes, and turns
 * input on them into sign-in requests. Activate and Update read OnlineState; SetState then
 * refreshes the avatar, the text and the picture in that order. While the state holds, Update
 * re-checks only the picture. An accept key press and an unclaimed tap or drag end over "Area"
 * both arrive at RequestSignIn. Focus lives in the flags, and touch reaches it through the
 * navigation controller when there is one.
 */
#include "gui/components/indicator.h"

#include "gui/components/button_simple.h"
#include "gui/components/button.h"
#include "gui/framework/movie_nodes.h"
#include "platform/online_players.h"

namespace {
void registerIndicator(tClassRTI& rti) { cMETROOnlineStateIndicator::RegisterRTI(rti); }
tClassRTI g_indicatorRti("cMETROOnlineStateIndicator", registerIndicator, rtiCreate<cMETROOnlineStateIndicator>,
                         rtiDestroy<cMETROOnlineStateIndicator>);

// Null for an unbound owner or a node of another kind; the kind check is what makes the static
// cast valid, so callers test the result before using it.
cGUIQDPlaneNode* planeOf(const cGUIQDMovieNodeOwner& o)
{
    return o.node && o.node->kind == cGUIQDMovieNode::kPlaneKind ? static_cast<cGUIQDPlaneNode*>(o.node) : nullptr;
}

PlatformLib::PlayerBase* activePlayer()
{
    PlatformLib::PlayerManager* m = PlatformLib::PlayerManager::Existing();
    return m ? m->GetActivePlayer() : nullptr;
}
} // namespace

cMETROOnlineStateIndicator::AvatarSource cMETROOnlineStateIndicator::avatarSource = nullptr;

cClassRTIBase* cMETROOnlineStateIndicator::GetStaticClassRTI() { return &g_indicatorRti; }
cClassRTIBase* cMETROOnlineStateIndicator::GetClassRTI() const { return &g_indicatorRti; }
void cMETROOnlineStateIndicator::RegisterRTI(tClassRTI& rti)
{
    RegisterNavRTI<cMETROOnlineStateIndicator>(rti);
    // The auto-navigation interface is a member and not a base class, so a plain cast of the
    // component cannot reach it. The lambda returns the address of autoNav inside the object
    // instead.
    cClassRTIBase::AddInterface(&rti, {cTEVAutoNavInterfaceBase::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           return cRTIObjectRef{
                                               static_cast<cTEVAutoNavInterfaceBase*>(&static_cast<cMETROOnlineStateIndicator*>(o)->autoNav),
                                               cTEVAutoNavInterfaceBase::GetStaticClassRTI()};
                                       }});
}

cMETROOnlineStateIndicator::~cMETROOnlineStateIndicator()
{
    // The plane keeps a raw pointer to the avatar member, which is destroyed right after this
    // body. It is cleared only if it still points at this avatar, so a texture given by someone
    // else stays.
    if (cGUIQDPlaneNode* p = planeOf(picture))
        if (p->givenTexture == &avatar)
            p->givenTexture = nullptr;
}

bool cMETROOnlineStateIndicator::MovieActive() const
{
    cGUIQDMovie* m = Movie();
    return m && m->active;
}

Qd::s32 cMETROOnlineStateIndicator::OnlineState()
{
    PlatformLib::PlayerBase* p = activePlayer();
    if (!p)
        return NotSignedIn;
    // Every login state other than the two named ones counts as not signed in, as does having no
    // active player.
    switch (p->LoginState()) {
    case PlatformLib::SignedIn: return SignedIn;
    case PlatformLib::SigningIn: return SigningIn;
    default: return NotSignedIn;
    }
}

void cMETROOnlineStateIndicator::OnGroupStart()
{
    state = NotSignedIn;
    BindNodes();
}

void cMETROOnlineStateIndicator::BindNodes()
{
    cGUIQDMovie* m = Movie();
    cGUIQDMovieNode* n = Node();
    picture.Bind(m, guiDirectChild(n, "GamerPicture"));
    text.Bind(m, guiDirectChild(n, "Text"));
    area.Bind(m, guiDirectChild(n, "Area"));
    textArea.Bind(m, guiDirectChild(n, "TextArea"));
    selection.Bind(m, guiDirectChild(n, "Selection"));
    owner.Hide();
}

// Also the entry for the first display: Activate calls it even when the state is unchanged, so
// text and picture are filled from the start.
void cMETROOnlineStateIndicator::SetState(Qd::s32 s)
{
    state = s;
    PlatformLib::PlayerBase* p = activePlayer();
    const PlatformLib::OnlineID* id = p ? p->GetOnlineID() : nullptr;
    // An avatar needs the signed-in state, an online id and an installed source. If one is missing
    // the texture is emptied, so a previous player's picture does not stay after sign-out.
    if (s == SignedIn && id && avatarSource) {
        cGUIQDTextureData* data = avatarSource(*id, 0);
        avatar.SetData(data);
        if (data)
            data->Release(); // the texture holds its own reference
    } else {
        avatar.SetData(nullptr);
    }
    UpdateText();
    UpdatePicture();
}

void cMETROOnlineStateIndicator::UpdateText()
{
    if (state == SignedIn) {
        PlatformLib::PlayerBase* p = activePlayer();
        Qd::Ucs2 name;
        // The conditional yields a temporary string, and binding it to the reference keeps it
        // alive to the end of the block, past the conversion below.
        const std::string& n = p ? p->Name() : std::string();
        Qd::Ucs2::fromUtf8(name, n.data(), static_cast<Qd::s32>(n.size()));
        guiSetCaptionText(text, name.view());
        return;
    }
    const char* id = state == SigningIn ? "SIGNINGIN" : "NOT_SIGNED_IN";
    guiSetCaptionText(text, guiLookUpText(Qd::qdStringFromText(id)).view());
}

// Called again on each Update without a state change, since the avatar may become ready some time
// after SetState. The comparisons with givenTexture avoid setting or resetting a plane that is
// already right.
void cMETROOnlineStateIndicator::UpdatePicture()
{
    cGUIQDPlaneNode* p = planeOf(picture);
    if (!p)
        return;
    if (avatar.IsReady()) {
        if (p->givenTexture != &avatar)
            p->SetTexture(&avatar);
    } else if (p->givenTexture) {
        p->ResetTexture(false);
    }
}

void cMETROOnlineStateIndicator::Activate()
{
    flags |= Active;
    owner.Show();
    touch.Enable();
    SetState(OnlineState());
    if (IsFocused())
        selection.Show();
    else
        selection.Hide();
}

void cMETROOnlineStateIndicator::Update(float)
{
    // The online layer's state is followed as it changes.
    Qd::s32 now = OnlineState();
    if (now != state)
        SetState(now);
    else
        UpdatePicture();
}

void cMETROOnlineStateIndicator::Deactivate()
{
    flags &= ~static_cast<Qd::u32>(Active);
    touch.Disable();
}

// Unlike Deactivate, which leaves the nodes showing, this takes the avatar off the plane and hides
// the component. The nodes are touched only while the movie is active.
void cMETROOnlineStateIndicator::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active);
    if (MovieActive() && Node()) {
        if (cGUIQDPlaneNode* p = planeOf(picture))
            p->ResetTexture(false);
        owner.Hide();
    }
}

bool cMETROOnlineStateIndicator::HandleKey(const GUI::sGUIKeyEvent& e)
{
    if (e.key != GUI::kGUIKeyAccept || e.kind != GUI::sGUIKeyEvent::Press)
        return false;
    RequestSignIn();
    return true;
}

bool cMETROOnlineStateIndicator::RayHits(const cGUIQDMovieNodeOwner& node, const float origin[3],
                                         const float direction[3]) const
{
    // A node without a rectangle cannot be hit, so it is refused before the distance is asked for.
    // The limit is exclusive: 1.4 hits, 1.5 does not.
    if (!GUI::guiNodeRectangle(node.node))
        return false;
    Qd::Point3_float o(origin[0], origin[1], origin[2]);
    Qd::Point3_float d(direction[0], direction[1], direction[2]);
    return node.RayHitDistance(o, d) < 1.5f;
}

void cMETROOnlineStateIndicator::OnDrag(const GUI::sGUIDragEvent& e)
{
    if (e.kind != GUI::sGUIDragEvent::Tap && e.kind != GUI::sGUIDragEvent::DragEnded)
        return;
    if ((e.flags & GUI::sGUIDragEvent::Claimed) || !(e.flags & GUI::sGUIDragEvent::RayFilled))
        return;
    if (!RayHits(area, e.origin, e.direction))
        return;
    // Marks the event as taken, so a handler that checks the flag as above does not act on the
    // same tap again.
    e.flags |= GUI::sGUIDragEvent::Claimed;
    RequestSignIn();
}

bool cMETROOnlineStateIndicator::HitTest(const GUI::sGUITouchEvent& e)
{
    if (!MovieActive() || !area.IsBound() || !(e.flags & GUI::sGUITouchEvent::RayFilled))
        return false;
    // The text area counts for touching and so for focus, while OnDrag tests only "Area" before
    // asking for a sign-in.
    return RayHits(area, e.origin, e.direction) || RayHits(textArea, e.origin, e.direction);
}

void cMETROOnlineStateIndicator::OnFocusGained()
{
    // Makes repeated calls harmless: the group is notified once per change of focus, even when
    // OnTouchBegin gets here by two ways.
    if (IsFocused())
        return;
    flags |= Focused;
    if (MovieActive())
        selection.Show();
    if (group)
        group->Notify(kGUIEventFocusGained, id);
}

void cMETROOnlineStateIndicator::OnFocusLost()
{
    if (!IsFocused())
        return;
    flags &= ~Focused;
    if (MovieActive())
        selection.Hide();
}

void cMETROOnlineStateIndicator::OnTouchBegin(Qd::s32)
{
    GUI::cGUINavigationController* c = navigation.controller;
    if (!c) {
        OnFocusGained();
        return;
    }
    c->SetFocus(&navigation);
    // With an inactive controller the focus is taken directly as well, so the selection still
    // shows.
    if (!c->active)
        OnFocusGained();
}

void cMETROOnlineStateIndicator::OnTouchEnd(Qd::s32)
{
    // An active controller keeps the focus here after the finger lifts; without one, focus lasts
    // only as long as the touch.
    if (!navigation.controller || !navigation.controller->active)
        OnFocusLost();
}
