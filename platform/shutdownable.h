// Objects told to shut down when the platform stops, in registration order.
#pragma once

namespace PlatformLib {

class Shutdownable {
public:
    Shutdownable();
    virtual ~Shutdownable();
    Shutdownable(const Shutdownable&) = delete;
    Shutdownable& operator=(const Shutdownable&) = delete;

    virtual void Shutdown() {}

    // Shutdown() of every object registered when the pass starts, once each,
    // in registration order (objects may unregister themselves meanwhile);
    // then the list is emptied.
    static void ShutdownAll();
    static int RegisteredCount();
};

} // namespace PlatformLib
