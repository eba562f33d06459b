// Which signal values a receiving function may be handed. Scalars (void,
// bool, int, Qd::s64, float) pass to each other: the receiver reads the
// emitted bytes as its own type, from a zeroed slot when it reads more bytes
// than were emitted. Texts, contacts and object references only pass to the
// same kind; an object reference passes to a function of its class or a base
// class. Any value passes to a function that takes "void".
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_string.h"

// True when the value can be handed; widenFrom receives the emitted width
// when the receiver reads a wider scalar, else -1.
bool glValueHandoff(const GLStr& signalType, const GLStr& functionType, Qd::s8& widenFrom);
