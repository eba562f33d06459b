// Lazily created global instances. No lock: singletons are created and
// destroyed on the main thread.
#pragma once

namespace PlatformLib {

template <class T>
class Singleton {
public:
    static T* Instance()
    {
        if (!s_instance) {
            s_instance = new T();
            s_created = true;
        }
        return s_instance;
    }
    // The instance, or null when none exists; never creates one.
    static T* Existing() { return s_instance; }
    static bool Created() { return s_created; }
    static void DestroyInstance() { delete s_instance; }

    virtual ~Singleton()
    {
        // The pointer is cleared as well, so a late Instance() makes a new
        // object instead of using a freed one.
        if (s_instance == static_cast<T*>(this))
            s_instance = nullptr;
        s_created = false;
    }

protected:
    Singleton() = default;

private:
    inline static T* s_instance = nullptr;
    inline static bool s_created = false;
};

} // namespace PlatformLib
