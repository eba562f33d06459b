// The numbered forms of the formatting calls: qdFormat3(stream, format, a1, a2, a3)
// gathers its records into an array and calls the array form.
#pragma once
#include "engine/io/format.h"

namespace Qd {

inline void qdFormat1(OutputStream& stream, PureString format, const FormatArg& a1) {
    const FormatArg args[] = {a1};
    qdFormat(stream, format, args, 1);
}
inline void qdFormat2(OutputStream& stream, PureString format, const FormatArg& a1, const FormatArg& a2) {
    const FormatArg args[] = {a1, a2};
    qdFormat(stream, format, args, 2);
}
inline void qdFormat3(OutputStream& stream, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3) {
    const FormatArg args[] = {a1, a2, a3};
    qdFormat(stream, format, args, 3);
}
inline void qdFormat4(OutputStream& stream, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4) {
    const FormatArg args[] = {a1, a2, a3, a4};
    qdFormat(stream, format, args, 4);
}
inline void qdFormat5(OutputStream& stream, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5) {
    const FormatArg args[] = {a1, a2, a3, a4, a5};
    qdFormat(stream, format, args, 5);
}
inline void qdFormat6(OutputStream& stream, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6};
    qdFormat(stream, format, args, 6);
}
inline void qdFormat7(OutputStream& stream, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6, const FormatArg& a7) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7};
    qdFormat(stream, format, args, 7);
}
inline void qdFormat8(OutputStream& stream, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6, const FormatArg& a7, const FormatArg& a8) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7, a8};
    qdFormat(stream, format, args, 8);
}
inline void qdFormat9(OutputStream& stream, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6, const FormatArg& a7, const FormatArg& a8, const FormatArg& a9) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    qdFormat(stream, format, args, 9);
}
inline void qdFormat10(OutputStream& stream, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6, const FormatArg& a7, const FormatArg& a8, const FormatArg& a9, const FormatArg& a10) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    qdFormat(stream, format, args, 10);
}

inline String& qdFormatString1(String& target, PureString format, const FormatArg& a1) {
    const FormatArg args[] = {a1};
    return qdFormatString(target, format, args, 1);
}
inline String& qdFormatString2(String& target, PureString format, const FormatArg& a1, const FormatArg& a2) {
    const FormatArg args[] = {a1, a2};
    return qdFormatString(target, format, args, 2);
}
inline String& qdFormatString3(String& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3) {
    const FormatArg args[] = {a1, a2, a3};
    return qdFormatString(target, format, args, 3);
}
inline String& qdFormatString4(String& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4) {
    const FormatArg args[] = {a1, a2, a3, a4};
    return qdFormatString(target, format, args, 4);
}
inline String& qdFormatString5(String& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5) {
    const FormatArg args[] = {a1, a2, a3, a4, a5};
    return qdFormatString(target, format, args, 5);
}
inline String& qdFormatString6(String& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6};
    return qdFormatString(target, format, args, 6);
}
inline String& qdFormatString7(String& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6, const FormatArg& a7) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7};
    return qdFormatString(target, format, args, 7);
}
inline String& qdFormatString8(String& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6, const FormatArg& a7, const FormatArg& a8) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7, a8};
    return qdFormatString(target, format, args, 8);
}
inline String& qdFormatString9(String& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6, const FormatArg& a7, const FormatArg& a8, const FormatArg& a9) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    return qdFormatString(target, format, args, 9);
}
inline String& qdFormatString10(String& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6, const FormatArg& a7, const FormatArg& a8, const FormatArg& a9, const FormatArg& a10) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    return qdFormatString(target, format, args, 10);
}

inline bool qdFormatArray1(StaticArrayBase<char>& target, PureString format, const FormatArg& a1) {
    const FormatArg args[] = {a1};
    return qdFormatArray(target, format, args, 1);
}
inline bool qdFormatArray2(StaticArrayBase<char>& target, PureString format, const FormatArg& a1, const FormatArg& a2) {
    const FormatArg args[] = {a1, a2};
    return qdFormatArray(target, format, args, 2);
}
inline bool qdFormatArray3(StaticArrayBase<char>& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3) {
    const FormatArg args[] = {a1, a2, a3};
    return qdFormatArray(target, format, args, 3);
}
inline bool qdFormatArray4(StaticArrayBase<char>& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4) {
    const FormatArg args[] = {a1, a2, a3, a4};
    return qdFormatArray(target, format, args, 4);
}
inline bool qdFormatArray5(StaticArrayBase<char>& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5) {
    const FormatArg args[] = {a1, a2, a3, a4, a5};
    return qdFormatArray(target, format, args, 5);
}
inline bool qdFormatArray6(StaticArrayBase<char>& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6};
    return qdFormatArray(target, format, args, 6);
}
inline bool qdFormatArray7(StaticArrayBase<char>& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6, const FormatArg& a7) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7};
    return qdFormatArray(target, format, args, 7);
}
inline bool qdFormatArray8(StaticArrayBase<char>& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6, const FormatArg& a7, const FormatArg& a8) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7, a8};
    return qdFormatArray(target, format, args, 8);
}
inline bool qdFormatArray9(StaticArrayBase<char>& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6, const FormatArg& a7, const FormatArg& a8, const FormatArg& a9) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    return qdFormatArray(target, format, args, 9);
}
inline bool qdFormatArray10(StaticArrayBase<char>& target, PureString format, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4, const FormatArg& a5, const FormatArg& a6, const FormatArg& a7, const FormatArg& a8, const FormatArg& a9, const FormatArg& a10) {
    const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    return qdFormatArray(target, format, args, 10);
}

inline Ucs2& qdFormatUcs2String1(Ucs2& target, PureUcs2 format, const FormatArg16& a1) {
    const FormatArg16 args[] = {a1};
    return qdFormatUcs2String(target, format, args, 1);
}
inline Ucs2& qdFormatUcs2String2(Ucs2& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2) {
    const FormatArg16 args[] = {a1, a2};
    return qdFormatUcs2String(target, format, args, 2);
}
inline Ucs2& qdFormatUcs2String3(Ucs2& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3) {
    const FormatArg16 args[] = {a1, a2, a3};
    return qdFormatUcs2String(target, format, args, 3);
}
inline Ucs2& qdFormatUcs2String4(Ucs2& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4) {
    const FormatArg16 args[] = {a1, a2, a3, a4};
    return qdFormatUcs2String(target, format, args, 4);
}
inline Ucs2& qdFormatUcs2String5(Ucs2& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5};
    return qdFormatUcs2String(target, format, args, 5);
}
inline Ucs2& qdFormatUcs2String6(Ucs2& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6};
    return qdFormatUcs2String(target, format, args, 6);
}
inline Ucs2& qdFormatUcs2String7(Ucs2& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7};
    return qdFormatUcs2String(target, format, args, 7);
}
inline Ucs2& qdFormatUcs2String8(Ucs2& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7, const FormatArg16& a8) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7, a8};
    return qdFormatUcs2String(target, format, args, 8);
}
inline Ucs2& qdFormatUcs2String9(Ucs2& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7, const FormatArg16& a8, const FormatArg16& a9) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    return qdFormatUcs2String(target, format, args, 9);
}
inline Ucs2& qdFormatUcs2String10(Ucs2& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7, const FormatArg16& a8, const FormatArg16& a9, const FormatArg16& a10) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    return qdFormatUcs2String(target, format, args, 10);
}

inline Ucs2& qdFormatUcs2Utf8String1(Ucs2& target, PureString utf8Format, const FormatArg16& a1) {
    const FormatArg16 args[] = {a1};
    return qdFormatUcs2Utf8String(target, utf8Format, args, 1);
}
inline Ucs2& qdFormatUcs2Utf8String2(Ucs2& target, PureString utf8Format, const FormatArg16& a1, const FormatArg16& a2) {
    const FormatArg16 args[] = {a1, a2};
    return qdFormatUcs2Utf8String(target, utf8Format, args, 2);
}
inline Ucs2& qdFormatUcs2Utf8String3(Ucs2& target, PureString utf8Format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3) {
    const FormatArg16 args[] = {a1, a2, a3};
    return qdFormatUcs2Utf8String(target, utf8Format, args, 3);
}
inline Ucs2& qdFormatUcs2Utf8String4(Ucs2& target, PureString utf8Format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4) {
    const FormatArg16 args[] = {a1, a2, a3, a4};
    return qdFormatUcs2Utf8String(target, utf8Format, args, 4);
}
inline Ucs2& qdFormatUcs2Utf8String5(Ucs2& target, PureString utf8Format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5};
    return qdFormatUcs2Utf8String(target, utf8Format, args, 5);
}
inline Ucs2& qdFormatUcs2Utf8String6(Ucs2& target, PureString utf8Format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6};
    return qdFormatUcs2Utf8String(target, utf8Format, args, 6);
}
inline Ucs2& qdFormatUcs2Utf8String7(Ucs2& target, PureString utf8Format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7};
    return qdFormatUcs2Utf8String(target, utf8Format, args, 7);
}
inline Ucs2& qdFormatUcs2Utf8String8(Ucs2& target, PureString utf8Format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7, const FormatArg16& a8) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7, a8};
    return qdFormatUcs2Utf8String(target, utf8Format, args, 8);
}
inline Ucs2& qdFormatUcs2Utf8String9(Ucs2& target, PureString utf8Format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7, const FormatArg16& a8, const FormatArg16& a9) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    return qdFormatUcs2Utf8String(target, utf8Format, args, 9);
}
inline Ucs2& qdFormatUcs2Utf8String10(Ucs2& target, PureString utf8Format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7, const FormatArg16& a8, const FormatArg16& a9, const FormatArg16& a10) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    return qdFormatUcs2Utf8String(target, utf8Format, args, 10);
}

inline bool qdFormatUcs2InPlace1(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1) {
    const FormatArg16 args[] = {a1};
    return qdFormatUcs2InPlace(target, format, args, 1);
}
inline bool qdFormatUcs2InPlace2(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2) {
    const FormatArg16 args[] = {a1, a2};
    return qdFormatUcs2InPlace(target, format, args, 2);
}
inline bool qdFormatUcs2InPlace3(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3) {
    const FormatArg16 args[] = {a1, a2, a3};
    return qdFormatUcs2InPlace(target, format, args, 3);
}
inline bool qdFormatUcs2InPlace4(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4) {
    const FormatArg16 args[] = {a1, a2, a3, a4};
    return qdFormatUcs2InPlace(target, format, args, 4);
}
inline bool qdFormatUcs2InPlace5(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5};
    return qdFormatUcs2InPlace(target, format, args, 5);
}
inline bool qdFormatUcs2InPlace6(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6};
    return qdFormatUcs2InPlace(target, format, args, 6);
}
inline bool qdFormatUcs2InPlace7(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7};
    return qdFormatUcs2InPlace(target, format, args, 7);
}
inline bool qdFormatUcs2InPlace8(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7, const FormatArg16& a8) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7, a8};
    return qdFormatUcs2InPlace(target, format, args, 8);
}
inline bool qdFormatUcs2InPlace9(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7, const FormatArg16& a8, const FormatArg16& a9) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    return qdFormatUcs2InPlace(target, format, args, 9);
}
inline bool qdFormatUcs2InPlace10(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7, const FormatArg16& a8, const FormatArg16& a9, const FormatArg16& a10) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    return qdFormatUcs2InPlace(target, format, args, 10);
}

inline bool qdFormatUcs2InPlaceCopyFormat1(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1) {
    const FormatArg16 args[] = {a1};
    return qdFormatUcs2InPlaceCopyFormat(target, format, args, 1);
}
inline bool qdFormatUcs2InPlaceCopyFormat2(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2) {
    const FormatArg16 args[] = {a1, a2};
    return qdFormatUcs2InPlaceCopyFormat(target, format, args, 2);
}
inline bool qdFormatUcs2InPlaceCopyFormat3(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3) {
    const FormatArg16 args[] = {a1, a2, a3};
    return qdFormatUcs2InPlaceCopyFormat(target, format, args, 3);
}
inline bool qdFormatUcs2InPlaceCopyFormat4(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4) {
    const FormatArg16 args[] = {a1, a2, a3, a4};
    return qdFormatUcs2InPlaceCopyFormat(target, format, args, 4);
}
inline bool qdFormatUcs2InPlaceCopyFormat5(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5};
    return qdFormatUcs2InPlaceCopyFormat(target, format, args, 5);
}
inline bool qdFormatUcs2InPlaceCopyFormat6(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6};
    return qdFormatUcs2InPlaceCopyFormat(target, format, args, 6);
}
inline bool qdFormatUcs2InPlaceCopyFormat7(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7};
    return qdFormatUcs2InPlaceCopyFormat(target, format, args, 7);
}
inline bool qdFormatUcs2InPlaceCopyFormat8(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7, const FormatArg16& a8) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7, a8};
    return qdFormatUcs2InPlaceCopyFormat(target, format, args, 8);
}
inline bool qdFormatUcs2InPlaceCopyFormat9(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7, const FormatArg16& a8, const FormatArg16& a9) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    return qdFormatUcs2InPlaceCopyFormat(target, format, args, 9);
}
inline bool qdFormatUcs2InPlaceCopyFormat10(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16& a1, const FormatArg16& a2, const FormatArg16& a3, const FormatArg16& a4, const FormatArg16& a5, const FormatArg16& a6, const FormatArg16& a7, const FormatArg16& a8, const FormatArg16& a9, const FormatArg16& a10) {
    const FormatArg16 args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    return qdFormatUcs2InPlaceCopyFormat(target, format, args, 10);
}

} // namespace Qd
