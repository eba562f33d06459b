// Input test support: a holder with a screen size and a keyboard
// dispatcher, a scripted engine input double, and a fixture screen layer: a
// column of navigable buttons, each with a touch button over a screen
// rectangle, plus a wheel area, all reached through the screen's touch
// handler list and navigation controller.
#pragma once
#include "gui/components/nav_component.h"
#include "gui/framework/component.h"
#include "gui/framework/gui.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/keyboard_handlers.h"
#include "gui/framework/navigation.h"
#include "gui/framework/touch_handlers.h"

#include <memory>
#include <string>
#include <vector>

namespace inputtest {

// Puts an input test on a known footing: tests write raw pad, key, mouse and touch state into
// plain fields, and the doubles record what comes back out. The holder supplies the screen size,
// the confirm swap and the keyboard dispatcher, and logs navigation sounds, with -1 standing for
// the default sound. The screen passes touches and drags through its handler list and keys through
// its navigation controller. Both routes lead to the same buttons, so a test can drive one by
// touch or by focus and then read its logs.
struct InputHolder : GUI::cGUIParamHolder {
    void RemoveDefaultLayers() override {}
    Qd::s32 GetDisplayWidth() override { return width; }
    Qd::s32 GetDisplayHeight() override { return height; }
    GUI::cGUIOrientation GetOrientation() override { return orientation; }
    Qd::RenderDevice* GetDisplay() override { return nullptr; }
    bool GetFirstPlatformFlag() override { return false; }
    bool GetSecondPlatformFlag() override { return false; }
    float GetScale() override { return 1.0f; }
    Qd::PureString GetConfigFolder() override { return {}; }
    Qd::PureString GetFontFolder() override { return {}; }
    Qd::PureString GetResourceFolder() override { return {}; }
    Qd::PureString GetPreinitPath() override { return {}; }
    Qd::PureString GetLanguage() override { return Qd::qdStringFromText("en-us"); }
    Qd::TextureLoadEvents* GetLoadEvents() override { return nullptr; }
    GUI::cGUIUploadContext* GetUploadContext() override { return nullptr; }
    bool IsConfirmSwapped() override { return swapped; }
    bool IsMirrored() override { return false; }
    GUI::cGUIFocusableKeyboardEventDispatcher* GetKeyboardDispatcher() override { return &keyboard; }
    void PlayNavigationSound(Qd::s32 id) override { sounds.push_back(id); }
    void PlayDefaultNavigationSound() override { sounds.push_back(-1); }

    Qd::s32 width = 800;
    Qd::s32 height = 600;
    bool swapped = false;
    GUI::cGUIOrientation orientation;
    GUI::cGUIFocusableKeyboardEventDispatcher keyboard;
    std::vector<Qd::s32> sounds;
};

// Engine input as a script sets it.
struct ScriptedSource : GUI::cGUIInputSource {
    // The index is not checked, so callers must stay within 0 to 3.
    Pad GetPad(Qd::s32 i) override { return pads[i]; }
    // Codes outside 0 to 255 read as not pressed instead of indexing past the table.
    bool KeyDown(Qd::s32 k) override { return k >= 0 && k < 256 && keys[k]; }
    // The first argument is ignored, so a binding set in keyButtons holds whichever index is asked
    // for.
    Qd::u32 KeyButtons(Qd::s32, Qd::s32 k) override { return k >= 0 && k < 256 ? keyButtons[k] : 0; }
    // Replaces whatever the caller's vector held, so touches must list every contact that is still
    // down.
    void GetTouches(std::vector<Touch>& out) override { out = touches; }
    void GetMouse(Qd::s32& x, Qd::s32& y, Qd::s32& w) override
    {
        x = mouseX;
        y = mouseY;
        // Reading does not reset the wheel; the value stays until the script changes it.
        w = wheel;
    }
    Pad pads[4];
    bool keys[256] = {};
    Qd::u32 keyButtons[256] = {};
    std::vector<Touch> touches;
    Qd::s32 mouseX = 0, mouseY = 0, wheel = 0;
};

// A touch button over a screen rectangle.
class RectButton : public GUI::cGUIBasicTouchButton {
public:
    RectButton() : cGUIBasicTouchButton(0, true) {}
    RectButton(Qd::s32 id, bool clickOnRelease, Qd::s32 x, Qd::s32 y, Qd::s32 w, Qd::s32 h)
        : cGUIBasicTouchButton(id, clickOnRelease), rect(x, y, w, h)
    {
    }
    bool HitTest(const GUI::sGUITouchEvent& e) override { return rect.HitTest(e); }
    GUI::cGUISimpleTouchArea rect;
};

// A navigable button: focusable while active, counts clicks and presses.
// Its touch member is a touch button over a screen rectangle.
class NavButton : public tBasicNavComponent<RectButton>, public GUI::cGUIBasicTouchButton::cGUITouchButtonTarget {
public:
    NavButton(GUI::cGUIComponentGroup* group, Qd::s32 id, Qd::s32 x, Qd::s32 y)
        : tBasicNavComponent<RectButton>(group, id)
    {
        // Or-ing keeps any flags the base constructor has set.
        flags |= Focusable | Active;
        touch.rect.x = x;
        touch.rect.y = y;
        touch.rect.width = 100;
        touch.rect.height = 40;
        touch.buttonId = id;
        // The touch member points back at its own button, so a copied or moved NavButton would
        // still report to the old object. Keep these buttons at a fixed address.
        touch.target = this;
    }
    void Activate() override { flags |= Active; }
    // Clears the Active bit alone; Focusable stays set, so Activate can restore the earlier state.
    void Deactivate() override { flags &= ~static_cast<Qd::u32>(Active); }
    void Stop() override {}
    bool HandleKey(const GUI::sGUIKeyEvent&) override { return false; }
    GUI::cGUITouchInputHandler* TouchHandler() { return &touch; }
    void Clicked(Qd::s32 id) override { clicks.push_back(id); }
    bool IsEnabled() override { return IsActive(); }
    // Logs the touch id, whereas Clicked logs the button id.
    void OnPressed(Qd::s32, Qd::s32 touchId) override { presses.push_back(touchId); }

    std::vector<Qd::s32> clicks;
    std::vector<Qd::s32> presses;
};

// A component that takes the wheel over its area.
class WheelArea : public GUI::cGUISimpleTouchArea {
public:
    using cGUISimpleTouchArea::cGUISimpleTouchArea;
    // Sums wheel steps over successive events, so dy of 1 and then -3 leaves -2. Every drag kind,
    // the wheel included, still goes on to the base class.
    void OnDrag(const GUI::sGUIDragEvent& e) override
    {
        if (e.kind == GUI::sGUIDragEvent::Wheel)
            wheel += e.dy;
        cGUISimpleTouchArea::OnDrag(e);
    }
    float wheel = 0;
};

class FixtureScreen : public GUI::cGUILayer {
public:
    static constexpr Qd::s32 kButtons = 8;

    FixtureScreen()
    {
        for (Qd::s32 i = 0; i < kButtons; ++i)
            buttons.push_back(new NavButton(&group, i, 100, 50 * i));
        // A second loop, because each node links to the next button, which must already exist. The
        // chain does not wrap: button 0 has no up link and button 7 no down link.
        for (Qd::s32 i = 0; i < kButtons; ++i) {
            GUI::cGUINavigationNode& n = buttons[static_cast<size_t>(i)]->navigation;
            n.controller = &nav;
            n.up = i > 0 ? &buttons[static_cast<size_t>(i - 1)]->navigation : nullptr;
            n.down = i + 1 < kButtons ? &buttons[static_cast<size_t>(i + 1)]->navigation : nullptr;
            buttons[static_cast<size_t>(i)]->TouchHandler()->AddToList(touchHandlers);
        }
        wheelArea.AddToList(touchHandlers);
        nav.active = 1;
        nav.defaultNode = &buttons[0]->navigation;
        nav.SetFocus(&buttons[0]->navigation);
    }
    // Finds the focused button by comparing node addresses; -1 means that no button of this screen
    // has the focus.
    Qd::s32 FocusedIndex() const
    {
        for (size_t i = 0; i < buttons.size(); ++i)
            if (nav.focusedNode == &buttons[i]->navigation)
                return static_cast<Qd::s32>(i);
        return -1;
    }

    void Shutdown() override {}
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override {}
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override {}
    void Update(float dt) override { GUI::guiUpdateTouchHandlers(touchHandlers, dt); }
    bool IsActive() override { return true; }
    bool AcceptsInput() override { return true; }
    bool HandleKey(const GUI::sGUIKeyEvent& e) override
    {
        // Logged before navigation sees it, so keys that the controller does not consume are
        // recorded too.
        keys.push_back(e);
        return nav.HandleKey(e);
    }
    bool HandleTouch(const GUI::sGUITouchEvent& e) override { return GUI::guiDispatchTouchEvent(touchHandlers, e); }
    void HandleDrag(const GUI::sGUIDragEvent& e) override
    {
        drags.push_back(e.kind);
        GUI::guiDispatchDragEvent(touchHandlers, e);
    }
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void OnMenuRefresh() override {}

    // Declared first and so destroyed last: the controller and the touch list, which refer to the
    // buttons, are gone before the group is.
    GUI::cGUIComponentGroup group; // owns the buttons
    // Non-owning, in id order, so the index equals the button id. Button i covers y from 50 * i to
    // 50 * i + 40, so button 3 spans 150 to 190, with a gap of 10 before the next.
    std::vector<NavButton*> buttons;
    // Spans the bottom 100 rows of the holder's default 800 by 600 screen, clear of the last
    // button, which ends at y 390.
    WheelArea wheelArea{0, 500, 800, 100};
    GUI::cGUITouchHandlerList touchHandlers;
    GUI::cGUINavigationController nav;
    std::vector<GUI::sGUIKeyEvent> keys;
    // Keeps just the kind of each drag event, in arrival order, whether or not a handler takes it.
    std::vector<Qd::s32> drags;
};

} // namespace inputtest
