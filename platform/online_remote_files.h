// The storage jobs' remote files over the installed online layer's remote
// storage: the store the game's profile and save files use.
#pragma once
#include "os/online/online.h"
#include "platform/profile_storage.h"
#include "platform/remote_storage_files.h"

#include <memory>
#include <string>

namespace PlatformLib {

extern template class RemoteStorageFiles<Qd::OsRemoteStorage>;
using OnlineRemoteFiles = RemoteStorageFiles<Qd::OsRemoteStorage>;

// The remote storage of whichever online backend is installed, looked up at
// each call: a backend that starts late (a service that was away, an init
// still retrying) serves the calls made once it is up; until then every
// call fails (Exists answers false).
class InstalledOnlineRemoteFiles final : public RemoteFiles {
public:
    bool Exists(std::string_view name) override;
    RemoteFileStatus Read(std::string_view name, DataBuffer*& out) override;
    RemoteFileStatus Write(std::string_view name, const void* bytes, Qd::s32 length) override;
    RemoteFileStatus Remove(std::string_view name) override;
};

} // namespace PlatformLib

namespace PlatformLib {

// The stores of the player's profile as the game wires them: the installed
// online backend's remote storage, and the local copy in the player's data
// folder. They outlive every job made from the storage.
struct PlayerProfileStores {
    InstalledOnlineRemoteFiles cloud;
    std::unique_ptr<FolderRemoteFiles> local;
};
// The storage over those stores for the player this machine knows: the
// signed-in user, else the backend's known id (a store or service that is
// not up yet still has its player). folder empty or not made: no local copy.
ProfileStorage PlayerProfileStorage(PlayerProfileStores& stores, const BlobKey& key, const std::string& folder);

} // namespace PlatformLib
