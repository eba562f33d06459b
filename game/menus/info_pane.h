// The info-pane layer: a row of small panes beside the table collection and
// over the paused table (description, leaderboard extract, challenge, the
// friends' king). The layer waits for the screen layer's info-pane spot,
// opens with its "in" clip, tells the panes the focused table every step,
// routes keys and touches to them and closes with "out". Each pane is a
// screen handler that sits collapsed as an icon and opens its content when
// it gets the navigation focus; only one pane's opening animation runs at
// a time. Main thread only.
#pragma once
#include "engine/scene/model/render_list.h"
#include "game/menus/screen_base.h"
#include "gui/components/auto_nav.h"
#include "gui/components/nav_component.h"
#include "gui/framework/game_layer.h"
#include "gui/framework/keyboard_handlers.h"

#include <vector>

class cMETROInfoPaneLayer;

// Node helpers the panes share: show or hide a bound node, and set a plane's
// "alpha" parameter.
void paneShowIf(cGUIQDMovieNodeOwner& o, bool shown);
void paneSetPlaneAlpha(const cGUIQDMovieNodeOwner& o, float a);

class cMETROInfoPane : public cOrientedScreenHandler, public cGUITouchOwner {
public:
    enum AnimState : Qd::s32 { Idle = 0, WaitingToOpen = 1, Opening = 2, Growing = 3, Shrinking = 4, Closing = 5 };
    static constexpr float kAlphaStep = 0.1f;

    class cNavNode : public GUI::cGUINavigationNode {
    public:
        explicit cNavNode(cMETROInfoPane* pane) : pane(pane) {}
        bool IsFocusable() override { return pane->screen && pane->screen->IsActivePhase(); }
        bool IsFocused() override { return pane->focused != 0; }
        bool HandleKey(const GUI::sGUIKeyEvent& event) override { return pane->HandlePaneKey(event); }
        void OnFocusGained() override;
        void OnFocusLost() override;
        cMETROInfoPane* pane;
    };

    cMETROInfoPane();
    ~cMETROInfoPane() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // The pane family's register step: parents, the touch and auto-navigation
    // interfaces.
    static void RegisterPaneRTI(tClassRTI& rti);

    // Screen-handler operations.
    void OnEnter(Qd::s32 parameter) override;
    void OnActivated() override { OnEntered(); }
    void UpdateActive(float dt) override { UpdateOpen(); }
    void OnLeave(Qd::s32 parameter) override { OnLeft(); }
    bool UpdateLeave(float dt) override;
    void BindNodes() override;

    // Pane operations.
    // Each time the layer sets the pane up: the nodes bound, no table.
    virtual void OnSetup();
    // The pane's screen is active (its movie shows): the state applied.
    virtual void OnEntered() { ApplyOpenState(); }
    // The pane's screen leaves: closed at once.
    virtual void OnLeft();
    // Every step from the layer's open request until it has closed.
    virtual void UpdateForTable(bool online, Qd::s32 tableId, Qd::s32 tableIndex) {}
    // The content finished opening (shown) or closing (hidden).
    virtual void OnOpened();
    virtual void OnClosed();
    // The content's fade, 0 to 1.
    virtual void SetContentAlpha(float alpha) {}
    virtual bool HandlePaneKey(const GUI::sGUIKeyEvent& event) { return false; }
    virtual void OnFocusGained();
    virtual void OnFocusLost();

    void Open();
    void Close();
    // The open or closed state at once (the animation at its end).
    void ApplyOpenState();
    void UpdateOpen();
    bool IsOpen() const { return open != 0; }
    bool IsScreenActive() const { return screen && screen->IsActivePhase(); }
    bool IsMovieActive() const;

    // cGUITouchOwner: a tap on the icon selects the pane.
    bool TouchLive() const override { return animState == Idle && screen && screen->IsActivePhase(); }
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;
    void CollectTouchHandlers(GUI::cGUITouchHandlerList& list) override;
    cBasicGUIComponent* TouchComponent() override { return nullptr; }
    GUI::cGUINavigationNode* NavigationNode() override { return &navNode; }
    // The pane's touch handlers (its icon and what its subclass adds).
    virtual void AddTouchHandlers(GUI::cGUITouchHandlerList& list) { list.push_back(&touchNode); }

    // Auto-navigation member: the icon area.
    GUI::cGUINavigationNode* AutoNavNode() { return &navNode; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle();

    cMETROInfoPaneLayer* layer = nullptr;
    Qd::u8 open = 0;
    Qd::u8 focused = 0;
    cGUIQDMovieNodeOwner focusAnim;
    cGUIQDMovieNodeOwner iconArea;
    cGUIQDMovieNodeOwner selection;
    cGUIQDMovieNodeOwner content;
    float progress = 0.0f;
    Qd::s32 animState = Idle;
    Qd::s32 tableIndex = -1;
    tBasicTouchNode<cMETROInfoPane> touchNode{this};
    tTEVAutoNavInterface<cMETROInfoPane> autoNav{this};
    cNavNode navNode{this};
    // The pane's own touch handlers (rows, scroll areas), besides the icon.
    GUI::cGUITouchHandlerList touchHandlers;
    // The pane's own navigation inside its content (the list box).
    GUI::cGUINavigationController navigation;

protected:
    void PlayFocusClip(Qd::s32 to, Qd::s32 from);
    bool FocusClipPlaying() const;
};

class cMETROInfoPaneLayer : public cTEVGUILayer {
public:
    enum State : Qd::s32 { Closed = 0, OpenRequested = 1, Opening = 2, IsOpenState = 3, Closing = 4 };
    static constexpr Qd::s32 kMaxPanes = 16;

    struct KeyboardOwner {
        cMETROInfoPaneLayer* layer = nullptr;
        bool HandleKey(const GUI::sGUIKeyEvent& e) { return layer && layer->HandleFocusKey(e); }
        void OnFocusGained();
        void OnFocusLost();
    };

    cMETROInfoPaneLayer();
    ~cMETROInfoPaneLayer() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // The started layer of the running menu; null while there is none.
    static cMETROInfoPaneLayer* Instance();

    void SetLandscapeMovie(Qd::String name);
    void SetPortraitMovie(Qd::String name);
    void SetMovie(Qd::String name);

    // "Screens": the panes, each { Handler = class or object, Movie = file }.
    void ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader) override;
    bool AddScreenFromConfig(const Qd::ConfigValue& value, cGUIConfigReader& reader);
    // Takes ownership of the handler.
    void CreatePaneScreen(cMETROInfoPane* handler, Qd::PureString movie);

    void SetMenuObject(cTEVMenuObject* menu) override;
    void Shutdown() override;
    void Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources) override;
    void FinishLoad(GUI::cGUIUploadContext* upload) override;
    void Start() override;
    void Update(float dt) override;
    void PreRender() override;
    bool IsActive() override { return state != Closed; }
    bool AcceptsInput() override { return true; }
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool HandleTouch(const GUI::sGUITouchEvent& event) override;
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    // The handlers that take touches now: every pane's icon, an open pane's content.
    void LiveTouchHandlers(GUI::cGUITouchHandlerList& list) const;
    void OrientationChangeBegin() override { Reopen(); }
    bool IsReadyForOrientation() override { return IsOpenRequested(); }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void OnMenuRefresh() override {}

    bool IsOpen() const { return state != Closed; }
    bool IsOpenRequested() const { return state == OpenRequested; }
    void RequestOpen();
    void RequestClose();
    void CloseNow();
    void Reopen();
    // The keyboard handler's key function.
    bool HandleFocusKey(const GUI::sGUIKeyEvent& event);

    // Makes the pane the selected one (the previous one closes).
    void SelectPane(cMETROInfoPane* pane);
    cMETROInfoPane* PaneAt(Qd::s32 index) const;
    Qd::s32 PaneCount() const { return static_cast<Qd::s32>(panes.size()); }
    cGUIQDMovie* CurrentMovie() const { return current.Get(); }
    // Where the pane movies load (the GUI scene's list, else the layer's own).
    Qd::Fp::RenderList* RenderList();

    std::vector<GUI::cGUIScreen*> panes; // owned
    Qd::s32 state = Closed;
    Qd::u8 reopen = 0;
    cMETROInfoPane* selected = nullptr;
    Qd::s32 scratch = 0;
    cGUIResourceSet* resources = nullptr;
    bool SupportOrientationChange = false;
    GUI::cGUIOrientation orientation;
    cGUIQDMovieRef single;
    cGUIQDMovieRef landscape;
    cGUIQDMovieRef portrait;
    cGUIQDMovieRef current;
    Qd::s32 tableId = -1;
    Qd::s32 tableIndex = -1;
    GUI::cGUITouchHandlerList touchHandlers;
    GUI::cGUINavigationController navigation;
    KeyboardOwner keyboardOwner;
    GUI::tGUIFocusableKeyboardEventHandler<KeyboardOwner> keyboard;
    // The one pane whose opening animation may run.
    cMETROInfoPane* animatingPane = nullptr;
    cGUIQDMovieNodeOwner anim;

private:
    // The live handlers of the touch or drag being dispatched, kept with their
    // capacity (the pointer's hover reaches the layer every frame); a nested
    // dispatch takes a list of its own.
    GUI::cGUITouchHandlerList liveTouch;
    bool liveTouchInUse = false;
    template <class Dispatch> auto WithLiveTouchHandlers(Dispatch dispatch);

    void OpenNow();
    void UpdateTable();
    bool ChooseOrientationMovie();
    bool AnimPlaying() const;
    void PlayAnim(const char* name);
    void ReleaseSpotClaim();
    // The screen layer whose info-pane spot this layer takes.
    GUI::cGUIScreenCollection* ScreensLayer() const;
    GUI::cGUIFocusableKeyboardEventDispatcher* Dispatcher() const;
    static GUI::cGUINavigationNode* FindNeighbourPane(void* target, GUI::cGUINavigationNode* node, float dx, float dy);

    // The screen layer whose info-pane spot this layer holds (null: none).
    GUI::cGUIScreenCollection* claimed = nullptr;
    Qd::Fp::RenderList m_ownList;
    cTEVMenuObject* m_menu = nullptr;
};

// The online flag the panes get: the player is signed in and not
// online-restricted.
bool infoPaneOnlineFlag();
// The catalogue index of a table id (-1 when not listed).
Qd::s32 infoPaneCatalogueIndex(Qd::s32 tableId);
// The text of an id with up to three "%n" arguments.
std::u16string infoPaneFormat(const char* textId, const std::u16string* args, Qd::s32 count);
