// The folders the suites' main gives each test process and each test.
#pragma once
#include <string>

namespace kvtest {

// The running test's own data folder (XDG_DATA_HOME at its start), fresh
// for each test and shared with no other test or process.
std::string testDataHome();

// The process's temporary root, removed when the process ends.
std::string testRootFolder();

} // namespace kvtest
