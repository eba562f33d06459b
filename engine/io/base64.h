// Binary blobs as printable text: standard base64 for transport, and the
// engine's compact 6-bit codec ('0' + value, "0".."o") with a length header.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

namespace Qd {

// Standard alphabet with "=" padding; CR LF before each group of four that
// would start past column 76, so lines hold exactly 76 characters and the text
// never ends with a line break. No bytes give a null string.
String qdBase64Encode(const void* bytes, s32 n);
// Decoding stops at the first "=" and ignores every character outside the
// alphabet. A text with a single 6-bit value left over is invalid: the length
// is -1, qdBase64Decode writes nothing and returns -1, and
// qdBase64DecodeToString gives a null string.
s32 qdBase64DecodedLength(const char* text, s32 length);
s32 qdBase64Decode(void* destination, const char* text, s32 length);
String qdBase64DecodeToString(const char* text, s32 length);

String qdEncode6Bit(const void* bytes, s32 n);
// The header says how many bytes follow. A text shorter than its header
// claims, or holding a character outside "0".."o", gives a null string.
String qdDecode6Bit(PureString text);

} // namespace Qd
