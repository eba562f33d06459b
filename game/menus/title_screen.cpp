/*
 * Runs a five-stage title sequence on one movie animation and waits for a press once the last
 * stage loops. OnActivated picks the first stage, UpdateActive moves on when the running clip has
 * ended, and StartStage plays the clip, logo sample or music of the new stage. Pad, pointer and
 * keyboard input meet in Press; a press in the loop sets a state that the next UpdateActive turns
 * into the change of screen. OnPostRender chooses the prompt from the stage and the connected pads
 * and refreshes the camera. The animation is reached through the node that BindNodes binds, and a
 * missing player counts as a clip that has ended.
 */
#include "game/menus/title_screen.h"

#include "engine/scene/camera.h"
#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "game/menus/signin_helper.h"
#include "game/menus/sound_set.h"
#include "gui/components/label.h"
#include "gui/framework/clip_player.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/param_holder.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/text_literal.h"
#include "platform/system_service.h"

#include <cmath>
#include <cstring>

using Qd::PureString;

namespace {

using GUI::text;

void registerTitle(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    cTitleScreen::RegisterProperties(rti);
}
tClassRTI g_titleRti("cTitleScreen", registerTitle, rtiCreate<cTitleScreen>, rtiDestroy<cTitleScreen>);

// Shows or hides a scene node the way the movie's own nodes do.
void setShown(Qd::Fp::Space* node, bool shown)
{
    // A transformable node is switched through its own show and hide, any other node through its
    // visible flag; a null node is ignored.
    if (auto* t = dynamic_cast<Qd::Fp::Transformable*>(node)) {
        if (shown)
            t->show();
        else
            t->hide();
    } else if (node) {
        node->setVisible(shown);
    }
}

// OnPostRender hides all of these before it shows one, so a new plane must be listed here or it
// would stay visible after its turn.
const char* const kPlanes[6] = {"press_eng", "press_fr", "press_ger", "press_ita", "press_jap", "press_spa"};

} // namespace

cClassRTIBase* cTitleScreen::GetStaticClassRTI() { return &g_titleRti; }
cClassRTIBase* cTitleScreen::GetClassRTI() const { return &g_titleRti; }

void cTitleScreen::RegisterProperties(tClassRTI& rti)
{
    rti.AddProperty(new tSimpleRTIProperty<cTitleScreen, bool>("UsePlanes", &cTitleScreen::UsePlanes));
}

// One flag shared by all title screens and returned by reference, so that OnActivated can clear it
// for the rest of the run.
bool& cTitleScreen::IntroPending()
{
    static bool pending = true;
    return pending;
}

cTitleScreen::cTitleScreen() { cameraWorld = Qd::Matrix_float::identity(); }

cTitleScreen::~cTitleScreen()
{
    StopLogoVoice();
    animNode.Unbind();
}

// Stage 1 has no clip and gives null, as does a stage outside 0 to 4. Callers must not build a
// string from that null.
const char* cTitleScreen::StageClip(Qd::s32 stage)
{
    static const char* const clips[5] = {"xbla", nullptr, "orv", "kvl2", "loop"};
    return stage >= 0 && stage < 5 ? clips[stage] : nullptr;
}

const char* cTitleScreen::StageSample(Qd::s32 stage)
{
    if (stage == 2)
        return "orv_logo";
    if (stage == 3)
        return "kvl2_logo";
    return nullptr;
}

// Lowers A to Z and compares only the start of the code, so regional forms match too: "fr-CA"
// becomes "fr-ca" and gives "fr", "es-MX" gives "spa". An empty, null or unlisted language gives
// "eng". The results are literals, so the pointer can be kept.
const char* cTitleScreen::LanguageSuffix(PureString language)
{
    std::string l(language.data ? language.data : "", static_cast<size_t>(language.length > 0 ? language.length : 0));
    for (char& c : l)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    auto starts = [&](const char* p) { return l.compare(0, std::strlen(p), p) == 0; };
    if (starts("fr"))
        return "fr";
    if (starts("es") || starts("spa"))
        return "spa";
    if (starts("de") || starts("ger"))
        return "ger";
    if (starts("it"))
        return "ita";
    return "eng";
}

void cTitleScreen::Load(Qd::TextureLoadEvents*)
{
    // Without a movie or group the labels stay null, which is why every later use tests them.
    cGUIQDMovie* m = CurrentMovie();
    if (!m || !group)
        return;
    // The prompt labels show and stop on their own, not with the group.
    const cBlinkingLabelComponent::sBlink blink{0.3f, 1.0f, 0.7f};
    labels[0] = new cBlinkingLabelComponent(group, m, text("Root.Text"), 0, blink);
    labels[0]->flags &= ~static_cast<Qd::u32>(GUI::cGUIComponent::ActivateWithGroup);
    // With planes there is no second label; the language plane takes its place. UsePlanes must
    // therefore have its final value before Load.
    if (!UsePlanes) {
        labels[1] = new cBlinkingLabelComponent(group, m, text("Root.TextC"), 1, blink);
        labels[1]->flags &= ~static_cast<Qd::u32>(GUI::cGUIComponent::ActivateWithGroup);
    }
}

void cTitleScreen::Start() { cDelayedActivationScreen::Start(); }

void cTitleScreen::BindNodes()
{
    cGUIQDMovie* m = CurrentMovie();
    if (m)
        animNode.BindPath(m, text("Root.Anim"));
    else
        animNode.Unbind();
    if (m && !animNode.GetClipPlayer())
        guiLog("menus: the title screen's movie has no animation \"Root.Anim\"");
    if (m)
        connectingNode.BindPath(m, text("Root.Connecting"));
    else
        connectingNode.Unbind();
    // A newly bound node is taken to be visible. Starting from true makes ShowConnecting hide it
    // unless a sign-in is running, in which case there is nothing to change.
    connectingShown = true;
    ShowConnecting();
}

void cTitleScreen::ShowConnecting()
{
    // The window opens before the sign-in has ended: the title says so.
    PlatformLib::SteamSystem* system = PlatformLib::SteamSystem::Existing();
    // No system object counts as not connecting. The node is touched only when the answer changes,
    // since this runs after every render.
    const bool shown = system && system->Connecting();
    if (shown == connectingShown)
        return;
    connectingShown = shown;
    if (shown)
        connectingNode.Show();
    else
        connectingNode.Hide();
}

bool cTitleScreen::AnimationPlaying() const
{
    cGUIAnimClipPlayer* p = animNode.GetClipPlayer();
    return p && p->IsPlaying();
}

void cTitleScreen::StopLogoVoice()
{
    // The logo's voice stops with the title (unless another sound took it).
    if (logoVoice >= 0)
        guiSoundSet().StopVoice(logoSlot, guiSoundSet().SampleId(logoVoice));
    // Clearing both makes a second call harmless; activation, leaving, a stage change and the
    // destructor may each call this.
    logoVoice = -1;
    logoSlot = -1;
}

// Starts what belongs to the current stage. With restore the clip goes on from the time OnLeave
// stored.
void cTitleScreen::StartStage(bool restore)
{
    // Stage 1 has nothing to play. Returning here keeps its null clip name out of the lookup and
    // the log text below; the player stays ended, so the next update goes on to stage 2.
    if (stage == 1)
        return;
    cGUIAnimClipPlayer* p = animNode.GetClipPlayer();
    if (p && p->animation) {
        Qd::s32 clip = qdFindAnimationClip(*p->animation, text(StageClip(stage)));
        if (clip >= 0) {
            p->SetClip(clip);
            // Only the last stage loops. A looping intro clip would never end, and UpdateActive
            // would never leave its stage.
            p->SetLoop(stage == kLoopStage);
            p->Play();
        } else {
            guiLog(std::string("menus: the title animation has no clip ") + StageClip(stage));
            // Stopping the player lets the sequence pass over a missing clip instead of waiting on
            // the one before it.
            p->Stop();
        }
    }
    StopLogoVoice();
    if (const char* sample = StageSample(stage)) {
        Qd::s32 entry = cGUISoundSet::EntryNamed(text(sample));
        menuPlaySound(entry);
        logoVoice = entry;
        // Read straight after the sample starts, because a later sound would change the last
        // voice.
        logoSlot = guiSoundSet().LastVoice();
    }
    if (stage == kLoopStage) {
        // Allowed as well as started: the main menu restarts it each time
        // it ends, so it loops for as long as the menus show.
        guiSoundSet().musicWanted = 1;
        guiSoundSet().PlayMusic();
    }
    // Comes after the clip has been chosen and started, so the stored time applies to the clip of
    // this stage.
    if (restore && p)
        p->playback.setTime(resumeTime);
}

void cTitleScreen::OnActivated()
{
    StopLogoVoice();
    UpdateCamera();
    // A resume keeps stage and state from before the screen was left. Any other entry starts over:
    // at stage 0 the first time in the run, at the loop from then on. The flag is read before it
    // is cleared.
    if (enterParameter != kResumeParameter) {
        state = StatePlaying;
        stage = IntroPending() ? 0 : kLoopStage;
        IntroPending() = false;
    }
    if (cGUIAnimClipPlayer* p = animNode.GetClipPlayer()) {
        // The player is reset here because StartStage sets the loop flag again only when it finds
        // a clip for the stage.
        p->playback.setTime(0.0f);
        p->SetLoop(false);
    }
    // Both prompts start out stopped; OnPostRender starts the right one once the loop stage is
    // reached.
    if (labels[0])
        labels[0]->Stop();
    if (!UsePlanes && labels[1])
        labels[1]->Stop();
    if (UsePlanes) {
        GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
        // The language is read again on each activation, so a change made in between shows on
        // return.
        language = LanguageSuffix(h ? h->GetLanguage() : text("en-us"));
    }
    StartStage(enterParameter == kResumeParameter);
    // An entry straight into the loop also passes through StateLoopStarted, so presses count only
    // after an update. A resumed loop that was already waiting takes them at once.
    if (stage == kLoopStage && state == StatePlaying)
        state = StateLoopStarted;
    GUI::guiInstance().Input().SetActivePad(-1);
}

// Moves at most one stage per update. With no animation player the stages run 0, 1, 2, 3, 4 in
// four updates.
void cTitleScreen::UpdateActive(float)
{
    UpdateCamera();
    switch (state) {
    case StatePlaying:
        if (AnimationPlaying())
            break;
        if (stage < kLoopStage) {
            ++stage;
            StartStage(false);
        }
        // Tested after the step above, so the update that starts the loop also leaves
        // StatePlaying: from stage 3, stage becomes 4 and state StateLoopStarted together.
        if (stage >= kLoopStage)
            state = StateLoopStarted;
        break;
    case StateLoopStarted:
        // This one update in between keeps a press meant for the last logo from also counting as
        // the press on the prompt.
        state = StateWaiting;
        break;
    case StatePressed:
        if (collection)
            collection->ShowScreen(text("CollectionScreen"), 2, 0);
        // Back to waiting, so that a return by resume can take a new press.
        state = StateWaiting;
        break;
    default:
        break;
    }
}

// What a press does depends on the stage: in the loop it leaves the title, in stage 3 it ends the
// logo, and in stages 0 to 2 it does nothing.
void cTitleScreen::Press()
{
    if (state == StateLoopStarted)
        return;
    if (stage == kLoopStage) {
        // The screen changes only at the next update; a second press before that must not start
        // the sign-in helper again.
        if (state == StatePressed)
            return;
        state = StatePressed;
        menuStartSigninHelper();
        menuPlaySound(cGUISoundSet::Press);
    } else if (stage == kSkippableStage) {
        if (cGUIAnimClipPlayer* p = animNode.GetClipPlayer())
            p->Stop();
        menuPlaySound(cGUISoundSet::Navigate);
    }
}

bool cTitleScreen::HandleKey(const GUI::sGUIKeyEvent& event)
{
    if (event.kind != GUI::sGUIKeyEvent::Press)
        return false;
    if (event.key == GUI::kGUIKeyAccept) {
        Press();
        // Accept is consumed even when Press ignored it.
        return true;
    }
    // Back can skip the last logo as well, but false is still returned, so the key is not reported
    // as handled.
    if (event.key == GUI::kGUIKeyBack && stage == kSkippableStage && state == StatePlaying) {
        if (cGUIAnimClipPlayer* p = animNode.GetClipPlayer())
            p->Stop();
        menuPlaySound(cGUISoundSet::Navigate);
    }
    return false;
}

void cTitleScreen::HandleDrag(const GUI::sGUIDragEvent& event)
{
    // A finished drag counts like a tap. An event that another handler has claimed is left alone,
    // and this one claims it in turn so that one touch acts once.
    if ((event.kind != GUI::sGUIDragEvent::Tap && event.kind != GUI::sGUIDragEvent::DragEnded) ||
        (event.flags & GUI::sGUIDragEvent::Claimed))
        return;
    Press();
    event.flags |= GUI::sGUIDragEvent::Claimed;
}

bool cTitleScreen::HandleKeyboardKey(const GUI::sGUIKeyEvent& key)
{
    // Repeats of a held key are left out here and go to the base class like the other keys.
    if (key.key == GUI::kGUIKeyboardA && key.kind != GUI::sGUIKeyEvent::Held) {
        Press();
        return true;
    }
    return cDelayedActivationScreen::HandleKeyboardKey(key);
}

void cTitleScreen::OnLeave(Qd::s32 parameter)
{
    // When the title will be resumed, the clip time is kept for StartStage and the voice may play
    // on; otherwise the voice ends with the screen.
    if (parameter == kResumeParameter) {
        if (cGUIAnimClipPlayer* p = animNode.GetClipPlayer())
            resumeTime = p->Time();
    } else {
        StopLogoVoice();
    }
    cDelayedActivationScreen::OnLeave(parameter);
}

bool cTitleScreen::AnyPadConnected() const { return GUI::guiInstance().Input().IsPadConnected(); }

void cTitleScreen::OnRender() {}

void cTitleScreen::OnPostRender()
{
    Qd::Fp::Model* model = animNode.GetModel();
    if (!model) {
        // Without a model on the animation node, the movie root's model is searched for the
        // planes.
        if (cGUIQDMovie* m = CurrentMovie(); m && m->Root())
            model = m->Root()->GetModel();
    }
    // Everything is hidden first and the choice made anew, so a pad that comes or goes, or a new
    // language, leaves no old plane behind.
    shownPlane.clear();
    bool planesPresent = true;
    for (const char* name : kPlanes) {
        Qd::Fp::Space* s = model ? model->findNode(text(name)) : nullptr;
        if (s)
            setShown(s, false);
        else
            planesPresent = false;
    }
    if (!planesPresent && UsePlanes)
        guiLog("menus: the title model lacks a \"press_\" plane; the prompt plane stays hidden");
    if (stage == kLoopStage) {
        // With a pad connected, the first label stops and the language plane or second label
        // shows. Without one, only the first label blinks.
        if (AnyPadConnected()) {
            if (labels[0])
                labels[0]->Stop();
            if (UsePlanes) {
                std::string name = std::string("press_") + language;
                if (Qd::Fp::Space* s = model ? model->findNode(PureString(name.data(), static_cast<Qd::s32>(name.size()))) : nullptr) {
                    setShown(s, true);
                    shownPlane = name;
                }
            } else if (labels[1] && !labels[1]->IsActive()) {
                labels[1]->Activate();
            }
        } else {
            if (labels[0] && !labels[0]->IsActive())
                labels[0]->Activate();
            if (!UsePlanes && labels[1])
                labels[1]->Stop();
        }
    }
    ShowConnecting();
    UpdateCamera();
}

// Copies the model's camera into the public camera fields, turned to the screen's orientation.
// cameraValid tells whether the last copy worked; after a failure the other fields keep their old
// values.
void cTitleScreen::UpdateCamera()
{
    cGUIQDMovie* m = CurrentMovie();
    cGUIQDMovieNode* root = m ? m->Root() : nullptr;
    Qd::Fp::Space* node = root ? root->FindModelNode(text("cam_up")) : nullptr;
    auto* camera = dynamic_cast<Qd::Fp::PerspectiveCamera*>(node);
    if (!camera) {
        if (root && !cameraMissingLogged)
            guiLog("menus: the title model has no perspective camera \"cam_up\"");
        // Logs a missing camera once rather than every frame. A movie without a root clears the
        // flag, so the next root can be reported again.
        cameraMissingLogged = root != nullptr;
        cameraValid = false;
        return;
    }
    Qd::Matrix_float world = camera->getWorldMatrix();
    const Qd::Fp::PerspectiveFrustum& lens = camera->getPerspectiveFrustum();
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    GUI::cGUIOrientation o = h ? h->GetOrientation() : GUI::cGUIOrientation{};
    // The sum of both quarter turns is brought into 0 to 3, negative sums too: 3 + 2 gives 1, and
    // -1 gives 3.
    Qd::s32 turn = ((o.display + o.user) % 4 + 4) % 4;
    float width = h ? static_cast<float>(h->GetDisplayWidth()) : 1.0f;
    float height = h ? static_cast<float>(h->GetDisplayHeight()) : 1.0f;
    // A missing parameter holder or a height of 0 gives aspect 1 instead of a division by zero.
    float aspect = height > 0.0f ? width / height : 1.0f;
    Qd::Matrix_float turned;
    turned.makeRotationZ(static_cast<float>(turn) * 1.5707963f);
    cameraWorld.multiply(turned, world);
    if (turn % 2 == 1) {
        float nodeAspect = lens.aspect > 0.0f ? lens.aspect : 1.0f;
        // On a quarter turn the view angle is converted to the other screen axis through the lens
        // aspect. For a fov of 0.8 and an aspect of 16:9, tan(0.4) is about 0.423, divided by
        // 1.778 about 0.238, which gives a fov of about 0.467. An aspect of 1 leaves the angle
        // unchanged.
        cameraFov = 2.0f * std::atan(std::tan(lens.fov / 2.0f) / nodeAspect);
    } else {
        cameraFov = lens.fov;
    }
    // The aspect comes from the display, not from the lens, whose own aspect serves only the
    // conversion above.
    cameraAspect = aspect;
    cameraNear = lens.near;
    cameraFar = lens.far;
    cameraValid = true;
}
