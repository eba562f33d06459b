// One line of a soundgen description file: "NAME SHAPE START-HZ END-HZ
// SECONDS DECAY LEVEL" or a melody (describeMelody), checked and
// synthesised. Shared by the tool and its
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

// Turns one text line into a checked name and a buffer of samples. describe() looks at the second
// word first: a melody goes on to describeMelody() with the stream already past name and shape,
// while other lines are read as a single gliding tone or noise. Both paths check their values
// before touching the output, so a false return leaves it as it was and puts the reason in error.
// Both then synthesise at an arbitrary height and scale the whole buffer until its loudest sample
// equals the level.
inline constexpr double kDescribedPi = 3.14159265358979323846;

// The tool's fixed-seed noise.
struct DescribedNoise {
    std::uint32_t state;
    double next()
    {
        // The unsigned product wraps modulo 2^32, which keeps the sequence the same on every run.
        // The upper 24 bits give 0 to 16777215, so the result runs from -1 to just under 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// One described sound; false with the reason for a line it cannot use.
struct Described {
    std::string name;
    std::vector<double> samples;
};

// The tool builds the output path from this name, so a slash, dot or space must not get through.
inline bool validName(const std::string& n) {
    if (n.empty() || n.size() > 64)
        return false;
    // isalnum is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

// "NAME melody NOTE-SECONDS REPEATS LEVEL HZ..." (2 to 32 notes): the notes
// in turn, each a plucked sine over a soft bass an octave below, the whole
// played REPEATS times (at most 60 seconds); a loop (it starts and ends
// silent on a note boundary).
inline bool describeMelody(std::istringstream& in, const std::string& name, int rate, Described& out,
                           std::string& error) {
    double noteSeconds = 0, level = 0;
    int repeats = 0;
    if (!(in >> noteSeconds >> repeats >> level)) {
        error = "expected NAME melody NOTE-SECONDS REPEATS LEVEL HZ...";
        return false;
    }
    std::vector<double> notes;
    std::string word;
    // Each word gets a stream of its own, so "440x" leaves "x" over and is refused instead of
    // being read as 440 and a stray word.
    while (in >> word) {
        std::istringstream number(word);
        double hz = 0;
        std::string rest;
        if (!(number >> hz) || (number >> rest) || !std::isfinite(hz) || hz < 20 || hz > 12000) {
            error = "a note is a frequency of 20-12000 Hz, not '" + word + "'";
            return false;
        }
        if (notes.size() == 32) {
            error = "a melody has at most 32 notes";
            return false;
        }
        notes.push_back(hz);
    }
    // The limit on total length also bounds the buffer: 32 notes of 2 seconds already make 64
    // seconds and fail with a single repeat.
    if (notes.size() < 2 || !std::isfinite(noteSeconds) || noteSeconds < 0.05 || noteSeconds > 2 || repeats < 1 ||
        repeats > 16 || !std::isfinite(level) || level < 0 || level > 1 ||
        noteSeconds * static_cast<double>(notes.size()) * repeats > 60) {
        error = "a melody needs 2-32 notes of 0.05-2 seconds, 1-16 repeats, level 0-1, at most 60 seconds";
        return false;
    }
    out.name = name;
    // Cut to whole samples so that every note has the same length: 0.05 seconds at 22050 Hz is
    // 1102 samples.
    const size_t perNote = static_cast<size_t>(noteSeconds * rate);
    out.samples.assign(perNote * notes.size() * static_cast<size_t>(repeats), 0.0);
    for (size_t i = 0; i < out.samples.size(); ++i) {
        const size_t note = (i / perNote) % notes.size();
        const double t = static_cast<double>(i) / rate;
        const double local = static_cast<double>(i % perNote) / rate;
        // The sines run on t from the start of the sound, so a new note can begin at any point of
        // its wave. This ramp, 5 ms at each end of a note, is 0 at the note's first sample and
        // hides that jump.
        const double edge = std::min(1.0, std::min(local, noteSeconds - local) * 200.0);
        const double lead = std::exp(-local * 5.0) * std::sin(2 * kDescribedPi * notes[note] * t);
        const double bass = 0.5 * std::sin(2 * kDescribedPi * notes[note] * 0.5 * t);
        out.samples[i] = (lead + bass) * edge;
    }
    double most = 0;
    for (double v : out.samples)
        most = std::max(most, std::fabs(v));
    if (most > 0)
        for (double& v : out.samples)
            v *= level / most;
    return true;
}

inline bool describe(const std::string& line, int rate, Described& out, std::string& error) {
    std::istringstream in(line);
    std::string name, shape;
    {
        // A second stream reads ahead for the shape, so that "in" still stands at the start of the
        // line for the full parse below.
        std::istringstream head(line);
        if (head >> name >> shape && shape == "melody") {
            if (!validName(name)) {
                error = "bad name '" + name + "' (letters, digits and '_', at most 64)";
                return false;
            }
            return describeMelody(head, name, rate, out, error);
        }
        name.clear();
        shape.clear();
    }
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
    // The seed depends only on the name's length: "hiss" gives 4 * 977 + 1 = 3909, and another
    // four-letter name gets the same noise.
    DescribedNoise n{static_cast<std::uint32_t>(name.size() * 977u + 1u)};
    double phase = 0;
    for (size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) / rate;
        double f = start + (end - start) * (t / seconds);
        // The phase is summed step by step because the frequency changes. Multiplying the current
        // frequency by t instead would make the glide overshoot its end pitch.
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
    // A silent buffer has no peak to divide by and stays at zero.
    if (most > 0)
        for (double& v : out.samples)
            v *= level / most;
    return true;
}


} // namespace soundgen
