// GLAlarmable: the interface through which a timer tells the objects of its
// callback list that its alarm went off.
#pragma once

class GLTarget;

class GLAlarmable {
public:
    virtual ~GLAlarmable() = default;
    virtual void onAlarm(GLTarget* timer) = 0;
};
