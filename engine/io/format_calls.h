// The numbered forms of the formatting calls: qdFormat3(stream, format, a1, a2, a3)
// gathers its records into an array and calls the array form. Every numbered
// form is one instance of the variadic NumberedFormat below.
#pragma once
#include "engine/io/format.h"

#include <type_traits>

namespace Qd {

namespace format_calls {

// Calls Call(target, format, records, N) with exactly N records of type Arg.
template <class Target, class Format, class Arg, auto Call, s32 N>
struct NumberedFormat {
    template <class... A>
        requires(sizeof...(A) == N && (std::is_convertible_v<const A&, Arg> && ...))
    decltype(auto) operator()(Target& target, Format format, const A&... records) const
    {
        const Arg args[] = {records...};
        return Call(target, format, args, N);
    }
};

} // namespace format_calls

#define KV_NUMBERED_FORMAT(name, Target, Format, Arg)                                                         \
    inline constexpr format_calls::NumberedFormat<Target, Format, Arg, &name, 1> name##1{};                  \
    inline constexpr format_calls::NumberedFormat<Target, Format, Arg, &name, 2> name##2{};                  \
    inline constexpr format_calls::NumberedFormat<Target, Format, Arg, &name, 3> name##3{};                  \
    inline constexpr format_calls::NumberedFormat<Target, Format, Arg, &name, 4> name##4{};                  \
    inline constexpr format_calls::NumberedFormat<Target, Format, Arg, &name, 5> name##5{};                  \
    inline constexpr format_calls::NumberedFormat<Target, Format, Arg, &name, 6> name##6{};                  \
    inline constexpr format_calls::NumberedFormat<Target, Format, Arg, &name, 7> name##7{};                  \
    inline constexpr format_calls::NumberedFormat<Target, Format, Arg, &name, 8> name##8{};                  \
    inline constexpr format_calls::NumberedFormat<Target, Format, Arg, &name, 9> name##9{};                  \
    inline constexpr format_calls::NumberedFormat<Target, Format, Arg, &name, 10> name##10{};

KV_NUMBERED_FORMAT(qdFormat, OutputStream, PureString, FormatArg)
KV_NUMBERED_FORMAT(qdFormatString, String, PureString, FormatArg)
KV_NUMBERED_FORMAT(qdFormatArray, StaticArrayBase<char>, PureString, FormatArg)
KV_NUMBERED_FORMAT(qdFormatUcs2String, Ucs2, PureUcs2, FormatArg16)
KV_NUMBERED_FORMAT(qdFormatUcs2Utf8String, Ucs2, PureString, FormatArg16)
KV_NUMBERED_FORMAT(qdFormatUcs2InPlace, StaticArrayBase<u16>, PureUcs2, FormatArg16)
KV_NUMBERED_FORMAT(qdFormatUcs2InPlaceCopyFormat, StaticArrayBase<u16>, PureUcs2, FormatArg16)

#undef KV_NUMBERED_FORMAT

} // namespace Qd
