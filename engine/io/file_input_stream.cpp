/*
 * Backs an input stream with an operating system file handle. kOsInvalidFile marks the closed
 * state, in which size, read and seek requests fail with EBADF while closing again succeeds.
 * System errors are turned into a stream status by qdSetFileStatus.
 */
#include "engine/io/file_input_stream.h"

#include "os/core/debug.h"

#include <cerrno>

namespace Qd {

void qdSetFileStatus(StreamStatus& status, int osError)
{
    status.set(osFileErrorKind(osError), osError);
}

FileInputStream::~FileInputStream()
{
    if (m_handle != kOsInvalidFile)
        osFileClose(m_handle);
    // The base destructor frees an owned buffer.
}

bool FileInputStream::open(PureString path)
{
    // A stream can be reopened; the old handle is closed first so that it doesn't leak.
    if (m_handle != kOsInvalidFile) {
        osFileClose(m_handle);
        m_handle = kOsInvalidFile;
    }
    int err = osFileOpenRead(path.data, static_cast<std::size_t>(path.length > 0 ? path.length : 0), &m_handle);
    if (err) {
        qdSetFileStatus(m_status, err);
        return false;
    }
    // Position and limit belonged to the previous file. The buffer isn't touched here, which is
    // why openBuffered sets it afterwards.
    m_sourcePosition = 0;
    m_sizeLimit = Unlimited;
    return true;
}

bool FileInputStream::openBuffered(PureString path, s32 bufferSize)
{
    if (!open(path))
        return false;
    setBufferSize(bufferSize); // empties the window
    return true;
}

void FileInputStream::openBufferedOrTrap(PureString path, s32 bufferSize)
{
    if (!openBuffered(path, bufferSize)) {
        m_errorHandler->onReadError();
        osFatal("cannot open file");
    }
}

bool FileInputStream::closeFile()
{
    if (m_handle == kOsInvalidFile)
        return true;
    int err = osFileClose(m_handle);
    // Cleared before the error is examined, so the destructor can't close the same handle twice.
    m_handle = kOsInvalidFile; // the descriptor is gone either way
    if (err) {
        qdSetFileStatus(m_status, err);
        return false;
    }
    return true;
}

s32 FileInputStream::getSize()
{
    s64 size = 0;
    int err = m_handle == kOsInvalidFile ? EBADF : osFileSize(m_handle, &size);
    if (err) {
        qdSetFileStatus(m_status, err);
        m_errorHandler->onReadError();
        osFatal("cannot get the size of a file");
    }
    return static_cast<s32>(size);
}

void FileInputStream::close()
{
    releaseBuffer();
    closeFile();
}

// May deliver fewer bytes than asked. For a positive count, 0 comes with the reason in status,
// either the end of the data or an error; a count of 0 or less returns 0 and leaves status alone.
s32 FileInputStream::readRaw(void* destination, s32 count, StreamStatus& status)
{
    if (count <= 0)
        return 0;
    std::size_t got = 0;
    int err = m_handle == kOsInvalidFile ? EBADF : osFileRead(m_handle, destination, static_cast<std::size_t>(count), &got);
    if (err) {
        qdSetFileStatus(status, err);
        return 0;
    }
    if (got == 0) {
        status.set(StreamEndOfData);
        return 0;
    }
    return static_cast<s32>(got);
}

// Moves only the system's file position; m_sourcePosition is not updated here.
bool FileInputStream::seekRaw(s64 position, StreamStatus& status)
{
    int err = m_handle == kOsInvalidFile ? EBADF : osFileSeek(m_handle, position, false, nullptr);
    if (err) {
        qdSetFileStatus(status, err);
        return false;
    }
    return true;
}

} // namespace Qd
