// Where the operator menu puts the table's dot-matrix display on screen:
// the play table's size (0 off .. 3 large) and position (-1 centre, 0 top
// left .. 4 bottom right), the setting the dot-matrix handler also writes.
#pragma once
#include "engine/core/types.h"

class GLPlayTable;

class OperatorMenuDisplayPlacement {
public:
    virtual ~OperatorMenuDisplayPlacement() = default;
    virtual void setDisplaySize(Qd::s32 size) = 0;
    virtual void setDisplayPosition(Qd::s32 position) = 0;
};

// The placement over a play table's own display fields.
class PlayTableDisplayPlacement : public OperatorMenuDisplayPlacement {
public:
    explicit PlayTableDisplayPlacement(GLPlayTable& play) : play_(play) {}
    void setDisplaySize(Qd::s32 size) override;
    void setDisplayPosition(Qd::s32 position) override;

private:
    GLPlayTable& play_;
};
