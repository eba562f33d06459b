// The GUI skins: the menus take on the look of the table the player looks
// at. "skin_handlers.cfg" lists the skin handlers; selecting a table tells
// every handler and loads that table's skin on the "FileIO" job queue; when
// the load is done the skin-changed event carries the table id. Main
// thread, except the load job's work.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/config_objects/rti.h"
#include "platform/event.h"
#include "platform/ref_counted.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

class cGUIQDTexture;
namespace Qd {
class EffectMaterial;
class Texture;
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
    // True when the handler can show the table's skin from what it kept of
    // earlier loads, without a load; ShowKept then shows it (main thread,
    // no allocation). A handler that cannot says false and gets the load.
    virtual bool Keeps(Qd::s32 tableId) const { return false; }
    virtual void ShowKept(Qd::s32 tableId) {}
    // What was kept may be out of date (the catalogue changed, a refresh):
    // the next selection of every table loads again.
    virtual void Forget() {}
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
    bool Keeps(Qd::s32) const override { return true; }
    void ShowKept(Qd::s32 tableId) override { SetTargets(tableId); }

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
// weight up by 0.03 and the others down. Loaded skins are kept (at most
// kKeptSkins of them and kKeptBytes of texture memory, the least recently
// shown going first) so that showing a table again takes no load.
class cGUISkinTextureChanger : public cGUISkinChangerInterface {
public:
    static constexpr float kFadeStep = 0.03f;
    static constexpr size_t kKeptSkins = 8;
    static constexpr Qd::s64 kKeptBytes = Qd::s64(64) << 20;

    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    cGUISkinTextureChanger();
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
    // A table without a skin folder, or one whose folder is kept as the
    // catalogue names it now.
    bool Keeps(Qd::s32 tableId) const override;
    void ShowKept(Qd::s32 tableId) override;
    // Every kept skin but the shown one goes; the shown one is read again
    // at its next selection.
    void Forget() override;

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

    // One loaded skin folder.
    struct Skin {
        Qd::s32 tableId = -1;
        std::string path;
        std::vector<std::string> files; // the folder's textures, in order
        std::vector<cGUIQDTexture*> textures; // owned, one a file
        // (base name, texture) by base name: what the materials look up.
        std::vector<std::pair<std::string, Qd::Texture*>> byBase;
        Qd::s64 bytes = 0; // the textures' memory
        Qd::u64 used = 0; // when it was last shown
        bool stale = false; // read again at its next selection
    };

    struct Entry;
    std::vector<Entry*> entries; // owned
    std::vector<Skin*> kept; // owned, the shown one among them
    Skin* shown = nullptr; // null: no skin (the materials' own textures)
    std::vector<std::string> pendingNames; // written on the job's thread only
    std::string skinPath;
    Qd::s32 loadingTable = -1;
    Qd::u64 useClock = 0;
    Qd::s64 keptBytesLimit = kKeptBytes;
    bool fading = false;
    // Read on the load job's thread too.
    std::atomic<bool> released{false};

    Qd::s64 KeptBytes() const;
    const Skin* KeptSkin(Qd::s32 tableId) const;

    // A slot's weight, 0..2 (tests).
    float Weight(const Entry& e, int slot) const;
    Qd::EffectMaterial* MaterialOf(const Entry& e) const;
    int TargetOf(const Entry& e) const;

private:
    void AssignSkinTextures();
    void ClearEntries(bool clear);
    void ReleaseHiddenSlots();
    void Trim();
    void DeleteSkin(Skin* s);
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
    // Holders are made for every load: kept only without a holder class.
    bool Keeps(Qd::s32) const override { return holderClass == nullptr; }
    void ShowKept(Qd::s32) override { ReleaseHolder(); }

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
// A skin's load job has not finished yet (the job manager's update finishes
// it; the next poll takes it).
bool guiSkinLoadBusy();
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
