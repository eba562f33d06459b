// The loading screen: shown between the menus and a table, it rotates the
// loading tips, shows the table's loading picture and hands the flow object
// it was given to the flow loader once the loader is free and the requested
// table's GUI skin is in place. A skin that is not in place within
// kSkinWaitLimit seconds (a menu flow has no table of its own) no longer
// holds the hand-over back: that is logged and the flow starts.
#pragma once
#include "game/menus/screen_base.h"
#include "game/menus/table_start.h"
#include "gui/framework/texture.h"

class cDynamicTextComponent;
class cBlinkingLabelComponent;

class cLoadingScreen : public cDelayedActivationScreen, public cMenuFlowReceiver {
public:
    static constexpr Qd::s32 kTips = 5;
    static constexpr Qd::s32 kTipUpdates = 480;
    static constexpr float kSkinWaitLimit = 5.0f;

    cLoadingScreen() = default;
    ~cLoadingScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void SetPendingFlow(Qd::FlowObject* flow) override;
    Qd::FlowObject* PendingFlow() const { return pending; }

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void OnActivated() override;
    bool UpdateEnter(float dt) override;
    void UpdateActive(float dt) override;
    void OnStop() override;
    bool HandleKey(const GUI::sGUIKeyEvent&) override { return true; }
    bool HandleTouch(const GUI::sGUITouchEvent&) override { return true; }
    void OnRender() override {}
    void BindNodes() override;

    // A uniform integer 0..n (n below 65536) from the engine's random state.
    static Qd::s32 RandomIndex(Qd::s32 n);
    // The tip text id of a number 1..5.
    static std::string TipId(Qd::s32 number);
    void ShuffleTips();
    // True once the flow went to the loader.
    bool TryHandOver(float dt);

    Qd::FlowObject* pending = nullptr; // owned until handed over
    Qd::s32 tipOrder[kTips] = {};
    Qd::s32 tipCount = 0;
    Qd::s32 nextTip = 0;
    Qd::s32 tipCountdown = 0;
    float skinWait = 0.0f;
    bool skinWaitLogged = false;
    Qd::s32 handedOver = 0;
    // Hand-overs of every loading screen of the run (tests).
    static Qd::s32& HandOvers();
    cGUIQDMovieNodeOwner modelAnim, logo, loadingAnim;
    cGUIQDTexture picture;
    bool pictureBound = false;
    cDynamicTextComponent* tipText = nullptr;
    cBlinkingLabelComponent* loadingLabel = nullptr;
};

// The loader's side of the hand-over (the application's flow loader by
// default; tests replace it).
struct cLoadingHandOver {
    // The loader has no successor pending and its loading slot is free.
    bool (*loaderFree)() = nullptr;
    // Hands the flow over (the loader owns it then).
    void (*start)(Qd::FlowObject* flow) = nullptr;
    // The table's loading picture: false when the table is not installed.
    bool (*loadingPicture)(Qd::s32 tableId, std::string& path) = nullptr;
};
cLoadingHandOver& menuLoadingHandOver();
