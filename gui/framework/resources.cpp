/*
 * Keeps the models, animations, textures, fonts and text objects that a GUI configuration asks
 * for, and ties those with device objects to the render device through a linked list.
 * ReadResourceSet turns the configuration into entries without opening the model or animation
 * files; LoadPending reads those files and makes the model copies; Prepare restores device
 * objects, looks up text materials and makes the text objects. Callers then borrow model instances
 * and text objects, while the set keeps ownership until Clear. Models and material libraries are
 * referred to by their position in their vectors, so entries are only appended between clears.
 */
#include "gui/framework/resources.h"

#include "engine/anim/animation.h"
#include "engine/core/exception.h"
#include "engine/io/config.h"
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/model/model.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/text_object.h"
#include "gui/framework/texture.h"
#include "engine/material/effect_material.h"

#include <cstring>

using Qd::ConfigStruct;
using Qd::ConfigValue;
using Qd::PureString;
using Qd::s32;

namespace {

// A null string becomes an empty one, so the pointer is not handed to std::string's constructor.
std::string text(PureString s) { return s.data ? std::string(s.data, static_cast<size_t>(s.length)) : std::string(); }

// An exact, case-sensitive comparison by length and bytes. A null b matches nothing, not even an
// empty a.
bool sameName(const std::string& a, PureString b)
{
    return b.data && a.size() == static_cast<size_t>(b.length) && std::memcmp(a.data(), b.data, a.size()) == 0;
}

// Every element of a list member: the array's elements, or the value itself.
template <class F> void forEachElement(const ConfigValue* v, F f)
{
    if (!v || v->isNull())
        return;
    if (!v->isArray()) {
        f(*v);
        return;
    }
    for (s32 i = 0; i < v->count(); ++i)
        f(v->elements()[i]);
}

// An integer member; false (refused) when missing or not a number.
bool readInt(const ConfigStruct& s, const char* name, s32& out, bool required)
{
    const ConfigValue* v = s.find(Qd::qdStringFromText(name));
    if (!v) {
        if (required)
            guiLog(std::string("preinit: resource entry without \"") + name + "\": refused");
        // A missing optional member counts as success and leaves out untouched, so the value the
        // caller put there beforehand serves as the default.
        return !required;
    }
    try {
        out = v->text().toInt();
        return true;
    } catch (const Qd::NumberParseException&) {
        guiLog(std::string("preinit: resource entry \"") + name + "\" is not a number: refused");
        return false;
    }
}

} // namespace

// ---- Managed resources.

void cGUIManagedGraphicsResource::Restore(Qd::RenderDevice& device)
{
    // Makes repeated calls harmless: RestoreAll runs over the whole list at each Prepare, and only
    // resources added or lost since then do any work.
    if (acquired)
        return;
    OnRestore(device);
    // Set only after OnRestore returns, so a resource whose restore throws still counts as not
    // acquired.
    acquired = 1;
}

void cGUIManagedGraphicsResource::Lose(Qd::RenderDevice& device)
{
    if (!acquired)
        return;
    OnLose(device);
    acquired = 0;
}

// A resource is in one list at a time, since its links are stored in itself. Appending one that is
// already listed, here or in another handler, first takes it out and then puts it at the tail.
void cGUIManagedGraphicsResourceHandler::Append(cGUIManagedGraphicsResource* r)
{
    if (r->list)
        r->list->Unlink(r);
    r->previous = tail;
    r->next = nullptr;
    if (tail)
        tail->next = r;
    else
        head = r;
    tail = r;
    r->list = this;
}

void cGUIManagedGraphicsResourceHandler::Unlink(cGUIManagedGraphicsResource* r)
{
    // A resource that is in no list or in another handler's list is left alone; unlinking it here
    // would corrupt this list's head or tail.
    if (r->list != this)
        return;
    if (r->previous)
        r->previous->next = r->next;
    else
        head = r->next;
    if (r->next)
        r->next->previous = r->previous;
    else
        tail = r->previous;
    r->previous = r->next = nullptr;
    r->list = nullptr;
}

// Empties the list without losing or deleting the resources. Each Unlink moves head on to the next
// entry, which is what ends the loop.
void cGUIManagedGraphicsResourceHandler::Forget()
{
    while (head)
        Unlink(head);
}

void cGUIManagedGraphicsResourceHandler::RestoreAll(Qd::RenderDevice& device)
{
    // The next link is read after Restore returns, so an OnRestore must not unlink its own
    // resource: that would null the link and end the walk early.
    for (cGUIManagedGraphicsResource* r = head; r; r = r->next)
        r->Restore(device);
}

void cGUIManagedGraphicsResourceHandler::LoseAll(Qd::RenderDevice& device)
{
    for (cGUIManagedGraphicsResource* r = head; r; r = r->next)
        r->Lose(device);
}

s32 cGUIManagedGraphicsResourceHandler::Count() const
{
    s32 n = 0;
    for (cGUIManagedGraphicsResource* r = head; r; r = r->next)
        ++n;
    return n;
}

// Leaves the list first so that no handler keeps a pointer to freed memory, then gives up device
// objects while the model still exists, and deletes the model last. A device that was restored on
// must still be alive here.
cGUIManagedModelResource::~cGUIManagedModelResource()
{
    if (list)
        list->Unlink(this);
    if (acquired && device)
        OnLose(*device);
    delete model;
}

void cGUIManagedModelResource::OnRestore(Qd::RenderDevice& d)
{
    // Remembered because the destructor has no device passed to it and needs one to release what
    // is created here.
    device = &d;
    model->createDeviceObjects(d, false);
    model->uploadTextures(d, false);
}

void cGUIManagedModelResource::OnLose(Qd::RenderDevice& d)
{
    model->releaseDeviceObjects(d);
    model->releaseTextures(d);
    device = nullptr;
}

// ---- The resource set.

cGUIResourceSet::cGUIResourceSet() = default;
cGUIResourceSet::~cGUIResourceSet() { Clear(); }

// Asked anew at each use, as the holder and its display can change. Null means there is no device
// yet, and callers then skip the restore.
Qd::RenderDevice* cGUIResourceSet::Device() const
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    return holder ? holder->GetDisplay() : nullptr;
}

// Appends to what the set already holds; it does not clear first. A refused entry is logged and
// skipped while the rest are still read. Without a preinit struct only the folder is set. "Models"
// comes before "MaterialLib" so that a library finds a model already declared with its copy
// settings.
void cGUIResourceSet::ReadResourceSet(PureString resourceFolder, const ConfigStruct* preinit)
{
    if (resourceFolder.length > kMaxFolder) {
        guiLog("resource folder longer than 256 characters: refused");
        // With the folder empty, LoadPending uses the bare resource names as paths.
        m_folder.clear();
    } else {
        m_folder = text(resourceFolder);
    }
    if (!preinit)
        return;
    forEachElement(preinit->find(Qd::qdStringFromText("Models")), [&](const ConfigValue& e) {
        const ConfigStruct* s = e.structValue();
        if (!s)
            return;
        const ConfigValue* file = s->find(Qd::qdStringFromText("File"));
        // "Num" is optional, so 1 stands when it is absent: the base model alone, with no copies.
        s32 copyFlags = 0, copyMaterial = 0, noReload = 0, num = 1;
        if (!file || !file->isText() || file->text().length == 0 || file->text().length > kMaxName) {
            guiLog("preinit: model entry without a usable \"File\": refused");
            return;
        }
        if (!readInt(*s, "CopyFlags", copyFlags, true) || !readInt(*s, "CopyMaterial", copyMaterial, true) ||
            !readInt(*s, "NoReload", noReload, true) || !readInt(*s, "Num", num, false))
            return;
        if (num < 0 || num > kMaxInstances) {
            guiLog("preinit: model \"" + text(file->text()) + "\" asks for " + std::to_string(num) + " instances: refused");
            return;
        }
        // This adds without looking for the name, so a model listed twice gets two entries; a
        // later FindOrAddModel returns the first of them.
        s32 index = AddModel(file->text());
        // Taken only after AddModel, whose push_back may move the entries and leave an older
        // reference dangling.
        ModelEntry& m = m_models[static_cast<size_t>(index)];
        m.copyFlags = copyFlags;
        m.copyMaterial = copyMaterial != 0;
        m.noReload = noReload != 0;
        m.count = static_cast<Qd::u8>(num);
    });
    forEachElement(preinit->find(Qd::qdStringFromText("Animations")), [&](const ConfigValue& e) {
        const ConfigStruct* s = e.structValue();
        const ConfigValue* file = s ? s->find(Qd::qdStringFromText("File")) : nullptr;
        if (!file || !file->isText() || file->text().length == 0 || file->text().length > kMaxName) {
            guiLog("preinit: animation entry without a usable \"File\": refused");
            return;
        }
        // A repeated file name shares the entry that exists, so each animation is loaded once.
        FindOrAddAnimation(file->text());
    });
    forEachElement(preinit->find(Qd::qdStringFromText("Textures")), [&](const ConfigValue& e) {
        if (!e.isText() || e.text().length == 0)
            return;
        auto* t = new cGUIQDTexture();
        t->Load(e.text(), false);
        m_textures.push_back(t);
        // The names run parallel to m_textures, and FindTexture relies on equal positions, so both
        // vectors must grow together.
        m_textureNames.push_back(text(e.text()));
    });
    // Lets the next Activate run again and acquire the textures just added, even if the set was
    // active before.
    m_texturesActive = 0;
    forEachElement(preinit->find(Qd::qdStringFromText("MaterialLib")), [&](const ConfigValue& e) {
        const ConfigStruct* s = e.structValue();
        const ConfigValue* file = s ? s->find(Qd::qdStringFromText("File")) : nullptr;
        const ConfigValue* name = s ? s->find(Qd::qdStringFromText("TextMaterial")) : nullptr;
        if (!file || !file->isText() || file->text().length == 0 || file->text().length > kMaxName || !name ||
            !name->isText() || name->text().length == 0 || name->text().length > kMaxName) {
            guiLog("preinit: material library without a usable \"File\" and \"TextMaterial\": refused");
            return;
        }
        // A library may name a model that "Models" did not list; it is added here and loaded with
        // the others by LoadPending.
        const s32 model = FindOrAddModel(file->text());
        if (model < 0)
            return;
        // The material stays null until Prepare, because the model's file has not been read at
        // this point.
        m_materialLibraries.push_back({model, text(name->text()), nullptr});
    });
    forEachElement(preinit->find(Qd::qdStringFromText("Fonts")), [&](const ConfigValue& e) {
        const ConfigStruct* s = e.structValue();
        const ConfigValue* type = s ? s->find(Qd::qdStringFromText("Type")) : nullptr;
        if (!type || !type->isText()) {
            guiLog("preinit: font entry without a \"Type\": refused");
            return;
        }
        const std::string kind = text(type->text());
        if (kind == "QD") {
            const ConfigValue* file = s->find(Qd::qdStringFromText("File"));
            if (!file || !file->isText() || file->text().length == 0 || file->text().length > kMaxFolder) {
                guiLog("preinit: font entry without a usable \"File\": refused");
                return;
            }
            m_fonts.LoadFont(file->text());
        } else if (kind == "Embedded") {
            const ConfigValue* def = s->find(Qd::qdStringFromText("Default"));
            const ConfigValue* name = s->find(Qd::qdStringFromText("Name"));
            if (!def || !def->isText() || !name || !name->isText() || name->text().length > kMaxFolder) {
                guiLog("preinit: embedded font entry without \"Default\" and \"Name\": refused");
                return;
            }
            m_fonts.RegisterEmbeddedFont(name->text());
        } else {
            guiLog("preinit: font type \"" + kind + "\" is neither \"QD\" nor \"Embedded\": refused");
        }
    });
    forEachElement(preinit->find(Qd::qdStringFromText("TextList")), [&](const ConfigValue& e) {
        const ConfigStruct* s = e.structValue();
        if (!s)
            return;
        s32 material = 0, large = 0, num = 0;
        if (!readInt(*s, "Material", material, true) || !readInt(*s, "Large", large, true) ||
            !readInt(*s, "Num", num, true))
            return;
        // Material and count are each stored in one byte below, so 255 is the largest that
        // survives; 256 would wrap to 0. The material number is a position in m_materialLibraries,
        // which is not checked here: TextMaterial gives null for one past the end.
        if (static_cast<s32>(m_textLists.size()) >= kMaxTextLists || material < 0 || material > 255 || num < 0 ||
            num > 255) {
            guiLog("preinit: text list (material " + std::to_string(material) + ", " + std::to_string(num) +
                   " objects) past the 8 lists or outside 0 to 255: refused");
            return;
        }
        m_textLists.push_back({static_cast<Qd::u8>(material), static_cast<Qd::u8>(large != 0), static_cast<Qd::u8>(num), 0});
    });
}

// Makes an entry whose base model is still empty; LoadPending fills it. The base is itself the
// first free instance, so it is lent out like a copy. It stands in instances, which decides what
// Clear deletes, and in freeInstances, which decides what can be borrowed.
s32 cGUIResourceSet::AddModel(PureString name)
{
    ModelEntry e;
    e.name = text(name);
    e.index = static_cast<s32>(m_models.size());
    e.model = new Qd::Fp::Model(name);
    auto* base = new cGUIManagedModelResource(e.model, true);
    e.freeInstances.push_back(base);
    e.instances.push_back(base);
    m_managed.Append(base);
    m_models.push_back(std::move(e));
    return m_models.back().index;
}

// The length limit applies only to names not yet known. Returns -1 when the name is refused, which
// callers must check before using the index.
s32 cGUIResourceSet::FindOrAddModel(PureString name)
{
    for (const ModelEntry& m : m_models)
        if (sameName(m.name, name))
            return m.index;
    if (name.length > kMaxName) {
        guiLog("model name longer than 64 characters: refused");
        return -1;
    }
    return AddModel(name);
}

s32 cGUIResourceSet::FindOrAddAnimation(PureString name)
{
    for (const AnimationEntry& a : m_animations)
        if (sameName(a.name, name))
            return a.index;
    if (name.length > kMaxName) {
        guiLog("animation name longer than 64 characters: refused");
        return -1;
    }
    AnimationEntry a;
    a.name = text(name);
    a.index = static_cast<s32>(m_animations.size());
    a.animation = std::make_unique<Qd::Fp::Animation>();
    m_animations.push_back(std::move(a));
    return m_animations.back().index;
}

// The pointer stays valid while further animations are added, because the vector holds unique_ptrs
// and moving those does not move the animations.
Qd::Fp::Animation* cGUIResourceSet::AnimationAt(s32 index)
{
    if (index < 0 || index >= static_cast<s32>(m_animations.size()))
        return nullptr;
    return m_animations[static_cast<size_t>(index)].animation.get();
}

// Copies the base model as it is now, so the base should be loaded and its textures resolved
// first. The copy is recorded in instances for Clear to delete, but not in freeInstances; that is
// left to the caller. With restore set it gets its device objects at once, otherwise at the next
// RestoreAll.
cGUIManagedModelResource* cGUIResourceSet::CreateCopyInstance(ModelEntry& entry, bool restore)
{
    auto* copy = new Qd::Fp::Model(PureString(entry.name.data(), static_cast<s32>(entry.name.size())));
    Qd::Fp::Model::copyFrom(static_cast<Qd::u32>(entry.copyFlags), *copy, *entry.model, entry.copyMaterial != 0);
    auto* r = new cGUIManagedModelResource(copy, false);
    entry.instances.push_back(r);
    if (restore)
        if (Qd::RenderDevice* d = Device())
            r->Restore(*d);
    m_managed.Append(r);
    return r;
}

// Works in stages over the entries not yet marked loaded: read the model files, read the
// animations, load and resolve textures, then make copies. The marks are set only at the end
// because the texture stage uses them to tell new models from old ones.
void cGUIResourceSet::LoadPending(Qd::TextureLoadEvents* sink)
{
    Qd::FileSystem* fs = m_files ? m_files : Qd::qdDefaultFileSystem;
    for (ModelEntry& m : m_models) {
        if (m.loaded)
            continue;
        std::string path = m_folder + m.name;
        PureString p(path.data(), static_cast<s32>(path.size()));
        Qd::InputStream* in = fs->exists(p) ? fs->openOrNull(p) : nullptr;
        // A missing file and a failed read are both only logged. The entry is still marked loaded
        // below, so later calls do not try it again.
        if (!in || !m.model->loadFromStream(p, *in, sink))
            guiLog("GUI model not loaded: " + path);
        if (in)
            fs->closeStream(in);
    }
    for (AnimationEntry& a : m_animations) {
        if (a.loaded)
            continue;
        std::string path = m_folder + a.name;
        PureString p(path.data(), static_cast<s32>(path.size()));
        Qd::InputStream* in = fs->exists(p) ? fs->openOrNull(p) : nullptr;
        try {
            if (in)
                Qd::Fp::Animation::load(*in, *a.animation);
            else
                guiLog("GUI animation not found: " + path);
        } catch (const Qd::Exception& e) {
            // The load may have stopped partway, so what it had read is dropped. The entry itself
            // stays, which keeps the indices of the others valid.
            a.animation->unload();
            guiLog("GUI animation not loaded: " + path + ": " + e.what());
        }
        if (in)
            fs->closeStream(in);
    }
    // The texture files the models name (a skinnable backdrop's own
    // texture), loaded and given to their materials before the copies are
    // made.
    std::vector<s32> textureSlots;
    for (ModelEntry& m : m_models)
        if (!m.loaded)
            for (s32 slot : m.model->textures)
                textureSlots.push_back(slot);
    if (!textureSlots.empty()) {
        // All new models' slots go to the cache in one call, and only then do materials resolve,
        // since a material may need a texture that another model named.
        Qd::qdTextureCache().loadPending(textureSlots, sink, false, fs);
        for (ModelEntry& m : m_models)
            if (!m.loaded)
                for (Qd::Animatable* a : m.model->objectIndex)
                    if (auto* material = dynamic_cast<Qd::EffectMaterial*>(a))
                        material->resolveTextures();
    }
    for (ModelEntry& m : m_models) {
        if (m.loaded)
            continue;
        m.loaded = 1;
        modelsLoadedSincePrepare = true;
        // The count includes the base. With "Num" 3 and the base still free, the list starts at 1
        // and two copies are added; with 0 or 1 none are. The copies wait for Prepare to get
        // device objects.
        while (m.freeInstances.size() < m.count)
            m.freeInstances.push_back(CreateCopyInstance(m, false));
    }
    for (AnimationEntry& a : m_animations)
        a.loaded = 1;
}

// Lends the most recently freed instance, so the base, pushed first, is the last of the initial
// ones to go. With "Num" 3 the two copies go out, then the base, and a fourth request makes a new
// copy, restored at once if there is a device. A bad index gives an empty result.
cGUIModelInstance cGUIResourceSet::AcquireModelInstance(s32 index)
{
    if (index < 0 || index >= static_cast<s32>(m_models.size()))
        return {};
    ModelEntry& m = m_models[static_cast<size_t>(index)];
    cGUIModelInstance out{index, nullptr};
    if (!m.freeInstances.empty()) {
        out.instance = m.freeInstances.back();
        m.freeInstances.pop_back();
    } else {
        out.instance = CreateCopyInstance(m, true);
    }
    return out;
}

// Puts the instance back for reuse and keeps its device objects; nothing is deleted before Clear,
// so the pool stays at its largest size. An instance must be returned once per acquire, or two
// borrowers would share it.
void cGUIResourceSet::ReleaseModelInstance(cGUIModelInstance instance)
{
    if (instance.index < 0 || instance.index >= static_cast<s32>(m_models.size()) || !instance.instance)
        return;
    m_models[static_cast<size_t>(instance.index)].freeInstances.push_back(instance.instance);
}

// With duplicate names the first texture wins. The set keeps ownership of the result, which is
// null for an unknown name.
cGUIQDTexture* cGUIResourceSet::FindTexture(PureString name)
{
    for (size_t i = 0; i < m_textures.size(); ++i)
        if (sameName(m_textureNames[i], name))
            return m_textures[i];
    return nullptr;
}

// One hook shared by all resource sets, called from Prepare after new models were loaded.
void (*cGUIResourceSet::modelsLoadedHook)() = nullptr;

// Can be called repeatedly: resources already restored, materials already found and lists already
// created are skipped. Materials must be looked up before the text lists are made, as each new
// text object is given its material through TextMaterial.
void cGUIResourceSet::Prepare()
{
    Qd::qdTextureCache().resizeDeviceTables();
    if (Qd::RenderDevice* d = Device())
        m_managed.RestoreAll(*d);
    m_fonts.UploadFonts();
    for (MaterialLibrary& lib : m_materialLibraries) {
        if (lib.material)
            continue;
        Qd::Fp::Model* model = lib.modelIndex >= 0 && lib.modelIndex < static_cast<s32>(m_models.size())
                                   ? m_models[static_cast<size_t>(lib.modelIndex)].model
                                   : nullptr;
        Qd::Material* m = model ? model->findMaterial(PureString(lib.textMaterial.data(), static_cast<s32>(lib.textMaterial.size())))
                                : nullptr;
        // The cast gives null for a null pointer as well as for another material type, so a
        // missing model, a missing name and a wrong type all end in the log line below. Such a
        // library is tried again at the next Prepare.
        lib.material = dynamic_cast<Qd::EffectMaterial*>(m);
        if (!lib.material)
            guiLog("GUI text material \"" + lib.textMaterial + "\" not found in its model; its texts are not drawn");
    }
    for (TextList& t : m_textLists) {
        if (t.created)
            continue;
        t.created = 1;
        for (s32 i = 0; i < t.count; ++i) {
            auto* o = new cRenderableTextObject(t.materialIndex, t.large != 0);
            o->PrepareMaterial(TextMaterial(t.materialIndex));
            m_managed.Append(o);
            m_textObjects.push_back(o);
        }
    }
    if (modelsLoadedSincePrepare && modelsLoadedHook) {
        // Cleared before the call so that a hook which calls Prepare does not run itself again.
        // While no hook is set the flag stays up, and one installed later still learns of the
        // models.
        modelsLoadedSincePrepare = false;
        modelsLoadedHook();
    }
}

Qd::EffectMaterial* cGUIResourceSet::TextMaterial(s32 index) const
{
    return index >= 0 && index < static_cast<s32>(m_materialLibraries.size())
               ? m_materialLibraries[static_cast<size_t>(index)].material
               : nullptr;
}

// Reuses a free object with the same size kind and material, and otherwise grows the pool, so the
// "Num" of a text list is a starting stock and not a limit. The set owns the object; the inUse
// mark is what keeps it from being lent twice.
cRenderableTextObject* cGUIResourceSet::GetTextObject(s32 materialIndex, bool large)
{
    for (cRenderableTextObject* o : m_textObjects) {
        if (!o->inUse && (o->large != 0) == large && o->materialLibraryIndex == materialIndex) {
            o->inUse = 1;
            return o;
        }
    }
    auto* o = new cRenderableTextObject(materialIndex, large);
    o->PrepareMaterial(TextMaterial(materialIndex));
    m_managed.Append(o);
    m_textObjects.push_back(o);
    o->inUse = 1;
    return o;
}

void cGUIResourceSet::Activate()
{
    if (m_texturesActive)
        return;
    // Textures uploaded by other means are passed over, so Acquire is not repeated for them.
    for (cGUIQDTexture* t : m_textures)
        if (!t->uploaded)
            t->Acquire();
    m_texturesActive = 1;
}

// Frees everything the set owns, so borrowed instances, textures, text objects and animations must
// no longer be used afterwards. The folder is kept, and the set can be filled again.
void cGUIResourceSet::Clear()
{
    for (cGUIQDTexture* t : m_textures)
        delete t;
    m_textures.clear();
    m_textureNames.clear();
    // Unlinks all resources before they are deleted, so that the list never holds a freed one.
    // Models still release their device objects in their own destructor.
    m_managed.Forget();
    // Goes through instances, which has the base and every copy exactly once; freeInstances would
    // miss those still lent out.
    for (ModelEntry& m : m_models)
        for (cGUIManagedModelResource* r : m.instances)
            delete r;
    m_models.clear();
    m_animations.clear();
    m_texturesActive = 0;
    for (cRenderableTextObject* o : m_textObjects)
        delete o;
    m_textObjects.clear();
    m_materialLibraries.clear();
    m_textLists.clear();
    m_fonts.FreeFonts();
}
