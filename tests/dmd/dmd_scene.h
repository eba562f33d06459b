// Scenes of display logic: a small description loaded into an engine that
// owns a resource set, an event index and a recording score board; a probe
// type that traces what reaches it and passes display values on; frames run
// as the table runs them (timers, then the display step).
#pragma once
#include "tests/dmd/dmd_test_support.h"

#include "table/dmd/dmd_display.h"
#include "table/dmd/dmd_initials.h"
#include "table/dmd/dmd_ming.h"

#include <string>
#include <vector>

// "frame name value" lines.
struct DmTrace {
    static DmTrace& instance();
    int frame = 0;
    std::string text;
    void add(const std::string& who, const std::string& what);
};

// Functions "v" (void), "d" (DMI_AND_Data_Ref), "s" (GLUcs2); "d" passes its
// value on through its signal "out", so a chain can be traced.
class DmProbe : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void v();
    void d(const DMI_AND_Data_Ref* value);
    void s(const GLUcs2* value);
    void i(const Qd::s64* value);
    void p(const PDMING* value);
    void pi(const PDMING_Interface* value);
    // Passes a render reference on to a child as the DMING it is.
    void conv(const PDMING_Interface* value);
    static Qd::s32 sigOut, sigChild;
};

class DmSceneEngine : public DmTestEngine, public DmTableServices, public DmInitialsHost {
public:
    // The input of the current frame.
    Qd::u32 pressed = 0;
    float stick = 0.0f;
    std::vector<Qd::s32> keys;
    Qd::u32 pressedBits() override { return pressed; }
    float stickX() override { return stick; }
    bool keyPressed(Qd::s32 key) override;
    Qd::u32 confirmMask() override { return 0x1; }
    Qd::u32 cancelMask() override { return 0x2; }
    void setNudgeEnabled(bool on) override;
    void setMenuInputMode(Qd::s32 mode) override;

    struct Entry {
        GLStr name;
        Event* event;
    };
    std::vector<Entry> events;
    void registerEvent(const GLStr& name, Event* event) override { events.push_back({name, event}); }
    Event* findEvent(const GLStr& name) override;
    void addScore(Qd::s64 points, const void* node, bool millions) override;
    const void* findModelNode(const GLStr& name) override;
    // The hot-seat save flag.
    bool hotseat = false;
    bool queryFlag(const GLStr& flag) const override { return hotseat && flag.equalsText("HotseatSaveMode"); }
    // Model nodes the scene knows.
    std::vector<std::string> nodes;
};

struct DmScene {
    DmSceneEngine e;
    DmMemoryFiles files;
    DotMatrix* dm = nullptr;
    // Loads a fixture with the test font "test.dmf" and movie "bar.dmm";
    // runs create, attach, bind, load, start, activate and reset.
    explicit DmScene(const std::string& fixture);
    // A description given as text; the demo's font is at "small.dmf".
    DmScene(const std::string& text, bool isText);
    // By registered (description) name, else by the object's own name.
    GLTarget* find(const char* name);
    template <class T>
    T* get(const char* name) {
        return dynamic_cast<T*>(find(name));
    }
    // Connects every unconnected signal of the named objects to a probe.
    void traceSignals(std::initializer_list<const char*> objects);
    // Frames of dt: table time and movies advance, the processing lists
    // run, then the display step.
    void frames(int n, float dt = 0.1f);
    std::string ascii() const { return dmFrameAscii(e.resources.frame); }
    void call(const char* object, const char* function, const void* value = nullptr);
    void emitOn(const char* event, const char* dmi, const char* data = "");
};
std::string dmUtf8(const GLUcs2& s);
