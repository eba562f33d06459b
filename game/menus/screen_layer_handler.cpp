/*
 * Keeps what the screens of a menu layer share: the title and back button, the animated
 * background, the busy animation and the step back. Load creates the shared components, and the
 * screens then turn them on and off through SetTitle, ShowBackButton and their opposites. OnShow
 * resets that state, joins the keyboard dispatcher and subscribes to sign-in events; OnLeave and
 * Stop undo this to different degrees, and the active flag makes a repeated OnShow do nothing. The
 * back key and the back button meet in BackAction. CreateScreen turns configuration entries into
 * the layer's screens.
 */
#include "game/menus/screen_layer_handler.h"

#include "engine/io/config.h"
#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"
#include "game/menus/screen_base.h"
#include "game/menus/signin_manager.h"
#include "game/menus/table_start.h"
#include "gui/components/button_metro.h"
#include "gui/components/label.h"
#include "gui/framework/clip_player.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_literal.h"
#include "os/core/debug.h"
#include "platform/process.h"

#include <cmath>
#include <cstring>

using Qd::PureString;

namespace {

using GUI::text;

void registerMetro(tClassRTI& rti) { rti.AddParent(cTEVScreenLayerHandler::GetStaticClassRTI()); }
tClassRTI g_metroRti("cMETROScreenLayerHandler", registerMetro, rtiCreate<cMETROScreenLayerHandler>,
                     rtiDestroy<cMETROScreenLayerHandler>);

// Wraps into [lo, lo + 1]: 1 subtracted while above the top, added while
// below the bottom (finite values only).
float wrapInto(float x, float lo, float hi)
{
    if (!std::isfinite(x))
        return lo;
    // Whole steps come off at once, and a value equal to hi stays. With the range 0 to 1, 2.3
    // loses ceil(1.3) = 2 and gives 0.3, and -0.25 gains ceil(0.25) = 1 and gives 0.75.
    if (x > hi)
        x -= std::ceil(x - hi);
    if (x < lo)
        x += std::ceil(lo - x);
    return x;
}

// The parameter holder's empty text.
const Qd::Ucs2& emptyText()
{
    static const Qd::Ucs2 none;
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    return holder ? holder->GetEmptyText() : none;
}

// Puts the named scene node of the node's model on whole screen pixels
// (its world position projected, rounded and projected back).
void snapToPixels(cGUIQDMovieNode* node, PureString name, Qd::Fp::Camera& camera, Qd::s32 width, Qd::s32 height)
{
    auto* t = dynamic_cast<Qd::Fp::Transformable*>(node ? node->FindModelNode(name) : nullptr);
    if (!t || width <= 0 || height <= 0)
        return;
    Qd::Matrix_float world = t->getWorldMatrix();
    Qd::Point3_float p = camera.projectWorldPoint(world.m[3][0], world.m[3][1], world.m[3][2]);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return;
    // The range -1 to 1 is mapped to pixels, rounded there and mapped back below. With a width of
    // 1280, x = 0.1001 lies at 704.064, becomes 704 and returns as 0.1; p.z is passed back
    // unrounded so the depth is kept.
    float px = std::round((p.x + 1.0f) * 0.5f * static_cast<float>(width));
    float py = std::round((p.y + 1.0f) * 0.5f * static_cast<float>(height));
    Qd::Point3_float back = camera.unprojectToWorld(px / static_cast<float>(width) * 2.0f - 1.0f,
                                                    py / static_cast<float>(height) * 2.0f - 1.0f, p.z);
    world.m[3][0] = back.x;
    world.m[3][1] = back.y;
    world.m[3][2] = back.z;
    t->setWorldMatrix(world);
}

void restartFirstClip(cGUIQDMovieNodeOwner& owner)
{
    cGUIAnimClipPlayer* p = owner.GetClipPlayer();
    if (!p || !p->animation)
        return;
    p->SetClip(0);
    p->Play();
}

} // namespace

cMETROScreenLayerHandler::Services& cMETROScreenLayerHandler::services()
{
    static Services s;
    return s;
}

cMETROScreenLayerHandler::cMETROScreenLayerHandler() = default;

cMETROScreenLayerHandler::~cMETROScreenLayerHandler()
{
    // The dispatcher and the skin hook were both given this object's address and must forget it
    // before it is gone.
    if (keyboard.dispatcher)
        keyboard.dispatcher->RemoveHandler(&keyboard);
    if (Services& s = services(); s.subscribeSkinChanged)
        s.subscribeSkinChanged(this, false);
}

void cMETROScreenLayerHandler::Subscribe(bool busy, bool signedIn)
{
    // Old connections are dropped first, so a repeated call does not connect twice and
    // Subscribe(false, false) serves as a plain disconnect. Without a sign-in manager all three
    // stay disconnected.
    m_busyBegan.Disconnect();
    m_busyEnded.Disconnect();
    m_signedIn.Disconnect();
    SigninManager* m = SigninManager::Instance();
    if (!m)
        return;
    if (busy) {
        m_busyBegan.Connect(m->first);
        m_busyEnded.Connect(m->third);
    }
    if (signedIn)
        m_signedIn.Connect(m->second);
}

cClassRTIBase* cMETROScreenLayerHandler::GetStaticClassRTI() { return &g_metroRti; }
cClassRTIBase* cMETROScreenLayerHandler::GetClassRTI() const { return &g_metroRti; }

// Both spots are references into the layer, so a screen claims or frees one by assigning through
// them; layer must be set before either is called.
const void*& cMETROScreenLayerHandler::MenuSpot() { return layer->menuSpot; }
const void*& cMETROScreenLayerHandler::InfoPaneSpot() { return layer->infoPaneSpot; }

void cMETROScreenLayerHandler::BindMovie(cGUIQDMovie* m)
{
    movie = m;
    if (!m) {
        for (cGUIQDMovieNodeOwner* o : {&background, &logoAnim, &moveAnim, &panels, &progressAnim})
            o->Unbind();
        return;
    }
    background.BindPath(m, text("Root.Background"));
    logoAnim.BindPath(m, text("Root.Background.LogoAnim"));
    moveAnim.BindPath(m, text("Root.Background.MoveAnim"));
    panels.BindPath(m, text("Root.Background.Panels"));
    progressAnim.BindPath(m, text("Root.Background.ProgressAnim"));
    for (cBasicGUIComponent* c : {static_cast<cBasicGUIComponent*>(m_titleText),
                                  static_cast<cBasicGUIComponent*>(m_subTitleText),
                                  static_cast<cBasicGUIComponent*>(m_backButton)})
        if (c)
            c->AttachMovie(m);
}

void cMETROScreenLayerHandler::Load(Qd::TextureLoadEvents*, cGUIResourceSet&)
{
    // The title, subtitle and back button join the layer's group once; the
    // screens activate them (none activates with the group).
    if (!group || group->FindComponent(kTitleId))
        return;
    cGUIQDMovie* m = movie.Get();
    m_titleText = new cDynamicTextComponent(group, m, text("Root.Background.Title"), kTitleId);
    m_subTitleText = new cDynamicTextComponent(group, m, text("Root.Background.SubTitle"), kSubTitleId);
    m_backButton = new cMETROBackButton(group, m, text("Root.Background.BackButton"), kBackButtonId);
    for (GUI::cGUIComponent* c : {static_cast<GUI::cGUIComponent*>(m_titleText),
                                  static_cast<GUI::cGUIComponent*>(m_subTitleText),
                                  static_cast<GUI::cGUIComponent*>(m_backButton)})
        c->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
}

void cMETROScreenLayerHandler::Start()
{
    if (group)
        group->SetEventTarget(this, &cMETROScreenLayerHandler::GroupEvent);
    targetPhase = currentPhase = 0.0f;
    seeking = 0;
    speed = -kPhaseSpeed;
    hold = 0;
    Services& s = services();
    if (s.subscribeSkinChanged) {
        // Unsubscribing first keeps a single subscription when Start runs again.
        s.subscribeSkinChanged(this, false);
        s.subscribeSkinChanged(this, true);
    }
}

void cMETROScreenLayerHandler::OnSkinChanged()
{
    if (panels.node)
        panels.Show();
}

void cMETROScreenLayerHandler::OnShow(Qd::s32)
{
    if (active)
        return;
    active = 1;
    if (GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder())
        if (GUI::cGUIFocusableKeyboardEventDispatcher* d = holder->GetKeyboardDispatcher())
            if (keyboard.dispatcher != d)
                d->AddHandler(&keyboard);
    const Qd::Ucs2& empty = emptyText();
    for (cDynamicTextComponent* t : {m_titleText, m_subTitleText})
        if (t)
            t->SetTextNow(empty);
    // The remembered title is cleared together with the shown text. SetTitle compares against
    // m_title, and if it kept the old value, setting the same title again would leave the text
    // empty.
    m_title = Qd::Ucs2();
    m_titleShown = false;
    if (m_backButton)
        m_backButton->Stop();
    // Cleared to match the stopped button; otherwise ShowBackButton would return early and the
    // button would stay off.
    m_backShown = false;
    OnDisplayChanged();
    restartFirstClip(logoAnim);
    currentPhase = targetPhase;
    seeking = 0;
    ApplyPhase();
    if (busyCount > 0)
        restartFirstClip(progressAnim);
    Subscribe(true, layer && !layer->PauseMenu);
    // A sign-in still running counts as busy at once.
    if (SigninManager* m = SigninManager::Instance()) {
        auto* process = dynamic_cast<PlatformLib::Process*>(m->SignedInState());
        if (process && process->GetState() != PlatformLib::Process::StateFinished &&
            process->GetState() != PlatformLib::Process::StateStopped)
            OnBusyBegin();
    }
}

void cMETROScreenLayerHandler::OnLeave(Qd::s32)
{
    // Once the events are disconnected no end event lowers the count, so it is zeroed here.
    Subscribe(false, false);
    busyCount = 0;
    if (keyboard.dispatcher)
        keyboard.dispatcher->RemoveHandler(&keyboard);
    currentPhase = targetPhase;
    seeking = 0;
    active = 0;
}

void cMETROScreenLayerHandler::Stop()
{
    if (keyboard.dispatcher)
        keyboard.dispatcher->RemoveHandler(&keyboard);
    if (Services& s = services(); s.subscribeSkinChanged)
        s.subscribeSkinChanged(this, false);
    // The busy notifications go; the resume offer stays until deactivation.
    m_busyBegan.Disconnect();
    m_busyEnded.Disconnect();
    currentPhase = targetPhase;
    seeking = 0;
    active = 0;
}

void cMETROScreenLayerHandler::SetBackgroundPhase(float phase)
{
    if (!std::isfinite(phase))
        return;
    // The direction comes from the unwrapped value against the old target, so it must be set
    // before targetPhase changes. From 0.5, a phase of 1.2 gives forward speed and a target of
    // 0.2.
    speed = phase < targetPhase ? -kPhaseSpeed : kPhaseSpeed;
    targetPhase = wrapInto(phase, -1.0f, 1.0f);
    currentPhase = targetPhase;
    ApplyPhase();
}

void cMETROScreenLayerHandler::ApplyPhase()
{
    cGUIAnimClipPlayer* player = moveAnim.GetClipPlayer();
    if (!player || !player->animation)
        return;
    // The phase may be negative or drift past 1, so it is wrapped to a share of the clip. With a
    // start of 2 and a duration of 4, phase -0.25 becomes 0.75 and the time 5.
    float p = wrapInto(currentPhase, 0.0f, 1.0f);
    player->playback.setTime(player->startTime + p * player->Duration());
}

void cMETROScreenLayerHandler::Update(float dt)
{
    if (seeking) {
        // A seek moves by 0.3 per unit of dt and snaps once it is closer than 0.005, since its
        // steps rarely land on the target exactly. hold does not stop a seek.
        if (std::fabs(targetPhase - currentPhase) < 0.005f) {
            seeking = 0;
            currentPhase = targetPhase;
        } else {
            currentPhase += (targetPhase > currentPhase ? 0.3f : -0.3f) * dt;
        }
        ApplyPhase();
    } else if (!hold) {
        // speed is the step for a dt of 1/60. targetPhase follows along, so that the places that
        // copy it into currentPhase, such as OnLeave, cause no jump.
        currentPhase += dt * speed * 60.0f;
        targetPhase = currentPhase;
        ApplyPhase();
    }
}

void cMETROScreenLayerHandler::SetTitle(const Qd::Ucs2& title)
{
    // An equal title skips SetText yet still reaches the activation below. Lengths are compared
    // first, and memcmp runs on non-empty text with its size in bytes, two per character.
    bool differs = title.length != m_title.length ||
                   (title.length > 0 && std::memcmp(title.data, m_title.data, sizeof(Qd::u16) * static_cast<size_t>(title.length)));
    if (differs) {
        m_title = title;
        if (m_titleText)
            m_titleText->SetText(title);
    }
    m_titleShown = true;
    if (m_titleText && !m_titleText->IsActive())
        m_titleText->Activate();
}

void cMETROScreenLayerHandler::ClearTitle()
{
    m_title = Qd::Ucs2();
    m_titleShown = false;
    if (m_titleText) {
        m_titleText->SetTextNow(emptyText());
        if (m_titleText->IsActive())
            m_titleText->Deactivate();
    }
}

void cMETROScreenLayerHandler::ShowBackButton()
{
    // Several callers may ask for the button, IsReadyToEnter and HideButtonLayer among them, so a
    // repeated request is dropped here.
    if (m_backShown)
        return;
    m_backShown = true;
    if (group && group->FindComponent(kBackButtonId))
        group->ActivateComponent(kBackButtonId);
}

void cMETROScreenLayerHandler::HideBackButton()
{
    if (!m_backShown)
        return;
    m_backShown = false;
    if (group && group->FindComponent(kBackButtonId))
        group->DeactivateComponent(kBackButtonId);
}

void cMETROScreenLayerHandler::OnBusyBegin()
{
    // Busy periods nest, and the animation starts with the first. After two begins, one end leaves
    // the count at 1 and the animation running; the second end brings it to 0, which stops and
    // rewinds the clip.
    if (busyCount == 0 && movie)
        restartFirstClip(progressAnim);
    ++busyCount;
}

void cMETROScreenLayerHandler::OnBusyEnd()
{
    --busyCount;
    if (busyCount <= 0 && movie) {
        if (cGUIAnimClipPlayer* p = progressAnim.GetClipPlayer(); p && p->animation) {
            p->Stop();
            p->playback.setTime(p->startTime);
        }
    }
}

bool cMETROScreenLayerHandler::IsBusyAnimating() const
{
    cGUIAnimClipPlayer* p = progressAnim.GetClipPlayer();
    return p && p->IsPlaying();
}

cDelayedActivationScreen* cMETROScreenLayerHandler::ActiveDelayedScreen() const
{
    GUI::cGUIScreen* screen = layer ? layer->CurrentScreen() : nullptr;
    // A screen outside its active phase gives null, so BackAction and OnDisplayChanged do not
    // touch it.
    if (!screen || !screen->IsActivePhase())
        return nullptr;
    return dynamic_cast<cDelayedActivationScreen*>(screen->handler);
}

bool cMETROScreenLayerHandler::BackAction()
{
    if (cDelayedActivationScreen* s = ActiveDelayedScreen()) {
        ++backActions;
        s->GoBack();
    }
    // The key counts as handled even if no screen was active to go back, while backActions counts
    // just the steps given to a screen.
    return true;
}

bool cMETROScreenLayerHandler::HandleKey(const GUI::sGUIKeyEvent& event)
{
    if (event.kind != GUI::sGUIKeyEvent::Press)
        return false;
    if (event.key != GUI::kGUIKeyBack && event.key != GUI::kGUIKeyBackButton)
        return false;
    Services& s = services();
    // While a flow loads or the layer turns, false is returned and the key stays unhandled.
    if ((s.flowLoading && s.flowLoading()) || !layer || layer->orientationState != cTEVScreenLayer::OrientationIdle)
        return false;
    return BackAction();
}

// Callback of the layer's group, installed by Start with this handler as target, which is what the
// cast relies on. An event of kind 0 from the back button leads to the same action as the back
// key; it is also dropped when the layer has neither a current nor a transitioning screen.
void cMETROScreenLayerHandler::GroupEvent(void* target, Qd::s32 kind, Qd::s32 id)
{
    auto* self = static_cast<cMETROScreenLayerHandler*>(target);
    if (kind != 0 || id != kBackButtonId)
        return;
    Services& s = services();
    if ((s.flowLoading && s.flowLoading()) || !self->layer ||
        self->layer->orientationState != cTEVScreenLayer::OrientationIdle)
        return;
    if (!self->layer->CurrentScreen() && self->layer->Transitioning().empty())
        return;
    self->BackAction();
}

void cMETROScreenLayerHandler::OnDisplayChanged()
{
    if (movie && background.node) {
        GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
        Qd::Fp::Camera* camera = layer ? layer->GUICamera() : nullptr;
        if (holder && camera) {
            for (const char* name : {"dummy_resolution_top", "dummy_resolution_bottom"})
                snapToPixels(background.node, text(name), *camera, holder->GetDisplayWidth(),
                             holder->GetDisplayHeight());
        }
    }
    if (cDelayedActivationScreen* s = ActiveDelayedScreen())
        s->Refresh();
}

void cMETROScreenLayerHandler::ResumeSavedTable()
{
    Services& s = services();
    if (!s.savedTableId)
        return;
    Qd::s32 tableId = s.savedTableId();
    // A negative id means there is no table to resume, while 0 is accepted; nothing starts while a
    // flow is already loading.
    if (tableId < 0 || (s.flowLoading && s.flowLoading()))
        return;
    menuResumeSavedTable(this, tableId);
}

// Builds a screen from a struct entry whose Handler is either a struct, read as a configured
// object, or the name of a class to create. Both movie names must be present as text, even if they
// are equal. A refused entry adds no screen.
void cMETROScreenLayerHandler::CreateScreen(const Qd::ConfigMember& entry, cGUIConfigReader& reader)
{
    const Qd::ConfigStruct* st = entry.value.structValue();
    const Qd::ConfigValue* h = st ? st->find(text("Handler")) : nullptr;
    const Qd::ConfigValue* landscapeName = st ? st->find(text("Movie")) : nullptr;
    const Qd::ConfigValue* portraitName = st ? st->find(text("MovieP")) : nullptr;
    if (!h || !landscapeName || !portraitName || !landscapeName->isText() || !portraitName->isText()) {
        reader.Refuse("a screen entry needs Handler, Movie and MovieP", entry.name.view());
        return;
    }
    cRTIObjectRef created;
    if (h->isStruct()) {
        created = reader.CreateObjectFromValue(*h, entry.name.view());
    } else if (h->isText()) {
        // Only a class configuration creates (not a name for is-a tests).
        cClassRTIBase* rti = cClassRTIBase::FindClass(h->text());
        if (rti && !dynamic_cast<tAbstractClassRTI*>(rti) && rti->IsA(GUI::cGUIScreenHandler::GetStaticClassRTI()))
            created = rti->Create();
    }
    // The class is tested again for the struct form, which has not been checked so far; the
    // static_cast below relies on it.
    if (created.IsNull() || !created.IsA(GUI::cGUIScreenHandler::GetStaticClassRTI())) {
        // A rejected object is handed to the reader to be destroyed, as no screen will own it.
        if (!created.IsNull())
            reader.DestroyAfterRead(created);
        reader.Refuse("a screen entry's Handler is not a screen handler class", entry.name.view());
        return;
    }
    auto* handler = static_cast<GUI::cGUIScreenHandler*>(created.object);
    layer->screens.push_back(
        new cOrientedScreen(entry.name.view(), handler, landscapeName->text(), portraitName->text(), layer));
}
