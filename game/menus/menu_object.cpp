/*
 * Owns the GUI layers of one program phase and moves them through their life: read from
 * configuration, loaded, started into the GUI's active list, drawn, and finally removed and
 * released. Start and Stop work on the menu's own layers, while refresh, pre-render and drawing go
 * over the GUI's active list, which can also hold layers of other owners. The two free functions
 * at the end find the main screen layer and its camera through the class-RTI. References handed
 * out by the lookups are counted, and the caller has to release them.
 */
#include "game/menus/menu_object.h"

#include "engine/config_objects/config_reader.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/resources.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/snap_layer.h"
#include "engine/io/file_system.h"

#include <cstring>
#include <string>

namespace {

tAbstractClassRTI g_menuObjectRti("cTEVMenuObject");

} // namespace

cClassRTIBase* cTEVMenuObject::GetStaticClassRTI() { return &g_menuObjectRti; }
cClassRTIBase* cTEVMenuObject::GetClassRTI() const { return &g_menuObjectRti; }

cTEVMenuObject::~cTEVMenuObject() { GUI::guiReleaseLayers(layers); }

void cTEVMenuObject::AddLayerFromConfig(const Qd::ConfigValue& value, cGUIConfigReader& reader)
{
    // The reader creates an object of whatever class the value names, so the class is checked
    // before the cast. An object that is not a layer is reported and destroyed here, since nothing
    // else would own it.
    cRTIObjectRef ref = reader.CreateObjectFromValue(value, Qd::PureString());
    if (ref.IsNull())
        return;
    if (!ref.IsA(GUI::cGUILayer::GetStaticClassRTI())) {
        reader.Refuse("a menu object holds layers only");
        ref.Destroy();
        return;
    }
    GUI::guiPushLayerRef(layers, static_cast<GUI::cGUILayer*>(ref.object));
}

void cTEVMenuObject::LoadLayers(Qd::PureString fileName)
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    Qd::PureString folder = holder ? holder->GetConfigFolder() : Qd::PureString();
    // Folder and file name are joined without a separator, so the folder has to end with its own:
    // "gui/" and "main_menu.cfg" give "gui/main_menu.cfg". The string p below only points into
    // this buffer, which therefore has to live until the list is read.
    std::string path(folder.data ? folder.data : "", static_cast<size_t>(folder.length));
    path.append(fileName.data ? fileName.data : "", static_cast<size_t>(fileName.length));
    Qd::PureString p(path.data(), static_cast<Qd::s32>(path.size()));
    // A list that does not exist is skipped.
    if (Qd::qdDefaultFileSystem && Qd::qdDefaultFileSystem->exists(p))
        GUI::guiLoadLayers(p, layers);
}

int cTEVMenuObject::Load(Qd::LoadList*)
{
    GUI::cGUI& gui = GUI::guiInstance();
    GUI::cGUIParamHolder* holder = gui.ParamHolder();
    Qd::TextureLoadEvents* events = holder ? holder->GetLoadEvents() : nullptr;
    for (GUI::cGUILayer* l : layers) {
        if (cTEVGUILayerInterface* i = guiGameLayerInterface(l))
            i->SetMenuObject(this);
        l->Load(events, gui.Resources());
    }
    // Run after the loop, so that resources requested by several layers are loaded together.
    gui.Resources().LoadPending(events);
    return 0;
}

void cTEVMenuObject::FinishLoad(Qd::LoadList*)
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    GUI::cGUIUploadContext* upload = holder ? holder->GetUploadContext() : nullptr;
    for (GUI::cGUILayer* l : layers)
        l->FinishLoad(upload);
}

void cTEVMenuObject::RestoreDeviceObjects() {}

void cTEVMenuObject::ReleaseDeviceObjects() {}

void cTEVMenuObject::Start()
{
    GUI::cGUI& gui = GUI::guiInstance();
    gui.Resources().Prepare();
    gui.Resources().Activate();
    // Sorting before the loop makes the layers join the GUI in priority order.
    GUI::guiSortLayersByPriority(layers);
    for (GUI::cGUILayer* l : layers) {
        l->Start();
        gui.AddLayer(l);
    }
    // Needs the complete active list, so it follows the loop.
    RefreshLayers();
}

void cTEVMenuObject::Stop()
{
    GUI::cGUI& gui = GUI::guiInstance();
    for (GUI::cGUILayer* l : layers) {
        // Taken out of the GUI before its shutdown, so that the GUI does not hold a layer that is
        // shut down. The menu's own references keep the layers alive until the loop is over.
        gui.RemoveLayerObject(l);
        l->Shutdown();
    }
    GUI::guiReleaseLayers(layers);
}

void cTEVMenuObject::Update(float dt) { GUI::guiInstance().Update(dt); }

void cTEVMenuObject::PreRender()
{
    for (GUI::cGUILayer* l : GUI::guiInstance().ActiveLayers())
        l->PreRender();
}

void cTEVMenuObject::RefreshLayers()
{
    for (GUI::cGUILayer* l : GUI::guiInstance().ActiveLayers())
        l->OnMenuRefresh();
    // A hide asked for earlier is carried out once, at the next refresh; the flag is cleared first
    // so that it does not repeat.
    if (snapHidePending) {
        snapHidePending = 0;
        ShowSnapLayer(false);
    }
}

void cTEVMenuObject::ShowSnapLayer(bool show)
{
    // The 9 is the length of the name. The lookup adds a reference, which the Release at the end
    // gives back.
    GUI::cGUILayer* l = GUI::guiInstance().FindLayer(Qd::PureString("SnapLayer", 9));
    if (!l)
        return;
    // The name does not prove the class, so that is checked before the cast. The IsActive tests
    // below make a repeated show or hide do nothing.
    if (l->GetClassRTI()->IsA(cWIN8SnapLayer::GetStaticClassRTI())) {
        auto* snap = static_cast<cWIN8SnapLayer*>(l);
        if (show && !snap->IsActive())
            snap->Show();
        else if (!show && snap->IsActive())
            snap->Hide();
    }
    l->Release();
}

void cTEVMenuObject::RenderLayers(Qd::u32 passFlags)
{
    ++renderPasses;
    const std::vector<GUI::cGUILayer*>& current = GUI::guiInstance().ActiveLayers();
    // The copy adds no references; it protects the loops from changes to the list, not the layers
    // from being deleted.
    m_passLayers.assign(current.begin(), current.end());
    const std::vector<GUI::cGUILayer*>& active = m_passLayers;
    // A shown snap layer takes the screen at the start of the overlay
    // pass: what the menu drew is cleared, the boxes still show over it.
    if (passFlags & kTEVRenderMessageBoxPass)
        for (GUI::cGUILayer* l : active)
            if (l->GetClassRTI()->IsA(cWIN8SnapLayer::GetStaticClassRTI()))
                l->SecondPass();
    // Every active layer with a flagged render pass, in priority order.
    for (GUI::cGUILayer* l : active)
        if (cTEVGUIFlaggedRenderableLayerInterface* r = guiFlaggedRenderable(l))
            r->Render(passFlags);
}

void cTEVMenuObject::SetupStereoCamera()
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    // Without a parameter holder or a GUI scene nothing is drawn.
    if (GUI::cGUISceneContext* scene = holder ? holder->GetGUIScene() : nullptr)
        GUI::guiDrawScene(*scene, 0);
}

GUI::cGUILayer* cTEVMenuObject::FindLayer(Qd::PureString name) const
{
    for (GUI::cGUILayer* l : layers) {
        const Qd::PureString n = l->Name();
        // Lengths are compared first, so memcmp stays within both names, and an empty name matches
        // an empty one without touching its data.
        if (n.length == name.length && (n.length == 0 || std::memcmp(n.data, name.data, static_cast<size_t>(n.length)) == 0)) {
            l->AddRef();
            return l;
        }
    }
    return nullptr;
}

GUI::cGUILayer* menuFindScreenLayer()
{
    // Every layer the GUI holds: a screen layer with no screen up yet is
    // not in the active list.
    GUI::cGUILayer* found = nullptr;
    for (GUI::cGUILayer* l : GUI::guiInstance().Layers()) {
        // The screen interface is reached through the class-RTI, which gives null for a layer that
        // does not have it.
        cRTIObjectRef ref{l, l->GetClassRTI()};
        auto* i = static_cast<cTEVScreenLayerInterface*>(ref.CastTo(cTEVScreenLayerInterface::GetStaticClassRTI()).object);
        if (i && i->IsMainScreenLayer()) {
            // A later match replaces an earlier one, whose reference must be dropped: with two
            // main screen layers the first is released and the second is returned with one
            // reference.
            if (found)
                found->Release();
            found = l;
            found->AddRef();
        }
    }
    return found;
}

Qd::Fp::Space* menuScreenLayerCamera(GUI::cGUILayer* screenLayer)
{
    if (!screenLayer)
        return nullptr;
    cRTIObjectRef ref{screenLayer, screenLayer->GetClassRTI()};
    auto* i = static_cast<cTEVScreenLayerInterface*>(ref.CastTo(cTEVScreenLayerInterface::GetStaticClassRTI()).object);
    // The node is returned as the interface gives it, with no reference added here.
    return i ? i->Get3DCameraNode() : nullptr;
}
