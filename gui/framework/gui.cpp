/*
 * Keeps the program's GUI layers and the component groups that screens are built from. Registered
 * layers sit in one counted list; a second counted list holds those that were active at the end of
 * the previous step, and updates, input and orientation changes go through that one. Init reads
 * the resources and the start-up layers, Update is then called once a step, and Shutdown deletes
 * the holder after the layers and resources are gone. A component group passes its calls on to the
 * children it owns and stays Busy while a deactivated child still has work to finish.
 */
#include "gui/framework/gui.h"

#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/io/file_system.h"
#include "engine/render/texture_cache.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/resources.h"
#include "engine/config_objects/rti_property.h"
#include "table/util/text_list.h"

#include <algorithm>
#include <cstring>

namespace GUI {

const Qd::Ucs2& cGUIParamHolder::GetText(Qd::PureString)
{
    static const Qd::TextList none;
    return none.fallbackText();
}

const Qd::Ucs2& cGUIParamHolder::GetEmptyText() { return GetText(Qd::PureString()); }

namespace {

tAbstractClassRTI g_layerRti("cGUILayer");
tAbstractClassRTI g_componentRti("cGUIComponent");

bool sameName(Qd::PureString a, Qd::PureString b)
{
    return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, static_cast<size_t>(a.length)) == 0);
}

} // namespace

// ---- Layers.

cClassRTIBase* cGUILayer::GetStaticClassRTI() { return &g_layerRti; }
cClassRTIBase* cGUILayer::GetClassRTI() const { return &g_layerRti; }

void cGUILayer::SetLayerName(Qd::PureString name)
{
    // Null data counts as an empty name. Longer names are cut to 64 characters and no terminator
    // is stored, so readers must go by LayerNameLength, as Name() does.
    LayerNameLength = std::min<Qd::s32>(name.data ? name.length : 0, kMaxName);
    if (LayerNameLength > 0)
        std::memcpy(LayerName, name.data, static_cast<size_t>(LayerNameLength));
}

void cGUILayer::RegisterLayerProperties(tClassRTI& rti)
{
    rti.AddProperty(new tManualRTIProperty<cGUILayer, Qd::PureString>("LayerName", &cGUILayer::SetLayerName));
    rti.AddProperty(new tSimpleRTIProperty<cGUILayer, Qd::s16>("Priority", &cGUILayer::Priority));
    rti.AddParent(&g_layerRti);
}

void tGUILayerClassRTI::ReadObject(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, bool qualified,
                                   cGUIConfigReader& reader)
{
    // The member's own name goes in first, so a LayerName property inside its value, read next,
    // replaces it.
    static_cast<cGUILayer*>(object)->SetLayerName(member.name.view());
    ReadProperties(object, rti, member.value, qualified, reader);
}

void tGUILayerClassRTI::ReadUnknownMember(void* object, cClassRTIBase*, const Qd::ConfigMember& member,
                                          cGUIConfigReader& reader)
{
    static_cast<cGUILayer*>(object)->ReadExtraMember(member, reader);
}

// A layer object starts with count 0, so its first push takes it to 1 and makes the list its
// owner; guiReleaseLayers gives that reference back and deletes the layer if nobody else holds
// one.
cGUILayer* guiPushLayerRef(std::vector<cGUILayer*>& layers, cGUILayer* layer)
{
    if (layer)
        layer->AddRef();
    layers.push_back(layer);
    return layer;
}

void guiReleaseLayers(std::vector<cGUILayer*>& layers)
{
    for (cGUILayer* l : layers)
        if (l)
            l->Release();
    layers.clear();
}

void guiSortLayersByPriority(std::vector<cGUILayer*>& layers)
{
    // std::sort keeps no order among equal priorities, so layers that must stay in a fixed order
    // need different values.
    std::sort(layers.begin(), layers.end(), [](const cGUILayer* a, const cGUILayer* b) { return a->Priority < b->Priority; });
}

void guiLoadLayers(Qd::PureString fileName, std::vector<cGUILayer*>& layers)
{
    cGUIConfigReader reader;
    reader.ReadFile(fileName);
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        if (!ref.IsA(&g_layerRti)) {
            // Only layers belong in a layer file; anything else is freed.
            reader.Refuse("object of class '" + std::string(ref.rti->name.data, static_cast<size_t>(ref.rti->name.length)) +
                          "' in a layer list is not a layer");
            ref.Destroy();
            continue;
        }
        guiPushLayerRef(layers, static_cast<cGUILayer*>(ref.object));
    }
}

// ---- Components.

cClassRTIBase* cGUIComponent::GetStaticClassRTI() { return &g_componentRti; }
cClassRTIBase* cGUIComponent::GetClassRTI() const { return &g_componentRti; }

cGUIComponent::cGUIComponent(cGUIComponentGroup* owner, Qd::s32 componentId) : id(componentId)
{
    if (owner)
        owner->Add(this);
}

cGUIComponentGroup::~cGUIComponentGroup()
{
    for (cGUIComponent* c : children)
        delete c;
}

void cGUIComponentGroup::Add(cGUIComponent* component)
{
    children.push_back(component);
    component->group = this;
}

void cGUIComponentGroup::Load()
{
    for (cGUIComponent* c : children)
        c->OnGroupLoad();
}

void cGUIComponentGroup::Start()
{
    for (cGUIComponent* c : children)
        c->OnGroupStart();
}

void cGUIComponentGroup::Activate()
{
    if (flags & Active)
        return;
    flags |= Active;
    for (cGUIComponent* c : children)
        if (c->flags & cGUIComponent::ActivateWithGroup)
            c->Activate();
}

void cGUIComponentGroup::Update(float dt)
{
    if (!(flags & (Active | Busy)))
        return;
    // Busy is worked out afresh each step: it is cleared here and set again by a child that is
    // still Busy after its own update. When none is, an inactive group stops updating from the
    // next step.
    flags &= static_cast<Qd::u8>(~Busy);
    for (cGUIComponent* c : children) {
        if (!(c->flags & (cGUIComponent::Active | cGUIComponent::Busy)))
            continue;
        c->Update(dt);
        if (c->flags & cGUIComponent::Busy)
            flags |= Busy;
    }
}

void cGUIComponentGroup::Deactivate()
{
    if (!(flags & Active))
        return;
    // Busy keeps Update running after the group goes inactive: flags 1 become 2, the next Update
    // passes its check, and children that are winding down get their steps until none reports
    // Busy.
    flags = static_cast<Qd::u8>((flags & ~Active) | Busy);
    for (cGUIComponent* c : children)
        if (c->flags & cGUIComponent::Active)
            c->Deactivate();
}

void cGUIComponentGroup::Stop()
{
    flags = 0;
    for (cGUIComponent* c : children)
        c->Stop();
}

void cGUIComponentGroup::Notify(Qd::s32 kind, Qd::s32 componentId)
{
    if (eventCallback)
        eventCallback(eventTarget, kind, componentId);
}

cGUIComponent* cGUIComponentGroup::FindComponent(Qd::s32 componentId)
{
    for (cGUIComponent* c : children)
        if (c->id == componentId)
            return c;
    return nullptr;
}

void cGUIComponentGroup::ActivateComponent(Qd::s32 componentId)
{
    if (cGUIComponent* c = FindComponent(componentId))
        if (!c->IsActive())
            c->Activate();
}

void cGUIComponentGroup::DeactivateComponent(Qd::s32 componentId)
{
    if (cGUIComponent* c = FindComponent(componentId))
        if (c->IsActive())
            c->Deactivate();
}

bool cGUIComponentGroup::IsComponentActive(Qd::s32 componentId)
{
    cGUIComponent* c = FindComponent(componentId);
    return c && c->IsActive();
}

// ---- The GUI.

cGUI::cGUI() : m_ownInput(new cGUIInputTranslator()), m_input(m_ownInput), m_resources(new cGUIResourceSet()) {}

cGUI::~cGUI()
{
    // Shutdown still uses the resource set and the own translator, so it must run before they are
    // deleted.
    if (m_holder)
        Shutdown();
    delete m_resources;
    delete m_ownInput;
}

cGUI& guiInstance()
{
    static cGUI gui;
    return gui;
}

void cGUI::Init(cGUIParamHolder* holder)
{
    m_initialised = 1;
    m_holder = holder;
    m_platformFlags[0] = holder->GetFirstPlatformFlag() ? 1 : 0;
    m_platformFlags[1] = holder->GetSecondPlatformFlag() ? 1 : 0;
    m_orientation = holder->GetOrientation();
    m_orientationPending = 0;
    m_ownInput->Init(holder);

    Qd::ConfigStruct preinit;
    Qd::PureString preinitPath = holder->GetPreinitPath();
    if (preinitPath.length > 0) {
        Qd::ConfigParser parser;
        // A file that fails to parse may have left some members behind; clearing them makes the
        // start go on as if there were no pre-init file.
        if (Qd::qdDefaultFileSystem->exists(preinitPath) && !parser.parseFile(Qd::qdDefaultFileSystem, preinit, preinitPath))
            preinit.clear();
    }
    m_resources->ReadResourceSet(holder->GetResourceFolder(), &preinit);
    // Textures and model instances made from here on get their device copies.
    m_started = 1;

    Qd::ConfigValue* layers = preinit.find(Qd::qdStringFromText("Layers"));
    if (layers && layers->isStruct()) {
        cGUIConfigReader reader;
        reader.SetFolder(holder->GetConfigFolder());
        // The members of "Layers" are read as one file's top level.
        reader.ReadTree(*layers->structValue());
        for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
            cRTIObjectRef ref = reader.ObjectAt(i);
            if (!ref.IsA(&g_layerRti)) {
                reader.Refuse("object in \"Layers\" is not a layer");
                ref.Destroy();
                continue;
            }
            guiPushLayerRef(m_layers, static_cast<cGUILayer*>(ref.object));
        }
        // Every start-up layer finishes loading before the first one starts, so a Start may look
        // up another of them and find it loaded. The list stays in reading order here; sorting
        // happens in AddLayer.
        for (cGUILayer* l : m_layers) {
            l->Load(holder->GetLoadEvents(), *m_resources);
            l->FinishLoad(holder->GetUploadContext());
        }
        Qd::qdTextureCache().resizeDeviceTables();
        for (cGUILayer* l : m_layers)
            l->Start();
    }
    m_resources->LoadPending(holder->GetLoadEvents());
    Qd::qdTextureCache().loadPending(nullptr, false);
}

void cGUI::Update(float dt)
{
    m_stepTime = dt;
    m_updating = 1;
    // While a change is pending the holder is not polled again, so a further turn does not restart
    // the protocol.
    if (!m_orientationPending && m_holder) {
        cGUIOrientation now = m_holder->GetOrientation();
        bool changed = false;
        if (now.display != m_orientation.display) {
            // A display turn does not wait: -1 makes the check below take the forcing path in this
            // same step. A user turn gets 1 second of step time for the layers to become ready.
            m_orientationTimer = -1.0f;
            changed = true;
        } else if (now.user != m_orientation.user) {
            m_orientationTimer = 1.0f;
            changed = true;
        }
        if (changed) {
            m_orientationPending = 1;
            for (cGUILayer* l : m_active)
                l->OrientationChangeBegin();
        }
    }
    // Walking m_active lets a layer add or remove layers from its own Update: those calls change
    // m_layers, while this list and its references stay as they are until it is rebuilt below.
    for (cGUILayer* l : m_active)
        l->Update(dt);
    // Input still goes to the layers active when the step began and uses the orientation from
    // before a pending change.
    m_input->Translate(dt, m_active, m_orientation);
    guiReleaseLayers(m_active);
    m_updating = 0;
    for (cGUILayer* l : m_layers)
        if (l->IsActive())
            guiPushLayerRef(m_active, l);

    if (!m_orientationPending)
        return;
    m_orientationPending = 0;
    // With steps of 0.25 a user turn counts 0.75, 0.5, 0.25, 0: it is applied in the first step in
    // which every active layer is ready, and at 0 the rest are forced.
    m_orientationTimer -= dt;
    if (m_orientationTimer > 0.0f) {
        for (cGUILayer* l : m_active) {
            if (!l->IsReadyForOrientation()) {
                m_orientationPending = 1;
                return;
            }
        }
    } else {
        for (cGUILayer* l : m_active)
            if (!l->IsReadyForOrientation())
                l->ForceOrientationReady();
    }
    if (m_holder)
        m_orientation = m_holder->GetOrientation();
    for (cGUILayer* l : m_active)
        l->ApplyOrientation(m_orientation.display, m_orientation.user);
}

void cGUI::Shutdown()
{
    // The holder goes last: it takes out its own layers first, and a layer's Shutdown may still
    // reach it through ParamHolder.
    if (m_holder)
        m_holder->RemoveDefaultLayers();
    ReleaseLayers();
    m_resources->Clear();
    // The window whose keys and mouse the GUI read goes with its renderer.
    m_ownInput->EngineSource().display = nullptr;
    m_ownInput->Init(nullptr);
    delete m_holder;
    m_holder = nullptr;
    m_initialised = 0;
    m_started = 0;
}

cGUILayer* cGUI::FindLayer(Qd::PureString name)
{
    for (cGUILayer* l : m_layers) {
        if (sameName(l->Name(), name)) {
            l->AddRef();
            return l;
        }
    }
    return nullptr;
}

void cGUI::AddLayer(cGUILayer* layer)
{
    // A null layer must not be passed, since the step calls into each entry.
    guiPushLayerRef(m_layers, layer);
    if (m_layers.size() >= 2)
        guiSortLayersByPriority(m_layers);
}

void cGUI::RemoveLayer(Qd::PureString name)
{
    for (size_t i = 0; i < m_layers.size(); ++i) {
        if (sameName(m_layers[i]->Name(), name)) {
            cGUILayer* l = m_layers[i];
            m_layers.erase(m_layers.begin() + static_cast<std::ptrdiff_t>(i));
            // Released after the erase, because this may delete the layer and the list must not
            // point at it by then.
            l->Release();
            break;
        }
    }
    if (m_updating)
        return; // the active list keeps its reference until it is rebuilt
    for (size_t i = 0; i < m_active.size(); ++i) {
        if (sameName(m_active[i]->Name(), name)) {
            cGUILayer* l = m_active[i];
            m_active.erase(m_active.begin() + static_cast<std::ptrdiff_t>(i));
            l->Release();
            break;
        }
    }
}

void cGUI::RemoveLayerObject(cGUILayer* layer)
{
    if (layer)
        RemoveLayer(layer->Name());
}

void cGUI::ReleaseLayers()
{
    // The active references go first; the registered ones keep the layers alive through Shutdown
    // and are then dropped, which deletes layers nobody else holds.
    guiReleaseLayers(m_active);
    for (cGUILayer* l : m_layers)
        l->Shutdown();
    guiReleaseLayers(m_layers);
}

} // namespace GUI
