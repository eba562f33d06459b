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
            s_base = s_instance;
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
        // object instead of using a freed one. The instance is compared through
        // the base pointer kept at creation: the derived part is already gone.
        if (s_base == this) {
            s_instance = nullptr;
            s_base = nullptr;
        }
        s_created = false;
    }

protected:
    Singleton() = default;

private:
    inline static T* s_instance = nullptr;
    inline static Singleton* s_base = nullptr;
    inline static bool s_created = false;
};

} // namespace PlatformLib
