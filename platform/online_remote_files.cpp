#include "platform/online_remote_files.h"

namespace PlatformLib {

template class RemoteStorageFiles<Qd::OsRemoteStorage>;

namespace {
OnlineRemoteFiles installed()
{
    Qd::OsOnline* online = Qd::osOnline();
    return OnlineRemoteFiles(online ? online->remoteStorage() : nullptr);
}

// A player the online service has never registered (no identity held, the
// first sign-in still under way) has no files there yet: what is read is
// absent, not unreadable. Only the service: a local store that does not
// open yet may well hold the player's profile.
bool unregisteredPlayer()
{
    auto* service = dynamic_cast<Qd::OsServiceOnline*>(Qd::osOnline());
    return service && !service->remoteStorage() && !service->user() && service->knownUserId() == 0;
}

// The service's player now: signed in, else the identity its settings hold.
Qd::u64 serviceUser()
{
    Qd::OsOnline* online = Qd::osOnline();
    if (!online)
        return 0;
    if (Qd::OsOnlineUser* user = online->user())
        return user->id();
    return online->knownUserId();
}
} // namespace

bool InstalledOnlineRemoteFiles::Exists(std::string_view name) { return installed().Exists(name); }
RemoteFileStatus InstalledOnlineRemoteFiles::Read(std::string_view name, DataBuffer*& out)
{
    if (unregisteredPlayer()) {
        out = nullptr;
        return RemoteFileStatus::NotFound;
    }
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
    // The service's player may be registered only once the load has run.
    if (dynamic_cast<Qd::OsServiceOnline*>(online))
        storage.userSource = &serviceUser;
    stores.local.reset();
    if (!folder.empty() && Qd::osMakeFolders(folder)) {
        stores.local = std::make_unique<FolderRemoteFiles>(folder);
        storage.local = stores.local.get();
    }
    return storage;
}

} // namespace PlatformLib
