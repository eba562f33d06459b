// Reflected classes for the GUI framework tests: a widget with one member
// of each descriptor kind, an interface with a derived interface, and the
// two layer classes the demo's start-up file names (stand-ins until the
// screen layers exist).
#pragma once
#include "engine/config_objects/config_reader.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/rti.h"
#include "engine/config_objects/rti_property.h"

#include <set>
#include <string>
#include <vector>

namespace guitest {

// Every live test object, so that a test frees what a read created.
struct Arena {
    static std::set<struct Tracked*>& live();
    static void clear();
};
struct Tracked {
    Tracked() { Arena::live().insert(this); }
    virtual ~Tracked() { Arena::live().erase(this); }
};

class Shape : public Tracked {
public:
    virtual cClassRTIBase* GetClassRTI() const;
    static cClassRTIBase* GetStaticClassRTI();
};
class RoundShape : public Shape {
public:
    static cClassRTIBase* GetStaticClassRTI();
};

class Widget : public Tracked {
public:
    virtual cClassRTIBase* GetClassRTI() const;
    static cClassRTIBase* GetStaticClassRTI();
    void SetTitle(Qd::PureString t) { title.assign(t.data ? t.data : "", t.data ? static_cast<size_t>(t.length) : 0); }

    Qd::s32 count = 0;
    Qd::s16 small = 0;
    Qd::s8 tiny = 0;
    bool flag = false;
    float weight = 0.0f;
    Qd::String label;
    std::string title;
    Widget* child = nullptr;
    std::vector<Widget*> objects;
    std::vector<Shape*> shapes;
    std::vector<std::string> unknown;
};

// A widget that also presents the round-shape interface at an offset.
class Gadget : public Widget, public RoundShape {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
};

// A layer that records what the GUI asks of it.
class LogLayer : public GUI::cGUILayer {
public:
    void Shutdown() override { note("shutdown"); }
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override { note("load"); }
    void FinishLoad(GUI::cGUIUploadContext*) override { note("finish"); }
    void Start() override { note("start"); }
    void Update(float) override;
    bool IsActive() override { return active; }
    bool AcceptsInput() override { return true; }
    void OrientationChangeBegin() override { note("begin"); }
    bool IsReadyForOrientation() override { return ready; }
    void ForceOrientationReady() override
    {
        note("force");
        ready = true;
    }
    void ApplyOrientation(Qd::s32 d, Qd::s32 u) override { note("apply " + std::to_string(d) + " " + std::to_string(u)); }
    void OnMenuRefresh() override {}
    void ReadExtraMember(const Qd::ConfigMember& m, cGUIConfigReader&) override
    {
        extra.push_back(std::string(m.name.data, static_cast<size_t>(m.name.length)));
    }

    void note(const std::string& what);
    bool active = true;
    bool ready = true;
    std::vector<std::string> extra;
    // Called from Update (a layer removing itself, say).
    void (*onUpdate)(LogLayer&) = nullptr;
    // Every note of every log layer, "<name> <what>".
    static std::vector<std::string>& journal();
};

// A journalling layer of the tests' own class ("TestLogLayer").
class SnapLayer : public LogLayer {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
};

// Gives the default file system its streams (once) for the built data_steam/.
void useDefaultFiles();

// The names of the classes this test program registers.
std::vector<std::string> testClassNames();

} // namespace guitest
