// Pausers: owner relations that do not come from shared resources. While the
// owner "Game" runs, the owners named under "Pause" are paused; they continue
// when it stops or pauses. The relation is made once, at start.
#pragma once
#include "logic/blocks/resource_owner.h"

class Pauser : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    GLResourceOwnerBase* Game = nullptr;
    GLResourceOwnerBase* Pause = nullptr;
    void onStart() override;
};

class PauserX : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr int SlotCount = 16;
    GLResourceOwnerBase* Game = nullptr;
    GLResourceOwnerBase* Pause[SlotCount] = {};
    // Links the slots up to the instance size, at most all sixteen.
    void onStart() override;
};
