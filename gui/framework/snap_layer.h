// The snapped-window overlay ("SnapLayer"): shown while the window is
// snapped, it plays its movie on its own render list and swallows every
// input until it is hidden again.
#pragma once
#include "engine/scene/model/render_list.h"
#include "gui/framework/gui.h"
#include "gui/framework/movie.h"

class cWIN8SnapLayer : public GUI::cGUILayer {
public:
    static constexpr Qd::s32 kKeyboardHandlerId = 128;

    cWIN8SnapLayer() = default;
    ~cWIN8SnapLayer() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    // "Movie": a new unloaded movie of that name in place of the previous one.
    void SetMovie(Qd::PureString name);

    void Shutdown() override;
    void Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources) override;
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override;
    void Update(float dt) override;
    bool IsActive() override { return movie && movie->active; }
    bool AcceptsInput() override { return true; }
    bool HandleKey(const GUI::sGUIKeyEvent&) override { return true; }
    bool HandleTouch(const GUI::sGUITouchEvent&) override { return true; }
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void OnMenuRefresh() override {}
    // The layer's draw: the screen behind it cleared, then its movie drawn
    // with its render list's camera at the display's aspect ratio.
    void SecondPass() override;
    // Draws of the movie made (tests).
    Qd::s32 draws = 0;

    void Show();
    void Hide();
    // Its keyboard handler consumes every key while it is in the dispatcher.
    bool HandleKeyCode(Qd::s32, bool) { return true; }

    cGUIQDMovie* Movie() const { return movie.Get(); }
    bool keyboardHandlerAdded = false;

private:
    Qd::Fp::RenderList renderList;
    cGUIQDMovieRef movie;
    cGUIQDMovieNodeOwner anim;
};
