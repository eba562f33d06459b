/*
 * Shows a tooltip text with an in clip and an out clip, and changes texts by playing the old one
 * out before the new one comes in. Show and Hide record the wanted id in stored and start clips;
 * Update waits for the clip to end and takes the next step, so it must keep running until Busy is
 * cleared. An empty stored id at the end of the out clip means stay hidden, any other is brought
 * in.
 */
#include "gui/components/tooltip.h"

#include "engine/material/effect_material.h"
#include "engine/scene/transformable.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/text_layout.h"
#include "gui/framework/text_object.h"

namespace {

// Takes the first hit in child order, at whatever depth the child's own search finds it.
cGUIQDMovieNode* firstChildFinding(cGUIQDMovieNode* parent, const char* path)
{
    if (!parent)
        return nullptr;
    const Qd::PureString p = Qd::qdStringFromText(path);
    for (cGUIQDMovieNode* c : parent->children)
        if (cGUIQDMovieNode* found = c ? c->FindNode(p) : nullptr)
            return found;
    return nullptr;
}

void bind(cGUIQDMovieNodeOwner& target, cGUIQDMovie* movie, cGUIQDMovieNode* node)
{
    if (node)
        target.Bind(movie, node);
    else
        target.Unbind();
}

void rewind(const cGUIQDMovieNodeOwner& o)
{
    if (cGUIAnimClipPlayer* p = o.GetClipPlayer()) {
        p->Stop();
        p->playback.setTime(0.0f);
    }
}

const Qd::Ucs2& emptyText()
{
    static const Qd::Ucs2 none;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    return h ? h->GetEmptyText() : none;
}

} // namespace

void cCTRTooltipComponent::Init()
{
    state = Hidden;
    BindNodes();
}

void cCTRTooltipComponent::BindNodes()
{
    bind(anim, Movie(), firstChildFinding(owner.node, "Anim"));
    bind(text, Movie(), firstChildFinding(owner.node, "Text"));
    // Searched from the owner's parent, so this animation may lie beside the tooltip instead of
    // inside it.
    bind(tooltipAnim, Movie(),
         owner.node ? firstChildFinding(owner.node->GetParentModelNode(), "TooltipAnim") : nullptr);
    if (owner.node) {
        owner.Hide();
        owner.node->flags |= cGUIQDMovieNode::kConfigHidden;
    }
}

// Clip 0 brings the tooltip in and clip 1 takes it out. Looping is off because Update waits for
// the playing to end.
void cCTRTooltipComponent::StartClip(Qd::s32 clip)
{
    for (const cGUIQDMovieNodeOwner* o : {&anim, &tooltipAnim}) {
        cGUIAnimClipPlayer* p = o->GetClipPlayer();
        if (!p)
            continue;
        p->SetClip(clip);
        p->SetLoop(false);
        p->Play();
    }
}

void cCTRTooltipComponent::SetText(Qd::PureUcs2 t, Qd::s32 vertical, Qd::s32 horizontal)
{
    if (cRenderableTextObject* o = guiNodeTextObject(text))
        o->SetText(t, vertical, horizontal);
}

void cCTRTooltipComponent::ShowStored()
{
    SetText(guiLookUpText(stored.view()).view(), kGuiAlignCentre, kGuiAlignCentre);
}

void cCTRTooltipComponent::Activate()
{
    flags |= Active;
    owner.Show();
    // Set before Show below, which then takes its Hidden branch and starts the in clip at once.
    state = Hidden;
    rewind(anim);
    rewind(tooltipAnim);
    SetText(emptyText().view(), kGuiAlignTop, kGuiAlignLeft);
    if (cRenderableTextObject* o = guiNodeTextObject(text))
        if (Qd::EffectMaterial* m = o->Material())
            m->sortPriority = kTextPriority;
    if (!stored.Empty()) {
        // Show writes to stored, so it is given a view of a copy and not of the very buffer it
        // overwrites.
        sGUITextId again = stored;
        Show(again.view());
    }
}

void cCTRTooltipComponent::Show(Qd::PureString id)
{
    switch (state) {
    case Hidden:
        // The id is kept from here too, so that showing it again while it
        // comes in is not taken for a new text.
        stored.Set(id);
        StartClip(0);
        ShowStored();
        flags |= Busy;
        state = Showing;
        break;
    // The out clip is already running; Update brings in whichever id was stored last.
    case Hiding: stored.Set(id); break;
    default:
        // Stored ids are cut to the capacity, so a longer one is cut the same way before
        // comparing; otherwise it would count as new at each call and replay the clips.
        if (stored.Equals(id.length > sGUITextId::kCapacity ? Qd::PureString(id.data, sGUITextId::kCapacity) : id))
            break;
        stored.Set(id);
        StartClip(1);
        flags |= Busy;
        state = Hiding;
        break;
    }
}

void cCTRTooltipComponent::Hide()
{
    if (state == Hidden)
        return;
    // Done even while hiding, which cancels a text waiting to follow.
    stored.Set(Qd::PureString());
    if (state == Hiding)
        return;
    flags |= Busy;
    StartClip(1);
    state = Hiding;
}

void cCTRTooltipComponent::FollowBox()
{
    cRenderableTextObject* o = guiNodeTextObject(text);
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(text.node);
    if (!o || !r)
        return;
    // The rectangle's world matrix, refreshed first when out of date.
    o->UpdateTransform(r->getWorldMatrix());
}

// Only anim's player is watched. Without one nothing counts as playing, and each state moves on at
// the next update.
void cCTRTooltipComponent::Update(float)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    const bool playing = p && p->IsPlaying();
    switch (state) {
    case Hidden: flags &= ~static_cast<Qd::u32>(Busy); break;
    case Showing:
        FollowBox();
        if (playing)
            break;
        state = Shown;
        flags &= ~static_cast<Qd::u32>(Busy);
        break;
    case Hiding:
        FollowBox();
        if (playing)
            break;
        if (stored.Empty()) {
            state = Hidden;
            SetText(emptyText().view(), kGuiAlignTop, kGuiAlignLeft);
            flags &= ~static_cast<Qd::u32>(Busy);
        } else {
            // The text is exchanged here, after the out clip, so the old one does not change while
            // it is still leaving.
            flags |= Busy;
            state = Showing;
            StartClip(0);
            ShowStored();
        }
        break;
    default: break;
    }
}

void cCTRTooltipComponent::Deactivate()
{
    // The out clip still has to run, so Busy stays set until Update sees its end.
    flags &= ~static_cast<Qd::u32>(Active);
    Hide();
}

// Ends at once, without the out clip. Unlike Hide it keeps the stored id, so the next Activate
// shows that text again.
void cCTRTooltipComponent::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active | Busy);
    if (Movie() && Movie()->active && owner.node) {
        rewind(anim);
        SetText(emptyText().view(), kGuiAlignTop, kGuiAlignLeft);
    }
    state = Hidden;
    owner.Hide();
}
