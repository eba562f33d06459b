/*
 * Defines the reflected classes the GUI tests read configurations into, with one static descriptor
 * per class that ties a name to its registration, creation and destruction functions. The
 * registration functions add the properties, parents and interfaces. Objects derived from Tracked
 * enter themselves in the arena's set when built, so a test can free whatever a read created. Log
 * layers write to one shared journal. useDefaultFiles prepares the file system and the engine's
 * scene types and has to run before a test loads from the built data.
 */
#include "tests/gui/gui_test_classes.h"

#include "engine/anim/animation_channel.h"
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "engine/material/effect_material.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

namespace guitest {

namespace {

void registerShape(tClassRTI&) {}
// Declared ahead because the descriptors take these functions' addresses, while the functions'
// bodies in turn refer to the descriptors.
void registerRoundShape(tClassRTI& rti);
void registerWidget(tClassRTI& rti);
void registerGadget(tClassRTI& rti);
void registerSnap(tClassRTI& rti) { GUI::cGUILayer::RegisterLayerProperties(rti); }

class WidgetRti : public tClassRTI {
public:
    using tClassRTI::tClassRTI;
    // Records the members no property takes.
    void ReadUnknownMember(void* object, cClassRTIBase*, const Qd::ConfigMember& m, cGUIConfigReader&) override
    {
        // The object arrives untyped, so it must point at the Widget part. The name is copied, as
        // the member is just borrowed for the call.
        static_cast<Widget*>(object)->unknown.push_back(std::string(m.name.data, static_cast<size_t>(m.name.length)));
    }
};

tClassRTI g_shape("Shape", &registerShape, &rtiCreate<Shape>, &rtiDestroy<Shape>);
tClassRTI g_roundShape("RoundShape", &registerRoundShape, &rtiCreate<RoundShape>, &rtiDestroy<RoundShape>);
WidgetRti g_widget("Widget", &registerWidget, &rtiCreate<Widget>, &rtiDestroy<Widget>);
WidgetRti g_gadget("Gadget", &registerGadget, &rtiCreate<Gadget>, &rtiDestroy<Gadget>);
GUI::tGUILayerClassRTI g_snap("TestLogLayer", &registerSnap, &rtiCreate<SnapLayer>, &rtiDestroy<SnapLayer>);

void registerRoundShape(tClassRTI& rti) { rti.AddParent(&g_shape); }

// Shared by Widget and Gadget, so both descriptors carry the full list. Title goes through
// SetTitle, unlike the other entries, which name a data member.
void widgetProperties(tClassRTI& rti)
{
    using W = Widget;
    rti.AddProperty(new tSimpleRTIProperty<W, Qd::s32>("Count", &W::count));
    rti.AddProperty(new tSimpleRTIProperty<W, Qd::s16>("Small", &W::small));
    rti.AddProperty(new tSimpleRTIProperty<W, Qd::s8>("Tiny", &W::tiny));
    rti.AddProperty(new tSimpleRTIProperty<W, bool>("Flag", &W::flag));
    rti.AddProperty(new tSimpleRTIProperty<W, float>("Weight", &W::weight));
    rti.AddProperty(new tSimpleRTIProperty<W, Qd::String>("Label", &W::label));
    rti.AddProperty(new tManualRTIProperty<W, Qd::PureString>("Title", &W::SetTitle));
    rti.AddProperty(new tObjPtrRTIProperty<W, W>("Child", &W::child));
    rti.AddProperty(new tPtrDynamicArrayRTIProperty<W, W>("Objects", &W::objects));
    rti.AddProperty(new tInterfaceDynamicArrayRTIProperty<W, Shape>("Shapes", &W::shapes));
}

void registerWidget(tClassRTI& rti) { widgetProperties(rti); }

void registerGadget(tClassRTI& rti)
{
    widgetProperties(rti);
    rti.AddParent(&g_widget);
    // RoundShape is Gadget's second base and lies at another address than the Widget part, so the
    // entry carries a cast function to adjust the pointer.
    cClassRTIBase::AddInterface(&rti, cRTIInterfaceEntry{&g_roundShape, &rtiCastTo<Gadget, RoundShape>});
}

} // namespace

std::set<Tracked*>& Arena::live()
{
    static std::set<Tracked*> objects;
    return objects;
}

// Each delete makes the object erase itself from the set, so the loop takes the first entry afresh
// and keeps no iterator. A Gadget has two Tracked bases and thus two entries; deleting through
// either removes both.
void Arena::clear()
{
    while (!live().empty())
        delete *live().begin();
}

cClassRTIBase* Shape::GetStaticClassRTI() { return &g_shape; }
cClassRTIBase* Shape::GetClassRTI() const { return &g_shape; }
cClassRTIBase* RoundShape::GetStaticClassRTI() { return &g_roundShape; }
cClassRTIBase* Widget::GetStaticClassRTI() { return &g_widget; }
cClassRTIBase* Widget::GetClassRTI() const { return &g_widget; }
cClassRTIBase* Gadget::GetStaticClassRTI() { return &g_gadget; }
cClassRTIBase* Gadget::GetClassRTI() const { return &g_gadget; }
cClassRTIBase* SnapLayer::GetStaticClassRTI() { return &g_snap; }
cClassRTIBase* SnapLayer::GetClassRTI() const { return &g_snap; }

// The note comes first and the callback last, so a layer that removes itself in the callback is
// already logged and is not touched here afterwards.
void LogLayer::Update(float)
{
    note("update");
    if (onUpdate)
        onUpdate(*this);
}

void LogLayer::note(const std::string& what)
{
    journal().push_back(std::string(LayerName, static_cast<size_t>(LayerNameLength)) + " " + what);
}

std::vector<std::string>& LogLayer::journal()
{
    static std::vector<std::string> j;
    return j;
}

void useDefaultFiles()
{
    // The set-up runs once per process, however many tests ask for it.
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    Qd::qdDefaultFileSystem->setStreamSlots(8);
    // The scene types the GUI's models and animations are made of, as the
    // engine start registers them.
    Qd::qdClockStart();
    Qd::qdRegisterAnimationCreators();
    Qd::qdAttachModelTypes();
    Qd::Fp::qdAttachEffectTypes();
    Qd::qdRegisterEffectMaterialType();
    Qd::qdRegisterSceneTypes();
    // Comes last, after all the type registrations above.
    Qd::TypeInfo::buildTree();
}

std::vector<std::string> testClassNames()
{
    return {"Shape", "RoundShape", "Widget", "Gadget", "TestLogLayer"};
}

} // namespace guitest
