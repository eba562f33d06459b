/*
 * Runs the row of info panes beside the menu screens: a layer that opens and closes as a whole,
 * and panes in it that unfold one at a time. Requests change the layer's state, and Update carries
 * them out once the screen layer's infoPaneSpot is free and no orientation change is pending.
 * Touches, keys and directional navigation end in SelectPane, which closes the old pane and opens
 * the new one. The panes share the layer's animatingPane, so one finishes folding up before the
 * next unfolds. UpdateTable passes the current table to each pane while the layer is up.
 */
#include "game/menus/info_pane.h"

#include "engine/material/effect_material.h"
#include "engine/scene/space.h"
#include "game/meta/friends_boards.h"
#include "game/menus/go_online.h"
#include "game/menus/skin.h"
#include "game/menus/sound_set.h"
#include "gui/components/chooser.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/screen.h"
#include "gui/framework/text_literal.h"
#include "table/catalogue/table_catalogue.h"

#include <algorithm>
#include <cstring>

using Qd::PureString;
using Qd::s32;

namespace {

using GUI::text;

// The hooks are plain functions without an argument, so they reach the layer through this pointer.
// Start sets it, and Shutdown clears it together with the hooks.
cMETROInfoPaneLayer* g_instance = nullptr;

void hideHook()
{
    if (g_instance)
        g_instance->RequestClose();
}
void reshowHook()
{
    // A layer that is open, opening or already waiting to open is left alone, because RequestOpen
    // would tear its panes down and start over.
    if (g_instance && (g_instance->state == cMETROInfoPaneLayer::Closed || g_instance->state == cMETROInfoPaneLayer::Closing))
        g_instance->RequestOpen();
}

tAbstractClassRTI g_paneRti("cMETROInfoPane");

void registerLayer(tClassRTI& rti)
{
    cTEVGUILayer::RegisterGameLayer(rti);
    using L = cMETROInfoPaneLayer;
    // With this flag off the layer uses Movie; with it on, ChooseOrientationMovie picks between
    // LandscapeMovie and PortraitMovie.
    rti.AddProperty(new tSimpleRTIProperty<L, bool>("SupportOrientationChange", &L::SupportOrientationChange));
    rti.AddProperty(new tManualRTIProperty<L, Qd::String>("LandscapeMovie", &L::SetLandscapeMovie));
    rti.AddProperty(new tManualRTIProperty<L, Qd::String>("PortraitMovie", &L::SetPortraitMovie));
    rti.AddProperty(new tManualRTIProperty<L, Qd::String>("Movie", &L::SetMovie));
}
GUI::tGUILayerClassRTI g_layerRti("cMETROInfoPaneLayer", &registerLayer, rtiCreate<cMETROInfoPaneLayer>,
                                  rtiDestroy<cMETROInfoPaneLayer>);

// The "%n" arguments of a text, in order; a "%n" past them stays.
std::u16string formatArgs(const Qd::Ucs2& source, const std::u16string* args, s32 count)
{
    std::u16string out;
    s32 next = 0;
    for (s32 i = 0; i < source.length; ++i) {
        const Qd::u16 c = source.data[i];
        // With the single argument "3", the text "%n of %n" becomes "3 of %n": the second marker
        // finds no argument left and is copied as it stands.
        if (c == u'%' && i + 1 < source.length && source.data[i + 1] == u'n' && next < count) {
            out += args[next++];
            ++i;
            continue;
        }
        out += static_cast<char16_t>(c);
    }
    return out;
}

} // namespace

bool infoPaneOnlineFlag() { return appOnlineAvailable() && !friendsCurrentPlayer().onlineRestricted; }

s32 infoPaneCatalogueIndex(s32 id)
{
    if (id < 0)
        return -1;
    return tableInfoListIndexOf(tableCatalog().entries, id);
}

std::u16string infoPaneFormat(const char* textId, const std::u16string* args, s32 count)
{
    // The count is held to 0 to 3, so a fourth argument is not used; args must hold at least as
    // many strings as the clamped count.
    return formatArgs(guiLookUpText(text(textId)), args, std::clamp(count, 0, 3));
}

// ---- The pane.

cClassRTIBase* cMETROInfoPane::GetStaticClassRTI() { return &g_paneRti; }
cClassRTIBase* cMETROInfoPane::GetClassRTI() const { return &g_paneRti; }

void cMETROInfoPane::RegisterPaneRTI(tClassRTI& rti)
{
    rti.AddParent(&g_paneRti);
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cClassRTIBase::AddInterface(&rti, {GUI::cGUITouchInputHandler::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           // The untyped pointer addresses the object's
                                           // cGUIScreenHandler part, so it goes back to that type
                                           // before the step down to the pane. The touch interface
                                           // is a member of the pane, not a base, hence the
                                           // returned address of touchNode.
                                           auto* p = static_cast<cMETROInfoPane*>(static_cast<GUI::cGUIScreenHandler*>(o));
                                           return cRTIObjectRef{static_cast<GUI::cGUITouchInputHandler*>(&p->touchNode),
                                                                GUI::cGUITouchInputHandler::GetStaticClassRTI()};
                                       }});
    cClassRTIBase::AddInterface(&rti, {cTEVAutoNavInterfaceBase::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           auto* p = static_cast<cMETROInfoPane*>(static_cast<GUI::cGUIScreenHandler*>(o));
                                           return cRTIObjectRef{static_cast<cTEVAutoNavInterfaceBase*>(&p->autoNav),
                                                                cTEVAutoNavInterfaceBase::GetStaticClassRTI()};
                                       }});
}

// The navigation node has no controller until the layer's Start links it to the layer's own
// navigation.
cMETROInfoPane::cMETROInfoPane() { navNode.controller = nullptr; }

cMETROInfoPane::~cMETROInfoPane()
{
    // A stale animatingPane would do more than dangle: the other panes compare it with themselves
    // in UpdateOpen and would wait for good.
    if (layer && layer->animatingPane == this)
        layer->animatingPane = nullptr;
    if (layer && layer->selected == this)
        layer->selected = nullptr;
    content.Unbind();
    selection.Unbind();
    iconArea.Unbind();
    focusAnim.Unbind();
}

bool cMETROInfoPane::IsMovieActive() const
{
    cGUIQDMovie* m = CurrentMovie();
    return m && m->active;
}

void cMETROInfoPane::OnEnter(s32) { OnSetup(); }

void cMETROInfoPane::OnSetup()
{
    BindNodes();
    tableIndex = -1;
}

// The content starts hidden and is shown by OnOpened once the focus clip has ended. A movie
// without Root.Content is logged but tolerated, as the later uses test the binding.
void cMETROInfoPane::BindNodes()
{
    cGUIQDMovie* m = CurrentMovie();
    focusAnim.BindPath(m, text("Root.FocusAnim"));
    iconArea.BindPath(m, text("Root.IconArea"));
    selection.BindPath(m, text("Root.Selection"));
    content.BindPath(m, text("Root.Content"));
    if (m && !content.IsBound())
        guiLog("menus: an info pane's movie has no Root.Content: " + m->FileName());
    if (content.node) {
        content.node->flags |= cGUIQDMovieNode::kConfigHidden;
        content.Hide();
    }
    // The highlight shows while the pane is open.
    if (selection.node) {
        selection.node->flags |= cGUIQDMovieNode::kConfigHidden;
        if (!open)
            selection.Hide();
    }
}

bool cMETROInfoPane::UpdateLeave(float)
{
    // Leaving closed the pane at once: nothing plays out.
    return !group || !group->IsActiveOrBusy();
}

void cMETROInfoPane::OnLeft()
{
    // Settling first ends a running clip or fade. For an open pane this can also make it the
    // layer's animatingPane, which is why the release below has to come after it.
    ApplyOpenState();
    if (open) {
        if (layer && layer->animatingPane == this)
            layer->animatingPane = nullptr;
        progress = 0.0f;
        SetContentAlpha(0.0f);
        open = 0;
        OnClosed();
    }
    touchNode.enabled = 0;
}

void cMETROInfoPane::OnOpened()
{
    if (content.IsBound())
        content.Show();
}

void cMETROInfoPane::OnClosed()
{
    if (content.IsBound())
        content.Hide();
}

void cMETROInfoPane::OnFocusGained()
{
    focused = 1;
}

void cMETROInfoPane::OnFocusLost()
{
    focused = 0;
}

// Clip 0 unfolds the pane and clip 1 folds it, each call naming the other as the clip to switch
// from. Without a clip player nothing plays, FocusClipPlaying is false, and UpdateOpen moves on at
// its next call.
void cMETROInfoPane::PlayFocusClip(s32 to, s32 from)
{
    cGUIAnimClipPlayer* p = focusAnim.GetClipPlayer();
    if (!p)
        return;
    p->SwitchClip(to, from);
    p->Play();
}

bool cMETROInfoPane::FocusClipPlaying() const
{
    cGUIAnimClipPlayer* p = focusAnim.GetClipPlayer();
    return p && p->IsPlaying();
}

void cMETROInfoPane::Open()
{
    if (open)
        return;
    // Opening is just noted here. UpdateOpen starts the clip later, when no other pane holds the
    // layer's animatingPane.
    open = 1;
    animState = WaitingToOpen;
    if (selection.IsBound()) {
        if (cGUIAnimClipPlayer* p = selection.GetClipPlayer())
            p->Rewind();
        selection.Show();
    }
}

void cMETROInfoPane::Close()
{
    if (!open)
        return;
    open = 0;
    // A pane that is still waiting has started no clip, so it needs none to close. One closed
    // during Opening with progress 0 goes below zero on the first Shrinking step and so passes
    // straight to the folding clip.
    animState = animState == WaitingToOpen ? Idle : Shrinking;
    if (selection.IsBound()) {
        if (cGUIAnimClipPlayer* p = selection.GetClipPlayer())
            p->Rewind();
        selection.Hide();
    }
}

// Advances the pane one step per call. Opening runs WaitingToOpen, Opening, Growing, Idle, and
// closing runs Shrinking, Closing, Idle: the frame unfolds before the content fades in, and the
// content fades out before the frame folds.
void cMETROInfoPane::UpdateOpen()
{
    switch (animState) {
    case WaitingToOpen:
        if (layer) {
            // animatingPane works as a turn that one pane holds. It is kept after the fade-in
            // ends, for as long as the pane is open, and given back when the folding clip is over,
            // so a newly selected pane waits here for the old one.
            if (!layer->animatingPane)
                layer->animatingPane = this;
            if (layer->animatingPane != this)
                return;
        }
        PlayFocusClip(0, 1);
        animState = Opening;
        break;
    case Opening:
        if (FocusClipPlaying())
            return;
        OnOpened();
        // The fade goes on from the current progress, which need not be 0 if the pane was reopened
        // while it was shrinking.
        SetContentAlpha(progress);
        animState = Growing;
        break;
    case Growing:
        // The step is per call and not scaled by time, so the length of the fade depends on how
        // often UpdateOpen runs. Reaching exactly 1 is not enough to finish; one more step
        // overshoots and is clamped.
        progress += kAlphaStep;
        if (progress > 1.0f) {
            progress = 1.0f;
            animState = Idle;
        }
        SetContentAlpha(progress);
        break;
    case Shrinking:
        progress -= kAlphaStep;
        if (progress < 0.0f) {
            progress = 0.0f;
            SetContentAlpha(0.0f);
            PlayFocusClip(1, 0);
            OnClosed();
            animState = Closing;
        } else {
            SetContentAlpha(progress);
        }
        break;
    case Closing:
        // The turn is handed on after the clip has ended; giving it up earlier would let the next
        // pane unfold over this one.
        if (FocusClipPlaying())
            return;
        animState = Idle;
        if (layer && layer->animatingPane == this)
            layer->animatingPane = nullptr;
        break;
    default:
        break;
    }
}

void cMETROInfoPane::ApplyOpenState()
{
    // Nothing to do when the pane is idle and its progress agrees with open. An idle pane marked
    // open at progress 0.4 still falls through and is brought to 1.
    if (animState == Idle && !(open && progress < 1.0f) && !(!open && progress > 0.0f))
        return;
    cGUIAnimClipPlayer* p = focusAnim.GetClipPlayer();
    // The clip is stopped and then put at its end, clip 0 for open and clip 1 for closed, so the
    // pane takes its final shape without playing.
    if (p)
        p->Stop();
    if (open) {
        if (p)
            p->FinishClip(0);
        OnOpened();
        progress = 1.0f;
        SetContentAlpha(1.0f);
        // The turn is taken if it is free, but not pulled away from another pane that is still
        // folding.
        if (layer && !layer->animatingPane)
            layer->animatingPane = this;
    } else {
        if (p)
            p->FinishClip(1);
        progress = 0.0f;
        SetContentAlpha(0.0f);
        OnClosed();
        if (layer && layer->animatingPane == this)
            layer->animatingPane = nullptr;
    }
    animState = Idle;
}

void cMETROInfoPane::OnDrag(const GUI::sGUIDragEvent& e)
{
    // The claim flag can be written through the const event, and it keeps one tap from acting on
    // two handlers.
    if (e.flags & GUI::sGUIDragEvent::Claimed)
        return;
    if (e.kind != GUI::sGUIDragEvent::Tap && e.kind != GUI::sGUIDragEvent::DragEnded)
        return;
    const s32 captured = touchNode.capturedTouch;
    // An event with touchId -1 passes if this pane has captured any touch; one with an id must
    // match. With touch 2 captured, ids -1 and 2 pass and 3 does not; with nothing captured (-1),
    // both -1 and 3 are turned away.
    if (e.touchId == -1 ? captured == -1 : e.touchId != captured)
        return;
    e.flags |= GUI::sGUIDragEvent::Claimed;
    menuPlaySound(cGUISoundSet::Navigate);
    if (layer)
        layer->SelectPane(this);
}

bool cMETROInfoPane::HitTest(const GUI::sGUITouchEvent& e)
{
    // The test needs the ray in the event, so an event without one misses, as does a pane whose
    // movie has no Root.IconArea.
    if (!(e.flags & GUI::sGUITouchEvent::RayFilled) || !iconArea.IsBound())
        return false;
    Qd::Point3_float o(e.origin[0], e.origin[1], e.origin[2]);
    Qd::Point3_float d(e.direction[0], e.direction[1], e.direction[2]);
    return iconArea.RayHitDistance(o, d) < 1.5f;
}

void cMETROInfoPane::CollectTouchHandlers(GUI::cGUITouchHandlerList& list) { list.push_back(&touchNode); }

Qd::Fp::Transformable_MaxRectangle* cMETROInfoPane::AutoNavRectangle()
{
    // The kind is checked before the static_cast, since a node of another kind has no rectangle to
    // read. Callers have to expect null.
    if (!iconArea.IsBound() || iconArea.node->kind != cGUIQDMovieNode::kRectangleAreaKind)
        return nullptr;
    return static_cast<cGUIQDRectangleAreaNode*>(iconArea.node)->rectangle;
}

void cMETROInfoPane::cNavNode::OnFocusGained()
{
    if (pane->layer)
        pane->layer->SelectPane(pane);
}

void cMETROInfoPane::cNavNode::OnFocusLost()
{
    pane->Close();
    // If the pane still counts as open after Close, the node asks for the focus back, so that
    // focus and open pane stay together.
    if (pane->IsOpen())
        RequestFocus();
}

// ---- The layer.

// The selected pane's content lies over the screen beside it: it opens when
// the keys come to the panes (Tab) and closes when they go back.
void cMETROInfoPaneLayer::KeyboardOwner::OnFocusGained()
{
    if (layer && layer->selected)
        layer->SelectPane(layer->selected);
}

void cMETROInfoPaneLayer::KeyboardOwner::OnFocusLost()
{
    if (layer && layer->selected) {
        layer->selected->OnFocusLost();
        layer->selected->Close();
    }
}

cClassRTIBase* cMETROInfoPaneLayer::GetStaticClassRTI() { return &g_layerRti; }
cClassRTIBase* cMETROInfoPaneLayer::GetClassRTI() const { return &g_layerRti; }
cMETROInfoPaneLayer* cMETROInfoPaneLayer::Instance() { return g_instance; }

cMETROInfoPaneLayer::cMETROInfoPaneLayer() : keyboard(&keyboardOwner) { keyboardOwner.layer = this; }

cMETROInfoPaneLayer::~cMETROInfoPaneLayer()
{
    Shutdown();
    if (g_instance == this) {
        g_instance = nullptr;
        menuScreenServices().hideInfoPane = nullptr;
        menuScreenServices().reshowInfoPane = nullptr;
    }
}

void cMETROInfoPaneLayer::SetLandscapeMovie(Qd::String name) { landscape = new cGUIQDMovie(name.view()); }
void cMETROInfoPaneLayer::SetPortraitMovie(Qd::String name) { portrait = new cGUIQDMovie(name.view()); }
void cMETROInfoPaneLayer::SetMovie(Qd::String name) { single = new cGUIQDMovie(name.view()); }

void cMETROInfoPaneLayer::ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader)
{
    const PureString name = member.name.view();
    // The length is compared first, which keeps memcmp inside the name and rules out longer names
    // that merely begin with "Screens".
    if (name.length != 7 || std::memcmp(name.data, "Screens", 7) != 0) {
        reader.Refuse("an info-pane layer takes no member of that name", name);
        return;
    }
    if (!member.value.isArray()) {
        reader.Refuse("an info-pane layer's Screens is not a list", name);
        return;
    }
    const Qd::ConfigValue* e = member.value.elements();
    // The result is not looked at: an entry that is refused does not stop the ones after it from
    // being added.
    for (s32 i = 0; i < member.value.count(); ++i)
        AddScreenFromConfig(e[i], reader);
}

bool cMETROInfoPaneLayer::AddScreenFromConfig(const Qd::ConfigValue& value, cGUIConfigReader& reader)
{
    const Qd::ConfigStruct* st = value.structValue();
    const Qd::ConfigValue* h = st ? st->find(text("Handler")) : nullptr;
    const Qd::ConfigValue* movie = st ? st->find(text("Movie")) : nullptr;
    if (!h || !movie || !movie->isText()) {
        reader.Refuse("an info pane needs Handler and Movie", text("Screens"));
        return false;
    }
    // The limit is tested before the handler is created, so this refusal leaves no object to
    // destroy.
    if (PaneCount() >= kMaxPanes) {
        reader.Refuse("an info-pane layer holds at most 16 panes", text("Screens"));
        return false;
    }
    cRTIObjectRef created;
    if (h->isStruct()) {
        created = reader.CreateObjectFromValue(*h, text("Handler"));
    } else if (h->isText()) {
        cClassRTIBase* rti = cClassRTIBase::FindClass(h->text());
        // A class registered as abstract, such as cMETROInfoPane itself, cannot be created. The
        // reference then stays null and the entry is refused below.
        if (rti && !dynamic_cast<tAbstractClassRTI*>(rti))
            created = rti->Create();
    }
    if (created.IsNull() || !created.IsA(cMETROInfoPane::GetStaticClassRTI())) {
        // An object of the wrong class does exist by now, so it is handed to the reader for
        // destruction instead of being dropped.
        if (!created.IsNull())
            reader.DestroyAfterRead(created);
        reader.Refuse("an info pane's Handler is not an info-pane class", text("Screens"));
        return false;
    }
    auto* pane = static_cast<cMETROInfoPane*>(static_cast<GUI::cGUIScreenHandler*>(created.object));
    CreatePaneScreen(pane, movie->text());
    return true;
}

void cMETROInfoPaneLayer::CreatePaneScreen(cMETROInfoPane* handler, PureString movie)
{
    handler->layer = this;
    // The layer owns the screens in this list; Shutdown stops and deletes them.
    panes.push_back(new GUI::cGUIScreen(text("InfoPane"), handler, movie, nullptr));
}

cMETROInfoPane* cMETROInfoPaneLayer::PaneAt(s32 index) const
{
    if (index < 0 || index >= PaneCount())
        return nullptr;
    return static_cast<cMETROInfoPane*>(panes[static_cast<size_t>(index)]->handler);
}

void cMETROInfoPaneLayer::SetMenuObject(cTEVMenuObject* menu) { m_menu = menu; }

// Without a menu object, or before the scene has a render list, the layer falls back on its own
// list. Load asks once and gives the result to the movies and panes, so SetMenuObject has to come
// before Load to have an effect there.
Qd::Fp::RenderList* cMETROInfoPaneLayer::RenderList()
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    GUI::cGUISceneContext* scene = m_menu && h ? h->GetGUIScene() : nullptr;
    return scene && scene->renderList ? scene->renderList : &m_ownList;
}

void cMETROInfoPaneLayer::Shutdown()
{
    // Other layers may be going too: the screen layer frees its own spots.
    claimed = nullptr;
    for (GUI::cGUIScreen* s : panes) {
        if (s->shown)
            s->Stop();
        delete s;
    }
    panes.clear();
    state = Closed;
    reopen = 0;
    selected = nullptr;
    animatingPane = nullptr;
    // This list holds pointers to touch nodes inside the panes, so it must not outlive the screens
    // deleted above.
    touchHandlers.clear();
    navigation.focusedNode = nullptr;
    if (keyboard.dispatcher)
        keyboard.dispatcher->RemoveHandler(&keyboard);
    anim.Unbind();
    // current is an alias of one of the other three. It comes first, and the active test then
    // skips the same movie when its own turn comes.
    for (cGUIQDMovieRef* m : {&current, &single, &landscape, &portrait})
        if (*m && (*m)->active)
            (*m)->Deactivate();
    current.Release();
    single.Release();
    landscape.Release();
    portrait.Release();
    // The hooks are cleared by the layer that installed them; if another layer has started since,
    // its hooks stay in place.
    if (g_instance == this) {
        g_instance = nullptr;
        menuScreenServices().hideInfoPane = nullptr;
        menuScreenServices().reshowInfoPane = nullptr;
    }
}

void cMETROInfoPaneLayer::Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& res)
{
    resources = &res;
    Qd::Fp::RenderList* list = RenderList();
    for (cGUIQDMovieRef* m : {&landscape, &portrait, &single})
        if (*m)
            (*m)->Load(list, &res);
    orientation = GUI::guiInstance().Orientation();
    if (!SupportOrientationChange)
        current = single.Get();
    ChooseOrientationMovie();
    if (!current)
        guiLog("menus: the info-pane layer has no movie");
    GUI::cGUISceneContext scene;
    scene.renderList = list;
    // Emptied first, so that loading again does not enter the panes' touch nodes twice.
    touchHandlers.clear();
    for (GUI::cGUIScreen* s : panes) {
        s->Load(loadEvents, res, &scene);
        if (s->handler)
            static_cast<cMETROInfoPane*>(s->handler)->AddTouchHandlers(touchHandlers);
    }
}

void cMETROInfoPaneLayer::FinishLoad(GUI::cGUIUploadContext* upload)
{
    for (GUI::cGUIScreen* s : panes)
        s->FinishLoad(upload);
}

void cMETROInfoPaneLayer::Start()
{
    // Starting leaves the layer closed; it opens after RequestOpen or Reopen and a following
    // Update.
    state = Closed;
    reopen = 0;
    keyboard.priority = 0;
    keyboard.handlerId = 0;
    // Navigation hands this pointer back untyped to FindNeighbourPane, which casts it to the layer
    // type.
    navigation.autoTarget = this;
    navigation.autoNavigation = &cMETROInfoPaneLayer::FindNeighbourPane;
    anim.BindPath(current.Get(), text("Root.Anim"));
    for (GUI::cGUIScreen* s : panes) {
        s->Start();
        auto* p = static_cast<cMETROInfoPane*>(s->handler);
        p->navNode.controller = &navigation;
    }
    g_instance = this;
    menuScreenServices().hideInfoPane = &hideHook;
    menuScreenServices().reshowInfoPane = &reshowHook;
}

GUI::cGUIScreenCollection* cMETROInfoPaneLayer::ScreensLayer() const
{
    GUI::cGUI& gui = GUI::guiInstance();
    GUI::cGUIScreenCollection* found = nullptr;
    if (GUI::cGUILayer* l = gui.FindLayer(text("Screens"))) {
        found = dynamic_cast<GUI::cGUIScreenCollection*>(l);
        // The reference that came with FindLayer is given back at once, so the returned layer is
        // not owned by the caller.
        l->Release();
    }
    if (found)
        return found;
    // The menus name their screen layer after the menu: the one that shows
    // the screens (the last screen collection) holds the spot.
    for (GUI::cGUILayer* l : gui.Layers())
        if (auto* c = dynamic_cast<GUI::cGUIScreenCollection*>(l))
            found = c;
    return found;
}

GUI::cGUIFocusableKeyboardEventDispatcher* cMETROInfoPaneLayer::Dispatcher() const
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    return h ? h->GetKeyboardDispatcher() : nullptr;
}

void cMETROInfoPaneLayer::ReleaseSpotClaim()
{
    // The spot is cleared just when it still names this layer, so that a claim made by another
    // layer survives.
    if (claimed && claimed->infoPaneSpot == this)
        claimed->infoPaneSpot = nullptr;
    claimed = nullptr;
}

bool cMETROInfoPaneLayer::AnimPlaying() const
{
    // A clip on a movie that is not shown does not advance: nothing plays.
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    return p && p->IsPlaying() && current && current->active;
}

void cMETROInfoPaneLayer::PlayAnim(const char* name)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    if (!p || !p->animation)
        return;
    // The clip is looked up by name. A movie without the clip is logged and nothing plays, in
    // which case Update treats the move as finished at once.
    const s32 clip = qdFindAnimationClip(*p->animation, text(name));
    if (clip < 0) {
        guiLog(std::string("menus: the info-pane layer's Root.Anim has no clip ") + name);
        return;
    }
    const s32 other = qdFindAnimationClip(*p->animation, text(std::strcmp(name, "in") == 0 ? "out" : "in"));
    p->SwitchClip(clip, other);
    p->Play();
}

void cMETROInfoPaneLayer::Update(float dt)
{
    // This range test depends on the order of the state values: the panes are updated in Opening,
    // IsOpenState and Closing, and rest in Closed and OpenRequested.
    if (state >= Opening && state <= Closing) {
        GUI::guiUpdateTouchHandlers(touchHandlers, dt);
        for (GUI::cGUIScreen* s : panes)
            s->Update(dt);
    }
    switch (state) {
    case OpenRequested: {
        GUI::cGUIScreenCollection* screens = ScreensLayer();
        // The spot admits one holder. If another has it, the layer stays in OpenRequested and
        // tries again at each Update.
        if (screens && !screens->infoPaneSpot)
            screens->infoPaneSpot = this;
        if (screens && screens->infoPaneSpot == this)
            claimed = screens;
        // Without any screen collection there is no spot to wait for and the layer opens anyway.
        // During a pending orientation change it keeps its claim but holds back, so that OpenNow
        // picks the movie for the final orientation.
        if ((!screens || screens->infoPaneSpot == this) && !GUI::guiInstance().OrientationPending()) {
            OpenNow();
            state = Opening;
        }
        UpdateTable();
        break;
    }
    case Opening:
        if (!AnimPlaying())
            state = IsOpenState;
        UpdateTable();
        break;
    case IsOpenState:
        UpdateTable();
        break;
    case Closing:
        if (AnimPlaying()) {
            UpdateTable();
        } else {
            // CloseNow sets the state to Closed and frees the spot, so the reopen request has to
            // be applied after it. A reopened layer then claims the spot afresh at the next
            // Update.
            CloseNow();
            state = reopen ? OpenRequested : Closed;
            reopen = 0;
        }
        break;
    default:
        break;
    }
}

void cMETROInfoPaneLayer::PreRender()
{
    cGUIQDMovie* m = current.Get();
    if (!m || !m->active)
        return;
    // The movie advances here by the step time, not in Update, and its transforms are brought up
    // to date before the panes render.
    m->Update(GUI::guiInstance().StepTime());
    if (m->root)
        m->root->SyncTransforms();
    for (GUI::cGUIScreen* s : panes)
        s->Render();
}

void cMETROInfoPaneLayer::OpenNow()
{
    // The panes join the keyboard focus ring: Tab reaches them (the screen
    // beside them keeps the keys until then).
    if (GUI::cGUIFocusableKeyboardEventDispatcher* d = Dispatcher())
        if (keyboard.dispatcher != d)
            d->AddHandler(&keyboard);
    orientation = GUI::guiInstance().Orientation();
    // After a change of movie the old binding still points into the previous one, so Root.Anim is
    // bound again.
    if (ChooseOrientationMovie())
        anim.BindPath(current.Get(), text("Root.Anim"));
    cGUIQDMovie* m = current.Get();
    if (m && !m->active)
        m->Activate();
    if (!anim.IsBound())
        anim.BindPath(m, text("Root.Anim"));
    const s32 id = guiCurrentTableId;
    const s32 index = infoPaneCatalogueIndex(id);
    // A table missing from the catalogue does not replace one already shown; it is taken just when
    // no table has been set yet (-1).
    if (index >= 0 || tableId == -1) {
        tableId = id;
        tableIndex = index;
    }
    if (!selected)
        selected = PaneAt(0);
    // Entering comes before the selected pane is opened below, because a pane's OnEnter binds its
    // nodes and hides the content that ApplyOpenState may show.
    for (GUI::cGUIScreen* s : panes)
        if (!s->IsActivePhase() && !s->shown)
            s->Enter(0);
    navigation.active = 1;
    if (cMETROInfoPane* p = selected) {
        p->touchNode.enabled = 1;
        // The selected pane unfolds right away if the keys are already with the panes; otherwise
        // it stays folded and its icon waits for a touch or Tab.
        if (keyboard.IsFocused())
            p->Open();
        // Jumps to the final shape, so the pane does not play its own unfolding while the whole
        // layer is sliding through its "in" clip.
        if (p->IsMovieActive())
            p->ApplyOpenState();
        if (navigation.focusedNode && navigation.focusedNode != &p->navNode)
            navigation.focusedNode->OnFocusLost();
        navigation.focusedNode = &p->navNode;
        if (keyboard.IsFocused())
            p->OnFocusGained();
        else
            p->OnFocusLost();
    }
    for (GUI::cGUIScreen* s : panes)
        static_cast<cMETROInfoPane*>(s->handler)->touchNode.enabled = 1;
    if (cGUIAnimClipPlayer* p = anim.GetClipPlayer(); p && p->animation) {
        const s32 clip = qdFindAnimationClip(*p->animation, text("in"));
        if (clip >= 0) {
            p->SetClip(clip);
            p->Play();
        }
    }
    // An update of zero length applies the start of the clip without moving it on.
    if (m && m->active)
        m->Update(0.0f);
}

void cMETROInfoPaneLayer::CloseNow()
{
    for (GUI::cGUIScreen* s : panes) {
        if (!s->shown)
            continue;
        s->Leave(0);
        // A screen that is still shown after Leave is stopped outright, since the movie beneath it
        // is about to be deactivated.
        if (s->shown)
            s->Stop();
    }
    scratch = 0;
    state = Closed;
    navigation.active = 0;
    ReleaseSpotClaim();
    if (keyboard.dispatcher)
        keyboard.dispatcher->RemoveHandler(&keyboard);
    if (current && current->active)
        current->Deactivate();
}

void cMETROInfoPaneLayer::RequestClose()
{
    switch (state) {
    case Closed:
        return;
    case OpenRequested:
        ReleaseSpotClaim();
        state = Closed;
        return;
    default:
        break;
    }
    // Cleared even while already closing, so a close request cancels an earlier Reopen.
    reopen = 0;
    if (state == Closing)
        return;
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    // A clip that is still running is played backwards from where it stands, so closing halfway
    // through "in" does not jump to the start of "out".
    if (p && p->IsPlaying() && p->animation) {
        p->PlayClipReverse(p->clip);
    } else {
        PlayAnim("out");
    }
    state = Closing;
}

void cMETROInfoPaneLayer::Reopen()
{
    // Still waiting to open: dropping the claim is enough, because the next Update makes a new one
    // and goes on from there.
    if (state == OpenRequested) {
        ReleaseSpotClaim();
        return;
    }
    if (state != Closing) {
        PlayAnim("out");
        state = Closing;
    }
    // Update reads this when the "out" clip is over. If the movie is not active, AnimPlaying is
    // false and the next Update goes straight on to the new opening.
    reopen = 1;
}

void cMETROInfoPaneLayer::RequestOpen()
{
    // The panes are taken down at once, without an "out" clip, so that OpenNow can enter them anew
    // even when the layer was still closing. A spot claim already held is kept.
    for (GUI::cGUIScreen* s : panes) {
        if (!s->shown)
            continue;
        s->Leave(0);
        if (s->shown)
            s->Stop();
    }
    scratch = 0;
    reopen = 0;
    if (current && current->active) {
        current->Deactivate();
        if (keyboard.dispatcher)
            keyboard.dispatcher->RemoveHandler(&keyboard);
    }
    state = OpenRequested;
}

void cMETROInfoPaneLayer::UpdateTable()
{
    const bool online = infoPaneOnlineFlag();
    const s32 id = guiCurrentTableId;
    const s32 index = infoPaneCatalogueIndex(id);
    // Leaving table 5 for one that is not in the catalogue keeps 5 on the panes. The other branch
    // serves the first call, when there is no earlier table to keep.
    if (index >= 0) {
        tableId = id;
        tableIndex = index;
    } else if (tableId == -1) {
        tableId = id;
        tableIndex = -1;
    }
    for (GUI::cGUIScreen* s : panes) {
        auto* p = static_cast<cMETROInfoPane*>(s->handler);
        // Set before UpdateForTable, so a pane can rely on the member as well as on the argument.
        p->tableIndex = tableIndex;
        p->UpdateForTable(online, tableId, tableIndex);
    }
}

bool cMETROInfoPaneLayer::ChooseOrientationMovie()
{
    if (!SupportOrientationChange)
        return false;
    // The second modulo makes negative turns positive: display 0 with user -1 gives -1, then 3,
    // which is portrait. Odd turns are portrait and even ones landscape.
    const s32 turn = ((orientation.display + orientation.user) % 4 + 4) % 4;
    cGUIQDMovie* chosen = (turn == 1 || turn == 3) ? portrait.Get() : landscape.Get();
    // False tells the caller that current has not changed and its bindings still hold. On true the
    // new movie is not yet active, and OpenNow activates it.
    if (!chosen || chosen == current.Get())
        return false;
    if (current && current->active)
        current->Deactivate();
    current = chosen;
    return true;
}

void cMETROInfoPaneLayer::SelectPane(cMETROInfoPane* pane)
{
    if (!pane)
        return;
    // The old pane merely begins to shrink here. It still holds animatingPane, so the new one
    // waits in UpdateOpen until it has folded up.
    if (selected && selected != pane)
        selected->Close();
    // Set before the focus request below, because KeyboardOwner's OnFocusGained selects whatever
    // this names and must find the new pane.
    selected = pane;
    pane->Open();
    // A pane opened by a touch or the pad takes the keys, so that Tab (or
    // the next Tab) takes them back to the screen and closes it.
    if (!keyboard.IsFocused() && keyboard.dispatcher)
        keyboard.RequestFocus();
    if (navigation.focusedNode != &pane->navNode) {
        GUI::cGUINavigationNode* previous = navigation.focusedNode;
        // The new node is stored before the old one is told, so that code run from its OnFocusLost
        // already sees the new focus.
        navigation.focusedNode = &pane->navNode;
        if (previous)
            previous->OnFocusLost();
    }
    if (keyboard.IsFocused())
        pane->OnFocusGained();
}

bool cMETROInfoPaneLayer::HandleKey(const GUI::sGUIKeyEvent& event)
{
    if (state != IsOpenState)
        return false;
    GUI::sGUIKeyEvent e = event;
    // Keys 28 to 31 are translated to the codes that navigation takes, for instance 29 to 5. The
    // same codes arriving directly, 4 to 7, are refused here and so remain free for the screen
    // beside the panes; other keys go through unchanged.
    switch (e.key) {
    case 4:
    case 5:
    case 6:
    case 7:
        return false;
    case 28:
        e.key = 6;
        break;
    case 29:
        e.key = 5;
        break;
    case 30:
        e.key = 7;
        break;
    case 31:
        e.key = 4;
        break;
    default:
        break;
    }
    return navigation.HandleKey(e);
}

bool cMETROInfoPaneLayer::HandleFocusKey(const GUI::sGUIKeyEvent& event)
{
    // The selected pane sees the key first, in any state of the layer. Just keys 0 to 3 go
    // further, translated to 6, 5, 7 and 4, and they move between panes once the layer is fully
    // open.
    if (selected && selected->HandlePaneKey(event))
        return true;
    GUI::sGUIKeyEvent e = event;
    switch (e.key) {
    case 0:
        e.key = 6;
        break;
    case 1:
        e.key = 5;
        break;
    case 2:
        e.key = 7;
        break;
    case 3:
        e.key = 4;
        break;
    default:
        return false;
    }
    return state == IsOpenState && navigation.HandleKey(e);
}

template <class Dispatch> auto cMETROInfoPaneLayer::WithLiveTouchHandlers(Dispatch dispatch)
{
    // A handler may cause another dispatch while the shared list is being walked. Refilling that
    // list would pull it from under the outer loop, so the inner call builds its own.
    if (liveTouchInUse) {
        GUI::cGUITouchHandlerList nested;
        LiveTouchHandlers(nested);
        return dispatch(nested);
    }
    liveTouchInUse = true;
    liveTouch.clear();
    LiveTouchHandlers(liveTouch);
    // The flag is reset by a destructor because the dispatch result is returned directly; this
    // runs after the dispatch, also if it throws.
    struct Release {
        bool& inUse;
        ~Release() { inUse = false; }
    } release{liveTouchInUse};
    return dispatch(liveTouch);
}

bool cMETROInfoPaneLayer::HandleTouch(const GUI::sGUITouchEvent& event)
{
    if (state == Closed || state == OpenRequested)
        return false;
    const GUI::sGUITouchEvent e = GUI::guiSceneTouchEvent(event);
    // The selected pane's screen gets the touch first, and the pane handlers see it if the screen
    // did not take it.
    if (selected && selected->screen && selected->screen->HandleTouch(e))
        return true;
    return WithLiveTouchHandlers([&](GUI::cGUITouchHandlerList& live) { return GUI::guiDispatchTouchEvent(live, e); });
}

void cMETROInfoPaneLayer::LiveTouchHandlers(GUI::cGUITouchHandlerList& list) const
{
    // A closed pane's content (a board's rows) lies folded under the screen
    // beside it: only its icon, which opens it, takes touches.
    for (GUI::cGUIScreen* s : panes) {
        auto* p = static_cast<cMETROInfoPane*>(s->handler);
        if (!p)
            continue;
        if (p->IsOpen())
            p->AddTouchHandlers(list);
        else
            list.push_back(&p->touchNode);
    }
}

void cMETROInfoPaneLayer::HandleDrag(const GUI::sGUIDragEvent& event)
{
    if (state == Closed || state == OpenRequested)
        return;
    const GUI::sGUIDragEvent e = GUI::guiSceneDragEvent(event);
    WithLiveTouchHandlers([&](GUI::cGUITouchHandlerList& live) { GUI::guiDispatchDragEvent(live, e); });
    // Unlike a touch, a drag goes to the selected screen even when a handler has claimed it, so
    // receivers have to check the Claimed flag themselves.
    if (selected && selected->screen)
        selected->screen->HandleDrag(e);
    // Handlers set the flag on the converted copy, so it is carried back for the caller to see.
    event.flags |= e.flags & GUI::sGUIDragEvent::Claimed;
}

GUI::cGUINavigationNode* cMETROInfoPaneLayer::FindNeighbourPane(void* target, GUI::cGUINavigationNode*, float dx,
                                                                float dy)
{
    auto* self = static_cast<cMETROInfoPaneLayer*>(target);
    cMETROInfoPane* from = self->selected;
    if (!from)
        return nullptr;
    sTEVAutoNavList list;
    for (GUI::cGUIScreen* s : self->panes) {
        auto* p = static_cast<cMETROInfoPane*>(s->handler);
        // The selected pane is left out so that it cannot be its own neighbour, and panes whose
        // screen is not active cannot be reached.
        if (p != from && s->IsActivePhase())
            p->autoNav.AddToList(list);
    }
    return from->autoNav.Navigate(list, dx, dy);
}

void paneShowIf(cGUIQDMovieNodeOwner& o, bool shown)
{
    if (!o.IsBound())
        return;
    shown ? o.Show() : o.Hide();
}

void paneSetPlaneAlpha(const cGUIQDMovieNodeOwner& o, float a)
{
    Qd::EffectMaterial* m = o.IsBound() ? o.GetMaterial() : nullptr;
    if (!m)
        return;
    // A material without an "alpha" parameter gives a negative index and is left unchanged.
    const Qd::s32 i = m->findParameter(Qd::PureString("alpha", 5));
    if (i >= 0)
        m->setFloat(i, a);
}
