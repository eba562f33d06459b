/*
 * Runs the in-game HUD: a movie of nodes, a component group with plunger, stick and progress text,
 * and the notification texts. Plunger and stick are stepped by UpdateInputStep, the other
 * components by Update. Notifications use two linked state machines: notifyState says which text
 * is current, and windowState follows it and moves the sliding window. The calls come in the order
 * Load, Start, ShowHUD and HideHUD, Shutdown; while the layer is hidden, shown is -1 and both
 * update calls return early. Touch and drag events are unprojected through the movie's camera
 * before the components' handlers get them.
 */
#include "gui/framework/hud_layer.h"

#include "engine/scene/camera.h"
#include "gui/components/ingame_stick.h"
#include "gui/components/onscreen_plunger.h"
#include "gui/components/progress_text.h"
#include "engine/scene/model/model.h"
#include "gui/framework/input_events.h"
#include "gui/framework/input_translator.h"
#include "engine/config_objects/rti.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace GUI {

namespace {

void registerInGame(tClassRTI& rti) { cTEVGUILayer::RegisterGameLayer(rti); }

tGUILayerClassRTI g_inGameRti("cInGameGUILayer", &registerInGame, &rtiCreate<cInGameGUILayer>,
                              &rtiDestroy<cInGameGUILayer>);

// The display settings word's notification level (bits 3 and 4).
Qd::s32 notifyLevel(Qd::u16 settings) { return (settings >> 3) & 3; }
// Bit 14: notifications may be shown at all.
bool notifyAllowed(Qd::u16 settings) { return (settings & 0x4000) != 0; }

cRenderableTextObject* textObjectOf(const cGUIQDMovieNodeOwner& owner)
{
    return static_cast<cRenderableTextObject*>(owner.GetTextObject());
}

float fontSizeOf(const cGUIQDMovieNodeOwner& owner)
{
    if (!owner.node || owner.node->kind != cGUIQDMovieNode::kTextKind)
        return cInGameGUILayer::kMinFitSize;
    const float size = owner.GetNode<cGUIQDTextNode>()->FontSize;
    return size > cInGameGUILayer::kMinFitSize ? size : cInGameGUILayer::kMinFitSize;
}

// Lays the text out on one line in the node, shrinking it down to 12.
bool layOutFitted(const cGUIQDMovieNodeOwner& owner, const Qd::u16* text, Qd::s32 count)
{
    cRenderableTextObject* t = textObjectOf(owner);
    if (!t)
        return false;
    const auto* node = owner.GetNode<cGUIQDTextNode>();
    t->SetTextFitted(Qd::PureUcs2(text, count), node->VAlign, node->HAlign, fontSizeOf(owner),
                     cInGameGUILayer::kMinFitSize);
    return true;
}

// The progress text's class for a game mode: split screen follows the
// opponents, hot seat the other players, a single game its goal.
const char* progressClassOf(Qd::s32 mode)
{
    // Mode -1 gives the split-screen class, 2 to 4 hot seat, and 0, 1 or 5 and up the single game.
    // Load tests the same ranges and must stay in step, because the object is cast to the matching
    // type.
    if (mode < 0)
        return "cInGameSSProgressText";
    if (mode >= 2 && mode <= 4)
        return "cInGameHSProgressText";
    return "cInGameProgressText";
}

// An object of the named class, made by the class registry; null when the
// class is not known (the components library is not linked in) or makes
// nothing. The object is of that class: its class-RTI is the one found.
template <class T> T* createByName(const char* className)
{
    cClassRTIBase* rti = cClassRTIBase::FindClass(Qd::qdStringFromText(className));
    if (!rti)
        return nullptr;
    cRTIObjectRef ref = rti->Create();
    if (ref.IsNull())
        return nullptr;
    // The cast below is unchecked, so an object of another class is given back instead of
    // returned.
    if (ref.rti != rti) {
        rti->Destroy(ref);
        return nullptr;
    }
    return static_cast<T*>(ref.object);
}

constexpr Qd::s32 kProgressTextId = 3;
constexpr Qd::s32 kPlungerId = 5;
constexpr Qd::s32 kStickId = 4;

} // namespace

// ---- Group.

void cInGameHudGroup::Update(float dt)
{
    if (!(flags & (Active | Busy)))
        return;
    flags &= static_cast<Qd::u8>(~Busy);
    for (cGUIComponent* c : children) {
        // Components of the input step are left out, or they would advance twice in one frame.
        // They also do not count towards Busy here.
        if (std::find(inputStep.begin(), inputStep.end(), c) != inputStep.end())
            continue;
        if (!(c->flags & (cGUIComponent::Active | cGUIComponent::Busy)))
            continue;
        c->Update(dt);
        if (c->flags & cGUIComponent::Busy)
            flags |= Busy;
    }
}

void cInGameHudGroup::UpdateInputStep(float dt)
{
    if (!(flags & (Active | Busy)))
        return;
    for (cGUIComponent* c : inputStep)
        if (c->flags & (cGUIComponent::Active | cGUIComponent::Busy))
            c->Update(dt);
}

// ---- Slide.

void cNotifyWindowSlide::Start(float from, float to)
{
    position = from;
    end = to;
    // 0 counts up, 1 counts down, -1 is idle. Equal ends count up and finish in the first update.
    direction = to >= from ? 0 : 1;
    running = true;
}

bool cNotifyWindowSlide::Update(float dt)
{
    if (!running)
        return false;
    if (direction == 0) {
        position += kSpeed * dt;
        if (position < end)
            return true;
    } else {
        position -= kSpeed * dt;
        if (position > end)
            return true;
    }
    // The step that reaches the end still returns true, so the caller places the window exactly at
    // end; from the next call on the result is false. On the way up to 1, an overshoot of 1.1 is
    // set back to 1.0.
    running = false;
    position = end;
    direction = -1;
    return true;
}

void cNotifyWindowSlide::StartOut()
{
    // Both ways lead to the same slide from 1 down to 0. A window caught on its way in, say at
    // 0.4, jumps to fully in first, and one already going out starts over.
    if (running && direction == 0) {
        direction = 1;
        end = 0.0f;
        position = 1.0f;
        return;
    }
    Start(1.0f, 0.0f);
}

bool PlaceHudPlane(Qd::Matrix_float& world, float a, float b, float x, float y, float s1, float s2,
                   Qd::s32 userTurns)
{
    // An x this far out marks a placement that is not to be shown; world is left untouched and
    // PlaceNotifyWindow hides the window.
    if (x < -536870912.0f)
        return false;
    static const float rows[4][3][3] = {
        {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    const auto& r = rows[userTurns & 3];
    world = Qd::Matrix_float();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The first row carries s1 in the x axis, the third s2 (swapped
            // where the quarter turn swaps them).
            const float v = r[i][j];
            // This keeps s1 on world z and s2 on world y at every turn: at turn 0 row 0 lies along
            // z, at turn 1 row 2 does.
            const bool first = (userTurns & 1) == 0 ? i == 0 : i == 2;
            const bool third = (userTurns & 1) == 0 ? i == 2 : i == 0;
            world.m[i][j] = v * (first ? s1 : third ? s2 : 1.0f);
        }
    world.m[3][0] = 0.0f;
    // One pixel is 0.01 units; x runs towards negative z and y towards negative y. With a width of
    // 1920, a is 9.6, so x 960.5 lands on z 0, the middle.
    world.m[3][1] = b - (y - 0.5f) * 0.01f;
    world.m[3][2] = a - (x - 0.5f) * 0.01f;
    world.m[3][3] = 1.0f;
    return true;
}

// ---- Layer.

cInGameGUILayer::cInGameGUILayer() = default;
cInGameGUILayer::~cInGameGUILayer() = default;

cClassRTIBase* cInGameGUILayer::GetStaticClassRTI() { return &g_inGameRti; }
cClassRTIBase* cInGameGUILayer::GetClassRTI() const { return &g_inGameRti; }

void cInGameGUILayer::SetMovie(cGUIQDMovie* m) { movie = m; }

void cInGameGUILayer::Load(Qd::TextureLoadEvents*, cGUIResourceSet& res)
{
    resources = &res;
    // A movie given through SetMovie beforehand is kept in place of the default file and is not
    // loaded here. The same null checks on plunger, stick and progress text let Load run again
    // without making them twice.
    if (!movie) {
        movie = new cGUIQDMovie(Qd::PureString("ingame_gui.cfg", 14));
        movie->Load(&renderList, &res);
    }
    if (!plunger) {
        if (auto* p = createByName<cSimpleInGamePlunger>("cSimpleInGamePlunger")) {
            p->id = kPlungerId;
            group.AddInputStep(p);
            plunger = p;
        }
    }
    // The progress text of the game mode, when the movie has its node.
    cGUIQDMovie* m = movie.Get();
    const Qd::PureString progressPath("Root.Progress", 13);
    if (!progressText && m && m->Root() && m->FindNode(progressPath)) {
        const char* name = progressClassOf(gameMode);
        cInGameProgressTextBase* t = nullptr;
        if (gameMode < 0) {
            if (auto* ss = createByName<cInGameSSProgressText>(name)) {
                ss->ownPlayer = gamePlayer;
                t = ss;
            }
        } else if (gameMode >= 2 && gameMode <= 4) {
            t = createByName<cInGameHSProgressText>(name);
        } else {
            t = createByName<cInGameProgressText>(name);
        }
        if (t) {
            t->id = kProgressTextId;
            t->SetNodePath(m, progressPath);
            group.Add(t);
            progressText = t;
        }
    }
    // The on-screen stick, when the movie has one; like the plunger it puts
    // its values on the input record, so it steps with the table's input.
    const Qd::PureString stickPath("Root.Stick", 10);
    if (!stick && m && m->Root() && m->FindNode(stickPath)) {
        if (auto* s = createByName<cInGameStickComponent>("cInGameStickComponent")) {
            s->id = kStickId;
            s->SetNodePath(m, stickPath);
            group.AddInputStep(s);
            stick = s;
        }
    }
    touchHandlers.clear();
    for (cGUIComponent* c : group.children) {
        if (c == plunger)
            plunger->GetTouchHandler()->AddToList(touchHandlers);
        else if (c == stick)
            static_cast<cInGameStickComponent*>(stick)->touch.AddToList(touchHandlers);
    }
    // Comes last, because OnGroupLoad reaches just the children added by now.
    group.Load();
}

void cInGameGUILayer::UpdateInputStep(float dt)
{
    if (shown != -1)
        group.UpdateInputStep(dt);
}

void cInGameGUILayer::RefreshForMenu()
{
    if (plunger && plunger->IsActive())
        plunger->Relayout();
}

void cInGameGUILayer::ReleaseScreens()
{
    if (screens)
        screens->Release();
    screens = nullptr;
}

// Null when the movie, its root or the model is missing, or when the model's root is not a camera;
// touch and drag events then stay in pixels.
Qd::Fp::Camera* cInGameGUILayer::Camera() const
{
    cGUIQDMovieNode* root = movie ? movie->Root() : nullptr;
    Qd::Fp::Model* model = root ? root->GetModel() : nullptr;
    return model ? dynamic_cast<Qd::Fp::Camera*>(model->root) : nullptr;
}

void cInGameGUILayer::Start()
{
    notifyState = 0;
    windowState = 0;
    menuInputMode = -1;
    mouseCountdown = 0;
    mouseX = -1;
    mouseY = -1;
    ReleaseScreens();
    screens = guiInstance().FindLayer(Qd::PureString("Screens", 7));
    cGUIQDMovie* m = movie.Get();
    if (m && m->Root())
        m->Root()->Prepare();
    group.Start();
    group.SetEventTarget(this, nullptr);
    compText.BindPath(m, Qd::PureString("Root.CompText", 13));
    notifyWindow.BindPath(m, Qd::PureString("Root.NotifyWindow", 17));
    plungerHelp.BindPath(m, Qd::PureString("Root.PlungerHelp", 16));
    buttonFade.BindPath(m, Qd::PureString("Root.ButtonFadeAnim", 19));
    notifyTextNode.BindPath(m, Qd::PureString("Root.NotifyText", 15));
    countdown.BindPath(m, Qd::PureString("Root.Countdown", 14));
}

void cInGameGUILayer::Shutdown()
{
    mouseRequest.Release();
    ReleaseScreens();
    group.Stop();
    touchHandlers.clear();
    if (movie && movie->active)
        movie->Deactivate();
    // The owners are bound to nodes of the movie, so they let go before the movie is released.
    compText.Unbind();
    notifyWindow.Unbind();
    plungerHelp.Unbind();
    buttonFade.Unbind();
    notifyTextNode.Unbind();
    countdown.Unbind();
    movie.Release();
}

void cInGameGUILayer::ShowHUD(Qd::s32 inputKind)
{
    if (inputKind < 0 || inputKind > 2)
        std::abort();
    shown = 0;
    if (movie && !movie->active)
        movie->Activate();
    PlaceNotifyWindow(slide.position);
    const Qd::s32 mode = table ? table->MenuInputMode() : 0;
    if (mode == 0 && notificationOption)
        EnableNotifications();
    else
        DisableNotifications(false);
    const Qd::u16 settings = Settings();
    const Qd::s32 level = notifyLevel(settings);
    // The level is a two-bit number: settings 0x10 give 2 and show the table's text, 0x08 gives 1
    // and leaves it hidden.
    tableNotifyVisible = level == 2 || level == 3;
    notifyLevelNonZero = level != 0;
    cGUIAnimClipPlayer* hints = buttonFade.GetClipPlayer();
    // hintsState 0 is the settled state for kind 1 and 2 the settled state for the other kinds; 1
    // and 3 are the ways between. Showing the HUD goes straight to a settled state, so no change
    // is played.
    if (inputKind == 1) {
        hintsState = 0;
        if (hints)
            hints->FinishClip(1);
    } else {
        hintsState = 2;
        if (hints)
            hints->FinishClip(0);
    }
    if (countdownDigit < 0)
        countdown.Hide();
    // A size of 0 never matches a real display, so the hint frame is fitted again on each showing.
    hintFrameWidth = hintFrameHeight = 0;
    PlacePlungerHintFrame();
    if (plunger) {
        cGUIQDMovieNode* help = plungerHelp.IsBound() ? plungerHelp.node : nullptr;
        plunger->SetMovie(help ? movie.Get() : nullptr, help);
    }
    // Components added since the group was first shown come up with it.
    group.Activate();
    for (cGUIComponent* c : group.children)
        if ((c->flags & cGUIComponent::ActivateWithGroup) && !c->IsActive())
            c->Activate();
}

void cInGameGUILayer::HideHUD()
{
    shown = -1;
    menuInputMode = -1;
    mouseRequest.Release();
    group.Deactivate();
    // Stop right after Deactivate drops the Busy bit, so components are cut off instead of winding
    // down while hidden.
    group.Stop();
    EmptyCompText();
    compText.Hide();
    notifyWindow.Hide();
    if (movie && movie->active)
        movie->Deactivate();
}

void cInGameGUILayer::InputKindChanged(Qd::s32 kind)
{
    if (kind < 0 || kind > 2)
        std::abort();
    cGUIAnimClipPlayer* hints = buttonFade.GetClipPlayer();
    // In state 0, kind 2 plays clip 0 in reverse and gives state 1; Update makes it 2 when the
    // clip ends. If kind 1 comes back during the clip, clip 1 starts and the state is 3. A change
    // between kinds 0 and 2 does nothing here, as both sit on the same side.
    if (kind != 1 && (hintsState == 0 || hintsState == 3)) {
        if (hints)
            hints->PlayClipReverse(0);
        hintsState = 1;
    } else if (kind == 1 && (hintsState == 1 || hintsState == 2)) {
        if (hints)
            hints->PlayClipReverse(1);
        hintsState = 3;
    }
}

void cInGameGUILayer::Update(float dt)
{
    if (shown == -1)
        return;
    guiUpdateTouchHandlers(touchHandlers, dt);
    group.Update(dt);
    if (movie && movie->active && !movie->linkedRoot)
        movie->Update(dt);
    if (slide.Update(dt))
        PlaceNotifyWindow(slide.position);
    PlacePlungerHintFrame();

    const Qd::s32 mode = table ? table->MenuInputMode() : 0;
    const bool secondFlag = table ? table->SecondDisplayFlag() : false;
    // The first test catches a changed option, the second a changed mode. When bit 14 of the
    // settings forbids notifications while the option is on, the first test stays true, so
    // enabling is tried again each step and a later change of the bit is noticed.
    if (notificationsDisabled != !notificationOption || mode != menuInputMode) {
        // In mode 0 a switched-off option lets the window slide out; in another mode it is taken
        // away at once.
        if (notificationOption && mode == 0)
            EnableNotifications();
        else
            DisableNotifications(mode == 0);
    }
    menuInputMode = mode;

    // A window still on screen is stepped even when notifications are disabled, or it would stop
    // half way out.
    if (!notificationsDisabled || windowState != 0) {
        NotifyStep(dt);
        WindowStep();
    }
    if (planeButton && slotChanged) {
        planeButton->SetPendingSlot(ownSlot);
        slotChanged = false;
    }
    touchControlsIdle = !ownSlot.state && mode == 0 && !secondFlag;

    // With a count of 3, two steps bring it to 1 and the third gives the cursor back; 0 means no
    // request is running.
    if (mouseCountdown > 1)
        --mouseCountdown;
    else if (mouseCountdown == 1) {
        mouseRequest.Release();
        mouseCountdown = 0;
    }

    cGUIAnimClipPlayer* hints = buttonFade.GetClipPlayer();
    const bool playing = hints && hints->IsPlaying();
    if (!playing) {
        if (hintsState == 1)
            hintsState = 2;
        else if (hintsState == 3)
            hintsState = 0;
    }
}

bool cInGameGUILayer::HandleTouch(const sGUITouchEvent& event)
{
    if (screens && screens->IsActive())
        return false;
    if (event.touchId == sGUITouchEvent::kMouseId) {
        HandleMouseMove(static_cast<Qd::s16>(event.x), static_cast<Qd::s16>(event.y));
        return false;
    }
    sGUITouchEvent e = event;
    Qd::s32 width = 0, height = 0;
    BackBufferSize(width, height);
    if (Qd::Fp::Camera* camera = Camera())
        guiUnprojectTouchEvent(e, *camera, width, height);
    return guiDispatchTouchEvent(touchHandlers, e);
}

void cInGameGUILayer::HandleDrag(const sGUIDragEvent& event)
{
    sGUIDragEvent e = event;
    Qd::s32 width = 0, height = 0;
    BackBufferSize(width, height);
    if (Qd::Fp::Camera* camera = Camera())
        guiUnprojectDragEvent(e, *camera, width, height);
    guiDispatchDragEvent(touchHandlers, e);
    // The handlers' flags end up in the copy, so they are merged back for the caller.
    event.flags |= e.flags;
}

void cInGameGUILayer::BackBufferSize(Qd::s32& width, Qd::s32& height) const
{
    // The parameter holder's display is the back buffer the events' pixels
    // are on (the components' own areas unproject with it too).
    cGUIParamHolder* holder = guiInstance().ParamHolder();
    if (holder && holder->GetDisplayWidth() > 0 && holder->GetDisplayHeight() > 0) {
        width = holder->GetDisplayWidth();
        height = holder->GetDisplayHeight();
        return;
    }
    width = screenWidth;
    height = screenHeight;
}

void cInGameGUILayer::HandleMouseMove(Qd::s16 x, Qd::s16 y)
{
    // A repeated position does not restart the countdown, so the cursor goes away while the mouse
    // rests even if events keep coming.
    if (x == mouseX && y == mouseY)
        return;
    if (!mouseRequest.Held())
        mouseRequest.Take();
    mouseCountdown = kMouseCursorFrames;
    mouseX = x;
    mouseY = y;
}

void cInGameGUILayer::ShowNotifyText(Qd::PureUcs2 text)
{
    if (notificationsDisabled)
        return;
    // A pushed text is already current: its window goes out first, and because notifyState is 2
    // again, WindowStep brings it back in with the new text after the slide ends, as long as the
    // text's time has not run out.
    if (notifyState == 1 || notifyState == 2) {
        StartWindowSlideOut();
        windowState = 3;
    }
    notifyState = 2;
    notifyCount = text.length < 0 ? 0 : text.length > kNotifyCapacity ? kNotifyCapacity : text.length;
    for (Qd::s32 i = 0; i < notifyCount; ++i)
        notifyText[i] = text.data[i];
    notifyTimer = kPushedTextSeconds;
    if (table)
        table->NotifySource().Clear();
    UpdateNotifyText(true);
}

void cInGameGUILayer::ResetNotify()
{
    // The next NotifyStep finds the time used up and returns to state 0, after which the window
    // slides out the normal way.
    if (notifyState == 1 || notifyState == 2)
        notifyTimer = 0.0f;
}

void cInGameGUILayer::UpdateNotifyText(bool forced)
{
    if (!notifyTextNode.IsBound() && !table)
        return;
    cInGameNotifySource* source = table ? &table->NotifySource() : nullptr;
    const bool hasText = source && source->hasText;
    // A forced call doubles as the way to hide the node; an unforced one without text leaves it as
    // it was.
    if (forced && (!hasText || notificationsDisabled)) {
        notifyTextNode.Hide();
        return;
    }
    if (!hasText)
        return;
    if (source->version != tableTextVersion || forced) {
        tableTextVersion = source->version;
        const Qd::s32 n = static_cast<Qd::s32>(source->text.size()) > kNotifyCapacity
                              ? kNotifyCapacity
                              : static_cast<Qd::s32>(source->text.size());
        if (notifyState == 3) {
            notifyCount = n;
            for (Qd::s32 i = 0; i < n; ++i)
                notifyText[i] = source->text[static_cast<size_t>(i)];
        }
        ++notifyTextLayouts;
        layOutFitted(notifyTextNode, source->text.data(), n);
    }
    if (tableNotifyVisible)
        notifyTextNode.Show();
    else
        notifyTextNode.Hide();
}

void cInGameGUILayer::NotifyStep(float dt)
{
    const bool sourceText = table && table->NotifySource().hasText;
    // State 0 is idle, 1 and 2 show a pushed text until its time runs out, and 3 follows the
    // table's own text. The table's text is picked up from state 0 alone, so a pushed text
    // finishes first.
    switch (notifyState) {
    case 0:
        if (sourceText) {
            notifyState = 3;
            UpdateNotifyText(true);
        }
        break;
    case 1:
    case 2:
        notifyTimer -= dt;
        if (!(notifyTimer > 0.0f))
            notifyState = 0;
        break;
    case 3:
        if (sourceText)
            UpdateNotifyText(false);
        else {
            notifyState = 0;
            UpdateNotifyText(true);
        }
        break;
    default:
        break;
    }
}

void cInGameGUILayer::LayOutCompText()
{
    ++compTextLayouts;
    layOutFitted(compText, notifyText, notifyCount);
}

void cInGameGUILayer::EmptyCompText()
{
    if (cRenderableTextObject* t = textObjectOf(compText))
        t->SetText(Qd::PureUcs2(), 0, 0);
}

void cInGameGUILayer::WindowStep()
{
    const bool pushed = notifyState == 1 || notifyState == 2;
    // 0 is hidden, 1 coming in, 2 fully in, 3 going out. A normal run is 0, 1, 2, 3, 0; even if
    // the pushed text ends in state 1, the slide in finishes before the window goes out. The text
    // is laid out on entry, from notifyText as it stands then.
    switch (windowState) {
    case 0:
        if (pushed) {
            compText.Show();
            notifyWindow.Show();
            slide.Start(0.0f, 1.0f);
            PlaceNotifyWindow(slide.position);
            LayOutCompText();
            windowState = 1;
        }
        break;
    case 1:
        if (!slide.running)
            windowState = 2;
        break;
    case 2:
        if (!pushed) {
            slide.Start(1.0f, 0.0f);
            windowState = 3;
        }
        break;
    case 3:
        if (!slide.running) {
            windowState = 0;
            EmptyCompText();
            compText.Hide();
            notifyWindow.Hide();
            // A text pushed while the window went out comes in next.
        }
        break;
    default:
        break;
    }
}

void cInGameGUILayer::StartWindowSlideOut()
{
    slide.StartOut();
    PlaceNotifyWindow(slide.position);
}

void cInGameGUILayer::PlaceNotifyWindow(float p)
{
    if (!notifyWindow.IsBound())
        return;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!table || !table->NotifyWindowPlacements(x0, y0, x1, y1))
        return;
    // p 0 is the first placement and 1 the second, rounded to whole pixels: from -200 to 20 at p
    // 0.25 gives -145.
    const float x = std::floor((1.0f - p) * x0 + p * x1 + 0.5f);
    const float y = std::floor((1.0f - p) * y0 + p * y1 + 0.5f);
    Qd::s32 width = 0, height = 0;
    BackBufferSize(width, height);
    Qd::Matrix_float world;
    if (!PlaceHudPlane(world, 0.005f * static_cast<float>(width), 0.005f * static_cast<float>(height), x, y,
                       slide.scale1, slide.scale2, userTurns)) {
        notifyWindow.Hide();
        return;
    }
    notifyWindow.SetWorldTransform(world);
}

// The plunger hint places its root in display pixels, as the notification
// window is placed: 100 pixels a unit from the screen's centre, the frame's
// second axis up and its third to the left. The movie's "hintframe" node,
// centred on the canvas panel, carries that frame, scaled to the display
// whenever its size changes.
void cInGameGUILayer::PlacePlungerHintFrame()
{
    constexpr float kPixelsPerUnit = 100.0f;
    Qd::s32 width = 0, height = 0;
    BackBufferSize(width, height);
    if (width <= 0 || height <= 0 || (width == hintFrameWidth && height == hintFrameHeight))
        return;
    cGUIQDMovieNode* root = movie ? movie->Root() : nullptr;
    auto* frame = root ? dynamic_cast<Qd::Fp::Transformable*>(root->FindModelNode(Qd::PureString("hintframe", 9)))
                       : nullptr;
    if (!frame)
        return;
    hintFrameWidth = width;
    hintFrameHeight = height;
    // The canvas's units per display pixel at the frame's depth, from the
    // camera's own projection.
    Qd::Fp::Camera* camera = Camera();
    Qd::Fp::Space* panel = frame->parent();
    if (!camera || !panel)
        return;
    const Qd::Matrix_float& at = panel->getWorldMatrix();
    const Qd::Point3_float o = at.getTranslation();
    const Qd::Point3_float a = camera->projectWorldPoint(o.x, o.y, o.z);
    const Qd::Point3_float b = camera->projectWorldPoint(o.x + at.m[0][0], o.y + at.m[0][1], o.z + at.m[0][2]);
    // The two points are one panel unit apart, and their projected distance is taken as a share of
    // half the width. A distance of 0.05 at width 1920 is 48 pixels a unit, so s becomes 100 / 48,
    // about 2.08.
    const float pixelsPerUnit = std::fabs(b.x - a.x) * 0.5f * static_cast<float>(width);
    // The negated test turns NaN away too; the frame then keeps its matrix.
    if (!(pixelsPerUnit > 0.0f) || !std::isfinite(pixelsPerUnit))
        return;
    const float s = kPixelsPerUnit / pixelsPerUnit;
    // Starts from the frame's own matrix so that its position survives; just the three axes are
    // replaced.
    Qd::Matrix_float m = frame->ownLocalMatrix;
    const float rows[3][3] = {{0, 0, s}, {0, s, 0}, {-s, 0, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = rows[i][j];
    frame->setLocalMatrix(m);
}

void cInGameGUILayer::EnableNotifications()
{
    // The settings have the last word: with bit 14 clear, a call to enable turns into a full
    // disable.
    if (!notifyAllowed(Settings())) {
        DisableNotifications(false);
        return;
    }
    notificationsDisabled = false;
    const bool pushed = notifyState == 1 || notifyState == 2;
    if (pushed) {
        compText.Show();
        notifyWindow.Show();
        // A text already current is shown fully in without a slide, so the window goes straight to
        // state 2.
        slide.running = false;
        slide.direction = -1;
        slide.position = 1.0f;
        PlaceNotifyWindow(1.0f);
        LayOutCompText();
        windowState = 2;
    } else {
        EmptyCompText();
        compText.Hide();
        notifyWindow.Hide();
        windowState = 0;
    }
    UpdateNotifyText(true);
}

void cInGameGUILayer::DisableNotifications(bool keepWindow)
{
    notificationsDisabled = true;
    // With keepWindow the slide and window stay as they are; notifyState 0, set below, makes
    // WindowStep slide the window out, and Update goes on stepping it until windowState is 0.
    if (!keepWindow) {
        slide.running = false;
        slide.direction = -1;
        slide.position = 0.0f;
        PlaceNotifyWindow(0.0f);
        EmptyCompText();
        compText.Hide();
        notifyWindow.Hide();
        windowState = 0;
    }
    if (table)
        table->NotifySource().Clear();
    notifyState = 0;
    UpdateNotifyText(true);
}

void cInGameGUILayer::ShowCountdown(Qd::s32 digit, float size)
{
    // 1 to 3 are shown; other values, 0 for instance, end the countdown and reset its size.
    if (digit < 1 || digit > 3) {
        countdownDigit = -1;
        countdownSize = 1.0f;
        countdown.Hide();
        return;
    }
    countdownSize = std::isfinite(size) ? size : 1.0f;
    // Repeated calls for the same digit with a changing size lay the text out once per digit.
    if (digit != countdownDigit) {
        const Qd::u16 text[1] = {static_cast<Qd::u16>('0' + digit)};
        layOutFitted(countdown, text, 1);
    }
    countdownDigit = digit;
    if (shown != -1)
        countdown.Show();
}

} // namespace GUI
