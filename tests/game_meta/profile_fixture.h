// A fresh profile over stores a test holds, with the platform's processes
// pumped until a condition holds.
#pragma once
#include "tests/support/wait_for.h"
#include "game/meta/user_profile.h"
#include "platform/platform.h"
#include "tests/platform/memory_remote_files.h"

#include <chrono>
#include <functional>
#include <thread>

// Runs the user profile over two in-memory stores and detaches it again at the end. ProfileFixture
// registers the sections before it configures the profile, and shares its pending-save counter
// with it. pumpProfile steps the processes and the profile in turn, which is how saveAndWait and
// the destructor wait for that counter to reach 0.
inline PlatformLib::BlobKey testProfileKey()
{
    PlatformLib::BlobKey k;
    for (int i = 0; i < 16; ++i)
        k.bytes[i] = static_cast<Qd::u8>(0x30 + i * 5);
    return k;
}

inline void pumpProfile(const std::function<bool()>& done, float dt = 0.0f)
{
    kvtest::stepUntil(done, [&] {
        PlatformLib::PPlatform::Instance()->GetProcessManager().Update();
        userProfileUpdate(dt);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
}

struct ProfileFixture {
    MemoryRemoteFiles cloud;
    MemoryRemoteFiles local;
    Qd::s32 pendingSaves = 0;
    static constexpr Qd::u64 kUser = 0x0110000100000777ull;

    PlatformLib::ProfileStorage storage(bool withLocal = true)
    {
        PlatformLib::ProfileStorage s;
        s.cloud = &cloud;
        // A null local store stands for a profile that has only the cloud.
        s.local = withLocal ? &local : nullptr;
        s.key = testProfileKey();
        s.hasUser = true;
        s.userId = kUser;
        return s;
    }
    explicit ProfileFixture(bool withLocal = true) { reset(storage(withLocal)); }
    void reset(const PlatformLib::ProfileStorage& s)
    {
        userProfileRegisterSections();
        UserProfileConfig c;
        c.storage = s;
        c.pendingSaves = &pendingSaves;
        userProfileConfigure(c);
    }
    // The saves must finish first, because they use the stores and the counter that go away with
    // this object; the empty configuration then lets go of them.
    ~ProfileFixture()
    {
        pumpProfile([&] { return pendingSaves == 0; });
        userProfileConfigure(UserProfileConfig{});
        userProfileRegisterSections();
    }
    // Saves now and waits until the save was reaped.
    void saveAndWait()
    {
        userProfileSave();
        pumpProfile([&] { return pendingSaves == 0; });
    }
};
