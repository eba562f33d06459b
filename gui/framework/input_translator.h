// The GUI input translator owned by the GUI: once per GUI step it turns the
// pads, the touch list, the mouse and the keyboard into key, touch and drag
// events. Pad keys, touches and drags go to the active layers (highest
// priority first); keyboard keys go to the parameter holder's keyboard
// dispatcher. Keys repeat 0.5 s after the press, then at intervals shrinking
// by 0.6 down to 0.08 s. Main thread only.
#pragma once
#include "engine/core/types.h"
#include "gui/framework/input_events.h"

#include <vector>

namespace Qd {
class Display;
namespace Fp {
class Camera;
}
} // namespace Qd

namespace GUI {

class cGUILayer;
class cGUIParamHolder;
class cGUIKeyboardEventHandler;
class cGUITouchInputHandler;
struct cGUIOrientation;

// What the translator reads of the engine each step.
class cGUIInputSource {
public:
    static constexpr Qd::s32 kPads = 4;
    struct Pad {
        bool connected = false;
        Qd::u32 buttons = 0;
        float leftX = 0, leftY = 0, rightX = 0, rightY = 0;
    };
    struct Touch {
        Qd::s32 id = 0;
        // Fractions of the screen.
        float x = 0, y = 0;
    };
    virtual ~cGUIInputSource() = default;
    virtual Pad GetPad(Qd::s32 index) = 0;
    // Whether the engine key (os/window/key_codes.h) is down.
    virtual bool KeyDown(Qd::s32 engineKey) = 0;
    // The touches down now, at most kMaxTouches.
    virtual void GetTouches(std::vector<Touch>& out) = 0;
    virtual void GetMouse(Qd::s32& x, Qd::s32& y, Qd::s32& wheel) = 0;
    // The pad buttons the pad's bindings press for the engine key (none
    // unless the source maps keys onto pads).
    virtual Qd::u32 KeyButtons(Qd::s32, Qd::s32) { return 0; }
};

// The engine's pad records (button mask, stick slots) and the touch list of
// the first pad record; keys and the mouse of one display: the one set, else
// the first display attached to the first pad record (none: no keyboard, no
// mouse).
class cGUIEngineInputSource : public cGUIInputSource {
public:
    Pad GetPad(Qd::s32 index) override;
    bool KeyDown(Qd::s32 engineKey) override;
    void GetTouches(std::vector<Touch>& out) override;
    void GetMouse(Qd::s32& x, Qd::s32& y, Qd::s32& wheel) override;
    Qd::u32 KeyButtons(Qd::s32 index, Qd::s32 engineKey) override;
    Qd::Display* Source() const;

    Qd::Display* display = nullptr;
};

class cGUIInputTranslator {
public:
    static constexpr Qd::s32 kPads = 4;
    static constexpr Qd::s32 kPadKeys = 16;
    static constexpr Qd::s32 kKeyboardKeys = 11;
    static constexpr Qd::s32 kMaxTouches = 16;
    static constexpr float kFirstRepeat = 0.5f;
    static constexpr float kRepeatFactor = 0.6f;
    static constexpr float kMinRepeat = 0.08f;

    struct TrackedTouch {
        cGUIInputSource::Touch touch;
        Qd::u8 seen = 0;
        Qd::u8 primary = 0;
        cGUITouchInputHandler* captured = nullptr;
    };
    struct Gesture {
        Qd::s32 touchId = 0;
        Qd::s32 state = -1;
        Qd::s16 phase = -1;
        float x = 0, y = 0;
        float dx = 0, dy = 0;
        float startX = 0, startY = 0;
        Qd::s64 startTime = 0;
        cGUITouchInputHandler* captured = nullptr;
    };

    cGUIInputTranslator();
    virtual ~cGUIInputTranslator() = default;
    cGUIInputTranslator(const cGUIInputTranslator&) = delete;
    cGUIInputTranslator& operator=(const cGUIInputTranslator&) = delete;

    // Reads the screen size, orientation, swap setting and keyboard handler
    // of the holder; resets all state.
    void Init(cGUIParamHolder* holder);
    // Keys still down afterwards count as new presses. Asked for by a
    // handler during a step, it takes effect at the end of the step.
    void Reset();
    // One GUI step: pads, touch, mouse, keyboard.
    virtual void Translate(float dt, const std::vector<cGUILayer*>& activeLayers, cGUIOrientation orientation);

    // 0..3 selects one pad, anything else all four.
    void SetActivePad(Qd::s32 pad) { activePad = pad >= 0 && pad <= 3 ? pad : -1; }
    Qd::s32 ActivePad() const { return activePad; }
    bool IsPadConnected();
    void Suspend();
    void Resume();
    bool IsSuspended() const { return suspendCount != 0; }

    // Gives the tracked touch and its gesture to handler; false when either
    // already has one or the touch is not tracked.
    bool Capture(Qd::s32 touchId, cGUITouchInputHandler* handler);
    void ReleaseCaptures(cGUITouchInputHandler* handler);

    // Not owned; the engine source when none is set.
    void SetSource(cGUIInputSource* source) { m_source = source ? source : &m_engineSource; }
    cGUIEngineInputSource& EngineSource() { return m_engineSource; }
    void SetKeyboardHandler(cGUIKeyboardEventHandler* handler) { keyboardHandler = handler; }
    // Whether the keyboard's keys reach a handler of their own.
    bool KeyboardTaken() const;

    float SmallThreshold() const { return smallThreshold; }
    float SwipeThreshold() const { return swipeThreshold; }
    const std::vector<TrackedTouch>& Touches() const { return touches; }

    // State (public for the screens and tests that read it).
    float runningTime = 0;
    Qd::u32 previous[kPads] = {};
    Qd::u32 held[kPads] = {};
    float nextRepeat[kPads][32] = {};
    float interval[kPads][32] = {};
    Qd::s32 activePad = -1;
    Qd::s16 suspendCount = 0;
    Qd::u8 touchSuspended = 0, keyboardSuspended = 0, mouseSuspended = 0;
    Qd::s32 padKeys[kPadKeys] = {};
    Qd::u32 padBits[kPadKeys] = {};

    float keyboardTime = 0;
    Qd::u32 keyboardPrevious = 0;
    Qd::u32 keyboardHeld = 0;
    float keyboardNextRepeat[32] = {};
    float keyboardInterval[32] = {};
    Qd::s32 engineKeys[32] = {};
    Qd::s32 keyboardCodes[32] = {};
    cGUIKeyboardEventHandler* keyboardHandler = nullptr;

    std::vector<TrackedTouch> touches;
    std::vector<Gesture> gestures;
    Qd::s32 displayQuarterTurns = 0;
    Qd::s32 userQuarterTurns = 0;
    float lastTouchTime = 0;
    float smallThreshold = 0.001f;
    float swipeThreshold = 0.007f;

    Qd::s32 mouseX = 0, mouseY = 0, mouseWheel = 0;
    Qd::u8 mouseState = 0;
    float lastMouseTime = 0;

private:
    void StepPads(const std::vector<cGUILayer*>& layers);
    void StepTouches(const std::vector<cGUILayer*>& layers);
    void StepMouse(const std::vector<cGUILayer*>& layers);
    void StepKeyboard(float dt);
    void SendKey(const std::vector<cGUILayer*>& layers, Qd::u16 kind, Qd::u16 source, Qd::s32 key);
    void SendTouch(const std::vector<cGUILayer*>& layers, const TrackedTouch& t, Qd::s32 kind, float x, float y);
    bool SendDrag(const std::vector<cGUILayer*>& layers, Gesture& g, Qd::s32 kind, Qd::u32 flags);
    void StartGesture(const std::vector<cGUILayer*>& layers, const TrackedTouch& t);
    void MoveGesture(const std::vector<cGUILayer*>& layers, Gesture& g, float x, float y);
    void DragStep(const std::vector<cGUILayer*>& layers, Gesture& g, float x, float y);
    // Steps along the gesture's axis: in the undecided phase (firstPhase)
    // an axis whose movement exceeds the other's by ratio is taken
    // (firstPhase + 1 horizontal, + 2 vertical); a taken axis steps on
    // movements past the small threshold.
    void AxisSteps(const std::vector<cGUILayer*>& layers, Gesture& g, float ax, float ay, float ratio, int firstPhase);
    void EndGesture(const std::vector<cGUILayer*>& layers, Qd::s32 touchId);
    void Rotate(float& x, float& y) const;
    Qd::s64 NowMs() const { return static_cast<Qd::s64>(static_cast<double>(runningTime) * 1000.0); }

    cGUIParamHolder* m_holder = nullptr;
    cGUIEngineInputSource m_engineSource;
    cGUIInputSource* m_source = &m_engineSource;
    std::vector<cGUIInputSource::Touch> m_scratch;
    Qd::u8 m_translating = 0;
    Qd::u8 m_resetPending = 0;
    Qd::s32 m_width = 0, m_height = 0;
};

// World ray of the event's pixel through the camera (flag bit 0 set).
void guiUnprojectTouchEvent(sGUITouchEvent& event, Qd::Fp::Camera& camera, Qd::s32 width, Qd::s32 height);
void guiUnprojectDragEvent(sGUIDragEvent& event, Qd::Fp::Camera& camera, Qd::s32 width, Qd::s32 height);
// The event with its world ray through the GUI scene's camera at the
// display's size; as it came when its ray is filled or there is no camera.
sGUITouchEvent guiSceneTouchEvent(const sGUITouchEvent& event);
sGUIDragEvent guiSceneDragEvent(const sGUIDragEvent& event);

} // namespace GUI
