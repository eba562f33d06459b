// The table screen: the menu of the table picked in the collection (single
// play, hot seat, the table's leaderboards and achievements), laid out on
// five menu buttons at the backdrop's "dummy_menuitem" placements and laid
// out again when the catalogue changes while it is shown.
#pragma once
#include "game/menus/screen_base.h"
#include "gui/framework/movie.h"
#include "gui/framework/texture.h"

class cMETROMenuButtonComponent;

// The online flag, else the go-online prompt's answer (the prompt is up
// when it answers false).
bool menuOnlineOrAsk(cDelayedActivationScreen* screen);
// The controller takes part in navigation and, when nothing has the focus,
// focuses its default node.
void menuFocusDefault(GUI::cGUINavigationController& navigation);
// The touch handlers of the screen's components join its layer's list, so
// that pointer presses reach them.
void menuCollectTouchHandlers(cDelayedActivationScreen* screen);

class cTableScreen : public cDelayedActivationScreen {
public:
    static constexpr Qd::s32 kButtons = 5;
    enum Action : Qd::u16 { ActionSingle = 0, ActionHotSeat = 1, ActionLeaderboards = 2, ActionAchievements = 3, ActionSplitScreen = 4 };
    struct Entry {
        Qd::u16 action = 0;
        Qd::u16 icon = 0;
        tFixedText<kMaxText> caption;
    };

    cTableScreen();
    ~cTableScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnEnter(Qd::s32 parameter) override;
    void OnActivated() override;
    void UpdateActive(float dt) override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;
    void BindNodes() override {}
    // The catalogue's change notification.
    void OnCatalogueChanged();
    // 0 when the catalogue holds the table, else -1.
    Qd::s32 EvaluateMenu() const;
    void Layout();
    void Perform(Qd::u16 action);
    // The table's preview picture ("meta/preview.qdt" of an installed
    // table) on the plate's "Root.Preview" plane, else the plane's default.
    void ShowPreview();

    Qd::s32 tableId = -1;
    Qd::s32 menuState = -1;
    bool relayoutPending = false;
    cMETROMenuButtonComponent* buttons[kButtons] = {};
    cGUIQDTexture icons[kButtons];
    Entry entries[kButtons];
    Qd::s32 entryCount = 0;
    Qd::s32 iconCount = 0;
    cGUIQDMovieNodeOwner preview;
    cGUIQDMovieNodeOwner name; // "Root.TableName", above the preview
    cGUIQDTexture previewPicture;
    bool previewBound = false;
};
