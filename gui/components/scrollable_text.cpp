/*
 * Scrolls a text that is taller than its box by moving the text object's vertical offset. SetText
 * lays the text out, measures it and sets the range; for a text that fits, Update does nothing.
 * Key and wheel events set only state and motion, and the next Update moves the text through
 * SetScrollPosition, which also refreshes the fade. Keys and glides share one motion record, while
 * a drag keeps its own position and hands it over on release. Nodes have to be bound before
 * SetText is called.
 */
#include "gui/components/scrollable_text.h"

#include "engine/scene/transformable.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"

#include <algorithm>
#include <cmath>

namespace {

void registerScrollableText(tClassRTI& rti) { cScrollableTextComponent::RegisterRTI(rti); }
tClassRTI g_scrollableTextRti("cScrollableTextComponent", &registerScrollableText,
                              &rtiCreate<cScrollableTextComponent>, &rtiDestroy<cScrollableTextComponent>);

// Gives null for an unbound owner or a node of another kind, so callers must test the result.
cGUIQDTextNode* textNode(const cGUIQDMovieNodeOwner& o)
{
    return o.node && o.node->kind == cGUIQDMovieNode::kTextKind ? static_cast<cGUIQDTextNode*>(o.node) : nullptr;
}

cRenderableTextObject* textObjectOf(const cGUIQDMovieNodeOwner& o)
{
    cGUIQDTextNode* n = textNode(o);
    return n ? n->textObject : nullptr;
}

} // namespace

cClassRTIBase* cScrollableTextComponent::GetStaticClassRTI() { return &g_scrollableTextRti; }
cClassRTIBase* cScrollableTextComponent::GetClassRTI() const { return &g_scrollableTextRti; }

void cScrollableTextComponent::RegisterRTI(tClassRTI& rti)
{
    // The touch interface only: focus reaches it through its screen's code.
    tBasicTouchComponent<cScrollableTextTouchArea>::RegisterRTI<cScrollableTextComponent>(rti);
}

cScrollableTextComponent::cScrollableTextComponent() { touch.owner = this; }

cScrollableTextComponent::cScrollableTextComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                   Qd::PureString path, const sScrollSettings& s, Qd::s32 id)
    : tBasicNavComponent(group, movie, path, id), settings(s)
{
    touch.owner = this;
}

cScrollableTextComponent::cScrollableTextComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                   cGUIQDMovieNode* node, const sScrollSettings& s, Qd::s32 id)
    : tBasicNavComponent(group, movie, node, id), settings(s)
{
    touch.owner = this;
}

// Uses the present scrollArea, so it has to run again after that node or the movie changes.
void cScrollableTextComponent::BindArea()
{
    touch.Bind(scrollArea.movie.Get(), scrollArea.node);
    touch.axis = GUI::cGUITouchAreaBase::Vertical;
    touch.valueMode = GUI::cGUITouchAreaBase::RelativeSizes;
}

void cScrollableTextComponent::OnGroupStart()
{
    motion.acceleration = 15.0f;
    motion.deceleration = 30.0f;
    canScroll = 0;
    rangeCopy = 0;
    BindNodes();
    // Needed even after BindNodes, which skips the touch area when settings.textOnly is set.
    BindArea();
}

void cScrollableTextComponent::BindNodes()
{
    auto bind = [this](cGUIQDMovieNodeOwner& o, const char* name) {
        if (cGUIQDMovieNode* n = owner.FindChild(Qd::qdStringFromText(name)))
            o.Bind(owner.movie.Get(), n);
        else
            o.Unbind();
    };
    bind(text, "Text");
    // With textOnly the two area nodes are left alone, so those given through SetAreaNodes survive
    // a rebind.
    if (!settings.textOnly) {
        bind(clipArea, "ClipArea");
        bind(scrollArea, "ScrollArea");
        BindArea();
    }
}

void cScrollableTextComponent::AttachMovie(cGUIQDMovie* movie)
{
    tBasicNavComponent::AttachMovie(movie);
    BindArea();
}

void cScrollableTextComponent::SetAreaNodes(const cGUIQDMovieNodeOwner& clip, const cGUIQDMovieNodeOwner& scroll)
{
    clipArea.Bind(clip.movie.Get(), clip.node);
    scrollArea.Bind(scroll.movie.Get(), scroll.node);
    BindArea();
}

float cScrollableTextComponent::VisibleHeight()
{
    cRenderableTextObject* t = textObjectOf(text);
    return t ? t->boxHeight : 0.0f;
}

float cScrollableTextComponent::ScrollAreaHeight() { return touch.GetHeight(); }

// offsetY counts from half the box height: in a box 100 high, offset 50 is position 0 and offset
// 200 is position 150.
float cScrollableTextComponent::ScrollPositionValue()
{
    cRenderableTextObject* t = textObjectOf(text);
    return t ? t->offsetY - t->boxHeight / 2 : 0.0f;
}

void cScrollableTextComponent::ApplyFade()
{
    if (clipArea.node && clipArea.node->kind == cGUIQDMovieNode::kClipAreaKind && textNode(text))
        text.ApplyClipAreaFrom(clipArea.node);
}

// Inverse of ScrollPositionValue. Keeping p within the range is up to the caller; a non-finite p
// leaves the text where it was.
void cScrollableTextComponent::SetScrollPosition(float p)
{
    cRenderableTextObject* t = textObjectOf(text);
    cGUIQDTextNode* n = textNode(text);
    if (!t || !n || !std::isfinite(p))
        return;
    t->offsetY = t->boxHeight / 2 + p;
    if (n->rectangle)
        t->UpdateTransform(n->rectangle->getWorldMatrix());
    ApplyFade();
}

void cScrollableTextComponent::SetTextId(Qd::PureString id, Qd::s32 alignment)
{
    if (GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder()) {
        const Qd::Ucs2& s = h->GetText(id);
        SetText(alignment, s.view());
    }
}

// Starts the new text at the top. State is reset before the early return, so movement ends even
// without a text object.
void cScrollableTextComponent::SetText(Qd::s32 alignment, Qd::PureUcs2 source)
{
    state = Idle;
    keyDirection = 0;
    cGUIQDTextNode* n = textNode(text);
    cRenderableTextObject* t = textObjectOf(text);
    if (!n || !t)
        return;
    const Qd::s32 horizontal = alignment != 0 ? alignment : n->HAlign;
    std::vector<Qd::u16> buffer(static_cast<size_t>(kMaxText));
    Qd::s32 length = 0;
    if (n->ToUpperCase) {
        length = guiToUpperUcs2(buffer.data(), kMaxText, source);
    } else {
        length = std::min(source.length, kMaxText);
        if (length > 0)
            std::copy(source.data, source.data + length, buffer.begin());
    }
    const Qd::PureUcs2 view(buffer.data(), length);
    cGUITextLayout& layout = guiSharedLayout();
    const float size = n->FontSize > 0 ? n->FontSize : t->fontSize;
    guiLayoutText(layout, view, n->GetFont(), size, t->boxWidth, 1.0f);
    guiAlignLayout(layout, n->VAlign, horizontal, t->boxWidth, t->boxHeight, 0.0f, Qd::PureUcs2());
    cGUIMeasuredRect measured;
    guiMeasureLayout(measured, layout);
    const float visible = t->boxHeight;
    Qd::s32 vertical = n->VAlign;
    // The 0.05 margin lets tiny differences pass: in a box of 100, a height of 100.03 doesn't
    // scroll, while 250 gives range 150. A scrolling text ignores VAlign and is aligned to the
    // top, so that position 0 shows its first line.
    if (measured.height > visible + 0.05f) {
        canScroll = 1;
        range = measured.height - visible;
        vertical = kGuiAlignTop;
    } else {
        canScroll = 0;
        range = 0;
    }
    rangeCopy = range;
    t->SetText(view, vertical, horizontal);
    motion.position = motion.target = 0;
    motion.speed = 0;
    SetScrollPosition(0);
    if (clipArea.node && clipArea.node->kind == cGUIQDMovieNode::kClipAreaKind)
        static_cast<cGUIQDClipAreaNode*>(clipArea.node)->ComputeCorners();
    // SetScrollPosition has already applied the fade, but before ComputeCorners ran, so it is
    // applied again.
    ApplyFade();
}

// Fraction of the range: position 75 of 150 gives 0.5. A text that can't scroll also gives 0.5.
float cScrollableTextComponent::ScrollPosition()
{
    if (!canScroll || range <= 0)
        return 0.5f;
    return std::clamp(ScrollPositionValue() / range, 0.0f, 1.0f);
}

// Whole text height over visible height: a box of 100 with range 150 gives 2.5. A text that can't
// scroll gives 0.
float cScrollableTextComponent::PageRatio()
{
    const float visible = VisibleHeight();
    if (!canScroll || visible <= 0)
        return 0.0f;
    return (visible + range) / visible;
}

// lastDragY takes the present touch before Drag runs, so the first step has change 0 and the text
// doesn't jump.
void cScrollableTextComponent::BeginDrag()
{
    state = Dragging;
    dragPosition = ScrollPositionValue();
    lastDragY = touch.valueY;
    lastDragChange = 0;
    Drag();
}

void cScrollableTextComponent::Drag()
{
    // A change of 0.1 in an area 200 high moves the text by 20. Limiting dragPosition itself means
    // that a finger turning back past an end moves the text at once.
    lastDragChange = touch.valueY - lastDragY;
    const float dy = lastDragChange * ScrollAreaHeight();
    dragPosition = std::clamp(dragPosition + dy, 0.0f, rangeCopy);
    lastDragY = touch.valueY;
    SetScrollPosition(dragPosition);
}

void cScrollableTextComponent::StartRiraz()
{
    motion.speed = 33.0f * ScrollAreaHeight() * lastDragChange;
    motion.position = dragPosition;
    motion.maxSpeed = 0;
    motion.target = motion.speed > 0 ? rangeCopy : 0.0f;
    state = Gliding;
}

// Passing an end sets the speed to 0, which equals a glide's maxSpeed, so the state turns Idle in
// the same call.
void cScrollableTextComponent::RirazStep(float dt)
{
    GUI::guiStepScrollMotion(motion, dt);
    if (motion.position < 0) {
        motion.position = 0;
        motion.speed = 0;
    } else if (motion.position > rangeCopy) {
        motion.position = rangeCopy;
        motion.speed = 0;
    }
    if (std::fabs(motion.position - motion.target) < 0.001f || std::fabs(motion.speed - motion.maxSpeed) < 0.001f)
        state = Idle;
    SetScrollPosition(motion.position);
}

// Leaves motion.speed alone, so the text glides on from it; the target follows that speed's sign.
void cScrollableTextComponent::EndKeyScrolling()
{
    motion.maxSpeed = 0;
    keyDirection = 0;
    heldKey = -1;
    state = Gliding;
    motion.target = motion.speed > 0 ? rangeCopy : 0.0f;
}

void cScrollableTextComponent::Update(float dt)
{
    if (!canScroll)
        return;
    switch (state) {
    case Idle:
        if (HasDragTouch())
            BeginDrag();
        return;
    case Dragging:
        if (HasDragTouch()) {
            Drag();
            return;
        }
        StartRiraz();
        RirazStep(dt);
        return;
    case KeyScrolling:
        if (HasDragTouch()) {
            EndKeyScrolling();
            BeginDrag();
            return;
        }
        // keyHeld is used up here, so HandleKey must get another held event before the next
        // update, or the key counts as released.
        if (keyHeld) {
            keyHeld = 0;
            motion.target = keyDirection == 1 ? 0.0f : rangeCopy;
        } else {
            EndKeyScrolling();
        }
        GUI::guiStepScrollMotion(motion, dt);
        SetScrollPosition(motion.position);
        return;
    default:
        if (HasDragTouch()) {
            BeginDrag();
            return;
        }
        RirazStep(dt);
        return;
    }
}

// While key scrolling runs, other keys than heldKey are refused. Starting reads the position from
// the text but keeps motion.speed, so a key pressed during a glide carries on from the glide's
// speed.
bool cScrollableTextComponent::HandleKey(const GUI::sGUIKeyEvent& e)
{
    if (e.kind != GUI::sGUIKeyEvent::Held || state == Dragging || !canScroll)
        return false;
    if (state == KeyScrolling) {
        if (e.key != heldKey)
            return false;
        keyHeld = 1;
        return true;
    }
    if (e.key != settings.upKey && e.key != settings.downKey)
        return false;
    keyDirection = e.key == settings.upKey ? 1 : 2;
    heldKey = e.key;
    state = KeyScrolling;
    keyHeld = 1;
    motion.position = ScrollPositionValue();
    motion.maxSpeed = settings.keySpeed;
    return true;
}

void cScrollableTextComponent::OnDrag(const GUI::sGUIDragEvent& e)
{
    if (e.kind != GUI::sGUIDragEvent::Wheel || e.touchId != touch.capturedTouch ||
        (e.flags & GUI::sGUIDragEvent::Claimed))
        return;
    // Claimed before the state test, so the wheel event counts as used even when the text can't
    // scroll or is already moving.
    e.flags |= GUI::sGUIDragEvent::Claimed;
    if (state != Idle || !canScroll)
        return;
    motion.position = ScrollPositionValue();
    // With keySpeed 100, dy 1 gives speed -300 and a glide towards position 0; dy -1 glides
    // towards rangeCopy.
    motion.speed = settings.keySpeed * -3.0f * e.dy;
    motion.maxSpeed = 0;
    motion.target = motion.speed > 0 ? rangeCopy : 0.0f;
    state = Gliding;
}

bool cScrollableTextComponent::HitTest(const GUI::sGUITouchEvent& e)
{
    if (!scrollArea.node || !GUI::guiNodeRectangle(scrollArea.node) || !(e.flags & GUI::sGUITouchEvent::RayFilled))
        return false;
    const Qd::Point3_float o{e.origin[0], e.origin[1], e.origin[2]};
    const Qd::Point3_float d{e.direction[0], e.direction[1], e.direction[2]};
    return scrollArea.RayHitDistance(o, d) < 1.5f;
}

void cScrollableTextComponent::Activate()
{
    flags |= Active;
    touch.Enable();
    keyDirection = 0;
    state = Idle;
    heldKey = -1;
    // The motion restarts from the position shown, so activating doesn't move the text back to the
    // top.
    motion.position = motion.target = ScrollPositionValue();
    motion.speed = 0;
}

void cScrollableTextComponent::Deactivate()
{
    flags &= ~Active;
    touch.Disable();
}

void cScrollableTextComponent::Stop()
{
    flags &= ~(Active | Focused);
    touch.Disable();
}

void cScrollableTextComponent::OnFocusGained()
{
    // Repeated calls while focused end here, so the group is notified once per gain.
    if (flags & Focused)
        return;
    flags |= Focused;
    if (group)
        group->Notify(1, id);
}

void cScrollableTextComponent::OnFocusLost() { flags &= ~Focused; }
