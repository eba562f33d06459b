// The GUI core: the one GUI object with its registered layers (counted, kept
// sorted by priority), the active list rebuilt every step, the orientation
// protocol, and the components and component groups screens are made of.
// The GUI reaches its environment only through the parameter holder.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/config_objects/rti.h"
#include "gui/framework/text_layout.h"

#include <vector>

namespace Qd {
struct ConfigMember;
class ConfigValue;
class RenderDevice;
class Texture;
class TextureLoadEvents;
} // namespace Qd
class cGUIConfigLoader;
class cGUIConfigReader;
class cGUIResourceSet;

namespace GUI {

class cGUILayer;
struct cGUISceneContext;
class cGUIInputTranslator;
class cGUIFocusableKeyboardEventDispatcher;
class cGUIKeyboardEventDispatcher;
struct sGUIKeyEvent;
struct sGUITouchEvent;
struct sGUIDragEvent;

// The engine's graphics-device holder handed to a layer's finish-load step
// (on the loader thread): the textures queued here get their device copies
// on the main thread before the flow object starts, each with one bit per
// display set once that display has its copy.
struct cGUIUploadContext {
    cGUIUploadContext() = default;
    cGUIUploadContext(const cGUIUploadContext&) = delete;
    cGUIUploadContext& operator=(const cGUIUploadContext&) = delete;
    ~cGUIUploadContext() { Clear(); }

    // Counted, with a clear display mask.
    void Add(Qd::Texture* texture);
    // The device copies display (0..7) still lacks, made on device.
    void Upload(Qd::RenderDevice& device, Qd::s32 display);
    // The device copies made for display, released.
    void ReleaseDevice(Qd::RenderDevice& device, Qd::s32 display);
    // Drops the list (device copies stay with their textures' users).
    void Clear();

    Qd::RenderDevice* device = nullptr;
    std::vector<Qd::Texture*> textures;
    std::vector<Qd::u8> uploaded;
};

// The orientation pair: display quarter turns and user quarter turns (0..3).
struct cGUIOrientation {
    Qd::s32 display = 0;
    Qd::s32 user = 0;
};

// What the GUI needs of the game.
class cGUIParamHolder {
public:
    virtual ~cGUIParamHolder() = default;
    virtual void RemoveDefaultLayers() = 0;
    virtual Qd::s32 GetDisplayWidth() = 0;
    virtual Qd::s32 GetDisplayHeight() = 0;
    virtual cGUIOrientation GetOrientation() = 0;
    // The device the GUI's graphics live on; null without one (headless start).
    virtual Qd::RenderDevice* GetDisplay() = 0;
    virtual bool GetFirstPlatformFlag() = 0;
    virtual bool GetSecondPlatformFlag() = 0;
    // The localised text of an id, and the table's empty text (every
    // component's default tooltip). A holder without texts answers the
    // missing-text marker for both.
    virtual const Qd::Ucs2& GetText(Qd::PureString id);
    virtual const Qd::Ucs2& GetEmptyText();
    virtual float GetScale() = 0;
    virtual Qd::PureString GetConfigFolder() = 0;
    virtual Qd::PureString GetFontFolder() = 0;
    virtual Qd::PureString GetResourceFolder() = 0;
    virtual Qd::PureString GetPreinitPath() = 0;
    virtual Qd::PureString GetLanguage() = 0;
    virtual Qd::TextureLoadEvents* GetLoadEvents() = 0;
    virtual cGUIUploadContext* GetUploadContext() = 0;
    virtual bool IsConfirmSwapped() = 0;
    virtual bool IsMirrored() = 0;
    // Where keyboard key events go; null drops them.
    virtual cGUIFocusableKeyboardEventDispatcher* GetKeyboardDispatcher() { return nullptr; }
    // The root of the keyboard handlers, sorted by priority, holding the
    // focusable dispatcher (priority 0, id 1) among layers' own handlers;
    // null: the focusable dispatcher is the root.
    virtual cGUIKeyboardEventDispatcher* GetKeyboardRoot() { return nullptr; }
    // Focus moves; a holder without sounds plays nothing.
    virtual void PlayNavigationSound(Qd::s32 soundId) {}
    virtual void PlayDefaultNavigationSound() {}
    // The GUI scene the menus draw (render list and camera); null: none.
    virtual cGUISceneContext* GetGUIScene() { return nullptr; }
};

// Layers: counted; the release that reaches zero deletes the layer.
class cGUILayer {
public:
    static constexpr Qd::s32 kMaxName = 64;

    cGUILayer() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGUILayer() = default;
    cGUILayer(const cGUILayer&) = delete;
    cGUILayer& operator=(const cGUILayer&) = delete;

    // A configuration member no property takes.
    virtual void ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader) {}
    virtual void Shutdown() = 0;
    virtual void Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources) = 0;
    virtual void FinishLoad(cGUIUploadContext* upload) = 0;
    virtual void Start() = 0;
    virtual void Update(float dt) = 0;
    virtual void PreRender() {}
    virtual void SecondPass() {}
    virtual bool IsActive() = 0;
    virtual bool AcceptsInput() = 0;
    virtual bool HandleKey(const sGUIKeyEvent& event) { return false; }
    virtual bool HandleTouch(const sGUITouchEvent& event) { return false; }
    virtual void HandleDrag(const sGUIDragEvent& event) {}
    virtual void OrientationChangeBegin() = 0;
    virtual bool IsReadyForOrientation() = 0;
    virtual void ForceOrientationReady() = 0;
    virtual void ApplyOrientation(Qd::s32 display, Qd::s32 user) = 0;
    virtual void OnMenuRefresh() = 0;

    void AddRef() { ++referenceCount; }
    void Release()
    {
        if (--referenceCount == 0)
            delete this;
    }
    Qd::PureString Name() const { return Qd::PureString(LayerName, LayerNameLength); }
    // Copies at most 64 characters.
    void SetLayerName(Qd::PureString name);
    void SetLayerNameFromString(const Qd::String& name) { SetLayerName(name.view()); }

    static cClassRTIBase* GetStaticClassRTI();
    // The register step of the layer's properties ("LayerName", "Priority"),
    // called by every layer class's register function.
    static void RegisterLayerProperties(class tClassRTI& rti);

    Qd::u32 referenceCount = 0;
    Qd::s16 Priority = 0;
    Qd::s32 LayerNameLength = 0;
    char LayerName[kMaxName] = {};
};

// The class-RTI of layer classes: a named member's name becomes the layer's
// name, and members no property takes go to the layer's ReadExtraMember.
// Layer objects must have cGUILayer at their own address.
class tGUILayerClassRTI : public tClassRTI {
public:
    using tClassRTI::tClassRTI;
    void ReadObject(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, bool qualified,
                    cGUIConfigReader& reader) override;
    void ReadUnknownMember(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member,
                           cGUIConfigReader& reader) override;
};

class cGUIComponentGroup;

class cGUIComponent {
public:
    enum Flags : Qd::u32 { Active = 1, ActivateWithGroup = 2, Busy = 4, Basic = 8 };

    explicit cGUIComponent(cGUIComponentGroup* group = nullptr, Qd::s32 id = -1);
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGUIComponent() = default;
    cGUIComponent(const cGUIComponent&) = delete;
    cGUIComponent& operator=(const cGUIComponent&) = delete;
    virtual void OnGroupLoad() {}
    virtual void OnGroupStart() {}
    virtual void Activate() = 0;
    virtual void Update(float dt) {}
    virtual void Deactivate() = 0;
    virtual void Stop() = 0;
    virtual void Hook1() {}
    virtual void Hook2() {}

    bool IsActive() const { return (flags & Active) != 0; }
    bool IsBusy() const { return (flags & Busy) != 0; }
    static cClassRTIBase* GetStaticClassRTI();

    cGUIComponentGroup* group = nullptr;
    Qd::u32 flags = ActivateWithGroup;
    Qd::s32 id = -1;
};

class cGUIComponentGroup {
public:
    using EventCallback = void (*)(void* target, Qd::s32 kind, Qd::s32 id);
    enum Flags : Qd::u8 { Active = 1, Busy = 2 };

    cGUIComponentGroup() = default;
    virtual ~cGUIComponentGroup();
    cGUIComponentGroup(const cGUIComponentGroup&) = delete;
    cGUIComponentGroup& operator=(const cGUIComponentGroup&) = delete;
    virtual void Load();
    virtual void Start();
    virtual void Activate();
    virtual void Update(float dt);
    virtual void Deactivate();
    virtual void Stop();
    virtual bool IsActive() { return (flags & Active) != 0; }
    virtual bool IsActiveOrBusy() { return (flags & (Active | Busy)) != 0; }
    virtual void Notify(Qd::s32 kind, Qd::s32 id);

    // The group owns its children.
    void Add(cGUIComponent* component);
    cGUIComponent* FindComponent(Qd::s32 id);
    void ActivateComponent(Qd::s32 id);
    void DeactivateComponent(Qd::s32 id);
    bool IsComponentActive(Qd::s32 id);
    void SetEventTarget(void* target, EventCallback callback)
    {
        eventTarget = target;
        eventCallback = callback;
    }

    void* eventTarget = nullptr;
    EventCallback eventCallback = nullptr;
    std::vector<cGUIComponent*> children;
    Qd::u8 flags = 0;
};

// Appends a counted reference (null appends null); releases every reference.
cGUILayer* guiPushLayerRef(std::vector<cGUILayer*>& layers, cGUILayer* layer);
void guiReleaseLayers(std::vector<cGUILayer*>& layers);
// Ascending by priority.
void guiSortLayersByPriority(std::vector<cGUILayer*>& layers);
// Reads a configuration file with the global loader (or a default one) and
// appends every object read, in file order, as a counted layer reference.
void guiLoadLayers(Qd::PureString fileName, std::vector<cGUILayer*>& layers);

class cGUI {
public:
    cGUI();
    virtual ~cGUI();
    cGUI(const cGUI&) = delete;
    cGUI& operator=(const cGUI&) = delete;

    // Takes ownership of the holder.
    void Init(cGUIParamHolder* holder);
    void Update(float dt);
    void Shutdown();

    // A counted reference (the caller releases it), or null.
    cGUILayer* FindLayer(Qd::PureString name);
    void AddLayer(cGUILayer* layer);
    void RemoveLayer(Qd::PureString name);
    void RemoveLayerObject(cGUILayer* layer);
    void ReleaseLayers();

    const std::vector<cGUILayer*>& Layers() const { return m_layers; }
    const std::vector<cGUILayer*>& ActiveLayers() const { return m_active; }
    cGUIParamHolder* ParamHolder() const { return m_holder; }
    cGUIResourceSet& Resources() { return *m_resources; }
    bool IsInitialised() const { return m_initialised != 0; }
    bool IsStarted() const { return m_started != 0; }
    bool FirstPlatformFlag() const { return m_platformFlags[0] != 0; }
    bool SecondPlatformFlag() const { return m_platformFlags[1] != 0; }
    float StepTime() const { return m_stepTime; }
    cGUIOrientation Orientation() const { return m_orientation; }
    bool OrientationPending() const { return m_orientationPending != 0; }
    // The translator the GUI owns; another one replaces it for a while (null
    // restores the own one).
    cGUIInputTranslator& Input() { return *m_input; }
    void SetInputTranslator(cGUIInputTranslator* translator) { m_input = translator ? translator : m_ownInput; }
    // The one layout buffer every text layout uses.
    cGUITextLayout& Layout() { return m_layout; }

private:
    std::vector<cGUILayer*> m_layers;
    std::vector<cGUILayer*> m_active;
    cGUIInputTranslator* m_ownInput = nullptr;
    cGUIInputTranslator* m_input = nullptr;
    cGUIParamHolder* m_holder = nullptr;
    Qd::u8 m_initialised = 0;
    Qd::u8 m_started = 0;
    Qd::u8 m_platformFlags[2] = {0, 0};
    Qd::u8 m_updating = 0;
    Qd::u8 m_orientationPending = 0;
    float m_orientationTimer = 0.0f;
    float m_stepTime = 0.0f;
    cGUIOrientation m_orientation;
    cGUIResourceSet* m_resources = nullptr;
    cGUITextLayout m_layout;
};

// The program's one GUI.
cGUI& guiInstance();

} // namespace GUI
