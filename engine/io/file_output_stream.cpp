/*
 * Writes bytes to disk through the operating-system file layer and turns its error numbers into
 * stored statuses and exceptions. Both ways of opening share one routine that reports failure by
 * its return value, while writing, seeking and closing store the status and then throw. The
 * buffered stream only wires its base class to a file stream it owns.
 */
#include "engine/io/file_output_stream.h"

#include "engine/core/exception.h"
#include "engine/io/file_input_stream.h"

#include <cerrno>
#include <string>

namespace Qd {

namespace {

// The exception text is empty, so the status stored first is what tells a catcher the cause.
[[noreturn]] void throwStreamError(StreamStatus& status, int err)
{
    qdSetFileStatus(status, err);
    throw StreamException("");
}

} // namespace

bool FileOutputStream::openWith(PureString path, OsWriteMode mode)
{
    if (handle != kOsInvalidFile) {
        osFileClose(handle);
        handle = kOsInvalidFile;
    }
    int err = osFileOpenWrite(path.data, static_cast<std::size_t>(path.length > 0 ? path.length : 0), mode, &handle);
    // Runs on success too: error number 0 resets the status left by an earlier failure.
    qdSetFileStatus(error, err);
    return err == 0;
}

bool FileOutputStream::open(PureString path) { return openWith(path, OsWriteMode::CreateAlways); }

bool FileOutputStream::openExisting(PureString path) { return openWith(path, OsWriteMode::OpenExisting); }

void FileOutputStream::close()
{
    int err = osFileClose(handle);
    if (err) {
        // EBADF means the handle named no open file, so nothing was released and the handle is
        // left as it was.
        if (err != EBADF)
            handle = kOsInvalidFile; // the descriptor is released even on error
        throwStreamError(error, err);
    }
    handle = kOsInvalidFile;
}

s32 FileOutputStream::writeSome(const void* data, s32 n)
{
    if (n <= 0)
        return 0;
    std::size_t written = 0;
    int err = osFileWrite(handle, data, static_cast<std::size_t>(n), &written);
    if (err)
        throwStreamError(error, err);
    return static_cast<s32>(written);
}

void FileOutputStream::write(const void* data, s32 n)
{
    const char* p = static_cast<const char*>(data);
    s32 done = 0;
    // The system may take fewer bytes than asked. With n = 10 and 6 bytes written, the next pass
    // sends 4 bytes from p + 6; if that fails, PartialWriteException carries 6.
    while (done < n) {
        std::size_t written = 0;
        int err = osFileWrite(handle, p + done, static_cast<std::size_t>(n - done), &written);
        if (!err && written == 0)
            err = ENOSPC; // no progress: treat as a failed write
        if (err) {
            qdSetFileStatus(error, err);
            if (done == 0)
                throw StreamException("");
            throw PartialWriteException(done);
        }
        done += static_cast<s32>(written);
    }
}

s64 FileOutputStream::position()
{
    s64 pos = 0;
    int err = osFileSeek(handle, 0, true, &pos);
    if (err)
        throwStreamError(error, err);
    return pos;
}

void FileOutputStream::seek(s64 position)
{
    int err = osFileSeek(handle, position, false, nullptr);
    if (err)
        throwStreamError(error, err);
}

BufferedFileOutputStream::BufferedFileOutputStream(PureString path)
{
    m_file.open(path);
    // Done in the body because m_file is constructed only after the base class.
    setTarget(&m_file);
    setBuffer(DefaultCapacity);
}

BufferedFileOutputStream::BufferedFileOutputStream(s32 capacity)
{
    setTarget(&m_file);
    setBuffer(capacity);
}

} // namespace Qd
