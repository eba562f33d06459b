#include "gui/components/registrations.h"

#include "gui/components/auto_nav.h"
#include "gui/components/button.h"
#include "gui/components/carousel.h"
#include "gui/components/collection_grid.h"
#include "gui/components/collection_layout.h"
#include "gui/components/onscreen_plunger.h"
#include "gui/components/onscreen_stick.h"

const std::vector<sGUIComponentClass>& guiComponentClasses()
{
    static const std::vector<sGUIComponentClass> classes = {
        {"cBasicNavComponent", false, &cBasicNavComponent::GetStaticClassRTI},
        {"cGUIButtonComponent", false, &cGUIButtonComponent::GetStaticClassRTI},
        {"cInGamePlungerBase", false, &cInGamePlungerBase::GetStaticClassRTI},
        {"cSimpleInGamePlunger", true, &cSimpleInGamePlunger::GetStaticClassRTI},
        {"cInGamePlunger", true, &cInGamePlunger::GetStaticClassRTI},
        {"cOnScreenStickBaseComponent", false, &cOnScreenStickBaseComponent::GetStaticClassRTI},
        {"cTableCollectionComponent", true, &cTableCollectionComponent::GetStaticClassRTI},
        {"cCollectionIconComponent", true, &cCollectionIconComponent::GetStaticClassRTI},
        {"cCollectionLayoutCreator", true, &cCollectionLayoutCreator::GetStaticClassRTI},
        {"cTEVAutoNavInterfaceBase", true, &cTEVAutoNavInterfaceBase::GetStaticClassRTI},
        {"cTableSwitchComponent", true, &cTableSwitchComponent::GetStaticClassRTI},
    };
    return classes;
}

int guiLinkComponentClasses()
{
    int n = 0;
    for (const sGUIComponentClass& c : guiComponentClasses())
        n += c.rti() != nullptr;
    return n;
}
