/*
 * Swaps the texture of a plane through a sequence of phases driven by Update. A request fills the
 * pending texture and starts the "out" clip; Update then waits for the clip, shows the default,
 * waits for the texture to be ready, hands it to the shown texture and plays "in". Requests made
 * while inactive are kept for Activate, which skips the transition.
 */
#include "gui/components/button_animated_plane.h"

#include "gui/components/button_simple.h"
#include "gui/framework/clip_player.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie_nodes.h"

namespace {
cGUIQDPlaneNode* planeOf(const cGUIQDMovieNodeOwner& o)
{
    // The kind is tested before the cast, since the bound node may be of another kind; callers
    // treat null as no plane.
    return o.node && o.node->kind == cGUIQDMovieNode::kPlaneKind ? static_cast<cGUIQDPlaneNode*>(o.node) : nullptr;
}
} // namespace

cAnimatedPlaneComponent::cAnimatedPlaneComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                 Qd::PureString path, Qd::s32 id)
    : cBasicGUIComponent(group, movie, path, id)
{
}

cAnimatedPlaneComponent::~cAnimatedPlaneComponent()
{
    // The plane may hold a pointer to either texture member, and both die with this object, so
    // that pointer is cleared first. A texture given by someone else is left alone.
    if (cGUIQDPlaneNode* p = planeOf(plane))
        if (p->givenTexture == &shown || p->givenTexture == &pending)
            p->givenTexture = nullptr;
}

void cAnimatedPlaneComponent::Rebind()
{
    anim.Bind(Movie(), guiDirectChild(Node(), "Anim"));
    plane.Bind(Movie(), guiDirectChild(Node(), "Plane"));
}

void cAnimatedPlaneComponent::PlayClip(const char* name, bool atEnd)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    // A missing player, animation or clip name all give -1, and the request is then ignored.
    Qd::s32 c = p && p->animation ? qdFindAnimationClip(*p->animation, Qd::qdStringFromText(name)) : -1;
    if (c < 0)
        return;
    if (atEnd) {
        p->FinishClip(c);
        return;
    }
    p->SetClip(c);
    p->Play();
}

bool cAnimatedPlaneComponent::ClipPlaying() const
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    // No player counts as not playing, which lets the phases in Update advance without an
    // animation.
    return p && p->IsPlaying();
}

void cAnimatedPlaneComponent::Show(cGUIQDTexture* texture)
{
    cGUIQDPlaneNode* p = planeOf(plane);
    if (!p)
        return;
    // A null or unready texture puts the plane back on its default.
    if (texture && texture->IsReady())
        p->SetTexture(texture);
    else
        p->ResetTexture(false);
}

void cAnimatedPlaneComponent::SetTextureName(Qd::PureString first, Qd::PureString second)
{
    // A null part counts as empty, and the length is passed explicitly, so the parts need no
    // terminator.
    std::string name(first.data ? first.data : "", first.data ? static_cast<size_t>(first.length) : 0);
    name.append(second.data ? second.data : "", second.data ? static_cast<size_t>(second.length) : 0);
    // A name of 1024 bytes passes and one of 1025 is refused, before any state has changed.
    if (name.size() > kMaxName) {
        guiLog("animated plane: texture name longer than 1024 bytes refused");
        return;
    }
    if (name == pendingName)
        return;
    // Stored before the activity test so that Activate can load it; of several names set while
    // inactive, only the last is loaded.
    pendingName = name;
    if (!IsActive()) {
        nameToLoad = true;
        return;
    }
    pending.Load(Qd::PureString(pendingName.data(), static_cast<Qd::s32>(pendingName.size())), false);
    pending.Acquire();
    phase = PhaseOut;
    PlayClip("out", false);
}

void cAnimatedPlaneComponent::SetTexture(cGUIQDTextureData* data)
{
    pending.SetData(data);
    if (IsActive()) {
        phase = PhaseOut;
        PlayClip("out", false);
    }
}

void cAnimatedPlaneComponent::Update(float)
{
    switch (phase) {
    case PhaseOut:
        if (!ClipPlaying()) {
            Show(nullptr);
            phase = PhaseLoading;
        }
        break;
    case PhaseLoading:
        // The data may not be available at the first attempt, so it is asked for again on each
        // update while a cache slot is held.
        if (!pending.sharedData && pending.cacheSlot >= 0)
            pending.Acquire();
        if (pending.IsReady()) {
            // Handing the result to shown leaves pending free for the next request while this
            // texture is on the plane. Without shared data the engine texture is passed on
            // instead.
            shown.SetData(pending.sharedData);
            if (!pending.sharedData)
                shown.SetEngineTexture(pending.engineTexture);
            Show(&shown);
            PlayClip("in", false);
            phase = PhaseIn;
        }
        break;
    case PhaseIn:
        if (!ClipPlaying())
            phase = PhaseIdle;
        break;
    default: break;
    }
}

void cAnimatedPlaneComponent::Activate()
{
    flags |= Active;
    if (nameToLoad && !pendingName.empty()) {
        pending.Load(Qd::PureString(pendingName.data(), static_cast<Qd::s32>(pendingName.size())), false);
        pending.Acquire();
    }
    nameToLoad = false;
    // Goes straight to the end of "in" and shows pending directly, so activation plays no
    // transition.
    PlayClip("in", true);
    Show(pending.IsReady() ? &pending : nullptr);
    phase = PhaseIdle;
}

void cAnimatedPlaneComponent::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active);
    cGUIQDMovie* m = Movie();
    // The plane is put back on its default before the textures below are released, and only while
    // the movie is active.
    if (m && m->active)
        if (cGUIQDPlaneNode* p = planeOf(plane))
            p->ResetTexture(false);
    shown.SetData(nullptr);
    shown.Release();
    pending.SetData(nullptr);
    pending.Release();
}
