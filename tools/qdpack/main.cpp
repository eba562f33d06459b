// qdpack: builds package files from a folder or a list of files, and lists,
// prints and checks them.
//
//   qdpack build OUT.qdp [--plain|--checked] [member options] (--dir FOLDER | --list FILE | FILE[=NAME])...
//     member options apply to the sources that follow them:
//       --store                 stored members (the default)
//       --pack PROFILE KIND     compressed with a chunk kind and profile
//       --pack fastest          compressed with the kind (and profile) the
//                               engine's reader decodes fastest for each
//                               member, among those that pack it smaller;
//                               stored when none does
//       --level N               compression level 1-9 (default 6)
//       --checked-members       CRC-32 and check bytes on every chunk
//     --dir packs the regular files below FOLDER (symbolic links are reported
//     and not followed; the output itself is never packed). A missing input
//     or a package whose data offsets would pass 2 GiB is an error (exit 1).
//   qdpack list PACKAGE         one line per member: name, size, stored size, flags
//   qdpack cat PACKAGE MEMBER   the member's content on standard output
//   qdpack check PACKAGE        reads every member; exit 1 on the first failure
#include "engine/io/input_stream.h"
#include "engine/io/io_limits.h"
#include "engine/io/lz.h"
#include "engine/io/package.h"
#include "engine/io/package_memory_file_system.h"
#include "tools/qdpack/pack_choice.h"
#include "tools/qdpack/qdp_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Qd;

namespace {

struct MemberOptions {
    bool compressed = false;
    bool fastest = false; // the kind chosen per member (pack_choice.h)
    int profile = 0;
    QdzPackOptions pack;
};

struct Source {
    std::string file;
    std::string name;
    MemberOptions options;
};

int usage()
{
    std::fputs("usage: qdpack build OUT.qdp [--plain|--checked] [--store | --pack PROFILE KIND | --pack fastest]\n"
               "                    [--level N]"
               " [--checked-members] (--dir FOLDER | --list FILE | FILE[=NAME])...\n"
               "       qdpack list PACKAGE | qdpack cat PACKAGE MEMBER | qdpack check PACKAGE\n",
               stderr);
    return 2;
}

bool readFile(const std::string& path, std::vector<u8>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    u8 block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        out.insert(out.end(), block, block + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// A member or listing name must stay inside its folder: relative, and no
// ".." component. Backslashes count as separators.
bool safeName(const std::string& name)
{
    if (name.empty() || name.size() > 255 || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 || end == start)
            return false;
        start = end + 1;
    }
    return true;
}

// Adds the regular files below a folder, sorted by name. Symbolic links are
// not followed (a link to a parent would repeat the walk without end): they
// are reported and left out. False when a folder cannot be read.
bool walkFolder(const std::string& root, const std::string& rel, const MemberOptions& options, std::vector<Source>& out)
{
    std::string path = rel.empty() ? root : root + "/" + rel;
    DIR* d = opendir(path.c_str());
    if (!d) {
        std::fprintf(stderr, "qdpack: cannot read folder %s\n", path.c_str());
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end()); // a stable member order
    for (const std::string& n : names) {
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (::lstat((root + "/" + r).c_str(), &st) != 0) {
            std::fprintf(stderr, "qdpack: cannot read %s/%s\n", root.c_str(), r.c_str());
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "qdpack: not following symbolic link %s/%s\n", root.c_str(), r.c_str());
        } else if (S_ISDIR(st.st_mode)) {
            if (!walkFolder(root, r, options, out))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            out.push_back(Source{root + "/" + r, r, options});
        } else {
            std::fprintf(stderr, "qdpack: not a regular file, left out: %s/%s\n", root.c_str(), r.c_str());
        }
    }
    return true;
}

std::string baseName(const std::string& path)
{
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

int build(int argc, char** argv)
{
    if (argc < 1)
        return usage();
    std::string out = argv[0];
    u32 kind = PackageKindChecked;
    MemberOptions options;
    std::vector<Source> sources;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--plain") {
            kind = PackageKindPlain;
        } else if (a == "--checked") {
            kind = PackageKindChecked;
        } else if (a == "--store") {
            options.compressed = false;
            options.fastest = false;
        } else if (a == "--pack" && i + 1 < argc && std::strcmp(argv[i + 1], "fastest") == 0) {
            options.compressed = true;
            options.fastest = true;
            ++i;
        } else if (a == "--pack" && i + 2 < argc) {
            options.compressed = true;
            options.fastest = false;
            options.profile = std::atoi(argv[++i]);
            options.pack.kind = std::atoi(argv[++i]);
        } else if (a == "--level" && i + 1 < argc) {
            options.pack.level = std::atoi(argv[++i]);
        } else if (a == "--checked-members") {
            options.pack.checked = true;
        } else if (a == "--dir" && i + 1 < argc) {
            if (!walkFolder(argv[++i], "", options, sources))
                return 1;
        } else if (a == "--list" && i + 1 < argc) {
            std::string list = argv[++i];
            std::vector<u8> text;
            if (!readFile(list, text)) {
                std::fprintf(stderr, "qdpack: cannot read %s\n", list.c_str());
                return 1;
            }
            std::string folder = list.find('/') == std::string::npos ? "." : list.substr(0, list.find_last_of('/'));
            std::string all(text.begin(), text.end());
            size_t pos = 0;
            while (pos < all.size()) {
                size_t end = all.find('\n', pos);
                std::string line = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
                pos = end == std::string::npos ? all.size() : end + 1;
                while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                    line.pop_back();
                if (line.empty() || line[0] == '#')
                    continue;
                size_t eq = line.find('=');
                std::string file = eq == std::string::npos ? line : line.substr(0, eq);
                std::string name = eq == std::string::npos ? file : line.substr(eq + 1);
                // Listed files are read relative to the list's folder and must stay in it.
                if (!safeName(file)) {
                    std::fprintf(stderr, "qdpack: refused listed path outside its folder: %s\n", file.c_str());
                    return 1;
                }
                sources.push_back(Source{folder + "/" + file, name, options});
            }
        } else if (!a.empty() && a[0] != '-') {
            size_t eq = a.find('=');
            std::string file = eq == std::string::npos ? a : a.substr(0, eq);
            std::string name = eq == std::string::npos ? baseName(a) : a.substr(eq + 1);
            sources.push_back(Source{file, name, options});
        } else {
            return usage();
        }
    }

    // The output is never an input: a package written into a folder it packs
    // (left from an earlier run) is not packed into itself.
    struct stat outStat;
    const bool outExists = ::stat(out.c_str(), &outStat) == 0;
    std::vector<QdpMember> members;
    for (const Source& s : sources) {
        struct stat inStat;
        if (outExists && ::stat(s.file.c_str(), &inStat) == 0 && inStat.st_dev == outStat.st_dev &&
            inStat.st_ino == outStat.st_ino) {
            std::fprintf(stderr, "qdpack: not packing the output %s into itself\n", s.file.c_str());
            continue;
        }
        if (!safeName(s.name)) {
            std::fprintf(stderr, "qdpack: refused member name %s\n", s.name.c_str());
            return 1;
        }
        for (const QdpMember& m : members)
            if (m.name == s.name) {
                std::fprintf(stderr, "qdpack: duplicate member %s\n", s.name.c_str());
                return 1;
            }
        std::vector<u8> content;
        if (!readFile(s.file, content) || content.size() > 0x7FFFFFFF) {
            std::fprintf(stderr, "qdpack: cannot read %s\n", s.file.c_str());
            return 1;
        }
        QdpMember m;
        m.name = s.name;
        m.memberSize = static_cast<s32>(content.size());
        if (s.options.fastest) {
            if (s.options.pack.level < 1 || s.options.pack.level > 9) {
                std::fprintf(stderr, "qdpack: bad level %d for %s\n", s.options.pack.level, s.name.c_str());
                return 1;
            }
            QdzPackChoice choice = qdzPackFastest(content, s.options.pack);
            if (choice.compressed) {
                QdzPackOptions o = s.options.pack;
                o.kind = choice.kind;
                m.stored = std::move(choice.stored);
                m.flags = qdzMemberFlags(choice.profile, o);
            } else {
                m.stored = std::move(content);
            }
        } else if (s.options.compressed) {
            if (!qdzPackMember(content.data(), content.size(), s.options.profile, s.options.pack, m.stored)) {
                std::fprintf(stderr, "qdpack: chunk kind %d does not fit profile %d (or bad level) for %s\n",
                             s.options.pack.kind, s.options.profile, s.name.c_str());
                return 1;
            }
            m.flags = qdzMemberFlags(s.options.profile, s.options.pack);
        } else {
            m.stored = std::move(content);
        }
        members.push_back(std::move(m));
    }
    std::vector<u64> storedSizes;
    for (const QdpMember& m : members)
        storedSizes.push_back(m.stored.size());
    if (!qdpLayoutFits(kind, qdpBuildDirectory(members, 0).size(), storedSizes)) {
        std::fprintf(stderr, "qdpack: the members do not fit a package (data offsets past 2 GiB)\n");
        return 1;
    }
    std::vector<u8> bytes = qdpBuildPackage(members, kind);
    // Written beside the package and renamed over it, so a reader never
    // opens a half-written package and a failed write leaves the old one.
    const std::string temp = out + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0)
        written = false;
    if (!written || std::rename(temp.c_str(), out.c_str()) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "qdpack: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

// An in-memory file system holding one package file.
struct OpenedPackage {
    std::vector<u8> bytes;
    SimpleMemoryFileSystem fs;
    PackageSlot* slot = nullptr;
    const std::string name = "package.qdp";

    ~OpenedPackage()
    {
        if (slot)
            qdPackageClose(slot);
        qdPackageShutdown();
    }
    bool open(const std::string& path)
    {
        if (!readFile(path, bytes) || bytes.size() > 0x7FFFFFFF) {
            std::fprintf(stderr, "qdpack: cannot read %s\n", path.c_str());
            return false;
        }
        fs.setStreamSlots(4);
        fs.addFile(PureString(name.data(), static_cast<s32>(name.size())), bytes.data(), static_cast<s32>(bytes.size()));
        s32 rc = qdPackageOpen(slot, &fs, PureString(name.data(), static_cast<s32>(name.size())));
        if (rc != 0) {
            std::fprintf(stderr, "qdpack: %s is not a valid package (status %d)\n", path.c_str(), rc);
            slot = nullptr;
            return false;
        }
        return true;
    }
    std::vector<PackageEntry> entries() const
    {
        std::vector<PackageEntry> out;
        const PackageDirectory& d = *slot->directory;
        for (const u8* pos = PackageDirectory::first(d); pos; pos = PackageDirectory::next(d, pos)) {
            PackageEntry e;
            PackageDirectory::readEntry(d, pos, e);
            out.push_back(e);
        }
        return out;
    }
    // The content of one member; false with the status on failure.
    bool read(PureString member, std::vector<u8>& out, s32& status)
    {
        std::string path = name + "|" + std::string(member.data, static_cast<size_t>(member.length));
        PureString p(path.data(), static_cast<s32>(path.size()));
        FileStatus st;
        fs.stat(p, st);
        InputStream* s = fs.openOrNull(p);
        if (!st.isFile || !s) {
            status = 3;
            return false;
        }
        // The directory's size is only a claim: the content is read in
        // blocks and grows with what arrives, so a member claiming more than
        // the file holds costs no more than the file.
        out.clear();
        bool ok = true;
        while (ok && static_cast<s64>(out.size()) < st.size) {
            const size_t at = out.size();
            const s32 want = static_cast<s32>(std::min<s64>(st.size - static_cast<s64>(at), 1 << 16));
            out.resize(at + static_cast<size_t>(want));
            ok = s->read(out.data() + at, want) == want;
        }
        status = s->status().code;
        fs.closeStream(s);
        return ok;
    }
};

int list(const char* path)
{
    OpenedPackage p;
    if (!p.open(path))
        return 1;
    for (const PackageEntry& e : p.entries())
        std::printf("%.*s\t%d\t%d\t0x%02x\n", e.name.length, e.name.data, e.memberSize, e.packedSize, e.flags);
    return 0;
}

int cat(const char* path, const char* member)
{
    OpenedPackage p;
    if (!p.open(path))
        return 1;
    std::vector<u8> content;
    s32 status = 0;
    if (!p.read(qdStringFromText(member), content, status)) {
        std::fprintf(stderr, "qdpack: cannot read member %s (status %d)\n", member, status);
        return 1;
    }
    std::fwrite(content.data(), 1, content.size(), stdout);
    return 0;
}

int check(const char* path)
{
    OpenedPackage p;
    if (!p.open(path))
        return 1;
    int bad = 0;
    std::vector<PackageEntry> entries = p.entries();
    for (const PackageEntry& e : entries) {
        std::vector<u8> content;
        s32 status = 0;
        if (e.flags & QdzFlagReference) {
            std::printf("%.*s: relative to a reference, not checked\n", e.name.length, e.name.data);
            continue;
        }
        if (!p.read(e.name, content, status)) {
            std::printf("%.*s: FAILED (status %d)\n", e.name.length, e.name.data, status);
            ++bad;
        }
    }
    std::printf("%zu members, %d failed\n", entries.size(), bad);
    return bad ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    std::string command = argv[1];
    if (command == "build")
        return build(argc - 2, argv + 2);
    if (command == "list" && argc == 3)
        return list(argv[2]);
    if (command == "cat" && argc == 4)
        return cat(argv[2], argv[3]);
    if (command == "check" && argc == 3)
        return check(argv[2]);
    return usage();
}
