// GLAlarmable: the part of an object that a timer calls when its alarm goes
// off (every object of the timer's Callbacks list that carries it).
#pragma once
#include "logic/blocks/resource_id.h"

class GLAlarmable : public Interface<GLAlarmable> {
public:
    // Every implementer overrides it; the timer passes itself.
    virtual void onAlarm(GLTarget* timer) = 0;
};
