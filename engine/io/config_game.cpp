/*
 * Fills a caller's struct from the configuration text, after making sure the default file system
 * has stream slots to open it with.
 */
#include "engine/io/config_game.h"

#include "engine/io/config_parser.h"
#include "engine/io/file_system_general.h"
#include "engine/io/io_limits.h"

namespace Qd {

bool qdReadGameConfig(ConfigStruct& target)
{
    // The cast is unchecked, so the default file system must be a FileSystem_General.
    auto* general = static_cast<FileSystem_General*>(qdDefaultFileSystem);
    if (general->fileStreamCount() == 0)
        general->setStreamSlots(FileStreamPoolSize);
    ConfigParser parser;
    FileStatus status;
    qdDefaultFileSystem->stat(qdStringFromText(GameConfigPath), status);
    if (!status.isFile)
        return false; // no configuration: defaults stay, nothing to report
    return parser.parseFile(qdDefaultFileSystem, target, qdStringFromText(GameConfigPath));
}

} // namespace Qd
