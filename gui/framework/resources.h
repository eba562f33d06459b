// Managed GUI graphics resources and the GUI resource set. Every GUI object
// with a device copy (model instances, textures) sits in one list that is
// dropped and restored as a whole around a device loss; the list is an
// owner of device objects of the display manager's reset path. The resource
// set is the GUI's stock of models (handed out as pooled instances),
// animations and textures declared by the pre-initialisation file.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/render/device_reset.h"
#include "gui/framework/font_qd.h"

#include <memory>
#include <string>
#include <vector>

namespace Qd {
class ConfigStruct;
class FileSystem;
class RenderDevice;
class TextureLoadEvents;
namespace Fp {
class Animation;
class Model;
} // namespace Fp
} // namespace Qd
class cGUIQDTexture;
class cRenderableTextObject;
namespace Qd {
class EffectMaterial;
}

class cGUIManagedGraphicsResource {
public:
    cGUIManagedGraphicsResource() = default;
    virtual ~cGUIManagedGraphicsResource() = default;
    cGUIManagedGraphicsResource(const cGUIManagedGraphicsResource&) = delete;
    cGUIManagedGraphicsResource& operator=(const cGUIManagedGraphicsResource&) = delete;

    // Idempotent: only the first Restore (or Lose) of a run acts.
    virtual void Restore(Qd::RenderDevice& device);
    virtual void Lose(Qd::RenderDevice& device);
    virtual bool IsAcquired() const { return acquired != 0; }
    virtual void AddToRenderList(void* renderList) {}
    virtual void RemoveFromRenderList(void* renderList) {}
    virtual void Hook() {}
    virtual void OnRestore(Qd::RenderDevice& device) = 0;
    virtual void OnLose(Qd::RenderDevice& device) = 0;

    Qd::u8 acquired = 0;
    cGUIManagedGraphicsResource* previous = nullptr;
    cGUIManagedGraphicsResource* next = nullptr;
    // The list holding the resource, null when unlinked.
    class cGUIManagedGraphicsResourceHandler* list = nullptr;
};

// The managed list (not owning). As an owner of device objects it drops
// every entry before a device reset and restores them after it.
class cGUIManagedGraphicsResourceHandler : public Qd::DeviceObjectOwner {
public:
    ~cGUIManagedGraphicsResourceHandler() override { Forget(); }
    void Append(cGUIManagedGraphicsResource* resource);
    void Unlink(cGUIManagedGraphicsResource* resource);
    // Unlinks every entry without touching it.
    void Forget();
    void RestoreAll(Qd::RenderDevice& device);
    void LoseAll(Qd::RenderDevice& device);
    Qd::s32 Count() const;

    void releaseDeviceObjects(Qd::RenderDevice& device) override { LoseAll(device); }
    void createDeviceObjects(Qd::RenderDevice& device) override { RestoreAll(device); }

    cGUIManagedGraphicsResource* head = nullptr;
    cGUIManagedGraphicsResource* tail = nullptr;
};

// One engine model instance: the model a model entry loaded, or a copy of it.
class cGUIManagedModelResource : public cGUIManagedGraphicsResource {
public:
    cGUIManagedModelResource(Qd::Fp::Model* model, bool isBaseModel) : model(model), isBaseModel(isBaseModel ? 1 : 0) {}
    ~cGUIManagedModelResource() override;
    void OnRestore(Qd::RenderDevice& device) override;
    void OnLose(Qd::RenderDevice& device) override;

    Qd::Fp::Model* model; // owned
    Qd::u8 isBaseModel;
    // The device the copy lives on while acquired.
    Qd::RenderDevice* device = nullptr;
};

struct cGUIModelInstance {
    Qd::s32 index = -1;
    cGUIManagedModelResource* instance = nullptr;
};

class cGUIResourceSet {
public:
    static constexpr Qd::s32 kMaxName = 64;
    static constexpr Qd::s32 kMaxFolder = 256;
    // Instances one model entry may pre-create ("Num" is 8 bits).
    static constexpr Qd::s32 kMaxInstances = 255;

    struct ModelEntry {
        std::string name;
        Qd::s32 index = 0;
        Qd::Fp::Model* model = nullptr; // owned by the base instance
        Qd::s32 copyFlags = 1;
        Qd::u8 copyMaterial = 0;
        Qd::u8 noReload = 0;
        Qd::u8 loaded = 0;
        Qd::u8 count = 1;
        std::vector<cGUIManagedModelResource*> freeInstances;
        std::vector<cGUIManagedModelResource*> instances; // every instance made, owned
    };
    struct AnimationEntry {
        std::string name;
        Qd::s32 index = 0;
        std::unique_ptr<Qd::Fp::Animation> animation;
        Qd::u8 loaded = 0;
    };

    // A material library: the text material of a model entry.
    struct MaterialLibrary {
        Qd::s32 modelIndex = -1;
        std::string textMaterial;
        Qd::EffectMaterial* material = nullptr; // the model's, resolved by Prepare
    };
    struct TextList {
        Qd::u8 materialIndex = 0;
        Qd::u8 large = 0;
        Qd::u8 count = 0;
        Qd::u8 created = 0;
    };
    static constexpr Qd::s32 kMaxTextLists = 8;

    cGUIResourceSet();
    ~cGUIResourceSet();
    bool modelsLoadedSincePrepare = false;
    cGUIResourceSet(const cGUIResourceSet&) = delete;
    cGUIResourceSet& operator=(const cGUIResourceSet&) = delete;

    // Reads "Models", "Animations" and "Textures" of the pre-initialisation
    // file. A malformed entry is refused (logged) and skipped.
    void ReadResourceSet(Qd::PureString resourceFolder, const Qd::ConfigStruct* preinit);
    Qd::s32 FindOrAddModel(Qd::PureString name);
    Qd::s32 FindOrAddAnimation(Qd::PureString name);
    cGUIModelInstance AcquireModelInstance(Qd::s32 modelIndex);
    void ReleaseModelInstance(cGUIModelInstance instance);
    cGUIQDTexture* FindTexture(Qd::PureString name);
    // A pooled text object of that material library and size kind, marked
    // in use (a new one when none is free).
    cRenderableTextObject* GetTextObject(Qd::s32 materialIndex, bool large);
    // The text material of a library, or null.
    Qd::EffectMaterial* TextMaterial(Qd::s32 materialIndex) const;
    Qd::Fp::Animation* AnimationAt(Qd::s32 index);
    // Loads every model and animation not loaded yet.
    void LoadPending(Qd::TextureLoadEvents* sink = nullptr);
    // Grows the device tables, restores the managed list, uploads the fonts,
    // resolves the text materials and creates the text lists' objects; then,
    // when models were loaded since, calls the models-loaded hook (their
    // materials are in place by then).
    void Prepare();
    static void (*modelsLoadedHook)();
    // Acquires the set's textures once.
    void Activate();
    void Clear();

    Qd::PureString ResourceFolder() const { return Qd::PureString(m_folder.data(), static_cast<Qd::s32>(m_folder.size())); }
    cGUIManagedGraphicsResourceHandler& Managed() { return m_managed; }
    std::vector<ModelEntry>& Models() { return m_models; }
    std::vector<AnimationEntry>& Animations() { return m_animations; }
    std::vector<cGUIQDTexture*>& Textures() { return m_textures; }
    GUI::cGUIFontSet& Fonts() { return m_fonts; }
    std::vector<MaterialLibrary>& MaterialLibraries() { return m_materialLibraries; }
    const std::vector<TextList>& TextLists() const { return m_textLists; }
    const std::vector<cRenderableTextObject*>& TextObjects() const { return m_textObjects; }
    void SetFileSystem(Qd::FileSystem* files)
    {
        m_files = files;
        m_fonts.SetFileSystem(files);
    }

private:
    Qd::s32 AddModel(Qd::PureString name);
    cGUIManagedModelResource* CreateCopyInstance(ModelEntry& entry, bool restore);
    Qd::RenderDevice* Device() const;

    std::vector<ModelEntry> m_models;
    std::vector<AnimationEntry> m_animations;
    std::string m_folder;
    std::vector<cGUIQDTexture*> m_textures; // owned
    std::vector<std::string> m_textureNames;
    Qd::u8 m_texturesActive = 0;
    std::vector<MaterialLibrary> m_materialLibraries;
    std::vector<TextList> m_textLists;
    std::vector<cRenderableTextObject*> m_textObjects; // owned
    GUI::cGUIFontSet m_fonts;
    cGUIManagedGraphicsResourceHandler m_managed;
    Qd::FileSystem* m_files = nullptr;
};
