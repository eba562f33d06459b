// One line of a soundgen description file: "NAME SHAPE START-HZ END-HZ
// SECONDS DECAY LEVEL", checked and synthesised. Shared by the tool and its
// fuzz target.
#pragma once
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace soundgen {

inline constexpr double kDescribedPi = 3.14159265358979323846;

// The tool's fixed-seed noise.
struct DescribedNoise {
    std::uint32_t state;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// One described sound; false with the reason for a line it cannot use.
struct Described {
    std::string name;
    std::vector<double> samples;
};

inline bool validName(const std::string& n) {
    if (n.empty() || n.size() > 64)
        return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

inline bool describe(const std::string& line, int rate, Described& out, std::string& error) {
    std::istringstream in(line);
    std::string name, shape;
    double start = 0, end = 0, seconds = 0, decay = 0, level = 0;
    if (!(in >> name >> shape >> start >> end >> seconds >> decay >> level)) {
        error = "expected NAME SHAPE START-HZ END-HZ SECONDS DECAY LEVEL";
        return false;
    }
    std::string rest;
    if (in >> rest) {
        error = "unexpected '" + rest + "'";
        return false;
    }
    if (!validName(name)) {
        error = "bad name '" + name + "' (letters, digits and '_', at most 64)";
        return false;
    }
    if (shape != "sine" && shape != "square" && shape != "noise") {
        error = "unknown shape '" + shape + "'";
        return false;
    }
    auto within = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    if (!within(start, 20, 12000) || !within(end, 20, 12000) || !within(seconds, 0.01, 10) ||
        !within(decay, 0, 1000) || !within(level, 0, 1)) {
        error = "a value out of range (Hz 20-12000, seconds 0.01-10, decay 0-1000, level 0-1)";
        return false;
    }
    out.name = name;
    const size_t count = static_cast<size_t>(seconds * rate);
    out.samples.assign(count, 0.0);
    DescribedNoise n{static_cast<std::uint32_t>(name.size() * 977u + 1u)};
    double phase = 0;
    for (size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) / rate;
        double f = start + (end - start) * (t / seconds);
        phase += 2 * kDescribedPi * f / rate;
        double wave = shape == "sine" ? std::sin(phase) : shape == "square" ? (std::sin(phase) >= 0 ? 0.6 : -0.6) : n.next();
        // A short attack and release keep the ends free of clicks.
        double edge = std::min(1.0, std::min(t, seconds - t) * 200.0);
        out.samples[i] = wave * std::exp(-t * decay) * edge;
    }
    // The loudest sample at the level.
    double most = 0;
    for (double v : out.samples)
        most = std::max(most, std::fabs(v));
    if (most > 0)
        for (double& v : out.samples)
            v *= level / most;
    return true;
}


} // namespace soundgen
