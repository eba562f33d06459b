// A fresh folder of a test's own under /tmp, named by a prefix and a unique
// suffix (the test removes it in its TearDown).
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kvtest {

inline ::testing::AssertionResult makeTempFolder(const char* prefix, std::string& out)
{
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    if (!mkdtemp(pattern.data()))
        return ::testing::AssertionFailure() << "no folder " << pattern << ": " << std::strerror(errno);
    out = pattern;
    return ::testing::AssertionSuccess();
}

} // namespace kvtest
