// max_len: 65536
// The input stream's checked readers on arbitrary bytes, through a memory
// stream and through a stream with a small buffer: length-prefixed bytes,
// blocks and strings, UTF-8 characters and text lines refuse or deliver,
// never read past the data or allocate more than it can hold.
#include "engine/core/interned_string.h"
#include "engine/core/string.h"
#include "engine/io/input_stream.h"

#include <cstdint>
#include <cstring>

using namespace Qd;

namespace {
// A source that delivers at most a few bytes per call, so every reader
// takes the stream's slow path.
class TrickleStream : public InputStream {
public:
    TrickleStream(const u8* data, s32 size, s32 step) : m_data(data), m_size(size), m_step(step) { setBufferSize(7); }
    void close() override {}
    s32 readRaw(void* destination, s32 count, StreamStatus& status) override {
        s32 left = m_size - m_at;
        if (left <= 0) {
            status.set(StreamEndOfData);
            return 0;
        }
        s32 n = count < m_step ? count : m_step;
        n = n < left ? n : left;
        std::memcpy(destination, m_data + m_at, static_cast<size_t>(n));
        m_at += n;
        return n;
    }
    bool seekRaw(s64 position, StreamStatus& status) override {
        if (position < 0 || position > m_size) {
            status.set(StreamBadData);
            return false;
        }
        m_at = static_cast<s32>(position);
        return true;
    }
    void reset() override { m_at = 0; }

private:
    const u8* m_data;
    s32 m_size;
    s32 m_step;
    s32 m_at = 0;
};

void readAll(InputStream& s, u8 program) {
    char small[256];
    char big[512];
    String block;
    InternedString name;
    Ucs2 wide;
    for (int step = 0; step < 4096; ++step) {
        s64 before = s.position();
        bool ok = false;
        s32 length = 0;
        char* p = big;
        switch ((program >> (2 * (step & 3))) & 7) {
        case 0: ok = s.tryReadShortBytes(small, length); break;
        case 1: ok = s.tryReadOptionalLongBytes(p, length, sizeof big); break;
        case 2: ok = s.tryReadLongBlock(block); break;
        case 3: ok = s.tryReadOptionalShortString(name); break;
        case 4: {
            s32 c;
            ok = s.readUtf8Char(c);
            break;
        }
        case 5: ok = s.readLine(block); break;
        case 6: ok = s.tryReadLineInto(big, length, sizeof big); break;
        default: ok = s.readUtf8Line(wide); break;
        }
        if (length < 0 || length > static_cast<s32>(sizeof big))
            __builtin_trap();
        if (!ok || s.position() == before)
            break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20))
        return 0;
    u8 program = data[0];
    u8 step = static_cast<u8>(data[1] % 13 + 1);
    const u8* body = data + 2;
    s32 n = static_cast<s32>(size - 2);
    MemoryInputStream memory(body, n);
    readAll(memory, program);
    TrickleStream trickle(body, n, step);
    readAll(trickle, program);
    return 0;
}
