/*
 * Shows the current page or scroll position as a sliding marker, a turning node with a loading
 * display, a coloured bar or a scroll thumb. For the page indicators, callers push counts, page
 * numbers and scroll positions; counts and pages set before Activate are stored and drawn by it.
 * BindNodes must have resolved the child nodes first, as the drawing code works through them.
 * Positions go into a node's local matrix, while sizes are shown by freezing an animation at a
 * time derived from the size. Update moves on the states that wait for a clip to end.
 */
#include "gui/components/page_indicator.h"

#include "engine/material/effect_material.h"
#include "engine/scene/transformable.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/param_holder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Converts a frame number to the seconds guiPoseAnimation takes: frame 15 is 0.5 s.
constexpr float kFramesPerSecond = 30.0f;
constexpr float kPi = 3.14159265358979f;


} // namespace

// The member each handler hands out.
struct IndicatorMembers {
    // Overloads on the handler's type let registerHandler stay generic, although the colour bar
    // hands out wiiuMember where the other two hand out indicatorMember.
    static cIndicatorInterface* Of(cIndicatorHandlerComponent* c) { return &c->indicatorMember; }
    static cIndicatorInterface* Of(cCircleIndicatorHandlerComponent* c) { return &c->indicatorMember; }
    static cIndicatorInterface* Of(cWIIUIndicatorHandlerComponent* c) { return &c->wiiuMember; }
};

namespace {

// The lambda receives an untyped object pointer, so C must be the very class the RTI entry
// describes; with another class the cast would yield a wrong member address.
template <class C> void registerHandler(tClassRTI& rti)
{
    rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
    cClassRTIBase::AddInterface(&rti, {cIndicatorInterface::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           return cRTIObjectRef{IndicatorMembers::Of(static_cast<C*>(o)),
                                                                cIndicatorInterface::GetStaticClassRTI()};
                                       }});
}
void registerMetroBar(tClassRTI& rti)
{
    rti.AddParent(cGUIScrollBar::GetStaticClassRTI());
    tBasicTouchComponent<cGUIScrollBarTouchArea>::RegisterRTI<cMETROScrollBarComponent>(rti);
}

tAbstractClassRTI g_indicatorInterfaceRti("cIndicatorInterface");
tClassRTI g_barRti("cIndicatorHandlerComponent", &registerHandler<cIndicatorHandlerComponent>,
                   &rtiCreate<cIndicatorHandlerComponent>, &rtiDestroy<cIndicatorHandlerComponent>);
tClassRTI g_metroBarRti("cMETROScrollBarComponent", &registerMetroBar, &rtiCreate<cMETROScrollBarComponent>,
                        &rtiDestroy<cMETROScrollBarComponent>);
tClassRTI g_circleRti("cCircleIndicatorHandlerComponent", &registerHandler<cCircleIndicatorHandlerComponent>,
                      &rtiCreate<cCircleIndicatorHandlerComponent>, &rtiDestroy<cCircleIndicatorHandlerComponent>);
tClassRTI g_colourRti("cWIIUIndicatorHandlerComponent", &registerHandler<cWIIUIndicatorHandlerComponent>,
                      &rtiCreate<cWIIUIndicatorHandlerComponent>, &rtiDestroy<cWIIUIndicatorHandlerComponent>);

cGUIQDMovieNode* directChild(cGUIQDMovieNode* parent, const char* name)
{
    if (!parent)
        return nullptr;
    const Qd::PureString n = Qd::qdStringFromText(name);
    // Comparing the result with c accepts a match on the child itself and rejects one found deeper
    // in its subtree.
    for (cGUIQDMovieNode* c : parent->children)
        if (c && c->FindNode(n) == c)
            return c;
    return nullptr;
}

// A missing child unbinds the target, so binding again does not keep a node from the previous
// layout.
void bindChild(cGUIQDMovieNodeOwner& target, cGUIQDMovie* movie, cGUIQDMovieNode* parent, const char* name)
{
    if (cGUIQDMovieNode* c = directChild(parent, name))
        target.Bind(movie, c);
    else
        target.Unbind();
}

// A dotted path below the node (its own name not part of it).
void bindPath(cGUIQDMovieNodeOwner& target, cGUIQDMovie* movie, cGUIQDMovieNode* parent, const char* path)
{
    cGUIQDMovieNode* found = nullptr;
    if (parent) {
        const Qd::PureString p = Qd::qdStringFromText(path);
        // The path starts with a child's name, as in "Loading.Anim", so it is tried from each
        // child until one resolves it.
        for (cGUIQDMovieNode* c : parent->children)
            if ((found = c ? c->FindNode(p) : nullptr))
                break;
    }
    if (found)
        target.Bind(movie, found);
    else
        target.Unbind();
}

// Starts the component hidden; from here its own Show and Hide calls decide when it appears.
void hideIndependent(cBasicGUIComponent& c)
{
    if (c.owner.node) {
        c.owner.Hide();
        c.owner.node->flags |= cGUIQDMovieNode::kConfigHidden;
    }
}

// Replaces the whole local matrix, so a rotation or scale the node had before is not kept.
void setTranslation(const cGUIQDMovieNodeOwner& o, float x, float y)
{
    Qd::Matrix_float m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    const_cast<cGUIQDMovieNodeOwner&>(o).SetLocalMatrix(m);
    const_cast<cGUIQDMovieNodeOwner&>(o).SyncTransforms();
}

float clipStart(cGUIAnimClipPlayer* p, Qd::s32 c) { return p->animation->clips[static_cast<size_t>(c)].start / p->animation->rate; }
float clipEnd(cGUIAnimClipPlayer* p, Qd::s32 c) { return p->animation->clips[static_cast<size_t>(c)].end / p->animation->rate; }
bool hasClip(cGUIAnimClipPlayer* p, Qd::s32 c)
{
    return p && p->animation && c >= 0 && static_cast<size_t>(c) < p->animation->clips.size();
}

} // namespace

cClassRTIBase* cIndicatorInterface::GetStaticClassRTI() { return &g_indicatorInterfaceRti; }
cClassRTIBase* cIndicatorInterface::GetClassRTI() const { return &g_indicatorInterfaceRti; }

// Stopping first freezes the pose; a player left running would move on from the time just set.
void guiPoseAnimation(const cGUIQDMovieNodeOwner& anim, float time)
{
    if (cGUIAnimClipPlayer* p = anim.GetClipPlayer()) {
        p->Stop();
        p->playback.setTime(time);
    }
}

// A clip the animation lacks is ignored, and the player carries on with whatever it was doing.
void guiPlayClipIndex(const cGUIQDMovieNodeOwner& anim, Qd::s32 clip, bool loop)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    if (!hasClip(p, clip))
        return;
    p->SetClip(clip);
    p->SetLoop(loop);
    p->Play();
}

// ---- The bar.

cClassRTIBase* cIndicatorHandlerComponent::GetStaticClassRTI() { return &g_barRti; }
cClassRTIBase* cIndicatorHandlerComponent::GetClassRTI() const { return &g_barRti; }

void cIndicatorHandlerComponent::Init()
{
    state = Idle;
    BindNodes();
}

void cIndicatorHandlerComponent::BindNodes()
{
    bindChild(area, Movie(), owner.node, "Area");
    bindChild(indicator, Movie(), owner.node, "Indicator");
    // Both animations are looked up below the indicator, so it has to be bound before them.
    bindChild(anim, Movie(), indicator.node, "Anim");
    bindChild(sizeAnim, Movie(), indicator.node, "SizeAnim");
    hideIndependent(*this);
}

// Gives 0 when the area has no rectangle, which puts the marker at the centre.
float cIndicatorHandlerComponent::BarWidth() const
{
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(area.node);
    return r ? r->width : 0.0f;
}

void cIndicatorHandlerComponent::PlaceAt(float x)
{
    markerX = x;
    setTranslation(indicator, x, 0.0f);
    const float w = pageCount > 0 ? BarWidth() / pageCount : 0.0f;
    // The size animation runs at 100 frames per unit of width. A marker 0.5 wide is posed at frame
    // 50, about 1.67 s; sizeFloor keeps the marker from getting too narrow when there are many
    // pages.
    guiPoseAnimation(sizeAnim, std::max(w, sizeFloor) * 100.0f / kFramesPerSecond);
}

void cIndicatorHandlerComponent::PlaceMarker()
{
    const Qd::s32 n = pageCount;
    if (n < 2)
        return;
    // The page is signed and may lie outside the count; then just the marker hides and the bar
    // stays.
    if (currentPage < 0 || currentPage >= n) {
        indicator.Hide();
        return;
    }
    indicator.Show();
    const float bar = BarWidth();
    const float w = bar / static_cast<float>(n);
    // Positions are measured from the bar's centre. A bar 4 wide with 4 pages puts page 0 at 0.5 -
    // 2 = -1.5 and page 3 at 3.5 - 2 = 1.5.
    PlaceAt((static_cast<float>(currentPage) + 0.5f) * w - bar * 0.5f);
}

void cIndicatorHandlerComponent::Activate()
{
    flags |= Active;
    state = Idle;
    if (pageCount > 1) {
        owner.Show();
        PlaceMarker();
        // Clip 1 is the resting loop, clip 0 brings the marker in and clip 2 takes it out.
        if (cGUIAnimClipPlayer* p = anim.GetClipPlayer(); hasClip(p, 1)) {
            guiPlayClipIndex(anim, 1, true);
        }
    } else {
        owner.Hide();
    }
}

void cIndicatorHandlerComponent::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active);
    if (Movie() && Movie()->active)
        owner.Hide();
}

void cIndicatorHandlerComponent::SetPageCount(Qd::u8 n)
{
    // While inactive the count is just stored; Activate reads it and decides whether the bar
    // shows.
    if (!(flags & Active) || n == pageCount) {
        pageCount = n;
        return;
    }
    pageCount = n;
    if (n > 1) {
        owner.Show();
        PlaceMarker();
    } else {
        owner.Hide();
    }
}

void cIndicatorHandlerComponent::SetCurrentPage(Qd::s8 page)
{
    if (!(flags & Active)) {
        currentPage = page;
        return;
    }
    // Once a scroll position drives the marker, page changes are dropped until Init or Activate
    // resets the state.
    if (state == Scrolled || page == currentPage)
        return;
    currentPage = page;
    if (pageCount < 2)
        return;
    // The marker stays at the old page while clip 2 plays. Update then places it at the new page,
    // plays clip 0 and returns to the loop.
    state = Leaving;
    indicator.Show();
    guiPlayClipIndex(anim, 2, false);
}

void cIndicatorHandlerComponent::Update(float)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    // A missing player counts as finished, so a movie without the animation still gets its marker
    // moved, one state per Update.
    const bool playing = p && p->IsPlaying();
    if (state == Leaving && !playing) {
        state = Arriving;
        PlaceMarker();
        guiPlayClipIndex(anim, 0, false);
    } else if (state == Arriving && !playing) {
        guiPlayClipIndex(anim, 1, true);
        state = Idle;
    }
}

void cIndicatorHandlerComponent::SetScrollPosition(float position, float range)
{
    const Qd::s32 n = pageCount;
    if (n < 2)
        return;
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    // Stops a running page change once, on entering the scrolled state; later calls leave the loop
    // alone.
    if (state != Scrolled && p)
        p->Stop();
    state = Scrolled;
    indicator.Show();
    const float bar = BarWidth();
    const float w = bar / static_cast<float>(n);
    const float half = w * 0.5f;
    // A zero or non-finite range places the marker at the start.
    const float m = range != 0.0f && std::isfinite(position / range) ? bar * position / range : 0.0f;
    float x;
    if (m < half) {
        x = half - bar * 0.5f;
        // The marker stops half a share from the start and clip 0 shows how far it is in. With a
        // bar of 4 and 4 pages, m = 0 gives f = 0.5, the middle of the clip; scrolling back to m =
        // -0.5 or beyond gives its first frame.
        const float f = std::min(1.0f, (half - m) / w);
        if (hasClip(p, 0)) {
            p->Stop();
            p->SetClip(0);
            p->playback.setTime(clipStart(p, 0) + (clipEnd(p, 0) - clipStart(p, 0)) * (1.0f - f));
        }
    } else if (m > bar - half) {
        x = bar * 0.5f - half;
        // The mirror case at the far end: with the same bar, m = 4 gives f = 0.5, the middle of
        // clip 2, and m = 4.5 or more its last frame.
        const float f = std::min(1.0f, (half + m - bar) / w);
        if (hasClip(p, 2)) {
            p->Stop();
            p->SetClip(2);
            p->playback.setTime(clipStart(p, 2) + (clipEnd(p, 2) - clipStart(p, 2)) * f);
        }
    } else {
        x = m - bar * 0.5f;
        // Starting the loop only when nothing plays keeps a stream of scroll calls from restarting
        // it at each step.
        if (p && !p->IsPlaying())
            guiPlayClipIndex(anim, 1, true);
    }
    PlaceAt(x);
}

// ---- The circle.

cClassRTIBase* cCircleIndicatorHandlerComponent::GetStaticClassRTI() { return &g_circleRti; }
cClassRTIBase* cCircleIndicatorHandlerComponent::GetClassRTI() const { return &g_circleRti; }

void cCircleIndicatorHandlerComponent::Init()
{
    state = Pages;
    loadingFlag = 0;
    BindNodes();
}

void cCircleIndicatorHandlerComponent::BindNodes()
{
    bindPath(indicator, Movie(), owner.node, "Indicator");
    bindPath(indicatorAnim, Movie(), owner.node, "Indicator.Anim");
    bindPath(loading, Movie(), owner.node, "Loading");
    bindPath(loadingAnim, Movie(), owner.node, "Loading.Anim");
}

// Turns the indicator about the z axis by the negated angle, in radians: 90 degrees becomes about
// -1.571. With fewer than two pages there is nothing to point at, and the old angle stays.
void cCircleIndicatorHandlerComponent::TurnTo(float degrees)
{
    if (pageCount < 2)
        return;
    turn = degrees;
    Qd::Matrix_float m;
    m.rotateAxis(Qd::Point3_float{0.0f, 0.0f, 1.0f}, -degrees * kPi / 180.0f);
    indicator.SetLocalMatrix(m);
}

void cCircleIndicatorHandlerComponent::Refresh()
{
    loading.Hide();
    const Qd::s32 n = pageCount;
    if (n > 1 && currentPage >= 0 && currentPage < n) {
        indicator.Show();
        // The pose sets the size of one page's share, the turn its place. With 4 pages, a clip of
        // 2 s is frozen at 0.5 s and page 1 is turned by 90 degrees.
        if (cGUIAnimClipPlayer* p = indicatorAnim.GetClipPlayer())
            guiPoseAnimation(indicatorAnim, p->Duration() / static_cast<float>(n));
        TurnTo(static_cast<float>(currentPage) * 360.0f / static_cast<float>(n));
    } else {
        indicator.Hide();
    }
}

void cCircleIndicatorHandlerComponent::Activate()
{
    flags |= Active;
    state = Pages;
    // Loading may have been switched on while inactive, when SetLoading just records the flag; the
    // loading display then starts here.
    if (loadingFlag) {
        indicator.Hide();
        loading.Show();
        guiPlayClipIndex(loadingAnim, 0, false);
        state = LoadingIn;
    } else {
        Refresh();
    }
}

void cCircleIndicatorHandlerComponent::SetPageCount(Qd::u8 n)
{
    // Worked out before the count is stored, since it compares the old with the new. During
    // loading the value is kept for the Refresh that follows the closing clip.
    const bool refresh = (flags & Active) && state == Pages && n != pageCount;
    pageCount = n;
    if (refresh)
        Refresh();
}

void cCircleIndicatorHandlerComponent::SetCurrentPage(Qd::s8 page)
{
    const bool refresh = (flags & Active) && state == Pages && page != currentPage;
    currentPage = page;
    if (refresh)
        Refresh();
}

void cCircleIndicatorHandlerComponent::SetScrollPosition(float position, float range)
{
    // The full range is one whole turn, so position 1 of 4 gives 90 degrees, the same angle as
    // page 1 of 4. currentPage is left unchanged.
    if ((flags & Active) && state == Pages && range != 0.0f && std::isfinite(position / range))
        TurnTo(position / range * 360.0f);
}

void cCircleIndicatorHandlerComponent::SetLoading(bool on)
{
    loadingFlag = on ? 1 : 0;
    if (!(flags & Active))
        return;
    // Switching on during the closing clip starts the opening one again. Asking for a display
    // already on its way in, or already in, does nothing, so repeated calls do not restart the
    // clip.
    if (on && (state == Pages || state == LoadingOut)) {
        indicator.Hide();
        loading.Show();
        guiPlayClipIndex(loadingAnim, 0, false);
        state = LoadingIn;
    } else if (!on && (state == LoadingIn || state == Loading)) {
        guiPlayClipIndex(loadingAnim, 2, false);
        state = LoadingOut;
    }
}

// Carries loading from clip 0 into the loop of clip 1, and after clip 2 back to the pages. Refresh
// is needed at that point because the page or count may have changed meanwhile.
void cCircleIndicatorHandlerComponent::Update(float)
{
    cGUIAnimClipPlayer* p = loadingAnim.GetClipPlayer();
    const bool playing = p && p->IsPlaying();
    if (state == LoadingIn && !playing) {
        guiPlayClipIndex(loadingAnim, 1, true);
        state = Loading;
    } else if (state == LoadingOut && !playing) {
        loading.Hide();
        state = Pages;
        Refresh();
    }
}

// ---- The colour bar.

cClassRTIBase* cWIIUIndicatorHandlerComponent::GetStaticClassRTI() { return &g_colourRti; }
cClassRTIBase* cWIIUIndicatorHandlerComponent::GetClassRTI() const { return &g_colourRti; }

cWIIUIndicatorHandlerComponent::~cWIIUIndicatorHandlerComponent()
{
    // The list owns its node owners, which BindNodes allocates.
    for (cGUIQDMovieNodeOwner* o : colorNodes)
        delete o;
}

void cWIIUIndicatorHandlerComponent::BindNodes()
{
    bindChild(area, Movie(), owner.node, "Area");
    bindChild(indicator, Movie(), owner.node, "Indicator");
    bindChild(panel, Movie(), indicator.node, "Panel");
    bindChild(anim, Movie(), indicator.node, "Anim");
    bindChild(sizeAnim, Movie(), indicator.node, "SizeAnim");
    bindChild(colorAnim, Movie(), owner.node, "ColorAnim");
    // Binding may happen more than once, so the owners from the last time are freed before the
    // list is rebuilt.
    for (cGUIQDMovieNodeOwner* o : colorNodes)
        delete o;
    colorNodes.clear();
    // ColorMat01, ColorMat02, ... while the node has them (a movie holds
    // at most kMaxChildren children, which bounds the loop).
    for (Qd::s32 i = 1; i <= cGUIQDMovieNode::kMaxChildren; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "ColorMat%02d", i);
        cGUIQDMovieNode* c = directChild(owner.node, name);
        // The first gap ends the list: with 01, 02 and 04 present, two nodes are bound.
        if (!c)
            break;
        auto* o = new cGUIQDMovieNodeOwner();
        o->Bind(Movie(), c);
        colorNodes.push_back(o);
    }
    hideIndependent(*this);
}

void cWIIUIndicatorHandlerComponent::ShowPageCount()
{
    if (pageCount < 2) {
        owner.Hide();
        return;
    }
    owner.Show();
    // Frame n - 1 of the colour animation stands for n pages: 5 pages pose it at frame 4, about
    // 0.13 s.
    guiPoseAnimation(colorAnim, static_cast<float>(pageCount - 1) / kFramesPerSecond);
}

namespace {
void setColour(Qd::EffectMaterial* m, Qd::u32 rgb)
{
    if (!m)
        return;
    const Qd::s32 i = m->findParameter(Qd::qdStringFromText("color"));
    if (i < 0)
        return;
    auto& p = m->parameters[static_cast<size_t>(i)];
    // Splits 0xRRGGBB into three floats from 0 to 1: 0xFF8000 becomes 1.0, about 0.502 and 0.0.
    const float c[3] = {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                        static_cast<float>(rgb & 0xFF) / 255.0f};
    // Copies the bits of each float into its slot without a numeric conversion.
    for (Qd::s32 w = 0; w < 3; ++w)
        std::memcpy(&p.value[w], &c[w], 4);
    // The change is marked twice, on the parameter and on its material.
    p.changed = true;
    m->flags |= Qd::EffectMaterial::kFlagParametersChanged;
}
} // namespace

void cWIIUIndicatorHandlerComponent::ApplyColours()
{
    const std::vector<Qd::u32>& colours = PageColours();
    // Limited by both the page count and the palette, so the index stays inside the palette when
    // it is shorter than the count. The test below also keeps k from being a zero divisor.
    const Qd::s32 k = std::min<Qd::s32>(pageCount, static_cast<Qd::s32>(colours.size()));
    if (currentPage < 0 || k <= 0)
        return;
    setColour(panel.GetMaterial(), colours[static_cast<size_t>(currentPage % k)]);
    // The row starts at the current page's colour and wraps. With k = 4 and page 1, the panel
    // takes colour 1 and the nodes take 1, 2, 3, 0.
    for (size_t i = 0; i < colorNodes.size(); ++i)
        setColour(colorNodes[i]->GetMaterial(), colours[(i + static_cast<size_t>(currentPage)) % static_cast<size_t>(k)]);
}

const std::vector<Qd::u32>& cWIIUIndicatorHandlerComponent::PageColours()
{
    // Static, so the returned reference stays valid when there is no holder of the expected type;
    // an empty palette makes ApplyColours do nothing.
    static const std::vector<Qd::u32> none;
    const auto* holder = dynamic_cast<const cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
    return holder ? holder->Palette() : none;
}

void cWIIUIndicatorHandlerComponent::Activate()
{
    flags |= Active;
    ShowPageCount();
    if (pageCount > 1) {
        PlaceMarker();
        ApplyColours();
        guiPlayClipIndex(anim, 1, true);
    }
}

void cWIIUIndicatorHandlerComponent::SetPageCount(Qd::u8 n)
{
    if (!(flags & Active) || n == pageCount) {
        pageCount = n;
        return;
    }
    // Stored first, because ShowPageCount and PlaceMarker both read it.
    pageCount = n;
    ShowPageCount();
    if (n > 1)
        PlaceMarker();
}

void cWIIUIndicatorHandlerComponent::SetCurrentPage(Qd::s8 page)
{
    if (!(flags & Active)) {
        currentPage = page;
        return;
    }
    if (page == currentPage)
        return;
    currentPage = page;
    if (pageCount > 1) {
        // The marker moves and is recoloured at once and clip 2 plays afterwards, whereas the
        // plain bar plays that clip before it moves.
        PlaceMarker();
        ApplyColours();
        guiPlayClipIndex(anim, 2, false);
    }
}

void cWIIUIndicatorHandlerComponent::SetScrollPosition(float position, float range)
{
    const Qd::s32 n = pageCount;
    if (n < 2)
        return;
    indicator.Show();
    const float f = range != 0.0f && std::isfinite(position / range) ? position / range : 0.0f;
    // Scrolling snaps to whole pages. With 4 pages, 0.6 of the range gives floor(2.4) = page 2,
    // and the full range gives 4, clamped to page 3; a negative position gives page 0.
    const Qd::s32 page = std::clamp(static_cast<Qd::s32>(std::floor(static_cast<float>(n) * f)), 0, n - 1);
    SetCurrentPage(static_cast<Qd::s8>(page));
}

// ---- The scroll bar with a sized thumb.

cClassRTIBase* cMETROScrollBarComponent::GetStaticClassRTI() { return &g_metroBarRti; }
cClassRTIBase* cMETROScrollBarComponent::GetClassRTI() const { return &g_metroBarRti; }

void cMETROScrollBarComponent::BindNodes()
{
    bindChild(area, Movie(), owner.node, "Area");
    bindChild(indicator, Movie(), owner.node, "Indicator");
    bindChild(metroAnim, Movie(), indicator.node, "Anim");
    bindChild(sizeAnim, Movie(), indicator.node, "SizeAnim");
    // Unbound first, so a layout without an area leaves neither attached to an old node.
    bar.Unbind();
    barTouch.Unbind();
    if (area.node) {
        bar.Bind(Movie(), area.node);
        barTouch.Bind(Movie(), area.node);
    }
}

void cMETROScrollBarComponent::UpdateThumb(float x)
{
    indicator.Show();
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(area.node);
    const float h = r ? r->length : 0.0f;
    const float ratio = target ? target->GetPageRatio() : 0.0f;
    float t;
    if (ratio > 1.0f) {
        // The thumb is the bar's length divided by the page ratio, kept between 0.5 and 5: a bar
        // of 8 at ratio 4 gives 2. The size animation shows it at 100 frames per unit.
        t = std::clamp(h / ratio, 0.5f, 5.0f);
        guiPoseAnimation(sizeAnim, t * 100.0f / kFramesPerSecond);
        thumbSize = t;
    } else {
        // A ratio of 1 or less, which is also the case without a target, leaves nothing to scroll,
        // so the thumb hides.
        indicator.Hide();
        t = ratio;
    }
    // Measured from the bar's centre, with the thumb kept inside. A bar of 8 and a thumb of 2 give
    // 4 - 0 - 1 = 3 at x = 0 and 4 - 6 - 1 = -3 at x = 1.
    thumbY = h * 0.5f - (h - t) * x - t * 0.5f;
    setTranslation(indicator, 0.0f, thumbY);
}

void cMETROScrollBarComponent::SetThumbPosition(float x)
{
    // Steps of 0.001 or less are skipped to save the redraw, and the negated test turns away NaN
    // as well.
    if (!target || !(std::fabs(x - current) > 0.001f))
        return;
    current = x;
    UpdateThumb(x);
}

float cMETROScrollBarComponent::GetDragPosition()
{
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(area.node);
    const float span = (r ? r->length : 0.0f) - thumbSize;
    // No travel is left when the thumb fills the bar or the rectangle is missing; returning here
    // avoids a division by zero.
    if (!(span > 0.0f))
        return 0.0f;
    // The touch is measured from the centre too: with a travel of 6, valueY 0 gives 0.5 and 3
    // gives 1.
    return std::clamp((span * 0.5f + touch.valueY) / span, 0.0f, 1.0f);
}

void cMETROScrollBarComponent::Show(bool)
{
    flags |= kShown | Busy;
    indicator.Show();
    touch.Enable();
    // Reads the target's position directly, not the stored one, and comes after the Show above
    // because UpdateThumb may hide the thumb again.
    if (target)
        UpdateThumb(target->GetPosition());
}

void cMETROScrollBarComponent::Hide(bool)
{
    flags &= ~kShown;
    flags |= Busy;
    indicator.Hide();
    // A hidden bar must not take drags.
    touch.Disable();
}

void cMETROScrollBarComponent::SetTarget(cScrollableInterface* t)
{
    target = t;
    // While inactive the target is just stored, and Activate decides from it whether the bar
    // shows.
    if (!(flags & Active))
        return;
    if (!t && IsShown())
        Hide(false);
    else if (t && t->CanScroll() && !IsShown())
        Show(false);
}

void cMETROScrollBarComponent::Activate()
{
    current = 0.0f;
    thumbSize = 0.0f;
    flags |= Active;
    if (cGUIAnimClipPlayer* p = metroAnim.GetClipPlayer())
        p->SwitchClip(0, 2);
    if (target && target->CanScroll())
        Show(true);
    else
        Hide(true);
}

void cMETROScrollBarComponent::Update(float dt)
{
    cGUIScrollBar::Update(dt);
    cGUIAnimClipPlayer* p = metroAnim.GetClipPlayer();
    // Busy, set by Show, Hide and Deactivate, ends as soon as no clip is playing, or at the first
    // Update if there is no player.
    if (!p || !p->IsPlaying())
        flags &= ~static_cast<Qd::u32>(Busy);
}

// Takes no more touches but leaves the thumb on screen; Stop hides it and clears Busy at once.
void cMETROScrollBarComponent::Deactivate()
{
    flags &= ~static_cast<Qd::u32>(Active);
    flags |= Busy;
    touch.Disable();
}

void cMETROScrollBarComponent::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active | Busy);
    touch.Disable();
    indicator.Hide();
}
