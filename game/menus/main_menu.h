// The main menu: the program phase between start-up and table play. Its
// flow object is what the loader loads and the main loop drives; its menu
// object owns the layers of "main_menu.cfg" and opens the first screen.
#pragma once
#include "game/flow/flow_object.h"
#include "game/menus/menu_object.h"

class cTEVDefaultLayersHolder;

class cGUIMainMenuObject : public cTEVMenuObject {
public:
    // fromStartup: the first menu after program start (opens on
    // "TitleScreen"; else "CollectionScreen" with the music).
    explicit cGUIMainMenuObject(bool fromStartup);
    ~cGUIMainMenuObject() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Start() override;
    void Stop() override;
    void Update(float dt) override;
    void Render() override;
    Qd::Fp::Space* GetGUICamera() override { return menuScreenLayerCamera(screenLayer); }

    // The screen the menu opened on (empty when none could be shown).
    const char* FirstScreen() const { return firstScreen; }
    // True once the menu found the online layer missing and asked to quit.
    bool NotAvailable() const { return notAvailable != 0; }

    static void OnCatalogueChanged(void* menu);

    Qd::u8 fromStartup = 0;
    GUI::cGUILayer* screenLayer = nullptr; // counted

private:
    void RenderOverlayPass(Qd::u32 flags);
    void FailNotAvailable();

    const char* firstScreen = "";
    Qd::u8 notAvailable = 0;
};

class cGUIMainMenuGameFlowObject : public Qd::GameFlowObject {
public:
    // menu given: its layers are loaded (the splash flow's); the flow takes
    // it and the holder over. menu null: the flow makes its own menu and
    // takes the GUI's default layers unless they are active already.
    cGUIMainMenuGameFlowObject(cGUIMainMenuObject* menu, cTEVDefaultLayersHolder* defaultLayers, bool fromStartup);
    ~cGUIMainMenuGameFlowObject() override;

    int load(Qd::LoadList& list) override;
    void finishLoad(Qd::ResourceSet& incoming) override;
    void createDeviceObjects() override;
    void start() override;
    void releaseDeviceObjects() override;
    void unload() override;
    void update(float dt) override;
    void preRender() override;
    void render() override;
    void onDisplayResized() override;

    cGUIMainMenuObject* Menu() const { return menu; }
    bool LoadsLayers() const { return loadLayers != 0; }

private:
    cGUIMainMenuObject* menu = nullptr; // owned
    cTEVDefaultLayersHolder* defaultLayers = nullptr;
    Qd::u8 loadLayers = 0;
};

// Why a quit was asked for when the online layer is missing (the text the
// box shows); set before the request.
extern const char* const kMenuNotAvailableText;
