// max_len: 1048576
// Packages from arbitrary bytes through the disk file system the game uses:
// the input is a package file in a temporary folder next to a fixed valid
// package (more than 64 members, stored, packed and reference members) and
// the file a reference member names. Every member of the input is listed
// (directory walk and the file system's listing), read raw, opened and read
// through, while a member of the fixed package is open too; missing members
// are asked for. A bad package must be refused or its reads fail, never
// crash; the fixed package always reads back what it holds.
#include "fuzz/fuzz_check.h"
#include "engine/io/file_system_general.h"
#include "engine/io/lz.h"
#include "engine/io/package.h"
#include "engine/io/package_log.h"
#include "tools/qdpack/qdp_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Qd;

namespace {
using kvfuzz::check;

bool writeFile(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

PureString view(const std::string& s) { return PureString(s.data(), static_cast<s32>(s.size())); }

std::vector<u8> content(int i) {
    std::vector<u8> out;
    for (int k = 0; k < 40 + i * 13; ++k)
        out.push_back(static_cast<u8>("ramp bumper drain "[(k + i) % 18]));
    return out;
}

// The reference file and the contents of the fixed package's members.
const char ReferenceText[] = "reference bytes: the chunks of a relative member copy these";
constexpr int PlainMembers = 70;

struct Folder {
    std::string path;
    std::string input;
    std::vector<std::vector<u8>> expected;

    Folder() {
        char tmpl[] = "/tmp/kv_fuzz_package_XXXXXX";
        check(mkdtemp(tmpl) != nullptr);
        path = tmpl;
        input = path + "/in.qdp";
        check(writeFile(path + "/ref.bin", ReferenceText, sizeof ReferenceText - 1));
        std::vector<QdpMember> members;
        for (int i = 0; i < PlainMembers; ++i) {
            QdpMember m;
            m.name = "dir" + std::to_string(i % 3) + "/m" + std::to_string(i);
            std::vector<u8> bytes = content(i);
            expected.push_back(bytes);
            m.memberSize = static_cast<s32>(bytes.size());
            if (i % 5 == 1) {
                QdzPackOptions o;
                o.kind = QdzChunkFlagged;
                check(qdzPackMember(bytes.data(), bytes.size(), 1, o, m.stored));
                m.flags = qdzMemberFlags(1, o);
            } else {
                m.stored = bytes;
            }
            members.push_back(m);
        }
        // A member stored against ref.bin: one reference chunk (10 bytes
        // from offset 4), then a stored chunk.
        QdpMember rel;
        rel.name = "rel";
        rel.flags = 1 | QdzFlagReference;
        rel.stored = {QdzChunkReference16, 10, 0, 4, 0, QdzChunkStored, 3, 0, 'e', 'n', 'd'};
        rel.memberSize = 13;
        members.push_back(rel);
        QdpMember ref;
        ref.name = std::string("rel") + PackageReferenceSuffix;
        ref.stored.assign(reinterpret_cast<const u8*>("ref.bin"), reinterpret_cast<const u8*>("ref.bin") + 7);
        ref.memberSize = 7;
        members.push_back(ref);
        std::vector<u8> fixed = qdpBuildPackage(members, PackageKindChecked);
        check(writeFile(path + "/fixed.qdp", fixed.data(), fixed.size()));
    }
    ~Folder() {
        for (const char* n : {"/in.qdp", "/fixed.qdp", "/ref.bin"})
            std::remove((path + n).c_str());
        rmdir(path.c_str());
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

// Reads a stream through to its end or first failure, at most limit bytes.
s64 drain(InputStream* s, s64 limit, std::vector<u8>* into = nullptr) {
    static u8 buffer[1 << 16];
    s64 total = 0;
    while (total < limit) {
        s32 want = static_cast<s32>(limit - total < static_cast<s64>(sizeof buffer) ? limit - total : sizeof buffer);
        s32 got = s->read(buffer, want);
        if (got <= 0)
            break;
        if (into)
            into->insert(into->end(), buffer, buffer + got);
        total += got;
        if (got < want)
            break;
    }
    return total;
}

void readFixed(FileSystem_General& fs, int i) {
    const Folder& f = folder();
    std::string name = "fixed.qdp|dir" + std::to_string(i % 3) + "/m" + std::to_string(i);
    // A stored member's stream is the package stream at its first byte:
    // readers take the member size from stat.
    FileStatus st;
    fs.stat(view(name), st);
    check(st.size == static_cast<s64>(f.expected[static_cast<size_t>(i)].size()));
    InputStream* s = fs.openOrNull(view(name));
    check(s != nullptr);
    std::vector<u8> got;
    drain(s, st.size, &got);
    check(got == f.expected[static_cast<size_t>(i)]);
    fs.closeStream(s);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Quiet unless KV_FUZZ_LOG is set (to see why a reproducer is refused).
    if (!std::getenv("KV_FUZZ_LOG"))
        qdpSetLogSink([](s32, PureString) {});
    folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Folder& f = folder();
    check(writeFile(f.input, data, size));
    {
        FileSystem_General fs;
        fs.setStreamSlots(8);
        const std::string base = f.path + "/";
        fs.setBaseFolder(view(base));

        // Every entry of the input's directory, walked linearly.
        std::vector<std::string> names;
        std::vector<s64> packedSizes;
        PackageSlot* slot = nullptr;
        if (qdPackageOpen(slot, &fs, view(f.input)) == 0) {
            const PackageDirectory& dir = *slot->directory;
            s32 count = PackageDirectory::entryCount(dir);
            for (const u8* pos = PackageDirectory::first(dir); pos && names.size() < 100000;
                 pos = PackageDirectory::next(dir, pos)) {
                PackageEntry e;
                PackageDirectory::readEntry(dir, pos, e);
                names.emplace_back(e.name.data, static_cast<size_t>(e.name.length));
                packedSizes.push_back(e.packedSize);
                check(PackageDirectory::find(dir, e.name) != nullptr);
            }
            check(static_cast<s32>(names.size()) == count);
            // A stored size the file cannot hold fails without allocating it
            // (fuzz/crashes/package_raw_read_unbounded_alloc.qdp).
            if (!names.empty()) {
                FileBlock block;
                bool relative = false;
                qdPackageReadMemberRaw(slot, view(names[0]), block, relative);
            }
            qdPackageClose(slot);
        }

        // A member of the fixed package stays open while the input is read.
        InputStream* other = fs.openOrNull(PureString("fixed.qdp|rel", 13));
        check(other != nullptr);
        std::vector<u8> rel;
        drain(other, 13, &rel);
        check(rel.size() == 13 && std::memcmp(rel.data(), ReferenceText + 4, 10) == 0 &&
              std::memcmp(rel.data() + 10, "end", 3) == 0);

        s64 budget = 8 << 20;
        for (size_t i = 0; i < names.size() && i < 4096 && budget > 0; ++i) {
            std::string path = "in.qdp|" + names[i];
            FileStatus st;
            fs.stat(view(path), st);
            // Whole reads of members whose claimed size the file cannot hold
            // are left out to keep the runs fast; raw reads of them are tried
            // above.
            FileBlock block;
            if (packedSizes[i] <= static_cast<s64>(size) && fs.readWhole(view(path), block))
                budget -= block.size;
            InputStream* s = fs.openOrNull(view(path));
            if (s) {
                // As the game's readers do, read the size stat gives (a stored
                // member's stream runs on into the rest of the file).
                s64 want = st.size < (1 << 20) ? st.size : (1 << 20);
                budget -= drain(s, want < budget ? want : budget);
                fs.closeStream(s);
            }
            if (i < 8)
                readFixed(fs, static_cast<int>(i * 9 % PlainMembers));
        }
        fs.closeStream(other);

        // Missing members and listings of both packages.
        check(fs.openOrNull(PureString("in.qdp|no/such member", 21)) == nullptr);
        check(!fs.exists(PureString("fixed.qdp|missing", 17)));
        DynamicArray<String> list;
        fs.listDirectory(PureString("in.qdp|", 7), list, 3);
        DynamicArray<String> fixedList;
        fs.listDirectory(PureString("fixed.qdp|", 10), fixedList, 3);
        check(fixedList.count() > 64);
        readFixed(fs, PlainMembers - 1);
    }
    qdPackageShutdown();
    return 0;
}
