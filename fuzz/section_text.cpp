// max_len: 65536
// The section text reader on arbitrary text, with and without spaces in
// values: the tree's links stay inside it and end; a "Logger" section and a
// section list read from it; what the section then writes reads back to the
// same values.
#include "fuzz/fuzz_check.h"
#include "platform/data_buffer.h"
#include "platform/logger_section.h"
#include "platform/section_text.h"
#include "platform/section_tree.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace PlatformLib;

namespace {

using kvfuzz::check;

DataBuffer* textOf(const void* data, size_t size)
{
    WriteBuffer* b = new WriteBuffer(static_cast<Qd::s32>(size));
    if (size > 0)
        b->Write(data, static_cast<Qd::s32>(size));
    return b;
}

void checkTree(const SectionTree& tree)
{
    const Qd::s32 n = tree.nodeCount();
    check(n >= 1 && n <= 0xFFFF);
    Qd::s32 seen = 0;
    for (Qd::u16 i = 0; i < n; ++i) {
        const SectionNode& node = tree.node(i);
        check(node.firstChild == kSectionNoNode || (node.firstChild > i && node.firstChild < n));
        check(node.nextSibling == kSectionNoNode || (node.nextSibling > i && node.nextSibling < n));
        check(i == 0 || node.parent < i);
        check(node.kind != SectionNodeKind::Value || node.firstChild == kSectionNoNode);
        for (Qd::u16 c = node.firstChild; c != kSectionNoNode; c = tree.nextSibling(c)) {
            check(tree.node(c).parent == i);
            ++seen;
        }
    }
    check(seen == n - 1);
}

std::string bytesOf(const Section& s)
{
    WriteBuffer* b = new WriteBuffer(16);
    DataBufferRef hold(b);
    WriteSectionBinary(s, *b);
    return std::string(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->length));
}

RCOReference<Section> logger(const char* name)
{
    Section* s = SectionRegistry::Instance().CreateSection("Logger", name);
    RCOReference<Section> r(s);
    s->ReleaseRef();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DataBufferRef text(textOf(data, size));
    for (bool spaces : {false, true}) {
        SectionTree tree;
        const SectionTextStatus status = tree.parse(text.get(), 0, spaces);
        checkTree(tree);
        if (status != SectionTextStatus::Ok)
            check(tree.nodeCount() == 1);

        RCOReference<Section> s = logger("F");
        const std::string before = bytesOf(*s.Get());
        BufferReader reader(text.get());
        const SectionTextStatus read = ReadSectionFromText(reader, *s.Get(), spaces);
        check(read == status);
        if (read != SectionTextStatus::Ok)
            check(bytesOf(*s.Get()) == before);

        // Unknown enumeration names read as -1 and write as nothing, so the
        // round trip is checked from a section's own text onwards.
        WriteBuffer* written = WriteSectionToText(*s.Get());
        DataBufferRef holdWritten(written);
        written->dropRef();
        // Texts are written without escaping: a quote inside one is not kept.
        bool quoted = false;
        for (const LogChannelLevelPair& c : static_cast<LoggerSection*>(s.Get())->channels)
            quoted = quoted || (c.first.length > 0 && std::memchr(c.first.data, '"', static_cast<size_t>(c.first.length)) != nullptr);
        if (quoted)
            continue;
        RCOReference<Section> once = logger("A");
        BufferReader r1(written);
        check(ReadSectionFromText(r1, *once.Get(), false) == SectionTextStatus::Ok);
        WriteBuffer* again = WriteSectionToText(*once.Get());
        DataBufferRef holdAgain(again);
        again->dropRef();
        RCOReference<Section> twice = logger("B");
        BufferReader r2(again);
        check(ReadSectionFromText(r2, *twice.Get(), false) == SectionTextStatus::Ok);
        check(bytesOf(*once.Get()) == bytesOf(*twice.Get()));

        SectionList list;
        BufferReader r3(text.get());
        check(ReadSectionsText(r3, list, spaces) == status);
        for (Qd::s32 i = 0; i < list.Count(); ++i)
            check(list.At(i)->Desc() != nullptr);
    }
    return 0;
}
