// Sound files: the in-memory sample record and the WAV reader (RIFF/WAVE
// with PCM, MS ADPCM or the extensible format, an optional "smpl" loop). MS
// ADPCM is decoded to 16-bit PCM at load.
#pragma once
#include "engine/core/exception.h"
#include "engine/core/types.h"

#include <string>

namespace Qd {

class FileSystem;

// A malformed WAV file; the message is empty.
class WavLoadException : public Exception {
public:
    WavLoadException() : Exception("") {}
};

struct SimpleWav {
    u8 stereo = 0;
    s32 sampleRate = 0;
    s32 bitsPerSample = 0;
    s32 dataBytes = 0;
    s32 avgBytesPerSecond = 0;
    s32 blockAlign = 0;
    s32 frameCount = 0;
    u8* data = nullptr;
    s32 loopStart = -1;
    s32 loopEnd = -1;
    s32 samplesPerBlock = 0;
    s16 coefficients[7][2] = {};
    u8 ownsData = 0;

    SimpleWav() = default;
    SimpleWav(const SimpleWav&) = delete;
    SimpleWav& operator=(const SimpleWav&) = delete;
    ~SimpleWav() { releaseData(); }

    // Frees owned data; data and ownsData cleared.
    void releaseData();
    // Takes existing data without copying (ownsData 0).
    void setData(u8* bytes, s32 byteCount, s32 frames, bool isStereo, s32 rate, s32 bits);

    // Reads one WAV file; throws WavLoadException for a malformed or
    // truncated file (the record may hold fields read before the fault).
    // Quirks of the format kept: no pad byte is skipped after an odd-sized
    // data chunk, and the "smpl" chunk size is not used.
    void readWav(const u8* bytes, size_t size);
};

// The largest sound file read (bytes).
constexpr size_t kMaxSoundFileBytes = 64u << 20;

// A sample of the sound bank: named by its package path, filled from a file.
struct LoadableSimpleWav : SimpleWav {
    std::string name;
    // Reads the whole file through the file system and the WAV reader; a
    // missing or malformed file leaves the sample empty (false, logged).
    bool loadFromFile(FileSystem& files, const std::string& path);
    // Release of the data keeps the record reusable.
    void unload() { releaseData(); }
};

} // namespace Qd
