// The controls screens: the keyboard and pad bindings of the table's
// actions, one chooser per action on a keyboard panel and a controller
// panel, each change written into the profile and handed to the input layer
// at once; a binding another action of the panel uses is skipped. And the
// fixed list of keyboard controls.
#pragma once
#include "game/menus/multi_panel_screen.h"

namespace Qd::Fp {
class Transformable;
}

class cGUIChooserBase;
class cGUIMsgBoxProcess;

// What the settings screens tell the program.
struct cMenuSettingsServices {
    // The profile's bindings changed: the input layer takes them now.
    void (*controlsChanged)() = nullptr;
    // The profile's orientation changed: the live display follows.
    void (*orientationChanged)(Qd::s32 orientation) = nullptr;
};
cMenuSettingsServices& menuSettingsServices();

// The 64-bit usage mask of a binding value (pad or key).
Qd::u64 controlUsageMask(Qd::s32 value);
// The option index a step from current reaches, skipping options whose
// usage meets used; current when every other option conflicts.
Qd::s32 controlStepSkipping(const cGUIChooserBase& chooser, Qd::s32 current, Qd::s32 step, Qd::u64 used);
// The highlight indices a binding value lights on the pad (11 highlights)
// and on the keyboard (31); empty for off and unknown values.
std::vector<Qd::s32> controllerHighlights(Qd::s32 value);
std::vector<Qd::s32> keyboardHighlights(Qd::s32 value);

class cControlsScreen : public cMETROMultiPanelScreen {
public:
    static constexpr Qd::s32 kKeyboardRows = 8;
    static constexpr Qd::s32 kControllerRows = 7;
    static constexpr Qd::s32 kKeyboardDefault = 8;
    static constexpr Qd::s32 kControllerDefault = 7;
    static constexpr Qd::s32 kRumbleRow = 6;

    cControlsScreen();
    ~cControlsScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(class tClassRTI& rti);

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void BuildPanels() override;
    void BindNodes() override;
    void OnEntered() override;
    void OnLeft() override;
    void GoBack() override;

    void OnKeyboardPanelEvent(Qd::s32 kind, Qd::s32 id);
    void OnControllerPanelEvent(Qd::s32 kind, Qd::s32 id);
    static Qd::s32 StepKeyboardOption(void* screen, Qd::s32 current, Qd::s32 step, cGUIChooserBase* chooser);
    static Qd::s32 StepControllerOption(void* screen, Qd::s32 current, Qd::s32 step, cGUIChooserBase* chooser);

    // The stored binding of a row (the rumble row: 1 on, 0 off).
    static Qd::s32 KeyboardBinding(Qd::s32 row);
    static Qd::s32 ControllerBinding(Qd::s32 row);
    cGUIChooserBase* KeyboardChooser(Qd::s32 row);
    cGUIChooserBase* ControllerChooser(Qd::s32 row);
    // Hides every highlight of the picture, then lights the row's binding.
    void UpdateKeyboardHighlights(Qd::s32 row);
    void UpdateControllerHighlights(Qd::s32 row);

    cGUIQDMovieNodeOwner controllerPicture;
    std::vector<Qd::Fp::Transformable*> controllerHighlightNodes;
    cGUIQDMovieNodeOwner keyboardPicture;
    std::vector<Qd::Fp::Transformable*> keyHighlightNodes;
    cGUIQDMovieNodeOwner touchPanel;
    cGUIQDMovieNodeOwner touchNudge;
    Qd::s32 KeyboardID = 0;
    Qd::s32 ControllerID = 1;
    Qd::s32 TouchID = 2;
    // The slow-motion question while it is open.
    cGUIMsgBoxProcess* slowWarning = nullptr;

private:
    void SelectStoredValues();
    void GoBackNow();
};

class cKeyboardControlsScreen : public cMETROMenuOwnerScreen {
public:
    // The rows form a ring of their own: no geometric navigation.
    cKeyboardControlsScreen() { UseAutoNav = false; }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void BindNodes() override;
    void OnEvent(Qd::s32, Qd::s32) override {}

    cGUIQDMovieNodeOwner clipArea;
};
