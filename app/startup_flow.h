// The first flow object: the rest of the initialisation, one step per update,
// ending by handing the main menu to the loader. Also the application state
// the start-up services create.
#pragma once
#include "game/flow/flow_object.h"
#include "engine/core/types.h"
#include "engine/io/input_stream.h"
#include "platform/event.h"
#include <string>

namespace Qd {

struct AppState {
    u8 overlayOpen = 0;
    u8 active = 1;
    u8 shuttingDown = 0;
    u8 online = 0;
    s32 pendingSaves = 0;
    std::string dataFolder;
    std::string language;
    std::string fallbackLanguage;
    s32 cursorShowRequests = 0;
    PlatformLib::Event<> activatedEvent;
    PlatformLib::Event<> deactivatedEvent;
};

AppState& appState();

// Start-up step 2: languages, counters, the overlay subscriptions.
void appStartServices();
void appStopServices();
bool appIsFullyLocalisedLanguage();

// The public and in-house endpoints of the downloaded data (host parts are
// settings); both end in the fixed path.
extern std::string appPublicDataHost;
extern std::string appDebugDataHost;
std::string appDataEndpoint();

// The GUI started with the game's parameter holder on the renderer's
// device (start-up step 7; only when the start-up hands over to the main
// menu, and once).
void appStartGui();

// The main menu's flow object: the title screen after the start-up
// (fromStartup), else the collection.
GameFlowObject* appCreateMainMenu(bool fromStartup);

class InitAppObject : public GameFlowObject {
public:
    static constexpr s32 kLastStep = 9;

    InitAppObject() : m_errorHandler(*this) {}
    // Never leaves the default file system with a handler that is gone.
    ~InitAppObject() override { releaseErrorHandler(); }
    void update(float dt) override;
    void render() override;
    // The loader unloads the object: the null error handler goes back into
    // the default file system (when step 3 put this object's there).
    void unload() override { releaseErrorHandler(); }

    s32 step() const { return m_step; }
    InputStreamErrorHandler* errorHandler() { return &m_errorHandler; }

protected:
    // Stream errors while this object's handler is the default file
    // system's: nothing to add; the failing reader stops the program.
    virtual void onStreamError() {}
    void releaseErrorHandler();

    class ErrorHandler : public InputStreamErrorHandler {
    public:
        explicit ErrorHandler(InitAppObject& owner) : m_owner(owner) {}
        void onReadError() override { m_owner.onStreamError(); }

    private:
        InitAppObject& m_owner;
    };

    virtual void step0() { m_step = 1; }
    virtual void step1();
    virtual void step2() { m_step = 3; }
    virtual void step3();
    virtual void step4();
    virtual void step5();
    virtual void step6();
    virtual void step7();
    virtual void step8();
    virtual void step9();

    s32 m_step = 0;
    ErrorHandler m_errorHandler;
};

class SteamInitAppObject : public InitAppObject {
protected:
    void step4() override;
    void step5() override;
};

} // namespace Qd
