// The section list's byte form on arbitrary bytes: reading never passes the
// data, and what the read list writes reads back to the same bytes.
#include "fuzz/fuzz_check.h"
#include "platform/data_buffer.h"
#include "platform/section.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace PlatformLib;

namespace {

using kvfuzz::check;

std::string bytesOf(const SectionList& list)
{
    WriteBuffer* b = new WriteBuffer(16);
    DataBufferRef hold(b);
    WriteSectionsBinary(list, *b);
    return std::string(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->length));
}

DataBuffer* bufferOf(const void* data, size_t size)
{
    DataBuffer* b = new DataBuffer(static_cast<Qd::u32>(size));
    if (size > 0)
        std::memcpy(b->data, data, size);
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DataBufferRef input(bufferOf(data, size));
    SectionList list;
    BufferReader reader(input.get());
    ReadSectionsBinary(reader, list);
    check(list.Count() <= static_cast<Qd::s32>(size));

    const std::string once = bytesOf(list);
    DataBufferRef written(bufferOf(once.data(), once.size()));
    SectionList back;
    BufferReader r2(written.get());
    check(ReadSectionsBinary(r2, back));
    check(back.Count() == list.Count());
    check(bytesOf(back) == once);
    return 0;
}
