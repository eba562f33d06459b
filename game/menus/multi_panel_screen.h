// The multi-panel screen: a row of panels ("Panel01", "Panel02", ... under
// the panel group node) with a component group, a navigation controller and
// a name each; the player steps between them with the shoulder keys, Tab
// (Shift+Tab back) and the page keys, round from either end to the other.
// Subclasses build each panel's components.
#pragma once
#include "game/menus/screen_base.h"
#include "gui/components/linear_switch.h"
#include "gui/components/text_switch.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/gui.h"
#include "gui/framework/touch_handlers.h"

#include <memory>
#include <vector>

class cMETROMultiPanelScreen;

// The switch that slides the row of panels: one item per panel between a
// leading and a trailing item of no panel, each as wide as its panel's
// "Area"; the item under the switch's position is the current panel. It is
// linked both ways with the name switch: each follows the other's motion.
class cPanelLinearSwitch : public cLinearSwitchBaseComponent {
public:
    struct sItem {
        float centre = 0.0f;
        float width = 0.0f;
        Qd::s32 panel = -1;
    };
    static constexpr float kStepSpeed = 30.0f;

    cPanelLinearSwitch();
    cPanelLinearSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id,
                       cMETROMultiPanelScreen* screen);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Activate() override;
    void Next() override { Step(+1); }
    void Prev() override { Step(-1); }
    // Moves to the panel's item (no drag in progress).
    void MoveToPanel(Qd::s32 panel);
    // A drag's end settles on the panel's item, however far it was dragged.
    void SettleOnPanel(Qd::s32 panel);
    void Snap() override;
    Qd::s32 GetItemValue(Qd::s32 item) override;
    Qd::s32 GetCurrentIndex() override { return pressedItem; }
    // The name switch began to move: the panels follow it.
    void OnLinkedDragBegin() override { Fling(); }
    // The name switch came to rest: the panels settle on its panel.
    void OnLinkedMotionEnd() override { ReportSelection(); }
    void OnMotionBegin() override { OnMotionStart(); }
    void OnTargetSet() override { OnMotionTick(); }
    void StepCustomMotion(float) override { SyncToLinkedSwitch(); }
    void OnSettled() override;
    void UpdateMotion(float dt) override;
    void MeasureItems() override;
    void ReleaseAllItemVisuals(bool final) override;
    void ReleaseItemVisual(Qd::s32 slot) override;
    void CreateItemVisual(sSlot& slot, float lapOffset) override;
    void PlaceItemVisual(sSlot& slot, float offset, float position) override;
    Qd::s32 GetItemCount() override { return static_cast<Qd::s32>(items.size()); }
    sExtent GetItemExtent(Qd::s32 index) override;

    void OnMotionStart();
    void OnMotionTick();
    void Fling();
    void ReportSelection();
    // The position at the same relative place inside the linked switch's
    // current panel as the linked switch holds inside its own item.
    void SyncToLinkedSwitch();
    void PlaySound();

    std::vector<sItem> items;
    cMETROMultiPanelScreen* screen = nullptr;
    Qd::s32 pressedItem = -1;
    Qd::s32 selectedPanel = -1;
    // The panel the drag under way settles on; -1: the nearest.
    Qd::s32 settlePanel = -1;
    Qd::u8 moved = 0;
    Qd::u8 finished = 1;

private:
    void Step(Qd::s32 direction);
};

class cMETROMultiPanelScreen : public cDelayedActivationScreen {
public:
    static constexpr float kEntryDelay = 0.15f;
    static constexpr Qd::s32 kMaxPanels = 99;
    // The name switch's reading point from its window's start. The header
    // draws the current name at its start and the following ones after it,
    // and a click reads from there: the names laid out are those from the
    // reading point on (a larger offset would lay out names no one sees
    // and leave out the ones after it that fit).
    static constexpr float kNameReadingOffset = 0.0f;
    enum EntryState : Qd::u8 { EntryWaiting = 0, EntryStart = 1, EntryShown = 2, EntryFlying = 3 };

    // What the panel's animations move: a model panel through its local
    // matrix; a panel of another kind (a group) through the model nodes
    // under it, so that its models slide together.
    class PanelMotion : public cGUIModelAnimationTarget {
    public:
        explicit PanelMotion(cGUIQDMovieNodeOwner& panelNode) : node(panelNode) {}
        void SetLocalMatrix(const Qd::Matrix_float& matrix) override;
        void SyncTransforms() override { node.SyncTransforms(); }

    private:
        cGUIQDMovieNodeOwner& node;
    };

    struct Panel {
        cGUIQDMovieNodeOwner node;
        PanelMotion motion{node};
        cGUIQDMovieNodeOwner sizeAnim;
        cGUIQDMovieNodeOwner area;
        // Between the left-far (0) and the right-far (1) places; 0.5 is the centre.
        cGUIBasicModelAnimation anim;
        std::unique_ptr<GUI::cGUIComponentGroup> group;
        GUI::cGUINavigationController navigation;
        // The touch handlers of the panel's components.
        GUI::cGUITouchHandlerList touchHandlers;
        tFixedText<32> name;
        tFixedText<kMaxText> titleKey;
        bool shown = false;
        // Its nodes are on the screen (a shown side panel of the switch is
        // hidden at rest).
        bool drawn = false;
        // Not built (the settings' graphics panel in a pause menu): never shown.
        bool hidden = false;
    };

    cMETROMultiPanelScreen();
    ~cMETROMultiPanelScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(class tClassRTI& rti);

    // The panels are discovered in the movie, built, and their groups loaded.
    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnEnter(Qd::s32 parameter) override;
    bool IsReadyToEnter(float dt) override;
    void OnActivated() override;
    void UpdateActive(float dt) override;
    void OnLeave(Qd::s32 parameter) override;
    bool UpdateLeave(float dt) override;
    void OnStop() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool HandleKeyboardKey(const GUI::sGUIKeyEvent& key) override;
    // The screen's touch handlers, then (while not moving) the current panel's.
    bool HandleTouch(const GUI::sGUITouchEvent& event) override;
    // The current panel's touch handlers (while not moving) and the screen's;
    // then a tap or a drag on a neighbouring panel, or the wheel, steps the
    // panels.
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    void BindNodes() override;
    void GoBack() override;

    // Creates the components of every panel and sets the panels' names.
    virtual void BuildPanels() = 0;
    // Runs once the entry has shown the current panel (after the base's).
    virtual void OnEntered() {}
    // Runs when the screen has been left (after its panels were hidden).
    virtual void OnLeft() {}

    // The panel switch's motion begins and ends.
    void OnPanelMotionStart();
    void OnPanelMotionEnd();

    // The name switch at rest on the current panel's name.
    void SyncNameSwitch();
    void ShowPanel(Qd::s32 index);
    void HidePanel(Qd::s32 index);
    void HideAllPanels();
    bool SelectPanel(Qd::s32 index);
    // The next shown panel in the step's direction (wrapping), current made
    // and shown; false when there is none other.
    bool StepPanel(Qd::s32 step);
    void CyclePanel() { StepPanel(+1); }
    // The panel made current and shown at once, the other hidden (no
    // switch slides them); step is the sound's direction.
    bool ChangePanel(Qd::s32 panel, Qd::s32 step);

    Qd::s32 PanelCount() const { return static_cast<Qd::s32>(panels.size()); }
    Panel* PanelAt(Qd::s32 index)
    {
        return index >= 0 && index < PanelCount() ? panels[static_cast<size_t>(index)].get() : nullptr;
    }
    // The panel's component group (null for an index out of range).
    GUI::cGUIComponentGroup* PanelGroup(Qd::s32 index)
    {
        Panel* p = PanelAt(index);
        return p ? p->group.get() : nullptr;
    }
    // The path of a panel's node: the panel group's path + ".PanelNN".
    std::string PanelPath(Qd::s32 index) const;
    // Links the components' navigation nodes into a vertical ring under the
    // panel's controller, the first one focused first.
    void LinkRing(Qd::s32 panel, const std::vector<GUI::cGUIComponent*>& entries);
    // Sets the group's event callback to a member of the subclass.
    template <class S, void (S::*M)(Qd::s32, Qd::s32)> void SetPanelHandler(Qd::s32 panel)
    {
        if (GUI::cGUIComponentGroup* g = PanelGroup(panel))
            g->SetEventTarget(this, [](void* t, Qd::s32 kind, Qd::s32 id) { (static_cast<S*>(t)->*M)(kind, id); });
    }

    void SetPanelGroup(Qd::PureString path) { panelGroupPath.Set(path); }
    void SetDummyName(Qd::PureString name) { dummyName.Set(name); }

    // The width of the panel's "Area" (panel 0's for an index out of range).
    float GetPanelWidth(Qd::s32 index);
    bool FlyFinished() const { return fly.active == 0; }

    // The current panel's fly from the right menu's dummy to the centre.
    cGUIBasicModelAnimation fly;
    cGUIQDMovieNodeOwner mainMenuNode;
    cGUIQDMovieNodeOwner rightMenuNode;
    cGUIQDMovieNodeOwner panelGroupNode;
    tFixedText<kMaxText> panelGroupPath;
    tFixedText<kMaxText> dummyName;
    Qd::u8 entryState = EntryWaiting;
    float entryDelay = 0.0f;
    Qd::s32 keptParameter = -1;
    std::vector<std::unique_ptr<Panel>> panels;
    Qd::s32 currentPanel = -1;
    Qd::s32 moving = 0;
    // Only in movies with a "Root.MainMenu.PanelSwitch" (owned by the group).
    cPanelLinearSwitch* panelSwitch = nullptr;
    // The panels' names, in movies with a "Root.PanelName" (owned by the group).
    cMETROTextSwitch* nameSwitch = nullptr;
    // The touch handlers of the screen's own components (the switches).
    GUI::cGUITouchHandlerList touchHandlers;
    float phaseAtMotionStart = 0.0f;
    float switchAtMotionStart = 0.0f;
    // The neighbouring panel a drag began on; -1: none.
    Qd::s32 dragToPanel = -1;

private:
    void DiscoverPanels();
    // The hidden panels beside the current one rest where the switch leaves
    // them (their "Area" would otherwise keep a stale place, for a panel
    // never slid the centre's, and take the current panel's taps).
    void PlaceNeighbours();
    void DrawOnlyCurrentAtRest();
    // Every node of the panel hidden, its components' own nodes too.
    void HideNodes(Panel& p);
    // The name switch came to rest on another panel's name (a click on
    // it): that panel becomes the current one.
    void FollowNameSwitch();
    // Plays a clip of the panel's "SizeAnim" from its start; its duration in
    // seconds (0 without the clip).
    float PlaySizeClip(Panel& p, const char* name);
    bool SizeClipPlaying(const Panel& p) const;
    // inverse(C) x the named node of the model, C the main menu model's
    // "dummy_panels_center"; false (identity) without them.
    bool RelativeToCentre(const cGUIQDMovieNodeOwner& model, Qd::PureString name, Qd::Matrix_float& out, bool log);
};

// The navigation node of a navigable component (null for the others).
GUI::cGUINavigationNode* menuNavigationNodeOf(GUI::cGUIComponent* component);
