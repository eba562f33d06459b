// max_len: 4096
// One line of a soundgen description (a tone or a melody): a line it accepts
// gives a named sound of the stated length whose samples are finite and
// within the level.
#include "fuzz/fuzz_check.h"
#include "tools/soundgen/sound_description.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {
using kvfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    soundgen::Described d;
    std::string error;
    if (!soundgen::describe(line, 22050, d, error)) {
        check(!error.empty());
        return 0;
    }
    check(soundgen::validName(d.name));
    // A tone lasts at most 10 seconds, a melody at most 60.
    const bool melody = line.find("melody") != std::string::npos;
    check(!d.samples.empty() && d.samples.size() <= 22050u * (melody ? 60u : 10u));
    for (double v : d.samples)
        check(std::isfinite(v) && std::fabs(v) <= 1.0);
    return 0;
}
