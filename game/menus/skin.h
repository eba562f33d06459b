// The GUI skins: the menus take on the look of the table the player looks
// at. "skin_handlers.cfg" lists the skin handlers; selecting a table tells
// every handler and loads that table's skin on the "FileIO" job queue; when
// the load is done the skin-changed event carries the table id. Main
// thread, except the load job's work.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "gui/framework/rti.h"
#include "platform/event.h"
#include "platform/ref_counted.h"

#include <atomic>
#include <string>
#include <vector>

class cGUIQDTexture;
namespace Qd {
class EffectMaterial;
class FileSystem;
class LoadList;
} // namespace Qd

// The table the collection or table screen has in focus (-1: none).
extern Qd::s32 guiCurrentTableId;
// Set by the application when the skins must be chosen again.
extern bool guiSkinRefreshRequested;

class cGUISkinChangerInterface : public PlatformLib::ReferenceCountedObject {
public:
    virtual cClassRTIBase* GetClassRTI() const;
    static cClassRTIBase* GetStaticClassRTI();
    virtual void Init() {}
    virtual void Apply(bool clear) {}
    virtual void Update(float dt) {}
    virtual void LoadBegin(Qd::s32 tableId, Qd::LoadList& list, Qd::FileSystem& files) {}
    // The job's worker thread.
    virtual void LoadRun(Qd::LoadList& list, Qd::FileSystem& files) {}
    virtual void LoadFinished(Qd::s32 tableId) {}
    virtual void SelectTable(Qd::s32 tableId) {}
};

// Blends two colour parameters of the GUI materials to the table's two
// skin colours, 1.0 a second along the channel that is furthest.
class cGUISkinColorChanger : public cGUISkinChangerInterface {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    ~cGUISkinColorChanger() override;
    void Init() override;
    // Lists the registered materials with a "skinColor1" or "skinColor2"
    // parameter (not "gui_table_icon_back").
    void Apply(bool clear) override;
    // The blend step, then both colours written into the listed materials.
    void Update(float dt) override;
    void LoadBegin(Qd::s32 tableId, Qd::LoadList&, Qd::FileSystem&) override { SetTargets(tableId); }
    void SelectTable(Qd::s32 tableId) override { SetTargets(tableId); }

    // "DefaultColor1" and "DefaultColor2": 0xRRGGBB.
    void SetDefaultColor1(Qd::s32 rgb) { FromRgb(rgb, defaultColor[0]); }
    void SetDefaultColor2(Qd::s32 rgb) { FromRgb(rgb, defaultColor[1]); }
    static void FromRgb(Qd::s32 rgb, float* out);

    float target[2][3] = {};
    float current[2][3] = {};
    float defaultColor[2][3] = {{1, 1, 1}, {1, 1, 1}};
    struct ColourMaterial {
        Qd::EffectMaterial* material = nullptr; // counted
        Qd::s32 colour1 = -1;
        Qd::s32 colour2 = -1;
    };
    std::vector<ColourMaterial> materials;

    void ReleaseMaterials();

private:
    void SetTargets(Qd::s32 tableId);
};

// Cross-fades the skinnable GUI materials to the textures of the table's
// skin folder: a skinnable material shows its own first texture and two
// skin textures by three weights; each update step moves the shown slot's
// weight up by 0.03 and the others down.
class cGUISkinTextureChanger : public cGUISkinChangerInterface {
public:
    static constexpr float kFadeStep = 0.03f;

    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    cGUISkinTextureChanger() = default;
    cGUISkinTextureChanger(const cGUISkinTextureChanger&) = delete;
    cGUISkinTextureChanger& operator=(const cGUISkinTextureChanger&) = delete;
    ~cGUISkinTextureChanger() override;
    // Lists the skinnable registered materials again (each back on its own
    // texture) and gives them the current skin's textures.
    void Apply(bool clear) override;
    // One fade step (dt is not used).
    void Update(float dt) override;
    void LoadBegin(Qd::s32 tableId, Qd::LoadList& list, Qd::FileSystem& files) override;
    // The job's thread: the names of the skin folder's ".qdt" files (read
    // when the load finishes).
    void LoadRun(Qd::LoadList& list, Qd::FileSystem& files) override;
    void LoadFinished(Qd::s32 tableId) override;

    // More than 7 parameters, FirstTextureW + 2 named "tw3" and a texture
    // in FirstTexture.
    bool IsSkinnable(const Qd::EffectMaterial& m) const;
    // Lets go of every material and texture (the handlers' release): the
    // materials show their own texture again; a load that ends later and
    // a later Apply change nothing.
    void DropTextures();

    Qd::s32 firstTexture = 4;
    Qd::s32 secondTexture = 2;
    Qd::s32 thirdTexture = 3;
    Qd::s32 firstTextureW = 5;

    struct Entry;
    std::vector<Entry*> entries; // owned
    std::vector<std::string> skinNames; // base names of the current textures, sorted
    std::vector<cGUIQDTexture*> current; // owned
    std::vector<cGUIQDTexture*> pending; // owned
    std::vector<std::string> pendingNames; // written on the job's thread only
    std::vector<std::string> currentNames; // the files of current, in order
    std::string skinPath;
    bool fading = false;
    // Read on the load job's thread too.
    std::atomic<bool> released{false};

    // A slot's weight, 0..2 (tests).
    float Weight(const Entry& e, int slot) const;
    Qd::EffectMaterial* MaterialOf(const Entry& e) const;
    int TargetOf(const Entry& e) const;

private:
    void AssignSkinTextures();
    void ClearEntries(bool clear);
    void ReleaseHiddenSlots();
    Qd::s32 TextureParameter(int slot) const;
};

// A per-table object the model changer makes for a table with a skin (the
// concrete holders are configuration classes derived from this one).
class cGUISkinModelHolder : public PlatformLib::ReferenceCountedObject {
public:
    virtual cClassRTIBase* GetClassRTI() const;
    static cClassRTIBase* GetStaticClassRTI();
    virtual void LoadBegin(Qd::s32 tableId, Qd::LoadList& list, Qd::FileSystem& files) {}
    virtual void LoadRun(Qd::LoadList& list, Qd::FileSystem& files) {}
    virtual void LoadFinished(Qd::s32 tableId) {}
    virtual void SelectTable(Qd::s32 tableId) {}
};

// Makes an object of its "Holder" class for a table with a skin path and
// hands it the load steps and selections.
class cGUISkinModelChanger : public cGUISkinChangerInterface {
public:
    ~cGUISkinModelChanger() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void LoadBegin(Qd::s32 tableId, Qd::LoadList& list, Qd::FileSystem& files) override;
    void LoadRun(Qd::LoadList& list, Qd::FileSystem& files) override;
    void LoadFinished(Qd::s32 tableId) override;
    void SelectTable(Qd::s32 tableId) override;

    // "Holder": a class name (null when no class has it or it is not a holder).
    void SetHolderClass(Qd::PureString name);

    cClassRTIBase* holderClass = nullptr;
    cGUISkinModelHolder* holder = nullptr; // counted

private:
    void ReleaseHolder();
};

// 0 on success, else the file system's status (no handlers then).
Qd::s32 guiLoadSkinHandlers(Qd::PureString path);
void guiReleaseSkinHandlers();
// The load state, then every handler's step.
void guiUpdateSkinHandlers(float dt);
void guiApplySkins();
// Tells every handler and loads the table's skin (-1: none).
void guiSelectSkin(Qd::s32 tableId);
// The table whose skin is wanted; the next poll loads it.
void guiSetSkinTable(Qd::s32 tableId);
void guiPollSkinLoad();
// The requested table's skin is in place.
bool guiIsSkinCurrent();
PlatformLib::Event<int>& guiSkinChangedEvent();

// The load record (tests and the loading screen).
struct GuiSkinState {
    Qd::s32 loaded = 0;
    Qd::s32 requested = 0;
    Qd::s32 loading = 0;
    Qd::s32 state = 0; // 0 idle, 1 loading, 2 reset request
    Qd::s32 handlerCount = 0;
};
GuiSkinState guiSkinState();
Qd::s32 guiRequestedSkinTable();
