/*
 * Builds small packages with qdpBuildPackage and reads them back through an in-memory file system
 * and one on disk, checking contents, status codes, logged refusals and the number of streams
 * held. A path "package|member" takes one of a few package slots; the slot refers to a cached
 * directory, and closing the member stream leaves the slot idle for reuse. Slots and directory
 * records are shared by the whole process, so both fixtures call qdPackageShutdown before and
 * after each test. Status 0 stands for success, 1 for a missing file or member, 2 for a package
 * that is not there and 4 for corrupt data.
 */
#include "engine/io/file_system_general.h"
#include "engine/io/io_limits.h"
#include "engine/io/lz.h"
#include "engine/io/package.h"
#include "engine/io/package_log.h"
#include "engine/io/package_memory_file_system.h"
#include "engine/io/qdz_input_stream.h"
#include "tools/qdpack/qdp_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace Qd;

namespace {

// The result is built from the string's own pointer and length. When s is a temporary, as in many
// calls here, that pointer is good only until the end of the full expression.
PureString v(const std::string& s) { return PureString(s.data(), static_cast<s32>(s.size())); }
// A null data pointer is replaced by "", because std::string must not be built from a null
// pointer.
std::string str(PureString s) { return std::string(s.data ? s.data : "", static_cast<size_t>(s.length)); }

// The stored bytes are the content itself, so memberSize equals the stored size and the flags keep
// their default; the golden package shows 0 there and no packed size field.
QdpMember stored(const std::string& name, const std::string& content)
{
    QdpMember m;
    m.name = name;
    m.stored.assign(content.begin(), content.end());
    m.memberSize = static_cast<s32>(content.size());
    return m;
}

// memberSize is the unpacked length, while m.stored receives the packed bytes. The flags must come
// from the same profile and options as the packing, because a reader picks its decoder from them.
// A packing failure is recorded by EXPECT_TRUE, but the member is still returned and the test goes
// on.
QdpMember packed(const std::string& name, const std::string& content, int profile, QdzPackOptions options)
{
    QdpMember m;
    m.name = name;
    m.memberSize = static_cast<s32>(content.size());
    m.flags = qdzMemberFlags(profile, options);
    EXPECT_TRUE(qdzPackMember(reinterpret_cast<const u8*>(content.data()), content.size(), profile, options, m.stored));
    return m;
}

// Global because the log sink is a plain function that gets only a level and a text, with no
// pointer to a fixture. SetUp clears it, so a test can compare its exact size.
std::vector<std::string> g_log;
void captureLog(s32 level, PureString text)
{
    // Messages below the refusal level are dropped, so an empty g_log means that nothing was
    // refused, not that nothing was logged.
    if (level >= PackageRefusalLevel)
        g_log.push_back(str(text));
}

// Counts opens of plain names (package files) to show what the cache saves.
class CountingMemoryFileSystem : public SimpleMemoryFileSystem {
public:
    // A path without a bar is taken for a package file. The package code opens its package through
    // this same override, so reading "p.qdp|m" with nothing cached adds one, and with an idle slot
    // for p.qdp it adds none. The count goes up before the open is tried, so failed opens count
    // too.
    InputStream* openOrNull(PureString path) override
    {
        bool plain = true;
        for (s32 i = 0; i < path.length; ++i)
            plain = plain && path.data[i] != '|';
        if (plain)
            ++plainOpens;
        return SimpleMemoryFileSystem::openOrNull(path);
    }
    int plainOpens = 0;
};

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An earlier test may have left slots or directory records behind, and they would change
        // the open counts and record positions checked here.
        qdPackageShutdown();
        g_log.clear();
        previousSink = qdpSetLogSink(captureLog);
        fs.setStreamSlots(8);
    }
    void TearDown() override
    {
        // Runs while fs is still alive: idle slots hold streams that belong to it, and the
        // fixture's members are destroyed only after TearDown.
        qdPackageShutdown();
        qdpSetLogSink(previousSink);
    }

    void add(const std::string& name, std::vector<u8> bytes)
    {
        // Keeps the bytes alive for the whole test. When blobs grows, the inner vectors are moved
        // and their heap buffers stay in place, so the pointer given to addFile remains valid.
        blobs.push_back(std::move(bytes));
        fs.addFile(v(names.emplace_back(name)), blobs.back().data(), static_cast<s32>(blobs.back().size()));
    }

    // The whole content of a path, or "<null>" / "<status N>".
    std::string readAll(const std::string& path)
    {
        FileStatus st;
        // The size from stat sets how much is read. For a missing path it is not used, since the
        // null stream returns first.
        fs.stat(v(path), st);
        InputStream* s = fs.openOrNull(v(path));
        if (!s)
            return "<null>";
        std::string out(static_cast<size_t>(st.size), '\0');
        s32 got = s->read(out.data(), static_cast<s32>(out.size()));
        // Taken before closeStream, after which the stream no longer belongs to this function.
        s32 code = s->status().code;
        fs.closeStream(s);
        // Only a short read yields a status text. An empty member reads 0 of 0 bytes and so
        // returns "", which differs from "<null>".
        if (got != static_cast<s32>(out.size()))
            return "<status " + std::to_string(code) + ">";
        return out;
    }

    CountingMemoryFileSystem fs;
    std::vector<std::vector<u8>> blobs;
    std::vector<std::string> names;
    PackageLogSink previousSink = nullptr;
};

// The same n gives the same text, so a test can call it again for the expected content instead of
// keeping a copy. The line number wraps at 97, so longer texts repeat themselves and pack well;
// the final resize cuts the last line to reach exactly n bytes.
std::string bigText(size_t n)
{
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += "line " + std::to_string(i % 97) + " of the member text\n";
    s.resize(n);
    return s;
}

TEST_F(PackageTest, GoldenBytesOfAPlainPackage)
{
    // "a" needs padding after its name; "ab" (10 + 2 = 12) needs none; the
    // compressed member carries the packed size field.
    QdpMember c;
    // Built by hand to fix the sizes: 3 stored bytes that claim to unpack to 5. The bytes are no
    // real chunk and are never decoded here; only the layout around them is checked.
    c.name = "c";
    c.stored = {9, 9, 9};
    c.memberSize = 5;
    c.flags = 4;
    // The directory takes 12 + 12 + 16 = 40 bytes after a header of 20, so data starts at 60 and
    // the members follow without gaps at 60, 61 and 63. The last argument lands in the header in
    // little-endian order and comes back as keptWord.
    std::vector<u8> bytes = qdpBuildPackage({stored("a", "x"), stored("ab", "yz"), c}, PackageKindPlain, 0x11223344);
    const std::vector<u8> golden = {
        'Q', 'D', 0x1A, 0xCD, 5, 0, 0, 0, 1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 40, 0, 0, 0,
        // a: offset 60, size 1, flags 0, name length 1, padding to 12
        60, 0, 0, 0, 1, 0, 0, 0, 0, 1, 'a', 0,
        // ab: offset 61, size 2, no padding
        61, 0, 0, 0, 2, 0, 0, 0, 0, 2, 'a', 'b',
        // c: offset 63, size 5, flags 4, padding to 36, packed size 3
        63, 0, 0, 0, 5, 0, 0, 0, 4, 1, 'c', 0, 3, 0, 0, 0,
        'x', 'y', 'z', 9, 9, 9};
    EXPECT_EQ(bytes, golden);

    add("p.qdp", bytes);
    PackageSlot* slot = nullptr;
    ASSERT_EQ(qdPackageOpen(slot, &fs, v(std::string("p.qdp"))), 0);
    EXPECT_EQ(slot->directory->keptWord, 0x11223344u);
    EXPECT_EQ(PackageDirectory::entryCount(*slot->directory), 3);
    PackageEntry e;
    PackageDirectory::readEntry(*slot->directory, PackageDirectory::find(*slot->directory, v(std::string("c"))), e);
    EXPECT_EQ(e.dataOffset, 63);
    EXPECT_EQ(e.memberSize, 5);
    EXPECT_EQ(e.packedSize, 3);
    // "b" is the tail of the stored name "ab", so this also shows that find compares whole names.
    EXPECT_EQ(PackageDirectory::find(*slot->directory, v(std::string("b"))), nullptr);
    qdPackageClose(slot);
    EXPECT_EQ(readAll("p.qdp|ab"), "yz");
}

TEST_F(PackageTest, StoredAndCompressedMembersOfBothKinds)
{
    const std::string text = bigText(200000);
    QdzPackOptions modes;
    QdzPackOptions checked;
    checked.checked = true;
    checked.kind = QdzChunkFlagged;
    // Both kinds must give the same results for the same members: a stored one, two packed with
    // different profiles and options, and an empty one.
    for (u32 kind : {PackageKindPlain, PackageKindChecked}) {
        qdPackageShutdown();
        std::string name = "k" + std::to_string(kind) + ".qdp";
        add(name, qdpBuildPackage({stored("plain.txt", "hello"), packed("big.txt", text, 4, modes),
                                   packed("sub/ring.txt", text, 1, checked), stored("empty", "")},
                                  kind));
        EXPECT_EQ(readAll(name + "|plain.txt"), "hello");
        EXPECT_EQ(readAll(name + "|big.txt"), text);
        EXPECT_EQ(readAll(name + "|sub/ring.txt"), text);
        EXPECT_EQ(readAll(name + "|empty"), "");
        EXPECT_EQ(readAll(name + "|nothing"), "<null>");
        // The package itself opened, so the answer is 1, a missing member, and not 2 as for a
        // missing package.
        EXPECT_EQ(fs.probe(v(name + "|nothing")), 1);
        EXPECT_TRUE(fs.exists(v(name + "|sub/ring.txt")));
    }
    // Asking for a member that does not exist is an ordinary answer and leaves no refusal in the
    // log.
    EXPECT_TRUE(g_log.empty());
}

TEST_F(PackageTest, EvictionAcrossMorePackagesThanSlots)
{
    for (int i = 0; i < 5; ++i)
        add("p" + std::to_string(i) + ".qdp", qdpBuildPackage({stored("m", "member of " + std::to_string(i))}, PackageKindChecked));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readAll("p" + std::to_string(i) + ".qdp|m"), "member of " + std::to_string(i));
    // Each package was opened once, on its first member read. The member paths contain a bar and
    // are not counted.
    EXPECT_EQ(fs.plainOpens, 4);

    // Reopening a package whose slot is idle costs no open.
    EXPECT_EQ(readAll("p2.qdp|m"), "member of 2");
    EXPECT_EQ(fs.plainOpens, 4);

    // The fifth package evicts the first idle slot and takes over its
    // directory record, now unreferenced.
    EXPECT_EQ(readAll("p4.qdp|m"), "member of 4");
    EXPECT_EQ(fs.plainOpens, 5);
    EXPECT_EQ(str(qdPackageDirectoryRecord(0)->packagePath.view()), "p4.qdp");
    EXPECT_EQ(str(qdPackageDirectoryRecord(1)->packagePath.view()), "p1.qdp");

    // The first package comes back through a new open and header read; the
    // first idle slot in slot order gives way, and its unreferenced record.
    EXPECT_EQ(readAll("p0.qdp|m"), "member of 0");
    EXPECT_EQ(fs.plainOpens, 6);
    EXPECT_EQ(str(qdPackageDirectoryRecord(0)->packagePath.view()), "p0.qdp");
    // At the time p0 came back, p1 was the package unused for longest, yet it stayed: the slot to
    // give way is chosen by slot order, not by age. Slot 0 went from p0 to p4 and back to p0, and
    // slot 1 was never touched.
    EXPECT_EQ(readAll("p1.qdp|m"), "member of 1");
    EXPECT_EQ(fs.plainOpens, 6) << "p1 stayed cached";
    for (s32 i = 0; i < PackageDirectoryCount; ++i)
        EXPECT_EQ(qdPackageDirectoryRecord(i)->referenceCount, 1) << "each idle slot holds its directory";

    // With -1 every idle slot is closed, and the result is how many there were. Each close drops
    // the last reference to a directory, after which its record has no path.
    EXPECT_EQ(qdPackageCloseIdle(-1), 4);
    for (s32 i = 0; i < PackageDirectoryCount; ++i)
        EXPECT_FALSE(qdPackageDirectoryRecord(i)->hasPath());
}

TEST_F(PackageTest, SharedDirectoryReferenceCountsAndFullSlots)
{
    add("a.qdp", qdpBuildPackage({stored("one", "1"), stored("two", "22")}, PackageKindPlain));
    add("b.qdp", qdpBuildPackage({stored("x", "x")}, PackageKindPlain));
    InputStream* one = fs.openOrNull(v(std::string("a.qdp|one")));
    InputStream* two = fs.openOrNull(v(std::string("a.qdp|two")));
    ASSERT_TRUE(one && two);
    PackageSlot* s1 = qdPackageFindSlot(one);
    PackageSlot* s2 = qdPackageFindSlot(two);
    ASSERT_TRUE(s1 && s2);
    EXPECT_NE(s1, s2);
    // Two open members of one package take two slots, since each needs a package stream with a
    // position of its own, but the parsed directory is shared and counted once per slot.
    EXPECT_EQ(s1->directory, s2->directory);
    EXPECT_EQ(s1->directory->referenceCount, 2);
    EXPECT_EQ(fs.plainOpens, 2) << "a second slot opens its own package stream";

    InputStream* x = fs.openOrNull(v(std::string("b.qdp|x")));
    InputStream* again = fs.openOrNull(v(std::string("a.qdp|one")));
    ASSERT_TRUE(x && again);
    // Every slot is in use: the next open fails and says so.
    EXPECT_EQ(fs.openOrNull(v(std::string("b.qdp|x"))), nullptr);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "all package slots are in use: b.qdp");

    fs.closeStream(two);
    // The three references come from the slots of one, again and the now idle two. The count falls
    // when a slot is closed or evicted, not when its member stream is closed.
    EXPECT_EQ(s1->directory->referenceCount, 3) << "an idle slot keeps its directory";
    InputStream* reuse = fs.openOrNull(v(std::string("a.qdp|two")));
    EXPECT_EQ(qdPackageFindSlot(reuse), s2) << "the idle slot of the same package is reused";
    for (InputStream* s : {one, reuse, x, again})
        fs.closeStream(s);
}

// Damages one byte of a packed member for several profiles and chunk kinds, then one byte of the
// directory. Damage to a member shows only when it is read, while damage to the directory stops
// the package from opening at all.
TEST_F(PackageTest, FlippedCrcIsRefused)
{
    QdzPackOptions checked;
    checked.checked = true;
    const std::string text = bigText(30000);
    struct Case {
        int profile;
        int kind;
    };
    for (Case c : {Case{4, QdzChunkModesSized}, Case{1, QdzChunkFlagged}, Case{3, QdzChunkStored}, Case{2, QdzChunkBlocksSized}}) {
        // good.qdp is added again in each round with other bytes, so what was cached under that
        // name in the round before has to go first.
        qdPackageShutdown();
        checked.kind = c.kind;
        QdpMember m = packed("m", text, c.profile, checked);
        std::vector<u8> pkg = qdpBuildPackage({m}, PackageKindChecked);
        add("good.qdp", pkg);
        EXPECT_EQ(readAll("good.qdp|m"), text) << c.kind;
        // One flipped byte near the end of the member's stored bytes: payload
        // of the last chunk, stored or packed, is covered by its CRC.
        pkg[pkg.size() - 3] ^= 0x10;
        std::string name = "bad" + std::to_string(c.kind) + ".qdp";
        add(name, pkg);
        // "<status 4>" and not "<null>": the directory is intact, so the member opens, and the
        // mismatch is found while its data is read.
        EXPECT_EQ(readAll(name + "|m"), "<status 4>") << c.kind;
    }

    // A flipped directory byte fails the directory CRC: refused with status 4.
    std::vector<u8> pkg = qdpBuildPackage({stored("m", "abc")}, PackageKindChecked);
    pkg[PackageHeaderSizeChecked + 9] ^= 1;
    add("dir.qdp", pkg);
    PackageSlot* slot = nullptr;
    EXPECT_EQ(qdPackageOpen(slot, &fs, v(std::string("dir.qdp"))), 4);
    // A refused package leaves the slot pointer null, so there is nothing for the caller to close.
    EXPECT_EQ(slot, nullptr);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.back(), "refused corrupt package dir.qdp");
}

// Overwrites single bytes of a valid plain package so that each case breaks one check on the
// header or directory, then cuts a checked package at every length. Plain packages are used for
// the first part so that the field checks have to catch the damage without a directory CRC.
TEST_F(PackageTest, CorruptDirectoryFieldsAndTruncationAreRefused)
{
    std::vector<u8> good = qdpBuildPackage({stored("first", "12345"), packed("second", bigText(5000), 4, QdzPackOptions())},
                                           PackageKindPlain);
    struct Case {
        const char* what;
        size_t offset;
        u8 value;
    };
    const size_t dir = PackageHeaderSizePlain;
    // The offsets follow the layout in the golden test: kind at 8, directory size at 16, and in
    // each entry the data offset at 0, member size at 4 and name length at 9. Here the directory
    // is 16 + 20 = 36 bytes. Setting byte 17 to 0x10 makes that 0x1024 = 4132, and setting byte 16
    // to 28 ends it inside the second entry. Writing 0x80 to the top byte of a 32-bit field makes
    // it negative.
    const Case cases[] = {
        {"bad magic", 1, 'X'},
        {"bad version", 4, 6},
        {"bad kind", 8, 3},
        {"name runs past the directory", dir + 9, 200},
        {"directory size past the file", 17, 0x10},
        {"negative member size", dir + 7, 0x80},
        {"negative data offset", dir + 3, 0x80},
        {"second entry's packed size field past the end", 16, 28},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::vector<u8> bad = good;
        bad[c.offset] = c.value;
        std::string name = "c" + std::to_string(i++) + ".qdp";
        add(name, bad);
        g_log.clear();
        PackageSlot* slot = nullptr;
        EXPECT_EQ(qdPackageOpen(slot, &fs, v(name)), 4) << c.what;
        // Counted right after the one open, before the probe and the read below try the same
        // package again.
        EXPECT_EQ(g_log.size(), 1u) << c.what;
        EXPECT_EQ(fs.probe(v(name + "|first")), 4) << c.what;
        EXPECT_EQ(readAll(name + "|first"), "<null>") << c.what;
    }

    // Every truncation of a checked package either refuses the package or
    // fails the member read; none crashes.
    std::vector<u8> full = qdpBuildPackage({stored("a", "abc"), packed("b", bigText(3000), 3, QdzPackOptions{QdzChunkHuffman, 6, true})},
                                           PackageKindChecked);
    // n runs from an empty file to one byte short of the whole. Member data lies in the order
    // given, so b comes last and even the shortest cut takes bytes from it; the full text must
    // therefore never come back.
    for (size_t n = 0; n < full.size(); ++n) {
        qdPackageShutdown();
        std::string name = "t" + std::to_string(n) + ".qdp";
        add(name, std::vector<u8>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
        std::string got = readAll(name + "|b");
        EXPECT_NE(got, bigText(3000)) << n;
    }
}

TEST_F(PackageTest, ListingAndRawReads)
{
    add("l.qdp", qdpBuildPackage({stored("a.txt", "A"), stored("sub/x.cfg", "X"), stored("sub/deep/y", "Y"),
                                  packed("z.bin", bigText(1000), 4, QdzPackOptions())},
                                 PackageKindPlain));
    DynamicArray<String> all, sub;
    // The in-memory file system lists members only, with their whole path below the given prefix
    // and no entries for folders, even at depth 1. The prefix "sub/" is removed from the names it
    // returns.
    EXPECT_EQ(fs.listDirectory(v(std::string("l.qdp|")), all, 1), 0);
    EXPECT_EQ(fs.listDirectory(v(std::string("l.qdp|sub/")), sub, 1), 0);
    std::vector<std::string> a, s;
    for (const String& x : all)
        a.push_back(str(x.view()));
    for (const String& x : sub)
        s.push_back(str(x.view()));
    EXPECT_EQ(a, (std::vector<std::string>{"a.txt", "sub/x.cfg", "sub/deep/y", "z.bin"}));
    EXPECT_EQ(s, (std::vector<std::string>{"x.cfg", "deep/y"}));
    DynamicArray<String> none;
    EXPECT_EQ(fs.listDirectory(v(std::string("l.qdp")), none, 1), 2) << "a path without a bar";

    PackageSlot* slot = nullptr;
    ASSERT_EQ(qdPackageOpen(slot, &fs, v(std::string("l.qdp"))), 0);
    FileBlock block;
    // Starts as true so that the false expected below must have been written by the call.
    bool relative = true;
    ASSERT_TRUE(qdPackageReadMemberRaw(slot, v(std::string("z.bin")), block, relative));
    EXPECT_FALSE(relative);
    // The block carries what a decoder needs besides the bytes: the unpacked size and the flags.
    // block.size is the packed size and hence smaller.
    EXPECT_EQ(block.memberSize, 1000);
    EXPECT_EQ(block.flags, 4);
    EXPECT_LT(block.size, 1000);
    // The raw bytes decode through a memory stream and a compressed stream.
    MemoryInputStream raw(block.data, block.size);
    // Reads through the pointer to raw, which in turn reads from block.data, so both must outlive
    // it and block must not be filled again before the decoding is done.
    QdzInputStream qdz;
    qdz.open(&raw, block.memberSize, block.flags);
    std::string content(1000, '\0');
    EXPECT_EQ(qdz.read(content.data(), 1000), 1000);
    EXPECT_EQ(content, bigText(1000));
    EXPECT_FALSE(qdPackageReadMemberRaw(slot, v(std::string("missing")), block, relative));
    qdPackageClose(slot);
}

// The same kind of checks on real files, in a new temporary folder for each test. Loose files and
// packages draw their streams from one pool in fs, whose size setStreamSlots sets and whose use
// openFileStreams reports.
class GeneralFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qdPackageShutdown();
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/kv_fsg_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs.setStreamSlots(16);
        previousSink = qdpSetLogSink(captureLog);
        g_log.clear();
    }
    void TearDown() override
    {
        // Comes before the folder is deleted and fs destroyed, because idle slots still hold open
        // files from both.
        qdPackageShutdown();
        qdpSetLogSink(previousSink);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Creates or overwrites a file below the temporary folder. Subfolders in the name must exist
    // already. The file is closed before returning, so its content is written out when a test
    // opens it.
    void writeFile(const std::string& name, const std::vector<u8>& bytes)
    {
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Gives the same "<null>" and "<status N>" texts as the helper of PackageTest, so expectations
    // read alike in both fixtures.
    std::string readAll(const std::string& path)
    {
        FileStatus st;
        fs.stat(v(path), st);
        InputStream* s = fs.openOrNull(v(path));
        if (!s)
            return "<null>";
        std::string out(static_cast<size_t>(st.size), '\0');
        s32 got = s->read(out.data(), static_cast<s32>(out.size()));
        s32 code = s->status().code;
        fs.closeStream(s);
        return got == static_cast<s32>(out.size()) ? out : "<status " + std::to_string(code) + ">";
    }

    FileSystem_General fs;
    std::string dir;
    PackageLogSink previousSink = nullptr;
};

TEST_F(GeneralFileSystemTest, LooseFilesPackagesAndStat)
{
    writeFile("loose.txt", {'h', 'i'});
    writeFile("p.qdp", qdpBuildPackage({stored("gui/x.cfg", "a = 1"), stored("a.txt", "A")}, PackageKindChecked));
    EXPECT_EQ(readAll(dir + "/loose.txt"), "hi");
    EXPECT_EQ(readAll(dir + "/p.qdp|gui/x.cfg"), "a = 1");
    FileStatus st;
    fs.stat(v(dir + "/p.qdp|a.txt"), st);
    EXPECT_EQ(st.isFile, 1);
    EXPECT_EQ(st.size, 1);
    // st still holds the result for a.txt, so isFile must be reset to 0 for a member that does not
    // exist.
    fs.stat(v(dir + "/p.qdp|none"), st);
    EXPECT_EQ(st.isFile, 0);
    fs.stat(v(dir), st);
    EXPECT_EQ(st.isFile, 0) << "a directory is not a file";
    EXPECT_EQ(fs.probe(v(dir + "/nothing")), 1);
    EXPECT_EQ(fs.probe(v(dir + "/nothing.qdp|m")), 2);
    EXPECT_TRUE(fs.exists(v(dir)));

    // "./" is dropped; the two bytes alone are not.
    EXPECT_EQ(str(fs.resolvePath(v(std::string("./gui/x.cfg"))).view()), "gui/x.cfg");
    EXPECT_EQ(str(fs.resolvePath(v(std::string("./"))).view()), "./");

    FileBlock block;
    EXPECT_TRUE(fs.readWhole(v(dir + "/loose.txt"), block));
    EXPECT_EQ(block.size, 2);
    EXPECT_TRUE(fs.readWhole(v(dir + "/p.qdp|a.txt"), block));
    EXPECT_EQ(block.size, 1);
    EXPECT_EQ(block.data[0], 'A');

    // Unlike the in-memory listing, this one adds folders, and the last argument limits the depth.
    // Depth 1 gives gui and a.txt; depth 2 puts gui/x.cfg between them, since a folder is listed
    // once, before its content, where its first member stands.
    DynamicArray<String> d1, d2;
    EXPECT_EQ(fs.listDirectory(v(dir + "/p.qdp|"), d1, 1), 0);
    EXPECT_EQ(fs.listDirectory(v(dir + "/p.qdp|"), d2, 2), 0);
    ASSERT_EQ(d1.count(), 2);
    EXPECT_EQ(str(d1[0].view()), "gui");
    EXPECT_EQ(str(d1[1].view()), "a.txt");
    ASSERT_EQ(d2.count(), 3);
    EXPECT_EQ(str(d2[1].view()), "gui/x.cfg");
}

TEST_F(GeneralFileSystemTest, FullPoolClosesAnIdlePackage)
{
    writeFile("p.qdp", qdpBuildPackage({stored("m", "member")}, PackageKindPlain));
    writeFile("f", {'f'});
    // Set before anything is opened, because changing the pool closes what is open on the old one.
    fs.setStreamSlots(2);
    EXPECT_EQ(readAll(dir + "/p.qdp|m"), "member"); // leaves an idle package
    InputStream* a = fs.openOrNull(v(dir + "/f"));
    ASSERT_NE(a, nullptr);
    // One stream belongs to the idle package and one to a, so the pool of two is full.
    EXPECT_EQ(fs.openFileStreams(), 2);
    InputStream* b = fs.openOrNull(v(dir + "/f")); // the idle package gives way
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(fs.openOrNull(v(dir + "/f")), nullptr) << "nothing left to close";
    fs.closeStream(a);
    fs.closeStream(b);
    // Had the idle package kept its stream, one would still be counted after a and b are closed.
    EXPECT_EQ(fs.openFileStreams(), 0);
}

TEST_F(GeneralFileSystemTest, MemberRelativeToAReferenceMember)
{
    const std::string base = "0123456789abcdefghijklmnopqrstuvwxyz";
    writeFile("base.qdp", qdpBuildPackage({stored("orig.bin", base)}, PackageKindPlain));
    // Two reference chunks: 5 bytes after skipping 10, then 4 after skipping 3.
    QdpMember rel;
    // Each chunk is a code, a 16-bit length and a 16-bit skip, low byte first. The skip counts
    // from where the previous copy ended: skipping 10 copies positions 10 to 14, "abcde", and
    // skipping 3 more from 15 copies 18 to 21, "ijkl". Together that is the 9 bytes of memberSize.
    rel.name = "patched.bin";
    rel.memberSize = 9;
    rel.flags = 4 | QdzFlagReference;
    rel.stored = {QdzChunkReference16, 5, 0, 10, 0, QdzChunkReference16, 4, 0, 3, 0};
    // The reference path is resolved inside the file system: here against
    // its base folder.
    fs.setBaseFolder(v(dir + "/"));
    // The path of the reference is the content of a second member, named like the first with
    // ".ref" added. It may itself point into another package.
    writeFile("patch.qdp", qdpBuildPackage({rel, stored("patched.bin.ref", "base.qdp|orig.bin")}, PackageKindChecked));

    EXPECT_EQ(readAll(dir + "/patch.qdp|patched.bin"), "abcdeijkl");
    EXPECT_EQ(fs.openFileStreams(), 2) << "both packages idle after the reference stream was given back";

    // A relative member cannot be read raw, and one without its reference
    // path is refused.
    FileBlock block;
    EXPECT_FALSE(fs.readWhole(v(dir + "/patch.qdp|patched.bin"), block));
    writeFile("noref.qdp", qdpBuildPackage({rel}, PackageKindPlain));
    EXPECT_EQ(readAll(dir + "/noref.qdp|patched.bin"), "<null>");
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.back(), "no reference path for member patched.bin");
}

TEST_F(GeneralFileSystemTest, ReferencePathsStayInsideTheFileSystem)
{
    // A package names its members' references: only relative paths without
    // "..", resolved in the file system that holds the package, to regular
    // files (loose or package files) are opened.
    const std::string base = "0123456789abcdefghijklmnopqrstuvwxyz";
    ASSERT_EQ(::mkdir((dir + "/data").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir + "/data/sub").c_str(), 0755), 0);
    // Has the right content and really exists outside the base folder, so a case that leads here
    // and gives "<null>" was refused and did not merely miss its file.
    writeFile("outside.bin", std::vector<u8>(base.begin(), base.end()));
    writeFile("data/sub/orig.bin", std::vector<u8>(base.begin(), base.end()));
    writeFile("data/base.qdp", qdpBuildPackage({stored("orig.bin", base)}, PackageKindPlain));
    // Opening a FIFO for reading normally blocks until a writer appears, so the file type has to
    // be checked without such an open, or this test would hang.
    ASSERT_EQ(::mkfifo((dir + "/data/pipe").c_str(), 0600), 0);
    fs.setBaseFolder(v(dir + "/data/"));
    QdpMember rel;
    rel.name = "p.bin";
    rel.memberSize = 5;
    rel.flags = 4 | QdzFlagReference;
    rel.stored = {QdzChunkReference16, 5, 0, 10, 0};
    struct Case {
        std::string reference;
        bool opens;
    };
    const Case cases[] = {
        {"sub/orig.bin", true},
        {"base.qdp|orig.bin", true},
        {"./sub/orig.bin", true},
        {dir + "/outside.bin", false},
        {"/etc/passwd", false},
        {"../outside.bin", false},
        {"sub/../../outside.bin", false},
        {"sub\\..\\..\\outside.bin", false},
        {"..", false},
        {"C:outside.bin", false},
        {"pipe", false},
        {"sub", false},
        {"", false},
        {"missing.bin", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "r" + std::to_string(n++) + ".qdp";
        writeFile("data/" + name, qdpBuildPackage({rel, stored("p.bin.ref", c.reference)}, PackageKindPlain));
        // The single chunk copies positions 10 to 14, so each reference that opens yields "abcde",
        // whether it is a loose file or a package member.
        EXPECT_EQ(readAll(dir + "/data/" + name + "|p.bin"), c.opens ? "abcde" : "<null>") << c.reference;
    }
    // The 14 patch packages and base.qdp went through the same few slots; each of the four idle
    // slots still holds one package stream.
    EXPECT_EQ(fs.openFileStreams(), 4) << "every stream given back; the idle packages stay open";
}

TEST_F(GeneralFileSystemTest, SamePackagePathInTwoFileSystems)
{
    // "x.qdp" on disk and in memory: each file system reads its own member,
    // through slots and cached directories of its own.
    writeFile("x.qdp", qdpBuildPackage({stored("m", "on disk")}, PackageKindPlain));
    fs.setBaseFolder(v(dir + "/"));
    // The member "only" exists just in this copy. If a directory were found by path alone, the
    // disk file system could find it or this one could miss it.
    std::vector<u8> memoryPackage = qdpBuildPackage({stored("m", "in memory"), stored("only", "1")}, PackageKindPlain);
    SimpleMemoryFileSystem memory;
    memory.setStreamSlots(4);
    memory.addFile(v(std::string("x.qdp")), memoryPackage.data(), static_cast<s32>(memoryPackage.size()));
    auto read = [](FileSystem& f, const std::string& path) {
        FileStatus st;
        f.stat(v(path), st);
        InputStream* s = f.openOrNull(v(path));
        if (!s || !st.isFile)
            return std::string("<null>");
        std::string out(static_cast<size_t>(st.size), '\0');
        s->read(out.data(), static_cast<s32>(out.size()));
        f.closeStream(s);
        return out;
    };
    // The later rounds meet slots and directories left idle by the first, which is where the two
    // file systems could be mixed up.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(read(fs, "x.qdp|m"), "on disk") << round;
        EXPECT_EQ(read(memory, "x.qdp|m"), "in memory") << round;
        EXPECT_EQ(read(fs, "x.qdp|only"), "<null>") << round;
        EXPECT_EQ(read(memory, "x.qdp|only"), "1") << round;
    }
    // memory and its package bytes are locals and are gone before TearDown calls
    // qdPackageShutdown, so the files are unmounted while both still exist.
    memory.unmountAll();
}

TEST_F(GeneralFileSystemTest, RebuildingThePoolClosesOpenSlots)
{
    // A member still open when the pool is rebuilt: its slot is closed with
    // the pool, so no slot keeps a freed stream and every slot is free again.
    writeFile("a.qdp", qdpBuildPackage({stored("m", "member")}, PackageKindPlain));
    // One package per slot, so that all slots can be in use at once further down.
    for (int i = 0; i < PackageSlotCount; ++i)
        writeFile("p" + std::to_string(i) + ".qdp", qdpBuildPackage({stored("m", std::to_string(i))}, PackageKindPlain));
    InputStream* open = fs.openOrNull(v(dir + "/a.qdp|m"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(readAll(dir + "/a.qdp|m"), "member"); // a second slot, idle afterwards
    fs.setStreamSlots(8);
    EXPECT_EQ(qdPackageCloseIdle(-1), 0) << "nothing is left on the old pool";
    EXPECT_EQ(qdPackageFindSlot(open), nullptr);
    fs.closeStream(open); // a stream of the old pool: ignored

    std::vector<InputStream*> held;
    for (int i = 0; i < PackageSlotCount; ++i) {
        InputStream* s = fs.openOrNull(v(dir + "/p" + std::to_string(i) + ".qdp|m"));
        // EXPECT and not ASSERT, so that a failure still reaches the loop that closes the streams
        // already held.
        EXPECT_NE(s, nullptr) << "slot " << i << " is free";
        if (s)
            held.push_back(s);
    }
    for (InputStream* s : held)
        fs.closeStream(s);
    EXPECT_EQ(qdPackageCloseIdle(-1), PackageSlotCount);

    // The same for an in-memory file system's records.
    std::vector<u8> bytes = qdpBuildPackage({stored("m", "in memory")}, PackageKindPlain);
    SimpleMemoryFileSystem memory;
    memory.setStreamSlots(2);
    memory.addFile(v(std::string("m.qdp")), bytes.data(), static_cast<s32>(bytes.size()));
    InputStream* m = memory.openOrNull(v(std::string("m.qdp|m")));
    ASSERT_NE(m, nullptr);
    // Asking for the same number again still rebuilds the records, and m is closed along with
    // them, so it must not be used from here on.
    memory.setStreamSlots(2);
    EXPECT_EQ(qdPackageCloseIdle(-1), 0) << "the open slot was closed with the records";
    InputStream* again = memory.openOrNull(v(std::string("m.qdp|m")));
    ASSERT_NE(again, nullptr);
    char text[9];
    EXPECT_EQ(again->read(text, 9), 9);
    EXPECT_EQ(std::string(text, 9), "in memory");
    memory.closeStream(again);
    memory.unmountAll();
}

TEST_F(GeneralFileSystemTest, ListingALargeDirectoryIsLinear)
{
    // An 8 MiB directory (the reader takes up to 64 MiB) lists in one walk.
    // Walking from the start for every entry, and comparing every new prefix
    // with the whole list, took 24 s for 4 MiB and grows with the square of
    // the size; the bound below is far above a linear listing (well under a
    // second, sanitizers included) and far below the quadratic one.
    std::vector<QdpMember> members;
    size_t directoryBytes = 0;
    // Each name has 52 characters, so an entry takes 10 + 52 = 62 bytes, rounded up to 64, and 8
    // MiB holds 131072 of them. The members are empty, which leaves the file almost entirely
    // directory.
    for (int i = 0; directoryBytes < 8u << 20; ++i) {
        char name[128];
        std::snprintf(name, sizeof name, "folder%04d/inner/member_with_a_long_name_%07d.bin", i % 1000, i);
        members.push_back(stored(name, ""));
        directoryBytes += (10 + std::strlen(name) + 3) & ~size_t(3);
    }
    writeFile("big.qdp", qdpBuildPackage(members, PackageKindPlain));
    DynamicArray<String> list;
    const auto start = std::chrono::steady_clock::now();
    // Depth 3 is the least that reaches the members, as each lies two folders down.
    ASSERT_EQ(fs.listDirectory(v(dir + "/big.qdp|"), list, 3), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "the listing is not linear";
    // The extra 2000 are the 1000 folders and the "inner" folder in each, every one listed once
    // although its members are spread over the whole directory.
    ASSERT_EQ(list.count(), static_cast<s32>(members.size()) + 2000);
    EXPECT_EQ(str(list[0].view()), "folder0000");
    EXPECT_EQ(str(list[1].view()), "folder0000/inner");
    EXPECT_EQ(str(list[2].view()), members[0].name);
    DynamicArray<String> inner;
    ASSERT_EQ(fs.listDirectory(v(dir + "/big.qdp|folder0007/inner"), inner, 1), 0);
    // Folder 7 holds members 7, 1007, 2007 and so on. Their number is (n - 7) / 1000 rounded up,
    // which is (n + 992) / 1000 in whole numbers: 132 for 131072 members.
    EXPECT_EQ(inner.count(), static_cast<s32>((members.size() + 992) / 1000));

    std::vector<u8> bytes = qdpBuildPackage(members, PackageKindPlain);
    SimpleMemoryFileSystem memory;
    memory.setStreamSlots(2);
    memory.addFile(v(std::string("big.qdp")), bytes.data(), static_cast<s32>(bytes.size()));
    DynamicArray<String> all;
    ASSERT_EQ(memory.listDirectory(v(std::string("big.qdp|")), all, 1), 0);
    EXPECT_EQ(all.count(), static_cast<s32>(members.size()));
    memory.unmountAll();
}

TEST_F(GeneralFileSystemTest, TwoThreadsThroughTwoFileSystemsFinish)
{
    // A disk and an in-memory file system read from two threads, with more
    // packages than slots so that each thread evicts the other's slots:
    // both locks are taken in one order, so the run finishes.
    std::vector<std::vector<u8>> memoryPackages;
    SimpleMemoryFileSystem memory;
    memory.setStreamSlots(8);
    std::vector<std::string> memoryNames;
    for (int i = 0; i < 6; ++i) {
        writeFile("d" + std::to_string(i) + ".qdp", qdpBuildPackage({stored("m", "disk " + std::to_string(i))}, PackageKindPlain));
        memoryPackages.push_back(qdpBuildPackage({stored("m", "memory " + std::to_string(i))}, PackageKindPlain));
        memoryNames.push_back("m" + std::to_string(i) + ".qdp");
    }
    // A loop of its own, run once both vectors have stopped growing, so that the names and bytes
    // passed on are not moved afterwards.
    for (int i = 0; i < 6; ++i)
        memory.addFile(v(memoryNames[i]), memoryPackages[i].data(), static_cast<s32>(memoryPackages[i].size()));
    // Atomic because both reader threads add to it.
    std::atomic<int> wrong{0};
    auto reader = [&wrong](FileSystem& f, std::string prefix, std::string expected) {
        for (int round = 0; round < 3000; ++round) {
            const int i = round % 6;
            const std::string path = prefix + std::to_string(i) + ".qdp|m";
            InputStream* s = f.openOrNull(v(path));
            if (!s) {
                // Every slot may be in use by the other thread for a moment.
                continue;
            }
            char text[16] = {};
            const std::string want = expected + std::to_string(i);
            s32 got = s->read(text, static_cast<s32>(want.size()));
            if (got != static_cast<s32>(want.size()) || std::string(text, want.size()) != want)
                ++wrong;
            f.closeStream(s);
        }
    };
    // The readers run in a task of their own so that this thread can wait with a time limit;
    // joining them here directly would hang with them.
    auto run = std::async(std::launch::async, [&] {
        std::thread disk(reader, std::ref(static_cast<FileSystem&>(fs)), dir + "/d", std::string("disk "));
        std::thread mem(reader, std::ref(static_cast<FileSystem&>(memory)), std::string("m"), std::string("memory "));
        disk.join();
        mem.join();
    });
    if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the two readers deadlocked";
        // Returning would not end the test: the destructor of a future from std::async waits for
        // its task, which is stuck. _Exit leaves at once without running destructors or TearDown,
        // so the temporary folder stays behind.
        std::_Exit(1);
    }
    EXPECT_EQ(wrong.load(), 0);
    // Both threads have ended by now. The slots are dropped first, while memory, whose streams
    // some of them may hold, is still there to be unmounted.
    qdPackageShutdown();
    memory.unmountAll();
}

} // namespace
