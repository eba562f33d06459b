// The operator-menu overlay ("OpMenuLayer"): while the table's operator
// menu takes the input, four touch buttons of the table's own model (left,
// right, ok, cancel), the GUI keys and the flipper and plunger keys become
// pad buttons of the first player's input record.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "gui/framework/game_layer.h"
#include "gui/framework/keyboard_handlers.h"
#include "gui/framework/texture.h"
#include "gui/framework/touch_handlers.h"
#include "platform/event.h"

#include <string>

namespace GUI {

// The pause-menu object's input kind (0, 1 or 2): asked for, and notified
// with the new kind when it changes. The menus' pause-menu object
// implements it.
class cGUIInputKindSource {
public:
    virtual ~cGUIInputKindSource() = default;
    virtual Qd::s32 CurrentInputKind() = 0;
    virtual PlatformLib::Event<int>& InputKindEvent() = 0;
};

} // namespace GUI

class cOpMenuModeLayer : public cTEVGUILayer {
public:
    static constexpr Qd::s32 kKeyboardHandlerId = 127;
    static constexpr Qd::s32 kButtonCount = 4;
    // The control binding code of Backspace, and the binding codes the
    // binding key table covers.
    static constexpr Qd::s32 kBackspaceBinding = 51;
    static constexpr Qd::s32 kFirstKeyBinding = 16;
    static constexpr Qd::s32 kLastKeyBinding = 54;

    // What the overlay reaches of the program and the table.
    class Program {
    public:
        virtual ~Program() = default;
        // The button word of the first player's input record.
        virtual Qd::u32& ButtonWord() = 0;
        // Where the keyboard handler's bits go: the same word unless the
        // program's table already reads those keys itself.
        virtual Qd::u32& KeyboardWord() { return ButtonWord(); }
        // Control binding i (0 left flipper, 1 right flipper, 2 plunger, 8
        // the table step's key).
        virtual Qd::s32 Binding(Qd::s32 index) = 0;
        // One of the binding's keys went down in this frame.
        virtual bool BindingWentDown(Qd::s32 code) = 0;
        // The table scene's model has the node.
        virtual bool HasTableNode(Qd::PureString name) = 0;
        virtual void SetOperatorMenuOpen(bool open) = 0;
        // The application's accept/back swap setting.
        virtual bool ConfirmSwapped() = 0;
        // The four plane buttons are components the framework does not
        // link: the program makes one in the group (null: none) and puts
        // its touch handler on the list.
        virtual GUI::cGUIComponent* CreateButton(GUI::cGUIComponentGroup& group, Qd::s32 id,
                                                 GUI::cGUITouchHandlerList& touches)
        {
            return nullptr;
        }
        // Binds a button to the table model's area, icon and highlight nodes
        // (null names: to none).
        virtual void BindButton(GUI::cGUIComponent* button, const char* area, const char* icon, const char* highlight)
        {
        }
        virtual void SetButtonTexture(GUI::cGUIComponent* button, const cGUIQDTexture& texture) {}
        // The touch's world ray through the table scene's camera at the
        // display's size; false without a table view.
        virtual bool UnprojectTouch(GUI::sGUITouchEvent& event) { return false; }
        // The pause-menu object of the table's play (null: none; the kind
        // is then 0).
        virtual GUI::cGUIInputKindSource* InputKinds() { return nullptr; }
    };

    struct Button {
        Qd::s32 id;
        const char* area;
        const char* icon;
        const char* highlight;
        Qd::u32 bit;
        Button(Qd::s32 i, const char* a, const char* ic, const char* h, Qd::u32 b)
            : id(i), area(a), icon(ic), highlight(h), bit(b)
        {
        }
        bool touchEnabled = false;
        bool bound = false;
        // The icon texture given at Show; empty: the model's own.
        std::string texture;
    };

    cOpMenuModeLayer();
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Shutdown() override;
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override;
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override;
    void Update(float dt) override;
    bool IsActive() override { return shown; }
    bool AcceptsInput() override { return true; }
    // Taps on the buttons, through the table scene's camera.
    bool HandleTouch(const GUI::sGUITouchEvent& event) override;
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void SetMenuObject(cTEVMenuObject*) override {}

    // The program of the table being played (null: none); its buttons are
    // made the first time a program is given.
    void SetProgram(Program* p);
    Program* GetProgram() const { return program; }
    // The table's menu input mode changed: 1 and 2 show, others hide.
    void ApplyMenuInputMode(Qd::s32 mode);
    // Show takes the keyboard (the GUI's key dispatcher), the table's icons
    // and the pause-menu object's input kind, and follows the kind's
    // notification until Hide.
    void Show();
    void Hide();
    // 0 or 2 enable the buttons' touches, 1 disables them; others stop the
    // program.
    void ApplyInputKind(Qd::s32 kind);
    // The group's event (kind, component id); a click is kind 0.
    void ButtonEvent(Qd::s32 kind, Qd::s32 id);
    // A tap on button i (table order): a click when its touches are on.
    void Tap(Qd::s32 index);
    // Pad keys are not consumed; the keyboard handler's keys (keyboard
    // source) all are.
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool HandleKeyCode(Qd::s32 code, bool repeatOrHeld);

    Button buttons[kButtonCount];
    // The plane buttons in table order (null until a program made them).
    GUI::cGUIComponent* components[kButtonCount] = {};
    GUI::cGUIComponentGroup group;
    GUI::cGUITouchHandlerList touchHandlers;
    cGUIQDTexture okIcon;
    cGUIQDTexture cancelIcon;
    bool shown = false;
    // The handler in the GUI's key dispatcher while shown (priority: the
    // layer's priority's low byte).
    GUI::tGUIKeyboardEventHandler<cOpMenuModeLayer> keyboard{this};
    // Attached to the pause-menu object's input-kind notification while shown.
    PlatformLib::EventSubscriber<int> inputKindSubscription{this, &OnInputKind};
    Qd::s32 inputKind = 0;

    bool KeyboardHandlerAdded() const;
    bool Subscribed() const { return inputKindSubscription.link != nullptr; }

private:
    static void OnGroupEvent(void* target, Qd::s32 kind, Qd::s32 id);
    static void OnInputKind(void* target, int kind);
    void RemoveKeyboardHandler();
    void MakeButtons();

    Program* program = nullptr;
    bool iconsLoaded = false;
};
