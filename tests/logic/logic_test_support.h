// Shared helpers of the logic tests: fixture types registered, a captured
// log, fixture files.
#pragma once
#include "logic/core/logic_log.h"
#include "tests/fixtures/logic/test_types.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The sink installs itself on construction and puts the earlier one back on destruction. Captures
// can therefore nest, as long as they end in reverse order.
class CapturedLog : public GLLogSink {
public:
    CapturedLog() { previous_ = glSetLogSink(this); }
    ~CapturedLog() override { glSetLogSink(previous_); }
    void write(const char* line) override { lines.emplace_back(line); }
    bool contains(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    GLLogSink* previous_;
};

// Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string, with
// no error raised here.
inline std::string readFixture(const std::string& name) {
    std::string path = KV_SOURCE_DIR;
    path.append("/tests/fixtures/logic/").append(name);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An engine with the fixture types registered.
struct FixtureTypes {
    FixtureTypes() { glRegisterTestTypes(); }
};
// The base is constructed before the member, so the types are registered when the engine is made.
struct FixtureEngine : FixtureTypes {
    GLEngine engine{100, 0};
};

inline GLStr S(const char* t) { return GLStr::fromText(t); }
