/*
 * Supplies the GUI with its default layers, configuration paths, palette, texts and display scale.
 * The layers pass through load, finish, show and removal, with the GUI's shared resource set made
 * ready before they start. The parameter holder installs its own config loader as the global one
 * when constructed, and its destructor removes the layers before purging that loader.
 */
#include "gui/framework/param_holder.h"

#include "engine/core/exception.h"
#include "engine/io/config.h"
#include "engine/io/file_system.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/resources.h"
#include "table/util/text_list.h"

#include <cstring>

void cTEVDefaultLayersHolder::Load(Qd::PureString configFolder, Qd::TextureLoadEvents* loadEvents)
{
    std::string name = std::string(configFolder.data ? configFolder.data : "", static_cast<size_t>(configFolder.length)) + "layers.cfg";
    Qd::PureString path(name.data(), static_cast<Qd::s32>(name.size()));
    // A missing layers.cfg is not an error: no layers are read and the pending resources are still
    // loaded.
    if (Qd::qdDefaultFileSystem->exists(path))
        GUI::guiLoadLayers(path, layers);
    GUI::cGUI& gui = GUI::guiInstance();
    for (GUI::cGUILayer* l : layers)
        l->Load(loadEvents, gui.Resources());
    // Runs after the loop because each layer is handed the resource set in its own Load.
    gui.Resources().LoadPending(loadEvents);
}

void cTEVDefaultLayersHolder::FinishLoad(GUI::cGUIUploadContext* upload)
{
    for (GUI::cGUILayer* l : layers)
        l->FinishLoad(upload);
}

void cTEVDefaultLayersHolder::Show()
{
    GUI::cGUI& gui = GUI::guiInstance();
    gui.Resources().Prepare();
    gui.Resources().Activate();
    for (GUI::cGUILayer* l : layers) {
        // The layer is started before the GUI receives it, and the resources are activated before
        // either step.
        l->Start();
        gui.AddLayer(l);
    }
    shown = 1;
}

void cTEVDefaultLayersHolder::RemoveLayers()
{
    GUI::cGUI& gui = GUI::guiInstance();
    for (GUI::cGUILayer* l : layers) {
        // Each layer leaves the GUI before it shuts down. The list is released last, since both
        // calls still need the layer objects.
        gui.RemoveLayer(l->Name());
        l->Shutdown();
    }
    GUI::guiReleaseLayers(layers);
    shown = 0;
}

GUI::cGUILayer* cTEVDefaultLayersHolder::FindLayer(Qd::PureString name)
{
    for (GUI::cGUILayer* l : layers) {
        Qd::PureString n = l->Name();
        // Lengths are compared first, so a mere prefix does not match, and two empty names match
        // without touching their data pointers.
        if (n.length == name.length && (n.length == 0 || std::memcmp(n.data, name.data, static_cast<size_t>(n.length)) == 0)) {
            // The layer is returned with a reference added for the caller, who has to give it
            // back.
            l->AddRef();
            return l;
        }
    }
    return nullptr;
}

GUI::cGUILayer* cTEVDefaultLayersHolder::FindLayerOfClass(const cClassRTIBase* rti)
{
    for (GUI::cGUILayer* l : layers) {
        // The first match in list order wins, and it too carries an added reference.
        if (l->GetClassRTI()->IsA(rti)) {
            l->AddRef();
            return l;
        }
    }
    return nullptr;
}

cTEVGUIParamHolder::cTEVGUIParamHolder(bool mirrored) : m_mirrored(mirrored)
{
    m_configFolder = mirrored ? "data_steam/gui_cfg.qdp|mirrored/" : "data_steam/gui_cfg.qdp|";
    m_fontFolder = "data_steam/gui.qdp|";
    m_resourceFolder = "data_steam/gui.qdp|";
    m_preinitPath = m_configFolder + "preinit.cfg";
    guiSetGlobalConfigLoader(&m_loader);
    keyboardDispatcher.priority = 0;
    keyboardDispatcher.handlerId = 1;
    keyboardRoot.AddHandler(&keyboardDispatcher);

    std::string colours = m_configFolder + "colors.cfg";
    Qd::ConfigStruct* tree = nullptr;
    if (m_loader.Parse(Qd::PureString(colours.data(), static_cast<Qd::s32>(colours.size())), tree, nullptr) == 0 && tree) {
        const Qd::ConfigValue* v = tree->find(Qd::qdStringFromText("Colors"));
        // A missing or null entry gives no colours, an array gives one per element, and a single
        // value is treated as a list of one.
        Qd::s32 n = !v || v->isNull() ? 0 : (v->isArray() ? v->count() : 1);
        for (Qd::s32 i = 0; i < n; ++i) {
            const Qd::ConfigValue& e = v->isArray() ? v->elements()[i] : *v;
            try {
                // An entry that does not parse is logged and takes no place in the palette; the
                // loop goes on with the next one.
                m_palette.push_back(static_cast<Qd::u32>(e.text().toInt()));
            } catch (const Qd::NumberParseException&) {
                guiLog(colours + ": colour " + std::to_string(i) + " is not a number: refused");
            }
        }
        m_loader.Release(tree);
    }
}

cTEVGUIParamHolder::~cTEVGUIParamHolder()
{
    defaultLayers.RemoveLayers();
    // The global pointer is cleared only if it still names this loader, so one installed later by
    // other code stays in place.
    if (guiGlobalConfigLoader() == &m_loader)
        guiSetGlobalConfigLoader(nullptr);
    m_loader.Purge(true);
}

const Qd::Ucs2& cTEVGUIParamHolder::GetText(Qd::PureString id)
{
    const Qd::TextList* texts = Qd::guiTextList;
    // The table's text list takes precedence while it is set; otherwise the base class answers.
    return texts ? texts->GetText(id) : GUI::cGUIParamHolder::GetText(id);
}

const Qd::Ucs2& cTEVGUIParamHolder::GetEmptyText()
{
    const Qd::TextList* texts = Qd::guiTextList;
    return texts ? texts->emptyText() : GUI::cGUIParamHolder::GetEmptyText();
}

float cTEVGUIParamHolder::GetScale()
{
    float s = displayScale;
    // The negated test is also true for NaN, which a plain greater-than test would let through.
    // The result stays within 0.5 to 2: 3 gives 2, 0.2 gives 0.5 and 1.25 is unchanged.
    if (!(s <= 2.0f))
        return 2.0f; // also a scale that is not a number
    return s < 0.5f ? 0.5f : s;
}
