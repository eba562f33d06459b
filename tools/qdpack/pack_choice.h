// The package tool's choice of chunk kind per member: the member is packed
// with every compressing kind the format has, each in the profiles it fits,
// and keeps the one the engine's own reader decodes fastest. Shared by the
// package tool and the member-decoding benchmark, so that both weigh the
// same candidates.
#pragma once
#include "engine/core/types.h"
#include "engine/io/input_stream.h"
#include "engine/io/lz.h"
#include "engine/io/qdz_input_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace Qd {

struct QdzCandidate {
    int kind;
    int profile;
};

// Kinds 3 and 13 are the fixed-size twins of 4 and 14 (same decoder); the
// packer writes them for full chunks on its own.
inline constexpr QdzCandidate QdzPackCandidates[] = {
    {QdzChunkFlagged, 1},     {QdzChunkHuffman, 3},    {QdzChunkBlocksSized, 2},
    {QdzChunkBlocksSized, 4}, {QdzChunkModesSized, 2}, {QdzChunkModesSized, 4},
};

// Decodes stored (a member of size bytes and these directory flags) into
// out through the engine's reader, opening the stream on it as a package's
// stream opens member after member (its buffers kept while the profile
// stays); false when it does not give size bytes.
inline bool qdzDecodeMember(QdzInputStream& stream, const std::vector<u8>& stored, s32 size, u8 flags,
                            std::vector<u8>& out) {
    out.resize(static_cast<size_t>(size));
    MemoryInputStream source(stored.data(), static_cast<s32>(stored.size()));
    if (!stream.open(&source, size, flags))
        return false;
    return stream.read(out.data(), size) == size;
}

// The fastest of repeated decodes, in seconds (a minimum, so that a shared
// machine's interruptions and the first run's buffers do not count);
// negative when a decode fails or does not give back content.
inline double qdzDecodeSeconds(const std::vector<u8>& stored, const std::vector<u8>& content, u8 flags) {
    using Clock = std::chrono::steady_clock;
    constexpr int MinRuns = 3, MaxRuns = 200;
    constexpr double Budget = 0.01;
    const s32 size = static_cast<s32>(content.size());
    std::vector<u8> out;
    QdzInputStream stream;
    double best = -1.0, spent = 0.0;
    for (int run = 0; run < MaxRuns && (run < MinRuns || spent < Budget); ++run) {
        const Clock::time_point t0 = Clock::now();
        const bool ok = qdzDecodeMember(stream, stored, size, flags, out);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!ok || (run == 0 && out != content))
            return -1.0;
        best = best < 0 || s < best ? s : best;
        spent += s;
    }
    return best;
}

struct QdzPackChoice {
    bool compressed = false; // false: store the member as it is
    int kind = QdzChunkStored;
    int profile = 0;
    std::vector<u8> stored;
    double seconds = 0.0;
};

// Packs the content with each candidate (options.kind is ignored; level and
// checked apply) and keeps the fastest to decode among those that come out
// smaller than the content; none does, the member is stored. A candidate
// displaces an earlier one only when it decodes at least a tenth faster, and
// candidates are weighed smallest first, so that timing noise between near
// equals settles on the smaller package.
inline QdzPackChoice qdzPackFastest(const std::vector<u8>& content, const QdzPackOptions& options) {
    struct Tried {
        QdzCandidate candidate;
        std::vector<u8> stored;
    };
    std::vector<Tried> tried;
    for (const QdzCandidate& c : QdzPackCandidates) {
        QdzPackOptions o = options;
        o.kind = c.kind;
        Tried t{c, {}};
        if (qdzPackMember(content.data(), content.size(), c.profile, o, t.stored) && t.stored.size() < content.size())
            tried.push_back(std::move(t));
    }
    std::stable_sort(tried.begin(), tried.end(),
                     [](const Tried& a, const Tried& b) { return a.stored.size() < b.stored.size(); });
    QdzPackChoice choice;
    for (Tried& t : tried) {
        QdzPackOptions o = options;
        o.kind = t.candidate.kind;
        const double s = qdzDecodeSeconds(t.stored, content, qdzMemberFlags(t.candidate.profile, o));
        if (s < 0 || (choice.compressed && s >= 0.9 * choice.seconds))
            continue;
        choice.compressed = true;
        choice.kind = t.candidate.kind;
        choice.profile = t.candidate.profile;
        choice.seconds = s;
        choice.stored = std::move(t.stored);
    }
    return choice;
}

} // namespace Qd
