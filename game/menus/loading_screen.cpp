/*
 * Shows a picture, animations and rotating tips while a flow object waits for the flow loader.
 * SetPendingFlow gives the screen ownership of the flow; activation shuffles the tips, starts the
 * opening clips and sets the table's picture. Each active update then moves the tips on and calls
 * TryHandOver, which passes the flow on once the loader is free and the skin is current or has
 * been waited for long enough. Access to the loader and the picture goes through the function
 * table of menuLoadingHandOver.
 */
#include "game/menus/loading_screen.h"

#include "game/flow/flow_loader.h"
#include "engine/core/random.h"
#include "game/menus/skin.h"
#include "gui/components/label.h"
#include "gui/framework/clip_player.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_literal.h"
#include "table/catalogue/table_catalogue.h"

#include <cstdio>

using Qd::PureString;

namespace {

using GUI::text;

void registerLoading(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
}
tClassRTI g_loadingRti("cLoadingScreen", registerLoading, rtiCreate<cLoadingScreen>, rtiDestroy<cLoadingScreen>);

// Both tests are needed: an idle loader may still have a flow pending.
bool loaderFree()
{
    Qd::FlowLoader& loader = Qd::qdFlowLoader();
    return !loader.pending() && loader.state() == Qd::FlowLoader::Idle;
}

void loaderStart(Qd::FlowObject* flow) { Qd::qdFlowLoader().start(flow); }

// Writes the path just when the table is installed, and releases the catalogue entry either way
// once it has been read.
bool installedPicture(Qd::s32 tableId, std::string& path)
{
    cTableInfoBase* e = tableCatalogFindById(tableId);
    if (!e)
        return false;
    bool installed = e->IsInstalled();
    if (installed)
        path = e->GetRootPath() + "meta/loading.qdt";
    tableInfoRelease(e);
    return installed;
}

// Returns false without a log entry when there is no player or animation, so callers need not
// check their nodes first; a missing clip name is logged.
bool playClip(cGUIQDMovieNodeOwner& owner, const char* name, bool loop)
{
    cGUIAnimClipPlayer* p = owner.GetClipPlayer();
    if (!p || !p->animation)
        return false;
    Qd::s32 clip = qdFindAnimationClip(*p->animation, text(name));
    if (clip < 0) {
        guiLog(std::string("menus: a loading-screen animation has no clip ") + name);
        return false;
    }
    p->SetClip(clip);
    p->SetLoop(loop);
    p->Play();
    return true;
}

// A node without a player counts as not playing, so a movie lacking an animation cannot hold up
// UpdateEnter.
bool playing(const cGUIQDMovieNodeOwner& owner)
{
    cGUIAnimClipPlayer* p = owner.GetClipPlayer();
    return p && p->IsPlaying();
}

// The kind is checked before the cast, so an unbound node or one of another kind gives null.
cGUIQDPlaneNode* planeOf(const cGUIQDMovieNodeOwner& o)
{
    return o.node && o.node->kind == cGUIQDMovieNode::kPlaneKind ? static_cast<cGUIQDPlaneNode*>(o.node) : nullptr;
}

} // namespace

// Returned by reference, so its functions can be replaced, or set to null, which the callers check
// for.
cLoadingHandOver& menuLoadingHandOver()
{
    static cLoadingHandOver h{&loaderFree, &loaderStart, &installedPicture};
    return h;
}

cClassRTIBase* cLoadingScreen::GetStaticClassRTI() { return &g_loadingRti; }
cClassRTIBase* cLoadingScreen::GetClassRTI() const { return &g_loadingRti; }

cLoadingScreen::~cLoadingScreen()
{
    // The plane was given the address of the picture member, so it must let go before that member
    // is destroyed.
    if (cGUIQDPlaneNode* p = planeOf(logo); p && pictureBound)
        p->ResetTexture(true);
    // A flow not yet handed over still belongs to the screen.
    if (pending) {
        if (cMenuFlowServices& f = menuFlowServices(); f.destroyFlow)
            f.destroyFlow(pending);
        pending = nullptr;
    }
    modelAnim.Unbind();
    logo.Unbind();
    loadingAnim.Unbind();
}

void cLoadingScreen::SetPendingFlow(Qd::FlowObject* flow)
{
    // Setting the same flow again must not destroy it, hence the comparison.
    if (pending && pending != flow) {
        guiLog("menus: the loading screen drops the flow object it had not started yet");
        if (cMenuFlowServices& f = menuFlowServices(); f.destroyFlow)
            f.destroyFlow(pending);
    }
    pending = flow;
    skinWait = 0.0f;
    skinWaitLogged = false;
}

void cLoadingScreen::Load(Qd::TextureLoadEvents*)
{
    cGUIQDMovie* m = CurrentMovie();
    if (!m || !group)
        return;
    tipText = new cDynamicTextComponent(group, m, text("Root.TipText"), 0);
    loadingLabel = new cBlinkingLabelComponent(group, m, text("Root.Loading"), 1, cBlinkingLabelComponent::sBlink{0.5f, 1.0f, 2.0f});
}

// Also runs without a movie, and then unbinds so that no owner keeps a node of the former one.
// Missing nodes are logged and tolerated, since the helpers above accept them.
void cLoadingScreen::BindNodes()
{
    cGUIQDMovie* m = CurrentMovie();
    if (!m) {
        modelAnim.Unbind();
        logo.Unbind();
        loadingAnim.Unbind();
        return;
    }
    modelAnim.BindPath(m, text("Root.Model.Anim"));
    logo.BindPath(m, text("Root.Model.Logo"));
    loadingAnim.BindPath(m, text("Root.LoadingAnim"));
    if (!modelAnim.IsBound() || !logo.IsBound() || !loadingAnim.IsBound())
        guiLog("menus: the loading screen's movie lacks one of Root.Model.Anim, Root.Model.Logo, Root.LoadingAnim");
}

// One count for all loading screens, beside the per-screen handedOver.
Qd::s32& cLoadingScreen::HandOvers()
{
    static Qd::s32 n = 0;
    return n;
}

// Returns a number from 0 to n, with n included. The shifts fill the bits below the highest one of
// n, and draws above n are thrown away, which avoids the bias of a remainder. For n = 4 the mask
// is 7, so 5, 6 and 7 are drawn again.
Qd::s32 cLoadingScreen::RandomIndex(Qd::s32 n)
{
    if (n <= 0)
        return 0;
    // The four shifts below fill at most 16 bits, so a larger n would get a mask with holes.
    if (n > 0xFFFF)
        n = 0xFFFF;
    Qd::u32 m = static_cast<Qd::u32>(n);
    m |= m >> 1;
    m |= m >> 2;
    m |= m >> 4;
    m |= m >> 8;
    for (;;) {
        Qd::qdRandomSeed = Qd::qdLcgStep(Qd::qdRandomSeed);
        Qd::u32 candidate = (Qd::qdRandomSeed >> 16) & m;
        if (candidate <= static_cast<Qd::u32>(n))
            return static_cast<Qd::s32>(candidate);
    }
}

std::string cLoadingScreen::TipId(Qd::s32 number)
{
    char id[16];
    std::snprintf(id, sizeof id, "LOAD_TIP_%02d", static_cast<int>(number));
    return id;
}

// Draws without repeats: for a draw of 1 from 0, 1, 2, 3, 4 it stores tip 2 and closes the gap,
// leaving 0, 2, 3, 4. The last draw has one number left, so RandomIndex gets 0.
void cLoadingScreen::ShuffleTips()
{
    Qd::s32 list[kTips] = {0, 1, 2, 3, 4};
    Qd::s32 left = kTips;
    tipCount = 0;
    while (left > 0) {
        Qd::s32 r = RandomIndex(left - 1);
        tipOrder[tipCount++] = list[r] + 1;
        for (Qd::s32 i = r; i + 1 < left; ++i)
            list[i] = list[i + 1];
        --left;
    }
    nextTip = 0;
    // Zero makes the next active update show a tip at once.
    tipCountdown = 0;
}

void cLoadingScreen::OnActivated()
{
    ShuffleTips();
    playClip(modelAnim, "in", false);
    playClip(loadingAnim, "in", false);
    cGUIQDPlaneNode* plane = planeOf(logo);
    std::string path;
    cLoadingHandOver& h = menuLoadingHandOver();
    if (plane && h.loadingPicture && h.loadingPicture(guiCurrentTableId, path)) {
        // Read at once: the screen is already shown, past its load pass (a
        // named entry would wait for a pass that does not come).
        picture.Load(PureString(path.data(), static_cast<Qd::s32>(path.size())), true);
        picture.Acquire();
        plane->SetTexture(&picture);
        // Tells the destructor that the plane still points at the picture.
        pictureBound = true;
    } else if (plane) {
        // Without this the plane could keep the picture of an earlier activation.
        plane->ResetTexture(true);
        pictureBound = false;
    }
}

bool cLoadingScreen::UpdateEnter(float) { return !playing(modelAnim) && !playing(loadingAnim); }

// Returns true just on the call that starts the flow. A busy loader ends the call before the skin
// wait is counted, so that time does not use up the limit.
bool cLoadingScreen::TryHandOver(float dt)
{
    if (!pending)
        return false;
    cLoadingHandOver& h = menuLoadingHandOver();
    if (!h.loaderFree || !h.start || !h.loaderFree())
        return false;
    if (!guiIsSkinCurrent()) {
        // A flow with no table of its own (the main menu) or a skin that
        // never arrives holds the hand-over back only so long.
        skinWait += dt;
        if (skinWait < kSkinWaitLimit)
            return false;
        if (!skinWaitLogged) {
            guiLog("menus: the loading screen stops waiting for the skin of table " +
                   std::to_string(guiRequestedSkinTable()) + " and starts the flow");
            skinWaitLogged = true;
        }
    }
    Qd::FlowObject* flow = pending;
    // Ownership passes to the loader here. Clearing the pointer before the start keeps
    // SetPendingFlow or the destructor from destroying a flow already given away.
    pending = nullptr;
    ++handedOver;
    ++HandOvers();
    h.start(flow);
    return true;
}

void cLoadingScreen::UpdateActive(float dt)
{
    // Counted in updates, not seconds. With a value of 3 it falls to 2, then 1, and the third
    // update changes the tip, so each stays for exactly kTipUpdates updates.
    if (tipCountdown > 1) {
        --tipCountdown;
    } else if (tipCount > 0) {
        tipCountdown = kTipUpdates;
        if (tipText) {
            std::string id = TipId(tipOrder[nextTip]);
            tipText->SetShortText(PureString(id.data(), static_cast<Qd::s32>(id.size())));
        }
        // Wraps to the first tip in the same shuffled order; the branch condition keeps tipCount
        // from being zero here.
        nextTip = (nextTip + 1) % tipCount;
    }
    // Picks up when the opening clip ends; the looping clip then keeps playing, so this does not
    // restart it.
    if (loadingAnim.IsBound() && !playing(loadingAnim))
        playClip(loadingAnim, "loop", true);
    TryHandOver(dt);
}

void cLoadingScreen::OnStop()
{
    cGUIQDMovie* m = CurrentMovie();
    // Rewinds the animation while the movie is still active, before the base class stops the
    // screen.
    if (m && m->active)
        if (cGUIAnimClipPlayer* p = loadingAnim.GetClipPlayer())
            p->playback.setTime(0.0f);
    cDelayedActivationScreen::OnStop();
}
