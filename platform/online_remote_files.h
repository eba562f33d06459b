// The storage jobs' remote files over the installed online layer's remote
// storage: the store the game's profile and save files use.
#pragma once
#include "os/online/online.h"
#include "platform/remote_storage_files.h"

namespace PlatformLib {

extern template class RemoteStorageFiles<Qd::OsRemoteStorage>;
using OnlineRemoteFiles = RemoteStorageFiles<Qd::OsRemoteStorage>;

} // namespace PlatformLib
