// The component classes configuration files may name, as this library
// registers them: each class's registered name and whether configuration
// can create it. Their class-RTIs live beside each class; a program that
// creates components only by name calls guiLinkComponentClasses so that
// the linker keeps every one of them.
#pragma once
#include <vector>

class cClassRTIBase;

struct sGUIComponentClass {
    const char* name;
    bool creatable;
    cClassRTIBase* (*rti)();
};

const std::vector<sGUIComponentClass>& guiComponentClasses();
// Touches every class-RTI above; returns how many there are.
int guiLinkComponentClasses();
