// The panel screen: a screen whose content sits on one panel that flies in
// from a dummy of the menu backdrop's right menu to the centre of the
// screen while the panel's own clip plays, and flies back on leaving.
#pragma once
#include "game/menus/screen_base.h"
#include "gui/framework/clip_player.h"

class cMETROPanelScreen : public cDelayedActivationScreen {
public:
    enum EntryState : Qd::u8 { EntryWaiting = 0, EntryStart = 1, EntryAnimating = 2 };
    static constexpr float kEntryDelay = 0.15f;

    cMETROPanelScreen();
    ~cMETROPanelScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // This class's properties after those of cDelayedActivationScreen.
    static void RegisterProperties(class tClassRTI& rti);

    void OnEnter(Qd::s32 parameter) override;
    bool IsReadyToEnter(float dt) override;
    void OnLeave(Qd::s32 parameter) override;
    bool UpdateLeave(float dt) override;
    void BindNodes() override;
    void GoBack() override;

    void SetDummyName(Qd::PureString name) { dummyName.Set(name); }
    void SetNodeName(Qd::PureString path) { nodeName.Set(path); }
    bool FlyFinished() const { return fly.active == 0; }

    cGUIBasicModelAnimation fly;
    cGUIQDMovieNodeOwner animNode;
    cGUIQDMovieNodeOwner panelNode;
    cGUIQDMovieNodeOwner rootNode;
    cGUIQDMovieNodeOwner rightMenuNode;
    tFixedText<kMaxText> nodeName;
    tFixedText<kMaxText> dummyName;
    bool UseBigPanel = false;
    Qd::u8 entryState = EntryWaiting;
    float entryDelay = 0.0f;
    Qd::s32 keptParameter = -1;

private:
    // Plays the named clip of the panel's "Anim" node from its start; its
    // duration in seconds (0 when there is no such clip).
    float PlayClip(const char* name);
    bool ClipPlaying() const;
    void HidePanelContent();
    // The start transform inverse(C) x D; false (logged) when a required
    // scene node is missing.
    bool StartTransform(Qd::Matrix_float& out);
};
