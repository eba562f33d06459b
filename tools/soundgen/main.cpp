// soundgen OUTDIR: synthesises the demo table's sounds as WAV files (16-bit
// PCM): the flipper, the bumpers (three strikes of one bell at different
// pitches, played in turn), slingshot, ramp, target, spinner and drain
// effects, the rolling ball (a loop: its name holds "LOOP"; the physics
// raises its pitch and level with the ball's speed) and a four-second music
// loop in stereo.
// Every sample comes from a formula and a fixed noise seed, so the output
// repeats byte for byte.
// soundgen --from FILE OUTDIR: the sounds a description file lists instead,
// one a line: "NAME SHAPE START-HZ END-HZ SECONDS DECAY LEVEL" (shape sine,
// square or noise; the pitch glides from start to end; decay per second of
// the exponential envelope; level the peak, 0 to 1), or a looped melody:
// "NAME melody NOTE-SECONDS REPEATS LEVEL HZ...". '#' starts a comment.
#include "tools/soundgen/sound_description.h"

#include <algorithm>
#include <fstream>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Noise {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void tag(std::vector<std::uint8_t>& b, const char* t) { b.insert(b.end(), t, t + 4); }

std::int16_t clip(double v) {
    double s = std::round(v * 32767.0);
    return static_cast<std::int16_t>(s > 32767.0 ? 32767.0 : (s < -32768.0 ? -32768.0 : s));
}

// samples interleaved; channels 1 or 2.
bool writeWav(const std::string& path, int rate, int channels, const std::vector<double>& samples) {
    std::vector<std::uint8_t> b;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    tag(b, "RIFF");
    put32(b, 4 + 8 + 16 + 8 + dataBytes);
    tag(b, "WAVE");
    tag(b, "fmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, static_cast<std::uint32_t>(channels));
    put32(b, static_cast<std::uint32_t>(rate));
    put32(b, static_cast<std::uint32_t>(rate * channels * 2));
    put16(b, static_cast<std::uint32_t>(channels * 2));
    put16(b, 16);
    tag(b, "data");
    put32(b, dataBytes);
    for (double s : samples)
        put16(b, static_cast<std::uint16_t>(clip(s)));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

constexpr int kRate = 22050;

// Scales a sound so that its loudest sample is at peak.
std::vector<double> normalised(std::vector<double> s, double peak) {
    double most = 0;
    for (double v : s)
        most = std::max(most, std::fabs(v));
    if (most > 0)
        for (double& v : s)
            v *= peak / most;
    return s;
}

std::vector<double> bumper(double pitch, unsigned seed) {
    // A bell-like strike: two detuned partials with a fast decay, a click and
    // the solenoid's low thump under it.
    std::vector<double> s(kRate * 35 / 100);
    Noise n{seed};
    for (size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double env = std::exp(-t * 14.0);
        s[i] = 0.5 * env * (std::sin(2 * kPi * pitch * t) + 0.5 * std::sin(2 * kPi * (pitch * 2 + 0.5) * t)) +
               0.25 * std::exp(-t * 300.0) * n.next() + 0.3 * std::exp(-t * 40.0) * std::sin(2 * kPi * 90.0 * t);
    }
    return s;
}

std::vector<double> ramp() {
    // The ball climbing a plastic ramp: a hollow rumble that rises in pitch
    // and fades as the ball slows near the top.
    std::vector<double> s(kRate * 7 / 10);
    Noise n{23};
    double y1 = 0, y2 = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        const double f = 180.0 + 260.0 * t, r = 0.985, w = 2 * kPi * f / kRate;
        double y = 0.02 * n.next() + 2 * r * std::cos(w) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        double env = std::min(1.0, t * 20.0) * std::min(1.0, (0.7 - t) * 30.0) * std::exp(-t * 2.5);
        s[i] = env * y;
    }
    return normalised(s, 0.6);
}

std::vector<double> target() {
    // The ball striking the drop target: a dull plastic knock.
    std::vector<double> s(kRate * 12 / 100);
    Noise n{31};
    for (size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        s[i] = 0.6 * std::exp(-t * 55.0) * std::sin(2 * kPi * (420.0 - 1200.0 * t) * t) +
               0.2 * std::exp(-t * 500.0) * n.next();
    }
    return s;
}

std::vector<double> spinner() {
    // One turn of the spinner's flag: a short metallic tick of its wire
    // axle, short enough that a fast spin plays it back to back.
    std::vector<double> s(kRate * 4 / 100);
    Noise n{43};
    for (size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        s[i] = 0.35 * std::exp(-t * 120.0) * std::sin(2 * kPi * 3100.0 * t) +
               0.3 * std::exp(-t * 900.0) * n.next() + 0.15 * std::exp(-t * 90.0) * std::sin(2 * kPi * 1250.0 * t);
    }
    return s;
}

std::vector<double> flipper() {
    // A low thump with a solenoid buzz.
    std::vector<double> s(kRate * 15 / 100);
    Noise n{11};
    for (size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double f = 140.0 - 300.0 * t;
        s[i] = 0.7 * std::exp(-t * 25.0) * std::sin(2 * kPi * f * t) + 0.15 * std::exp(-t * 60.0) * n.next();
    }
    return s;
}

std::vector<double> slingshot() {
    // A sharp snap: a noise burst through a crude resonance, over the
    // kicker's thump.
    std::vector<double> s(kRate * 12 / 100);
    Noise n{13};
    double y1 = 0, y2 = 0;
    const double r = 0.97, w = 2 * kPi * 1800.0 / kRate;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double x = n.next() * std::exp(-t * 80.0);
        double y = x + 2 * r * std::cos(w) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        s[i] = 0.08 * y + 0.35 * std::exp(-t * 50.0) * std::sin(2 * kPi * 110.0 * t);
    }
    return s;
}

std::vector<double> hitMetal(double pitch, unsigned seed) {
    // The ball striking a metal guide: a short ring over a click.
    std::vector<double> s(kRate * 8 / 100);
    Noise n{seed};
    for (size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        s[i] = 0.4 * std::exp(-t * 45.0) * std::sin(2 * kPi * pitch * t) + 0.25 * std::exp(-t * 400.0) * n.next();
    }
    return s;
}

std::vector<double> hitRubber() {
    // The ball against a rubber post: a soft low bump.
    std::vector<double> s(kRate * 6 / 100);
    for (size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        s[i] = 0.5 * std::exp(-t * 70.0) * std::sin(2 * kPi * (220.0 - 900.0 * t) * t);
    }
    return s;
}

std::vector<double> drain() {
    // A falling tone.
    std::vector<double> s(kRate * 8 / 10);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        phase += 2 * kPi * (440.0 * std::exp(-t * 1.6)) / kRate;
        s[i] = 0.5 * std::min(1.0, (0.8 - t) * 8.0) * std::sin(phase);
    }
    return s;
}

std::vector<double> rolling() {
    // Low rumble noise with the wood's hollow resonance and a faint
    // ripple of the ball's turning (a whole number of periods in the loop),
    // looping without a seam (first and last samples meet).
    std::vector<double> s(kRate / 2);
    Noise n{17};
    double y = 0, r1 = 0, r2 = 0;
    const double rr = 0.995, rw = 2 * kPi * 160.0 / kRate;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double x = n.next();
        y = 0.97 * y + 0.03 * x;
        const double r = 0.004 * x + 2 * rr * std::cos(rw) * r1 - rr * rr * r2;
        r2 = r1;
        r1 = r;
        s[i] = (y + 0.6 * r) * (0.85 + 0.15 * std::sin(2 * kPi * 12.0 * t));
    }
    const size_t fade = 512;
    for (size_t i = 0; i < fade; ++i) {
        double k = static_cast<double>(i) / fade;
        s[i] *= k;
        s[s.size() - 1 - i] *= k;
    }
    return normalised(s, 0.45);
}

std::vector<double> music() {
    // Four bars of an arpeggio over a bass line, stereo, 120 beats a minute.
    const int frames = kRate * 4;
    std::vector<double> s(static_cast<size_t>(frames) * 2);
    const double notes[8] = {261.63, 329.63, 392.0, 523.25, 220.0, 261.63, 329.63, 440.0};
    const double bass[4] = {65.41, 55.0, 87.31, 98.0};
    for (int i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / kRate;
        int step = static_cast<int>(t * 8.0);
        double local = t * 8.0 - step;
        double f = notes[(step % 4) + 4 * ((step / 8) % 2)];
        double lead = 0.25 * std::exp(-local * 4.0) * std::sin(2 * kPi * f * t);
        double b = 0.2 * std::sin(2 * kPi * bass[(step / 8) % 4] * t);
        double pan = 0.5 + 0.4 * std::sin(2 * kPi * 0.25 * t);
        s[2 * static_cast<size_t>(i)] = b + lead * (1.0 - pan);
        s[2 * static_cast<size_t>(i) + 1] = b + lead * pan;
    }
    return s;
}

} // namespace

int fromDescriptions(const std::string& file, const std::string& dir) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "soundgen: cannot read %s\n", file.c_str());
        return 1;
    }
    std::string line;
    int number = 0, written = 0;
    while (std::getline(in, line)) {
        ++number;
        if (number > 10000) {
            std::fprintf(stderr, "soundgen: %s: too many lines\n", file.c_str());
            return 1;
        }
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        soundgen::Described d;
        std::string error;
        if (!soundgen::describe(line, kRate, d, error)) {
            std::fprintf(stderr, "soundgen: %s:%d: %s\n", file.c_str(), number, error.c_str());
            return 1;
        }
        if (!writeWav(dir + "/" + d.name + ".wav", kRate, 1, d.samples)) {
            std::fprintf(stderr, "soundgen: cannot write %s/%s.wav\n", dir.c_str(), d.name.c_str());
            return 1;
        }
        ++written;
    }
    if (written == 0) {
        std::fprintf(stderr, "soundgen: %s describes no sound\n", file.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--from")
        return fromDescriptions(argv[2], argv[3]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundgen OUTDIR | soundgen --from FILE OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Out {
        const char* name;
        int channels;
        std::vector<double> samples;
    } outs[] = {
        {"demo_bumper.wav", 1, bumper(660.0, 7)}, {"demo_bumper_b.wav", 1, bumper(740.0, 37)},
        {"demo_bumper_c.wav", 1, bumper(588.0, 41)}, {"demo_flipper.wav", 1, flipper()},
        {"demo_slingshot.wav", 1, slingshot()}, {"demo_ramp.wav", 1, ramp()},
        {"demo_target.wav", 1, target()},   {"demo_spinner.wav", 1, spinner()},
        {"demo_drain.wav", 1, drain()},     {"demo_rolling_LOOP.wav", 1, rolling()},
        {"demo_hit_metal_a.wav", 1, hitMetal(1900.0, 17)}, {"demo_hit_metal_b.wav", 1, hitMetal(2350.0, 19)},
        {"demo_hit_rubber.wav", 1, hitRubber()},
        {"demo_music.wav", 2, music()},
    };
    for (const Out& o : outs)
        if (!writeWav(dir + "/" + o.name, kRate, o.channels, o.samples)) {
            std::fprintf(stderr, "soundgen: cannot write %s/%s\n", dir.c_str(), o.name);
            return 1;
        }
    return 0;
}
