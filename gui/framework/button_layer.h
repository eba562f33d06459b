// The button layer ("ButtonLayer"): a row of up to four shortcut buttons
// (icon and caption each) over the current screen. Its owner gives it a
// button set naming configured button kinds; a press reports the event kind
// and the entry's kind to the set's callback. It animates in and out and
// slides out and back in with the other movie on an orientation change.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "gui/framework/game_layer.h"
#include "gui/framework/movie.h"

#include <string>

class cButtonLayer : public cTEVGUILayer {
public:
    static constexpr Qd::s32 kKinds = 8;
    static constexpr Qd::s32 kMaxButtons = 4;
    static constexpr Qd::s32 kMaxCaption = 64;

    enum State : Qd::s32 {
        kHidden = 0,
        kShowRequested = 1,
        kAnimatingIn = 2,
        kShown = 3,
        kRebuildRequested = 4,
        kShowWithoutMovie = 5,
        kHideFinishing = 6,
        kAnimatingOut = 7,
    };

    struct Entry {
        Qd::u8 kind = 0; // 0 to 7
        bool takesTouches = false;
        bool noIcon = false;
        Qd::u32 captionLength = 0;
        Qd::u16 caption[kMaxCaption] = {};
        bool SameAs(const Entry& o) const;
    };
    using Callback = void (*)(void* target, Qd::s32 eventKind, Qd::s32 buttonKind);
    struct ButtonSet {
        Entry entries[kMaxButtons];
        Qd::s32 count = 0; // at most 4
        void* target = nullptr;
        Callback callback = nullptr;
    };
    struct Kind {
        std::string texture;
        float size = 0.0f;
    };
    // What one shortcut button shows after a rebuild.
    struct Shown {
        bool active = false;
        bool touchHandler = false;
        std::string texture;
        Entry entry;
        float size = 0.0f;
    };

    cButtonLayer();
    ~cButtonLayer() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader) override;
    void Shutdown() override;
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet& resources) override;
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override;
    void Update(float dt) override;
    bool IsActive() override { return state != kHidden; }
    bool AcceptsInput() override { return true; }
    void OrientationChangeBegin() override;
    bool IsReadyForOrientation() override { return !SupportOrientationChange || state == kHidden; }
    void ForceOrientationReady() override;
    void ApplyOrientation(Qd::s32 display, Qd::s32 user) override;
    void SetMenuObject(cTEVMenuObject*) override {}

    // ---- For the owner.
    void SetButtonSet(const ButtonSet* set);
    void ClearButtonSet();
    void Show();
    void Hide();
    // The group's event (kind, component id) from button id.
    void ButtonEvent(Qd::s32 kind, Qd::s32 id);
    // Whether an orientation change is pending (the GUI's; tests set it).
    bool orientationPending = false;

    // ---- Configuration.
    bool SupportOrientationChange = false;
    bool UseDynamicArea = false;
    Qd::s8 Padding = 15;
    Qd::String LandscapeMovie;
    Qd::String PortraitMovie;
    Qd::String Movie;
    Kind kinds[kKinds];

    // ---- State.
    Qd::s32 state = kHidden;
    Qd::s32 displayTurns = 0;
    Qd::s32 userTurns = 0;
    bool orientationHide = false;
    const ButtonSet* set = nullptr;
    Entry shownEntries[kMaxButtons];
    Qd::s32 shownCount = 0;
    Shown buttons[kMaxButtons];
    Qd::s32 rebuilds = 0;
    bool groupActive = false;
    // The movie in use: 0 landscape, 1 portrait, -1 none chosen.
    Qd::s32 currentMovie = -1;

private:
    void Rebuild();
    bool MovieActive() const { return current && current->active; }
    bool AnimPlaying() const;
    void PlayClip(const char* name);
    void BindNodes();

    cGUIQDMovieRef landscape;
    cGUIQDMovieRef portrait;
    cGUIQDMovieRef current;
    cGUIQDMovieNodeOwner anim;
    cGUIQDMovieNodeOwner background;
    cGUIQDMovieNodeOwner area;
};
