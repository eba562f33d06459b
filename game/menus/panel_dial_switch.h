// The dial of a board screen's panels (the leaderboard's categories, the
// tournament screen's tournaments): an end marker (-2) at each end and one
// entry a panel step wide for each value between; the entry under the window
// centre is the current one. Its item visuals are the screen's panels,
// placed between the far dummies by their offset from the centre. What the
// screen does when the dial starts to move, comes to rest or brings a value
// to the centre is the derived dial's.
#pragma once
#include "gui/components/linear_switch.h"
#include <vector>

template <class Screen> class tPanelDialSwitch : public cLinearSwitchBaseComponent {
public:
    struct sEntry {
        float centre = 0.0f;
        float width = 0.0f;
        Qd::s32 value = -2;
    };
    static constexpr float kStepSpeed = 40.0f;

    tPanelDialSwitch();
    tPanelDialSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);

    void Activate() override;
    // One entry on, only at rest.
    void Next() override { Step(+1); }
    void Prev() override { Step(-1); }
    Qd::s32 GetCurrentIndex() override { return currentEntry; }
    Qd::s32 GetItemValue(Qd::s32 index) override;
    void OnLinkedDragBegin() override;
    void OnLinkedMotionEnd() override { OnSettled(); }
    void OnMotionBegin() override;
    void OnTargetSet() override;
    void OnSettled() override;
    void StepCustomMotion(float dt) override;
    void UpdateMotion(float dt) override;
    void ReleaseAllItemVisuals(bool final) override;
    void ReleaseItemVisual(Qd::s32 slot) override;
    void CreateItemVisual(sSlot& slot, float lapOffset) override;
    void PlaceItemVisual(sSlot& slot, float offset, float position) override;
    Qd::s32 GetItemCount() override { return static_cast<Qd::s32>(entries.size()); }
    sExtent GetItemExtent(Qd::s32 index) override;
    // The entry of a value (-1 without one).
    Qd::s32 EntryOf(Qd::s32 value) const;

    Screen* screen = nullptr;
    std::vector<sEntry> entries;
    Qd::s32 currentEntry = -1;
    Qd::u8 changed = 0;
    Qd::u8 quiet = 0;

protected:
    // The screen's hooks: the dial begins to move, it comes to rest, and the
    // value reaches the centre (true when that changed the screen's choice).
    virtual void OnScreenMotionBegin() = 0;
    virtual void OnScreenSettled() = 0;
    virtual bool OnValueCentred(Qd::s32 value) = 0;

    // One panel step: the width of the screen's first panel's scroll area
    // (1 when it has none or it is not a usable size).
    float PanelStep() const;
    // Centres the entries one step w apart and bounds the motion to the
    // entries from 1 to last, starting on start.
    void LayOutEntries(float w, Qd::s32 start, Qd::s32 last);

private:
    void Step(Qd::s32 direction);
    void PlayDirectionSound();
};
