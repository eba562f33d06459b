/*
 * Flies a menu panel between a backdrop dummy and the screen centre, running a transform animation
 * and the panel's own "Anim" clip side by side. BindNodes has to resolve the movie nodes first.
 * OnEnter then only arms a small state machine, which IsReadyToEnter steps through a delay, the
 * start of the flight and the wait for its end. OnLeave starts the flight back and UpdateLeave
 * polls it until both animation and clip are done.
 */
#include "game/menus/panel_screen.h"

#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "game/menus/sound_set.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"

#include <cmath>

using Qd::PureString;

namespace {

void registerPanel(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    cMETROPanelScreen::RegisterProperties(rti);
}
tClassRTI g_panelRti("cMETROPanelScreen", registerPanel, rtiCreate<cMETROPanelScreen>, rtiDestroy<cMETROPanelScreen>);

// The world transform of a scene node of the owner's model; null when the
// model or the node is missing.
const Qd::Matrix_float* worldOf(const cGUIQDMovieNodeOwner& owner, PureString name)
{
    Qd::Fp::Model* model = owner.GetModel();
    Qd::Fp::Space* node = model ? model->findNode(name) : nullptr;
    return node ? &node->getWorldMatrix() : nullptr;
}

} // namespace

cMETROPanelScreen::cMETROPanelScreen() { LockInfoPaneSpot = true; }

cMETROPanelScreen::~cMETROPanelScreen()
{
    // The animation was attached to panelNode by address, so it lets go before that node is
    // unbound.
    fly.Detach();
    rightMenuNode.Unbind();
    rootNode.Unbind();
    panelNode.Unbind();
    animNode.Unbind();
}

cClassRTIBase* cMETROPanelScreen::GetStaticClassRTI() { return &g_panelRti; }
cClassRTIBase* cMETROPanelScreen::GetClassRTI() const { return &g_panelRti; }

void cMETROPanelScreen::RegisterProperties(tClassRTI& rti)
{
    using S = cMETROPanelScreen;
    rti.AddProperty(new tSimpleRTIProperty<S, bool>("UseBigPanel", &S::UseBigPanel));
    rti.AddProperty(new tManualRTIProperty<S, PureString>("DummyName", &S::SetDummyName));
    rti.AddProperty(new tManualRTIProperty<S, PureString>("NodeName", &S::SetNodeName));
}

void cMETROPanelScreen::BindNodes()
{
    cGUIQDMovie* m = CurrentMovie();
    if (!m) {
        // Without a movie all four owners are emptied, so none keeps a node of an earlier movie.
        for (cGUIQDMovieNodeOwner* o : {&animNode, &panelNode, &rootNode, &rightMenuNode})
            o->Unbind();
        return;
    }
    panelNode.BindPath(m, nodeName.View());
    rootNode.BindPath(m, Qd::qdStringFromText("Root"));
    rightMenuNode.BindPath(m, Qd::qdStringFromText("Root.RightMenu"));
    cGUIQDMovieNode* anim = panelNode.node ? panelNode.FindChild(Qd::qdStringFromText("Anim")) : nullptr;
    if (anim)
        animNode.Bind(m, anim);
    else
        animNode.Unbind();
    if (!panelNode.node)
        guiLog("menus: a panel screen's NodeName finds no node: " + std::string(nodeName.text, static_cast<size_t>(nodeName.length)));
    else if (!anim)
        guiLog("menus: a panel screen's panel has no \"Anim\" child");
    // Once bound, the panel stays hidden until the EntryStart step of IsReadyToEnter shows it.
    if (panelNode.node) {
        panelNode.Hide();
        panelNode.node->flags |= cGUIQDMovieNode::kConfigHidden;
    }
}

float cMETROPanelScreen::PlayClip(const char* name)
{
    cGUIAnimClipPlayer* p = animNode.GetClipPlayer();
    if (!p || !p->animation)
        return 0.0f;
    Qd::s32 clip = qdFindAnimationClip(*p->animation, Qd::qdStringFromText(name));
    if (clip < 0) {
        guiLog(std::string("menus: a panel's \"Anim\" has no clip ") + name);
        return 0.0f;
    }
    p->SetClip(clip);
    p->Play();
    // The absolute value keeps the duration positive for a clip that runs backwards: 2.0 to 0.5
    // gives 1.5.
    return std::fabs(p->endTime - p->startTime);
}

void cMETROPanelScreen::HidePanelContent()
{
    // The "Anim" node keeps running: only what the panel shows is hidden.
    panelNode.HideChildren();
    animNode.Show();
}

bool cMETROPanelScreen::ClipPlaying() const
{
    // A panel without a clip player counts as not playing, so it can't hold up entering or
    // leaving.
    cGUIAnimClipPlayer* p = animNode.GetClipPlayer();
    return p && p->IsPlaying();
}

bool cMETROPanelScreen::StartTransform(Qd::Matrix_float& out)
{
    const Qd::Matrix_float* c = worldOf(rootNode, Qd::qdStringFromText("dummy_panels_center"));
    const Qd::Matrix_float* d = worldOf(rightMenuNode, dummyName.View());
    if (!c || !d) {
        guiLog(std::string("menus: a panel screen misses its scene node ") +
               (!c ? "dummy_panels_center" : std::string(dummyName.text, static_cast<size_t>(dummyName.length))) +
               "; the panel flies from the centre");
        out = Qd::Matrix_float::identity();
        return false;
    }
    // The dummy's transform is expressed in the centre's frame, where identity is the centre
    // itself. With plain translations, a centre at x = 10 and a dummy at x = 25 give a start
    // shifted by 15.
    Qd::Matrix_float inverse;
    c->invert(inverse);
    qdMatrixMultiply(out, inverse, *d);
    return true;
}

void cMETROPanelScreen::OnEnter(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnEnter(parameter);
    // A resumed screen skips the delay and leaves keptParameter as it was.
    if (parameter == kResumeParameter) {
        entryState = EntryStart;
        return;
    }
    keptParameter = parameter;
    entryDelay = kEntryDelay;
    entryState = EntryWaiting;
}

bool cMETROPanelScreen::IsReadyToEnter(float dt)
{
    if (entryState == EntryWaiting) {
        // The step that uses up the delay falls through and starts the flight in the same call:
        // with 0.15 and a dt of 0.0625, that is the third call.
        entryDelay -= dt;
        if (entryDelay > 0.0f)
            return false;
        entryState = EntryStart;
    }
    if (entryState == EntryStart) {
        cGUIQDMovie* m = CurrentMovie();
        if (m && !m->active)
            m->Activate();
        // The result can be ignored: on failure the start is identity, the same as the end.
        StartTransform(fly.start);
        fly.end = Qd::Matrix_float::identity();
        fly.Attach(panelNode.node ? &panelNode : nullptr);
        panelNode.Show();
        HidePanelContent();
        float duration = PlayClip(UseBigPanel ? "def_to_large" : "def_to_small");
        // The speed is the inverse of the clip's duration, so both end together: a 0.5 second clip
        // gives 2.0. Without a clip, 1000 ends the flight almost at once.
        fly.Play(duration > 0.0f ? 1.0f / duration : 1000.0f, 0.0f, 1.0f, true);
        entryState = EntryAnimating;
        return false;
    }
    fly.Update(dt);
    // The base class is asked only after the flight and the clip have both finished.
    if (!FlyFinished() || ClipPlaying() || !cDelayedActivationScreen::IsReadyToEnter(dt))
        return false;
    HidePanelContent();
    return true;
}

void cMETROPanelScreen::OnLeave(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnLeave(parameter);
    keptParameter = parameter;
    if (group)
        group->Deactivate();
    HidePanelContent();
    float duration = PlayClip(UseBigPanel ? "large_to_def" : "small_to_def");
    // Negative speed and swapped ends run the same path backwards; fly.start still holds the
    // transform computed on entering.
    fly.Play(duration > 0.0f ? -1.0f / duration : -1000.0f, 1.0f, 0.0f, true);
}

bool cMETROPanelScreen::UpdateLeave(float dt)
{
    fly.Update(dt);
    if (!FlyFinished() || ClipPlaying())
        return false;
    keptParameter = -1;
    return true;
}

void cMETROPanelScreen::GoBack()
{
    // A depth below 2 means there is no earlier screen to return to, so nothing happens and no
    // sound plays.
    if (!collection || collection->HistoryDepth() < 2)
        return;
    collection->Back(1, keptParameter);
    menuPlaySound(cGUISoundSet::Failed);
}
