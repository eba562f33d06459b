/*
 * Keeps section descriptions by type name and moves lists of sections to and from bytes and files.
 * The registry's constructor runs the listed callbacks and registers the descriptions they return;
 * sections are then created through their description's factory. Saving sizes the list, fills one
 * buffer and replaces the file through a temporary; loading reads the whole file and fills or
 * creates sections by name. Size, write and read walk the same property list in the same order, so
 * they must change together.
 */
#include "platform/section.h"
#include "os/core/regular_file.h"
#include "platform/downloaded_data.h"

#include "platform/data_buffer.h"
#include "platform/logger_section.h"
#include "platform/section_property.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlatformLib {

// The arithmetic wraps at 32 bits, and an empty key hashes to 0.
Qd::u32 HashMapHash(std::string_view key)
{
    Qd::u32 h = 0;
    for (char c : key) {
        // Without the cast, bytes above 0x7F would be added as negative numbers where char is
        // signed.
        h += static_cast<Qd::u8>(c);
        // Same as adding h << 10: for the key "a", 97 becomes 99425, and the next line leaves
        // 98928.
        h *= 1025;
        h ^= h >> 6;
    }
    h *= 9;
    h ^= h >> 11;
    h *= 32769;
    return h;
}

// ---- Sections and descriptions

Section::Section(std::string_view name, SectionDesc* desc) : m_name(name), m_desc(desc) {}

// The accessors get a Section address and write straight into the members, so running this from
// the Section constructor would reach derived members that do not exist yet.
void Section::ApplyDefaults()
{
    if (m_desc == nullptr)
        return;
    for (PropertyBase* p : m_desc->Properties())
        p->applyDefault(this);
}

SectionDesc::SectionDesc() = default;

// Copies the base's properties and chain as they stand now, so the base needs its properties added
// and must be registered first, or IsA will not find it in the chain.
SectionDesc::SectionDesc(const SectionDesc& base, bool* builtFlag, std::string_view typeName, Qd::u16 version,
                         Factory factory)
    : m_built(builtFlag), m_typeName(typeName), m_version(version), m_factory(factory),
      m_properties(base.m_properties), m_chain(base.m_chain)
{
}

// Inherited properties count: after a base with 3, the first one added gets id 3. The pointer is
// not owned, so the property must outlive the description.
void SectionDesc::AddProperty(PropertyBase& property)
{
    property.setId(static_cast<Qd::s32>(m_properties.size()));
    m_properties.push_back(&property);
}

PropertyBase* SectionDesc::FindProperty(std::string_view name) const
{
    for (PropertyBase* p : m_properties)
        if (p->name() == name)
            return p;
    return nullptr;
}

STypeInitializer::STypeInitializer()
{
    Add(&LoggerSection::Describe);
    Add(&PTSHeader::Describe);
}

STypeInitializer& STypeInitializer::Instance()
{
    static STypeInitializer instance;
    return instance;
}

bool STypeInitializer::Add(Callback callback)
{
    if (m_count >= kMaxCallbacks)
        return false;
    m_callbacks[m_count++] = callback;
    return true;
}

SectionRegistry::SectionRegistry()
{
    STypeInitializer& init = STypeInitializer::Instance();
    if (init.done)
        return;
    init.done = true;
    for (Qd::s32 i = 0; i < init.Count(); ++i) {
        SectionDesc* d = init.At(i)();
        // Registering a description twice would append it to its own chain twice, so a type name
        // already mapped is skipped.
        if (d != nullptr && FindDescription(d->TypeName()) == nullptr)
            Register(d);
    }
}

SectionRegistry& SectionRegistry::Instance()
{
    static SectionRegistry registry;
    return registry;
}

// A base's chain becomes [base]; a description copied from it afterwards starts with that and
// becomes [base, derived] here.
void SectionRegistry::Register(SectionDesc* desc)
{
    if (desc->m_built)
        *desc->m_built = true;
    desc->m_chain.push_back(desc);
    m_map.Insert(desc->TypeName(), desc);
}

SectionDesc* SectionRegistry::FindDescription(std::string_view typeName) const
{
    SectionDesc* d = nullptr;
    return m_map.FindValue(typeName, d) ? d : nullptr;
}

Section* SectionRegistry::CreateSection(std::string_view typeName, std::string_view sectionName) const
{
    SectionDesc* d = FindDescription(typeName);
    if (d == nullptr)
        return nullptr;
    Section* s = d->Create(sectionName);
    if (s != nullptr)
        s->AddRef();
    return s;
}

// The lookup comes first, so an unknown typeName gives false even when both names are equal.
bool SectionRegistry::IsA(std::string_view baseTypeName, std::string_view typeName) const
{
    SectionDesc* d = FindDescription(typeName);
    if (d == nullptr)
        return false;
    if (baseTypeName == typeName)
        return true;
    for (SectionDesc* c : d->Chain())
        if (c->TypeName() == baseTypeName)
            return true;
    return false;
}

// ---- Lists

Section* SectionList::Find(std::string_view name) const
{
    for (const RCOReference<Section>& s : m_sections)
        if (s->Name() == name)
            return s.Get();
    return nullptr;
}

void SectionList::Add(Section* section) { m_sections.emplace_back(section); }

void SectionList::Remove(std::string_view name)
{
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it)
        if ((*it)->Name() == name) {
            // The erase invalidates the iterator, so the loop must end here; only the first match
            // goes.
            m_sections.erase(it);
            return;
        }
}

// ---- Byte forms

Qd::s32 SectionBinarySize(const Section& section)
{
    // The version takes 2 bytes, so an integer property and the string "Ann" make 2 + 4 + 4 = 10.
    Qd::s32 n = 2;
    const SectionDesc* d = section.Desc();
    for (PropertyBase* p : d->Properties())
        if (p->isInVersion(d->Version()))
            n += p->binarySizeAny(p->valueIn(&section));
    return n;
}

void WriteSectionBinary(const Section& section, WriteBuffer& buffer)
{
    const SectionDesc* d = section.Desc();
    buffer.WriteU16(d->Version());
    for (PropertyBase* p : d->Properties())
        if (p->isInVersion(d->Version()))
            p->writeBinaryAny(buffer, p->valueIn(&section));
}

// The stored version picks the properties, so old data lines up with the fields it was written
// with; a property that version lacks keeps its present value.
void ReadSectionBinary(BufferReader& reader, Section& section)
{
    const Qd::u16 version = reader.ReadU16();
    for (PropertyBase* p : section.Desc()->Properties())
        if (p->isInVersion(version))
            p->readBinaryAny(reader, p->valueIn(&section));
    section.OnRead(version);
}

void WriteSectionsBinary(const SectionList& list, WriteBuffer& buffer)
{
    buffer.WriteU8(1);
    for (Qd::s32 i = 0; i < list.Count(); ++i) {
        const Section& s = *list.At(i);
        buffer.WriteCString(s.Desc()->TypeName());
        buffer.WriteCString(s.Name());
        WriteSectionBinary(s, buffer);
    }
}

// On false, sections read before the unknown type stay in the list.
bool ReadSectionsBinary(BufferReader& reader, SectionList& list)
{
    reader.Skip(1);
    while (reader.Remaining() > 0) {
        const std::string type = reader.ReadCString();
        const std::string name = reader.ReadCString();
        Section* s = list.Find(name);
        if (s == nullptr) {
            Section* made = SectionRegistry::Instance().CreateSection(type, name);
            if (made == nullptr)
                return false;
            list.Add(made);
            // The list holds its own reference by now, so the one from CreateSection is given
            // back.
            made->ReleaseRef();
            s = made;
        }
        ReadSectionBinary(reader, *s);
    }
    return true;
}

// ---- Files

DataBuffer* ReadWholeFile(const std::string& path, Qd::s64 maxBytes)
{
    // A regular file only: the open of a pipe under the file's name waits.
    const int fd = Qd::osOpenRegularFile(path.c_str());
    if (fd < 0)
        return nullptr;
    struct stat st {};
    // Whatever maxBytes allows, the size must also fit a signed 32-bit number.
    if (::fstat(fd, &st) != 0 || st.st_size > maxBytes || st.st_size > 0x7FFFFFFF) {
        ::close(fd);
        return nullptr;
    }
    DataBuffer* b = new DataBuffer(static_cast<Qd::u32>(st.st_size));
    b->addRef();
    Qd::s64 got = 0;
    while (got < st.st_size) {
        const ssize_t n = ::read(fd, b->data + got, static_cast<size_t>(st.st_size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    // The file shrank or a read failed, so the partial buffer is released.
    if (got != st.st_size) {
        b->dropRef();
        return nullptr;
    }
    return b;
}

namespace {

// The file a chain of symbolic links ends on (the path itself when it is no
// link), also when that file does not exist yet; empty for a loop.
std::string linkTarget(const std::string& path)
{
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A missing name ends the chain too, so writing through a dangling link creates its
        // target.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::string to(4096, '\0');
        const ssize_t n = ::readlink(p.c_str(), to.data(), to.size() - 1);
        if (n <= 0)
            return {};
        to.resize(static_cast<size_t>(n));
        // A relative target counts from the link's own folder: /a/b pointing to c gives /a/c.
        if (to[0] != '/') {
            const size_t slash = p.find_last_of('/');
            to = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + to;
        }
        p = to;
    }
    return {};
}

// Temporary files "<name>.tmp<pid>" of writers that are gone (killed
// mid-write) are removed; a live writer's is left alone.
void removeStaleTemporaries(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    for (int entries = 0; entries < 100000; ++entries) {
        const dirent* e = ::readdir(dir);
        if (!e)
            break;
        const std::string name = e->d_name;
        // For Profile.dat, the name Profile.dat.tmp123 passes and leaves the digits 123.
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 10 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const long pid = std::strtol(digits.c_str(), nullptr, 10);
        // Signal 0 only tests for the process; an error other than ESRCH, such as EPERM, means it
        // may live, so its file stays. This process's own number counts as stale because the
        // caller has already renamed its file.
        if (pid <= 0 || pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
            stale.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& name : stale)
        ::unlink(name.c_str());
}

} // namespace

bool WriteWholeFile(const std::string& linkPath, const void* bytes, Qd::s64 length, int* error)
{
    int failure = 0;
    const auto fail = [&](int e) {
        // The first error sticks: a later one from fsync or close does not replace it.
        failure = failure != 0 ? failure : e;
        return false;
    };
    // Through a symbolic link the write replaces the link's target, as
    // the player set it up, never the link.
    const std::string path = linkTarget(linkPath);
    bool ok = !path.empty() || fail(ELOOP);
    // One temporary name per process, so two writers never share one.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    const int fd = ok ? ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (ok && fd < 0)
        ok = fail(errno);
    if (ok) {
        const Qd::u8* p = static_cast<const Qd::u8*>(bytes);
        Qd::s64 done = 0;
        while (done < length) {
            const ssize_t n = ::write(fd, p + done, static_cast<size_t>(length - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write that takes nothing has no room left.
                ok = fail(n == 0 ? ENOSPC : errno);
                break;
            }
            done += n;
        }
        // Flushing before the rename keeps a crash from leaving path with bytes that never reached
        // the disk. The calls stand left of && so the descriptor is closed even after a failed
        // write.
        ok = (::fsync(fd) == 0 || fail(errno)) && ok;
        ok = (::close(fd) == 0 || fail(errno)) && ok;
        // After an earlier failure the rename is skipped, so a partial file does not take path's
        // place.
        if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
            if (ok)
                ok = fail(errno);
            ::unlink(temporary.c_str());
        }
    }
    if (!ok) {
        if (error)
            *error = failure;
        return false;
    }
    // The rename itself is made durable through the folder.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    removeStaleTemporaries(path);
    return true;
}

bool WriteSectionsToBinaryFile(const SectionList& list, const std::string& path)
{
    // Type "Log", name "main" and a 6-byte body add 4 + 5 + 6 = 15 to the format byte.
    Qd::s32 size = 1;
    for (Qd::s32 i = 0; i < list.Count(); ++i) {
        const Section& s = *list.At(i);
        size += static_cast<Qd::s32>(s.Desc()->TypeName().size() + 1 + s.Name().size() + 1) + SectionBinarySize(s);
    }
    WriteBuffer* buffer = new WriteBuffer(size);
    DataBufferRef hold(buffer);
    WriteSectionsBinary(list, *buffer);
    return WriteWholeFile(path, buffer->data, buffer->length);
}

bool ReadSectionsFromBinaryFile(const std::string& path, SectionList& list)
{
    DataBuffer* b = ReadWholeFile(path, kSectionFileMaxBytes);
    if (b == nullptr)
        return false;
    DataBufferRef hold(b);
    // Gives back the reference from ReadWholeFile; hold keeps the buffer alive while it is read.
    b->dropRef();
    BufferReader reader(b);
    return ReadSectionsBinary(reader, list);
}

} // namespace PlatformLib
