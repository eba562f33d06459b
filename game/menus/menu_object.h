// The menu object: the owner of one program phase's GUI layers (start-up,
// splash, main menu, table play). Its flow object forwards every loader and
// main-loop step to it; the layers join the GUI's active list while the
// menu is started.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "gui/framework/game_layer.h"
#include "engine/config_objects/rti.h"

#include <vector>

namespace Qd {
class ConfigValue;
class LoadList;
namespace Fp {
class Space;
}
} // namespace Qd
class cGUIConfigReader;

class cTEVMenuObject {
public:
    cTEVMenuObject() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    // Releases every layer reference.
    virtual ~cTEVMenuObject();
    cTEVMenuObject(const cTEVMenuObject&) = delete;
    cTEVMenuObject& operator=(const cTEVMenuObject&) = delete;

    // A structure value of a menu's configuration: the layer it describes,
    // appended as a counted reference.
    virtual void AddLayerFromConfig(const Qd::ConfigValue& value, cGUIConfigReader& reader);
    // Loader thread: binds each layer to this menu and loads it; 0 on success.
    virtual int Load(Qd::LoadList* context);
    // Loader thread, after the main thread's upload: each layer's finish load.
    virtual void FinishLoad(Qd::LoadList* context);
    virtual void RestoreDeviceObjects();
    // The layers become active (in priority order).
    virtual void Start();
    virtual void ReleaseDeviceObjects();
    // The layers leave the GUI, are shut down and released.
    virtual void Stop();
    // The GUI update.
    virtual void Update(float dt);
    virtual void PreRender();
    virtual void Render() {}
    virtual void RefreshLayers();
    // The GUI layer "SnapLayer", shown or hidden.
    virtual void ShowSnapLayer(bool show);
    // The camera the menu's screen layer draws with.
    virtual Qd::Fp::Space* GetGUICamera() = 0;
    virtual int IsBusy() { return 0; }

    // Reads a layer list of the GUI configuration folder into the layers.
    void LoadLayers(Qd::PureString fileName);
    // Draws the menu's layers that draw in flagged passes.
    void RenderLayers(Qd::u32 passFlags);
    // Draws the GUI scene (the parameter holder's render list) with its
    // camera. Output is mono: the stereo placement has nothing to do.
    void SetupStereoCamera();
    // A counted reference to the first layer of the menu named so, or null.
    GUI::cGUILayer* FindLayer(Qd::PureString name) const;

    static cClassRTIBase* GetStaticClassRTI();

    std::vector<GUI::cGUILayer*> layers;
    Qd::u8 snapHidePending = 0;
    Qd::u8 stereoLayers = 0;
    // Draw passes made by RenderLayers (tests).
    Qd::s32 renderPasses = 0;

private:
    // The active layers as a pass began: a layer's render may change the
    // GUI's list, and the copy keeps its capacity from frame to frame.
    std::vector<GUI::cGUILayer*> m_passLayers;
};

// The screen layer among the GUI's layers (the last one whose
// screen-layer interface says it is one), as a counted reference; null
// when there is none.
GUI::cGUILayer* menuFindScreenLayer();
// The camera of a screen layer's interface; null without one.
Qd::Fp::Space* menuScreenLayerCamera(GUI::cGUILayer* screenLayer);
