/*
 * Shows modal message boxes one at a time inside a GUI movie. A process builds its text, hands a
 * shared box instance to the layer and then polls it: the layer plays the box in, takes keys and
 * touches, writes the chosen button's index into the result and clears the open flag. Boxes that
 * must wait stand in a queue sorted by priority, and the closing box's movie, cursor and keyboard
 * are kept for the next one. Text or progress changed while a box is up is announced by its change
 * counter, which the layer compares on its next update. Load must run before Start, and Start
 * before a box can appear in a movie.
 */
#include "gui/framework/message_box.h"

#include "engine/io/format.h"
#include "engine/render/display_manager.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/text_literal.h"
#include "os/gpu/gpu_device.h"
#include "engine/scene/model/render_list.h"
#include "gui/framework/clip_player.h"
#include "engine/scene/camera.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/input_events.h"
#include "gui/framework/input_translator.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/sound_player.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "gui/framework/movie_nodes.h"
#include "os/core/debug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using PlatformLib::RCOReference;

namespace {

// The GUI sound set's press sample: a button of a box is chosen.
constexpr const char* kPressSound = "gomb_megnyomas";

// The layer constructed last. The processes reach the layer through this pointer, so it is cleared
// when that same layer is destroyed and left alone when an older one goes.
cGUIMsgBoxLayer* g_layer = nullptr;
// Stored with release and loaded with acquire order, so a thread other than the GUI's can ask
// whether a box is up.
std::atomic<bool> g_shown{false};
// The layer whose box the flag tells of: a layer that goes while its box is
// up (a table game's layers as the main menu's replace them) clears it,
// even after a newer layer has become the program's.
cGUIMsgBoxLayer* g_shownBy = nullptr;

// Does nothing for a layer that did not raise the flag, so an old layer shutting down cannot hide
// the box of a newer one.
void clearShown(cGUIMsgBoxLayer* layer)
{
    if (g_shownBy != layer)
        return;
    g_shownBy = nullptr;
    g_shown.store(false, std::memory_order_release);
}

// Binds configuration names to the layer's members. The names are what a configuration writes, so
// renaming a member is harmless but renaming a string is not; "Movie", for one, fills MovieName.
void registerLayer(tClassRTI& rti)
{
    GUI::cGUILayer::RegisterLayerProperties(rti);
    using L = cGUIMsgBoxLayer;
    rti.AddProperty(new tSimpleRTIProperty<L, bool>("SupportOrientationChange", &L::SupportOrientationChange));
    rti.AddProperty(new tSimpleRTIProperty<L, bool>("AnimateOrientationChange", &L::AnimateOrientationChange));
    rti.AddProperty(new tSimpleRTIProperty<L, bool>("UseDefaultCamera", &L::UseDefaultCamera));
    rti.AddProperty(new tSimpleRTIProperty<L, bool>("NewCameraSettings", &L::NewCameraSettings));
    rti.AddProperty(new tSimpleRTIProperty<L, bool>("FakeOrientationChange", &L::FakeOrientationChange));
    rti.AddProperty(new tSimpleRTIProperty<L, bool>("AllowNavigation", &L::AllowNavigation));
    rti.AddProperty(new tSimpleRTIProperty<L, int>("DefaultColor", &L::DefaultColor));
    rti.AddProperty(new tSimpleRTIProperty<L, int>("InGameColor", &L::InGameColor));
    rti.AddProperty(new tSimpleRTIProperty<L, Qd::String>("Camera", &L::Camera));
    rti.AddProperty(new tSimpleRTIProperty<L, Qd::String>("ButtonTextureA", &L::ButtonTextureA));
    rti.AddProperty(new tSimpleRTIProperty<L, Qd::String>("ButtonTextureB", &L::ButtonTextureB));
    rti.AddProperty(new tSimpleRTIProperty<L, Qd::String>("LandscapeMovie", &L::LandscapeMovie));
    rti.AddProperty(new tSimpleRTIProperty<L, Qd::String>("PortraitMovie", &L::PortraitMovie));
    rti.AddProperty(new tSimpleRTIProperty<L, Qd::String>("Movie", &L::MovieName));
    // The void pointer is taken to be a cGUILayer and is cast through that base before the step
    // down to the message-box layer. A direct cast would give a wrong address if the base did not
    // sit at the start of the object.
    cClassRTIBase::AddInterface(
        &rti, cRTIInterfaceEntry{cTEVGUIFlaggedRenderableLayerInterface::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                     auto* l = static_cast<cGUIMsgBoxLayer*>(static_cast<GUI::cGUILayer*>(o));
                                     return l->RenderableInterface();
                                 }});
}

GUI::tGUILayerClassRTI g_layerRti("cGUIMsgBoxLayer", registerLayer, rtiCreate<cGUIMsgBoxLayer>,
                                  rtiDestroy<cGUIMsgBoxLayer>);

using GUI::text;
Qd::PureString view(const Qd::String& s) { return s.view(); }

GUI::cGUIParamHolder* holder() { return GUI::guiInstance().ParamHolder(); }

// The GUI's text of an id; null when the id names no text.
const Qd::Ucs2* lookUpText(Qd::PureString id)
{
    // The text list answers an unknown id with the same object it returns for the empty id, so the
    // addresses are compared and not the characters. A text that merely reads like the fallback
    // therefore still counts as found.
    GUI::cGUIParamHolder* h = holder();
    if (!h || id.length <= 0)
        return nullptr;
    const Qd::Ucs2& found = h->GetText(id);
    const Qd::Ucs2& missing = h->GetText(Qd::PureString());
    return &found == &missing ? nullptr : &found;
}

// Returns a copy of the text stored for the empty id, or an empty string when the GUI has no
// parameter holder yet.
Qd::Ucs2 fallbackText()
{
    GUI::cGUIParamHolder* h = holder();
    return h ? Qd::Ucs2(h->GetText(Qd::PureString()).view()) : Qd::Ucs2();
}

// A text laid out in its node's text object with the node's alignment (a
// node without a text key of its own has never laid its object out, so the
// object's remembered modes would place every line at one spot).
void layOutAligned(const cGUIQDMovieNodeOwner& owner, Qd::PureUcs2 t)
{
    // A node without a text object is skipped. One that is not a text node has no alignment of its
    // own, so the object keeps the modes it already has.
    auto* object = static_cast<cRenderableTextObject*>(owner.GetTextObject());
    if (!object)
        return;
    if (auto* n = dynamic_cast<cGUIQDTextNode*>(owner.node))
        object->SetText(t, n->VAlign, n->HAlign);
    else
        object->SetText(t, object->verticalMode, object->horizontalMode);
}

// A caption laid out in its text object with its node's alignment; a word
// too wide for the button at the node's size takes a smaller one rather
// than breaking inside (down to half the size).
void setCaption(const cGUIQDMovieNodeOwner& caption, Qd::PureUcs2 t, Qd::Ucs2& shown)
{
    // Recorded before the node is looked at, so the shown caption is right even when the movie has
    // no such node.
    shown = Qd::Ucs2(t);
    auto* object = static_cast<cRenderableTextObject*>(caption.GetTextObject());
    auto* n = dynamic_cast<cGUIQDTextNode*>(caption.node);
    // The fitted layout needs a positive starting size; written as a negated comparison, the test
    // below also turns away a NaN. A font size of 40 may shrink to 20 and no further.
    const float size = object ? object->fontSize : 0.0f;
    if (!object || !n || !(size > 0.0f)) {
        layOutAligned(caption, t);
        return;
    }
    object->SetTextFitted(t, n->VAlign, n->HAlign, size, size / 2.0f);
}

// The caption's colour, or its selected colour, into its material.
void setCaptionColour(const cGUIQDMovieNodeOwner& caption, bool selected)
{
    // The colour goes to the text object directly, so it can change without laying the caption out
    // again.
    auto* n = dynamic_cast<cGUIQDTextNode*>(caption.node);
    if (!n || !n->textObject)
        return;
    float rgb[3];
    if (selected)
        n->GetSelectionColorRGB(rgb);
    else
        n->GetColorRGB(rgb);
    n->textObject->SetColor(rgb[0], rgb[1], rgb[2]);
}

} // namespace

// ---- Instance.

void cGUIMsgBoxInstance::AddButton(Qd::PureString caption, Qd::s32 key)
{
    // A button beyond the limit is dropped silently, so the indices of those already added never
    // move. The result of a box is such an index.
    if (buttonCount >= kMaxButtons)
        return;
    Button& b = buttons[buttonCount++];
    // Null data counts as an empty caption and a long one is cut at kMaxCaption. The bytes are
    // copied without a terminator, so the length must travel with them.
    b.captionLength = static_cast<Qd::u32>(std::clamp<Qd::s32>(caption.data ? caption.length : 0, 0, kMaxCaption));
    if (b.captionLength)
        std::memcpy(b.caption, caption.data, b.captionLength);
    b.key = key;
}

void cGUIMsgBoxInstance::ApplyText(cGUIMsgBoxLayer& layer, bool) { layer.ShowMessage(message.view()); }

void cGUIMsgBoxInstance::ApplyButtons(cGUIMsgBoxLayer& layer, bool) { layer.ShowButtons(*this); }

// Puts the progress into the message as a whole percentage, cut and not rounded: 0.756 gives 75.
// The formatted text is limited to 1024 units before it is laid out. The layer calls this again
// whenever the change counter has moved.
void cGUIProgressWaitMsgBox::cProgressMsgBoxInstance::ApplyText(cGUIMsgBoxLayer& layer, bool)
{
    const Qd::s32 percent = static_cast<Qd::s32>(progress * 100.0f);
    Qd::FormatArg16 arg = Qd::qdArg16(percent);
    Qd::Ucs2 shown;
    Qd::qdFormatUcs2String(shown, message.view(), &arg, 1);
    if (shown.length > 1024)
        shown = Qd::Ucs2(Qd::PureUcs2(shown.data, 1024));
    layer.ShowMessage(shown.view());
}

// Like the single progress text but with three arguments in a fixed order: step, step count,
// percentage. Step 2 of 3 at 0.5 passes 2, 3 and 50, and the message's placeholders must follow
// that order.
void cGUIMultiProgressWaitMsgBox::cMultiProgressMsgBoxInstance::ApplyText(cGUIMsgBoxLayer& layer, bool)
{
    const Qd::s32 percent = static_cast<Qd::s32>(progress * 100.0f);
    Qd::FormatArg16 args[3] = {Qd::qdArg16(step), Qd::qdArg16(stepCount), Qd::qdArg16(percent)};
    Qd::Ucs2 shown;
    Qd::qdFormatUcs2String(shown, message.view(), args, 3);
    if (shown.length > 1024)
        shown = Qd::Ucs2(Qd::PureUcs2(shown.data, 1024));
    layer.ShowMessage(shown.view());
}

// ---- Buttons.

bool cGUIMsgBoxButton::cNavNode::HandleKey(const GUI::sGUIKeyEvent& event)
{
    // Takes nothing but an accept press on a wired button. For other keys it returns false, which
    // lets the layer go on to match the key against the box's buttons.
    if (event.kind != GUI::sGUIKeyEvent::Press || event.key != kMsgBoxKeyAccept || !layer || !button)
        return false;
    layer->ChooseButton(button->index);
    return true;
}

// Focus and selection move together: gaining focus selects the button and losing it deselects it,
// so callers that move the focus need not touch the colours or clips.
void cGUIMsgBoxButton::cNavNode::OnFocusGained()
{
    focused = 1;
    if (button)
        button->Select(true);
}

void cGUIMsgBoxButton::cNavNode::OnFocusLost()
{
    focused = 0;
    if (button)
        button->Select(false);
}

// Finds the button's nodes by path, index 1 giving "Root.Window.Button01" and its children
// "Root.Window.Button01.Caption" and so on. Nodes the movie lacks stay unbound, which the other
// methods test for before using them.
void cGUIMsgBoxButton::Bind(cGUIQDMovie* movie, Qd::s32 index)
{
    char path[32];
    std::snprintf(path, sizeof(path), "Root.Window.Button0%d", static_cast<int>(index));
    node.BindPath(movie, text(path));
    auto child = [&](cGUIQDMovieNodeOwner& owner, const char* name) {
        std::string p = std::string(path) + "." + name;
        owner.BindPath(movie, Qd::PureString(p.data(), static_cast<Qd::s32>(p.size())));
    };
    child(caption, "Caption");
    child(area, "Area");
    child(anim, "Anim");
    child(background, "ButtonBG");
    child(padIcon, "PadIcon");
}

void cGUIMsgBoxButton::Show()
{
    shown = 1;
    if (node.IsBound())
        node.Show();
}

// Resets the whole interaction state, not just visibility. A stale selected flag would make
// ShowButtons think the next box already has its focus, and Select(true) would return early.
void cGUIMsgBoxButton::Hide()
{
    shown = 0;
    selected = 0;
    pressed = 0;
    if (node.IsBound())
        node.Hide();
    setCaption(caption, Qd::PureUcs2(), shownCaption);
    setCaptionColour(caption, false);
}

// Fits a button to one answer of the current box: key, icon, place, colour and caption. It is run
// again for text changes and orientation changes, so it keeps the present selection instead of
// resetting it.
void cGUIMsgBoxButton::Setup(Qd::s32 buttonKey, Qd::PureString captionId, Qd::s32 buttonIndex, Qd::s32 count,
                             cGUIQDTexture* icon)
{
    // The key doubles as an index into the layer's two pad icons, so other values stop the program
    // here.
    if (buttonKey != kMsgBoxKeyAccept && buttonKey != kMsgBoxKeyBack)
        Qd::osFatal("message box: a button key must be 0 (accept) or 1 (back)");
    key = buttonKey;
    index = buttonIndex;
    // The pad icon shows on platforms with pads (the first platform flag
    // marks one without).
    GUI::cGUIParamHolder* h = holder();
    showPadIcon = padIcon.IsBound() && !(h && h->GetFirstPlatformFlag()) ? 1 : 0;
    if (padIcon.IsBound()) {
        auto* plane = dynamic_cast<cGUIQDPlaneNode*>(padIcon.node);
        if (showPadIcon && plane)
            plane->SetTexture(icon);
        if (showPadIcon)
            padIcon.Show();
        else
            padIcon.Hide();
    }
    // Placement: one button at the middle dummy, two at the outer ones. A
    // button whose nodes hang under a slot of their own ("slot0", "slot1")
    // moves the slot to the dummy's place beside it, keeping its nodes'
    // layout; otherwise the button node follows the dummy. A movie without
    // the dummies keeps the buttons where they are.
    const char* dummy = count == 1 ? "dummy_button02" : buttonIndex == 0 ? "dummy_button01" : "dummy_button03";
    // With two buttons, index 1 goes to "dummy_button03" and looks for "slot1"; a single button
    // goes to "dummy_button02".
    if (node.IsBound())
        if (Qd::Fp::Space* place = node.node->FindModelNode(text(dummy))) {
            char slotName[8];
            std::snprintf(slotName, sizeof slotName, "slot%d", static_cast<int>(buttonIndex));
            auto* slot = dynamic_cast<Qd::Fp::Transformable*>(node.node->FindModelNode(text(slotName)));
            // The slot must be a sibling of the dummy. Its matrix is set on the model directly,
            // past the movie node, so the node has to be told that its transforms are out of date.
            if (slot && slot->parent() == place->parent()) {
                slot->setWorldMatrix(place->getWorldMatrix());
                node.MarkTransformsDirty();
            } else {
                node.SetWorldTransform(place->getWorldMatrix());
            }
        }
    setCaptionColour(caption, selected != 0);
    // The focus frame of a box before may still stand on this button.
    PlaySelection();
    // A missing id shows the text list's fallback text.
    if (h)
        setCaption(caption, h->GetText(captionId).view(), shownCaption);
    else {
        // Without a text list the id itself is shown as the caption.
        Qd::Ucs2 id;
        Qd::Ucs2::fromUtf8(id, captionId.data, captionId.data ? captionId.length : 0);
        setCaption(caption, id.view(), shownCaption);
    }
}

void cGUIMsgBoxButton::Select(bool on)
{
    // Selecting a button that is already selected must not restart its clip, so an unchanged state
    // ends here.
    if ((selected != 0) == on)
        return;
    selected = on ? 1 : 0;
    setCaptionColour(caption, on);
    PlaySelection();
}

// Starts the clip that fits the present state, even if it is already the current one. Setup relies
// on this, since its selection may be unchanged while the clip still shows an earlier box.
void cGUIMsgBoxButton::PlaySelection()
{
    cGUIAnimClipPlayer* player = anim.GetClipPlayer();
    if (player && player->animation) {
        Qd::s32 c = qdFindAnimationClip(*player->animation, text(selected ? "select" : "default"));
        player->SetClip(c);
        player->Play();
    }
}

// A button is hit when the ray passes within 1.5 of its visible pad icon, its background or its
// area. A hidden button is never hit, and a hidden pad icon does not widen the target.
bool cGUIMsgBoxButton::Hit(const Qd::Point3_float& origin, const Qd::Point3_float& direction) const
{
    if (!shown)
        return false;
    return (showPadIcon && padIcon.IsBound() && padIcon.RayHitDistance(origin, direction) < 1.5f) ||
           (background.IsBound() && background.RayHitDistance(origin, direction) < 1.5f) ||
           (area.IsBound() && area.RayHitDistance(origin, direction) < 1.5f);
}

// ---- Layer.

cClassRTIBase* cGUIMsgBoxLayer::GetStaticClassRTI() { return &g_layerRti; }
cClassRTIBase* cGUIMsgBoxLayer::GetClassRTI() const { return &g_layerRti; }
cGUIMsgBoxLayer* cGUIMsgBoxLayer::Instance() { return g_layer; }
bool cGUIMsgBoxLayer::BoxShown() { return g_shown.load(std::memory_order_acquire); }

// A new layer replaces the previous one as the program's at once, before it has loaded anything.
// The scene made here is owned by the layer and receives the models of its movies.
cGUIMsgBoxLayer::cGUIMsgBoxLayer() : m_renderable(this)
{
    g_layer = this;
    m_scene = new Qd::Fp::RenderList();
}

cGUIMsgBoxLayer::~cGUIMsgBoxLayer()
{
    // The movies were loaded into the scene, so they are released before the scene is deleted.
    Shutdown();
    delete m_scene;
    clearShown(this);
    if (g_layer == this)
        g_layer = nullptr;
}

cRTIObjectRef cGUIMsgBoxLayer::RenderableInterface()
{
    return cRTIObjectRef{&m_renderable, cTEVGUIFlaggedRenderableLayerInterface::GetStaticClassRTI()};
}

// Undoes Load and Start and lets go of the boxes. The nodes are unbound before the movies are
// released, because they point into them. It may run more than once, as the destructor calls it
// again: references are then empty and the icon flag is down.
void cGUIMsgBoxLayer::Shutdown()
{
    m_cursor.Release();
    ReleaseKeyboard();
    for (auto& b : buttons) {
        b.node.Unbind();
        b.caption.Unbind();
        b.area.Unbind();
        b.anim.Unbind();
        b.background.Unbind();
        b.padIcon.Unbind();
    }
    if (m_padIconAcquired)
        for (cGUIQDTexture& t : m_padIcons)
            t.Release();
    m_padIconAcquired = 0;
    windowAnim.Unbind();
    window.Unbind();
    message.Unbind();
    buttonLine.Unbind();
    material.Unbind();
    if (movie && movie->active)
        movie->Deactivate();
    movie.Release();
    landscape.Release();
    portrait.Release();
    plain.Release();
    // Processes wait on the open flag, so it is cleared in queued boxes and in the shown one;
    // otherwise they would wait for a layer that no longer serves them. The results stay as they
    // were.
    for (auto& q : queue)
        if (q)
            q->open = 0;
    queue.clear();
    if (current)
        current->open = 0;
    current = nullptr;
    state = StateClosed;
    clearShown(this);
}

// Creates the movies named in the configuration; an empty name leaves its reference null. The
// plain movie comes from "Movie" or, for a faked orientation change without that name, from a
// default file.
void cGUIMsgBoxLayer::Load(Qd::TextureLoadEvents*, cGUIResourceSet& resources)
{
    m_pressedKeyValid = 0;
    auto load = [&](cGUIQDMovieRef& ref, Qd::PureString name) {
        if (name.length <= 0)
            return;
        auto* m = new cGUIQDMovie();
        ref = m;
        m->LoadNamed(m_scene, name, &resources);
    };
    load(landscape, view(LandscapeMovie));
    load(portrait, view(PortraitMovie));
    if (MovieName.view().length > 0)
        load(plain, view(MovieName));
    else if (FakeOrientationChange)
        load(plain, text("msgbox_screen.cfg"));
    // "ButtonTextureA" is the accept key's icon unless accept and back are
    // swapped, when it marks the back key.
    GUI::cGUIParamHolder* h = holder();
    // The icons are stored by key, 0 for accept and 1 for back. When the two are swapped, slot 0
    // loads ButtonTextureB and slot 1 ButtonTextureA, so PadIcon needs no knowledge of the swap.
    const bool swapped = h && h->IsConfirmSwapped();
    const Qd::String* names[2] = {swapped ? &ButtonTextureB : &ButtonTextureA, swapped ? &ButtonTextureA : &ButtonTextureB};
    for (Qd::s32 i = 0; i < 2; ++i) {
        m_padIconLoaded[i] = names[i]->view().length > 0 ? 1 : 0;
        if (m_padIconLoaded[i])
            m_padIcons[i].Load(names[i]->view(), true);
    }
    state = StateClosed;
}

// Gives null for a key other than accept or back and for an icon that was not configured.
cGUIQDTexture* cGUIMsgBoxLayer::PadIcon(Qd::s32 key)
{
    if (key != kMsgBoxKeyAccept && key != kMsgBoxKeyBack)
        return nullptr;
    return m_padIconLoaded[key] ? &m_padIcons[key] : nullptr;
}

void cGUIMsgBoxLayer::Start()
{
    // The flag pairs these acquisitions with the releases in Shutdown, so a second Start does not
    // acquire the icons twice.
    if (!m_padIconAcquired) {
        for (cGUIQDTexture& t : m_padIcons)
            t.Acquire();
        m_padIconAcquired = 1;
    }
    for (cGUIQDMovieRef* m : {&landscape, &portrait, &plain})
        if (*m && (*m)->Root())
            (*m)->Root()->Prepare();
    // The plain movie comes first and landscape is the default; ChooseMovie may then put the one
    // fitting the orientation in its place. The binding below is still needed when ChooseMovie
    // leaves the movie unchanged.
    movie = plain ? plain.Get() : landscape.Get();
    ChooseMovie();
    BindMovie();
}

// Swaps the landscape and portrait movies by the total quarter turns, unless the layer has one
// fixed movie. If the wanted movie is missing, the present one stays. The old movie is deactivated
// and the new one bound, but activating it is left to the caller.
void cGUIMsgBoxLayer::ChooseMovie()
{
    if (!SupportOrientationChange || FakeOrientationChange)
        return;
    GUI::cGUIOrientation o = GUI::guiInstance().Orientation();
    // Brings the sum into 0 to 3 even when it is negative: 5 becomes 1 and -1 becomes 3, both
    // portrait.
    Qd::s32 turn = ((o.display + o.user) % 4 + 4) % 4;
    cGUIQDMovie* chosen = (turn == 1 || turn == 3) ? portrait.Get() : landscape.Get();
    if (!chosen || chosen == movie.Get())
        return;
    if (movie && movie->active)
        movie->Deactivate();
    movie = chosen;
    BindMovie();
}

// Points the buttons and window nodes at the current movie. It must follow each change of movie,
// or the layer would go on writing into the nodes of the old one.
void cGUIMsgBoxLayer::BindMovie()
{
    cGUIQDMovie* m = movie.Get();
    if (!m)
        return;
    for (Qd::s32 i = 0; i < cGUIMsgBoxInstance::kMaxButtons; ++i)
        buttons[i].Bind(m, i);
    windowAnim.BindPath(m, text("Root.Anim"));
    buttonLine.BindPath(m, text("Root.ButtonLine"));
    message.BindPath(m, text("Root.Window.Msg"));
    window.BindPath(m, text("Root.Window"));
    material.BindPath(m, text("Root.Window.Material"));
}

void cGUIMsgBoxLayer::RefreshCamera()
{
    // The camera node of the movie's model ("Cam_GUI" unless named); a
    // movie read as empty has none and takes no pointer input.
    cGUIQDMovie* m = movie.Get();
    // Cleared first, so that an early return leaves no camera of a previous movie behind.
    // HandleTouch ignores touches that need a camera while this is null.
    m_camera = nullptr;
    if (!m || !m->Root())
        return;
    Qd::PureString name = Camera.view().length > 0 ? Camera.view() : text("Cam_GUI");
    m_camera = dynamic_cast<Qd::Fp::Camera*>(m->Root()->FindModelNode(name));
    if (!m_camera)
        Qd::osFatal(("message box: the movie " + m->FileName() + " has no camera node").c_str());
    // The fitted camera replaces the model's for drawing and for turning touches into rays alike,
    // so what is seen and what is hit agree.
    if (!UseDefaultCamera) {
        const GUI::cGUIOrientation o = GUI::guiInstance().Orientation();
        m_camera = m_renderCamera.Fit(*m_camera, o.display, o.user);
    }
}

void cGUIMsgBoxLayer::TakeKeyboard()
{
    GUI::cGUIParamHolder* h = holder();
    GUI::cGUIFocusableKeyboardEventDispatcher* d = h ? h->GetKeyboardDispatcher() : nullptr;
    // The keys stay in no dispatcher the box no longer uses: the box's
    // handler would outlive it there.
    if (m_dispatcher && m_dispatcher != d)
        ReleaseKeyboard();
    m_dispatcher = d;
    if (!m_dispatcher)
        return;
    m_keys.priority = static_cast<Qd::s8>(Priority);
    m_keys.handlerId = 2;
    // Remembers who had the keys, so they can be given back. When the box's own handler already
    // has them it is not recorded, as the keys would then be returned to the box itself.
    if (m_dispatcher->focusedHandler != &m_keys)
        m_previousKeys = m_dispatcher->focusedHandler;
    // Taken again while open (a screen activated under the box): the ring
    // holds the box's handler once, so one removal takes it out.
    const auto& ring = m_dispatcher->handlers;
    if (std::find(ring.begin(), ring.end(), &m_keys) == ring.end())
        m_dispatcher->AddHandler(&m_keys);
    m_dispatcher->FocusHandler(&m_keys);
}

void cGUIMsgBoxLayer::ReleaseKeyboard()
{
    if (m_dispatcher) {
        // Must be read before the removal, which moves the focus on. If someone else already had
        // the keys, nothing is handed back.
        const bool had = m_dispatcher->focusedHandler == &m_keys;
        m_dispatcher->RemoveHandler(&m_keys);
        // The removal hands the keys to the next handler of the ring (the
        // info panes, say); they go back to whoever had them.
        const auto& ring = m_dispatcher->handlers;
        // The remembered handler may have left meanwhile. It is used after being found in the
        // ring, and until then the pointer is just compared.
        if (had && m_previousKeys && std::find(ring.begin(), ring.end(), m_previousKeys) != ring.end())
            m_dispatcher->FocusHandler(m_previousKeys);
    }
    m_previousKeys = nullptr;
    m_dispatcher = nullptr;
}

// Null when the window has no animation. The clip calls then do nothing, and Update goes straight
// on to the next state instead of waiting for a clip.
cGUIAnimClipPlayer* cGUIMsgBoxLayer::WindowAnimation() const
{
    cGUIAnimClipPlayer* p = windowAnim.GetClipPlayer();
    return p && p->animation ? p : nullptr;
}

void cGUIMsgBoxLayer::PlayClip(Qd::PureString name)
{
    if (cGUIAnimClipPlayer* p = WindowAnimation()) {
        p->SetClip(qdFindAnimationClip(*p->animation, name));
        p->Play();
    }
}

// The target clip comes first and the clip being left second, so closing passes "out" and then
// "in".
void cGUIMsgBoxLayer::SwitchClip(Qd::PureString to, Qd::PureString from)
{
    if (cGUIAnimClipPlayer* p = WindowAnimation()) {
        p->SwitchClip(qdFindAnimationClip(*p->animation, to), qdFindAnimationClip(*p->animation, from));
        p->Play();
    }
}

void cGUIMsgBoxLayer::ShowMessage(Qd::PureUcs2 t)
{
    shownText = Qd::Ucs2(t);
    layOutAligned(message, t);
}

// Lays out the box's buttons and wires the focus between them. It runs when a box opens and again
// whenever its content changes, so it keeps a selection the player has made.
void cGUIMsgBoxLayer::ShowButtons(const cGUIMsgBoxInstance& box)
{
    shownButtonCount = box.buttonCount;
    for (Qd::s32 i = 0; i < cGUIMsgBoxInstance::kMaxButtons; ++i) {
        cGUIMsgBoxButton::cNavNode& n = buttons[i].nav;
        n.button = &buttons[i];
        n.layer = this;
        if (i < box.buttonCount) {
            buttons[i].Show();
            buttons[i].Setup(box.buttons[i].key, box.Caption(i), i, box.buttonCount, PadIcon(box.buttons[i].key));
        } else {
            // The focus is taken off a button before it is hidden, or keys would go on reaching an
            // answer the box does not have.
            if (n.focused && m_nav.focusedNode == &n)
                m_nav.SetFocus(nullptr);
            buttons[i].Hide();
        }
    }
    if (!AllowNavigation)
        return;
    // Two buttons are each other's left and right neighbours.
    for (Qd::s32 i = 0; i < cGUIMsgBoxInstance::kMaxButtons; ++i) {
        cGUIMsgBoxButton::cNavNode& n = buttons[i].nav;
        n.controller = &m_nav;
        // 1 - i turns 0 into 1 and 1 into 0, so this rests on there being two button slots. A lone
        // button has no neighbours.
        cGUIMsgBoxButton::cNavNode* other = box.buttonCount == 2 ? &buttons[1 - i].nav : nullptr;
        n.left = other;
        n.right = other;
        n.up = nullptr;
        n.down = nullptr;
    }
    // Unless a shown button is selected, the focus starts on the box's
    // default button (the first one unless the caller chose the safe one).
    bool selected = false;
    for (Qd::s32 i = 0; i < box.buttonCount; ++i)
        selected = selected || buttons[i].selected;
    if (!selected) {
        m_nav.SetFocus(nullptr);
        m_nav.ValidateFocus(nullptr);
        if (box.buttonCount > 0) {
            // A default outside the box's buttons falls back to the first: default 1 is used with
            // two buttons, but becomes 0 with one.
            const Qd::s32 first = box.defaultButton >= 0 && box.defaultButton < box.buttonCount ? box.defaultButton : 0;
            m_nav.active = 1;
            m_nav.SetFocus(&buttons[first].nav);
        }
    }
}

// The common end of key, pad and pointer answers. Answers count in StateOpen alone, and Close
// leaves that state, so a second press during the closing clip cannot change the result.
void cGUIMsgBoxLayer::ChooseButton(Qd::s32 i)
{
    cGUIMsgBoxInstance* box = current.Get();
    if (!box || state != StateOpen || i < 0 || i >= box->buttonCount)
        return;
    GUI::guiPlayComponentSound(kPressSound);
    box->result = static_cast<Qd::u8>(i);
    Close();
}

// Lower numbers come first. The sort is stable, so boxes of equal priority keep the order in which
// they were queued.
void cGUIMsgBoxLayer::SortQueue()
{
    std::stable_sort(queue.begin(), queue.end(),
                     [](const RCOReference<cGUIMsgBoxInstance>& a, const RCOReference<cGUIMsgBoxInstance>& b) {
                         return a->priority < b->priority;
                     });
}

// Shows the box at once when no other is up, and otherwise queues it, perhaps sending the shown
// one back to the queue. The open flag is set even for a waiting box, so its process keeps
// polling.
void cGUIMsgBoxLayer::Enqueue(cGUIMsgBoxInstance* box)
{
    if (!box)
        return;
    box->open = 1;
    if (!current) {
        Open(box, state == StateClosed);
        return;
    }
    queue.emplace_back(box);
    SortQueue();
    // The new box is weighed against the shown one: a postponed box already
    // back in the queue must not displace the shown one again whenever a
    // less urgent box arrives.
    cGUIMsgBoxInstance* shown = current.Get();
    // A new box displaces one of equal or higher number: over a shown 1, a new 1 takes over while
    // a new 2 waits. Boxes already answered or with the keep bit set are not displaced. The new
    // box is queued before Close appends the postponed one, so at equal priority the stable sort
    // brings the new one up first.
    if (state != StateClosing && shown->priority >= box->priority && shown->result == 255 &&
        (shown->keep & 1) == 0) {
        shown->result = cGUIMsgBoxInstance::ResultPostponed;
        Close();
    }
}

void cGUIMsgBoxLayer::Open(cGUIMsgBoxInstance* box, bool first)
{
    // Done once for a run of boxes. A box that follows another from the queue finds the movie
    // active and the cursor and keys already taken. The movie is settled before the camera, which
    // is looked up in its model.
    if (first) {
        ChooseMovie();
        if (movie && !movie->active)
            movie->Activate();
        RefreshCamera();
        m_cursor.Take();
        m_overlayRaised = 1;
        TakeKeyboard();
    }
    current = box;
    // A layer that is no longer the program's can still open a box, but does not raise the flag.
    if (g_layer == this) {
        g_shownBy = this;
        g_shown.store(true, std::memory_order_release);
    }
    // Also clears the postponed mark of a box coming back from the queue; with it left in place,
    // the next Close would queue the box again.
    box->result = cGUIMsgBoxInstance::ResultNone;
    box->open = 1;
    state = StateOpening;
    if (buttonLine.IsBound())
        buttonLine.Hide();
    // Taken before the content is applied below, so the first Update does not apply the same
    // content a second time.
    appliedCounter = box->changeCounter;
    box->ApplyText(*this, true);
    box->ApplyButtons(*this, true);
    PlayClip(text("in"));
}

void cGUIMsgBoxLayer::Close()
{
    cGUIMsgBoxInstance* box = current.Get();
    if (!box)
        return;
    // A postponed box goes back to the queue with its open flag still set, so its process notices
    // nothing. Any other box is released now, and its process may go on while the out clip is
    // still playing.
    if (box->result == cGUIMsgBoxInstance::ResultPostponed) {
        queue.emplace_back(box);
        SortQueue();
    } else {
        box->open = 0;
    }
    // The box stays current until Update sees the clip end, so one that arrives in between is
    // queued rather than opened over it.
    state = StateClosing;
    if (AllowNavigation)
        m_nav.SetFocus(nullptr);
    SwitchClip(text("out"), text("in"));
}

// Takes a box away for its process, whether it is queued, shown or closing. A button answer
// already given is kept; an undecided or postponed result becomes cancelled. This has to happen
// before Close, which would put a postponed box back in the queue.
void cGUIMsgBoxLayer::Remove(cGUIMsgBoxInstance* box)
{
    if (!box)
        return;
    box->open = 0;
    if (box->result == cGUIMsgBoxInstance::ResultNone || box->result == cGUIMsgBoxInstance::ResultPostponed)
        box->result = cGUIMsgBoxInstance::ResultCancelled;
    // A postponed box that is closing is queued again: take it out as well.
    auto it = std::find_if(queue.begin(), queue.end(), [&](const auto& q) { return q.Get() == box; });
    if (it != queue.end())
        queue.erase(it);
    if (box == current.Get() && state != StateClosing)
        Close();
}

// Cancels the boxes that have any of the three lowest kind bits set: the work box's 4 matches, the
// progress boxes' 0 does not. A postponed box that is still closing is already in the queue and is
// caught by the loop.
void cGUIMsgBoxLayer::CancelFlaggedBoxes()
{
    for (auto it = queue.begin(); it != queue.end();) {
        if ((*it)->kindFlags & 7u) {
            (*it)->open = 0;
            (*it)->result = cGUIMsgBoxInstance::ResultCancelled;
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    if (current && (current->kindFlags & 7u) && state != StateClosing) {
        current->result = cGUIMsgBoxInstance::ResultCancelled;
        Close();
    }
}

// Advances the movie and the life of a box: opening until the in clip ends, open until answered or
// removed, closing until the out clip ends, and then the next box or closed.
void cGUIMsgBoxLayer::Update(float dt)
{
    if (movie && movie->active && movie->Root() && !movie->linkedRoot)
        movie->Update(dt);
    switch (state) {
    case StateOpening:
        if (cGUIAnimClipPlayer* p = WindowAnimation(); p && p->IsPlaying())
            break;
        // Falls through on purpose, so content changed during the in clip is applied in the same
        // update in which the box opens.
        current->introDone = 1;
        state = StateOpen;
        [[fallthrough]];
    case StateOpen:
        // A screen that activated under the open box (a screen change begun
        // with it) took the keys: they stay the box's while it is open, and
        // go to that screen after.
        if (m_dispatcher && m_dispatcher->focusedHandler != &m_keys)
            TakeKeyboard();
        // Several changes between two updates lead to a single new layout, since the counters are
        // compared for difference and the latest content is applied.
        if (current->changeCounter != appliedCounter) {
            if (buttonLine.IsBound())
                buttonLine.Hide();
            appliedCounter = current->changeCounter;
            current->ApplyText(*this, false);
            current->ApplyButtons(*this, false);
        }
        break;
    case StateClosing: {
        if (cGUIAnimClipPlayer* p = WindowAnimation(); p && p->IsPlaying())
            break;
        if (!queue.empty()) {
            // The reference is copied before the entry is erased, so the box stays alive until
            // Open has made it current.
            RCOReference<cGUIMsgBoxInstance> next = queue.front();
            queue.erase(queue.begin());
            Open(next.Get(), false);
            break;
        }
        // Nothing is waiting: what the first Open took is given back, namely the movie, the cursor
        // and the keys, and the buttons are reset for the next box.
        current = nullptr;
        state = StateClosed;
        clearShown(this);
        if (buttonLine.IsBound())
            buttonLine.Show();
        for (auto& b : buttons)
            b.Hide();
        shownButtonCount = 0;
        if (movie && movie->active)
            movie->Deactivate();
        m_overlayRaised = 0;
        m_cursor.Release();
        ReleaseKeyboard();
        break;
    }
    default:
        break;
    }
}

// Brings the movie's nodes up to date for drawing. A movie linked to another root is left out
// here, as it is in Update.
void cGUIMsgBoxLayer::PreRender()
{
    cGUIQDMovie* m = movie.Get();
    if (!m || !m->active || !m->Root() || m->linkedRoot)
        return;
    m->Root()->Update(GUI::guiInstance().StepTime());
    m->Root()->SyncTransforms();
}

void cGUIMsgBoxLayer::SecondPass()
{
    // The layer draws its own scene over everything the pass drew before.
    if (!m_scene || !movie || !movie->active)
        return;
    // Depth left by earlier drawing would hide parts of the box, so it is cleared before the
    // layer's own scene is drawn.
    GUI::guiClearDepth();
    GUI::guiDrawList(*m_scene, m_camera, 0);
}

void cGUIMsgBoxLayer::RenderFlagged(Qd::u32 passFlags)
{
    if (passFlags & kTEVRenderMessageBoxPass)
        SecondPass();
}

// Plays the window out while the box stays current and its state unchanged. The change may go
// ahead once IsReadyForOrientation sees the clip has ended.
void cGUIMsgBoxLayer::OrientationChangeBegin()
{
    if (SupportOrientationChange && AnimateOrientationChange && movie && movie->active)
        SwitchClip(text("out"), text("in"));
}

bool cGUIMsgBoxLayer::IsReadyForOrientation()
{
    if (SupportOrientationChange && AnimateOrientationChange && movie && movie->active) {
        cGUIAnimClipPlayer* p = WindowAnimation();
        return !p || !p->IsPlaying();
    }
    return true;
}

// The two arguments are not used; ChooseMovie reads the orientation from the GUI. The box itself
// stays open and its result is untouched.
void cGUIMsgBoxLayer::ApplyOrientation(Qd::s32, Qd::s32)
{
    if (!movie || !movie->active || !SupportOrientationChange)
        return;
    cGUIQDMovie* before = movie.Get();
    ChooseMovie();
    if (movie.Get() != before) {
        // ChooseMovie has deactivated the old movie and bound the new one, which still has to be
        // activated. Without animation the in clip is put at its end, so the window stands in its
        // final place.
        movie->Activate();
        if (AnimateOrientationChange)
            PlayClip(text("in"));
        else if (cGUIAnimClipPlayer* p = WindowAnimation())
            p->FinishClip(qdFindAnimationClip(*p->animation, text("in")));
    }
    // A newly bound movie has none of the box's text or buttons, so both are applied again, and
    // the counter is noted to save Update from repeating it.
    if (current) {
        if (buttonLine.IsBound())
            buttonLine.Hide();
        appliedCounter = current->changeCounter;
        current->ApplyText(*this, false);
        current->ApplyButtons(*this, false);
    }
}

void cGUIMsgBoxLayer::OnMenuRefresh()
{
    if (movie && movie->active)
        RefreshCamera();
}

// Returns true whatever happens, so no key gets past the box to the screen below. Navigation has
// the first go, then a press is matched against the button keys, and last comes the back rule.
bool cGUIMsgBoxLayer::HandleGuiKey(Qd::u16 kind, Qd::s32 key)
{
    if (!current || state != StateOpen)
        return true;
    if (AllowNavigation) {
        GUI::sGUIKeyEvent e;
        e.kind = kind;
        e.key = key;
        if (m_nav.HandleKey(e))
            return true;
    }
    if (kind != 0)
        return true;
    cGUIMsgBoxInstance* box = current.Get();
    for (Qd::s32 i = 0; i < box->buttonCount; ++i)
        if (box->buttons[i].key == key) {
            ChooseButton(i);
            return true;
        }
    // The pad's back button takes the back answer; back without one (a
    // notice with one answer) takes the last answer, the one that changes
    // least.
    if ((key == kMsgBoxKeyPadBack || key == kMsgBoxKeyBack) && box->buttonCount > 0) {
        // With a single accept button, pad back picks index 0. With the keys accept and back it
        // picks index 1, because the loop finds the back key there.
        Qd::s32 chosen = box->buttonCount - 1;
        for (Qd::s32 i = 0; i < box->buttonCount; ++i)
            if (box->buttons[i].key == kMsgBoxKeyBack)
                chosen = i;
        ChooseButton(chosen);
    }
    return true;
}

bool cGUIMsgBoxLayer::HandleKeyboardCode(Qd::u16 kind, Qd::s32 code)
{
    // Escape and Backspace both answer back.
    static const Qd::s32 kMap[] = {6, 5, 7, 4, -1, 0, 1, 1};
    // The code is an index into the map: 5 becomes accept (0), 6 and 7 become back (1), and 4 is
    // marked -1 and swallowed like a code outside the map.
    if (code < 0 || code >= static_cast<Qd::s32>(sizeof(kMap) / sizeof(kMap[0])) || kMap[code] < 0)
        return true;
    return HandleGuiKey(kind, kMap[code]);
}

// Turns a key into the first button that carries it, then answers with that button's index.
void cGUIMsgBoxLayer::OnClick(Qd::s32 key)
{
    if (!current || state != StateOpen)
        return;
    cGUIMsgBoxInstance* box = current.Get();
    for (Qd::s32 i = 0; i < box->buttonCount; ++i)
        if (box->buttons[i].key == key) {
            ChooseButton(i);
            return;
        }
}

// A press selects and arms a button but does not answer; the answer comes on release. It also
// reports presses that hit nothing as handled, so they do not reach what lies under the box.
bool cGUIMsgBoxLayer::PointerPress(const Qd::Point3_float& origin, const Qd::Point3_float& direction)
{
    if (state != StateOpen)
        return true;
    for (Qd::s32 i = 0; i < shownButtonCount; ++i) {
        cGUIMsgBoxButton& b = buttons[i];
        if (b.Hit(origin, direction)) {
            b.pressed = 1;
            if (AllowNavigation) {
                m_nav.active = 1;
                m_nav.SetFocus(&b.nav);
            } else {
                b.Select(true);
            }
            m_pressedKey = b.key;
            m_pressedKeyValid = 1;
        }
    }
    return true;
}

// Answers when the pointer is released over the button it was pressed on. Pressing button 0 and
// letting go over button 1 chooses neither.
bool cGUIMsgBoxLayer::PointerRelease(const Qd::Point3_float& origin, const Qd::Point3_float& direction)
{
    if (state != StateOpen)
        return true;
    for (Qd::s32 i = 0; i < shownButtonCount; ++i) {
        cGUIMsgBoxButton& b = buttons[i];
        bool wasPressed = b.pressed != 0;
        b.pressed = 0;
        if (!AllowNavigation)
            b.Select(false);
        // ChooseButton leaves StateOpen at once, so the loop stops after the first answer.
        if (wasPressed && b.Hit(origin, direction)) {
            OnClick(b.key);
            break;
        }
    }
    m_pressedKeyValid = 0;
    return true;
}

bool cGUIMsgBoxLayer::HandleKey(const GUI::sGUIKeyEvent& event)
{
    if (event.source == GUI::sGUIKeyEvent::kKeyboardSource)
        return HandleKeyboardCode(event.kind, event.key);
    return HandleGuiKey(event.kind, event.key);
}

bool cGUIMsgBoxLayer::HandleTouch(const GUI::sGUITouchEvent& event)
{
    if (state != StateOpen)
        return true;
    // Works on a copy because the ray is written into the event. A ray that is already filled in
    // is used as it stands and needs no camera.
    GUI::sGUITouchEvent e = event;
    if (!(e.flags & GUI::sGUITouchEvent::RayFilled)) {
        GUI::cGUIParamHolder* h = holder();
        if (!m_camera || !h)
            return true;
        GUI::guiUnprojectTouchEvent(e, *m_camera, h->GetDisplayWidth(), h->GetDisplayHeight());
    }
    const Qd::Point3_float origin{e.origin[0], e.origin[1], e.origin[2]};
    const Qd::Point3_float direction{e.direction[0], e.direction[1], e.direction[2]};
    if (e.kind == GUI::sGUITouchEvent::Press)
        PointerPress(origin, direction);
    else if (e.kind == GUI::sGUITouchEvent::Release)
        PointerRelease(origin, direction);
    return true;
}

// ---- Texts of the processes.

void cGUIMsgBoxText::SetText(Qd::PureString t)
{
    // Either an id or a literal is kept, never both, so the two are cleared before one is set.
    idLength = 0;
    literal = Qd::Ucs2();
    // The argument is kept as an id if it fits and names a text at this moment; otherwise it is
    // taken as the text itself in UTF-8. Text that does not convert leaves both empty, and Build
    // then uses the fallback.
    if (t.length > 0 && t.length <= kMaxId && lookUpText(t)) {
        idLength = t.length;
        std::memcpy(id, t.data, static_cast<size_t>(t.length));
        return;
    }
    if (!Qd::Ucs2::fromUtf8(literal, t.data, std::max<Qd::s32>(t.length, 0)))
        literal = Qd::Ucs2();
}

void cGUIMsgBoxText::SetLiteral(Qd::PureUcs2 t)
{
    idLength = 0;
    literal = Qd::Ucs2(t);
}

bool cGUIMsgBoxText::AddArgument(Qd::PureUcs2 value)
{
    // Returns false and changes nothing when the slots are used up.
    if (argumentCount >= kMaxArguments)
        return false;
    arguments[argumentCount++] = Qd::Ucs2(value);
    return true;
}

void cGUIMsgBoxText::SetArgument(Qd::s32 index, Qd::PureUcs2 value)
{
    if (index < 0 || index >= kMaxArguments)
        return;
    arguments[index] = Qd::Ucs2(value);
    // Setting a slot past the end also counts the slots before it: index 2 on a text without
    // arguments gives a count of 3, with 0 and 1 empty.
    argumentCount = std::max(argumentCount, index + 1);
}

// Resolves the text on each call, so an id follows the text list as it is then. A literal comes
// before an id, and the fallback stands in for both.
void cGUIMsgBoxText::Build(Qd::Ucs2& out) const
{
    Qd::Ucs2 format;
    if (literal.length > 0) {
        format = literal;
    } else if (const Qd::Ucs2* found = lookUpText(Qd::PureString(id, idLength))) {
        format = *found;
    } else {
        format = fallbackText();
    }
    // Without arguments the text is copied and not formatted, so any placeholders in it stay
    // visible.
    if (argumentCount == 0) {
        out = format;
        return;
    }
    Qd::FormatArg16 args[kMaxArguments];
    for (Qd::s32 i = 0; i < argumentCount; ++i)
        args[i] = Qd::qdArg16(arguments[i]);
    Qd::qdFormatUcs2String(out, format.view(), args, argumentCount);
}

// ---- Message-box process.

cGUIMsgBoxProcess::cGUIMsgBoxProcess(Qd::PureString t, Qd::u32 kindFlags, Qd::s8 priority)
    : Process("cGUIMsgBoxProcess", true)
{
    instance = new cGUIMsgBoxInstance();
    instance->priority = priority;
    instance->kindFlags = kindFlags;
    text.SetText(t);
}

cGUIMsgBoxProcess::cGUIMsgBoxProcess(Qd::PureUcs2 literal) : Process("cGUIMsgBoxProcess", true)
{
    instance = new cGUIMsgBoxInstance();
    instance->priority = 1;
    text.SetLiteral(literal);
}

void cGUIMsgBoxProcess::AddButton(Qd::PureString caption, Qd::s32 key, void* target, Callback callback)
{
    // Both limits are checked before either list grows, so callback i always belongs to button i.
    // Update relies on this when it uses the box's result as a callback index.
    if (callbackCount >= kMaxCallbacks || instance->buttonCount >= cGUIMsgBoxInstance::kMaxButtons)
        return;
    callbacks[callbackCount++] = Slot{target, callback};
    instance->AddButton(caption, key);
}

void cGUIMsgBoxProcess::AddTextArgument(Qd::PureUcs2 value) { text.AddArgument(value); }

// Rebuilds the message and moves the counter; the layer picks the change up on its next update if
// the box is shown. Before the box is queued this is harmless, as Update builds the text again.
void cGUIMsgBoxProcess::SetFirstArgument(Qd::PureUcs2 value)
{
    text.SetArgument(0, value);
    text.Build(instance->message);
    ++instance->changeCounter;
}

// Runs in three stages: wait for a layer and queue the box, wait until the box is no longer open,
// then call the chosen button's callback and finish. Queued and postponed boxes count as open.
bool cGUIMsgBoxProcess::Update(double)
{
    if (stage == 0) {
        cGUIMsgBoxLayer* layer = cGUIMsgBoxLayer::Instance();
        if (!layer)
            return false;
        text.Build(instance->message);
        layer->Enqueue(instance.Get());
        stage = 1;
        return false;
    }
    if (stage != 1) {
        SetError(-1);
        return true;
    }
    if (instance->open)
        return false;
    // The result is a button index or a special value. A cancelled box ends without callback or
    // error, and any other value without a callback slot is reported as an error.
    Qd::s32 r = instance->result;
    if (r < callbackCount && r < 4) {
        if (callbacks[r].target && callbacks[r].callback)
            callbacks[r].callback(callbacks[r].target, this);
    } else if (r != cGUIMsgBoxInstance::ResultCancelled) {
        SetError(-1);
    }
    stage = 2;
    return true;
}

void cGUIMsgBoxProcess::Abort()
{
    // The box is removed before the process stops, or it would stay on the screen with nobody
    // waiting for its answer.
    if (instance)
        if (cGUIMsgBoxLayer* layer = cGUIMsgBoxLayer::Instance())
            layer->Remove(instance.Get());
    Process::Abort();
}

// ---- Wait box.

cGUIWaitMsgBoxProcess::cGUIWaitMsgBoxProcess(Qd::PureString t, float minimum, Qd::u32 kindFlags, Qd::s8 priority,
                                             bool keep, cGUIMsgBoxInstance* box, std::string_view name)
    : Process(name, true), minimumTime(minimum)
{
    // The progress boxes pass an instance of their own kind, whose ApplyText adds the numbers;
    // otherwise a plain one is made.
    instance = box ? box : new cGUIMsgBoxInstance();
    instance->keep = keep ? 1 : 0;
    instance->priority = priority;
    instance->kindFlags = kindFlags;
    text.SetText(t);
}

// The cancel button replaces any other, so it has index 0, and a result of 0 means the user
// cancelled. It answers to the back key.
void cGUIWaitMsgBoxProcess::SetCancelButton(Qd::PureString caption, void* target, Callback callback)
{
    instance->ClearButtons();
    instance->AddButton(caption, kMsgBoxKeyBack);
    ++instance->changeCounter;
    cancelTarget = target;
    cancelCallback = callback;
}

void cGUIWaitMsgBoxProcess::RemoveCancelButton()
{
    instance->ClearButtons();
    ++instance->changeCounter;
    cancelTarget = nullptr;
    cancelCallback = nullptr;
}

void cGUIWaitMsgBoxProcess::AddTextArgument(Qd::PureUcs2 value) { text.AddArgument(value); }

void cGUIWaitMsgBoxProcess::SetTextArgument(Qd::s32 index, Qd::PureUcs2 value)
{
    text.SetArgument(index, value);
    text.Build(instance->message);
    ++instance->changeCounter;
}

// Asks the box to go once its minimum time is over, or aborts at once. The delay keeps a box for
// very short work from merely flashing up.
void cGUIWaitMsgBoxProcess::Finish(bool immediate)
{
    if (!instance || immediate) {
        Abort();
        return;
    }
    finishRequested = 1;
}

bool cGUIWaitMsgBoxProcess::Update(double dt)
{
    if (stage == 0) {
        cGUIMsgBoxLayer* layer = cGUIMsgBoxLayer::Instance();
        if (!layer)
            return false;
        text.Build(instance->message);
        layer->Enqueue(instance.Get());
        stage = 1;
        return false;
    }
    if (stage != 1) {
        SetError(-1);
        return true;
    }
    if (instance->open) {
        // Time spent postponed does not count towards the minimum. With a minimum of 1.0 and steps
        // of 0.5, two updates reach 0.0 and the third goes below it, which is when a requested
        // finish takes effect.
        if (instance->result != cGUIMsgBoxInstance::ResultPostponed)
            minimumTime -= static_cast<float>(dt);
        if (finishRequested && minimumTime < 0.0f) {
            if (cGUIMsgBoxLayer* layer = cGUIMsgBoxLayer::Instance())
                layer->Remove(instance.Get());
            stage = 2;
            return true;
        }
        return false;
    }
    Qd::u8 r = instance->result;
    if (r == cGUIMsgBoxInstance::ResultNone)
        SetError(-1);
    // A box closed by something other than its cancel button, such as CancelFlaggedBoxes, ends the
    // process without the cancel callback.
    if (r != 0 && r != cGUIMsgBoxInstance::ResultNone) {
        stage = 2;
        return true;
    }
    // The stage moves on before the callback, which receives this process and may call back into
    // it. The process then ends through Abort rather than by returning true.
    stage = 2;
    if (cancelTarget && cancelCallback)
        cancelCallback(cancelTarget, this);
    Abort();
    return false;
}

void cGUIWaitMsgBoxProcess::Abort()
{
    // The guard lets repeated calls take the box down once, while each call still reaches the base
    // class.
    if (!m_aborting) {
        m_aborting = 1;
        if (instance)
            if (cGUIMsgBoxLayer* layer = cGUIMsgBoxLayer::Instance())
                layer->Remove(instance.Get());
    }
    Process::Abort();
}

// Passes kind flag 4, which makes the box one that CancelFlaggedBoxes removes. The cancel button
// has no callback, because cancelling the work is done in UpdateCanceling.
cGUIWaitForWorkMsgBoxProcess::cGUIWaitForWorkMsgBoxProcess(bool keep, PlatformLib::Process* workProcess,
                                                           Qd::PureString t, Qd::PureString cancelCaption,
                                                           float minimum, Qd::s8 priority)
    : cGUIWaitMsgBoxProcess(t, minimum, 4, priority, keep, nullptr, "cGUIWaitForWorkMsgBoxProcess"), work(workProcess)
{
    SetCancelButton(cancelCaption, nullptr, nullptr);
}

// Returns true when there is nothing left to wait for. If the user cancelled, the work is aborted
// once and then polled until it has finished or stopped, so it is not left running behind a box
// that is gone.
bool cGUIWaitForWorkMsgBoxProcess::UpdateCanceling(double)
{
    if (!instance || instance->result != 0 || !work)
        return true;
    if (abortStage == 0) {
        work->Abort();
        abortStage = 1;
    }
    Qd::s32 s = work->GetState();
    return s == StateFinished || s == StateStopped;
}

// ---- Progress box.

cGUIProgressWaitMsgBox::cGUIProgressWaitMsgBox(Qd::PureString t, float minimum, Qd::s8 priority, bool keep)
    : cGUIWaitMsgBoxProcess(t, minimum, 0, priority, keep, new cProgressMsgBoxInstance(), "cGUIProgressWaitMsgBox")
{
}

// Passes kind flags 0, so CancelFlaggedBoxes leaves the box alone.
cGUIMultiProgressWaitMsgBox::cGUIMultiProgressWaitMsgBox(Qd::PureString t, float minimum, Qd::s8 priority, bool keep)
    : cGUIWaitMsgBoxProcess(t, minimum, 0, priority, keep, new cMultiProgressMsgBoxInstance(),
                            "cGUIMultiProgressWaitMsgBox")
{
}

void cGUIMultiProgressWaitMsgBox::SetProgress(Qd::s32 step, Qd::s32 stepCount, float value)
{
    // An infinite or NaN value is ignored, as it could not be converted to a whole percentage.
    if (!std::isfinite(value))
        return;
    cMultiProgressMsgBoxInstance* p = Progress();
    // Changes below 0.009 are skipped to save new layouts, unless the step or count differs. The
    // comparison is with the last value taken, so small steps add up: from 0.500, 0.505 is skipped
    // and 0.510 is shown.
    if (step == p->step && stepCount == p->stepCount && std::fabs(value - p->progress) < 0.009f)
        return;
    p->step = step;
    p->stepCount = stepCount;
    p->progress = value;
    ++p->changeCounter;
}

void cGUIProgressWaitMsgBox::SetProgress(float value)
{
    if (!std::isfinite(value))
        return;
    cProgressMsgBoxInstance* p = Progress();
    // Uses the same threshold as the multi-step box, and a skipped value is not stored, so slow
    // progress still gets through.
    if (std::fabs(value - p->progress) > 0.009f) {
        p->progress = value;
        ++p->changeCounter;
    }
}
