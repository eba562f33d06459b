// The in-game HUD layer drawn over a played table: the notification window
// with its pushed texts and the table's own text, the window's slide, the
// button hints, the mouse cursor while it moves over the table, and the
// countdown digit. It is also the table logic's on-screen button component
// ("OSBInterface"). The table side is reached through cInGameTableState.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/scene/model/render_list.h"
#include "gui/framework/game_layer.h"
#include "gui/framework/gui.h"
#include "gui/framework/hud_osb.h"
#include "gui/framework/movie.h"
#include "gui/framework/touch_handlers.h"
#include "table/play/challenge_sources.h"

#include <vector>

class cInGamePlungerBase;
class cBasicGUIComponent;

namespace GUI {

// The HUD's component group. The components that write the player's input
// record (the on-screen plunger) are stepped in the table's input step,
// after the input merge and before the table reads the record, not with the
// rest of the group.
class cInGameHudGroup : public cGUIComponentGroup {
public:
    void Update(float dt) override;
    void UpdateInputStep(float dt);
    void AddInputStep(cGUIComponent* component)
    {
        Add(component);
        inputStep.push_back(component);
    }
    std::vector<cGUIComponent*> inputStep;
};

// The table's own notification text (the table play state's source).
struct cInGameNotifySource {
    bool hasText = false;
    Qd::s32 version = 0;
    std::vector<Qd::u16> text;
    void Clear()
    {
        hasText = false;
        version = 0;
        text.clear();
    }
};

// What the HUD reads of the table being played; null: no table.
class cInGameTableState {
public:
    virtual ~cInGameTableState() = default;
    // Non-zero while the table's operator menu takes the input.
    virtual Qd::s32 MenuInputMode() = 0;
    virtual bool SecondDisplayFlag() = 0;
    // The profile's display settings word.
    virtual Qd::u16 DisplaySettings() = 0;
    virtual cInGameNotifySource& NotifySource() = 0;
    // The notification window's two placements (pixels, screen centre origin
    // given by the layout); false: no placement (the window stays hidden).
    virtual bool NotifyWindowPlacements(float& x0, float& y0, float& x1, float& y1)
    {
        return false;
    }
};

// The HUD's on-screen slot button (a platform with on-screen buttons
// attaches one): the layer hands it its own slot record when that changed.
class cInGameSlotButton {
public:
    virtual ~cInGameSlotButton() = default;
    virtual void SetPendingSlot(const OSBButtonState& slot) = 0;
};

// The slide of the notification window between hidden (0) and shown (1).
struct cNotifyWindowSlide {
    static constexpr float kSpeed = 4.0f; // a full slide takes 0.25 s

    bool running = false;
    float position = 0.0f;
    float end = 0.0f;
    Qd::s32 direction = -1; // 0 toward 1, 1 toward 0, -1 idle
    float scale1 = 1.0f;
    float scale2 = 1.0f;

    void Start(float from, float to);
    // True when the slide moved this update.
    bool Update(float dt);
    // A slide in reverses from where it is; otherwise from 1 toward 0.
    void StartOut();
};

// The world matrix of a HUD plane at pixel (x, y) for the user's quarter
// turns; a = 0.005 x back-buffer width, b = 0.005 x back-buffer height.
// False: x below -0x20000000 hides the plane.
bool PlaceHudPlane(Qd::Matrix_float& world, float a, float b, float x, float y, float s1, float s2,
                   Qd::s32 userTurns);

// Also the play table's challenge notifier.
class cInGameGUILayer : public cTEVGUILayer, public OSBInterface, public ChallengeNotifier {
public:
    static constexpr Qd::s32 kNotifyCapacity = ChallengeNotifier::kTextCapacity;
    static constexpr float kPushedTextSeconds = 3.0f;
    static constexpr Qd::s16 kMouseCursorFrames = 90;
    static constexpr float kMinFitSize = 12.0f;

    cInGameGUILayer();
    ~cInGameGUILayer() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Shutdown() override;
    void Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources) override;
    void FinishLoad(cGUIUploadContext*) override {}
    void Start() override;
    void Update(float dt) override;
    bool IsActive() override { return shown != -1; }
    bool AcceptsInput() override { return true; }
    // A mouse move over the table shows the cursor; other touches go to the
    // HUD's touch handlers (the on-screen plunger). Not consumed while the
    // "Screens" layer is active.
    bool HandleTouch(const sGUITouchEvent& event) override;
    void HandleDrag(const sGUIDragEvent& event) override;
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32 display, Qd::s32 user) override
    {
        displayTurns = display;
        userTurns = user;
    }
    void SetMenuObject(cTEVMenuObject*) override {}
    void RefreshForMenu() override;

    // ---- OSBInterface: the game has no on-screen buttons; the slot stays empty.
    void setOnScreenButton(Qd::s32, const OSBButtonState&) override {}
    void getOnScreenButton(Qd::s32, OSBButtonState& out) override { out = OSBButtonState(); }

    // ---- For the game.
    // The table being played (null: none) and the game options' notification
    // setting.
    void SetTable(cInGameTableState* table) { this->table = table; }
    void SetNotificationOption(bool on) { notificationOption = on; }
    // The back buffer's size in pixels (touch unprojection and the window's
    // placement) where the GUI's parameter holder has no display size.
    void SetScreenSize(Qd::s32 width, Qd::s32 height)
    {
        screenWidth = width;
        screenHeight = height;
    }
    // A movie to draw (the game's "ingame_gui.cfg" when none is given).
    void SetMovie(cGUIQDMovie* movie);
    cGUIQDMovie* Movie() const { return movie.Get(); }
    // What the table scene draws of the HUD: the movie's render list and the
    // camera of its root model (null without a loaded movie).
    Qd::Fp::RenderList& RenderList() { return renderList; }
    Qd::Fp::Camera* Camera() const;

    // inputKind: the pause-menu object's current input kind (0 pad, 1 touch,
    // 2 keyboard); other values stop the program.
    void ShowHUD(Qd::s32 inputKind);
    void HideHUD();
    void InputKindChanged(Qd::s32 kind);
    void ShowNotifyText(Qd::PureUcs2 text) override;
    void UpdateNotifyText(bool forced);
    void StartWindowSlideOut();
    void PlaceNotifyWindow(float position);
    // Scales the plunger hint's frame to the display (see the .cpp).
    void PlacePlungerHintFrame();
    // A mouse-move (pointer -2) over the table at this position.
    void HandleMouseMove(Qd::s16 x, Qd::s16 y);
    void EnableNotifications();
    void DisableNotifications(bool keepWindow);
    // The countdown digit 1 to 3 at its size (0.01 to 0.51 of the digit's
    // full size); any other digit hides it.
    void ShowCountdown(Qd::s32 digit, float size);
    // No pushed text up or fading.
    bool NotifyIdle() const override { return notifyState == 0 && windowState == 0; }
    // A new game: a pushed text that is up fades out.
    void ResetNotify() override;

    // The game mode the HUD's progress text is made for (0 and 1 single,
    // 2 to 4 hot seat, negative split screen) and the player it follows; set before
    // Load.
    void SetGameMode(Qd::s32 mode, Qd::s32 player = 0)
    {
        gameMode = mode;
        gamePlayer = player;
    }
    // The on-screen plunger made at Load (null before).
    cInGamePlungerBase* Plunger() const { return plunger; }
    // The progress text made at Load when the movie has its node (null: none).
    cBasicGUIComponent* ProgressText() const { return progressText; }
    // The on-screen stick made at Load when the movie has "Root.Stick".
    cBasicGUIComponent* Stick() const { return stick; }
    cInGameHudGroup& Group() { return group; }
    // The on-screen slot button (null in the game: nothing attaches one).
    void SetPlaneButton(cInGameSlotButton* button) { planeButton = button; }
    cInGameSlotButton* PlaneButton() const { return planeButton; }
    cGUITouchHandlerList& TouchHandlers() { return touchHandlers; }
    // The table's input step: the components that write the input record.
    void UpdateInputStep(float dt);

    // ---- State (read by the tests and the table side).
    cNotifyWindowSlide slide;
    Qd::s8 hintsState = 0; // 0 hidden, 1 showing, 2 shown, 3 hiding
    Qd::s16 shown = -1;    // -1 hidden, 0 shown
    Qd::s32 displayTurns = 0;
    Qd::s32 userTurns = 0;
    bool tableNotifyVisible = false;
    bool notifyLevelNonZero = false;
    Qd::s32 notifyCount = 0;
    Qd::u16 notifyText[kNotifyCapacity] = {};
    Qd::u8 notifyState = 0; // 0 idle, 1 and 2 pushed text, 3 table text
    float notifyTimer = 0.0f;
    Qd::s32 tableTextVersion = 0;
    Qd::s32 windowState = 0; // 0 hidden, 1 appearing, 2 shown, 3 disappearing
    bool notificationsDisabled = true;
    Qd::s32 menuInputMode = -1;
    Qd::s16 mouseCountdown = 0;
    Qd::s16 mouseX = -1;
    Qd::s16 mouseY = -1;
    cGUIMouseCursorRequest mouseRequest;
    Qd::s32 countdownDigit = -1;
    float countdownSize = 1.0f;
    // The layer's own on-screen button slot and whether the plane button
    // has yet to see it.
    OSBButtonState ownSlot;
    bool slotChanged = false;
    // The program's touch-controls-idle input flag.
    bool touchControlsIdle = false;
    // How often each text was laid out (the tests count re-layouts).
    Qd::s32 notifyTextLayouts = 0;
    Qd::s32 compTextLayouts = 0;

private:
    void NotifyStep(float dt);
    void WindowStep();
    void LayOutCompText();
    void EmptyCompText();
    Qd::u16 Settings() const { return table ? table->DisplaySettings() : 0; }
    void BackBufferSize(Qd::s32& width, Qd::s32& height) const;

    void ReleaseScreens();

    cInGameTableState* table = nullptr;
    cInGameHudGroup group;
    cGUITouchHandlerList touchHandlers;
    cInGamePlungerBase* plunger = nullptr;
    cBasicGUIComponent* progressText = nullptr;
    cBasicGUIComponent* stick = nullptr;
    cInGameSlotButton* planeButton = nullptr;
    cGUILayer* screens = nullptr;
    Qd::s32 gameMode = 0;
    Qd::s32 gamePlayer = 0;
    bool notificationOption = true;
    Qd::s32 screenWidth = 1280;
    Qd::s32 screenHeight = 720;
    Qd::Fp::RenderList renderList;
    cGUIQDMovieRef movie;
    cGUIResourceSet* resources = nullptr;
    cGUIQDMovieNodeOwner compText;
    cGUIQDMovieNodeOwner notifyWindow;
    cGUIQDMovieNodeOwner plungerHelp;
    // The display size the plunger hint's frame was last scaled for.
    Qd::s32 hintFrameWidth = 0;
    Qd::s32 hintFrameHeight = 0;
    cGUIQDMovieNodeOwner buttonFade;
    cGUIQDMovieNodeOwner notifyTextNode;
    cGUIQDMovieNodeOwner countdown;
};

} // namespace GUI
