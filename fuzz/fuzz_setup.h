// The scene type set-up of the targets that read scene records: the
// target's libraries attach their creators, then the scene types are
// registered and their tree built, once per process before the first input.
#pragma once
#include "engine/scene/scene_startup.h"

// attach (none for null) runs on the first call only, as does the start.
inline void fuzzStartSceneTypes(void (*attach)() = nullptr)
{
    static const bool started = [attach] {
        if (attach != nullptr)
            attach();
        Qd::qdSceneEngineStart();
        return true;
    }();
    (void)started;
}
