// The contact report of the elements that read their body's recorded
// contacts: once per ball, that ball's contact of the largest normal velocity
// (a later one replaces a kept one only when strictly greater), in order of
// first appearance, for at most MaxBalls balls. Nothing is allocated.
#pragma once
#include "engine/core/array.h"
#include "physics/contact.h"

class GLTarget;

constexpr Qd::s32 GLContactReportMaxBalls = 128;

// Emits `signal` of `emitter` with each pick's address in the list.
void glEmitContactPerBall(const GLTarget* emitter, Qd::s32 signal, const Qd::DynamicArray<Physics::Contact>& contacts);
