// Toasts: short notifications shown one at a time in a window of their own
// by the live-info layer. The window plays its "in" clip, the toast stays
// for its time, the window plays "out", then the next queued toast comes.
// The layer takes no keys or touches.
#pragma once
#include "engine/core/string.h"
#include "engine/scene/model/render_list.h"
#include "gui/framework/gui.h"
#include "gui/framework/movie.h"
#include "platform/ref_counted.h"

#include <string>
#include <vector>

class cMETROLiveInfoLayer;

class cToastMsgInstance : public PlatformLib::ReferenceCountedObject {
public:
    virtual void Attach() {}
    virtual void OnShown() {}
    // True when the toast is done (a plain toast hides at once).
    virtual bool Update(float dt) { return true; }
    virtual void OnHide() {}
    virtual void OnHidden() {}

    cMETROLiveInfoLayer* layer = nullptr;
};

// One localised text with up to three "%n" arguments.
class cBasicToastMsg : public cToastMsgInstance {
public:
    static constexpr Qd::s32 kMaxArguments = 3;
    static constexpr Qd::s32 kMaxText = 512;

    cBasicToastMsg(Qd::PureString textId, float seconds);
    // A fourth argument is ignored.
    void AddTextArgument(Qd::PureUcs2 value);
    void Attach() override;
    bool Update(float dt) override;

    // The text as attached (tests).
    const std::u16string& Text() const { return m_text; }
    Qd::s32 ArgumentCount() const { return m_argumentCount; }

private:
    cGUIQDMovieNodeOwner m_textNode;
    float m_timeLeft;
    std::string m_textId;
    std::u16string m_arguments[kMaxArguments];
    Qd::s32 m_argumentCount = 0;
    std::u16string m_text;
};

class cMETROLiveInfoLayer : public GUI::cGUILayer {
public:
    enum State : Qd::s32 { Idle = 0, Showing = 1, Shown = 2, Hiding = 3 };

    cMETROLiveInfoLayer();
    ~cMETROLiveInfoLayer() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // The program's live-info layer; null while there is none.
    static cMETROLiveInfoLayer* Instance();

    void SetLandscapeMovie(Qd::String name);
    void SetPortraitMovie(Qd::String name);

    void Shutdown() override;
    void Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources) override;
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override;
    void Update(float dt) override;
    bool IsActive() override { return state != Idle; }
    bool AcceptsInput() override { return false; }
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32 display, Qd::s32 user) override;
    void OnMenuRefresh() override {}

    // Shows the toast now, or queues it and lets the shown one leave.
    void AddToast(cToastMsgInstance* toast);

    cGUIQDMovie* CurrentMovie() const { return m_current.Get(); }
    cToastMsgInstance* CurrentToast() const { return m_toast; }
    Qd::s32 QueueLength() const { return static_cast<Qd::s32>(m_queue.size()); }

    Qd::s32 state = Idle;

private:
    void ShowToastNow(cToastMsgInstance* toast);
    void StartHiding();
    bool ChooseOrientationMovie(Qd::s32 first, Qd::s32 second);
    void BindWindow();
    void PlayClip(const char* name);
    bool ClipPlaying() const;

    Qd::Fp::RenderList m_renderList;
    cGUIQDMovieRef m_landscape;
    cGUIQDMovieRef m_portrait;
    cGUIQDMovieRef m_current;
    cGUIQDMovieNodeOwner m_window;
    cGUIQDMovieNodeOwner m_anim;
    cToastMsgInstance* m_toast = nullptr; // counted
    std::vector<cToastMsgInstance*> m_queue; // counted, first in first out
};

// Hands the toast to the program's live-info layer (counted); nothing
// without one.
void showToast(cToastMsgInstance* toast);
