// The game's GUI parameter holder: the GUI folders, the cached
// configuration loader (published as the global loader while the holder
// lives), the colour palette of "colors.cfg", the display scale and
// orientation, and the default layers of "%nlayers.cfg".
#pragma once
#include "engine/scene/model/render_list.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/gui.h"
#include "gui/framework/keyboard_handlers.h"
#include "gui/framework/screen.h"
#include "platform/event.h"

#include <string>
#include <vector>

class cTEVDefaultLayersHolder {
public:
    ~cTEVDefaultLayersHolder() { RemoveLayers(); }
    // Reads "<config folder>layers.cfg" when it exists and loads every layer.
    void Load(Qd::PureString configFolder, Qd::TextureLoadEvents* loadEvents);
    void FinishLoad(GUI::cGUIUploadContext* upload);
    void Show();
    void RemoveLayers();
    // Counted references, or null.
    GUI::cGUILayer* FindLayer(Qd::PureString name);
    GUI::cGUILayer* FindLayerOfClass(const cClassRTIBase* rti);

    std::vector<GUI::cGUILayer*> layers;
    Qd::u8 shown = 0;
};

class cTEVGUIParamHolder : public GUI::cGUIParamHolder {
public:
    // mirrored: the build-wide mirrored-layout flag (off in this build).
    explicit cTEVGUIParamHolder(bool mirrored = false);
    ~cTEVGUIParamHolder() override;

    void RemoveDefaultLayers() override { defaultLayers.RemoveLayers(); }
    Qd::s32 GetDisplayWidth() override { return displayWidth; }
    Qd::s32 GetDisplayHeight() override { return displayHeight; }
    GUI::cGUIOrientation GetOrientation() override { return orientation; }
    Qd::RenderDevice* GetDisplay() override { return device; }
    bool GetFirstPlatformFlag() override { return false; }
    bool GetSecondPlatformFlag() override { return false; }
    // Binary search in the GUI's text list; its missing-text marker for an
    // unknown id or before the list is loaded.
    const Qd::Ucs2& GetText(Qd::PureString id) override;
    const Qd::Ucs2& GetEmptyText() override;
    // The display's scale clamped to [0.5, 2].
    float GetScale() override;
    Qd::PureString GetConfigFolder() override { return view(m_configFolder); }
    Qd::PureString GetFontFolder() override { return view(m_fontFolder); }
    Qd::PureString GetResourceFolder() override { return view(m_resourceFolder); }
    Qd::PureString GetPreinitPath() override { return view(m_preinitPath); }
    Qd::PureString GetLanguage() override { return view(language); }
    Qd::TextureLoadEvents* GetLoadEvents() override { return loadEvents; }
    GUI::cGUIUploadContext* GetUploadContext() override { return &uploadContext; }
    bool IsConfirmSwapped() override { return confirmSwapped; }
    bool IsMirrored() override { return m_mirrored; }
    GUI::cGUIFocusableKeyboardEventDispatcher* GetKeyboardDispatcher() override { return &keyboardDispatcher; }
    GUI::cGUIKeyboardEventDispatcher* GetKeyboardRoot() override { return &keyboardRoot; }
    // The menus' GUI scene: the holder's render list with the camera the
    // menu's screen layer fills.
    GUI::cGUISceneContext* GetGUIScene() override { return &m_guiScene; }

    cTEVGUIConfigLoader& Loader() { return m_loader; }
    Qd::Fp::RenderList& RenderList() { return m_renderList; }
    const std::vector<Qd::u32>& Palette() const { return m_palette; }

    // Set by the application as the display and settings change.
    Qd::RenderDevice* device = nullptr;
    Qd::s32 displayWidth = 0;
    Qd::s32 displayHeight = 0;
    float displayScale = 1.0f;
    GUI::cGUIOrientation orientation;
    std::string language = "en-us";
    Qd::TextureLoadEvents* loadEvents = nullptr;
    GUI::cGUIUploadContext uploadContext;
    bool confirmSwapped = false;
    cTEVDefaultLayersHolder defaultLayers;
    // The keyboard focus: screens and boxes add their handlers. It sits in
    // the root (priority 0, id 1) beside the overlays' own handlers.
    GUI::cGUIFocusableKeyboardEventDispatcher keyboardDispatcher;
    GUI::cGUIKeyboardEventDispatcher keyboardRoot;
    // Raised by the pause menu, not through the GUI's interface: the first
    // when a pause screen hides the HUD, the second when none does.
    PlatformLib::Event<> events[2];

private:
    static Qd::PureString view(const std::string& s) { return Qd::PureString(s.data(), static_cast<Qd::s32>(s.size())); }

    std::string m_configFolder;
    std::string m_fontFolder;
    std::string m_resourceFolder;
    std::string m_preinitPath;
    bool m_mirrored = false;
    cTEVGUIConfigLoader m_loader;
    Qd::Fp::RenderList m_renderList;
    GUI::cGUISceneContext m_guiScene{&m_renderList, nullptr};
    std::vector<Qd::u32> m_palette;

};
