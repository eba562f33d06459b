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
    NotAFile,      // something that is no file holds the lock file's name and cannot be moved
};

class OsFolderLock {
public:
    OsFolderLock() = default;
    ~OsFolderLock() { release(); }
    OsFolderLock(const OsFolderLock&) = delete;
    OsFolderLock& operator=(const OsFolderLock&) = delete;

    // Takes the lock file `name` in folder without waiting; a lock already
    // held by this object is released first. A folder, pipe or device under
    // the name would hold no lock: it is moved aside (setAside() names
    // where) and a new lock file taken.
    OsFolderLockResult take(const std::string& folder, const char* name);
    void release();
    bool held() const { return m_fd >= 0; }
    const std::string& setAside() const { return m_setAside; }

private:
    OsFolderLockResult open(const std::string& path, bool& notAFile);

    int m_fd = -1;
    std::string m_setAside;
};

} // namespace Qd
