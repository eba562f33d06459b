// Package open and member reads from arbitrary bytes: a bad package must be
// refused or its member read fail, never crash.
#include "engine/io/package.h"
#include "engine/io/package_log.h"
#include "engine/io/package_memory_file_system.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Qd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (qdpSetLogSink([](s32, PureString) {}), true);
    (void)quiet;
    if (size > (1u << 24))
        return 0;
    SimpleMemoryFileSystem fs;
    fs.setStreamSlots(4);
    fs.addFile(PureString("f.qdp", 5), data, static_cast<s32>(size));
    PackageSlot* slot = nullptr;
    if (qdPackageOpen(slot, &fs, PureString("f.qdp", 5)) == 0) {
        std::vector<std::vector<char>> names;
        for (s32 i = 0; i < 64; ++i) {
            const u8* pos = PackageDirectory::entryAt(*slot->directory, i);
            if (!pos)
                break;
            PackageEntry e;
            PackageDirectory::readEntry(*slot->directory, pos, e);
            names.emplace_back(e.name.data, e.name.data + e.name.length);
        }
        qdPackageClose(slot);
        std::vector<u8> buffer(1 << 16);
        for (const std::vector<char>& n : names) {
            std::vector<char> path = {'f', '.', 'q', 'd', 'p', '|'};
            path.insert(path.end(), n.begin(), n.end());
            PureString p(path.data(), static_cast<s32>(path.size()));
            FileStatus st;
            fs.stat(p, st);
            InputStream* s = fs.openOrNull(p);
            if (!s)
                continue;
            s64 left = st.size < (1 << 20) ? st.size : (1 << 20);
            while (left > 0) {
                s32 want = static_cast<s32>(left < static_cast<s64>(buffer.size()) ? left : static_cast<s64>(buffer.size()));
                s32 got = s->read(buffer.data(), want);
                if (got != want)
                    break;
                left -= got;
            }
            fs.closeStream(s);
        }
        DynamicArray<String> list;
        fs.listDirectory(PureString("f.qdp|", 6), list, 2);
    }
    qdPackageShutdown();
    return 0;
}
