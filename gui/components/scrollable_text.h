// Scrollable text: a long text in a text node that scrolls vertically
// inside a clip area, by finger drag with a glide on release (the riraz),
// by the mouse wheel and by holding two keys. The text outside the clip
// area fades out through the clip area's corners. A scroll bar can show and
// set its position.
#pragma once
#include "gui/components/scroll_bar.h"
#include "gui/components/touch_areas.h"

#include <vector>

class cScrollableTextComponent : public tBasicNavComponent<cScrollableTextTouchArea> {
public:
    enum State : Qd::u8 { Idle = 0, Dragging = 1, KeyScrolling = 2, Gliding = 3 };
    static constexpr Qd::s32 kMaxText = 2048;

    struct sScrollSettings {
        Qd::s32 downKey = 0;
        Qd::s32 upKey = 0;
        float keySpeed = 0;
        Qd::u8 textOnly = 0;
    };

    cScrollableTextComponent();
    cScrollableTextComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                             const sScrollSettings& settings, Qd::s32 id);
    cScrollableTextComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node,
                             const sScrollSettings& settings, Qd::s32 id);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void OnGroupStart() override;
    void BindNodes() override;
    void AttachMovie(cGUIQDMovie* movie) override;
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;

    // alignment 0: the text node's HAlign.
    void SetText(Qd::s32 alignment, Qd::PureUcs2 text);
    void SetTextId(Qd::PureString id, Qd::s32 alignment);
    void SetAreaNodes(const cGUIQDMovieNodeOwner& clipArea, const cGUIQDMovieNodeOwner& scrollArea);

    // The scroll position: 0 with the first line at the top, the range with
    // the last line at the bottom.
    float ScrollPositionValue();
    void SetScrollPosition(float p);
    float VisibleHeight();

    // Scroll-bar answers.
    void ScrollToFraction(float x) { SetScrollPosition(range * x); }
    float ScrollPosition();
    float PageRatio();
    bool CanScroll() { return canScroll != 0; }
    void ScrollBarStepForward() {}
    void ScrollBarStepBack() {}
    cGUIScrollBar::cScrollableInterface* ScrollTarget() { return &scrollTarget; }

    cGUIQDMovieNodeOwner text;
    cGUIQDMovieNodeOwner clipArea;
    cGUIQDMovieNodeOwner scrollArea;
    sScrollSettings settings;
    Qd::s16 keyDirection = 0;
    Qd::u8 keyHeld = 0;
    Qd::s32 heldKey = -1;
    float range = 0;
    float rangeCopy = 0;
    Qd::u8 canScroll = 0;
    Qd::u8 state = Idle;
    float dragPosition = 0;
    float lastDragY = 0;
    // The drag's change in y over the last update (the area forgets its own
    // when the touch ends, before the release is seen here).
    float lastDragChange = 0;
    GUI::cGUIScrollMotion motion;
    tBasicScrollBarTarget<cScrollableTextComponent> scrollTarget{this};

private:
    void BindArea();
    void BeginDrag();
    void Drag();
    void StartRiraz();
    void RirazStep(float dt);
    void EndKeyScrolling();
    bool HasDragTouch() const { return touch.dragTouch != -1; }
    float ScrollAreaHeight();
    void ApplyFade();
};
