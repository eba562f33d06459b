// Start-ups without a window: a renderer whose window cannot be made, put
// in the app's services for the start-ups that follow.
#pragma once
#include "app/render_gl.h"
#include "app/services.h"

namespace kvtest {

// A renderer whose window cannot be made; counts the attempts.
class NoWindowRenderer : public Qd::GlRenderer {
public:
    bool create(Qd::s32, Qd::s32, Qd::u8) override
    {
        ++attempts;
        return false;
    }
    int attempts = 0;
};

// The app's start-ups from here on use renderer.
inline void useRenderer(Qd::AppRenderer& renderer)
{
    Qd::AppServices s = Qd::appServices();
    s.renderer = &renderer;
    Qd::appSetServices(s);
}

} // namespace kvtest
