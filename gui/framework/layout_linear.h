// Layouts: objects (buttons, nested layouts) measured against the space
// offered and placed in a row or a column, sharing the space by weight when
// they do not fit; and the component that runs a layout inside an area
// node when its screen activates (one layout unit = 1/100 GUI unit).
#pragma once
#include "gui/framework/component.h"
#include "engine/config_objects/rti.h"

#include <string>
#include <vector>

namespace GUI {

struct cGUIMeasureSpec {
    enum Mode : Qd::s32 { Unconstrained = 0, Exactly = 1, AtMost = 2 };
    Qd::s32 mode[2] = {0, 0};
    Qd::s32 size[2] = {0, 0};
};

struct cGUILayoutPosition {
    Qd::s32 x = 0;
    Qd::s32 y = 0;
    // Passed down unchanged (an area layout passes its area object).
    void* context = nullptr;
};

struct cGUILayoutSize {
    Qd::s32 width = 0;
    Qd::s32 height = 0;
};

class cGUILayoutParam {
public:
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGUILayoutParam() = default;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    float Weight = 1.0f;
};

class cGUILayoutObjectInterface {
public:
    cGUILayoutObjectInterface() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGUILayoutObjectInterface() = default;
    cGUILayoutObjectInterface(const cGUILayoutObjectInterface&) = delete;
    cGUILayoutObjectInterface& operator=(const cGUILayoutObjectInterface&) = delete;
    virtual void Measure(const cGUIMeasureSpec& spec) = 0;
    virtual void Arrange(const cGUILayoutPosition& position, const cGUILayoutSize& size) = 0;
    virtual cGUILayoutParam* GetLayoutParam() { return nullptr; }
    static cClassRTIBase* GetStaticClassRTI();

    Qd::s32 measured[2] = {0, 0};
};

class cGUILayoutContainer : public cGUILayoutObjectInterface {
public:
    // Bounds on what a configuration may build: nesting depth of layouts.
    static constexpr Qd::s32 kMaxDepth = 32;

    cClassRTIBase* GetClassRTI() const override;
    // Deletes the objects written inline in its configuration.
    ~cGUILayoutContainer() override;
    static cClassRTIBase* GetStaticClassRTI();
    // The container step of a layout class's registration.
    template <class C> static void RegisterContainer(tClassRTI& rti);

    // Whether a configured tree can be measured: no null object, no layout
    // reached twice (a cycle or a shared layout), nesting within kMaxDepth,
    // orientations and alignments in range, at most 128 objects in a layout.
    // why: the first fault.
    static bool IsSound(cGUILayoutObjectInterface* root, std::string& why);

    std::vector<cGUILayoutObjectInterface*> Objects; // not owned, except ownedObjects
    // The objects created inline by the configuration read (references to
    // named objects are not the layout's).
    std::vector<cGUILayoutObjectInterface*> ownedObjects;
};

class cGUILayoutLinear : public cGUILayoutContainer {
public:
    static constexpr Qd::s32 kMaxShared = 128;
    enum Align : Qd::s8 { Start = 0, Centre = 1, Justified = 2, End = 3 };

    cClassRTIBase* GetClassRTI() const override;
    ~cGUILayoutLinear() override
    {
        if (paramsOwned)
            delete Params;
    }
    void Measure(const cGUIMeasureSpec& spec) override;
    void Arrange(const cGUILayoutPosition& position, const cGUILayoutSize& size) override;
    cGUILayoutParam* GetLayoutParam() override { return Params; }
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    // Owned when set in code or written inline; a reference to a named
    // object is not.
    cGUILayoutParam* Params = nullptr;
    bool paramsOwned = true;
    Qd::s8 Orientation = 1;
    Qd::s8 VAlign = 1;
    Qd::s8 HAlign = 1;
    Qd::s8 Padding = 0;
    bool FillParent = true;

private:
    void ShareByWeight(const cGUIMeasureSpec& spec, Qd::s32 main);
};

} // namespace GUI

class cGUIAreaLayoutComponent : public cBasicGUIComponent {
public:
    cClassRTIBase* GetClassRTI() const override;
    ~cGUIAreaLayoutComponent() override;
    void Activate() override;
    void Deactivate() override {}
    void Stop() override {}
    void Rebind() override {}
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);
    // The size of the bound area node's object in GUI units; false when unbound.
    bool AreaSize(float& width, float& height) const;

    // Owned unless the configuration names another object.
    GUI::cGUILayoutContainer* Layout = nullptr;
    bool layoutOwned = true;
};
