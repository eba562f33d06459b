// The on-screen plunger: a touch zone through which a touch or mouse player
// launches the ball. It binds the running table's launch controllers, shows
// its zone while one of them processes, turns a pull on the zone into a
// launch pressure 0..1 written into the player's input record (where a pad's
// analog plunger puts it, read by the table's controller step) and, while the
// zone is held, releases the flipper input of the zone's side.
#pragma once
#include "gui/framework/component.h"
#include "gui/framework/touch_handlers.h"

#include <vector>

struct InputState;
struct TableRecord;

// What the plunger needs of the running table: its game-running flag, the
// logic's launch controller candidates (objects of the controller interface
// type, in logic order) and the catalogue record whose "plunger=" entries
// place the zones.
class cPlungerTable {
public:
    struct Controller {
        void* object = nullptr; // identifies the controller; not owned
        Qd::PureString name;
        Qd::s64 launcherMode = 0;
    };
    virtual ~cPlungerTable() = default;
    virtual bool IsGameRunning() = 0;
    virtual void CollectControllers(std::vector<Controller>& out) = 0;
    virtual bool IsProcessing(void* controller) = 0;
    // How far the controller's plunger is pulled (0..1), whatever pulls it
    // (a key, a pad, the zone).
    virtual float LaunchPull(void*) { return 0.0f; }
    // Null when the table has no catalogue record.
    virtual const TableRecord* Record() = 0;
};

class cInGamePlungerBase : public cBasicGUIComponent {
public:
    static constexpr Qd::u8 kNoController = 255;
    enum Side : Qd::u8 { SideNone = 0, SideRight = 1, SideLeft = 2 };
    enum HintState : Qd::u8 { HintIdle = 0, HintRequested = 1, HintShowing = 2, HintDone = 4 };

    struct LaunchController {
        void* controller = nullptr;
        float x = 0, y = 0, width = 0, height = 0;
        Qd::u8 side = SideNone;
    };

    cInGamePlungerBase();
    cInGamePlungerBase(GUI::cGUIComponentGroup* group, Qd::s32 id, Qd::u8 playerIndex);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    // The table the plunger plays (not owned); set before Init.
    void SetTable(cPlungerTable* t) { table = t; }

    virtual void Init();
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void Rebind() override {}
    virtual GUI::cGUITouchInputHandler* GetTouchHandler() { return touchHandler; }
    virtual void Relayout() {}
    virtual void TrackPull();
    virtual void SetPull(float pull);
    // Shows a pull that the input record already carries (nothing written).
    virtual void ShowPull(float) {}
    virtual void ShowPlunger(bool atOnce);
    virtual void HidePlunger(bool atOnce);
    virtual void OnGameStarted() {}
    virtual void OnGameEnded() {}
    // The hint: a node holding "Anim" (its looping clip 0) and "Root" (the
    // model placed by the screen rotation); null clears it.
    virtual void SetMovie(cGUIQDMovie* movie, cGUIQDMovieNode* node);
    void UpdateHintVisibility(bool flag);
    void UpdateHint();
    void StopHint(bool flag);

    void BindLaunchControls();
    bool PollLaunchControls();
    void ReleaseSideFlipper();
    // The input record of the plunger's player.
    InputState& Record() const;
    // The touch handler's vertical position (0..1 in mode 1); false without a touch.
    virtual bool TouchPosition(float& x, float& y);

    cPlungerTable* table = nullptr;
    Qd::u8 enabled = 0;
    Qd::u8 tapAllowed = 0;
    Qd::u8 flipperSide = SideNone;
    std::vector<LaunchController> controllers;
    Qd::u8 activeController = kNoController;
    Qd::u8 pulling = 0;
    Qd::u8 playerIndex = 0;
    float pullStart = 0;
    GUI::cGUITouchAreaBase* touchHandler = nullptr;
    Qd::u8 hintState = HintIdle;
    cGUIQDMovieNodeOwner hintContainer, hintAnim, hintRoot;
    // Whether the hint last showed its container (a group keeps no shown flag of its own).
    bool hintContainerShown = false;
    ~cInGamePlungerBase() override;
};

// The zone is a screen rectangle from the table's plunger entries.
class cSimpleInGamePlunger : public cInGamePlungerBase {
public:
    class cSimplePlungerTouchArea : public GUI::cGUISimpleTouchArea {
    public:
        void OnDrag(const GUI::sGUIDragEvent& event) override;
        cInGamePlungerBase* owner = nullptr;
    };

    cSimpleInGamePlunger();
    explicit cSimpleInGamePlunger(GUI::cGUIComponentGroup* group);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Activate() override;
    void Update(float dt) override;
    void Relayout() override;
    void ShowPlunger(bool atOnce) override;

    cSimplePlungerTouchArea area;
    Qd::s32 screenRotation = 0;
};

// The plunger drawn as a GUI movie node: an appear and disappear clip
// ("VisibilityAnim"), a pull clip ("Anim"), a pull zone on its "Area" node
// measured along its "PlungerArea" node and, while no game runs, a tap on
// the area that sends a full launch press (which starts a game).
class cInGamePlunger : public cInGamePlungerBase {
public:
    enum Visibility : Qd::u8 { NotStarted = 0, Hidden = 1, Appearing = 2, Shown = 3, Disappearing = 4 };

    // The tap node: live while the plunger is active and no game runs.
    class cTapNode : public GUI::cGUITouchInputHandler {
    public:
        bool OnTouch(const GUI::sGUITouchEvent& event) override;
        void OnDrag(const GUI::sGUIDragEvent& event) override;
        bool HitTest(const GUI::sGUITouchEvent& event) override;
        void AddToList(GUI::cGUITouchHandlerList& list) override;
        cInGamePlunger* owner = nullptr;
    };

    cInGamePlunger();
    cInGamePlunger(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    ~cInGamePlunger() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Init() override;
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void Rebind() override { BindNodes(); }
    void BindNodes();
    GUI::cGUITouchInputHandler* GetTouchHandler() override { return &pullArea; }
    bool TouchPosition(float& x, float& y) override;
    void TrackPull() override;
    void SetPull(float pull) override;
    void ShowPull(float pull) override { SetPullAnimTime(pull); }
    void ShowPlunger(bool atOnce) override;
    void HidePlunger(bool atOnce) override;
    void OnGameStarted() override { tapNode.Disable(); }
    void OnGameEnded() override;
    void HandleTap(const GUI::sGUIDragEvent& event);

    // The pull of an offset along the plunger area (in its lengths from
    // its centre): 0 at the top end, 1 at the bottom, snapped within 5 %
    // of either end; 0 outside the area.
    static float PullOfOffset(float offset);

    GUI::cGUITouchArea pullArea;
    cTapNode tapNode;
    cGUIQDMovieNodeOwner pullAnim, visibilityAnim, plungerArea;
    Qd::u8 alwaysShown = 0;
    Qd::u8 visibility = NotStarted;

private:
    void ShowAnimated(bool atOnce);
    void HideAnimated(bool atOnce);
    void SetPullAnimTime(float fraction);
};
