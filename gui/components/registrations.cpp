/*
 * Holds one table of the component classes and walks it to reach each class's run-time type
 * record. A row pairs the name used in configuration with a flag for whether configuration may
 * create the class and a pointer to the static getter of its record. guiComponentClasses builds
 * the table on first use and hands out the same one afterwards; guiLinkComponentClasses calls
 * every getter in it. A new component class needs both its header included here and a row in the
 * table, or neither function will know of it.
 */
#include "gui/components/registrations.h"

#include "gui/components/auto_nav.h"
#include "gui/components/button.h"
#include "gui/components/button_metro.h"
#include "gui/components/button_set.h"
#include "gui/components/button_simple.h"
#include "gui/components/carousel.h"
#include "gui/components/carousel_wiiu.h"
#include "gui/components/chooser.h"
#include "gui/components/collection_grid.h"
#include "gui/components/collection_layout.h"
#include "gui/components/indicator.h"
#include "gui/components/list_box.h"
#include "gui/components/menu_button.h"
#include "gui/components/nav_component.h"
#include "gui/components/onscreen_plunger.h"
#include "gui/components/ingame_plane_button.h"
#include "gui/components/ingame_stick.h"
#include "gui/components/onscreen_stick.h"
#include "gui/components/page_indicator.h"
#include "gui/components/plane_button.h"
#include "gui/components/progress_text.h"
#include "gui/components/scroll_bar.h"
#include "gui/components/scrollable_text.h"
#include "gui/components/slider.h"
#include "gui/components/text_switch.h"
#include "gui/components/texture_chooser.h"

// The component classes in the order of their registration table, then the
// abstract bases the families share.
const std::vector<sGUIComponentClass>& guiComponentClasses()
{
    // Being local to the function, the table is built at the first call, so code that runs during
    // static initialisation can ask for it too. The rows store the getters' addresses and not
    // their results, so building the table does not depend on any type record having been
    // constructed yet. The name is a plain string that nothing here compares with the class: it
    // has to match the name given to the class's own record, as "cGUIScrollBar" does in
    // scroll_bar.cpp. The flag is false for shared bases such as cGUIChooserBase, which are listed
    // so that their records are reached as well.
    static const std::vector<sGUIComponentClass> classes = {
        {"cGUIListBox", true, &cGUIListBox::GetStaticClassRTI},
        {"cScrollableTextComponent", true, &cScrollableTextComponent::GetStaticClassRTI},
        {"cGUIScrollBar", true, &cGUIScrollBar::GetStaticClassRTI},
        {"cGUIAnimatedScrollBar", true, &cGUIAnimatedScrollBar::GetStaticClassRTI},
        {"cSimpleInGamePlunger", true, &cSimpleInGamePlunger::GetStaticClassRTI},
        {"cInGamePlunger", true, &cInGamePlunger::GetStaticClassRTI},
        {"cInGameProgressText", true, &cInGameProgressText::GetStaticClassRTI},
        {"cInGameSSProgressText", true, &cInGameSSProgressText::GetStaticClassRTI},
        {"cInGameHSProgressText", true, &cInGameHSProgressText::GetStaticClassRTI},
        {"cMETROOnlineStateIndicator", true, &cMETROOnlineStateIndicator::GetStaticClassRTI},
        {"cMETROConnectionIndicatorButton", true, &cMETROConnectionIndicatorButton::GetStaticClassRTI},
        {"cSimpleGUIButtonComponent", true, &cSimpleGUIButtonComponent::GetStaticClassRTI},
        {"cButtonSetButton", true, &cButtonSetButton::GetStaticClassRTI},
        {"cMETROButtonComponent", true, &cMETROButtonComponent::GetStaticClassRTI},
        {"cMETROBackButton", true, &cMETROBackButton::GetStaticClassRTI},
        {"cGUIMultiScreenButton", true, &cGUIMultiScreenButton::GetStaticClassRTI},
        {"cSimpleLabelButton", false, &cSimpleLabelButton::GetStaticClassRTI},
        {"cGUIQDPlaneButton", false, &cGUIQDPlaneButton::GetStaticClassRTI},
        {"cPressableGUIButton", true, &cPressableGUIButton::GetStaticClassRTI},
        {"cGUIChooserBase", false, &cGUIChooserBase::GetStaticClassRTI},
        {"cGUIDefaultChooser", false, &cGUIDefaultChooser::GetStaticClassRTI},
        {"cGUIChooser", true, &cGUIChooser::GetStaticClassRTI},
        {"cMETROChooser", true, &cMETROChooser::GetStaticClassRTI},
        {"cMETROTextSwitch", true, &cMETROTextSwitch::GetStaticClassRTI},
        {"cGUITextureChooser", true, &cGUITextureChooser::GetStaticClassRTI},
        {"cIndicatorInterface", false, &cIndicatorInterface::GetStaticClassRTI},
        {"cIndicatorHandlerComponent", true, &cIndicatorHandlerComponent::GetStaticClassRTI},
        {"cMETROScrollBarComponent", true, &cMETROScrollBarComponent::GetStaticClassRTI},
        {"cCircleIndicatorHandlerComponent", true, &cCircleIndicatorHandlerComponent::GetStaticClassRTI},
        {"cWIIUIndicatorHandlerComponent", true, &cWIIUIndicatorHandlerComponent::GetStaticClassRTI},
        {"cMenuButtonBaseComponent", false, &cMenuButtonBaseComponent::GetStaticClassRTI},
        {"cMenuButtonComponent", true, &cMenuButtonComponent::GetStaticClassRTI},
        {"cMETROMenuButtonComponent", true, &cMETROMenuButtonComponent::GetStaticClassRTI},
        {"cGUIShortcutButton", true, &cGUIShortcutButton::GetStaticClassRTI},
        {"cGUISliderBase", false, &cGUISliderBase::GetStaticClassRTI},
        {"cGUISlider", true, &cGUISlider::GetStaticClassRTI},
        {"cTableCollectionComponent", true, &cTableCollectionComponent::GetStaticClassRTI},
        {"cCollectionIconComponent", true, &cCollectionIconComponent::GetStaticClassRTI},
        {"cCollectionLayoutCreator", true, &cCollectionLayoutCreator::GetStaticClassRTI},
        {"cTableSwitchComponent", true, &cTableSwitchComponent::GetStaticClassRTI},
        {"cWIIUTableSwitchComponent", true, &cWIIUTableSwitchComponent::GetStaticClassRTI},
        {"cTEVAutoNavInterfaceBase", true, &cTEVAutoNavInterfaceBase::GetStaticClassRTI},
        {"cBasicNavComponent", false, &cBasicNavComponent::GetStaticClassRTI},
        {"cGUIButtonComponent", false, &cGUIButtonComponent::GetStaticClassRTI},
        {"cInGamePlungerBase", false, &cInGamePlungerBase::GetStaticClassRTI},
        {"cOnScreenStickBaseComponent", false, &cOnScreenStickBaseComponent::GetStaticClassRTI},
        {"cInGameStickComponent", true, &cInGameStickComponent::GetStaticClassRTI},
        {"cInGamePlaneButton", true, &cInGamePlaneButton::GetStaticClassRTI},
    };
    // The vector lives until the program ends and is const, so callers may keep the reference or
    // pointers to its rows.
    return classes;
}

// The getters named in the table are what tie this code to each component's object file. When the
// library is linked statically, an object file that nothing refers to can be dropped, and its
// global type record with it; a class created only by its name in a configuration would then be
// missing.
int guiLinkComponentClasses()
{
    int n = 0;
    // Each comparison adds 1 for a getter that returns a record and 0 for one that returns null,
    // so the result equals the number of rows as long as every class has its record.
    for (const sGUIComponentClass& c : guiComponentClasses())
        n += c.rti() != nullptr;
    return n;
}
