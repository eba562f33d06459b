// The help-and-options screen ("OptionsScreen"): how to play, the controls,
// the settings, the credits and the about text; the three texts open the
// one book screen ("BookScreen") with different contents.
#pragma once
#include "game/menus/screen_base.h"

class cMETROMenuButtonComponent;

// What opening a book asks of the book screen's handler (the book screen
// fills it in).
struct cBookRequest {
    Qd::s32 textLayout = 4;
    Qd::PureString imageFolder;
    Qd::PureString keyPrefix;
    Qd::PureString title;
    bool formatWithVersion = false;
};
struct cHelpServices {
    // Opens the book on the handler of "BookScreen"; null: the book screen
    // is shown with what it had.
    void (*openBook)(GUI::cGUIScreenHandler* bookScreen, const cBookRequest& request) = nullptr;
};
cHelpServices& menuHelpServices();
// The game's opener: the book screen takes the request over the GUI's text
// list (a handler that is no book screen is left as it is).
void menuOpenHelpBook(GUI::cGUIScreenHandler* bookScreen, const cBookRequest& request);

class cHelpAndOptionsScreen : public cMETROMenuOwnerScreen {
public:
    enum Button : Qd::s32 { HowToPlay = 64, Settings = 65, ControllerControls = 66, Credits = 68, About = 69, Back = 70 };

    // The entries form a ring of their own: no geometric navigation.
    cHelpAndOptionsScreen() { UseAutoNav = false; }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnEnter(Qd::s32 parameter) override;
    void OnActivated() override;
    void OnLeave(Qd::s32 parameter) override;
    void BindNodes() override {}
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;

    cMETROMenuButtonComponent* ButtonOf(Qd::s32 id);

    // The entry the focus was on when the screen was left (-1: none yet):
    // coming back, the focus is where the player left it.
    Qd::s32 lastFocused = -1;

private:
    void OpenBook(Qd::s32 id);
};
