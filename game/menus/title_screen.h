// The title screen: the logo sequence once per run on the title model's
// animation, then the title loop with a blinking press prompt; the first
// press starts the sign-in helper and moves on to "CollectionScreen".
#pragma once
#include "game/menus/screen_base.h"

#include <memory>

class cBlinkingLabelComponent;

class cTitleScreen : public cDelayedActivationScreen {
public:
    enum State : Qd::s32 { StatePlaying = 0, StateLoopStarted = 1, StateWaiting = 2, StatePressed = 3 };
    static constexpr Qd::s32 kLoopStage = 4;
    static constexpr Qd::s32 kSkippableStage = 3;

    cTitleScreen();
    ~cTitleScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(class tClassRTI& rti);

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnActivated() override;
    void UpdateActive(float dt) override;
    void OnLeave(Qd::s32 parameter) override;
    void OnEvent(Qd::s32, Qd::s32) override {}
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    void OnRender() override;
    void OnPostRender() override;
    void BindNodes() override;
    bool HandleKeyboardKey(const GUI::sGUIKeyEvent& key) override;

    // The press of a pad, the pointer or the keyboard.
    void Press();
    // The clip of a stage (null: none) and its sample (null: none).
    static const char* StageClip(Qd::s32 stage);
    static const char* StageSample(Qd::s32 stage);
    // The press prompt's plane language of the platform language.
    static const char* LanguageSuffix(Qd::PureString language);
    // Whether the intro still runs on the next entry (true at program start).
    static bool& IntroPending();

    bool UsePlanes = false;
    cGUIQDMovieNodeOwner animNode;
    Qd::s32 stage = 0;
    Qd::s32 state = StatePlaying;
    float resumeTime = 0.0f;
    // The logo sample's entry in the GUI sound set and the voice it plays
    // on (-1: none).
    Qd::s32 logoVoice = -1;
    Qd::s32 logoSlot = -1;
    const char* language = "eng";
    cBlinkingLabelComponent* labels[2] = {};
    // "Root.Connecting": shown while the online layer's first sign-in runs.
    cGUIQDMovieNodeOwner connectingNode;
    bool connectingShown = false;
    // What the last post-render showed (tests and the image check): the
    // language plane shown ("" none) and whether each label is active.
    std::string shownPlane;
    // The camera the title's scene is drawn with; refreshed from "cam_up".
    Qd::Matrix_float cameraWorld;
    float cameraFov = 0.8f, cameraAspect = 1.0f, cameraNear = 0.1f, cameraFar = 100.0f;
    bool cameraValid = false;
    bool cameraMissingLogged = false;

private:
    void StartStage(bool restore);
    void StopLogoVoice();
    bool AnimationPlaying() const;
    void UpdateCamera();
    bool AnyPadConnected() const;
    void ShowConnecting();
};
