/*
 * Holds what all file systems share: the error handler, the fatal exit through it, the size query
 * built on the derived stat, and the package-path split.
 */
#include "engine/io/file_system.h"

#include "engine/io/input_stream.h"
#include "os/core/debug.h"

namespace Qd {

FileSystem::FileSystem() : m_errorHandler(NullInputStreamErrorHandler::shared()) {}

FileSystem::~FileSystem() = default;

void FileSystem::setErrorHandler(InputStreamErrorHandler* handler)
{
    // Null never gets stored, so trap can call the handler unchecked.
    m_errorHandler = handler ? handler : NullInputStreamErrorHandler::shared();
}

void FileSystem::trap(const char* what)
{
    m_errorHandler->onReadError();
    osFatal(what);
}

bool FileSystem::readWhole(PureString, FileBlock&)
{
    osFatal("this file system cannot read whole files");
}

s64 FileSystem::getSize(PureString path)
{
    FileStatus status;
    stat(path, status);
    if (!status.isFile)
        trap("cannot get the size of a file");
    return status.size;
}

bool qdSplitPackagePath(PureString path, PureString& package, PureString& member)
{
    // The first bar decides: "a.qdp|b|c" gives package "a.qdp" and member "b|c". Both parts point
    // into the caller's text.
    for (s32 i = 0; i < path.length; ++i)
        if (path.data[i] == '|') {
            package = PureString(path.data, i);
            member = PureString(path.data + i + 1, path.length - i - 1);
            return true;
        }
    package = path;
    member = PureString();
    return false;
}

} // namespace Qd
