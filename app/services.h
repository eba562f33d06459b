// The subsystems the start-up and the frame drive. Each class's own
// members are the game's real subsystem (renderer aside, which has a window
// and an offscreen form); the shell reaches them through this table so that
// a test can swap one part (a memory sound engine, a fixed display size).
#pragma once
#include "engine/core/types.h"
#include "platform/event.h"
#include <string>

namespace Qd {

class Display;
class OsWindow;

// The renderer's display manager and device: window, clear, present.
class AppRenderer {
public:
    virtual ~AppRenderer() = default;
    virtual void desktopMode(s32& width, s32& height) = 0;
    virtual bool isModeSupported(s32 width, s32 height) = 0;
    // Creates the device and the window ("Kevala 2"); false on failure.
    virtual bool create(s32 width, s32 height, u8 windowMode) = 0;
    virtual void destroy() = 0;
    virtual Display* display() = 0;
    virtual void* renderDevice() = 0;
    // False while minimised, lost or in the background.
    virtual bool isActive() = 0;
    virtual void beginScene() = 0;
    virtual void endScene() = 0;
    virtual void unbindAll() = 0;
    // Selects the scene target and clears it to the clear colour.
    virtual void clear() = 0;
    virtual void present() = 0;
    virtual void releasePostProcessTargets() {}
    virtual void createPostProcessTargets() {}
    virtual void setScreenTurn(s32 turn) {}
    virtual void setClearColour(float r, float g, float b, float a) = 0;
    // Why the last create failed, when the renderer knows better than the
    // window layer; empty otherwise.
    virtual std::string failureReason() { return {}; }
    // Device loss: true after a present found the device lost; restoreDevice
    // resets it when the device allows (true once it is usable again).
    virtual bool deviceLost() { return false; }
    virtual bool restoreDevice() { return true; }
};

// The input merge of the cameras-and-input subsystem.
class AppInput {
public:
    virtual ~AppInput() = default;
    // Pumps the window and polls the pads, then merges them.
    virtual void update(float dt);
    virtual void stopAllRumble();
};

// The player's profile as the start-up and the frame use it: the load
// before the window (the display mode and the settings come from it), the
// frame's step with its saves, and the unload. By default the player's
// profile, kept in the online layer's remote storage with its local copy in
// the player's data folder; the fields are filled from its sections.
class AppProfile {
public:
    virtual ~AppProfile() = default;
    virtual void load();
    virtual void update(float dt);
    // At shutdown: a save that was asked for runs now.
    virtual void saveIfRequested();
    // The graphics section's default mode (the desktop's) and its defaults.
    virtual void resetGraphicsSection(s32 desktopWidth, s32 desktopHeight);
    virtual s32 rotation();
    // Drops the tables' stored data and the score lists (shutdown).
    virtual void releaseTables();
    virtual void clearLoadStarted();

    s32 width = 0;
    s32 height = 0;
    s32 desktopWidth = 0;
    s32 desktopHeight = 0;
    u8 windowMode = 0;
    // The glow passes and the playfield reflections.
    u8 postProcess[2] = {0, 0};
};

// Sound output: the sound player on the desktop's sound device (silent when
// none opens).
class AppSound {
public:
    virtual ~AppSound() = default;
    virtual void init();
    virtual void update(float dt);
    virtual void shutdown();
    virtual void registerPackage(const std::string& path);
};

// GUI framework, skins and menus.
class AppGui {
public:
    virtual ~AppGui() = default;
    // Registers every GUI reflection class.
    virtual void registerClasses();
    virtual void pollSkinLoad();
    virtual void updateSkinHandlers(float dt);
    // Reads the game configuration into the program's one configuration object.
    virtual void loadGameConfig();
    // On the main-menu start: the GUI with the game's parameter holder.
    virtual void start();
    // The GUI sound set's samples (the sound player and its packages are up).
    virtual void loadSounds();
    // "skin_handlers.cfg" of the GUI configuration folder.
    virtual void loadSkinHandlers();
    // The GUI input's touch, keyboard and mouse switches, set while the
    // window is inactive.
    virtual void setSuspended(bool suspended);
    // The main-menu flow object of the start-up ("-MainMenu"); null for the
    // shell's own tests, which run no menus.
    virtual class GameFlowObject* createMainMenu();
    // Frees the configuration's preview tables and tears the class table down.
    virtual void shutdown();
};

// Table play, catalogue, downloaded data, texts.
// The start-up's catalogue step scans the installed tables, builds the
// catalogue and reads the downloaded data (app/app_game.cpp).
class AppGame {
public:
    virtual ~AppGame() = default;
    // The transport exists; its address is the player's setting.
    virtual void startDownloadedData(const std::string& endpoint);
    virtual void prepareCatalogue();
    virtual void ptsUpdate();
    virtual void catalogueInvalidate();
    virtual void catalogueRefresh();
    virtual void shutdown();
};

struct AppServices {
    AppRenderer* renderer = nullptr;
    AppInput* input = nullptr;
    AppProfile* profile = nullptr;
    AppSound* sound = nullptr;
    AppGui* gui = nullptr;
    AppGame* game = nullptr;
};

// The services in use; unset entries get the defaults above.
AppServices& appServices();
void appSetServices(const AppServices& services);
// The profile's pad and keyboard controls, touch control and orientation
// into the input layer (at start-up and whenever the settings change them).
void appApplyInputSettings();

} // namespace Qd
