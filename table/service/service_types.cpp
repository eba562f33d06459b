/*
 * Hands the type getters of the service menu to a registrar in one fixed order, from focus types
 * and menu pages through bookings to settings and presets.
 */
#include "table/service/service_types.h"

#include "logic/core/type_map.h"
#include "table/service/audits.h"
#include "table/service/testers.h"

void glRegisterServiceMenuTypes(GLTypeRegistrar& registrar) {
    // The loop below follows this array, so the place of a new entry decides when its type is
    // registered.
    const GLTypeGetter getters[] = {
        &CaseFOCUS::getType,
        &VersionCheckerNG_Focus::getType,
        &Cast_Focus_VOID::getType,
        &GUIDebugGate::getType,
        &GUIParent::getType,
        &GUIElement::getType,
        &OperatorMenu::getType,
        &GUIEntry::getType,
        &GUIMessage::getType,
        &GUIQuestion::getType,
        &GUIMenu::getType,
        &GUIItemFolder::getType,
        &GUISoundTester::getType,
        &GUIDotmatrixAnimTester::getType,
        &GUIFlasherTester::getType,
        &GUILightTester::getType,
        &GUIFolderElement::getType,
        &Booking::getType,
        &BookingINT::getType,
        &BookingString::getType,
        &BookingTIME::getType,
        &BookingAverage::getType,
        &BookingPercent::getType,
        &BookingInterface_INT::getType,
        &BookingInterface_String::getType,
        &BookingInterface_Time::getType,
        &Setting::getType,
        &FreeSetting::getType,
        &SettingsHandler::getType,
        &PreSetter::getType,
        &ReplicatorFocus::getType,
    };
    // A getter the registrar already holds is passed over, so calling this again adds no
    // duplicates and leaves the earlier order as it was.
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}
