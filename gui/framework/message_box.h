// Message boxes: every question, notice and wait indicator of the game. A
// process describes a box (text or text id, up to three "%n" arguments, up
// to two buttons, a priority) and hands its shared instance to the one
// message-box layer, which queues the boxes by priority (smaller is more
// urgent), shows one at a time with its "in" and "out" animations, takes
// every input while a box is up and writes the chosen button into the
// instance. The process then calls the button's callback and ends.
#pragma once
#include "gui/framework/game_layer.h"
#include "gui/framework/keyboard_handlers.h"
#include "gui/framework/movie.h"
#include "gui/framework/navigation.h"
#include "gui/framework/texture.h"
#include "platform/process.h"
#include "platform/ref_counted.h"

#include <atomic>
#include <vector>

namespace Qd::Fp {
class Camera;
class RenderList;
} // namespace Qd::Fp

class cGUIMsgBoxLayer;

// The GUI keys that choose a box button (and give it its look).
enum : Qd::s32 { kMsgBoxKeyAccept = 0, kMsgBoxKeyBack = 1, kMsgBoxKeyPadBack = 12 };

class cGUIMsgBoxInstance : public PlatformLib::ReferenceCountedObject {
public:
    static constexpr Qd::s32 kMaxButtons = 2;
    static constexpr Qd::s32 kMaxCaption = 64;
    enum Result : Qd::u8 { ResultNone = 255, ResultCancelled = 4, ResultPostponed = 5 };

    struct Button {
        Qd::u32 captionLength = 0;
        char caption[kMaxCaption] = {};
        Qd::s32 key = 0;
    };

    ~cGUIMsgBoxInstance() override = default;
    // The text the layer shows (a progress box formats its figures in).
    virtual void ApplyText(cGUIMsgBoxLayer& layer, bool first);
    virtual void ApplyButtons(cGUIMsgBoxLayer& layer, bool first);

    // A third button is refused; a caption is cut at 64 characters.
    void AddButton(Qd::PureString caption, Qd::s32 key);
    void ClearButtons() { buttonCount = 0; }
    Qd::PureString Caption(Qd::s32 i) const
    {
        return Qd::PureString(buttons[i].caption, static_cast<Qd::s32>(buttons[i].captionLength));
    }

    Qd::Ucs2 message;
    Qd::u8 open = 0;
    Qd::u8 introDone = 0;
    Qd::u8 keep = 0;
    Qd::u8 result = ResultNone;
    Qd::s8 priority = 1;
    Qd::u32 changeCounter = 0;
    Qd::u32 kindFlags = 0;
    Button buttons[kMaxButtons];
    Qd::s32 buttonCount = 0;
    // The button the focus starts on: a question that ends the game or loses
    // data starts on its safe answer.
    Qd::s32 defaultButton = 0;
};

// One of the layer's two buttons: its node under "Root.Window.Button0n"
// with "Caption", "Area", "Anim" and "ButtonBG".
class cGUIMsgBoxButton {
public:
    // The button's place in the layer's focus navigation ("AllowNavigation"):
    // focus selects the button, accept on it chooses it.
    class cNavNode : public GUI::cGUINavigationNode {
    public:
        bool IsFocusable() override { return button && button->shown; }
        bool IsFocused() override { return focused != 0; }
        bool HandleKey(const GUI::sGUIKeyEvent& event) override;
        void OnFocusGained() override;
        void OnFocusLost() override;
        cGUIMsgBoxButton* button = nullptr;
        cGUIMsgBoxLayer* layer = nullptr;
        Qd::u8 focused = 0;
    };

    void Bind(cGUIQDMovie* movie, Qd::s32 index);
    void Show();
    void Hide();
    // The key (0 accept, 1 back; others stop the program), the caption's
    // text id, the place for the count of buttons, and the pad icon of the
    // key (null: none).
    void Setup(Qd::s32 key, Qd::PureString caption, Qd::s32 index, Qd::s32 count, cGUIQDTexture* icon);
    void Select(bool on);
    // The "select" or "default" clip of the button's animation, by its state.
    void PlaySelection();
    // The ray's hit on the button (its background or area), below 1.5.
    bool Hit(const Qd::Point3_float& origin, const Qd::Point3_float& direction) const;

    cGUIQDMovieNodeOwner node;
    cGUIQDMovieNodeOwner caption;
    cGUIQDMovieNodeOwner area;
    cGUIQDMovieNodeOwner anim;
    cGUIQDMovieNodeOwner background;
    // The pad icon beside the caption ("PadIcon", a plane), shown when the
    // movie has it and the platform has pads.
    cGUIQDMovieNodeOwner padIcon;
    Qd::s32 key = 0;
    Qd::u8 shown = 0;
    Qd::u8 selected = 0;
    Qd::u8 showPadIcon = 0;
    // The caption as laid out last (the text of its id).
    Qd::Ucs2 shownCaption;
    Qd::u8 pressed = 0;
    Qd::s32 index = 0;
    cNavNode nav;
};

class cGUIMsgBoxLayer : public GUI::cGUILayer {
public:
    enum State : Qd::s32 { StateClosed = 0, StateOpening = 1, StateOpen = 2, StateClosing = 3 };

    cGUIMsgBoxLayer();
    ~cGUIMsgBoxLayer() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // The program's message-box layer, null while there is none.
    static cGUIMsgBoxLayer* Instance();
    // Whether the program's layer is up (from any thread: the tables that
    // hold while a box shows step off the main thread).
    static bool BoxShown();

    void Shutdown() override;
    void Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources) override;
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override;
    void Update(float dt) override;
    void PreRender() override;
    void SecondPass() override;
    bool IsActive() override { return state != StateClosed; }
    bool AcceptsInput() override { return true; }
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool HandleTouch(const GUI::sGUITouchEvent& event) override;
    void HandleDrag(const GUI::sGUIDragEvent&) override {}
    void OrientationChangeBegin() override;
    bool IsReadyForOrientation() override;
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32 display, Qd::s32 user) override;
    void OnMenuRefresh() override;
    void RenderFlagged(Qd::u32 passFlags);
    cRTIObjectRef RenderableInterface();

    // A GUI key event by its kind (0 press, 1 repeat, 2 held) and GUI key;
    // keyboard events arrive mapped to GUI keys. Always consumed.
    bool HandleGuiKey(Qd::u16 kind, Qd::s32 key);
    // Keyboard codes (Left 0, Right 1, Up 2, Down 3, Enter 5, Esc 6) mapped
    // to GUI keys; every other code is consumed without effect.
    bool HandleKeyboardCode(Qd::u16 kind, Qd::s32 code);
    // A click that ended on a button (mouse or touch release over it).
    void OnClick(Qd::s32 key);
    // The button of the current box at index is chosen: the press sound
    // plays and the box closes with that result.
    void ChooseButton(Qd::s32 index);
    // The focus navigation between the buttons ("AllowNavigation").
    GUI::cGUINavigationController& Navigation() { return m_nav; }
    // A press and release at a world ray (unprojected pointer): the button
    // hit by the press that the release also hits is chosen.
    bool PointerPress(const Qd::Point3_float& origin, const Qd::Point3_float& direction);
    bool PointerRelease(const Qd::Point3_float& origin, const Qd::Point3_float& direction);

    void Enqueue(cGUIMsgBoxInstance* box);
    void Remove(cGUIMsgBoxInstance* box);
    void CancelFlaggedBoxes();

    cGUIMsgBoxInstance* Current() const { return current.Get(); }
    const std::vector<PlatformLib::RCOReference<cGUIMsgBoxInstance>>& Queue() const { return queue; }
    cGUIQDMovie* Movie() const { return movie.Get(); }
    // The camera the layer draws (and unprojects pointers) with.
    Qd::Fp::Camera* GUICamera() const { return m_camera; }
    // The text the message node shows (what ApplyText laid out last).
    const Qd::Ucs2& ShownText() const { return shownText; }
    // The pad icon of a box key: 0 accept, 1 back (null for other keys).
    cGUIQDTexture* PadIcon(Qd::s32 key);
    Qd::s32 ShownButtons() const { return shownButtonCount; }

    // Configuration.
    bool SupportOrientationChange = true;
    bool AnimateOrientationChange = false;
    bool UseDefaultCamera = false;
    bool NewCameraSettings = false;
    bool FakeOrientationChange = true;
    bool AllowNavigation = false;
    Qd::s32 DefaultColor = 0;
    Qd::s32 InGameColor = 0;
    Qd::String Camera;
    Qd::String ButtonTextureA;
    Qd::String ButtonTextureB;
    Qd::String LandscapeMovie;
    Qd::String PortraitMovie;
    Qd::String MovieName;

    // The text laid out in "Root.Window.Msg" (plain instances and formats).
    void ShowMessage(Qd::PureUcs2 text);
    void ShowButtons(const cGUIMsgBoxInstance& box);

    Qd::s32 state = StateClosed;
    std::vector<PlatformLib::RCOReference<cGUIMsgBoxInstance>> queue;
    PlatformLib::RCOReference<cGUIMsgBoxInstance> current;
    Qd::u32 appliedCounter = 0;
    Qd::s32 shownButtonCount = 0;
    cGUIMsgBoxButton buttons[cGUIMsgBoxInstance::kMaxButtons];

private:
    void Open(cGUIMsgBoxInstance* box, bool first);
    void Close();
    void SortQueue();
    void ChooseMovie();
    void BindMovie();
    void RefreshCamera();
    cGUIAnimClipPlayer* WindowAnimation() const;
    void PlayClip(Qd::PureString name);
    void TakeKeyboard();
    void ReleaseKeyboard();
    void SwitchClip(Qd::PureString to, Qd::PureString from);

    Qd::Fp::RenderList* m_scene = nullptr; // owned
    Qd::Fp::Camera* m_camera = nullptr;
    cTEVRenderCamera m_renderCamera;
    cGUIQDMovieRef movie;
    cGUIQDMovieRef landscape;
    cGUIQDMovieRef portrait;
    cGUIQDMovieRef plain;
    cGUIQDMovieNodeOwner windowAnim;
    cGUIQDMovieNodeOwner window;
    cGUIQDMovieNodeOwner message;
    cGUIQDMovieNodeOwner buttonLine;
    cGUIQDMovieNodeOwner material;
    // The pad icons of the accept and the back key ("ButtonTextureA" and
    // "ButtonTextureB", the other way round while accept and back are
    // swapped); loaded tells which were given.
    cGUIQDTexture m_padIcons[2];
    Qd::u8 m_padIconLoaded[2] = {0, 0};
    Qd::u8 m_padIconAcquired = 0;
    cGUIMouseCursorRequest m_cursor;
    // The box's keys while it is up: focused in the parameter holder's
    // keyboard dispatcher, so that it takes the keyboard from the screens.
    class Keys : public GUI::cGUIFocusableKeyboardEventHandler {
    public:
        explicit Keys(cGUIMsgBoxLayer* owner) : layer(owner) {}
        bool HandleKey(const GUI::sGUIKeyEvent& event) override { return layer->HandleKey(event); }
        void OnFocusGained() override { focused = 1; }
        void OnFocusLost() override { focused = 0; }
        cGUIMsgBoxLayer* layer;
    } m_keys{this};
    GUI::cGUIFocusableKeyboardEventDispatcher* m_dispatcher = nullptr;
    // Who had the keys before the box: they go back to it.
    GUI::cGUIFocusableKeyboardEventHandler* m_previousKeys = nullptr;
    GUI::cGUINavigationController m_nav;
    Qd::u8 m_pressedKeyValid = 0;
    Qd::s32 m_pressedKey = 0;
    Qd::u8 m_overlayRaised = 0;
    Qd::Ucs2 shownText;
    tTEVGUIFlaggedRenderableLayerInterface<cGUIMsgBoxLayer> m_renderable;
};

// The text a box shows: a text id of the GUI's text list when it names
// one, else the text itself (UTF-8), formatted with up to three arguments.
class cGUIMsgBoxText {
public:
    static constexpr Qd::s32 kMaxId = 64;
    static constexpr Qd::s32 kMaxArguments = 3;
    void SetText(Qd::PureString text);
    void SetLiteral(Qd::PureUcs2 text);
    bool AddArgument(Qd::PureUcs2 value);
    void SetArgument(Qd::s32 index, Qd::PureUcs2 value);
    void Build(Qd::Ucs2& message) const;

    Qd::s32 idLength = 0;
    char id[kMaxId] = {};
    Qd::Ucs2 literal;
    Qd::Ucs2 arguments[kMaxArguments];
    Qd::s32 argumentCount = 0;
};

class cGUIMsgBoxProcess : public PlatformLib::Process {
public:
    using Callback = void (*)(void* target, cGUIMsgBoxProcess* process);
    static constexpr Qd::s32 kMaxCallbacks = 4;

    cGUIMsgBoxProcess(Qd::PureString text, Qd::u32 kindFlags, Qd::s8 priority);
    explicit cGUIMsgBoxProcess(Qd::PureUcs2 literal);

    void AddButton(Qd::PureString caption, Qd::s32 key, void* target, Callback callback);
    // The button Enter answers before the focus moves.
    void SetDefaultButton(Qd::s32 index) { instance->defaultButton = index; }
    void AddTextArgument(Qd::PureUcs2 value);
    void SetFirstArgument(Qd::PureUcs2 value);
    bool Update(double dt) override;
    void Abort() override;
    // 255 none yet, 0 or 1 the button, 4 cancelled, 5 postponed.
    Qd::u8 GetPressedButton() const { return instance ? instance->result : 255; }

    PlatformLib::RCOReference<cGUIMsgBoxInstance> instance;
    cGUIMsgBoxText text;
    struct Slot {
        void* target = nullptr;
        Callback callback = nullptr;
    } callbacks[kMaxCallbacks];
    Qd::s32 callbackCount = 0;
    Qd::s32 stage = 0;
};

class cGUIWaitMsgBoxProcess : public PlatformLib::Process {
public:
    using Callback = void (*)(void* target, cGUIWaitMsgBoxProcess* process);

    cGUIWaitMsgBoxProcess(Qd::PureString text, float minimumTime, Qd::u32 kindFlags, Qd::s8 priority, bool keep,
                          cGUIMsgBoxInstance* box = nullptr, std::string_view name = "cGUIWaitMsgBoxProcess");

    void SetCancelButton(Qd::PureString caption, void* target, Callback callback);
    void RemoveCancelButton();
    void AddTextArgument(Qd::PureUcs2 value);
    void SetTextArgument(Qd::s32 index, Qd::PureUcs2 value);
    // Immediate: removed at once; else once the minimum time has run out.
    void Finish(bool immediate);
    bool Update(double dt) override;
    void Abort() override;

    PlatformLib::RCOReference<cGUIMsgBoxInstance> instance;
    cGUIMsgBoxText text;
    float minimumTime = 0.0f;
    Qd::u8 finishRequested = 0;
    Qd::s32 stage = 0;
    void* cancelTarget = nullptr;
    Callback cancelCallback = nullptr;

protected:
    Qd::u8 m_aborting = 0;
};

// A wait box bound to a work process that its cancel button aborts.
class cGUIWaitForWorkMsgBoxProcess : public cGUIWaitMsgBoxProcess {
public:
    cGUIWaitForWorkMsgBoxProcess(bool keep, PlatformLib::Process* work, Qd::PureString text, Qd::PureString cancelCaption,
                                 float minimumTime, Qd::s8 priority);
    bool UpdateCanceling(double dt) override;

    PlatformLib::RCOReference<PlatformLib::Process> work;
    Qd::s32 abortStage = 0;
};

// A wait box whose message is a format of one argument, the percentage.
class cGUIProgressWaitMsgBox : public cGUIWaitMsgBoxProcess {
public:
    class cProgressMsgBoxInstance : public cGUIMsgBoxInstance {
    public:
        void ApplyText(cGUIMsgBoxLayer& layer, bool first) override;
        float progress = 0.0f;
    };
    cGUIProgressWaitMsgBox(Qd::PureString text, float minimumTime, Qd::s8 priority, bool keep);
    void SetProgress(float value);
    cProgressMsgBoxInstance* Progress() const { return static_cast<cProgressMsgBoxInstance*>(instance.Get()); }
};

// A wait box whose text shows a step of a number of steps and the step's
// percentage: the message is the format of the three.
class cGUIMultiProgressWaitMsgBox : public cGUIWaitMsgBoxProcess {
public:
    class cMultiProgressMsgBoxInstance : public cGUIMsgBoxInstance {
    public:
        void ApplyText(cGUIMsgBoxLayer& layer, bool first) override;
        float progress = 0.0f;
        Qd::s32 step = 0;
        Qd::s32 stepCount = 0;
    };
    cGUIMultiProgressWaitMsgBox(Qd::PureString text, float minimumTime, Qd::s8 priority, bool keep);
    // A changed step or count always shows; a value within 0.009 of the
    // shown one in the same step does not.
    void SetProgress(Qd::s32 step, Qd::s32 stepCount, float value);
    cMultiProgressMsgBoxInstance* Progress() const
    {
        return static_cast<cMultiProgressMsgBoxInstance*>(instance.Get());
    }
};
