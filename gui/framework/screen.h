// Screens and screen collections: a screen is one page of a menu (a movie,
// a component group and a handler that gives the page its behaviour); a
// collection is a layer that shows one screen at a time, keeps the history
// for going back, and lets left screens play their leave out while the
// next one enters.
#pragma once
#include "gui/framework/gui.h"
#include "gui/framework/movie.h"

#include <vector>

namespace Qd::Fp {
class Camera;
class RenderList;
} // namespace Qd::Fp

namespace GUI {

class cGUIScreen;
class cGUIScreenCollection;

// Where a collection's movies are loaded and the camera its touches are
// unprojected with (the owning layer fills the camera slot).
struct cGUISceneContext {
    Qd::Fp::RenderList* renderList = nullptr;
    Qd::Fp::Camera* camera = nullptr;
};

class cGUIScreenHandler {
public:
    cGUIScreenHandler() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGUIScreenHandler() = default;
    cGUIScreenHandler(const cGUIScreenHandler&) = delete;
    cGUIScreenHandler& operator=(const cGUIScreenHandler&) = delete;
    virtual void Load(Qd::TextureLoadEvents* loadEvents) {}
    virtual void FinishLoad(cGUIUploadContext* upload) {}
    virtual void Start() {}
    virtual void OnEnter(Qd::s32 parameter) {}
    virtual bool IsReadyToEnter(float dt) { return true; }
    virtual void OnActivated() {}
    // True when entering is finished.
    virtual bool UpdateEnter(float dt) { return true; }
    virtual void UpdateActive(float dt) {}
    virtual void OnLeave(Qd::s32 parameter) {}
    // True when leaving is finished: by default once the group is idle.
    virtual bool UpdateLeave(float dt);
    virtual void OnStop() {}
    virtual void OnEvent(Qd::s32 kind, Qd::s32 id) {}
    virtual bool HandleKey(const sGUIKeyEvent& event) { return false; }
    virtual bool HandleTouch(const sGUITouchEvent& event) { return false; }
    virtual void HandleDrag(const sGUIDragEvent& event) {}
    virtual void OnRender() {}
    virtual void OnPostRender() {}
    // True when the screen's movie covers the whole screen with opaque
    // pixels while it is active: what lies behind it need not be drawn.
    virtual bool CoversBackdrop() const { return false; }

    static cClassRTIBase* GetStaticClassRTI();

    cGUIScreen* screen = nullptr;
    cGUIComponentGroup* group = nullptr;
    cGUIScreenCollection* collection = nullptr;
};

class cGUIScreen : public cGUIQDMovieNodeOwner {
public:
    static constexpr Qd::s32 kMaxName = 32;
    enum Phase : Qd::u8 { PhaseNone = 0, PhaseEnterRequested = 1, PhaseEntering = 2, PhaseLeaving = 3, PhaseActive = 4 };

    // Takes ownership of the handler; the movie is created for the file name.
    cGUIScreen(Qd::PureString name, cGUIScreenHandler* handler, Qd::PureString movieFile,
               cGUIScreenCollection* collection);
    ~cGUIScreen() override;

    virtual void Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources, cGUISceneContext* scene);
    virtual void FinishLoad(cGUIUploadContext* upload);
    virtual void Start();
    virtual void Enter(Qd::s32 parameter);
    virtual bool Leave(Qd::s32 parameter);
    virtual void Stop();
    virtual void Update(float dt);
    virtual bool HandleKey(const sGUIKeyEvent& event);
    virtual bool HandleTouch(const sGUITouchEvent& event);
    virtual void HandleDrag(const sGUIDragEvent& event);
    virtual void Render();
    virtual void PostRender();
    virtual bool IsShown() { return shown != 0; }

    Qd::PureString Name() const { return Qd::PureString(name, nameLength); }
    // The movie this screen shows (loaded by Load).
    cGUIQDMovie* Movie() const { return movie.Get(); }
    // The handler's behaviour only once entered: input reaches phase 4 only.
    bool IsActivePhase() const { return phase == PhaseActive; }
    // The handler reports busy when its group is still active or busy.
    bool IsBusy() { return group.IsActiveOrBusy() || phase == PhaseEnterRequested || phase == PhaseEntering; }

    cGUIComponentGroup group;
    cGUIScreenHandler* handler = nullptr; // owned
    cGUIScreenCollection* collection = nullptr;
    Qd::u8 shown = 0;
    Qd::u8 phase = PhaseNone;
    Qd::s32 nameLength = 0;
    char name[kMaxName] = {};

private:
    static void GroupEvent(void* target, Qd::s32 kind, Qd::s32 id);
};

class cGUIScreenCollection : public cGUILayer {
public:
    cGUIScreenCollection() = default;
    ~cGUIScreenCollection() override;
    cClassRTIBase* GetClassRTI() const override;

    void Shutdown() override;
    void Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources) override;
    void FinishLoad(cGUIUploadContext* upload) override;
    void Start() override;
    void Update(float dt) override;
    void PreRender() override;
    void SecondPass() override;
    bool IsActive() override { return current != nullptr || !transitioning.empty(); }
    bool AcceptsInput() override { return true; }
    bool HandleKey(const sGUIKeyEvent& event) override;
    bool HandleTouch(const sGUITouchEvent& event) override;
    void HandleDrag(const sGUIDragEvent& event) override;

    virtual void ShowScreenReset(Qd::PureString name, Qd::s32 enterParameter);
    virtual void LeaveCurrentScreen(Qd::s32 parameter);
    virtual void StopAll();

    // Takes ownership of the handler.
    cGUIScreen* AddScreen(Qd::PureString name, Qd::PureString movieFile, cGUIScreenHandler* handler);
    Qd::s32 FindScreen(Qd::PureString name) const;
    cGUIScreen* ScreenNamed(Qd::PureString name) const;
    void ShowScreen(Qd::PureString name, Qd::s32 enterParameter, Qd::s32 leaveParameter);
    void ShowScreenOver(Qd::PureString backName, Qd::PureString name, Qd::s32 enterParameter, Qd::s32 leaveParameter);
    void Back(Qd::s32 n, Qd::s32 enterParameter);
    void BackTo(Qd::PureString name);
    void BackToRoot();
    void InsertIntoHistory(Qd::PureString name);

    cGUIScreen* CurrentScreen() const { return current; }
    Qd::s32 HistoryDepth() const { return static_cast<Qd::s32>(history.size()); }
    const std::vector<cGUIScreen*>& History() const { return history; }
    const std::vector<cGUIScreen*>& Transitioning() const { return transitioning; }
    const std::vector<cGUIScreen*>& Screens() const { return screens; }

    static cClassRTIBase* GetStaticClassRTI();

    std::vector<cGUIScreen*> screens; // owned
    std::vector<cGUIScreen*> history;
    cGUIScreen* current = nullptr;
    std::vector<cGUIScreen*> transitioning;
    cGUISceneContext* scene = nullptr;
    // The menu spot and the info-pane spot the menus' screens and panes
    // share: whoever holds each (null when free); StopAll frees both.
    const void* menuSpot = nullptr;
    const void* infoPaneSpot = nullptr;

protected:
    // The current screen leaves (kept drawn while it is shown), then the
    // target becomes current and enters (unless enter is false).
    void SwitchTo(cGUIScreen* target, Qd::s32 enterParameter, Qd::s32 leaveParameter, bool enter = true);
    void DeleteScreens();
};

} // namespace GUI
