#include "platform/online_remote_files.h"

namespace PlatformLib {

template class RemoteStorageFiles<Qd::OsRemoteStorage>;

namespace {
OnlineRemoteFiles installed()
{
    Qd::OsOnline* online = Qd::osOnline();
    return OnlineRemoteFiles(online ? online->remoteStorage() : nullptr);
}
} // namespace

bool InstalledOnlineRemoteFiles::Exists(std::string_view name) { return installed().Exists(name); }
RemoteFileStatus InstalledOnlineRemoteFiles::Read(std::string_view name, DataBuffer*& out)
{
    return installed().Read(name, out);
}
RemoteFileStatus InstalledOnlineRemoteFiles::Write(std::string_view name, const void* bytes, Qd::s32 length)
{
    return installed().Write(name, bytes, length);
}
RemoteFileStatus InstalledOnlineRemoteFiles::Remove(std::string_view name) { return installed().Remove(name); }

ProfileStorage PlayerProfileStorage(PlayerProfileStores& stores, const BlobKey& key, const std::string& folder)
{
    ProfileStorage storage;
    storage.key = key;
    Qd::OsOnline* online = Qd::osOnline();
    if (online && online->user()) {
        storage.hasUser = true;
        storage.userId = online->user()->id();
    } else if (const Qd::u64 known = online ? online->knownUserId() : 0; known != 0) {
        storage.hasUser = true;
        storage.userId = known;
    }
    // The remote store is reached through the installed backend at each
    // call: one that is away now serves the saves made once it is back,
    // while the local copy keeps the profile meanwhile.
    storage.cloud = &stores.cloud;
    stores.local.reset();
    if (!folder.empty() && Qd::osMakeFolders(folder)) {
        stores.local = std::make_unique<FolderRemoteFiles>(folder);
        storage.local = stores.local.get();
    }
    return storage;
}

} // namespace PlatformLib
