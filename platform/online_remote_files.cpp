#include "platform/online_remote_files.h"

namespace PlatformLib {

template class RemoteStorageFiles<Qd::OsRemoteStorage>;

} // namespace PlatformLib
