// Shared by the button layer's suites: a set's entry and a recorder of the
// layer's callback.
#pragma once
#include "gui/framework/button_layer.h"

#include <cstring>
#include <utility>
#include <vector>

namespace buttonlayertest {

inline cButtonLayer::Entry entry(Qd::u8 kind, const char* caption, bool touches = true, bool noIcon = false)
{
    cButtonLayer::Entry e;
    e.kind = kind;
    e.takesTouches = touches;
    e.noIcon = noIcon;
    e.captionLength = static_cast<Qd::u32>(std::strlen(caption));
    std::memcpy(e.caption, caption, e.captionLength);
    return e;
}

struct Pressed {
    std::vector<std::pair<Qd::s32, Qd::s32>> events;
    static void Call(void* target, Qd::s32 kind, Qd::s32 button)
    {
        static_cast<Pressed*>(target)->events.emplace_back(kind, button);
    }
};

} // namespace buttonlayertest
