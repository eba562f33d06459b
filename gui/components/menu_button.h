// The menus' entries: the captioned menu button that appears after a
// staggered delay, dims when disabled, lights its caption when focused and
// has a tooltip (and the base through which data-driven menu options give
// an entry its caption, tooltip and delay); the Windows 8 style menu entry
// with an icon; and the button bar's shortcut entry (an icon and a caption)
// that sizes itself to its caption for a row layout.
#pragma once
#include "gui/components/auto_nav.h"
#include "gui/components/button.h"
#include "gui/framework/button_layer.h"
#include "gui/framework/texture.h"

#include <string>

class cMenuButtonBaseComponent : public cBasicNavComponent {
public:
    // Text ids are at most this long; a longer one is refused (logged).
    static constexpr size_t kMaxId = 64;

    using cBasicNavComponent::cBasicNavComponent;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    virtual void SetCaption(Qd::PureString textId) = 0;
    virtual void SetTooltip(Qd::PureString textId) = 0;
    virtual void SetAppearDelay(float seconds) = 0;
    virtual void SetUserData(void*) {}
    virtual cGUIQDMovieNodeOwner& GetCaptionNode() = 0;
};

class cMenuButtonComponent : public cMenuButtonBaseComponent {
public:
    enum Phase : Qd::s32 { PhaseDelay = 0, PhaseClip = 1, PhaseIdle = 2 };
    static constexpr float kDimmedAlpha = 0.4f;

    cMenuButtonComponent();
    cMenuButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cMenuButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id,
                         float appearDelay, bool activateWithGroup);
    ~cMenuButtonComponent() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void SetCaption(Qd::PureString textId) override;
    void SetTooltip(Qd::PureString textId) override;
    void SetAppearDelay(float seconds) override { appearDelay = seconds; }
    cGUIQDMovieNodeOwner& GetCaptionNode() override { return caption; }

    void BindNodes() override;
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void Disable() override;
    void Enable() override;
    const Qd::Ucs2& GetTooltipText() override;
    Qd::String GetDMDText() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnTouchBegin(Qd::s32 touchId) override;
    void OnTouchEnd(Qd::s32 touchId) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;

    GUI::cGUINavigationNode* AutoNavNode() { return &navigation; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle() { return GUI::guiNodeRectangle(caption.node); }

    std::string captionId;
    std::string tooltipId;
    cGUIQDMovieNodeOwner caption, area, btn, anim, data;
    Qd::s32 phase = PhaseIdle;
    Qd::s32 clip = -1;
    float remaining = 0.0f;
    float appearDelay = -1.0f;
    sGUIButtonTooltipState tooltip;
    tTEVAutoNavInterface<cMenuButtonComponent> autoNav{this};

private:
    void ShowCaption();
    void CaptionLook(bool selected);
    void Busy(bool on);
    void Play(const char* clipName);
};

// The Windows 8 style menu entry: a caption and an icon, appearing after
// its delay, with an outro that waits out a pending delay.
class cMETROMenuButtonComponent : public cBasicNavComponent {
public:
    enum Phase : Qd::s32 {
        PhaseDelay = 0,
        PhaseIn = 1,
        PhaseIdle = 2,
        PhaseOut = 32,
        PhaseGone = 33,
        PhaseOutDelay = 64,
        PhaseGoneAfterDelay = 65,
    };

    cMETROMenuButtonComponent();
    cMETROMenuButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id,
                              bool activateWithGroup, float appearDelay);
    ~cMETROMenuButtonComponent() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void BindNodes() override;
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void Disable() override;
    void Enable() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnTouchBegin(Qd::s32 touchId) override;
    void OnTouchEnd(Qd::s32 touchId) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;

    // Activate without the wait and the intro.
    void ActivateHighlighted();
    void SetCaptionId(Qd::PureString textId);
    void SetIcon(cGUIQDTexture* texture);

    GUI::cGUINavigationNode* AutoNavNode() { return &navigation; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle() { return GUI::guiNodeRectangle(caption.node); }

    cGUIQDMovieNodeOwner caption, area, anim, icon;
    cGUIQDTexture iconTexture;
    Qd::s32 phase = PhaseIdle;
    Qd::s32 clip = -1;
    float appearDelay = -1.0f;
    float remaining = -1.0f;
    // The pad index of the device that pressed it; -1 for the keyboard and touches.
    Qd::s32 lastPressSource = -1;
    tTEVAutoNavInterface<cMETROMenuButtonComponent> autoNav{this};

private:
    bool Attached() const;
    void Busy(bool on);
    void Play(const char* clipName);
};

// A button bar entry: an icon and a caption laid out from its top-left
// corner, sized to its caption. The button layer makes its row of them by
// class name and sets them up through the framework's shortcut interface.
class cGUIShortcutButton : public cGUIButtonComponent, public GUI::cGUIShortcutButtonInterface {
public:
    cGUIShortcutButton();
    cGUIShortcutButton(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    ~cGUIShortcutButton() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void OnGroupStart() override;
    void BindNodes() override;
    void Activate() override;
    void Update(float) override {}
    void Deactivate() override;
    void Stop() override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;
    float GetWidth() override { return width; }
    float GetHeight() override { return height; }
    void SetLayoutTransform(void* anchor, const Qd::Matrix_float& matrix) override;
    bool IsCentred() override { return false; }

    // The icon (none: no icon), the caption's text id, the gap between icon
    // and caption and whether the icon takes touches too.
    void Set(cGUIQDTexture* texture, Qd::PureString captionTextId, float gap, bool touchIcon) override;
    void Layout();
    void Hide();

    cGUIQDMovieNodeOwner icon, caption;
    cGUIQDTexture iconTexture;
    bool hasIcon = false;
    std::string captionId;
    float width = 0.0f, height = 0.0f;
    float gap = 0.0f;
    bool touchIcon = false;
    bool iconTouchable = false;
};
