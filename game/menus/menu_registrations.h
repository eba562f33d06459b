// The menus' and screens' classes registered with the GUI reflection by
// name, so that configuration creates them. The classes register
// themselves at static initialisation; calling this once keeps every one
// of them in the program (a class nothing else names would otherwise be
// left out of the link).
#pragma once

class cClassRTIBase;

void menuRegisterClasses();
// The registered menu and screen classes (tests list them).
const cClassRTIBase* const* menuRegisteredClasses(int& count);
