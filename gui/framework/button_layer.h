// The button layer ("ButtonLayer"): a row of up to four shortcut buttons
// (icon and caption each) over the current screen. Its owner gives it a
// button set naming configured button kinds; a press reports the event kind
// and the entry's kind to the set's callback. It animates in and out and
// slides out and back in with the other movie on an orientation change.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "gui/framework/game_layer.h"
#include "gui/framework/movie.h"
#include "gui/framework/texture.h"
#include "gui/framework/touch_handlers.h"

#include <string>

class cBasicGUIComponent;
class cGUIAreaLayoutComponent;

namespace GUI {

class cGUILayoutLinear;
class cGUILayoutObjectInterface;

// What the button layer sets on each of its shortcut buttons: the icon
// (none: no icon), the caption's text id, the gap between icon and caption
// and whether the icon takes touches too. The components' shortcut button
// implements it; the layer makes its buttons by class name.
class cGUIShortcutButtonInterface {
public:
    virtual ~cGUIShortcutButtonInterface() = default;
    virtual void Set(cGUIQDTexture* texture, Qd::PureString captionTextId, float gap, bool touchIcon) = 0;
};

} // namespace GUI

class cButtonLayer : public cTEVGUILayer {
public:
    static constexpr Qd::s32 kKinds = 8;
    static constexpr Qd::s32 kMaxButtons = 4;
    static constexpr Qd::s32 kMaxCaption = 64;
    static constexpr Qd::s32 kAreaId = 128;
    // The registered class of the row's buttons.
    static constexpr const char* kButtonClass = "cGUIShortcutButton";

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

    // One entry of a button set; the caption is a text id.
    struct Entry {
        Qd::u8 kind = 0; // 0 to 7
        Qd::u8 takesTouches = 0;
        Qd::u8 noIcon = 0;
        Qd::u32 captionLength = 0;
        char caption[kMaxCaption] = {};
        bool SameAs(const Entry& o) const;
        Qd::PureString Caption() const;
    };
    using Callback = void (*)(void* target, Qd::s32 eventKind, Qd::s32 buttonKind);
    struct ButtonSet {
        Entry entries[kMaxButtons];
        Qd::s32 count = 0; // at most 4
        void* target = nullptr;
        Callback callback = nullptr;
    };
    struct Kind {
        std::string textureName;
        cGUIQDTexture texture;
        float size = 0.0f;
    };
    // One of the row's buttons, made by Load (null parts: the class is not
    // linked into this program).
    struct Slot {
        cBasicGUIComponent* component = nullptr; // the group's
        GUI::cGUIShortcutButtonInterface* button = nullptr;
        GUI::cGUITouchInputHandler* touch = nullptr;
        GUI::cGUILayoutObjectInterface* layout = nullptr;
    };

    cButtonLayer();
    ~cButtonLayer() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader) override;
    void Shutdown() override;
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet& resources) override;
    void FinishLoad(GUI::cGUIUploadContext* upload) override;
    void Start() override;
    void Update(float dt) override;
    // Also while hidden for an orientation change: the GUI applies the new
    // orientation to its active layers only, and the row comes back then.
    bool IsActive() override { return state != kHidden || orientationHide; }
    bool AcceptsInput() override { return true; }
    bool HandleTouch(const GUI::sGUITouchEvent& event) override;
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    void OrientationChangeBegin() override;
    bool IsReadyForOrientation() override { return !SupportOrientationChange || state == kHidden; }
    void ForceOrientationReady() override;
    void ApplyOrientation(Qd::s32 display, Qd::s32 user) override;
    void SetMenuObject(cTEVMenuObject*) override {}

    // ---- For the owner. The set stays the owner's; areaOwner (with
    // "UseDynamicArea") names the node the row is laid out in.
    void SetButtonSet(const ButtonSet* set, const cGUIQDMovieNodeOwner* areaOwner = nullptr);
    void ClearButtonSet();
    void Show();
    void Hide();
    // The group's event (kind, component id) from button id.
    void ButtonEvent(Qd::s32 kind, Qd::s32 id);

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
    Qd::s32 rebuilds = 0;
    // The movie in use: 0 landscape, 1 portrait, -1 none chosen.
    Qd::s32 currentMovie = -1;

    GUI::cGUIComponentGroup group;
    GUI::cGUITouchHandlerList touchHandlers;
    Slot slots[kMaxButtons];
    cGUIAreaLayoutComponent* areaComponent = nullptr; // the group's
    GUI::cGUILayoutLinear* layout = nullptr;          // the area component's
    // The background's rectangles of the last rebuild (x0, y0, x1, y1).
    float backgroundOuter[4] = {};
    float backgroundInner[4] = {};

    cGUIQDMovie* CurrentMovieObject() const { return current.Get(); }
    const cGUIQDMovieNodeOwner& AnimNode() const { return anim; }
    const cGUIQDMovieNodeOwner& BackgroundNode() const { return background; }

private:
    static void OnGroupEvent(void* target, Qd::s32 kind, Qd::s32 id);
    void MakeComponents();
    void Rebuild();
    void SizeBackground();
    bool MovieActive() const { return current && current->active; }
    bool AnimPlaying() const;
    Qd::s32 Clip(const char* name) const;
    void BindNodes();
    void BindBackgroundObject();
    void BindBorder();
    void RebindComponents();

    cGUIQDMovieRef landscape;
    cGUIQDMovieRef portrait;
    cGUIQDMovieRef current;
    cGUIQDMovieNodeOwner anim;
    cGUIQDMovieNodeOwner background;
    cGUIQDMovieNodeOwner area;
    // The background object's own local matrix (its size is set on it).
    Qd::Matrix_float backgroundLocal;
    Qd::Fp::Space* backgroundObject = nullptr;

public:
    // The background is drawn in nine parts: its own mesh is the centre,
    // stretched over the inner rectangle, and eight children of its object
    // named by these suffixes hold the border, whose corners keep their size
    // however wide the row. A background without them scales as one quad.
    enum BorderPiece { kTopLeft, kTop, kTopRight, kLeft, kRight, kBottomLeft, kBottom, kBottomRight, kBorderPieces };
    static constexpr const char* kBorderSuffix[kBorderPieces] = {"_tl", "_t", "_tr", "_l", "_r", "_bl", "_b", "_br"};
    Qd::Fp::Transformable* BorderPieceObject(Qd::s32 piece) const { return border[piece]; }

private:
    Qd::Fp::Transformable* border[kBorderPieces] = {};
};
