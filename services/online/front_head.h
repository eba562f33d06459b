// The rules of a request's head, apart from any connection: the request
// line (a method token, a target from the root without spaces or controls,
// HTTP/1.0 or HTTP/1.1), then the headers, bounded in count, each a token
// name and a value without controls, each by its own rule. The head handed
// on keeps what the answering layer reads and drops the framing the front
// deals with itself; what must never reach it (compressed bodies, several
// ranges, conflicting lengths, unknown expectations) is refused here. Reads
// only the bytes given, each a bounded number of times.
#pragma once
#include "services/online/front.h"

#include <string>
#include <string_view>

namespace Kv2Online {

struct FrontHead {
    std::string method;
    std::string path; // without the query
    std::string kept; // request line and kept headers, ending in a blank line
    bool closeAfter = false;
    bool expectContinue = false; // the body waits to be told to come
    bool chunked = false;
    bool haveLength = false;
    std::size_t length = 0;
    // The "X-Forwarded-For" values joined by commas, up to about headBytesMax.
    std::string forwarded;
    // The refusal, when the head is refused.
    int status = 0;
    std::string why;
};

// Reads head (its bytes before the blank line) by limits' bounds; false,
// with status and why, once a rule refuses it.
bool readFrontHead(std::string_view head, const FrontLimits& limits, FrontHead& out);

} // namespace Kv2Online
