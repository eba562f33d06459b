// Choosers: a navigable component that shows one option of a list and
// steps through it with the left and right keys, its two arrow buttons or
// the mouse wheel. The base keeps the options and steps (wrapping both
// ways); the default chooser adds the look (caption, in/out and focus
// clips, the appear delay, the fade between options, dimming) and the
// auto-navigation member; the side-by-side and stacked choosers lay their
// caption and option out.
#pragma once
#include "gui/components/auto_nav.h"
#include "gui/components/nav_component.h"
#include "gui/framework/text_object.h"

#include <memory>
#include <vector>

class cGUIAnimClipPlayer;
class cGUIChooserBase;

// Component events.
enum : Qd::s32 { kGUIEventValueChanged = 4, kGUIEventValueChangeEnded = 5 };

struct sGUIChooserSettings {
    using StepCallback = Qd::s32 (*)(void* context, Qd::s32 current, Qd::s32 delta, cGUIChooserBase* chooser);

    Qd::s32 nextKey = GUI::kGUIKeyRight;
    Qd::s32 previousKey = GUI::kGUIKeyLeft;
    // Steps forward like the next key.
    Qd::s32 extraKey = GUI::kGUIKeyAccept;
    void* callbackContext = nullptr;
    StepCallback callback = nullptr;
};

struct sGUIChooserOption {
    static constexpr Qd::s32 kTextCapacity = 64;

    Qd::s32 length = 0;
    Qd::u16 text[kTextCapacity] = {};
    // The id's place in the text list when added; -1 shows the text as it is.
    Qd::s32 textIndex = -1;
    Qd::s32 value = 0;

    Qd::PureUcs2 view() const { return Qd::PureUcs2(text, length); }
};

// An 8-bit text id of at most 64 bytes; a longer id is cut there.
struct sGUITextId {
    static constexpr Qd::s32 kCapacity = 64;

    void Set(Qd::PureString id);
    bool Empty() const { return length == 0; }
    Qd::PureString view() const { return Qd::PureString(text, length); }
    bool Equals(Qd::PureString id) const;

    Qd::s32 length = 0;
    char text[kCapacity] = {};
};

class cGUIChooserBase : public cBasicNavComponent {
public:
    cGUIChooserBase();
    cGUIChooserBase(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                    const sGUIChooserSettings& settings, Qd::s32 id);
    cGUIChooserBase(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node,
                    const sGUIChooserSettings& settings, Qd::s32 id);
    ~cGUIChooserBase() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool OnTouch(const GUI::sGUITouchEvent& event) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    void CollectTouchHandlers(GUI::cGUITouchHandlerList& list) override;

    virtual void CreateButtons();
    virtual void SetCaption(Qd::PureString id) {}
    virtual void SetTooltip(Qd::PureString id) {}
    virtual void SetUserData(Qd::s32) {}
    virtual void SetAppearDelay(float) {}
    virtual void StepForward() { Step(+1); }
    virtual void StepBack() { Step(-1); }
    virtual void StepByExtraKey() { Step(+1); }
    virtual void Step(Qd::s32 delta);
    virtual void SetSelection(Qd::s32 oldIndex, Qd::s32 newIndex) { current = newIndex; }

    // The option list (every chooser class).
    sGUIChooserOption& AddOption(Qd::PureString textId, Qd::s32 value);
    sGUIChooserOption& NewOption();
    sGUIChooserOption& NewOption(Qd::PureUcs2 text, Qd::s32 value);
    // 0 when the list is empty or no option has the value (nothing selected).
    Qd::s32 SelectValue(Qd::s32 value);
    void SelectIndex(Qd::s32 index);
    Qd::s32 FindValue(Qd::s32 value) const;
    // The text shown for an option: its own text, or its id looked up.
    Qd::PureUcs2 GetOptionText(Qd::s32 index) const;
    Qd::s32 CurrentValue() const { return current >= 0 && current < Count() ? options[current].value : -1; }
    Qd::s32 Count() const { return static_cast<Qd::s32>(options.size()); }

    class cButtonTarget : public GUI::cGUIBasicTouchButton::cGUITouchButtonTarget {
    public:
        explicit cButtonTarget(cGUIChooserBase* owner) : owner(owner) {}
        void Clicked(Qd::s32 buttonId) override;
        bool IsEnabled() override { return true; }
        cGUIChooserBase* owner;
    };

    sGUIChooserSettings settings;
    std::vector<sGUIChooserOption> options;
    Qd::s32 current = -1;
    cButtonTarget buttonTarget{this};
    std::unique_ptr<GUI::cGUIAnimatedTouchButton> previousButton;
    std::unique_ptr<GUI::cGUIAnimatedTouchButton> nextButton;
};

class cGUIDefaultChooser : public cGUIChooserBase {
public:
    enum State : Qd::s32 { Waiting = 0, Appearing = 1, Idle = 2, FadingOut = 3, FadingIn = 4, Leaving = 5 };
    static constexpr float kDimmedAlpha = 0.4f;
    static constexpr float kFadeStep = 0.1f;

    cGUIDefaultChooser();
    cGUIDefaultChooser(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                       const sGUIChooserSettings& settings, Qd::s32 id, float appearDelay);
    cGUIDefaultChooser(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node,
                       const sGUIChooserSettings& settings, Qd::s32 id, float appearDelay);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void OnGroupStart() override { Init(); }
    virtual void Init();
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void Hook1() override { Disable(); }
    void Hook2() override { Enable(); }
    void Disable() override;
    void Enable() override;
    void BindNodes() override;
    const Qd::Ucs2& GetTooltipText() override;
    Qd::String GetDMDText() override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnTouchBegin(Qd::s32 touchId) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;
    void SetCaption(Qd::PureString id) override { caption.Set(id); }
    void SetTooltip(Qd::PureString id) override { tooltip.Set(id); }
    void SetAppearDelay(float seconds) override { appearDelay = seconds; }
    void SetSelection(Qd::s32 oldIndex, Qd::s32 newIndex) override;

    virtual void UpdateColors();
    virtual void ShowOption() = 0;
    virtual void SetOptionAlpha(float alpha) = 0;
    virtual void LayoutTexts() = 0;

    // The caption: the caption id, else the "Name" node's own text id, looked up.
    Qd::PureUcs2 GetNameText() const;
    void UpdateNameText();

    // Auto-navigation: the navigation node and the "Name" rectangle.
    GUI::cGUINavigationNode* AutoNavNode() { return &navigation; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle() const;

    // The shared registration step of the creatable chooser classes.
    template <class C> static void RegisterChooserRTI(tClassRTI& rti);

    Qd::s32 state = Idle;
    float optionAlpha = 1.0f;
    float targetAlpha = 1.0f;
    float countdown = 0.0f;
    float appearDelay = -1.0f;
    cGUIQDMovieNodeOwner name;
    cGUIQDMovieNodeOwner anim;
    cGUIQDMovieNodeOwner btn;
    cGUIQDMovieNodeOwner data;
    tTEVAutoNavInterface<cGUIDefaultChooser> autoNav{this};
    sGUITextId caption;
    sGUITextId tooltip;

protected:
    cGUIAnimClipPlayer* Player() const { return anim.GetClipPlayer(); }
    // Selects (and with start, plays) the named clip; false without it.
    bool SelectClip(const char* clip, bool start);
    void EnableTouch(bool on);
};

class cGUIChooser : public cGUIDefaultChooser {
public:
    using cGUIDefaultChooser::cGUIDefaultChooser;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void BindNodes() override;
    void UpdateColors() override;
    void ShowOption() override;
    void SetOptionAlpha(float alpha) override;
    void LayoutTexts() override;

    cGUIQDMovieNodeOwner option;
    // Where the last layout put the caption and the option (x in the
    // "Name" rectangle's frame).
    float captionOffset = 0.0f;
    float optionOffset = 0.0f;
};

class cMETROChooser : public cGUIDefaultChooser {
public:
    cMETROChooser() = default;
    cMETROChooser(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                  const sGUIChooserSettings& settings, Qd::s32 id)
        : cGUIDefaultChooser(group, movie, path, settings, id, 0.0f)
    {
    }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void BindNodes() override;
    void ShowOption() override;
    void SetOptionAlpha(float alpha) override;
    void LayoutTexts() override;

    cGUIQDMovieNodeOwner option;
    // The option's y in the "Name" rectangle's frame after the last layout.
    float optionOffset = 0.0f;
};

// Text helpers the choosers, the slider and the text switch share.
class cGUIQDTextNode;
cGUIQDTextNode* guiNodeTextNode(const cGUIQDMovieNodeOwner& owner);
cRenderableTextObject* guiNodeTextObject(const cGUIQDMovieNodeOwner& owner);
// The localised text of an id through the GUI's parameter holder (the
// missing-text marker without one).
const Qd::Ucs2& guiLookUpText(Qd::PureString id);
// Fitted from the node's font size down to 12 with the given alignments
// (the node's own when negative).
void guiSetTextFitted(const cGUIQDMovieNodeOwner& owner, Qd::PureUcs2 text, Qd::s32 vertical = -1,
                      Qd::s32 horizontal = -1);
void guiSetTextColor(const cGUIQDMovieNodeOwner& owner, bool selected);
void guiSetTextAlpha(const cGUIQDMovieNodeOwner& owner, float alpha);
// The text node's own text id (a static text node), else empty.
Qd::PureString guiTextNodeId(const cGUIQDMovieNodeOwner& owner);

template <class C> void cGUIDefaultChooser::RegisterChooserRTI(tClassRTI& rti)
{
    rti.AddParent(cGUIDefaultChooser::GetStaticClassRTI());
    rti.AddParent(cGUIChooserBase::GetStaticClassRTI());
    cBasicNavComponent::RegisterNavRTI<C>(rti);
    cClassRTIBase::AddInterface(&rti, {cTEVAutoNavInterfaceBase::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           auto* c = static_cast<C*>(o);
                                           return cRTIObjectRef{static_cast<cTEVAutoNavInterfaceBase*>(&c->autoNav),
                                                                cTEVAutoNavInterfaceBase::GetStaticClassRTI()};
                                       }});
}
