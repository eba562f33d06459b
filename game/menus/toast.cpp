/*
 * Shows short messages one at a time in a layer with a landscape and a portrait movie. showToast
 * hands a message to the living layer, whose Update takes it through Showing, Shown and Hiding and
 * back to Idle, with the clips "in" and "out" marking the way. A message that arrives while
 * another is up waits in a queue and makes the current one leave early. Messages are reference
 * counted: the layer holds one reference for the message on display and one for each in the queue.
 */
#include "game/menus/toast.h"

#include "engine/scene/camera.h"
#include "gui/framework/clip_player.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_literal.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"

#include <algorithm>
#include <cstring>

namespace {

using GUI::text;

// The layer that showToast uses. The constructor sets it, and a layer clears it only while it
// still points to that layer, so an older one going away does not unset a newer one.
cMETROLiveInfoLayer* g_liveInfo = nullptr;

void registerLiveInfo(tClassRTI& rti)
{
    GUI::cGUILayer::RegisterLayerProperties(rti);
    using L = cMETROLiveInfoLayer;
    rti.AddProperty(new tManualRTIProperty<L, Qd::String>("LandscapeMovie", &L::SetLandscapeMovie));
    rti.AddProperty(new tManualRTIProperty<L, Qd::String>("PortraitMovie", &L::SetPortraitMovie));
    rti.AddParent(GUI::cGUILayer::GetStaticClassRTI());
}
GUI::tGUILayerClassRTI g_liveInfoRti("cMETROLiveInfoLayer", &registerLiveInfo, rtiCreate<cMETROLiveInfoLayer>,
                                     rtiDestroy<cMETROLiveInfoLayer>);

// Takes the pointer by reference and clears it, so a second release of the same slot does nothing.
void release(cToastMsgInstance*& toast)
{
    if (toast)
        toast->ReleaseRef();
    toast = nullptr;
}

} // namespace

// ---- The basic toast.

cBasicToastMsg::cBasicToastMsg(Qd::PureString textId, float seconds)
    : m_timeLeft(seconds),
      m_textId(textId.data ? std::string(textId.data, static_cast<size_t>(std::clamp(textId.length, 0, 64))) : std::string())
{
}

void cBasicToastMsg::AddTextArgument(Qd::PureUcs2 value)
{
    // Arguments past the limit are dropped. A null value still uses up a place, as empty text, so
    // the later ones keep their order.
    if (m_argumentCount >= kMaxArguments)
        return;
    m_arguments[m_argumentCount++] =
        value.data ? std::u16string(reinterpret_cast<const char16_t*>(value.data), static_cast<size_t>(std::max(value.length, 0)))
                   : std::u16string();
}

// Finds the text node in the layer's current movie and builds the whole text again. It runs when
// the toast is shown and again on an orientation change, so it must not touch the time left.
void cBasicToastMsg::Attach()
{
    cGUIQDMovie* movie = layer ? layer->CurrentMovie() : nullptr;
    m_textNode.Unbind();
    if (movie) {
        cGUIQDMovieNode* n = movie->FindNode(text("Text"));
        if (!n)
            n = movie->FindNode(text("Root.Window.Text"));
        if (n)
            m_textNode.Bind(movie, n);
    }
    const Qd::PureString id(m_textId.data(), static_cast<Qd::s32>(m_textId.size()));
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    std::u16string source;
    if (holder) {
        const Qd::Ucs2& t = holder->GetText(id);
        source.assign(reinterpret_cast<const char16_t*>(t.data), static_cast<size_t>(std::max(t.length, 0)));
    }
    // Each "%n" takes the next argument; a "%n" past them stays as it is.
    m_text.clear();
    Qd::s32 next = 0;
    // With the arguments "3" and "10", "%n of %n" becomes "3 of 10"; with "3" alone it becomes "3
    // of %n". Inserted text is not searched for "%n" again.
    for (size_t i = 0; i < source.size() && m_text.size() < static_cast<size_t>(kMaxText); ++i) {
        if (m_argumentCount > 0 && source[i] == u'%' && i + 1 < source.size() && source[i + 1] == u'n' &&
            next < m_argumentCount) {
            m_text += m_arguments[next++];
            ++i;
            continue;
        }
        m_text += source[i];
    }
    // The loop tests the length before it appends, so a long argument can still run past the limit
    // and is cut here.
    if (m_text.size() > static_cast<size_t>(kMaxText))
        m_text.resize(kMaxText);
    auto* node = m_textNode.GetNode<cGUIQDMovieNode>();
    // The class is checked before the cast, since a node found by name need not be a text node.
    if (node && node->GetClassRTI()->IsA(cGUIQDTextNode::GetStaticClassRTI())) {
        auto* t = static_cast<cGUIQDTextNode*>(node);
        if (t->textObject)
            t->textObject->SetText(Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(m_text.data()), static_cast<Qd::s32>(m_text.size())),
                                   t->VAlign, t->HAlign);
    }
}

// Counts only while the toast is fully shown, as the layer calls it in that state alone. The time
// must fall below zero: 1 second with steps of 0.5 reaches 0 on the second call and ends on the
// third.
bool cBasicToastMsg::Update(float dt)
{
    m_timeLeft -= dt;
    return m_timeLeft < 0.0f;
}

// ---- The layer.

cClassRTIBase* cMETROLiveInfoLayer::GetStaticClassRTI() { return &g_liveInfoRti; }
cClassRTIBase* cMETROLiveInfoLayer::GetClassRTI() const { return &g_liveInfoRti; }
cMETROLiveInfoLayer* cMETROLiveInfoLayer::Instance() { return g_liveInfo; }

cMETROLiveInfoLayer::cMETROLiveInfoLayer() { g_liveInfo = this; }

cMETROLiveInfoLayer::~cMETROLiveInfoLayer()
{
    for (cToastMsgInstance*& t : m_queue)
        release(t);
    m_queue.clear();
    release(m_toast);
    m_anim.Unbind();
    m_window.Unbind();
    if (g_liveInfo == this)
        g_liveInfo = nullptr;
}

void cMETROLiveInfoLayer::SetLandscapeMovie(Qd::String name) { m_landscape = new cGUIQDMovie(name.view()); }
void cMETROLiveInfoLayer::SetPortraitMovie(Qd::String name) { m_portrait = new cGUIQDMovie(name.view()); }

void cMETROLiveInfoLayer::Shutdown()
{
    if (m_current && m_current->active)
        m_current->Deactivate();
    // The nodes are unbound before the movies they belong to are released. Clearing the global
    // below makes later showToast calls find no layer.
    m_anim.Unbind();
    m_window.Unbind();
    m_current.Release();
    m_landscape.Release();
    m_portrait.Release();
    if (g_liveInfo == this)
        g_liveInfo = nullptr;
}

void cMETROLiveInfoLayer::Load(Qd::TextureLoadEvents*, cGUIResourceSet& resources)
{
    // Either movie may be missing. Both are loaded up front, so an orientation change can switch
    // without loading.
    for (cGUIQDMovieRef* m : {&m_landscape, &m_portrait})
        if (*m)
            (*m)->Load(&m_renderList, &resources);
    state = Idle;
}

// Odd quarter turns take the portrait movie, even ones the landscape movie: 3 + 2 gives turn 1,
// portrait. If that movie is missing, the other serves. True means the movie changed; the old one
// is then inactive, and the caller must bind the nodes again and activate the new one when needed.
bool cMETROLiveInfoLayer::ChooseOrientationMovie(Qd::s32 first, Qd::s32 second)
{
    const Qd::s32 turn = ((first + second) % 4 + 4) % 4;
    cGUIQDMovie* chosen = (turn == 1 || turn == 3) ? m_portrait.Get() : m_landscape.Get();
    if (!chosen)
        chosen = m_landscape ? m_landscape.Get() : m_portrait.Get();
    if (!chosen || chosen == m_current.Get())
        return false;
    if (m_current && m_current->active)
        m_current->Deactivate();
    m_current = chosen;
    return true;
}

void cMETROLiveInfoLayer::BindWindow()
{
    m_anim.Unbind();
    m_window.Unbind();
    if (!m_current)
        return;
    m_anim.BindPath(m_current.Get(), text("Root.Window.Anim"));
    m_window.BindPath(m_current.Get(), text("Root.Window"));
}

void cMETROLiveInfoLayer::Start()
{
    GUI::cGUIOrientation o = GUI::guiInstance().Orientation();
    ChooseOrientationMovie(o.display, o.user);
    BindWindow();
}

void cMETROLiveInfoLayer::PlayClip(const char* name)
{
    cGUIAnimClipPlayer* p = m_anim.GetClipPlayer();
    if (!p || !p->animation)
        return;
    p->SetClip(qdFindAnimationClip(*p->animation, text(name)));
    p->Play();
}

// Without a player this is false, so Update passes through Showing and Hiding without waiting.
bool cMETROLiveInfoLayer::ClipPlaying() const
{
    cGUIAnimClipPlayer* p = m_anim.GetClipPlayer();
    return p && p->IsPlaying();
}

void cMETROLiveInfoLayer::AddToast(cToastMsgInstance* toast)
{
    if (!toast)
        return;
    // Set before the toast is shown, because Attach reaches the movie through it.
    toast->layer = this;
    if (m_toast) {
        toast->AddRef();
        m_queue.push_back(toast);
        // The first newcomer starts the hiding; more that arrive during it only queue up. With A
        // up and B and C added, A leaves once, then B gets its full time before C.
        if (state != Hiding)
            StartHiding();
        return;
    }
    ShowToastNow(toast);
}

void cMETROLiveInfoLayer::ShowToastNow(cToastMsgInstance* toast)
{
    // Orientation changes are ignored while no movie is active, so the choice is made here. When a
    // queued toast follows another, the movie is already active and stays so.
    if (state == Idle) {
        GUI::cGUIOrientation o = GUI::guiInstance().Orientation();
        if (ChooseOrientationMovie(o.display, o.user))
            BindWindow();
        if (m_current && !m_current->active)
            m_current->Activate();
    }
    // The new reference is taken before the old one is dropped, so showing the same toast again
    // cannot free it in between.
    toast->AddRef();
    release(m_toast);
    m_toast = toast;
    m_toast->Attach();
    state = Showing;
    PlayClip("in");
}

void cMETROLiveInfoLayer::StartHiding()
{
    // OnHide comes at the start of the "out" clip and OnHidden after its end. A toast sent away
    // during its "in" clip gets no OnShown.
    if (m_toast)
        m_toast->OnHide();
    state = Hiding;
    PlayClip("out");
}

void cMETROLiveInfoLayer::Update(float dt)
{
    if (m_current && m_current->active)
        m_current->Update(dt);
    switch (state) {
    case Showing:
        if (ClipPlaying())
            return;
        if (m_toast)
            m_toast->OnShown();
        state = Shown;
        return;
    case Shown:
        if (!m_toast || m_toast->Update(dt))
            StartHiding();
        return;
    case Hiding:
        if (ClipPlaying())
            return;
        // m_toast is still set here, so a toast added from OnHidden goes into the queue and is
        // picked up just below.
        if (m_toast)
            m_toast->OnHidden();
        if (!m_queue.empty()) {
            cToastMsgInstance* next = m_queue.front();
            m_queue.erase(m_queue.begin());
            ShowToastNow(next);
            // ShowToastNow has taken its own reference, so the one held by the queue is given
            // back.
            next->ReleaseRef();
            return;
        }
        // With m_toast null and the state Idle, the next toast is shown at once and activates the
        // movie again.
        release(m_toast);
        state = Idle;
        if (m_current && m_current->active)
            m_current->Deactivate();
        return;
    default:
        return;
    }
}

void cMETROLiveInfoLayer::ApplyOrientation(Qd::s32 display, Qd::s32 user)
{
    if (!m_current || !m_current->active)
        return;
    if (ChooseOrientationMovie(display, user)) {
        m_current->Activate();
        BindWindow();
    }
    // The text node belongs to a movie, so the toast has to find it again and set its text after a
    // switch.
    if (m_toast)
        m_toast->Attach();
}

void showToast(cToastMsgInstance* toast)
{
    if (!toast)
        return;
    // The reference held during the call keeps the toast alive while the layer takes it. With no
    // layer, giving it back drops a toast that nobody else holds.
    toast->AddRef();
    if (cMETROLiveInfoLayer* l = cMETROLiveInfoLayer::Instance())
        l->AddToast(toast);
    toast->ReleaseRef();
}
