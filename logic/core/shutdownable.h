// Base of the logic runtime's singletons and allocators: every live instance
// sits in one program-wide list; each owner calls shutdown() itself.
#pragma once

class Shutdownable {
public:
    Shutdownable();
    virtual ~Shutdownable();
    // Releases the memory the object holds; the object stays usable.
    virtual void shutdown() = 0;

    Shutdownable(const Shutdownable&) = delete;
    Shutdownable& operator=(const Shutdownable&) = delete;

    // Number of live instances (for tests and the memory report).
    static int liveCount();
    static bool isListed(const Shutdownable* object);
};

