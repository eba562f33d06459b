// The devices the start-up and the frame drive: the renderer (a window or an
// offscreen form), the input merge and the sound output. Each default is the
// game's real one; a test may swap one (a headless window, a memory sound
// engine). Everything else the shell drives (the profile, the GUI, the
// catalogue) it calls as the subsystems give it.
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

struct AppServices {
    AppRenderer* renderer = nullptr;
    AppInput* input = nullptr;
    AppSound* sound = nullptr;
};

// The services in use; unset entries get the defaults above.
AppServices& appServices();
void appSetServices(const AppServices& services);
// The profile's pad and keyboard controls, touch control and orientation
// into the input layer (at start-up and whenever the settings change them).
void appApplyInputSettings();

// The player's profile before the window (the display mode comes from it):
// the graphics section's default mode is the desktop's, then the profile is
// read from its stores (the online layer's remote storage, with the local
// copy in the player's data folder) and the input layer takes its controls.
void appLoadProfile(s32 desktopWidth, s32 desktopHeight);
// The profile's data dropped at the end of a run (or a stopped start-up);
// the stores stay until the next load, as a save the shutdown stopped
// waiting for may still be writing through them.
void appUnloadProfile();

// The start-up's catalogue step: the installed tables scanned, the
// catalogue built, the profile's empty top tens filled from the tables'
// default lists and the downloaded data's reader started (app/app_game.cpp).
void appPrepareCatalogue();
// The frame's step of the downloaded data's reader.
void appUpdateDownloadedData();
// The catalogue and the downloaded data's reader torn down (shutdown).
void appReleaseCatalogue();

} // namespace Qd
