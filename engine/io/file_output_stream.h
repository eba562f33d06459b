// Output streams over files on disk. Failures throw StreamException, or
// PartialWriteException when a write stopped after some bytes.
#pragma once
#include "engine/core/string.h"
#include "engine/io/input_stream.h"
#include "engine/io/output_stream.h"
#include "os/core/file.h"

namespace Qd {

namespace Private {
struct FileStreamBase {
    OsFileHandle handle = kOsInvalidFile;
    StreamStatus error;
};
} // namespace Private

// The destructor does not close the file; the owner calls close() first.
class FileOutputStream : public OutputStream, public Private::FileStreamBase {
public:
    FileOutputStream() = default;
    ~FileOutputStream() override = default;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    // Creates the file or truncates an existing one; false with the error
    // status stored on failure.
    bool open(PureString path);
    // Opens an existing file without truncating it, at position 0.
    bool openExisting(PureString path);
    bool isOpen() const { return handle != kOsInvalidFile; }

    void close() override;
    s32 writeSome(const void* data, s32 n) override;
    void write(const void* data, s32 n) override;
    s64 position() override;
    void seek(s64 position) override;

private:
    bool openWith(PureString path, OsWriteMode mode);
};

// A buffered stream writing into its own file stream.
class BufferedFileOutputStream : public BufferedOutputStream {
public:
    static constexpr s32 DefaultCapacity = 16384;

    // Opens the file for writing (create or truncate). A failed open is not
    // reported here: the first write to the file throws StreamException.
    explicit BufferedFileOutputStream(PureString path);
    // No file; a buffer of the given capacity.
    explicit BufferedFileOutputStream(s32 capacity);
    // Frees the buffer only; the owner closes first.
    ~BufferedFileOutputStream() override = default;

    FileOutputStream& file() { return m_file; }

private:
    FileOutputStream m_file;
};

} // namespace Qd
