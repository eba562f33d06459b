/*
 * Turns touch and drag events into presses, releases, clicks and drag values for areas and
 * buttons, and steps scroll motion. A touch event goes down the handler list until one handler
 * takes it and captures the touch; drag events are then offered along the list and act on that
 * captured touch, with a claimed flag keeping later handlers off. A capture lasts only while
 * events keep hitting: Update ends it when none came since the previous Update, so events must be
 * dispatched between updates. Hit tests use a screen rectangle, a ray against a movie node or a
 * mesh pick.
 */
#include "gui/framework/touch_handlers.h"

#include "engine/scene/model/mesh_node.h"
#include "engine/scene/model/static_mesh.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/gui.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/movie_nodes.h"
#include "engine/scene/transformable.h"
#include "engine/config_objects/rti.h"

#include <algorithm>
#include <cmath>

namespace GUI {

namespace {
tAbstractClassRTI g_touchHandlerRti("cGUITouchInputHandler");
}

cClassRTIBase* cGUITouchInputHandler::GetStaticClassRTI() { return &g_touchHandlerRti; }
cClassRTIBase* cGUITouchInputHandler::GetClassRTI() const { return &g_touchHandlerRti; }

void cGUITouchInputHandler::Enable()
{
    Reset();
    enabled = 1;
}

void cGUITouchInputHandler::Disable()
{
    Reset();
    enabled = 0;
}

void cGUITouchInputHandler::Reset()
{
    capturedTouch = -1;
    touched = 0;
}

void cGUITouchInputHandler::Update(float)
{
    // Nothing renewed the capture since the last Update: the finger left the area or its events
    // stopped. The id is cleared first, so OnRelease already sees the handler free.
    if (capturedTouch != -1 && !touched) {
        Qd::s32 id = capturedTouch;
        capturedTouch = -1;
        OnRelease(id);
    }
    touched = 0;
}

bool cGUITouchInputHandler::OnTouch(const sGUITouchEvent& e)
{
    switch (e.kind) {
    case sGUITouchEvent::Press:
    case sGUITouchEvent::Move:
        // A free handler, or one held only under the mouse id, can be taken by a press or by a
        // finger sliding in. The mouse is released before the new press, so the calls stay paired.
        if (capturedTouch == -1 || capturedTouch == sGUITouchEvent::kMouseId) {
            if (!HitTest(e))
                return false;
            if (capturedTouch == sGUITouchEvent::kMouseId)
                OnRelease(sGUITouchEvent::kMouseId);
            touched = 1;
            capturedTouch = e.touchId;
            OnPress(e.touchId);
            return true;
        }
        // Another finger cannot take over the capture. Once the captured one slides off, touched
        // is no longer renewed and Update releases it.
        if (capturedTouch == e.touchId && HitTest(e)) {
            touched = 1;
            return true;
        }
        return false;
    case sGUITouchEvent::Release:
        // There is no hit test, so a touch that ends outside is still released. OnRelease runs
        // before Reset and can still read capturedTouch.
        if (capturedTouch != e.touchId)
            return false;
        OnRelease(e.touchId);
        Reset();
        return true;
    case sGUITouchEvent::Hover:
        if (capturedTouch == -1) {
            // A resting pointer cannot start a capture but does keep one alive, since the flag is
            // not tested below.
            if ((e.flags & sGUITouchEvent::Resting) || !HitTest(e))
                return false;
            touched = 1;
            capturedTouch = sGUITouchEvent::kMouseId;
            OnPress(sGUITouchEvent::kMouseId);
            return true;
        }
        if (capturedTouch == sGUITouchEvent::kMouseId && HitTest(e)) {
            touched = 1;
            return true;
        }
        return false;
    default: return false;
    }
}

// By index: a handler may change the list (a click that changes the screen).
void guiUpdateTouchHandlers(const cGUITouchHandlerList& list, float dt)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (cGUITouchInputHandler* h = list[i]; h && h->IsEnabled())
            h->Update(dt);
}

bool guiDispatchTouchEvent(const cGUITouchHandlerList& list, const sGUITouchEvent& e)
{
    bool secondary = (e.flags & sGUITouchEvent::Secondary) != 0;
    for (size_t i = 0; i < list.size(); ++i) {
        cGUITouchInputHandler* h = list[i];
        // List order is priority, as the first handler to take the event ends the search.
        if (!h || !h->IsEnabled() || (secondary && !h->AcceptsMarkedEvents()))
            continue;
        if (h->OnTouch(e))
            return true;
    }
    return false;
}

void guiDispatchDragEvent(const cGUITouchHandlerList& list, const sGUIDragEvent& e)
{
    for (size_t i = 0; i < list.size(); ++i) {
        cGUITouchInputHandler* h = list[i];
        if (!h || !h->IsEnabled())
            continue;
        // The flag is read anew for each handler, so a claim made by one hides the event from
        // those after it unless they accept marked events.
        if ((e.flags & sGUIDragEvent::Claimed) && !h->AcceptsMarkedEvents())
            continue;
        h->OnDrag(e);
    }
}

// ---- Areas.

void cGUITouchAreaBase::Reset()
{
    cGUITouchInputHandler::Reset();
    guiInstance().Input().ReleaseCaptures(this);
    dragTouch = -1;
    dragging = 0;
    deltaX = deltaY = 0;
}

// x and y are measured from the area's centre. With w = 200, a drag from x = 20 to 70 gives 50 /
// 200 = 0.25 in RelativeSizes and 50 in RelativeUnits, while AbsoluteFraction at 70 gives (100 +
// 70) / 200 = 0.85. A zero size gives 0 instead of a division. The deltas are the change since the
// previous sample.
void cGUITouchAreaBase::TakeValue(float x, float y, bool first)
{
    float w = GetWidth(), h = GetHeight();
    float vx = 0, vy = 0;
    switch (valueMode) {
    case RelativeSizes:
        vx = w != 0 ? (x - startX) / w : 0;
        vy = h != 0 ? (y - startY) / h : 0;
        break;
    case AbsoluteFraction:
        vx = w != 0 ? std::clamp((w / 2 + x) / w, 0.0f, 1.0f) : 0;
        vy = h != 0 ? std::clamp((h / 2 + y) / h, 0.0f, 1.0f) : 0;
        break;
    case RelativeUnits:
        vx = x - startX;
        vy = y - startY;
        break;
    default:
        vx = x;
        vy = y;
        break;
    }
    if (first) {
        deltaX = deltaY = 0;
        if (valueMode == RelativeSizes || valueMode == RelativeUnits)
            vx = vy = 0;
    } else {
        deltaX = vx - valueX;
        deltaY = vy - valueY;
    }
    valueX = vx;
    valueY = vy;
}

void cGUITouchAreaBase::OnDrag(const sGUIDragEvent& e)
{
    float x = 0, y = 0;
    switch (e.kind) {
    case sGUIDragEvent::Began:
        // Only the touch captured by OnTouch can begin a drag, so its press has to be dispatched
        // first.
        if (dragTouch != -1 || e.touchId != capturedTouch || !ProjectToLocal(e, x, y))
            return;
        dragTouch = e.touchId;
        startX = x;
        startY = y;
        TakeValue(x, y, true);
        dragging = 0;
        if (captures)
            guiInstance().Input().Capture(e.touchId, this);
        return;
    case sGUIDragEvent::Move:
    case sGUIDragEvent::HorizontalStep:
    case sGUIDragEvent::VerticalStep: {
        // The kind's distance from Move is the axis it drives, Move itself being 0, so the order
        // of these event kinds and the axis values must stay in step.
        Qd::s32 wanted = e.kind - sGUIDragEvent::Move;
        if (axis != wanted || (e.flags & sGUIDragEvent::Claimed) || e.touchId != capturedTouch || e.touchId != dragTouch)
            return;
        if (!ProjectToLocal(e, x, y))
            return;
        dragging = 1;
        TakeValue(x, y, false);
        e.flags |= sGUIDragEvent::Claimed;
        return;
    }
    case sGUIDragEvent::SwipeEnded:
    case sGUIDragEvent::DragEnded:
        if (e.touchId != dragTouch)
            return;
        // Claimed only after a real move: a press without movement leaves its end for a later
        // button, while a finished drag does not click one that acts on release.
        if (dragging)
            e.flags |= sGUIDragEvent::Claimed;
        // Reset clears the touch ids and deltas but keeps valueX and valueY, so OnRelease can
        // still read the final value.
        Reset();
        OnRelease(e.touchId);
        return;
    default: return;
    }
}

// Turns a display point into user coordinates by quarter turns, of which the low two bits count.
// On a 1080 x 1920 display with q = 1, the point (100, 300) becomes ux = 300 and uy = 1080 - 100 =
// 980.
void cGUISimpleTouchArea::UserPoint(Qd::s32 px, Qd::s32 py, float& ux, float& uy) const
{
    cGUIParamHolder* holder = guiInstance().ParamHolder();
    Qd::s32 q = holder ? holder->GetOrientation().user & 3 : 0;
    float W = holder ? static_cast<float>(holder->GetDisplayWidth()) : 0.0f;
    float H = holder ? static_cast<float>(holder->GetDisplayHeight()) : 0.0f;
    float fx = static_cast<float>(px), fy = static_cast<float>(py);
    switch (q) {
    case 1: ux = fy; uy = W - fx; break;
    case 2: ux = W - fx; uy = H - fy; break;
    case 3: ux = H - fy; uy = fx; break;
    default: ux = fx; uy = fy; break;
    }
}

bool cGUISimpleTouchArea::HitTest(const sGUITouchEvent& e)
{
    float X, Y;
    UserPoint(e.x, e.y, X, Y);
    return static_cast<float>(x) <= X && X <= static_cast<float>(x + width) && static_cast<float>(y) <= Y &&
           Y <= static_cast<float>(y + height);
}

bool cGUISimpleTouchArea::ProjectToLocal(const sGUIDragEvent& e, float& lx, float& ly)
{
    float X, Y;
    UserPoint(e.x, e.y, X, Y);
    // TakeValue expects the centre as origin: with x = 10 and width = 100, X = 85 gives 85 - 60 =
    // 25.
    lx = X - (static_cast<float>(x) + static_cast<float>(width) / 2);
    ly = Y - (static_cast<float>(y) + static_cast<float>(height) / 2);
    return true;
}

// ---- Areas over movie nodes.

Qd::Fp::Transformable_MaxRectangle* guiNodeRectangle(cGUIQDMovieNode* n)
{
    if (!n)
        return nullptr;
    // The static casts are unchecked, so kind must match the node's real class. Plane and
    // space-owner nodes hold a more general object, which may turn out not to be a rectangle and
    // then gives null.
    switch (n->kind) {
    case cGUIQDMovieNode::kRectangleAreaKind: return static_cast<cGUIQDRectangleAreaNode*>(n)->rectangle;
    case cGUIQDMovieNode::kClipAreaKind: return static_cast<cGUIQDClipAreaNode*>(n)->rectangle;
    case cGUIQDMovieNode::kTextKind: {
        cGUIQDTextNodeParts parts;
        return n->GetTextNodeParts(parts) ? parts.rectangle : nullptr;
    }
    case cGUIQDMovieNode::kPlaneKind:
        return dynamic_cast<Qd::Fp::Transformable_MaxRectangle*>(static_cast<cGUIQDPlaneNode*>(n)->object);
    case cGUIQDMovieNode::kSpaceOwnerKind:
        return dynamic_cast<Qd::Fp::Transformable_MaxRectangle*>(static_cast<cGUIQDSpaceOwnerNode*>(n)->object);
    default: return nullptr;
    }
}

// Meets the ray with the rectangle's endless plane; its bounds are not tested. t counts in lengths
// of direction, so t = 1 is origin + direction, and it may be negative. Dividing by the squared
// row length takes the scale out: a row (2, 0, 0) and a hit 6 along it give 12 / 4 = 3 local
// units.
bool guiRayToRectanglePlane(Qd::Fp::Transformable_MaxRectangle* r, const float origin[3], const float direction[3],
                            float& x, float& y, float& t)
{
    if (!r)
        return false;
    const Qd::Matrix_float& w = r->getWorldMatrix();
    Qd::Point3_float ax = w.getRow(0), ay = w.getRow(1), p = w.getTranslation();
    Qd::Point3_float n(ax.y * ay.z - ax.z * ay.y, ax.z * ay.x - ax.x * ay.z, ax.x * ay.y - ax.y * ay.x);
    Qd::Point3_float o(origin[0], origin[1], origin[2]), d(direction[0], direction[1], direction[2]);
    float den = n.dot(d);
    if (!(std::fabs(den) > 1e-12f))
        return false;
    t = n.dot(p.subtract(o)) / den;
    if (!std::isfinite(t))
        return false;
    Qd::Point3_float hit = o.add(d.scale(t)).subtract(p);
    float lx = ax.lengthSquared(), ly = ay.lengthSquared();
    if (!(lx > 0.0f) || !(ly > 0.0f))
        return false;
    x = hit.dot(ax) / lx;
    y = hit.dot(ay) / ly;
    return true;
}

void cGUITouchArea::Bind(cGUIQDMovie* movie, cGUIQDMovieNode* n) { node.Bind(movie, n); }

bool cGUITouchArea::HitTest(const sGUITouchEvent& e)
{
    if (!(e.flags & sGUITouchEvent::RayFilled) || !node.IsBound())
        return false;
    // During a drag the finger may leave the rectangle: the ray need only meet the plane between
    // its origin and its end. With the bounds test, Update would release the capture at the edge.
    if (dragTouch != -1 && capturedTouch == e.touchId && e.kind != sGUITouchEvent::Hover) {
        float x = 0, y = 0, t = 0;
        return guiRayToRectanglePlane(guiNodeRectangle(node.node), e.origin, e.direction, x, y, t) && t >= 0.0f &&
               t <= 1.0f;
    }
    if (!guiNodeRectangle(node.node) && node.node->kind != cGUIQDMovieNode::kPlaneKind &&
        node.node->kind != cGUIQDMovieNode::kSpaceOwnerKind)
        return false;
    Qd::Point3_float o(e.origin[0], e.origin[1], e.origin[2]);
    Qd::Point3_float d(e.direction[0], e.direction[1], e.direction[2]);
    return node.RayHitDistance(o, d) < 1.5f;
}

float cGUITouchArea::GetWidth()
{
    Qd::Fp::Transformable_MaxRectangle* r = guiNodeRectangle(node.node);
    return r ? r->width : 0.0f;
}

float cGUITouchArea::GetHeight()
{
    Qd::Fp::Transformable_MaxRectangle* r = guiNodeRectangle(node.node);
    return r ? r->length : 0.0f;
}

bool cGUITouchArea::ProjectToLocal(const sGUIDragEvent& e, float& x, float& y)
{
    if (!(e.flags & sGUIDragEvent::RayFilled))
        return false;
    float t = 0;
    return guiRayToRectanglePlane(guiNodeRectangle(node.node), e.origin, e.direction, x, y, t);
}

// ---- Buttons.

bool cGUIBasicTouchButton::OnTouch(const sGUITouchEvent& e)
{
    // Refused events no longer renew a capture, so when the target is disabled during a press,
    // Update releases the touch.
    if (!target || !target->IsEnabled())
        return false;
    return cGUITouchInputHandler::OnTouch(e);
}

void cGUIBasicTouchButton::OnPress(Qd::s32 touchId)
{
    if (target)
        target->OnPressed(buttonId, touchId);
}

void cGUIBasicTouchButton::OnRelease(Qd::s32 touchId)
{
    pressed = 0;
    if (target)
        target->OnReleased(buttonId, touchId);
}

void cGUIBasicTouchButton::OnDrag(const sGUIDragEvent& e)
{
    if (!target || e.touchId != capturedTouch)
        return;
    // In this mode the click waits for a tap or drag end that no earlier handler claimed.
    // Otherwise it comes at Began and starts the repeat.
    if (clickOnRelease) {
        if (e.flags & sGUIDragEvent::Claimed)
            return;
        if (e.kind == sGUIDragEvent::Tap || e.kind == sGUIDragEvent::DragEnded) {
            e.flags |= sGUIDragEvent::Claimed;
            target->Clicked(buttonId);
        }
        return;
    }
    if (e.kind == sGUIDragEvent::Began && !pressed) {
        repeatTimer = repeatInterval = 0.5f;
        target->Clicked(buttonId);
        pressed = 1;
    }
}

void cGUIBasicTouchButton::Update(float dt)
{
    if (pressed && !clickOnRelease && target) {
        repeatTimer -= dt;
        if (repeatTimer <= 0.0f) {
            // The timer takes the interval before it shrinks, so a held button clicks about 0.5,
            // 1.0, 1.3 and 1.48 seconds after the first click, and the gap ends at 0.08. One
            // Update gives at most one repeat, however long dt is.
            repeatTimer = repeatInterval;
            repeatInterval = std::max(repeatInterval * 0.6f, 0.08f);
            target->Clicked(buttonId);
        }
    }
    cGUITouchInputHandler::Update(dt);
}

// The node itself is not tested, and among several matches the one at the smallest depth wins.
cGUIQDMovieNode* guiFindChildNamed(cGUIQDMovieNode* node, Qd::PureString name)
{
    if (!node)
        return nullptr;
    // Breadth first, bounded by the movie's node limit.
    std::vector<cGUIQDMovieNode*> queue(node->children.begin(), node->children.end());
    for (size_t i = 0; i < queue.size() && i < static_cast<size_t>(cGUIQDMovieNode::kMaxNodes); ++i) {
        cGUIQDMovieNode* n = queue[i];
        if (!n)
            continue;
        Qd::PureString nm = n->Name();
        if (nm.length == name.length && std::equal(nm.data, nm.data + nm.length, name.data))
            return n;
        queue.insert(queue.end(), n->children.begin(), n->children.end());
    }
    return nullptr;
}

cGUITouchButton::cGUITouchButton(cGUIQDMovie* movie, Qd::PureString path, Qd::s32 buttonId, bool clickOnRelease)
    : cGUIBasicTouchButton(buttonId, clickOnRelease)
{
    node.BindPath(movie, path);
    BindArea();
}

cGUITouchButton::cGUITouchButton(cGUIQDMovie* movie, cGUIQDMovieNode* n, Qd::s32 buttonId, bool clickOnRelease)
    : cGUIBasicTouchButton(buttonId, clickOnRelease)
{
    node.Bind(movie, n);
    BindArea();
}

// Touches are tested against the descendant named "Area", not the button's own node; while area is
// unbound, HitTest refuses every touch.
void cGUITouchButton::BindArea()
{
    cGUIQDMovieNode* a = guiFindChildNamed(node.node, Qd::qdStringFromText("Area"));
    area.Bind(node.movie.Get(), a);
}

bool cGUITouchButton::HitTest(const sGUITouchEvent& e)
{
    if (!(e.flags & sGUITouchEvent::RayFilled) || !area.IsBound())
        return false;
    Qd::Point3_float o(e.origin[0], e.origin[1], e.origin[2]);
    Qd::Point3_float d(e.direction[0], e.direction[1], e.direction[2]);
    return area.RayHitDistance(o, d) < 1.5f;
}

cGUIAnimatedTouchButton::cGUIAnimatedTouchButton(cGUIQDMovie* movie, Qd::PureString path, Qd::s32 buttonId,
                                                 bool clickOnRelease)
    : cGUITouchButton(movie, path, buttonId, clickOnRelease)
{
    anim.Bind(node.movie.Get(), guiFindChildNamed(node.node, Qd::qdStringFromText("Anim")));
}

cGUIAnimatedTouchButton::cGUIAnimatedTouchButton(cGUIQDMovie* movie, cGUIQDMovieNode* n, Qd::s32 buttonId,
                                                 bool clickOnRelease)
    : cGUITouchButton(movie, n, buttonId, clickOnRelease)
{
    anim.Bind(node.movie.Get(), guiFindChildNamed(node.node, Qd::qdStringFromText("Anim")));
}

void cGUIAnimatedTouchButton::Enable()
{
    cGUITouchButton::Enable();
    if (cGUIAnimClipPlayer* player = anim.GetClipPlayer())
        player->playback.setTime(0.0f);
}

bool cGUIQDSpaceTouchButton::HitTest(const sGUITouchEvent& e)
{
    if (!object || !(e.flags & sGUITouchEvent::RayFilled))
        return false;
    auto* meshNode = dynamic_cast<Qd::Fp::Transformable_Mesh*>(object);
    auto* mesh = meshNode ? dynamic_cast<Qd::Fp::MultiStreamStaticMesh*>(meshNode->mesh()) : nullptr;
    if (!mesh)
        return false;
    Qd::Fp::RenderableSurface* hit = nullptr;
    Qd::Point3_float o(e.origin[0], e.origin[1], e.origin[2]);
    Qd::Point3_float d(e.direction[0], e.direction[1], e.direction[2]);
    return mesh->pick(*object, o, d, hit) < 1.5f;
}

void guiPlayHitClip(cGUIAnimClipPlayer* player)
{
    if (!player || !player->animation)
        return;
    const Qd::Fp::Animation& a = *player->animation;
    Qd::s32 c = qdFindAnimationClip(a, Qd::qdStringFromText("hit"));
    // The index is stored in a signed 8-bit field below, hence the limit of 127. The negated test
    // refuses a NaN rate as well as zero.
    if (c < 0 || c > 127 || !(a.rate > 0.0f))
        return;
    const Qd::Fp::AnimationClip& clip = a.clips[static_cast<size_t>(c)];
    // Clip bounds are divided by the rate to give times: start 30 and end 45 at rate 30 play from
    // 1.0 to 1.5.
    player->startTime = clip.start / a.rate;
    player->endTime = clip.end / a.rate;
    player->playback.setTime(player->startTime);
    player->reverse = 0;
    player->loop = 0;
    player->finished = 0;
    player->clip = static_cast<Qd::s8>(c);
    player->Play();
}

void guiPlayHitClip(const cGUIQDMovieNodeOwner& node) { guiPlayHitClip(node.GetClipPlayer()); }

void guiStepScrollMotion(cGUIScrollMotion& m, float dt)
{
    if (!(dt > 0.0f))
        return;
    // f is the direction of travel; a motion practically at rest takes the direction of the target
    // instead.
    float f = std::fabs(m.speed) < 0.001f ? 0.0f : (m.speed > 0 ? 1.0f : -1.0f);
    float diff = m.target - m.position;
    float rem = std::fabs(diff);
    if (f == 0.0f && rem > 0.001f)
        f = diff > 0 ? 1.0f : -1.0f;
    float a = 0;
    if (f * diff > 0) {
        // Within braking distance, the slowdown is chosen to reach zero speed right at the target.
        // With speed 10 and deceleration 50 that distance is 100 / 2 / 50 = 1; at rem = 0.8 the
        // result is a = -100 / 2 / 0.8 = -62.5.
        if (m.deceleration > 0 && rem <= m.speed * m.speed / 2 / m.deceleration) {
            a = rem < 0.001f ? 0.0f : -f * m.speed * m.speed / 2 / rem;
        } else {
            float s = std::fabs(m.speed);
            if (s < m.maxSpeed)
                a = f * m.acceleration;
            else if (s > m.maxSpeed)
                a = -f * m.deceleration;
            // If the speed halfway through the step has crossed maxSpeed, a is set to land on it
            // exactly: speed 9, maximum 10, acceleration 40 and dt 0.1 give half = 11, so a = 1 /
            // 0.1 = 10.
            float half = m.speed + dt * a / 2;
            if ((m.speed - f * m.maxSpeed) * (half - f * m.maxSpeed) < 0)
                a = (f * m.maxSpeed - m.speed) / dt;
        }
    } else {
        // Moving away from the target: brake first. The sign check at the end stops the motion at
        // zero, and the next step sets off towards the target.
        a = -f * m.acceleration;
    }
    float oldSpeed = m.speed;
    // Position must be advanced before speed, because the formula needs the speed at the start of
    // the step.
    m.position += dt * (m.speed + dt * a / 2);
    m.speed += dt * a;
    // A step that would pass the target ends on it at rest, so a long dt cannot make the motion
    // swing around it.
    if ((diff > 0 && m.position > m.target) || (diff < 0 && m.position < m.target)) {
        m.position = m.target;
        m.speed = 0;
    } else if (oldSpeed * m.speed < 0) {
        m.speed = 0;
    }
}

} // namespace GUI
