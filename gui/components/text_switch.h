// The text switch: a linear switch whose items are words laid end to end in
// one row; the row scrolls under a fixed reading point and the word there
// is the current one. It mirrors a master switch item by item while the
// master moves, and moves to a tapped word.
#pragma once
#include "gui/components/linear_switch.h"

#include <vector>

class cRenderableTextObject;

class cMETROTextSwitch : public cLinearSwitchBaseComponent {
public:
    struct sEntry {
        static constexpr Qd::s32 kIdCapacity = 32;
        static constexpr Qd::s32 kTextCapacity = 64;

        float position = 0.0f;
        float width = 0.0f;
        Qd::s32 idLength = 0;
        char id[kIdCapacity] = {};
        Qd::s32 textLength = 0;
        Qd::u16 text[kTextCapacity] = {};
        Qd::s32 value = 0;
    };
    // Added to each measured width.
    static constexpr float kWidthPad = 0.3f;
    static constexpr float kInset = 0.03f;
    static constexpr float kInsetRotated = 0.19f;
    // The text alpha of the words away from the reading point (0.5 is the
    // text as it is).
    static constexpr float kDimmedAlpha = 0.5f;

    cMETROTextSwitch();
    cMETROTextSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id, bool mirrored,
                     float readingOffset);
    ~cMETROTextSwitch() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    sEntry& NewEntry();
    // Ids longer than 32 bytes and texts longer than 64 characters are cut.
    sEntry& AddEntryTextId(Qd::PureString id, Qd::s32 value);
    sEntry& AddEntryText(Qd::PureUcs2 text, Qd::s32 value);
    void ClearEntries();
    Qd::s32 FindValue(Qd::s32 value) const;
    void Rebuild();
    // Only when idle: moves to the entry.
    void SelectEntry(Qd::s32 index);

    void Activate() override;
    void Update(float dt) override;
    void Stop() override;
    void BindNodes() override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;

    Qd::s32 GetCurrentIndex() override { return current; }
    Qd::s32 GetItemValue(Qd::s32 index) override;
    void OnLinkedDragBegin() override { state = CustomMotion; }
    void OnLinkedMotionEnd() override { state = Idle; }
    void StepCustomMotion(float dt) override;
    void ApplyPosition() override;
    void MeasureItems() override;
    void ReleaseAllItemVisuals(bool final) override;
    void ReleaseItemVisual(Qd::s32 slot) override;
    void CreateItemVisual(sSlot& slot, float lapOffset) override;
    void PlaceItemVisual(sSlot& slot, float offset, float position) override;
    Qd::s32 GetItemCount() override { return static_cast<Qd::s32>(entries.size()); }
    sExtent GetItemExtent(Qd::s32 index) override;

    // The text shown for an entry: its id looked up, else its plain text.
    Qd::PureUcs2 EntryText(const sEntry& e) const;

    std::vector<sEntry> entries;
    Qd::s32 current = -1;
    Qd::s32 pending = -1;
    cGUIQDMovieNodeOwner sample;
    Qd::u8 mirrored = 0;
    float readingOffset = 0.0f;
    // A row that fits its window rests at the window's start, every word
    // drawn, while the current word follows the position (a header that
    // names every choice); otherwise the row scrolls under the reading point.
    bool wholeRow = false;
    // The position the row is drawn at (a whole row's rests).
    float DrawnPosition() const;

private:
    bool ReuseSlots(float s) const;
    void MoveTo(Qd::s32 index);
    float AreaWidth() const;
    float AreaHeight() const;
    cRenderableTextObject* Visual(const sSlot& slot) const { return static_cast<cRenderableTextObject*>(slot.visual); }
};
