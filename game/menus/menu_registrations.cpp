/*
 * Gathers the reflection records of the menu and screen classes in one static table and hands it
 * out together with its length. Both public functions go through the same helper, so the table
 * that keeps the classes in the link is the table that callers can list. Filling it calls each
 * listed class's GetStaticClassRTI, and those calls are the references the linker has to satisfy.
 * Nothing here creates an object or reads configuration.
 */
#include "game/menus/menu_registrations.h"

#include "game/menus/controls_screen.h"
#include "game/menus/help_options.h"
#include "game/menus/book_screen.h"
#include "game/menus/guide_screen.h"
#include "game/menus/hotseat_result.h"
#include "game/menus/info_pane.h"
#include "game/menus/info_panes.h"
#include "game/menus/leaderboard_pane.h"
#include "game/menus/leaderboard_data.h"
#include "game/menus/leaderboard_screen.h"
#include "game/menus/collection_screen.h"
#include "game/menus/main_menu.h"
#include "game/menus/menu_object.h"
#include "game/menus/menu_option.h"
#include "game/menus/menu_set_screen.h"
#include "game/menus/multi_panel_screen.h"
#include "game/menus/panel_screen.h"
#include "game/menus/pause_menu.h"
#include "game/menus/result_screen.h"
#include "game/menus/screen_base.h"
#include "game/menus/screen_layer_handler.h"
#include "game/menus/settings_screen.h"
#include "game/menus/skin.h"
#include "game/menus/statistics_screen.h"
#include "game/menus/toast.h"
#include "game/menus/tournament_screen.h"
#include "game/menus/trophy_screen.h"
#include "game/menus/hotseat_screen.h"
#include "game/menus/loading_screen.h"
#include "game/menus/pause_screen.h"
#include "game/menus/table_screen.h"
#include "game/menus/title_screen.h"
#include "engine/config_objects/rti.h"

namespace {

// Answers the table and writes its length to count, whatever count held before. The array is
// static, so the returned pointer stays valid after the call and belongs to this function; callers
// must not free it.
const cClassRTIBase* const* classes(int& count)
{
    // Filled on the first call and reused by later ones. A new class needs its header included
    // above and a line here; a class listed twice would be counted and answered twice. Being
    // listed does not mean that a class can be instantiated: cGUIMenuOptionEventHandler, for one,
    // has a pure virtual OnEvent.
    static const cClassRTIBase* const list[] = {
        cTEVMenuObject::GetStaticClassRTI(),
        cOrientedScreenHandler::GetStaticClassRTI(),
        cDelayedActivationScreen::GetStaticClassRTI(),
        cMETROMenuOwnerScreen::GetStaticClassRTI(),
        cMETROPanelScreen::GetStaticClassRTI(),
        cBookScreen::GetStaticClassRTI(),
        cTableGuideScreen::GetStaticClassRTI(),
        cBookScreenOpenParams::GetStaticClassRTI(),
        cTitleScreen::GetStaticClassRTI(),
        cTableScreen::GetStaticClassRTI(),
        cHotSeatScreen::GetStaticClassRTI(),
        cLoadingScreen::GetStaticClassRTI(),
        cPauseScreen::GetStaticClassRTI(),
        cGUIMenuInterface::GetStaticClassRTI(),
        cGUIMenuOption::GetStaticClassRTI(),
        cGUIMenuButtonBase::GetStaticClassRTI(),
        cGUIMenuButton::GetStaticClassRTI(),
        cGUIMenuChooser::GetStaticClassRTI(),
        cGUIMenuSlider::GetStaticClassRTI(),
        cGUIMenuList::GetStaticClassRTI(),
        cGUIMenuSet::GetStaticClassRTI(),
        cMenuSetScreen::GetStaticClassRTI(),
        cMenuProfileSettings::GetStaticClassRTI(),
        cGUIMenuOptionEventHandler::GetStaticClassRTI(),
        cGUIFunctionMenuOptionEventHandler::GetStaticClassRTI(),
        cSimpleFunctionMenuEventHandler::GetStaticClassRTI(),
        cSimpleChooserMenuEventHandler::GetStaticClassRTI(),
        cSimpleSliderMenuEventHandler::GetStaticClassRTI(),
        cParamOwnerMenuEventHandler::GetStaticClassRTI(),
        cMETROScreenLayerHandler::GetStaticClassRTI(),
        cGUIMainMenuObject::GetStaticClassRTI(),
        cGUIPauseMenuObject::GetStaticClassRTI(),
        cMETROLiveInfoLayer::GetStaticClassRTI(),
        cGUISkinColorChanger::GetStaticClassRTI(),
        cMETROMultiPanelScreen::GetStaticClassRTI(),
        cControlsScreen::GetStaticClassRTI(),
        cKeyboardControlsScreen::GetStaticClassRTI(),
        cHelpAndOptionsScreen::GetStaticClassRTI(),
        cSettingsScreen::GetStaticClassRTI(),
        cStatisticsScreen::GetStaticClassRTI(),
        cHSResultScreen::GetStaticClassRTI(),
        cBasicLeaderboardDataRow::GetStaticClassRTI(),
        cOnlineLBDataRow::GetStaticClassRTI(),
        cTrophyScreen::GetStaticClassRTI(),
        cLBScreen::GetStaticClassRTI(),
        cLBScreenFilterButton::GetStaticClassRTI(),
        cTournamentScreen::GetStaticClassRTI(),
        cGUISkinModelChanger::GetStaticClassRTI(),
        cCollectionScreen::GetStaticClassRTI(),
        cSingleResultScreen::GetStaticClassRTI(),
        cMETROInfoPaneLayer::GetStaticClassRTI(),
        cDescriptionPane::GetStaticClassRTI(),
        cAvatarBasePane::GetStaticClassRTI(),
        cChallengePane::GetStaticClassRTI(),
        cDevezezKingPane::GetStaticClassRTI(),
        cLBPane::GetStaticClassRTI(),
        cLBPaneDefaultRow::GetStaticClassRTI(),
        cPSLBPaneOnlineRow::GetStaticClassRTI(),
        cPSLBPaneLocalRow::GetStaticClassRTI(),
        cMETROLBPaneRow::GetStaticClassRTI(),
        cPanelLinearSwitch::GetStaticClassRTI(),
    };
    // The length follows the list by itself: three entries of 8 bytes give 24 / 8 = 3. This works
    // only where list is still an array; on the returned pointer the same division would measure
    // the pointer, which is why the count travels with it.
    count = static_cast<int>(sizeof(list) / sizeof(list[0]));
    return list;
}

} // namespace

// Calling it again does no harm, as the table is already filled by then and is only looked up.
void menuRegisterClasses()
{
    // Naming every class's record keeps its object file in the link.
    int n = 0;
    // The table and n are dropped here; n exists only because the helper needs somewhere to write
    // the length.
    classes(n);
}

// Needs no earlier menuRegisterClasses, since the first caller of either function fills the table.
const cClassRTIBase* const* menuRegisteredClasses(int& count) { return classes(count); }
