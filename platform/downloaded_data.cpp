/*
 * Finds the engine package in a delivery, checks that it mounts, and builds the form with a
 * header. That form is a tag and a header length, both little-endian, then the header as section
 * text, then the package. The finder parses the text into a section made by the registry and holds
 * its size and CRC-32 against the bytes that follow. The usability test mounts the range the
 * finder gives and looks for the version member; the wrapper writes the layout the finder reads.
 */
#include "platform/downloaded_data.h"
#include "engine/core/crc32.h"
#include "engine/io/package_memory_file_system.h"
#include "platform/section_property.h"
#include "platform/section_text.h"
#include "platform/tss_data.h"
#include <cstring>

namespace PlatformLib {

namespace {

void* statusOf(void* s) { return &static_cast<PTSHeader*>(static_cast<Section*>(s))->status; }
void* versionOf(void* s) { return &static_cast<PTSHeader*>(static_cast<Section*>(s))->version; }
void* sizeOf(void* s) { return &static_cast<PTSHeader*>(static_cast<Section*>(s))->size; }
void* crcOf(void* s) { return &static_cast<PTSHeader*>(static_cast<Section*>(s))->crc; }

Section* makeHeader(std::string_view name, SectionDesc* desc) { return new PTSHeader(name, desc); }

bool g_headerBuilt = false;

// Built by shifts, so host byte order and alignment do not matter: the bytes 90 39 17 AF read as
// 0xAF173990.
Qd::u32 readU32Le(const Qd::u8* p)
{
    return Qd::u32(p[0]) | Qd::u32(p[1]) << 8 | Qd::u32(p[2]) << 16 | Qd::u32(p[3]) << 24;
}

// Returns false in every case, so a caller can give the reason and leave in one statement; why may
// be null.
bool fail(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

PTSHeader::PTSHeader(std::string_view name, SectionDesc* desc) : Section(name, desc) { ApplyDefaults(); }

SectionDesc* PTSHeader::Describe()
{
    static StringProperty status("status", statusOf);
    static StringProperty version("version", versionOf);
    static IntProperty size("size", sizeOf);
    static IntProperty crc("crc", crcOf);
    static SectionDesc desc(SectionDesc(), &g_headerBuilt, "PTSHeader", kVersion, makeHeader);
    // The descriptor and its properties are statics shared by all calls; the test keeps a later
    // call from adding the four again.
    if (!g_headerBuilt && desc.Properties().empty()) {
        desc.AddProperty(status);
        desc.AddProperty(version);
        desc.AddProperty(size);
        desc.AddProperty(crc);
    }
    return &desc;
}

bool PTSFindPackage(const Qd::u8* bytes, Qd::s32 length, Qd::s32& offset, Qd::s32& size, std::string* why)
{
    offset = 0;
    size = 0;
    if (!bytes || length <= 8)
        return fail(why, "it holds " + std::to_string(length > 0 ? length : 0) + " bytes, too few for a package");
    DataBuffer view(const_cast<Qd::u8*>(bytes), static_cast<Qd::u32>(length)); // borrowed bytes
    const bool bare = IsEnginePackage(view);
    if (bare) {
        if (length > kTSSBodyMax)
            return fail(why, "the package is larger than " + std::to_string(kTSSBodyMax) + " bytes");
        size = length;
        return true;
    }
    const Qd::u32 tag = readU32Le(bytes);
    if (tag != kPTSHeaderTag)
        return fail(why, "it is neither a package nor a package behind a header");
    const Qd::u32 headerLength = readU32Le(bytes + 4);
    // length is above 8 here, so the subtraction stays positive. The unsigned comparison also
    // refuses header lengths past 0x7FFFFFFF, so the cast below cannot overflow.
    if (headerLength > static_cast<Qd::u32>(length - 8))
        return fail(why, "its header says " + std::to_string(headerLength) + " bytes, " +
                             std::to_string(length - 8) + " follow");
    const Qd::s32 payload = 8 + static_cast<Qd::s32>(headerLength);
    DataBuffer* text = new DataBuffer(headerLength);
    DataBufferRef holdText(text);
    if (headerLength > 0)
        std::memcpy(text->data, bytes + 8, headerLength);
    RCOReference<Section> made(SectionRegistry::Instance().CreateSection("PTSHeader", "PTSHeader"));
    if (made.Get())
        made.Get()->ReleaseRef();
    // A cast of null gives null, so the one test below covers both no section and a section of
    // another type.
    auto* header = dynamic_cast<PTSHeader*>(made.Get());
    if (!header)
        return fail(why, "the header type is not registered");
    BufferReader reader(text);
    if (ReadSectionFromText(reader, *header) != SectionTextStatus::Ok)
        return fail(why, "its header text is refused");
    // A delivery of 1000 bytes with a header length of 92 has its payload at 100 and must state a
    // size of 900.
    const Qd::s32 rest = length - payload;
    const Qd::u32 crc = Qd::qdCrc32(bytes + payload, static_cast<std::size_t>(rest));
    if (header->size != rest)
        return fail(why, "its header gives " + std::to_string(header->size) + " bytes, " + std::to_string(rest) +
                             " follow");
    // The header keeps the CRC as a signed number; as unsigned, a stored -1 equals 0xFFFFFFFF.
    if (static_cast<Qd::u32>(header->crc) != crc)
        return fail(why, "the CRC-32 of its payload does not match its header");
    if (rest <= 8)
        return fail(why, "its payload of " + std::to_string(rest) + " bytes is too short for a package");
    if (rest > kTSSBodyMax)
        return fail(why, "the package is larger than " + std::to_string(kTSSBodyMax) + " bytes");
    // Set only after all the checks, so a refusal leaves both at 0.
    offset = payload;
    size = rest;
    return true;
}

bool PTSPackageUsable(const DataBuffer& buffer, std::string* why)
{
    Qd::s32 offset = 0;
    Qd::s32 size = 0;
    if (!PTSFindPackage(buffer.data, static_cast<Qd::s32>(buffer.length), offset, size, why))
        return false;
    Qd::SimpleMemoryFileSystem files;
    files.setStreamSlots(2);
    files.addFile(Qd::qdStringFromText(kPTSPackageName), buffer.data + offset, size);
    // 0 means found. The path goes through the package, so one that does not open fails here too.
    if (files.probe(Qd::qdStringFromText(kPTSVersionMember)) != 0)
        return fail(why, "its package does not open or has no version.txt");
    return true;
}

WriteBuffer* PTSWrapPackage(const Qd::u8* package, Qd::s32 length)
{
    RCOReference<Section> made(SectionRegistry::Instance().CreateSection("PTSHeader", "PTSHeader"));
    made.Get()->ReleaseRef();
    auto* header = static_cast<PTSHeader*>(made.Get());
    header->status = Qd::String(Qd::qdStringFromText("ok"));
    header->version = Qd::String(Qd::qdStringFromText("1"));
    header->size = length;
    header->crc = static_cast<Qd::s32>(Qd::qdCrc32(package, static_cast<std::size_t>(length)));
    WriteBuffer* text = WriteSectionToText(*header);
    DataBufferRef holdText(text);
    text->dropRef();
    auto* out = new WriteBuffer(8 + static_cast<Qd::s32>(text->length) + length);
    // This is the reference the caller must drop.
    out->addRef();
    const Qd::u32 words[2] = {kPTSHeaderTag, static_cast<Qd::u32>(text->length)};
    for (Qd::u32 w : words) {
        // Low byte first, as readU32Le expects; WriteU32 would write big-endian.
        const Qd::u8 b[4] = {Qd::u8(w), Qd::u8(w >> 8), Qd::u8(w >> 16), Qd::u8(w >> 24)};
        out->Write(b, 4);
    }
    out->Write(text->data, static_cast<Qd::s32>(text->length));
    out->Write(package, length);
    return out;
}

} // namespace PlatformLib
