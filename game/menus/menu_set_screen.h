// A screen whose entries are a data-driven menu set. The set is read with
// the screen's configuration ("Menus"); the screen builds its pool from the
// movie's "Root.Pool" nodes ("Button01", "Chooser01", "Slider01", ...: menu
// buttons, choosers and sliders, up to kMaxPerKind of each) and shows the
// set's menus on it. It owns the set: buttons change screens (command 0),
// go back (command 1) and show another menu of the set (command 2), and the
// options' targets reach the profile's settings through the interface
// "cMenuProfileSettings" of the screen's class.
#pragma once
#include "game/menus/menu_option.h"
#include "game/menus/screen_base.h"

#include <vector>

class cMenuSetScreen;

// The profile's sound and play settings by name, for menu options: volumes
// as floats of 0..1 (applied to the sound categories at once), switches as
// 0 or 1, and the functions the options' handlers call.
class cMenuProfileSettings {
public:
    static cClassRTIBase* GetStaticClassRTI();

    float SFXVolume() const;
    float PhysicsVolume() const;
    float MusicVolume() const;
    void SetSFXVolume(float v) { SetVolume(0, v); }
    void SetPhysicsVolume(float v) { SetVolume(1, v); }
    void SetMusicVolume(float v) { SetVolume(2, v); }
    int BallTrails() const;
    int InGameChallenge() const;
    void SetBallTrails(int v);
    void SetInGameChallenge(int v);

    // The sound section back at its defaults (component id of the button).
    void SoundDefaults(Qd::s32 id);
    // A volume the player has finished changing: the press sample at it.
    void VolumeTried(float level);

    cMenuSetScreen* screen = nullptr;

private:
    void SetVolume(Qd::s32 category, float v);
};

class cMenuSetScreen : public cMETROMenuOwnerScreen, public cGUIMenuInterface {
public:
    static constexpr Qd::s32 kMaxPerKind = 16;
    // The pool's component ids: buttons, choosers and sliders from these on
    // (an option keeps its component's id in 8 bits).
    static constexpr Qd::s32 kFirstButtonId = 64;
    static constexpr Qd::s32 kFirstChooserId = kFirstButtonId + kMaxPerKind;
    static constexpr Qd::s32 kFirstSliderId = kFirstChooserId + kMaxPerKind;
    static_assert(kFirstSliderId + kMaxPerKind <= 128);

    cMenuSetScreen();
    ~cMenuSetScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnActivated() override;
    void OnLeave(Qd::s32 parameter) override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;

    void OnMenuShown(GUI::cGUIComponent* first) override;
    bool CheckTable() override;
    void GoToScreen(Qd::PureString screenName, Qd::s32 param) override;
    void OnCommand1(Qd::s32 param) override;
    void OnCommand2(Qd::s32 param) override;

    // Shows a menu of the set on the pool (none without a set).
    void ShowMenu(Qd::s32 index);
    // The set, owned when it was configured inline.
    void SetMenus(cGUIMenuSet* set, bool owned);

    cGUIMenuSet* menus = nullptr;
    bool ownsMenus = false;
    std::vector<GUI::cGUIComponent*> pool;
    cMenuProfileSettings settings;
};
