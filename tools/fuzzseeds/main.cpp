// fuzzseeds: writes seed inputs for the fuzz targets whose formats are made
// by the engine's own encoders and writers (LZ payloads, encrypted socket
// frames, packages with reference members, provider values, logic states),
// in the byte layouts the targets read. Run from the source tree: the logic
// states are those of the project's own descriptions.
//   fuzzseeds <corpus root>     writes <root>/lz_decode, lz_roundtrip,
//                               socket_stream, package, providers, logic_state
//                               and the skinned and general model_file seeds
#include "engine/core/clock.h"
#include "engine/io/lz.h"
#include "engine/io/lz_encode.h"
#include "engine/io/package.h"
#include "engine/io/socket_stream.h"
#include "logic/core/binary_loader.h"
#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"
#include "logic/core/logic_convert.h"
#include "logic/core/logic_log.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/booking_value.h"
#include "logic/providers/permanent_storage.h"
#include "logic/providers/text_providers.h"
#include "os/net/socket.h"
#include "tools/modelwrite/model_bytes.h"
#include "tools/qdpack/qdp_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Qd;

namespace {
using Bytes = std::vector<u8>;

// Fills a corpus folder with small inputs, one subfolder per target, by running the engine's own
// encoders and writers over fixed sample data. main silences the log and then runs the groups in
// turn; the first group that fails ends the run, and files already written stay. Each group
// creates its folder, builds its samples and puts the selector bytes its target expects in front.
// sampleText supplies repeatable text to the compression, socket and package groups, while the
// logic group starts the clock and type registry it needs.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands on the left so that it runs even after a short write. Its result counts too,
    // because buffered data may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// Text with repeats near and far, so every match form appears.
Bytes sampleText(size_t n) {
    static const char* words[] = {"flipper ", "bumper ", "ramp ", "spinner ", "drain ", "score\n", "ball "};
    Bytes out;
    u32 x = 12345;
    while (out.size() < n) {
        // A linear congruential step from a fixed start, so each run writes the same text. The
        // word comes from the upper 16 bits because the low bits of such a generator repeat
        // quickly. The first step gives 3554416254, whose upper half 54236 is a multiple of 7, so
        // the text opens with "flipper ".
        x = x * 1103515245u + 12345u;
        const char* w = words[(x >> 16) % 7];
        // The length is tested for each character, so the last word may be cut to give exactly n
        // bytes; a length of 1 gives just "f".
        while (*w && out.size() < n)
            out.push_back(static_cast<u8>(*w++));
    }
    return out;
}

// The decoder target: select byte, 16-bit size field (output 1 + 4 * field), payload.
Bytes decoderSeed(u8 select, const Bytes& input, const Bytes& payload) {
    // The input must not be empty, or the subtraction wraps round. The field is stored low byte
    // first: 4093 bytes give 1023, written as 0xFF and then 3.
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
    // Each size is one more than a multiple of 4, so the size field gives it back exactly: 1, 401
    // and 4093 become 0, 100 and 1023. Another size would be rounded down.
    for (size_t n : {size_t(1), size_t(401), size_t(4093)}) {
        Bytes input = sampleText(n);
        Bytes flagged, huffman, blocks, modes;
        qdzEncodeFlagged(input.data(), 0, input.size(), flagged);
        qdzEncodeHuffman(input.data(), 0, input.size(), 6, huffman);
        qdzEncodeBlocks(input.data(), input.size(), 6, 0, blocks);
        qdzEncodeModes(input.data(), input.size(), 6, modes);
        const std::string tag = std::to_string(n);
        // The select byte must match the encoder that made the payload: 0 flagged, 1 Huffman, 2
        // blocks, 3 modes. Using &= still makes every write, even after one has failed.
        ok &= writeFile(root / "lz_decode" / ("flagged_" + tag), decoderSeed(0, input, flagged));
        ok &= writeFile(root / "lz_decode" / ("huffman_" + tag), decoderSeed(1, input, huffman));
        ok &= writeFile(root / "lz_decode" / ("blocks_" + tag), decoderSeed(2, input, blocks));
        ok &= writeFile(root / "lz_decode" / ("modes_" + tag), decoderSeed(3, input, modes));
        // The low three bits give the kind that names the file, so 0x29 is written as kind1 and
        // 0x13 as kind3. These seeds carry the plain input, not a compressed payload.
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
        // The stream writes into s[1] and the raw bytes are collected from s[0]. Without this the
        // receive loop would wait forever once the frame is drained, as the sending end is still
        // open.
        netSetNonBlocking(s[0], true);
        Aes128CbcSocketStream stream;
        stream.setKey(key);
        stream.openSocket(s[1], 200, 200);
        // One byte more is made and then dropped. For size 0 this leaves a vector with storage
        // behind data(), where one that never held anything may return null.
        Bytes message = sampleText(sizes[i] + 1);
        message.resize(sizes[i]);
        ok &= stream.sendMessage(message.data(), static_cast<s32>(message.size())) == SecureSendResult::Ok;
        ok &= stream.flush() == SecureSendResult::Ok;
        // The four frames get first bytes 0, 26, 52 and 78, which means piece sizes 0, 13, 26 and
        // 39 with bit 0 clear.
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
        // More than the prefix byte must have arrived, so even the empty message has to produce
        // something on the wire.
        ok &= wire.size() > 1 && writeFile(root / "socket_stream" / ("frame_" + std::to_string(sizes[i])), wire);
    }
    return ok;
}
// Packages the fuzz target's folder makes sense of: a member stored against
// the reference file "ref.bin" (its ".ref" member names it) beside plain and
// packed members, and one of more than 64 members in folders.
bool packageSeeds(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "package");
    std::vector<QdpMember> members;
    QdpMember rel;
    rel.name = "rel";
    rel.flags = 1 | QdzFlagReference;
    rel.stored = {QdzChunkReference16, 10, 0, 4, 0, QdzChunkStored, 3, 0, 'e', 'n', 'd'};
    // The unpacked size: 10 bytes from the reference chunk and the 3 stored bytes "end". It must
    // change along with the chunk lengths above.
    rel.memberSize = 13;
    members.push_back(rel);
    QdpMember ref;
    ref.name = std::string("rel") + PackageReferenceSuffix;
    ref.stored = {'r', 'e', 'f', '.', 'b', 'i', 'n'};
    ref.memberSize = 7;
    members.push_back(ref);
    QdpMember packed;
    packed.name = "packed";
    Bytes text = sampleText(700);
    QdzPackOptions o;
    o.kind = QdzChunkFlagged;
    bool ok = qdzPackMember(text.data(), text.size(), 1, o, packed.stored);
    // The flags are derived from the same level and options as the packing call, so the two must
    // be changed together.
    packed.flags = qdzMemberFlags(1, o);
    // The size recorded is that of the text before packing, 700, not the length of the stored
    // bytes.
    packed.memberSize = static_cast<s32>(text.size());
    members.push_back(packed);
    ok &= writeFile(root / "package" / "reference.qdp", qdpBuildPackage(members, PackageKindPlain));
    ok &= writeFile(root / "package" / "reference_checked.qdp", qdpBuildPackage(members, PackageKindChecked));
    std::vector<QdpMember> many;
    for (int i = 0; i < 80; ++i) {
        QdpMember m;
        // The remainder picks one of 4 top folders and the quotient one of 20 subfolders, and the
        // running number keeps names unique: member 37 is d1/s9/f37. Its content is 37 % 7 = 2
        // bytes long, and every seventh member is empty.
        m.name = "d" + std::to_string(i % 4) + "/s" + std::to_string(i / 4) + "/f" + std::to_string(i);
        m.stored = sampleText(static_cast<size_t>(i % 7));
        m.memberSize = static_cast<s32>(m.stored.size());
        many.push_back(m);
    }
    ok &= writeFile(root / "package" / "many.qdp", qdpBuildPackage(many, PackageKindPlain));
    return ok;
}

// The providers target: byte 0 the byte order (bit 0) and version (bit 1:
// 12, else 5), byte 1 the provider, then its stored value.
template <class P, class V>
Bytes providerSeed(u8 flags, u8 which, P& provider, const V& value) {
    // The buffer is kept between calls and not cleared. Only the bytes up to the stream's position
    // are copied out, so leftovers from an earlier value do not reach a seed.
    static std::vector<u8> scratch(1 << 16);
    DataBufferStream s;
    s.openRaw(scratch.data(), static_cast<u32>(scratch.size()));
    s.byteOrder = (flags & 1) ? 2 : 0;
    provider.writeBuffer(s, value, (flags & 2) ? 12 : 5);
    Bytes out = {flags, which};
    out.insert(out.end(), scratch.begin(), scratch.begin() + s.position);
    return out;
}

bool providerSeeds(const std::filesystem::path& root) {
    const std::filesystem::path dir = root / "providers";
    std::filesystem::create_directories(dir);
    bool ok = true;
    // Two of the four flag combinations are written: 0 gives byte order 0 with version 5, and 3
    // gives byte order 2 with version 12.
    for (u8 flags : {u8(0), u8(3)}) {
        const std::string tag = std::to_string(flags);
        GLArrayPVP<s64, GLInt64PVP> s64s;
        GLArray<s64> ints;
        // The cast comes before the shift because an int cannot be shifted by 40. That value also
        // needs more than 32 bits.
        for (s64 v : {s64(0), s64(-1), s64(1) << 40, s64(7)})
            ints.append(v);
        // The number after the flags tells the target which provider to use, so it must agree with
        // the provider object passed beside it.
        ok &= writeFile(dir / ("s64s_" + tag), providerSeed(flags, 0, s64s, ints));
        GLFloatArrayPVP floats;
        GLArray<float> fs;
        for (float v : {0.5f, -2.0f, 1e30f})
            fs.append(v);
        ok &= writeFile(dir / ("floats_" + tag), providerSeed(flags, 1, floats, fs));
        GLArrayPVP<BookingValue, GLBookingValuePVP> bookingP;
        GLArray<BookingValue> bookings;
        // The three entries cover an integer, a float and a text value in one array.
        bookings.append(BookingValue(s64(42)));
        bookings.append(BookingValue::fromFloat(2.5f));
        GLUcs2 word;
        const u16 initials[] = {'A', 'B', 'C'};
        word.assign(initials, 3);
        bookings.append(BookingValue(word));
        ok &= writeFile(dir / ("bookings_" + tag), providerSeed(flags, 4, bookingP, bookings));
        GLStringPVP text;
        ok &= writeFile(dir / ("text_" + tag), providerSeed(flags, 13, text, GLStr::fromText("Left")));
        // Text forms of the parse branch.
        const char* forms[] = {"[1, 2, 3]", "[settings]{1, 2.5, \"x\"}", "Left", "None"};
        for (int i = 0; i < 4; ++i) {
            Bytes t = {flags, 17};
            // The text goes in without its terminating zero; the end of the file marks its end.
            t.insert(t.end(), forms[i], forms[i] + std::strlen(forms[i]));
            ok &= writeFile(dir / ("parse" + std::to_string(i) + "_" + tag), t);
        }
    }
    // A stored permanent storage block of the target's groups.
    PermanentStorageGroups groups;
    groups.getPermanentStorageGroup(qdStringFromText("settings"))->ensureValueCount(3);
    groups.getPermanentStorageGroup(qdStringFromText("booking"))->ensureValueCount(2);
    DataBufferRef block = glWritePermanentStorage(groups);
    // Without a block no storage file is written and the result stays as it was. The seed's two
    // leading bytes are flags 0 and provider 16.
    if (block) {
        Bytes seed = {0, 16};
        seed.insert(seed.end(), block->data, block->data + block->length);
        ok &= writeFile(dir / "storage", seed);
    }
    return ok;
}

// Saved logic states of the descriptions the logic_state target loads, in
// its order (byte 0 the description, byte 1 the mode, byte 2 the object).
bool logicStateSeeds(const std::filesystem::path& root) {
    // The position in this list becomes byte 0 of the seed and the number in its file name, so
    // inserting or reordering a path renumbers the seeds after it. The paths are relative to the
    // working directory.
    static const char* const descriptions[] = {"data/logic/routing.py", "tests/fixtures/blocks/numbers.py",
                                               "tests/fixtures/blocks/timer.py", "tests/fixtures/blocks/tests.py",
                                               "tests/fixtures/blocks/casts.py", "tests/fixtures/blocks/interp.py",
                                               "tests/fixtures/blocks/repeat.py",
                                               "tests/fixtures/blocks/delay_calls.py",
                                               "tests/fixtures/blocks/delay_delayers.py",
                                               "tests/fixtures/blocks/delay_fields.py",
                                               "tests/fixtures/blocks/delay_interface.py",
                                               "tests/fixtures/blocks/delay_maths.py",
                                               "tests/fixtures/blocks/delay_messages.py",
                                               "tests/fixtures/blocks/delay_owner_ro.py",
                                               "tests/fixtures/blocks/delay_owners.py",
                                               "tests/fixtures/blocks/delay_pausers.py",
                                               "tests/fixtures/blocks/delay_random.py",
                                               "tests/fixtures/blocks/delay_switches.py",
                                               "tests/fixtures/blocks/delay_tasks.py"};
    const std::filesystem::path dir = root / "logic_state";
    std::filesystem::create_directories(dir);
    if (!qdEngineClock().started())
        qdClockStart();
    // Registration is done once, ahead of the loop, and serves every engine made below.
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
    bool ok = true;
    for (u8 d = 0; d < sizeof descriptions / sizeof descriptions[0]; ++d) {
        std::ifstream in(descriptions[d], std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<u8> binary;
        // A file that cannot be opened reads as empty text, so it is reported in the same way as
        // one that does not convert.
        if (text.empty() || !glConvertLogicTextToBinary(text.data(), static_cast<u32>(text.size()), binary)) {
            std::fprintf(stderr, "fuzzseeds: cannot load %s\n", descriptions[d]);
            return false;
        }
        // The binary form for the loader target too; statements naming types
        // outside the program (the block tests' probes) are left out.
        std::string name = std::filesystem::path(descriptions[d]).stem().string();
        std::filesystem::create_directories(root / "logic_binary");
        // Named after the description without folder or extension: data/logic/routing.py becomes
        // routing_program.bgl.
        ok &= writeFile(root / "logic_binary" / (name + "_program.bgl"), binary);
        // Each description gets an engine of its own, so no objects or times carry over into the
        // next state.
        GLEngine engine(64, 0);
        engine.snapshotFormat = 12;
        if (!glLoadLogicBinary(binary.data(), static_cast<u32>(binary.size()), engine))
            return false;
        // A fixed seed keeps random choices, and with them the saved state, the same from run to
        // run.
        engine.setSeed(0x5EED);
        engine.createPass();
        engine.startPass();
        engine.activatePass();
        // Four steps of a sixtieth of a second, about 0.067 s in all, let the logic move on from
        // its starting state before it is saved. Both times advance before the lists run.
        for (int f = 0; f < 4; ++f) {
            engine.time += 1.0f / 60.0f;
            engine.runTime += 1.0f / 60.0f;
            for (int list : {5, 7, 6, 4, 0, 2, 3})
                engine.runProcessList(list, 1.0f / 60.0f);
        }
        std::vector<u8> state(1 << 16);
        DataBufferStream s;
        s.openRaw(state.data(), static_cast<u32>(state.size()));
        // A state that does not fit the 65536 bytes is skipped without failing the run. The
        // numbers in the file names then have a gap, since they follow the list and not the count
        // of files.
        if (!engine.saveLogicState(s))
            continue; // too large for a seed
        Bytes seed = {d, 0, 0};
        seed.insert(seed.end(), state.begin(), state.begin() + s.position);
        ok &= writeFile(dir / ("state_" + std::to_string(d)), seed);
    }
    return ok;
}
} // namespace

// Models the text model writer cannot describe: a skinned mesh on a
// 3-joint chain (big-endian and legacy-typed surfaces) and a general mesh
// with channels, a morph, a skin and an empty modifier entry. Surfaces name
// an empty material slot (the target reads real effect materials).
ModelWrite::Node jointChain() {
    // Builds three nested nodes whose jointIndex values match the order of the joints in
    // chainSkeleton.
    ModelWrite::Node j[3];
    for (u32 i = 0; i < 3; ++i) {
        j[i].typeId = 0x1030;
        j[i].name = "j" + std::to_string(i);
        j[i].jointIndex = i;
    }
    // Linked from the tail up, because children are stored as copies: j[1] must already hold j[2]
    // when it is copied into j[0].
    j[1].children.push_back(j[2]);
    j[0].children.push_back(j[1]);
    return j[0];
}

ModelWrite::Skeleton chainSkeleton() {
    ModelWrite::Skeleton sk;
    for (int i = 0; i < 3; ++i) {
        ModelWrite::Joint j;
        // Joints 0 and 1 both name joint 0, so the root is its own parent, and joint 2 hangs from
        // joint 1.
        j.parent = i == 2 ? 1 : 0;
        j.local[12] = i == 0 ? 0.0f : 1.0f;
        // Undoes the joint's summed offset along x: joint 2 stands at 0 + 1 + 1 = 2, so its
        // inverse holds -2.
        j.bindInverse[12] = -static_cast<float>(i);
        sk.joints.push_back(j);
    }
    return sk;
}

bool modelSeeds(const std::filesystem::path& root) {
    using namespace ModelWrite;
    // Appends one vertex of 32 bytes: seven floats, which take 28, and four joint bytes. This has
    // to agree with the stride and the element offsets 0, 12 and 28 below. Joint 2 writes the
    // bytes 2, 1, 0, 0, so the weights 0.75 and 0.25 go to the joint and the one before it; joint
    // 0 names itself twice.
    auto vertex = [](std::vector<u8>& d, float x, float y, u8 joint) {
        for (float f : {x, y, 0.0f, 0.75f, 0.25f, 0.0f, 0.0f})
            putFloat(d, f);
        for (u8 b : {joint, u8(joint > 0 ? joint - 1 : 0), u8(0), u8(0)})
            d.push_back(b);
    };
    Model skinned;
    skinned.materials = {Material{}};
    skinned.skeletons = {chainSkeleton()};
    Mesh mesh;
    mesh.typeId = kSkinnedMeshType;
    mesh.boundsJoint = 2;
    mesh.sphere[0] = 2, mesh.sphere[3] = 1;
    // The same square is stored twice: once as source format 1, and once as format 3 with the
    // value 9 on its joint element.
    for (int legacy : {-1, 9}) {
        Surface s;
        s.sourceFormat = legacy < 0 ? 1 : 3;
        Stream st;
        st.stride = 32;
        st.elements = {{0, 1, 0, 0xA8804A}, {12, 2, 0, 0x68804B}, {28, 3, 0, 0x688023, legacy}};
        vertex(st.data, 1.5f, -0.5f, 2);
        vertex(st.data, 2.5f, -0.5f, 2);
        vertex(st.data, 2.5f, 0.5f, 1);
        vertex(st.data, 1.5f, 0.5f, 1);
        s.streams = {st};
        // Two triangles share the edge from vertex 0 to vertex 2, so four vertices make the
        // square.
        s.indices = {0, 1, 2, 0, 2, 3};
        mesh.surfaces.push_back(s);
    }
    skinned.meshes = {mesh};
    skinned.root.name = "root";
    skinned.root.children = {jointChain()};
    Node skin;
    skin.typeId = 0x1002;
    skin.name = "skin";
    skinned.root.children.push_back(skin);

    // Copied only now that the skinned model is complete, so the materials, skeleton and node tree
    // come along. The meshes alone are replaced below.
    Model general = skinned;
    GeneralSurface g;
    // Six vertices: one triangle at z = 0 and the same one at z = -1. The normals, channels, morph
    // offsets and skin entries below all count on this six.
    g.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, -1, 1, 0, -1, 0, 1, -1};
    g.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // The first channel has 12 floats, 2 for each vertex, and the last has 24, 4 for each. The one
    // between them is empty.
    g.channels = {{0, 6, std::vector<float>(12, 0.5f)}, {9, 0, {}}, {5, 6, std::vector<float>(24, 0.25f)}};
    MorphTargetSource lift{0.5f, {}, {}};
    // Every vertex needs its own triple in both lists. The target lifts each position by 1 in y
    // and adds 0.5 to the y of each normal.
    for (int v = 0; v < 6; ++v) {
        lift.positionOffsets.insert(lift.positionOffsets.end(), {0, 1, 0});
        lift.normalOffsets.insert(lift.normalOffsets.end(), {0, 0.5f, 0});
    }
    // The skin has one list of weight and joint pairs per vertex. Vertex 0 is split evenly between
    // joints 2 and 1, vertex 1 has no pairs at all, and vertex 4 has a single weight of 0.25, so
    // lists that are empty or do not add up to 1 are covered.
    g.modifiers = {morphModifier({lift}), Modifier{},
                   skinModifier(0, {{{0.5f, 2}, {0.5f, 1}}, {}, {{1.0f, 2}}, {{1.0f, 0}}, {{0.25f, 1}}, {{1.0f, 2}}})};
    Mesh gm;
    gm.typeId = kGeneralMeshType;
    gm.sphere[3] = 2;
    // Two copies of one surface: the first is left without indices, the second gets three
    // triangles over the same six vertices. The last of them, 2 1 4, joins the two depths and
    // reuses vertices.
    gm.generalSurfaces = {g, g};
    gm.generalSurfaces[1].indexed = true;
    gm.generalSurfaces[1].triangles = {0, 1, 2, 3, 4, 5, 2, 1, 4};
    general.meshes = {gm};
    const std::filesystem::path dir = root / "model_file";
    std::filesystem::create_directories(dir);
    return writeFile(dir / "skinned_chain.qdm", write(skinned)) && writeFile(dir / "general_modifiers.qdm", write(general));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzzseeds <corpus root>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    class QuietLog : public GLLogSink {
        void write(const char*) override {}
    } quiet;
    // The sink is a local of main, so it outlives all the calls below. It is set first because the
    // logic descriptions contain statements that the loader leaves out, and their messages would
    // clutter the output.
    glSetLogSink(&quiet);
    if (!lzSeeds(root) || !socketSeeds(root) || !packageSeeds(root) || !providerSeeds(root) ||
        !logicStateSeeds(root) || !modelSeeds(root)) {
        std::fprintf(stderr, "fuzzseeds: could not write the seeds under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
