/*
 * Turns touches, GUI keys and polled control bindings into button bits that are ORed into words
 * owned by the current program. Setting a program creates or rebinds the four buttons; the menu
 * input mode then shows or hides the overlay. Showing registers the keyboard handler, binds nodes
 * and icons and subscribes to the input kind, and hiding undoes the registration and the
 * subscription. The bits are only set here, not cleared.
 */
#include "gui/framework/overlay_opmenu.h"

#include "gui/framework/input_events.h"
#include "gui/framework/keyboard_handlers.h"
#include "engine/config_objects/rti.h"

#include <cstdlib>

namespace {

void registerOpMenu(tClassRTI& rti) { cTEVGUILayer::RegisterGameLayer(rti); }

GUI::tGUILayerClassRTI g_opMenuRti("cOpMenuModeLayer", &registerOpMenu, &rtiCreate<cOpMenuModeLayer>,
                                   &rtiDestroy<cOpMenuModeLayer>);

const char* const kOkIcon = "gui_icon_ok.qdt";
const char* const kCancelIcon = "gui_icon_cancel.qdt";

} // namespace

// The order of the entries is the index shared with the components array and Tap. The first number
// is the id that comes back in group events.
cOpMenuModeLayer::cOpMenuModeLayer()
    : buttons{
          {6, "rectangle_icon_left", "icon_left", "icon_left_select", 0x40},
          {5, "rectangle_icon_right", "icon_right", "icon_right_select", 0x20},
          {0, "rectangle_icon_ok", "icon_ok", "icon_ok_select", 0x1},
          {2, "rectangle_icon_cancel", "icon_cancel", "icon_cancel_select", 0x2},
      }
{
}

void cOpMenuModeLayer::Load(Qd::TextureLoadEvents*, cGUIResourceSet&)
{
    okIcon.Load(Qd::qdStringFromText(kOkIcon), true);
    cancelIcon.Load(Qd::qdStringFromText(kCancelIcon), true);
    // Start and Shutdown test this flag, so icons are acquired and released only after a load.
    iconsLoaded = true;
    group.Load();
}

void cOpMenuModeLayer::Start()
{
    if (iconsLoaded) {
        okIcon.Acquire();
        cancelIcon.Acquire();
    }
    keyboard.owner = this;
    // Only the low byte is kept and read as signed: 5 stays 5, while 200 becomes -56.
    keyboard.priority = static_cast<Qd::s8>(Priority & 0xFF);
    keyboard.handlerId = kKeyboardHandlerId;
    shown = false;
    group.Start();
    group.SetEventTarget(this, &OnGroupEvent);
}

void cOpMenuModeLayer::OnInputKind(void* target, int kind)
{
    // The target is the layer pointer given to the subscription. Kinds that arrive while hidden
    // are dropped, since Show asks for the current kind itself.
    auto* layer = static_cast<cOpMenuModeLayer*>(target);
    if (layer->shown)
        layer->ApplyInputKind(kind);
}

bool cOpMenuModeLayer::KeyboardHandlerAdded() const
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    GUI::cGUIKeyboardEventDispatcher* root = holder ? holder->GetKeyboardRoot() : nullptr;
    // The address is compared as well as the id, because another handler could be registered under
    // the same id.
    return root && root->FindHandler(kKeyboardHandlerId) == &keyboard;
}

void cOpMenuModeLayer::RemoveKeyboardHandler()
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    if (GUI::cGUIKeyboardEventDispatcher* root = holder ? holder->GetKeyboardRoot() : nullptr)
        if (root->FindHandler(kKeyboardHandlerId) == &keyboard)
            root->RemoveHandler(kKeyboardHandlerId);
}

void cOpMenuModeLayer::OnGroupEvent(void* target, Qd::s32 kind, Qd::s32 id)
{
    static_cast<cOpMenuModeLayer*>(target)->ButtonEvent(kind, id);
}

void cOpMenuModeLayer::SetProgram(Program* p)
{
    if (p == program)
        return;
    // Hiding and unbinding come before the pointer changes, so that the old program is the one
    // told that the menu closed and asked to release its nodes.
    if (shown)
        Hide();
    // The buttons let go of the old table's nodes.
    for (GUI::cGUIComponent* c : components)
        if (program && c)
            program->BindButton(c, nullptr, nullptr, nullptr);
    program = p;
    MakeButtons();
}

void cOpMenuModeLayer::MakeButtons()
{
    if (!program)
        return;
    // The first slot stands for all four: once it is filled, a later program reuses the components
    // and only binds them to its own nodes.
    if (!components[0])
        for (Qd::s32 i = 0; i < kButtonCount; ++i)
            components[i] = program->CreateButton(group, buttons[i].id, touchHandlers);
    // The planes stay hidden until the overlay shows.
    for (Qd::s32 i = 0; i < kButtonCount; ++i)
        if (components[i])
            program->BindButton(components[i], buttons[i].area, buttons[i].icon, buttons[i].highlight);
}

bool cOpMenuModeLayer::HandleTouch(const GUI::sGUITouchEvent& event)
{
    if (!shown || !program)
        return false;
    // Unprojecting writes to the event, so it works on a copy and the caller's event stays as it
    // was.
    GUI::sGUITouchEvent e = event;
    if (!program->UnprojectTouch(e))
        return false;
    return GUI::guiDispatchTouchEvent(touchHandlers, e);
}

void cOpMenuModeLayer::HandleDrag(const GUI::sGUIDragEvent& event)
{
    if (shown)
        GUI::guiDispatchDragEvent(touchHandlers, event);
}

cClassRTIBase* cOpMenuModeLayer::GetStaticClassRTI() { return &g_opMenuRti; }
cClassRTIBase* cOpMenuModeLayer::GetClassRTI() const { return &g_opMenuRti; }

void cOpMenuModeLayer::ApplyMenuInputMode(Qd::s32 mode)
{
    // A change between 1 and 2 while shown does nothing; the overlay is not set up a second time.
    if (mode == 1 || mode == 2) {
        if (!shown)
            Show();
    } else if (shown)
        Hide();
}

void cOpMenuModeLayer::Show()
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    if (GUI::cGUIKeyboardEventDispatcher* root = holder ? holder->GetKeyboardRoot() : nullptr)
        if (!root->FindHandler(kKeyboardHandlerId))
            root->AddHandler(&keyboard);
    if (program)
        program->SetOperatorMenuOpen(true);
    shown = true;
    const bool swapped = program && program->ConfirmSwapped();
    for (Qd::s32 i = 0; i < kButtonCount; ++i) {
        Button& b = buttons[i];
        // A table model without the overlay's nodes is broken content.
        if (program)
            for (const char* n : {b.area, b.icon, b.highlight})
                if (!program->HasTableNode(Qd::PureString(n, static_cast<Qd::s32>(std::char_traits<char>::length(n)))))
                    std::abort();
        if (program && components[i])
            program->BindButton(components[i], b.area, b.icon, b.highlight);
        b.bound = true;
        if (b.id != 0 && b.id != 2)
            continue;
        // Only the pictures follow the swap. With swapped true, id 0 gets the cancel icon and id 2
        // the ok icon, while their bits in ButtonEvent stay 0x1 and 0x2.
        const bool ok = (b.id == 0) != swapped;
        b.texture = ok ? kOkIcon : kCancelIcon;
        if (program && components[i])
            program->SetButtonTexture(components[i], ok ? okIcon : cancelIcon);
    }
    group.Activate();
    GUI::cGUIInputKindSource* kinds = program ? program->InputKinds() : nullptr;
    // Without a source the kind is 0, which leaves touches enabled. The current kind is applied
    // before subscribing, as the notification reports only changes.
    ApplyInputKind(kinds ? kinds->CurrentInputKind() : 0);
    inputKindSubscription.Disconnect();
    if (kinds)
        inputKindSubscription.Connect(kinds->InputKindEvent());
}

void cOpMenuModeLayer::Hide()
{
    // The subscription is cut first so that no change of kind reaches the overlay while it is
    // being taken down.
    inputKindSubscription.Disconnect();
    RemoveKeyboardHandler();
    shown = false;
    group.Deactivate();
    group.Stop();
    for (Button& b : buttons)
        b.touchEnabled = false;
    if (program)
        program->SetOperatorMenuOpen(false);
}

void cOpMenuModeLayer::Shutdown()
{
    if (shown)
        Hide();
    // Repeated for a layer that is already hidden, where Hide was not called.
    inputKindSubscription.Disconnect();
    if (iconsLoaded) {
        okIcon.Release();
        cancelIcon.Release();
    }
    touchHandlers.clear();
}

void cOpMenuModeLayer::ApplyInputKind(Qd::s32 kind)
{
    // The pause-menu object's kinds are 0, 1 and 2 only.
    if (kind < 0 || kind > 2)
        std::abort();
    inputKind = kind;
    for (Qd::s32 i = 0; i < kButtonCount; ++i) {
        // Tap reads this flag, while the component itself is switched through the hook calls
        // below.
        buttons[i].touchEnabled = kind != 1;
        // The buttons stay in sight and ignore taps.
        if (components[i]) {
            if (kind == 1)
                components[i]->Hook1();
            else
                components[i]->Hook2();
        }
    }
}

void cOpMenuModeLayer::ButtonEvent(Qd::s32 kind, Qd::s32 id)
{
    if (kind != 0 || !program || id < 0 || id > 31)
        return;
    // Id 2 is special: it gives 0x2 where the shift would give 0x4. Other ids name their bit, so 6
    // gives 0x40 and 5 gives 0x20. The check above limits ids to 0 to 31, which keeps the shift
    // within the word.
    program->ButtonWord() |= id == 0 ? 0x1u : id == 2 ? 0x2u : 1u << id;
}

void cOpMenuModeLayer::Tap(Qd::s32 index)
{
    if (shown && index >= 0 && index < kButtonCount && buttons[index].touchEnabled)
        ButtonEvent(0, buttons[index].id);
}

bool cOpMenuModeLayer::HandleKey(const GUI::sGUIKeyEvent& event)
{
    if (event.source != GUI::sGUIKeyEvent::kKeyboardSource)
        return false;
    // Every kind other than Press counts as repeated or held, so one key press sets its bit once.
    return HandleKeyCode(event.key, event.kind != GUI::sGUIKeyEvent::Press);
}

bool cOpMenuModeLayer::HandleKeyCode(Qd::s32 code, bool repeatOrHeld)
{
    // Ignored keys still return true: the overlay consumes keyboard input even when no bit
    // results.
    if (repeatOrHeld || !program)
        return true;
    Qd::u32 bit = 0;
    // Codes 6 and 7 share the cancel bit, and one of them is live at a time. If binding 8 is 51,
    // code 6 gives 0x2 and code 7 nothing; with any other binding it is the reverse.
    const bool stepOnBackspace = program->Binding(8) == kBackspaceBinding;
    switch (code) {
    case 0: bit = 0x40; break;
    case 1: bit = 0x20; break;
    case 5: bit = 0x1; break;
    // Back is the key the table step does not take.
    case 6: bit = stepOnBackspace ? 0x2 : 0; break;
    case 7: bit = stepOnBackspace ? 0 : 0x2; break;
    default: break;
    }
    program->KeyboardWord() |= bit;
    return true;
}

void cOpMenuModeLayer::Update(float dt)
{
    if (!shown || !program)
        return;
    GUI::guiUpdateTouchHandlers(touchHandlers, dt);
    group.Update(dt);
    // Indexed by binding number, so left, right and plunger give 0x40, 0x20 and 0x1.
    static const Qd::u32 bits[3] = {0x40, 0x20, 0x1};
    for (Qd::s32 i = 0; i < 3; ++i) {
        const Qd::s32 code = program->Binding(i);
        // Codes without keys in the binding key table (the mouse buttons
        // among them) are not polled.
        if (code < kFirstKeyBinding || code > kLastKeyBinding)
            continue;
        if (program->BindingWentDown(code)) {
            program->ButtonWord() |= bits[i];
            // At most one bit is added per update, and the lower binding wins: with bindings 0 and
            // 1 both going down, only 0x40 is set.
            break;
        }
    }
}
