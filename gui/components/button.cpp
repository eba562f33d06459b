/*
 * Turns key presses, taps and layout passes into button behaviour, and runs the state machine of a
 * tooltip. HandleKey and OnDrag both end in Report, which passes the event and the button's id to
 * the group. A layout calls Measure first and Arrange second: Measure leaves its shrink or growth
 * factor in the layout member, and Arrange builds from it the matrix given to SetLayoutTransform.
 * Sizes come from the area node, while the placement moves the button's own node. The tooltip
 * advances only through Update, so TouchBegan and Hide merely set the state that later updates
 * carry on from.
 */
#include "gui/components/button.h"

#include "gui/components/nav_sounds.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "engine/scene/transformable.h"
#include "gui/framework/text_literal.h"

#include <cmath>

namespace {
tAbstractClassRTI g_layoutButtonRti("cLayoutButton");
tAbstractClassRTI g_buttonRti("cGUIButtonComponent");

using GUI::text;
} // namespace

cClassRTIBase* cLayoutButton::GetStaticClassRTI() { return &g_layoutButtonRti; }
cClassRTIBase* cLayoutButton::GetClassRTI() const { return &g_layoutButtonRti; }
cClassRTIBase* cGUIButtonComponent::GetStaticClassRTI() { return &g_buttonRti; }
cClassRTIBase* cGUIButtonComponent::GetClassRTI() const { return &g_buttonRti; }

// Rounds halves away from zero by working on the magnitude and putting the sign back at the end:
// -1.236 gives 123.6 + 0.5 = 124.1, cut to 124, so -1.24.
float cLayoutButton::RoundToHundredth(float v)
{
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(std::fabs(v) > 0.0001f))
        return 0.0f;
    float r = std::trunc(std::fabs(v) * 100.0f + 0.5f) * 0.01f;
    return v < 0 ? -r : r;
}

// Works in whole hundredths, so a width of 2.0 becomes 200. For example, 200 x 50 with AtMost 100
// x 40 gives factors 0.5 and 0.8; the smaller one wins and the result is 100 x 25.
void cLayoutButton::Measure(const GUI::cGUIMeasureSpec& spec)
{
    // Reset on each pass, because Arrange reads both fields and would otherwise apply the factor
    // of an earlier measurement.
    scale = 1.0f;
    scaled = false;
    float width = owner ? owner->GetWidth() : 0.0f;
    float height = owner ? owner->GetHeight() : 0.0f;
    Qd::s32 w = static_cast<Qd::s32>(std::trunc(width * 100.0f));
    Qd::s32 h = static_cast<Qd::s32>(std::trunc(height * 100.0f));
    // Sets f and returns true only when this axis asks for a different size. Exactly can also
    // enlarge: own 100 and given 150 yield 1.5. An axis with no size is skipped, which also keeps
    // the division away from zero.
    auto factor = [](Qd::s32 mode, Qd::s32 given, Qd::s32 own, float& f) {
        if (own <= 0)
            return false;
        if ((mode == GUI::cGUIMeasureSpec::Exactly && own != given) ||
            (mode == GUI::cGUIMeasureSpec::AtMost && own > given)) {
            f = static_cast<float>(given) / static_cast<float>(own);
            return true;
        }
        return false;
    };
    float f = 1.0f;
    if (factor(spec.mode[0], spec.size[0], w, f)) {
        scaled = true;
        scale = f;
    }
    // The height factor replaces the width factor only when it is smaller, or when the width asked
    // for no scaling; one common factor keeps the proportions.
    if (factor(spec.mode[1], spec.size[1], h, f) && (!scaled || f < scale)) {
        scaled = true;
        scale = f;
    }
    if (scaled) {
        measured[0] = static_cast<Qd::s32>(std::trunc(static_cast<float>(w) * scale));
        measured[1] = static_cast<Qd::s32>(std::trunc(static_cast<float>(h) * scale));
    } else {
        measured[0] = w;
        measured[1] = h;
    }
}

// Converts a position in hundredths to scene units and flips y, since layout y grows downwards. A
// centred button is moved by half its scaled size so that its top-left corner lands on the
// position: 2 x 1 at scale 0.5 and position (300, 100) is placed at (3.5, -1.25).
void cLayoutButton::Arrange(const GUI::cGUILayoutPosition& position, const GUI::cGUILayoutSize&)
{
    if (!owner)
        return;
    Qd::Matrix_float m;
    float x = static_cast<float>(position.x) * 0.01f;
    float y = -static_cast<float>(position.y) * 0.01f;
    bool centred = owner->IsCentred();
    if (scaled) {
        m.m[0][0] = m.m[1][1] = m.m[2][2] = scale;
        if (centred) {
            x += owner->GetWidth() * 0.5f * scale;
            y -= owner->GetHeight() * 0.5f * scale;
        }
        x = RoundToHundredth(x);
        y = RoundToHundredth(y);
    } else if (centred) {
        x = RoundToHundredth(x + owner->GetWidth() * 0.5f);
        y = RoundToHundredth(y - owner->GetHeight() * 0.5f);
    }
    // The translation sits in the fourth row, which fits the multiplication order used in
    // SetLayoutTransform.
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = 0.0f;
    owner->SetLayoutTransform(position.context, m);
}

cGUIButtonComponent::cGUIButtonComponent() = default;

cGUIButtonComponent::cGUIButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                         Qd::s32 id)
    : cBasicNavComponent(group, movie, path, id)
{
}

cGUIButtonComponent::cGUIButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node,
                                         Qd::s32 id)
    : cBasicNavComponent(group, movie, node, id)
{
}

cGUIButtonComponent::~cGUIButtonComponent() { area.Unbind(); }

void cGUIButtonComponent::Report(Qd::s32 kind)
{
    // A button without a group drops the event silently.
    if (group)
        group->Notify(kind, id);
}

bool cGUIButtonComponent::HandleKey(const GUI::sGUIKeyEvent& e)
{
    if (e.key != GUI::kGUIKeyAccept || e.kind != GUI::sGUIKeyEvent::Press)
        return false;
    Report(kGUIEventClicked);
    return true;
}

// Clicks on a tap or on the end of a drag, provided that the touch is the captured one. With touch
// 3 captured, ids 3 and -1 match; with nothing captured (-1), no id matches, not even -1.
void cGUIButtonComponent::OnDrag(const GUI::sGUIDragEvent& e)
{
    if (e.kind != GUI::sGUIDragEvent::Tap && e.kind != GUI::sGUIDragEvent::DragEnded)
        return;
    if (e.flags & GUI::sGUIDragEvent::Claimed)
        return;
    Qd::s32 captured = touch.capturedTouch;
    bool matches = e.touchId == -1 ? captured != -1 : e.touchId == captured;
    if (!matches)
        return;
    // Claimed before reporting, so the event already carries the mark while the group handles the
    // click.
    e.flags |= GUI::sGUIDragEvent::Claimed;
    Report(kGUIEventClicked);
}

bool cGUIButtonComponent::HitTest(const GUI::sGUITouchEvent& e)
{
    // Origin and direction are meaningful only when the event says its ray was filled in, so this
    // is checked before they are read.
    if (!(e.flags & GUI::sGUITouchEvent::RayFilled) || !area.IsBound())
        return false;
    cGUIQDMovieNode* n = area.node;
    // Other kinds of node without a rectangle are refused before the ray test.
    if (!GUI::guiNodeRectangle(n) && n->kind != cGUIQDMovieNode::kPlaneKind &&
        n->kind != cGUIQDMovieNode::kSpaceOwnerKind)
        return false;
    Qd::Point3_float o(e.origin[0], e.origin[1], e.origin[2]);
    Qd::Point3_float d(e.direction[0], e.direction[1], e.direction[2]);
    return area.RayHitDistance(o, d) < 1.5f;
}

float cGUIButtonComponent::GetWidth()
{
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(area.node);
    return r ? r->width : 0.0f;
}

float cGUIButtonComponent::GetHeight()
{
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(area.node);
    // The rectangle's length serves as the button's height.
    return r ? r->length : 0.0f;
}

// The anchor must be null or point to a cGUIQDMovieNode, because the cast from void* cannot check
// it.
void cGUIButtonComponent::SetLayoutTransform(void* anchor, const Qd::Matrix_float& matrix)
{
    // Recorded before the node is checked, so the last placement is kept even when there is no
    // model node to apply it to.
    layoutAnchor = anchor;
    layoutMatrix = matrix;
    cGUIQDMovieNode* n = owner.node;
    if (!n || n->kind != cGUIQDMovieNode::kModelKind)
        return;
    // Relative to the anchor's rectangle when it has one, else to the parent.
    auto* anchorNode = static_cast<cGUIQDMovieNode*>(anchor);
    if (Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(anchorNode)) {
        Qd::Matrix_float world;
        // The layout matrix is the left factor: it applies first, within the anchor's space, and
        // the anchor's world matrix then carries the result into the world.
        world.multiply(matrix, r->getWorldMatrix());
        owner.SetWorldTransform(world);
        return;
    }
    static_cast<cGUIQDModelNode*>(n)->SetLocalMatrix(matrix);
}

// ---- Tooltip.

void sGUIButtonTooltipState::Bind(const cGUIQDMovieNodeOwner& button)
{
    cGUIQDMovieNode* t = nullptr;
    if (button.node)
        for (cGUIQDMovieNode* c : button.node->children)
            if (c && c->Name().length == 7 && std::equal(c->Name().data, c->Name().data + 7, "Tooltip"))
                t = c;
    node.Bind(button.movie.Get(), t);
    anim.Bind(button.movie.Get(), t ? GUI::guiFindChildNamed(t, text("Anim")) : nullptr);
    state = Hidden;
    timer = 0.0f;
}

void sGUIButtonTooltipState::TouchBegan()
{
    // A touch from Hidden starts a full hold; touches while Waiting, Appearing or Shown change
    // nothing.
    if (state == Hidden) {
        state = Waiting;
        timer = kHoldTime;
    } else if (state == Disappearing) {
        if (cGUIAnimClipPlayer* p = anim.GetClipPlayer())
            p->PlayClipReverse(1);
        state = Waiting;
    }
}

// Moves through the timed and animated states; Hidden and Shown have nothing to do here.
void sGUIButtonTooltipState::Update(float dt)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    switch (state) {
    case Waiting:
        timer -= dt;
        // The time must drop below zero: with steps of 0.2 the 0.5 hold runs 0.3, 0.1, -0.1 and
        // the tooltip appears on the third update.
        if (timer < 0.0f) {
            state = Appearing;
            if (node.IsBound())
                node.Show();
            if (p) {
                p->SetClip(0);
                p->Play();
            }
            GUI::guiPlayComponentSound(GUI::kSoundPopup);
        }
        break;
    case Appearing:
        // Without a clip player the state moves on at the next update, so a tooltip that has no
        // animation does not get stuck.
        if (!p || !p->IsPlaying())
            state = Shown;
        break;
    case Disappearing:
        if (!p || !p->IsPlaying()) {
            if (node.IsBound())
                node.Hide();
            state = Hidden;
        }
        break;
    default: break;
    }
}

// Starts the way out but leaves the node visible when an animation has to finish; Update hides it
// once the clip stops, so updates must continue after this call.
void sGUIButtonTooltipState::Hide()
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    switch (state) {
    case Waiting: state = Hidden; break;
    case Appearing:
        // Still coming in, so the appearing clip 0 is run backwards; a fully shown tooltip uses
        // clip 1 instead.
        if (p)
            p->PlayClipReverse(0);
        state = Disappearing;
        break;
    case Shown:
        if (p) {
            p->SetClipReversed(1);
            p->Play();
        }
        state = Disappearing;
        break;
    default: break;
    }
}
