// fuzzseeds: writes seed inputs for the fuzz targets whose formats are made
// by the engine's own encoders (LZ payloads, encrypted socket frames), in the
// byte layouts the targets read.
//   fuzzseeds <corpus root>     writes <root>/lz_decode, lz_roundtrip, socket_stream
#include "engine/io/lz_encode.h"
#include "engine/io/socket_stream.h"
#include "os/net/socket.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Qd;

namespace {
using Bytes = std::vector<u8>;

bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Text with repeats near and far, so every match form appears.
Bytes sampleText(size_t n) {
    static const char* words[] = {"flipper ", "bumper ", "ramp ", "spinner ", "drain ", "score\n", "ball "};
    Bytes out;
    u32 x = 12345;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        const char* w = words[(x >> 16) % 7];
        while (*w && out.size() < n)
            out.push_back(static_cast<u8>(*w++));
    }
    return out;
}

// The decoder target: select byte, 16-bit size field (output 1 + 4 * field), payload.
Bytes decoderSeed(u8 select, const Bytes& input, const Bytes& payload) {
    const size_t field = (input.size() - 1) / 4;
    Bytes seed(3 + payload.size());
    seed[0] = select;
    seed[1] = static_cast<u8>(field & 0xFF);
    seed[2] = static_cast<u8>(field >> 8);
    std::copy(payload.begin(), payload.end(), seed.begin() + 3);
    return seed;
}

bool lzSeeds(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "lz_decode");
    std::filesystem::create_directories(root / "lz_roundtrip");
    bool ok = true;
    for (size_t n : {size_t(1), size_t(401), size_t(4093)}) {
        Bytes input = sampleText(n);
        Bytes flagged, huffman, blocks, modes;
        qdzEncodeFlagged(input.data(), 0, input.size(), flagged);
        qdzEncodeHuffman(input.data(), 0, input.size(), 6, huffman);
        qdzEncodeBlocks(input.data(), input.size(), 6, 0, blocks);
        qdzEncodeModes(input.data(), input.size(), 6, modes);
        const std::string tag = std::to_string(n);
        ok &= writeFile(root / "lz_decode" / ("flagged_" + tag), decoderSeed(0, input, flagged));
        ok &= writeFile(root / "lz_decode" / ("huffman_" + tag), decoderSeed(1, input, huffman));
        ok &= writeFile(root / "lz_decode" / ("blocks_" + tag), decoderSeed(2, input, blocks));
        ok &= writeFile(root / "lz_decode" / ("modes_" + tag), decoderSeed(3, input, modes));
        for (u8 select : {u8(0), u8(1 | 0x28), u8(2), u8(3 | 0x10), u8(4)}) {
            Bytes seed(1 + input.size());
            seed[0] = select;
            std::copy(input.begin(), input.end(), seed.begin() + 1);
            ok &= writeFile(root / "lz_roundtrip" / ("kind" + std::to_string(select & 7) + "_" + tag), seed);
        }
    }
    return ok;
}

// Frames as the sending side puts them on the wire, with the target's first
// byte (bit 0 clear: delivered as they are; bits 1-7: piece size).
bool socketSeeds(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "socket_stream");
    static const u8 key[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    bool ok = true;
    const size_t sizes[] = {0, 8, 9, 150};
    for (size_t i = 0; i < 4; ++i) {
        NetSocket s[2];
        if (!netSocketPair(s))
            return false;
        netSetNonBlocking(s[0], true);
        Aes128CbcSocketStream stream;
        stream.setKey(key);
        stream.openSocket(s[1], 200, 200);
        Bytes message = sampleText(sizes[i] + 1);
        message.resize(sizes[i]);
        ok &= stream.sendMessage(message.data(), static_cast<s32>(message.size())) == SecureSendResult::Ok;
        ok &= stream.flush() == SecureSendResult::Ok;
        Bytes wire(1, static_cast<u8>((i * 13) << 1));
        u8 buffer[4096];
        for (;;) {
            NetTransfer t = netRecv(s[0], buffer, sizeof buffer);
            if (t.count <= 0)
                break;
            wire.insert(wire.end(), buffer, buffer + t.count);
        }
        stream.closeSocket();
        netClose(s[0]);
        netClose(s[1]);
        ok &= wire.size() > 1 && writeFile(root / "socket_stream" / ("frame_" + std::to_string(sizes[i])), wire);
    }
    return ok;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzzseeds <corpus root>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    if (!lzSeeds(root) || !socketSeeds(root)) {
        std::fprintf(stderr, "fuzzseeds: could not write the seeds under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
