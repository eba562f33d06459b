/*
 * Turns a touch on the launch zone into the launch values of a player's input record. Init
 * collects the table's launch controllers with a zone for each; Update then looks for one that is
 * processing, shows or hides the plunger when that changes, and feeds the captured touch through
 * TrackPull and SetPull. The active controller is an index into that list and gates both the pull
 * and the hint. One plunger uses a plain screen rectangle, the other measures the touch along a
 * movie node and plays show and hide clips. Between games the movie plunger takes a tap instead.
 */
#include "gui/components/onscreen_plunger.h"

#include "engine/scene/transformable.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/gui.h"
#include "gui/framework/movie_nodes.h"
#include "table/catalogue/table_catalogue.h"
#include "table/input/input_state.h"

#include <cmath>
#include <cstring>

namespace {

tAbstractClassRTI g_plungerBaseRti("cInGamePlungerBase");

// Every plunger class lists the base's ancestry and presents its touch
// handler through the plunger's accessor.
template <class C> cRTIObjectRef castToTouch(void* object, cClassRTIBase*)
{
    // A plunger without a touch handler yields a null object together with a null type, so the
    // reference never names a type it has no object for.
    GUI::cGUITouchInputHandler* h = static_cast<C*>(object)->GetTouchHandler();
    return cRTIObjectRef{h, h ? GUI::cGUITouchInputHandler::GetStaticClassRTI() : nullptr};
}

template <class C> void registerPlunger(tClassRTI& rti)
{
    rti.AddParent(cInGamePlungerBase::GetStaticClassRTI());
    rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
    cClassRTIBase::AddInterface(&rti, {GUI::cGUITouchInputHandler::GetStaticClassRTI(), &castToTouch<C>});
}

tClassRTI g_simplePlungerRti("cSimpleInGamePlunger", &registerPlunger<cSimpleInGamePlunger>,
                             &rtiCreate<cSimpleInGamePlunger>, &rtiDestroy<cSimpleInGamePlunger>);

constexpr const char* kLaunchName = "Launch_kontroll";
// The comparison with it is strict: a pull of exactly 0.8 does not set the trigger.
constexpr float kPressedAbove = 0.8f;

bool contains(Qd::PureString text, const char* what)
{
    // The text is bounded by its length and not by a terminator, hence memcmp. A 17-character name
    // is tried against the 15 characters of kLaunchName at offsets 0, 1 and 2 and no further.
    const size_t n = std::strlen(what);
    if (!text.data || text.length < static_cast<Qd::s32>(n))
        return false;
    for (Qd::s32 i = 0; i + static_cast<Qd::s32>(n) <= text.length; ++i)
        if (std::memcmp(text.data + i, what, n) == 0)
            return true;
    return false;
}

// The entry's name begins the controller's name (an empty name matches all).
bool begins(Qd::PureString name, const TablePlunger& entry)
{
    // The stored length is capped at the size of the array, so a larger count in the record cannot
    // make the comparison read past entry.name.
    const Qd::u32 n = entry.nameLength < sizeof(entry.name) ? entry.nameLength : sizeof(entry.name);
    if (n == 0)
        return true;
    if (!name.data || static_cast<Qd::u32>(name.length) < n)
        return false;
    return std::memcmp(name.data, entry.name, n) == 0;
}

} // namespace

cClassRTIBase* cInGamePlungerBase::GetStaticClassRTI() { return &g_plungerBaseRti; }
cClassRTIBase* cInGamePlungerBase::GetClassRTI() const { return &g_plungerBaseRti; }
cClassRTIBase* cSimpleInGamePlunger::GetStaticClassRTI() { return &g_simplePlungerRti; }
cClassRTIBase* cSimpleInGamePlunger::GetClassRTI() const { return &g_simplePlungerRti; }

cInGamePlungerBase::cInGamePlungerBase() = default;

cInGamePlungerBase::cInGamePlungerBase(GUI::cGUIComponentGroup* group, Qd::s32 componentId, Qd::u8 player)
    : cBasicGUIComponent(group, componentId), playerIndex(player > 1 ? 1 : player)
{
}

cInGamePlungerBase::~cInGamePlungerBase()
{
    hintContainer.Unbind();
    hintAnim.Unbind();
    hintRoot.Unbind();
}

// The index is limited again on each access, so the result is record 0 or 1 whatever playerIndex
// holds.
InputState& cInGamePlungerBase::Record() const { return inputRecords[playerIndex > 1 ? 1 : playerIndex]; }

void cInGamePlungerBase::Init()
{
    // Init takes the game as not running, so the first Update during a running game sees a change
    // and calls OnGameStarted.
    enabled = 0;
    activeController = kNoController;
    hintState = HintIdle;
    BindLaunchControls();
}

// Gives each launch controller a side and a rectangle in fractions of the screen: from the table
// record when one of its entries matches and is usable, otherwise a default half of the screen.
void cInGamePlungerBase::BindLaunchControls()
{
    if (!table)
        return;
    std::vector<cPlungerTable::Controller> found;
    table->CollectControllers(found);
    const TableRecord* record = table->Record();
    for (const cPlungerTable::Controller& c : found) {
        // At most 255 entries: the active index is a byte with 255 for none.
        if (controllers.size() >= kNoController)
            break;
        // A controller with a launcher mode other than 0 is accepted whatever its name; mode 0
        // needs the launch name somewhere in it.
        if (c.launcherMode == 0 && !contains(c.name, kLaunchName))
            continue;
        LaunchController e;
        e.controller = c.object;
        const TablePlunger* zone = nullptr;
        // No record means no entries to search, and the count is capped so that the loop stays
        // inside the plungers array.
        const Qd::s32 n = record ? (record->plungerCount < TableRecord::kMaxPlungers ? record->plungerCount
                                                                                      : TableRecord::kMaxPlungers)
                                 : 0;
        // The first match wins. The order of the entries matters: one with an empty name takes
        // every controller that reaches it and hides the entries behind it.
        for (Qd::s32 i = 0; i < n && !zone; ++i)
            if (begins(c.name, record->plungers[i]))
                zone = &record->plungers[i];
        // A zone with a non-finite or negative number is broken data: the default zone.
        if (zone)
            for (float v : zone->values)
                if (!std::isfinite(v) || v < 0.0f || v > 16.0f)
                    zone = nullptr;
        if (zone) {
            e.x = zone->values[0];
            e.y = zone->values[1];
            e.width = zone->values[2];
            e.height = zone->values[3];
            // The left edge alone decides the side. A zone at x 0.4 with width 0.5 counts as left,
            // although most of it lies in the right half.
            e.side = e.x < 0.5f ? SideLeft : SideRight;
        } else {
            // Only mode 1 gets the left half; every other mode, 0 included, gets the right. The
            // default zone starts a quarter of the way down and reaches the far edge (0.25 + 0.75
            // = 1).
            const bool left = c.launcherMode == 1;
            e.side = left ? SideLeft : SideRight;
            e.x = left ? 0.0f : 0.5f;
            e.y = 0.25f;
            e.width = 0.5f;
            e.height = 0.75f;
        }
        controllers.push_back(e);
    }
    activeController = kNoController;
}

// Returns true only when the active controller changed, and activeController then holds the new
// one or kNoController. A controller keeps its place while it is processing: with 0 and 1 both
// processing and 1 active, 0 takes over only once 1 stops, with no empty step between.
bool cInGamePlungerBase::PollLaunchControls()
{
    if (!table)
        return false;
    if (activeController != kNoController && table->IsProcessing(controllers[activeController].controller))
        return false;
    for (size_t i = 0; i < controllers.size(); ++i) {
        if (table->IsProcessing(controllers[i].controller)) {
            // The cast keeps the value and cannot produce kNoController, because the list is
            // capped at 255 entries and its last index is 254.
            activeController = static_cast<Qd::u8>(i);
            return true;
        }
    }
    // None was active and none is now: that is no change, so the caller must not hide the plunger
    // again.
    if (activeController == kNoController)
        return false;
    activeController = kNoController;
    return true;
}

void cInGamePlungerBase::Activate()
{
    // A second call while active must not disturb a pull in progress, which the resets below would
    // drop.
    if (IsActive())
        return;
    flags |= Active;
    activeController = kNoController;
    pulling = 0;
    flipperSide = SideNone;
    // The plunger starts hidden even if a controller is already processing; with no active index
    // set, the next poll reports that controller as a change and Update shows the plunger.
    HidePlunger(true);
    UpdateHintVisibility(false);
}

void cInGamePlungerBase::Deactivate() { flags &= ~static_cast<Qd::u32>(Active); }

void cInGamePlungerBase::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active);
    // With false the hint's state is kept and only its root is hidden.
    StopHint(false);
}

bool cInGamePlungerBase::TouchPosition(float& x, float& y)
{
    // A captured touch that is not dragging has no position yet. The outputs are left untouched
    // then, and TrackPull does not start a pull.
    if (!touchHandler || touchHandler->dragTouch == -1)
        return false;
    x = touchHandler->valueX;
    y = touchHandler->valueY;
    return true;
}

// The order matters: the game state comes first because polling depends on it, polling comes
// before the pull because it picks the controller, and the hint comes last because it reads the
// results of both.
void cInGamePlungerBase::Update(float)
{
    const bool running = table && table->IsGameRunning();
    if (running != (enabled != 0)) {
        enabled = running ? 1 : 0;
        if (running)
            OnGameStarted();
        else
            OnGameEnded();
    }
    if (enabled && PollLaunchControls()) {
        // Show is also called when one controller directly replaces another, so that the zone can
        // move to the new controller's place.
        if (activeController == kNoController)
            HidePlunger(false);
        else
            ShowPlunger(false);
    }
    // The hovering mouse pointer's capture is not a touch on the zone.
    GUI::cGUITouchInputHandler* handler = GetTouchHandler();
    const bool captured = handler && handler->capturedTouch != -1 && handler->capturedTouch != GUI::sGUITouchEvent::kMouseId;
    if (activeController != kNoController) {
        if (!pulling) {
            if (captured)
                TrackPull();
        } else if (captured) {
            TrackPull();
        } else {
            // The touch has ended: zero is written once, on the update that clears pulling. Later
            // updates leave the launch value to other sources.
            InputState& r = Record();
            r.launchValue = 0.0f;
            r.launchSource = 2;
            pulling = 0;
        }
        // Repeated on every update of the touch, not just the first, so that a flipper press
        // written to the record in between does not last.
        if (pulling || captured)
            ReleaseSideFlipper();
        // A pull by a key or a pad shows on the plunger as a drag does.
        if (!pulling && !captured)
            ShowPull(table->LaunchPull(controllers[activeController].controller));
    } else if ((captured || pulling) && handler) {
        // With no active controller a held touch has nothing to pull, so the handler is reset and
        // the pull is dropped.
        handler->Reset();
        pulling = 0;
    }
    UpdateHint();
}

// Measures the pull from where the touch began, not from the top of the zone. The first call only
// stores the start and sends zero, so touching the zone does not jump the plunger.
void cInGamePlungerBase::TrackPull()
{
    float x = 0, y = 0;
    if (!TouchPosition(x, y))
        return;
    if (!pulling) {
        pulling = 1;
        pullStart = y;
        SetPull(0.0f);
        return;
    }
    // A start at the bottom edge leaves no room to pull: full pressure.
    const float room = 1.0f - pullStart;
    // The pull is the share of the remaining way covered. From a start at 0.4 there is 0.6 of
    // room: a touch at 0.7 gives 0.5, and one at 0.9 gives 0.83, which passes the trigger
    // threshold.
    SetPull(room > 0.0f ? (y - pullStart) / room : 1.0f);
}

void cInGamePlungerBase::SetPull(float pull)
{
    InputState& r = Record();
    r.launchValue = pull;
    r.launchSource = 2;
    // The trigger is set here but never cleared, so a pull that passed the threshold and then
    // eases back leaves it set until other code resets it.
    if (pull > kPressedAbove)
        r.launchTrigger = true;
}

void cInGamePlungerBase::ShowPlunger(bool)
{
    if (touchHandler) {
        // The reset comes before enabling, so the handler starts on the new controller without the
        // state of an earlier touch.
        touchHandler->Reset();
        touchHandler->Enable();
    }
    pulling = 0;
}

void cInGamePlungerBase::HidePlunger(bool)
{
    if (touchHandler) {
        touchHandler->Reset();
        touchHandler->Disable();
    }
    pulling = 0;
}

void cInGamePlungerBase::ReleaseSideFlipper()
{
    InputState& r = Record();
    // The value and the flag are cleared together, since either one alone would leave the flipper
    // half pressed in the record. With SideNone, as the base Activate sets it, neither flipper is
    // touched.
    if (flipperSide == SideRight) {
        r.rightFlipperValue = 0.0f;
        r.rightFlipper = false;
    } else if (flipperSide == SideLeft) {
        r.leftFlipperValue = 0.0f;
        r.leftFlipper = false;
    }
}

// ---- The simple plunger.

void cSimpleInGamePlunger::cSimplePlungerTouchArea::OnDrag(const GUI::sGUIDragEvent& event)
{
    // The base handles the event first, so the test below sees capturedTouch as the base leaves
    // it. Releasing the flipper at the start of the drag saves waiting for the next Update.
    GUI::cGUISimpleTouchArea::OnDrag(event);
    if (owner && event.touchId == capturedTouch && event.kind == GUI::sGUIDragEvent::Began)
        owner->ReleaseSideFlipper();
}

cSimpleInGamePlunger::cSimpleInGamePlunger()
{
    area.owner = this;
    // The inherited TrackPull takes 1.0 as the end of the zone, so this area has to report
    // fractions and not units.
    area.valueMode = GUI::cGUITouchAreaBase::AbsoluteFraction;
    // This points into the object itself: a member-wise copy of the plunger would still refer to
    // the area of the original.
    touchHandler = &area;
}

cSimpleInGamePlunger::cSimpleInGamePlunger(GUI::cGUIComponentGroup* group) : cInGamePlungerBase(group, 5, 0)
{
    area.owner = this;
    area.valueMode = GUI::cGUITouchAreaBase::AbsoluteFraction;
    touchHandler = &area;
}

void cSimpleInGamePlunger::Activate()
{
    // The rotation is masked to 0 to 3 and stored before activation, so Update lays the zone out
    // again only when the screen turns afterwards.
    if (GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder())
        screenRotation = holder->GetOrientation().display & 3;
    cInGamePlungerBase::Activate();
}

void cSimpleInGamePlunger::Update(float dt)
{
    if (IsActive()) {
        GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
        const Qd::s32 rotation = holder ? holder->GetOrientation().display & 3 : 0;
        // Handled before the base Update, so the same update already works with the new rectangle.
        // The new layout resets the area, which ends a pull in progress.
        if (rotation != screenRotation) {
            screenRotation = rotation;
            ShowPlunger(true);
        }
    }
    cInGamePlungerBase::Update(dt);
}

void cSimpleInGamePlunger::Relayout()
{
    if (IsActive())
        ShowPlunger(true);
}

void cSimpleInGamePlunger::ShowPlunger(bool)
{
    area.Reset();
    pulling = 0;
    // Relayout and a screen turn can call this with no active controller, so the area is switched
    // off instead of indexing the list with kNoController.
    if (activeController == kNoController || activeController >= controllers.size()) {
        area.Disable();
        return;
    }
    area.Enable();
    const LaunchController& e = controllers[activeController];
    // This is the side whose flipper ReleaseSideFlipper lets go during the pull.
    flipperSide = e.side;
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    const float W = holder ? static_cast<float>(holder->GetDisplayWidth()) : 0.0f;
    const float H = holder ? static_cast<float>(holder->GetDisplayHeight()) : 0.0f;
    // Odd rotations swap the two display sizes. At 1920 by 1080 and rotation 1, across is 1080 and
    // down is 1920, so the default right zone becomes x 540, y 480, width 540 and height 1440.
    // Without a param holder the sizes are 0 and the area is empty.
    const bool turned = (screenRotation & 1) != 0;
    const float across = turned ? H : W, down = turned ? W : H;
    area.x = static_cast<Qd::s32>(e.x * across);
    area.y = static_cast<Qd::s32>(e.y * down);
    area.width = static_cast<Qd::s32>(e.width * across);
    area.height = static_cast<Qd::s32>(e.height * down);
}

// ---- The movie plunger.

namespace {

tClassRTI g_moviePlungerRti("cInGamePlunger", &registerPlunger<cInGamePlunger>, &rtiCreate<cInGamePlunger>,
                            &rtiDestroy<cInGamePlunger>);

// Clip c of a bound animation, at its end and stopped.
void finishClip(const cGUIQDMovieNodeOwner& o, Qd::s32 clip)
{
    if (cGUIAnimClipPlayer* p = o.GetClipPlayer()) {
        p->FinishClip(clip);
        p->Stop();
    }
}

} // namespace

cClassRTIBase* cInGamePlunger::GetStaticClassRTI() { return &g_moviePlungerRti; }
cClassRTIBase* cInGamePlunger::GetClassRTI() const { return &g_moviePlungerRti; }

cInGamePlunger::cInGamePlunger()
{
    tapAllowed = 1;
    tapNode.owner = this;
    // TrackPull puts the touch through the area's world matrix, so it needs the position in the
    // node's own units and not as a fraction.
    pullArea.valueMode = GUI::cGUITouchAreaBase::AbsoluteUnits;
    touchHandler = &pullArea;
}

cInGamePlunger::cInGamePlunger(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                               Qd::s32 componentId)
    : cInGamePlungerBase(group, componentId, 0)
{
    SetNodePath(movie, path);
    tapAllowed = 1;
    tapNode.owner = this;
    pullArea.valueMode = GUI::cGUITouchAreaBase::AbsoluteUnits;
    touchHandler = &pullArea;
}

cInGamePlunger::~cInGamePlunger()
{
    pullArea.Unbind();
    pullAnim.Unbind();
    visibilityAnim.Unbind();
    plungerArea.Unbind();
}

void cInGamePlunger::Init()
{
    cInGamePlungerBase::Init();
    BindNodes();
    // NotStarted is neither shown nor hidden, so the first request to show or hide is not taken as
    // already done.
    visibility = NotStarted;
}

void cInGamePlunger::BindNodes()
{
    cGUIQDMovieNode* n = Node();
    pullAnim.Bind(Movie(), guiFindChild(n, "Anim"));
    visibilityAnim.Bind(Movie(), guiFindChild(n, "VisibilityAnim"));
    plungerArea.Bind(Movie(), guiFindChild(n, "PlungerArea"));
    pullArea.Bind(Movie(), guiFindChild(n, "Area"));
    pullArea.valueMode = GUI::cGUITouchAreaBase::AbsoluteUnits;
    // The plunger's node stays hidden after binding until ShowPlunger shows it.
    if (n) {
        owner.Hide();
        n->flags |= cGUIQDMovieNode::kConfigHidden;
    }
}

void cInGamePlunger::SetPullAnimTime(float fraction)
{
    // The pull is mapped onto the whole clip: 0.5 on a clip of duration 2 sets the time to 1.
    if (cGUIAnimClipPlayer* p = pullAnim.GetClipPlayer())
        p->playback.setTime(fraction * p->Duration());
}

void cInGamePlunger::SetPull(float pull)
{
    cInGamePlungerBase::SetPull(pull);
    SetPullAnimTime(pull);
}

float cInGamePlunger::PullOfOffset(float o)
{
    // Offsets run from -0.5 to 0.5 along the plunger. The negated test also catches NaN; beyond
    // either end the pull is 0, not full.
    if (!(std::fabs(o) <= 0.5f))
        return 0.0f;
    const float t = o + 0.5f;
    // Both ends snap: offset -0.48 gives 0.02 and becomes 0, offset 0 gives 0.5, and offset 0.46
    // gives 0.96 and becomes 1.
    return t < 0.05f ? 0.0f : (t > 0.95f ? 1.0f : t);
}

bool cInGamePlunger::TouchPosition(float& x, float& y)
{
    if (pullArea.dragTouch == -1)
        return false;
    x = pullArea.valueX;
    y = pullArea.valueY;
    return true;
}

// Unlike the base version, this takes the pull from where the touch is along the plunger, whatever
// point it started from.
void cInGamePlunger::TrackPull()
{
    float x = 0, y = 0;
    if (!TouchPosition(x, y))
        return;
    // Set before the areas are checked, so that Update still writes its closing zero at release
    // when no pull could be measured.
    pulling = 1;
    Qd::Fp::Transformable_MaxRectangle* area = GUI::guiNodeRectangle(pullArea.node.node);
    Qd::Fp::Transformable_MaxRectangle* along = GUI::guiNodeRectangle(plungerArea.node);
    // Without both areas a pull cannot be measured: none is sent.
    if (!area || !along || !(along->length > 0.0f))
        return;
    // The point goes from the touch area to world space and then into the plunger area's space,
    // because the two nodes can be placed and turned differently. With a length of 4, a local y of
    // 1 is offset 0.25 and pull 0.75.
    const Qd::Point3_float world = area->getWorldMatrix().transformPoint(Qd::Point3_float(x, y, 0.0f));
    Qd::Matrix_float inverse;
    along->getWorldMatrix().invert(inverse);
    const Qd::Point3_float local = inverse.transformPoint(world);
    SetPull(PullOfOffset(local.y / along->length));
}

void cInGamePlunger::ShowAnimated(bool atOnce)
{
    if (visibility == Appearing || visibility == Shown)
        return;
    if (cGUIAnimClipPlayer* p = visibilityAnim.GetClipPlayer()) {
        if (!atOnce) {
            // Clip 1 shows the plunger and clip 0 hides it. Touch stays off while the clip runs;
            // Update enables the area when it ends.
            p->SwitchClip(1, 0);
            visibility = Appearing;
            return;
        }
        finishClip(visibilityAnim, 1);
    }
    // Reached at once when asked for or when there is no clip player; no later update is then
    // needed to finish the change.
    pullArea.Enable();
    visibility = Shown;
}

void cInGamePlunger::HideAnimated(bool atOnce)
{
    // A hide in progress is left to run, unless the caller wants it at once: then it is cut short.
    if (visibility == Hidden || (visibility == Disappearing && !atOnce))
        return;
    if (cGUIAnimClipPlayer* p = visibilityAnim.GetClipPlayer()) {
        if (!atOnce) {
            p->SwitchClip(0, 1);
            // The node must stay visible while the clip plays, so Update hides it only after the
            // clip has ended.
            visibility = Disappearing;
            return;
        }
        finishClip(visibilityAnim, 0);
    }
    if (Node())
        owner.Hide();
    visibility = Hidden;
}

void cInGamePlunger::ShowPlunger(bool atOnce)
{
    pullArea.Reset();
    pulling = 0;
    // The node is shown before the animation starts, since the showing clip could not be seen on a
    // hidden node.
    if (Node())
        owner.Show();
    ShowAnimated(atOnce);
}

void cInGamePlunger::HidePlunger(bool atOnce)
{
    pullArea.Reset();
    pulling = 0;
    // Touch is cut off right away, even though the hiding clip may still be playing.
    pullArea.Disable();
    if (!alwaysShown)
        HideAnimated(atOnce);
}

void cInGamePlunger::OnGameEnded()
{
    if (tapAllowed)
        tapNode.Enable();
}

void cInGamePlunger::Activate()
{
    if (IsActive())
        return;
    flags |= Active;
    activeController = kNoController;
    pulling = 0;
    const bool running = table && table->IsGameRunning();
    if (!running && tapAllowed)
        tapNode.Enable();
    if (alwaysShown) {
        // The state is set to the opposite of what is wanted, in both branches, because
        // ShowAnimated and HideAnimated return early when they find their goal already reached.
        visibility = Hidden;
        ShowPlunger(true);
    } else {
        visibility = Shown;
        HidePlunger(true);
    }
    SetPullAnimTime(0.0f);
}

void cInGamePlunger::Update(float dt)
{
    cInGamePlungerBase::Update(dt);
    if (!pulling)
        SetPullAnimTime(0.0f);
    // A missing clip player counts as a finished clip, so the plunger cannot stay stuck in
    // Appearing or Disappearing.
    cGUIAnimClipPlayer* p = visibilityAnim.GetClipPlayer();
    const bool playing = p && p->IsPlaying();
    if (visibility == Appearing && !playing) {
        pullArea.Enable();
        visibility = Shown;
    } else if (visibility == Disappearing && !playing) {
        visibility = Hidden;
        if (Node())
            owner.Hide();
    }
}

void cInGamePlunger::Deactivate()
{
    tapNode.Disable();
    flags &= ~static_cast<Qd::u32>(Active);
}

void cInGamePlunger::Stop()
{
    tapNode.Disable();
    // Jumps to the end of the hiding clip instead of playing it, so reaching Hidden does not
    // depend on further updates.
    if (Node() && Movie() && Movie()->active && visibility != Hidden) {
        finishClip(visibilityAnim, 0);
        owner.Hide();
        visibility = Hidden;
    }
    flags &= ~static_cast<Qd::u32>(Active);
    StopHint(false);
}

void cInGamePlunger::HandleTap(const GUI::sGUIDragEvent& event)
{
    // An event with touch id -1 names no touch; it is accepted as long as this node holds a
    // capture.
    const bool ours = event.touchId == tapNode.capturedTouch || (event.touchId == -1 && tapNode.capturedTouch != -1);
    if (!ours)
        return;
    // Every event of the captured touch is claimed, including those that do not launch.
    event.flags |= GUI::sGUIDragEvent::Claimed;
    // Only the end of a gesture acts, so the start and the movement of a touch press nothing.
    if (event.kind != GUI::sGUIDragEvent::Tap && event.kind != GUI::sGUIDragEvent::SwipeEnded &&
        event.kind != GUI::sGUIDragEvent::DragEnded)
        return;
    // The tap writes a full pull with its trigger and the A button in one go, without any movement
    // of the plunger.
    InputState& r = Record();
    r.buttons |= InputA;
    r.launchValue = 1.0f;
    r.launchSource = 2;
    r.launchTrigger = true;
}

bool cInGamePlunger::cTapNode::OnTouch(const GUI::sGUITouchEvent& event)
{
    // The node answers only between games. While a game runs the touch belongs to the pull area,
    // even if the node itself is still enabled.
    if (!owner || !owner->IsActive() || owner->enabled)
        return false;
    return GUI::cGUITouchInputHandler::OnTouch(event);
}

void cInGamePlunger::cTapNode::OnDrag(const GUI::sGUIDragEvent& event)
{
    if (owner && owner->IsActive() && !owner->enabled)
        owner->HandleTap(event);
}

bool cInGamePlunger::cTapNode::HitTest(const GUI::sGUITouchEvent& event)
{
    // The node has no geometry of its own and borrows the pull area's, so it needs that node bound
    // and an event that carries a ray.
    if (!owner || !owner->pullArea.node.node || !(event.flags & GUI::sGUITouchEvent::RayFilled))
        return false;
    const Qd::Point3_float o(event.origin[0], event.origin[1], event.origin[2]);
    const Qd::Point3_float d(event.direction[0], event.direction[1], event.direction[2]);
    return owner->pullArea.node.RayHitDistance(o, d) < 1.5f;
}

void cInGamePlunger::cTapNode::AddToList(GUI::cGUITouchHandlerList& list)
{
    // Listing the tap node brings the pull area along, with the tap node ahead of it.
    list.push_back(this);
    if (owner)
        list.push_back(&owner->pullArea);
}

// ---- The hint.

namespace {

void startHintClip(const cGUIQDMovieNodeOwner& anim)
{
    if (cGUIAnimClipPlayer* p = anim.GetClipPlayer()) {
        p->SetClip(0);
        p->SetLoop(true);
        p->Play();
    }
}

} // namespace

void cInGamePlungerBase::SetMovie(cGUIQDMovie* movie, cGUIQDMovieNode* node)
{
    // Without a container the other hint methods return at once, so passing a null node switches
    // the hint off.
    if (!node) {
        hintContainer.Unbind();
        hintAnim.Unbind();
        hintRoot.Unbind();
        return;
    }
    hintContainer.Bind(movie, node);
    hintContainerShown = false;
    hintAnim.Bind(movie, guiFindChild(node, "Anim"));
    hintRoot.Bind(movie, guiFindChild(node, "Root"));
    node->flags |= cGUIQDMovieNode::kConfigHidden;
}

void cInGamePlungerBase::UpdateHintVisibility(bool)
{
    if (!hintContainer.node)
        return;
    const bool running = table && table->IsGameRunning();
    // The hint is visible only in a running game and in one of these two states. Any other call
    // hides it, and unless it is still idle it counts as done.
    if (running && (hintState == HintRequested || hintState == HintShowing)) {
        hintContainer.Show();
        hintContainerShown = true;
        startHintClip(hintAnim);
        hintState = HintShowing;
        return;
    }
    hintContainer.Hide();
    hintContainerShown = false;
    if (cGUIAnimClipPlayer* p = hintAnim.GetClipPlayer())
        p->Stop();
    if (hintState != HintIdle)
        hintState = HintDone;
}

void cInGamePlungerBase::StopHint(bool flag)
{
    if (!hintContainer.node)
        return;
    if (flag && (hintState == HintRequested || hintState == HintShowing)) {
        if (cGUIAnimClipPlayer* p = hintAnim.GetClipPlayer()) {
            p->FinishClip(0);
            p->Stop();
        }
        hintState = HintDone;
        // Its work done, the hint goes (it would otherwise stay on screen,
        // still, for the rest of the game).
        hintContainer.Hide();
        hintContainerShown = false;
        return;
    }
    // Only the root is hidden here and hintState is kept, so this is not the end of the hint.
    if (hintRoot.node)
        hintRoot.Hide();
}

void cInGamePlungerBase::UpdateHint()
{
    if (!hintContainer.node)
        return;
    // The hint root's model faces the player's way up for each screen rotation.
    if (hintRoot.node && hintRoot.node->kind == cGUIQDMovieNode::kModelKind) {
        GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
        const float W = holder ? static_cast<float>(holder->GetDisplayWidth()) : 0.0f;
        const float H = holder ? static_cast<float>(holder->GetDisplayHeight()) : 0.0f;
        const Qd::s32 rotation = holder ? holder->GetOrientation().display & 3 : 0;
        // One axis mapping for each rotation; only the first and third rows differ between them.
        // The translation is filled in separately below, in the matrix's last row.
        static const float rows[4][3][4] = {
            {{0, 0, -1, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}},
            {{0, -1, 0, 0}, {-1, 0, 0, 0}, {0, 0, -1, 0}},
            {{0, 0, 1, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}},
            {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}},
        };
        Qd::Matrix_float m;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                m.m[r][c] = rows[rotation][r][c];
        m.m[3][0] = 0;
        // Both terms reduce to 0.005 * (1 - size): a 1920 by 1080 display gives -5.395 here and
        // -9.595 in the next line.
        m.m[3][1] = 0.005f * H - 0.01f * (H - 0.5f);
        m.m[3][2] = 0.005f * W - 0.01f * (W - 0.5f);
        m.m[3][3] = 1;
        // The root shows with its container (a hidden container keeps it
        // hidden); placed at a dummy, the matrix is local to the dummy.
        if (hintContainerShown)
            hintRoot.Show();
        auto* model = static_cast<cGUIQDModelNode*>(hintRoot.node);
        if (model->dummy)
            model->SetLocalMatrix(m);
        else if (Qd::Fp::Transformable* root = model->RootObject())
            root->setLocalMatrix(m);
    }
    cGUIAnimClipPlayer* anim = hintAnim.GetClipPlayer();
    const bool live = activeController != kNoController;
    // The hint runs once, from idle through requested and showing to done; after that only Init
    // makes it idle again.
    switch (hintState) {
    case HintIdle:
        if (enabled && live && !pulling) {
            hintState = HintRequested;
            // In a running game this call moves the state on to HintShowing at once, so
            // HintRequested usually does not outlast the update.
            UpdateHintVisibility(true);
        }
        break;
    case HintRequested:
        if (pulling && !live) {
            StopHint(true);
        } else if (!anim || !anim->IsPlaying()) {
            startHintClip(hintAnim);
            hintState = HintShowing;
        }
        break;
    case HintShowing:
        // The hint has served its purpose at the first pull, and has nothing to point at once the
        // controller stops.
        if (pulling || !live)
            StopHint(true);
        break;
    default: break;
    }
}
