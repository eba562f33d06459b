// The settings screen: the sound panel (three volumes), the visual panel
// (floating scores, ball trails, dot-matrix size and position, in-game
// challenge, touch controls, orientation) and, outside a table's pause
// menu, the graphics panel (reflections, resolution, anti-aliasing). Every
// control writes into the profile; a changed display mode is applied by the
// display-mode change when the player backs out.
#pragma once
#include "game/menus/display_mode.h"
#include "game/menus/multi_panel_screen.h"

class cGUIChooserBase;
class cGUISliderBase;

class cSettingsScreen : public cMETROMultiPanelScreen {
public:
    enum Control : Qd::s32 {
        SFXVol = 2, PhysicsVol = 3, MusicVol = 4, SoundDefault = 5,
        PopupScore = 6, PopupScoreMajor = 7, BallTrails = 8, DMSize = 9, DMPos = 10, InGameChallenge = 11,
        TouchControl = 12, Orientation = 13, VisualDefault = 15,
        Reflection = 17, Resolution = 18, AA = 19, GraphicsDefault = 20
    };

    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(class tClassRTI& rti);
    ~cSettingsScreen() override;

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void BuildPanels() override;
    void OnEntered() override;
    void UpdateActive(float dt) override;
    void OnLeft() override;
    void GoBack() override;

    void OnSoundEvent(Qd::s32 kind, Qd::s32 id);
    void OnVisualEvent(Qd::s32 kind, Qd::s32 id);
    void OnGraphicsEvent(Qd::s32 kind, Qd::s32 id);
    static Qd::s32 StepPopupScore(void* screen, Qd::s32 current, Qd::s32 step, cGUIChooserBase* chooser);
    static Qd::s32 StepPopupScoreMajor(void* screen, Qd::s32 current, Qd::s32 step, cGUIChooserBase* chooser);

    bool InPauseMenu() const;
    cGUIChooserBase* Chooser(Qd::s32 id);
    cGUISliderBase* Slider(Qd::s32 id);
    // The display modes offered again (every size once, none below
    // 1024 x 768 in area) and the Resolution chooser rebuilt.
    void ListDisplayModes();
    // Reflection, AA and Resolution from the profile (profileSize) or the
    // running back buffer.
    void LoadGraphicsChoosers(bool profileSize);
    void LoadSoundSliders();
    void LoadVisualChoosers();

    Qd::s32 PanelAudioID = 0;
    Qd::s32 PanelVisualID = 1;
    Qd::s32 PanelGraphicsID = 2;
    std::vector<std::pair<Qd::s32, Qd::s32>> displayModes;
    std::vector<Qd::s32> antialiasingModes;
    bool entered = false;
    PlatformLib::RCOReference<cChangeGraphModeProcess> modeChange;

private:
    void GoBackNow();
    void DropModeChange();
};
