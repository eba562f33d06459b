/*
 * Gives menu screens a landscape and a portrait movie, picks one at entry, and delays that entry
 * until the layer's shared spots are free. Start wires events, navigation and nodes, OnEnter sets
 * which spots must be waited for, and IsReadyToEnter claims them, then shows the title and back
 * button and registers the keyboard handler. OnStop gives the spots back, and without it a screen
 * waiting for the same spot would stay refused. What lies around the screens is reached through
 * one shared set of optional hooks.
 */
#include "game/menus/screen_base.h"

#include "game/menus/screen_layer_handler.h"
#include "game/menus/skin.h"
#include "game/menus/sound_set.h"
#include "gui/components/auto_nav.h"
#include "gui/framework/button_layer.h"
#include "gui/framework/component.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/text_literal.h"
#include "table/catalogue/table_catalogue.h"

#include <cstring>

using Qd::PureString;

namespace {

using GUI::text;

tAbstractClassRTI g_orientedRti("cOrientedScreenHandler");

void registerDelayed(tClassRTI& rti)
{
    // The abstract registration above is given no parents, so the screen handler base is added
    // here as well; CreateScreen tests IsA against it before casting the created object.
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
}
tClassRTI g_delayedRti("cDelayedActivationScreen", registerDelayed, rtiCreate<cDelayedActivationScreen>,
                       rtiDestroy<cDelayedActivationScreen>);

void registerMenuOwner(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    // Repeating the base's step on this registration gives it the same properties, so a menu owner
    // screen can be configured with the same keys.
    registerDelayed(rti);
}
tClassRTI g_menuOwnerRti("cMETROMenuOwnerScreen", registerMenuOwner, rtiCreate<cMETROMenuOwnerScreen>,
                         rtiDestroy<cMETROMenuOwnerScreen>);

// Keyboard codes of the layer's dispatcher as GUI keys (-1 not handled).
Qd::s32 keyboardToGuiKey(Qd::s32 code)
{
    switch (code) {
    case GUI::kGUIKeyboardLeft: return GUI::kGUIKeyLeft;
    case GUI::kGUIKeyboardRight: return GUI::kGUIKeyRight;
    case GUI::kGUIKeyboardUp: return GUI::kGUIKeyUp;
    case GUI::kGUIKeyboardDown: return GUI::kGUIKeyDown;
    case GUI::kGUIKeyboardEnter: return GUI::kGUIKeyAccept;
    case GUI::kGUIKeyboardEscape:
    case GUI::kGUIKeyboardBackspace: return GUI::kGUIKeyBack;
    default: return -1;
    }
}

} // namespace

// Copies at most capacity characters and stores the count in length; no terminator is written, so
// out must be read with its length. With a capacity of 64, a text of 70 characters stores 64, logs
// the cut and returns false, while one of 64 fits. A negative input length counts as empty.
bool menuCopyFixedText(char* out, Qd::s32 capacity, Qd::s32& length, PureString in, const char* what)
{
    Qd::s32 n = in.length < 0 ? 0 : in.length;
    bool fits = n <= capacity;
    if (!fits) {
        guiLog(std::string("menus: a ") + what + " longer than " + std::to_string(capacity) +
               " characters is cut: " + std::string(in.data, static_cast<size_t>(capacity)));
        n = capacity;
    }
    if (n > 0)
        std::memcpy(out, in.data, static_cast<size_t>(n));
    length = n;
    return fits;
}

namespace {

Qd::s32 currentTable() { return guiCurrentTableId; }

// Gives false and leaves out untouched when the id is not in the catalogue. The name is taken
// before the release, since the entry must not be used after it.
bool catalogueTitle(Qd::s32 tableId, Qd::Ucs2& out)
{
    cTableInfoBase* t = tableCatalogFindById(tableId);
    if (!t)
        return false;
    out = t->GetName();
    tableInfoRelease(t);
    return true;
}

} // namespace

void menuUseCatalogueTables()
{
    cMenuScreenServices& s = menuScreenServices();
    s.currentTableId = &currentTable;
    s.tableTitle = &catalogueTitle;
}

cMenuScreenServices& menuScreenServices()
{
    // A local static is built on the first call, so the hooks can be set even while other globals
    // are still being constructed.
    static cMenuScreenServices services;
    return services;
}

void menuPlaySound(Qd::s32 entry)
{
    guiSoundSet().Play(guiSoundSet().SampleId(entry));
    if (cMenuScreenServices& s = menuScreenServices(); s.soundPlayed)
        s.soundPlayed(entry);
}

// ---- cOrientedScreen

cOrientedScreen::cOrientedScreen(PureString screenName, GUI::cGUIScreenHandler* screenHandler,
                                 PureString landscapeName, PureString portraitName, cTEVScreenLayer* owner)
    : GUI::cGUIScreen(screenName, screenHandler, landscapeName, owner), layer(owner)
{
    landscapeMovie = movie.Get();
    // One file for both orientations is one movie, loaded once.
    bool same = portraitName.length == landscapeName.length &&
                (portraitName.length == 0 ||
                 std::memcmp(portraitName.data, landscapeName.data, static_cast<size_t>(portraitName.length)) == 0);
    // Equal names make both references hold the same object, and Load and Start compare the
    // pointers to avoid handling it twice. Two empty names count as equal.
    portraitMovie = same ? movie.Get() : new cGUIQDMovie(portraitName);
}

cOrientedScreen::~cOrientedScreen()
{
    portraitMovie.Release();
    landscapeMovie.Release();
}

void cOrientedScreen::Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources,
                           GUI::cGUISceneContext* scene)
{
    Qd::Fp::RenderList* list = scene ? scene->renderList : nullptr;
    if (layer) {
        landscapeMovie->hostMovie = layer->background.Get() ? layer->background.Get() : layer->landscape.Get();
        portraitMovie->hostMovie = layer->background.Get() ? layer->background.Get() : layer->portrait.Get();
    }
    landscapeMovie->Load(list, &resources);
    if (portraitMovie.Get() != landscapeMovie.Get())
        portraitMovie->Load(list, &resources);
    if (handler)
        handler->Load(loadEvents);
    group.Load();
    node = movie->Root();
}

void cOrientedScreen::Start()
{
    // The portrait reference is passed over when it holds the landscape movie, so a shared root is
    // prepared once.
    for (cGUIQDMovieRef* m : {&landscapeMovie, &portraitMovie})
        if (*m && (*m)->Root() && (m == &landscapeMovie || m->Get() != landscapeMovie.Get()))
            (*m)->Root()->Prepare();
    if (handler)
        handler->Start();
    group.Start();
}

void cOrientedScreen::Choose(cGUIQDMovie* chosen)
{
    if (!chosen || chosen == movie.Get())
        return;
    if (movie && movie->active)
        movie->Deactivate();
    Bind(chosen, chosen->Root());
}

void cOrientedScreen::Enter(Qd::s32 parameter)
{
    GUI::cGUIOrientation o;
    auto* oriented = dynamic_cast<cOrientedScreenHandler*>(handler);
    o = oriented ? oriented->GetOrientation() : GUI::guiInstance().Orientation();
    // The turn is brought into 0 to 3 even when the sum is negative, since % keeps the sign. A
    // display of 1 and a user value of -2 give -1, then 3, which is odd and picks portrait.
    Qd::s32 turn = ((o.display + o.user) % 4 + 4) % 4;
    cGUIQDMovie* before = movie.Get();
    Choose(turn % 2 == 0 ? landscapeMovie.Get() : portraitMovie.Get());
    // The handler is told just when the movie really changed: going from turn 0 to 2 stays on the
    // landscape movie and needs no new binding.
    if (movie.Get() != before && oriented)
        oriented->OnOrientationChanged(turn);
    entered = 1;
    GUI::cGUIScreen::Enter(parameter);
}

void cOrientedScreen::Update(float dt)
{
    if (entered)
        GUI::cGUIScreen::Update(dt);
}

void cOrientedScreen::Stop()
{
    GUI::cGUIScreen::Stop();
    entered = 0;
}

// ---- cOrientedScreenHandler

cClassRTIBase* cOrientedScreenHandler::GetStaticClassRTI() { return &g_orientedRti; }
cClassRTIBase* cOrientedScreenHandler::GetClassRTI() const { return &g_orientedRti; }

GUI::cGUIOrientation cOrientedScreenHandler::GetOrientation() { return GUI::guiInstance().Orientation(); }

cGUIQDMovie* cOrientedScreenHandler::CurrentMovie() const { return screen ? screen->Movie() : nullptr; }

void cOrientedScreenHandler::OnOrientationChanged(Qd::s32)
{
    BindNodes();
    if (!group)
        return;
    for (GUI::cGUIComponent* c : group->children)
        if (auto* b = dynamic_cast<cBasicGUIComponent*>(c); b && b->Movie())
            b->AttachMovie(CurrentMovie());
}

// ---- cDelayedActivationScreen

cDelayedActivationScreen::cDelayedActivationScreen() : keyboard(&keyboardOwner)
{
    // keyboard holds a pointer to keyboardOwner, which passes keys and focus changes on to screen;
    // without this link it would answer false to every key.
    keyboardOwner.screen = this;
}

cDelayedActivationScreen::~cDelayedActivationScreen()
{
    if (keyboard.dispatcher)
        keyboard.dispatcher->RemoveHandler(&keyboard);
}

cClassRTIBase* cDelayedActivationScreen::GetStaticClassRTI() { return &g_delayedRti; }
cClassRTIBase* cDelayedActivationScreen::GetClassRTI() const { return &g_delayedRti; }

void cDelayedActivationScreen::RegisterProperties(tClassRTI& rti)
{
    using S = cDelayedActivationScreen;
    rti.AddProperty(new tSimpleRTIProperty<S, int>("MenuID", &S::MenuID));
    rti.AddProperty(new tSimpleRTIProperty<S, int>("SubMenuID", &S::SubMenuID));
    rti.AddProperty(new tSimpleRTIProperty<S, Qd::String>("Name", &S::Name));
    rti.AddProperty(new tSimpleRTIProperty<S, bool>("LockMenuSpot", &S::LockMenuSpot));
    rti.AddProperty(new tSimpleRTIProperty<S, bool>("LockInfoPaneSpot", &S::LockInfoPaneSpot));
    rti.AddProperty(new tSimpleRTIProperty<S, bool>("TableNameToTitle", &S::TableNameToTitle));
    rti.AddProperty(new tSimpleRTIProperty<S, bool>("UseBackButton", &S::UseBackButton));
    rti.AddProperty(new tSimpleRTIProperty<S, bool>("CoversBackdrop", &S::CoversBackdropFlag));
    rti.AddProperty(new tSimpleRTIProperty<S, bool>("UseAutoNav", &S::UseAutoNav));
    rti.AddProperty(new tSimpleRTIProperty<S, bool>("UseDefaultKeyboardBehaviour", &S::UseDefaultKeyboardBehaviour));
    // These two go through setters, so a configured text of more than 64 characters is cut and
    // logged on its way into the fixed buffer.
    rti.AddProperty(new tManualRTIProperty<S, PureString>("TitleKey", &S::SetTitleKey));
    rti.AddProperty(new tManualRTIProperty<S, PureString>("ParentNode", &S::SetParentNode));
}

// Null when the screen has no collection, when the collection is not a cTEVScreenLayer or when
// that layer has another kind of handler. Callers treat null as a layer without title, back button
// or spots.
cMETROScreenLayerHandler* cDelayedActivationScreen::LayerHandler() const
{
    auto* layer = dynamic_cast<cTEVScreenLayer*>(collection);
    return layer ? dynamic_cast<cMETROScreenLayerHandler*>(layer->handler) : nullptr;
}

void cDelayedActivationScreen::ForwardEvent(void* target, Qd::s32 kind, Qd::s32 id)
{
    auto* self = static_cast<cDelayedActivationScreen*>(target);
    if (kind == 1)
        self->keyboard.RequestFocus();
    self->OnEvent(kind, id);
}

GUI::cGUINavigationNode* cDelayedActivationScreen::FindNeighbour(void* target, GUI::cGUINavigationNode*, float dx,
                                                                 float dy)
{
    auto* self = static_cast<cDelayedActivationScreen*>(target);
    if (!self->group)
        return nullptr;
    // The member whose node is focused is the origin; members of active
    // components whose node is focusable are the candidates.
    cTEVAutoNavInterfaceBase* origin = nullptr;
    sTEVAutoNavList candidates;
    for (GUI::cGUIComponent* c : self->group->children) {
        cTEVAutoNavInterfaceBase* member = autoNavMemberOf(c);
        GUI::cGUINavigationNode* node = member ? member->GetNavigationNode() : nullptr;
        if (!node)
            continue;
        // The first focused member becomes the origin and is kept out of the candidates, so it
        // cannot be found as its own neighbour. It need not be active, unlike the candidates.
        if (!origin && node->IsFocused())
            origin = member;
        else if (c->IsActive() && node->IsFocusable())
            candidates.Add(member); // past the list's capacity the rest are left out
    }
    return origin ? origin->Navigate(candidates, dx, dy) : nullptr;
}

void cDelayedActivationScreen::Start()
{
    if (UseDefaultKeyboardBehaviour && group && !m_installedForward) {
        group->SetEventTarget(this, &cDelayedActivationScreen::ForwardEvent);
        m_installedForward = true;
    }
    if (UseAutoNav) {
        navigation.autoTarget = this;
        navigation.autoNavigation = &cDelayedActivationScreen::FindNeighbour;
        if (group)
            for (GUI::cGUIComponent* c : group->children)
                if (cTEVAutoNavInterfaceBase* member = autoNavMemberOf(c))
                    member->SetNavigationController(&navigation);
    }
    keyboard.priority = 0;
    keyboard.handlerId = 0;
    keyboardOwner.screen = this;
    // ParentNode names a node in the layer's own movie. The screen's root is hung under it when
    // that node exists and the root is a model; otherwise the root keeps its place.
    if (!parentNode.Empty() && collection) {
        auto* layer = dynamic_cast<cTEVScreenLayer*>(collection);
        cGUIQDMovie* layerMovie = layer ? layer->CurrentMovie() : nullptr;
        cGUIQDMovieNode* parent = layerMovie ? layerMovie->FindNode(parentNode.View()) : nullptr;
        cGUIQDMovie* own = CurrentMovie();
        cGUIQDMovieNode* root = own ? own->Root() : nullptr;
        if (parent && root && root->kind == cGUIQDMovieNode::kModelKind)
            root->SetParentModelNode(parent);
    }
    BindNodes();
}

void cDelayedActivationScreen::OnEnter(Qd::s32 parameter)
{
    enterParameter = parameter;
    // A spot that need not be locked counts as held at once. With the default settings the menu
    // spot is waited for and the info-pane spot is not.
    holdsMenuSpot = !LockMenuSpot;
    holdsInfoPaneSpot = !LockInfoPaneSpot;
    // The previous title goes now, while the new one is set once IsReadyToEnter succeeds, so a
    // waiting screen does not stand under an old title.
    cMETROScreenLayerHandler* h = LayerHandler();
    if (h)
        h->ClearTitle();
    if (!UseBackButton)
        HideBackButton();
    cMenuScreenServices& s = menuScreenServices();
    if (LockInfoPaneSpot && s.hideInfoPane)
        s.hideInfoPane();
    // Entry with the resume parameter is not counted. The name is copied into a std::string
    // because the hook takes a terminated text.
    if (parameter != kResumeParameter && !Name.isEmpty() && s.countShown)
        s.countShown(std::string(Name.data, static_cast<size_t>(Name.length)).c_str());
}

// Tries to claim the locked spots and answers false until this screen holds them, so it has to be
// called repeatedly. A free spot is taken by writing this into it; if screen A holds it, screen B
// gets false until A's OnStop clears it, and B's next call takes it. One spot may be held while
// the other is still awaited. The title, back button and keyboard steps run in the call that
// returns true.
bool cDelayedActivationScreen::IsReadyToEnter(float)
{
    cMETROScreenLayerHandler* h = LayerHandler();
    if (h) {
        if (!holdsMenuSpot) {
            const void*& spot = h->MenuSpot();
            if (!spot)
                spot = this;
            holdsMenuSpot = spot == this;
        }
        if (!holdsInfoPaneSpot) {
            const void*& spot = h->InfoPaneSpot();
            if (!spot)
                spot = this;
            holdsInfoPaneSpot = spot == this;
        }
    } else {
        holdsMenuSpot = holdsInfoPaneSpot = true;
    }
    if (!holdsMenuSpot || !holdsInfoPaneSpot)
        return false;
    cMenuScreenServices& s = menuScreenServices();
    if (!LockInfoPaneSpot && s.reshowInfoPane)
        s.reshowInfoPane();
    if (h) {
        if (!titleKey.Empty()) {
            h->SetTitle(GUI::guiInstance().ParamHolder() ? GUI::guiInstance().ParamHolder()->GetText(titleKey.View())
                                                          : Qd::Ucs2());
        } else if (TableNameToTitle && s.currentTableId) {
            Qd::s32 id = s.currentTableId();
            Qd::Ucs2 title;
            // An id of -1, a missing hook or an unknown table leaves the title as OnEnter cleared
            // it.
            if (id != -1 && s.tableTitle && s.tableTitle(id, title))
                h->SetTitle(title);
        }
        if (UseBackButton)
            ShowBackButton();
        h->keyboard.AddHandler(&keyboard);
    }
    return true;
}

void cDelayedActivationScreen::OnLeave(Qd::s32 parameter) { enterParameter = parameter; }

void cDelayedActivationScreen::OnStop()
{
    if (cMETROScreenLayerHandler* h = LayerHandler()) {
        // A spot is cleared just when this screen holds it, since it may belong to another screen.
        if (h->MenuSpot() == this)
            h->MenuSpot() = nullptr;
        if (h->InfoPaneSpot() == this)
            h->InfoPaneSpot() = nullptr;
    }
    holdsMenuSpot = holdsInfoPaneSpot = false;
    if (keyboard.dispatcher)
        keyboard.dispatcher->RemoveHandler(&keyboard);
}

bool cDelayedActivationScreen::HandleKey(const GUI::sGUIKeyEvent& event)
{
    if (event.source != GUI::sGUIKeyEvent::kKeyboardSource && keyboard.dispatcher)
        keyboard.RequestFocus();
    return navigation.HandleKey(event);
}

bool cDelayedActivationScreen::HandleKeyboardKey(const GUI::sGUIKeyEvent& key)
{
    Qd::s32 guiKey = keyboardToGuiKey(key.key);
    if (guiKey < 0)
        return false;
    if (collection) {
        GUI::sGUIKeyEvent e = key;
        e.key = guiKey;
        // Injected as a pad key of pad 0, so the translated key is not taken
        // as keyboard input again.
        e.source = 0;
        collection->HandleKey(e);
    }
    return true;
}

void cDelayedActivationScreen::HandleCommand(Qd::s32 released, Qd::s32 command)
{
    static const Qd::s32 keys[4] = {GUI::kGUIKeyAccept, GUI::kGUIKeyBack, GUI::kGUIKeyY, GUI::kGUIKeyX};
    // The range test must come before keys is indexed. Command 1, for example, sends kGUIKeyBack,
    // while a nonzero released value sends nothing.
    if (released != 0 || command < 0 || command > 3 || !screen || !screen->IsActivePhase() || !collection)
        return;
    GUI::sGUIKeyEvent e;
    e.key = keys[command];
    collection->HandleKey(e);
}

void cDelayedActivationScreen::GoBack()
{
    // A depth of 1 means that there is no earlier screen to return to, so the call does nothing
    // and plays no sound.
    if (!collection || collection->HistoryDepth() <= 1)
        return;
    collection->Back(1, 0);
    menuPlaySound(cGUISoundSet::Failed);
}

void cDelayedActivationScreen::HideButtonLayer(bool hideBackButton)
{
    cMETROScreenLayerHandler* h = LayerHandler();
    if (hideBackButton) {
        if (UseBackButton && h)
            h->HideBackButton();
    } else if (UseBackButton && h) {
        h->ShowBackButton();
    }
    // The button layer is left alone in one case: the back button is to be hidden but the screen
    // has key hints.
    if (!hideBackButton || keyHintCount == 0) {
        GUI::cGUILayer* buttons = GUI::guiInstance().FindLayer(text("ButtonLayer"));
        if (buttons) {
            if (auto* layer = dynamic_cast<cButtonLayer*>(buttons))
                layer->Hide();
            buttons->Release();
        }
    }
}

// The hint lives in the screen's own array, so the pointer is valid as long as the screen is. An
// overlong text id is cut, but its hint is still added.
cDelayedActivationScreen::KeyHint* cDelayedActivationScreen::AddKeyHint(Qd::u8 key, PureString textId, Qd::u8 flag)
{
    if (keyHintCount >= kMaxKeyHints) {
        guiLog("menus: a screen's fifth key hint is refused");
        return nullptr;
    }
    KeyHint& h = keyHints[keyHintCount++];
    h.key = key;
    h.flag = flag;
    h.zero = 0;
    menuCopyFixedText(h.textId.text, kMaxText, h.textId.length, textId, "key hint");
    return &h;
}

void cDelayedActivationScreen::ShowBackButton()
{
    if (cMETROScreenLayerHandler* h = LayerHandler())
        h->ShowBackButton();
}

void cDelayedActivationScreen::HideBackButton()
{
    if (cMETROScreenLayerHandler* h = LayerHandler())
        h->HideBackButton();
}

// ---- cMETROMenuOwnerScreen

cClassRTIBase* cMETROMenuOwnerScreen::GetStaticClassRTI() { return &g_menuOwnerRti; }
cClassRTIBase* cMETROMenuOwnerScreen::GetClassRTI() const { return &g_menuOwnerRti; }

bool cMETROMenuOwnerScreen::UpdateLeave(float) { return !(group && group->IsActiveOrBusy()); }
