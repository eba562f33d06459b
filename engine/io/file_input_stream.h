// An input stream over a file on disk.
#pragma once
#include "engine/core/string.h"
#include "engine/io/input_stream.h"
#include "os/core/file.h"

namespace Qd {

// Sets a stream status from an operating-system error number: code 0 for 0,
// 3 for a missing file or path, 2 otherwise; detail holds the number.
void qdSetFileStatus(StreamStatus& status, int osError);

class FileInputStream : public InputStream {
public:
    FileInputStream() = default;
    ~FileInputStream() override;

    // Opens the file for reading at position 0, size limit unlimited; the
    // window is not touched. Failure sets the status and returns false.
    bool open(PureString path);
    // open, then an empty window and a buffer of bufferSize bytes (an owned
    // buffer of exactly that size is kept).
    bool openBuffered(PureString path, s32 bufferSize);
    // openBuffered; failure calls the error handler and stops the program.
    void openBufferedOrTrap(PureString path, s32 bufferSize);
    // Closes the file only; false with the status set when that fails.
    bool closeFile();
    // Low 32 bits of the file size; failure calls the error handler and stops.
    s32 getSize();

    bool isOpen() const { return m_handle != kOsInvalidFile; }

    // Frees an owned buffer, clears buffer and window, closes the file.
    void close() override;
    s32 readRaw(void* destination, s32 count, StreamStatus& status) override;
    bool seekRaw(s64 position, StreamStatus& status) override;
    void reset() override { m_sizeLimit = Unlimited; }

private:
    OsFileHandle m_handle = kOsInvalidFile;
};

} // namespace Qd
