// The operator-menu overlay ("OpMenuLayer"): while the table's operator
// menu takes the input, four touch buttons of the table's own model (left,
// right, ok, cancel), the GUI keys and the flipper and plunger keys become
// pad buttons of the first player's input record.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "gui/framework/game_layer.h"

#include <string>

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
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override {}
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override { shown = false; }
    void Update(float dt) override;
    bool IsActive() override { return shown; }
    bool AcceptsInput() override { return true; }
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void SetMenuObject(cTEVMenuObject*) override {}

    void SetProgram(Program* p) { program = p; }
    // The table's menu input mode changed: 1 and 2 show, others hide.
    void ApplyMenuInputMode(Qd::s32 mode, Qd::s32 inputKind);
    // inputKind: the pause-menu object's current input kind.
    void Show(Qd::s32 inputKind);
    void Hide();
    // 0 or 2 enable the buttons' touches, 1 disables them; others stop the
    // program.
    void ApplyInputKind(Qd::s32 kind);
    // The group's event (kind, component id); a click is kind 0.
    void ButtonEvent(Qd::s32 kind, Qd::s32 id);
    // A tap on button i (table order): a click when its touches are on.
    void Tap(Qd::s32 index);
    // The keyboard handler's key (GUI key code); every key is consumed.
    bool HandleKeyCode(Qd::s32 code, bool repeatOrHeld);

    Button buttons[kButtonCount];
    bool shown = false;
    bool subscribed = false;
    bool keyboardHandlerAdded = false;

private:
    Program* program = nullptr;
};
