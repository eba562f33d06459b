// One process at a time on a folder: an exclusive lock on a lock file inside
// it, held while the object lives. The lock belongs to the open file, so it
// goes with the process however it ends (a killed process never leaves the
// folder locked), and it is not handed to programs the process starts.
#pragma once
#include <string>

namespace Qd {

enum class OsFolderLockResult {
    Taken,         // this process holds the folder
    HeldElsewhere, // another process holds it
    Unavailable,   // no lock file can be opened there (a folder that cannot be written)
};

class OsFolderLock {
public:
    OsFolderLock() = default;
    ~OsFolderLock() { release(); }
    OsFolderLock(const OsFolderLock&) = delete;
    OsFolderLock& operator=(const OsFolderLock&) = delete;

    // Takes the lock file `name` in folder without waiting; a lock already
    // held by this object is released first.
    OsFolderLockResult take(const std::string& folder, const char* name);
    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace Qd
