// The menus' screen layer handler: the common frame of every menu screen
// (title, subtitle, back button, the moving background, the logo and busy
// animations), the back key, the screens made from the layer's "Screens"
// entries, the menu and info-pane spots the screens share, and the offer
// to resume a saved table when the player signs in.
#pragma once
#include "gui/framework/keyboard_handlers.h"
#include "gui/framework/screen_layer.h"
#include "platform/event.h"

class cDelayedActivationScreen;
class cDynamicTextComponent;
class cMETROBackButton;

class cMETROScreenLayerHandler : public cTEVScreenLayerHandler {
public:
    static constexpr float kPhaseSpeed = 0.00005f;
    // Component ids in the layer's group.
    enum : Qd::s32 { kTitleId = 0, kSubTitleId = 1, kBackButtonId = 2 };

    // What the handler uses of the menus around it; an empty hook does
    // nothing (or answers no).
    struct Services {
        // A flow object is being loaded (the back key and button wait).
        bool (*flowLoading)() = nullptr;
        // The skin-changed notification: subscribe (on) or leave (off).
        void (*subscribeSkinChanged)(cMETROScreenLayerHandler* handler, bool on) = nullptr;
        // The saved game's table (-1 none yet): resumed through the loading
        // screen when the table is known and not too new.
        Qd::s32 (*savedTableId)() = nullptr;
    };
    static Services& services();

    cMETROScreenLayerHandler();
    ~cMETROScreenLayerHandler() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    // Framework operations: Load makes the components, Start is the set-up,
    // OnShow / OnLeave the activation and deactivation.
    void Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources) override;
    void Start() override;
    void OnShow(Qd::s32 flags) override;
    void OnLeave(Qd::s32 flags) override;
    void Stop() override;
    void Update(float dt) override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void BindMovie(cGUIQDMovie* movie) override;
    // A member "Handler" (an object or a class name), "Movie" and "MovieP";
    // a missing member or an unknown class is refused (logged) and the
    // entry is skipped.
    void CreateScreen(const Qd::ConfigMember& entry, cGUIConfigReader& reader) override;
    void OnCameraChanged() override { OnDisplayChanged(); }
    virtual void OnDisplayChanged();

    void SetTitle(const Qd::Ucs2& title);
    void ClearTitle();
    const Qd::Ucs2& Title() const { return m_title; }
    bool TitleShown() const { return m_titleShown; }
    void SetBackgroundPhase(float phase);
    // A screen drives the phase itself while hold is set.
    void HoldBackground(bool hold) { this->hold = hold ? 1 : 0; }
    void ShowBackButton();
    void HideBackButton();
    bool BackButtonShown() const { return m_backShown; }

    // Sign-in notifications.
    void OnBusyBegin();
    void OnBusyEnd();
    void ResumeSavedTable();
    // The skin-changed notification.
    void OnSkinChanged();

    // The layer's spots: the screen (or pane) that holds each, null free.
    const void*& MenuSpot();
    const void*& InfoPaneSpot();

    // The handler of the active screen when it is a delayed-activation one.
    cDelayedActivationScreen* ActiveDelayedScreen() const;
    bool IsBusyAnimating() const;

    cGUIQDMovieRef movie;
    cGUIQDMovieNodeOwner background;
    cGUIQDMovieNodeOwner progressAnim;
    cGUIQDMovieNodeOwner logoAnim;
    cGUIQDMovieNodeOwner panels;
    cGUIQDMovieNodeOwner moveAnim;
    float targetPhase = 0.0f;
    float currentPhase = 0.0f;
    float speed = -kPhaseSpeed;
    Qd::u8 seeking = 0;
    Qd::u8 hold = 0;
    GUI::cGUIFocusableKeyboardEventDispatcher keyboard;
    Qd::u8 active = 0;
    Qd::s32 busyCount = 0;
    // Counts of the back actions and resumes (tests and the log).
    Qd::s32 backActions = 0;

private:
    // The sign-in manager's busy-began, signed-in and busy-ended events.
    void Subscribe(bool busy, bool signedIn);
    static void BusyBegan(void* self) { static_cast<cMETROScreenLayerHandler*>(self)->OnBusyBegin(); }
    static void BusyEnded(void* self) { static_cast<cMETROScreenLayerHandler*>(self)->OnBusyEnd(); }
    static void SignedIn(void* self) { static_cast<cMETROScreenLayerHandler*>(self)->ResumeSavedTable(); }
    PlatformLib::EventSubscriber<> m_busyBegan{this, &BusyBegan};
    PlatformLib::EventSubscriber<> m_signedIn{this, &SignedIn};
    PlatformLib::EventSubscriber<> m_busyEnded{this, &BusyEnded};
    bool BackAction();
    void ApplyPhase();
    static void GroupEvent(void* target, Qd::s32 kind, Qd::s32 id);

    // In the layer's group (which owns them).
    cDynamicTextComponent* m_titleText = nullptr;
    cDynamicTextComponent* m_subTitleText = nullptr;
    cMETROBackButton* m_backButton = nullptr;
    Qd::Ucs2 m_title;
    bool m_titleShown = false;
    bool m_backShown = false;
};
