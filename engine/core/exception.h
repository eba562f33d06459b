// Exceptions thrown by output streams and the number parsers.
#pragma once
#include "engine/core/types.h"

#include <stdexcept>
#include <string>

namespace Qd {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& what) : std::runtime_error(what) {}
};

// A stream operation failed (open, write, flush, close).
class StreamException : public Exception {
public:
    explicit StreamException(const std::string& what) : Exception(what) {}
};

// A write reached the target only in part: written bytes of it, which the
// message also gives as decimal text.
class PartialWriteException : public StreamException {
public:
    explicit PartialWriteException(s64 written)
        : StreamException(std::to_string(written)), m_written(written) {}
    s64 written() const { return m_written; }

private:
    s64 m_written;
};

// A number text was empty, malformed or not consumed whole.
class NumberParseException : public Exception {
public:
    explicit NumberParseException(const std::string& what) : Exception(what) {}
};

} // namespace Qd
