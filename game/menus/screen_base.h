// The game's menu screens: the oriented screen (a landscape and a portrait
// movie, one picked at each entry), the handler base that rebinds its
// components when the movie changes, and the delayed-activation base of
// nearly every menu screen: it waits for the layer's menu and info-pane
// spots, sets the title and the back button, joins the layer's keyboard
// focus ring, wires geometric navigation and counts shown screens.
#pragma once
#include "gui/framework/keyboard_handlers.h"
#include "gui/framework/navigation.h"
#include "gui/framework/screen.h"

#include <string>

class cTEVScreenLayer;
class cMETROScreenLayerHandler;
class cGUIMsgBoxProcess;

// A fixed text of at most N characters (longer configured texts are cut
// and logged).
template <Qd::s32 N> struct tFixedText {
    Qd::s32 length = 0;
    char text[N] = {};
    void Set(Qd::PureString s);
    Qd::PureString View() const { return Qd::PureString(text, length); }
    bool Empty() const { return length == 0; }
};
// False (logged with what) when the text was cut to fit.
bool menuCopyFixedText(char* out, Qd::s32 capacity, Qd::s32& length, Qd::PureString in, const char* what);
template <Qd::s32 N> void tFixedText<N>::Set(Qd::PureString s) { menuCopyFixedText(text, N, length, s, "text"); }

// What the screens use of the menus around them. Each hook may be empty:
// an empty one does nothing (or answers no).
struct cMenuScreenServices {
    // Told of every GUI sound-set entry a screen plays (tests listen).
    void (*soundPlayed)(Qd::s32 entry) = nullptr;
    // The "METROInfoPane" layer: hide it (animated unless it is only waiting
    // to show), and show it again at once from its waiting state.
    void (*hideInfoPane)() = nullptr;
    void (*reshowInfoPane)() = nullptr;
    // The current table's title: false when the table is not in the catalogue.
    bool (*tableTitle)(Qd::s32 tableId, Qd::Ucs2& out) = nullptr;
    // The current table id (-1 none).
    Qd::s32 (*currentTableId)() = nullptr;
    // Counts one shown screen of that name.
    void (*countShown)(const char* name) = nullptr;
};
cMenuScreenServices& menuScreenServices();
// The game's current table (the GUI skin's) and its catalogue name as the
// screens' current table and title.
void menuUseCatalogueTables();
// Plays a GUI sound-set entry (cGUISoundSet's entries).
void menuPlaySound(Qd::s32 entry);

class cOrientedScreen : public GUI::cGUIScreen {
public:
    // Takes ownership of the handler; both movies are loaded by Load.
    cOrientedScreen(Qd::PureString name, GUI::cGUIScreenHandler* handler, Qd::PureString landscapeMovie,
                    Qd::PureString portraitMovie, cTEVScreenLayer* layer);
    ~cOrientedScreen() override;

    void Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources, GUI::cGUISceneContext* scene) override;
    void Start() override;
    void Enter(Qd::s32 parameter) override;
    void Update(float dt) override;
    void Stop() override;

    cGUIQDMovie* LandscapeMovie() const { return landscapeMovie.Get(); }
    cGUIQDMovie* PortraitMovie() const { return portraitMovie.Get(); }
    bool IsEntered() const { return entered != 0; }

    cGUIQDMovieRef landscapeMovie;
    cGUIQDMovieRef portraitMovie;
    cTEVScreenLayer* layer = nullptr;
    Qd::u8 entered = 0;

private:
    void Choose(cGUIQDMovie* chosen);
};

class cOrientedScreenHandler : public GUI::cGUIScreenHandler {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // Binds the handler's nodes again, then every component bound to a movie
    // is rebound to the screen's current movie.
    virtual void OnOrientationChanged(Qd::s32 orientation);
    virtual void BindNodes() {}
    virtual GUI::cGUIOrientation GetOrientation();
    // The screen's current movie (null before it is loaded).
    cGUIQDMovie* CurrentMovie() const;
};

class cDelayedActivationScreen : public cOrientedScreenHandler {
public:
    static constexpr Qd::s32 kMaxText = 64;
    static constexpr Qd::s32 kMaxKeyHints = 4;
    static constexpr Qd::s32 kResumeParameter = 255;

    struct KeyHint {
        Qd::u8 key = 0;
        Qd::u8 flag = 0;
        Qd::u8 zero = 0;
        tFixedText<kMaxText> textId;
    };

    cDelayedActivationScreen();
    ~cDelayedActivationScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // The properties of this class, run by every subclass's register step
    // after it has added its parents.
    static void RegisterProperties(class tClassRTI& rti);

    // Framework operations: set-up, entering (the delayed activation),
    // leaving and input.
    void Start() override;
    void OnEnter(Qd::s32 parameter) override;
    bool IsReadyToEnter(float dt) override;
    void OnLeave(Qd::s32 parameter) override;
    void OnStop() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool CoversBackdrop() const override { return CoversBackdropFlag; }

    virtual void HideButtonLayer(bool hideBackButton);
    virtual void Refresh() {}
    virtual void GoBack();
    // A keyboard code of the layer's dispatcher, as a GUI key into the
    // screen collection; false for codes it does not translate.
    virtual bool HandleKeyboardKey(const GUI::sGUIKeyEvent& key);
    virtual void OnKeyboardFocusGained() {}
    virtual void OnKeyboardFocusLost() {}
    virtual void HandleCommand(Qd::s32 released, Qd::s32 command);

    // Null when more than 4 hints were added (logged).
    KeyHint* AddKeyHint(Qd::u8 key, Qd::PureString textId, Qd::u8 flag);
    void ShowBackButton();
    void HideBackButton();
    // Leaves the running table for the main menu, asking
    // "REALLYWANTEXITTOMAINMENU" outside single play unless skipPrompt.
    static void AskExitToMainMenu(cDelayedActivationScreen* screen, bool skipPrompt);
    // Starts the main menu through the loading screen; also the "CONTINUE"
    // button's callback.
    static void GoToMainMenu(cDelayedActivationScreen* screen, cGUIMsgBoxProcess* box);
    // The layer handler of the owning layer, when it is the menus' one.
    cMETROScreenLayerHandler* LayerHandler() const;

    // The keyboard handler's owner view: forwarded to HandleKeyboardKey and
    // the focus operations.
    struct KeyboardOwner {
        cDelayedActivationScreen* screen = nullptr;
        bool HandleKey(const GUI::sGUIKeyEvent& e) { return screen && screen->HandleKeyboardKey(e); }
        void OnFocusGained()
        {
            if (screen)
                screen->OnKeyboardFocusGained();
        }
        void OnFocusLost()
        {
            if (screen)
                screen->OnKeyboardFocusLost();
        }
    };

    void SetTitleKey(Qd::PureString key) { titleKey.Set(key); }
    void SetParentNode(Qd::PureString path) { parentNode.Set(path); }

    Qd::s32 MenuID = 0;
    Qd::s32 SubMenuID = 0;
    Qd::String Name;
    bool LockMenuSpot = true;
    bool LockInfoPaneSpot = false;
    bool TableNameToTitle = false;
    bool UseBackButton = true;
    bool UseAutoNav = true;
    bool UseDefaultKeyboardBehaviour = true;
    bool CoversBackdropFlag = false;
    bool holdsMenuSpot = false;
    bool holdsInfoPaneSpot = false;
    Qd::s32 enterParameter = 0;
    KeyHint keyHints[kMaxKeyHints];
    Qd::s32 keyHintCount = 0;
    tFixedText<kMaxText> titleKey;
    tFixedText<kMaxText> parentNode;
    KeyboardOwner keyboardOwner;
    GUI::tGUIFocusableKeyboardEventHandler<KeyboardOwner> keyboard;

    GUI::cGUINavigationController navigation;

protected:
    // The neighbour search of the navigation controller over the members of
    // the group's auto-navigation components (found through their class
    // registrations).
    static GUI::cGUINavigationNode* FindNeighbour(void* target, GUI::cGUINavigationNode* focused, float dx, float dy);

private:
    static void ForwardEvent(void* target, Qd::s32 kind, Qd::s32 id);
    bool m_installedForward = false;
};

// The base of screens that own a menu (help and options, keyboard controls):
// leaving ends when the group is no longer busy.
class cMETROMenuOwnerScreen : public cDelayedActivationScreen {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    bool UpdateLeave(float dt) override;
};
