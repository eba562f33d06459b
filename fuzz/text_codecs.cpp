// max_len: 65536
// The engine's text codecs on arbitrary bytes: base64 and the 6-bit codec
// decode, re-encode and decode to the same bytes; UTF-8 decoding stays inside
// its input and round-trips through 16-bit text; the number parsers accept
// or throw, never read past the text.
#include "fuzz/fuzz_check.h"
#include "engine/core/exception.h"
#include "engine/core/string.h"
#include "engine/io/base64.h"
#include "engine/io/text_convert.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Qd;

namespace {
using kvfuzz::check;

void base64(const char* text, s32 n) {
    s32 length = qdBase64DecodedLength(text, n);
    if (length < 0)
        return;
    // The extra byte keeps data() non-null when the decoded length is 0, so the memcmp below gets
    // valid pointers even for zero bytes.
    std::vector<u8> bytes(static_cast<size_t>(length) + 1);
    check(qdBase64Decode(bytes.data(), text, n) == length);
    String again = qdBase64Encode(bytes.data(), length);
    std::vector<u8> back(static_cast<size_t>(length) + 1);
    check(qdBase64Decode(back.data(), again.data, again.length) == length);
    // The decoded bytes are compared, not the two texts, so the input need not be spelled the way
    // the encoder writes it.
    check(std::memcmp(bytes.data(), back.data(), static_cast<size_t>(length)) == 0);
}

void sixBit(const char* text, s32 n) {
    String bytes = qdDecode6Bit(PureString(text, n));
    // A null result means the text was refused, which ends the case without a failure.
    if (bytes.isNull())
        return;
    String again = qdEncode6Bit(bytes.data, bytes.length);
    String back = qdDecode6Bit(again.view());
    check(qdStringsEqual(bytes.view(), back.view()));
}

void utf8(const char* text, s32 n) {
    const char* cursor = text;
    const char* end = text + n;
    while (cursor < end) {
        const char* before = cursor;
        qdUtf8DecodeChecked(cursor, end);
        // The decoder moves cursor itself; requiring progress on malformed bytes too is what
        // guarantees that this loop ends.
        check(cursor > before && cursor <= end);
    }
    Ucs2 units;
    if (Ucs2::fromUtf8(units, text, n)) {
        s32 bytes = qdUtf8LengthOfUcs2(units.data, units.length);
        std::vector<char> out(static_cast<size_t>(bytes) + 1);
        check(qdUcs2ToUtf8(units.data, units.length, out.data(), bytes) == bytes);
        Ucs2 back;
        check(Ucs2::fromUtf8(back, out.data(), bytes));
        check(qdUcs2Equals(units.view(), back.view()));
    }
    Utf8DecodeBuffer buffer;
    const char* rest = qdUtf8DecodeToBuffer(text, n, buffer);
    // rest may stop short of end, so only its range is checked; a completely full buffer is
    // allowed.
    check(rest >= text && rest <= end && buffer.count <= static_cast<u32>(Utf8DecodeBuffer::Capacity));
}

void numbers(const char* text, s32 n) {
    PureString s(text, n);
    try {
        // A throw from either conversion goes to the catch below and also skips the prefix parsers
        // for this input.
        if (s.isS64())
            (void)s.toS64();
        if (s.isDouble())
            (void)s.toDouble();
        PureString rest = s;
        (void)s.parseIntPrefix(rest);
        check(rest.data >= text && rest.data + rest.length <= text + n);
        // The first prefix parser may have changed rest, so the second starts again from the whole
        // text.
        rest = s;
        (void)s.parseDoublePrefix(rest);
        check(rest.data >= text && rest.data + rest.length <= text + n);
    } catch (const NumberParseException&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One byte is needed as selector; the 1 MiB cap keeps the cast to s32 in range. Size 1 gives
    // an empty text.
    if (size < 1 || size > (1u << 20))
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    s32 n = static_cast<s32>(size - 1);
    // Only the low two bits choose the codec: 0x05 gives 1, the 6-bit codec, and 0x07 gives 3, the
    // number parsers.
    switch (data[0] & 3) {
    case 0: base64(text, n); break;
    case 1: sixBit(text, n); break;
    case 2: utf8(text, n); break;
    default: numbers(text, n); break;
    }
    return 0;
}
