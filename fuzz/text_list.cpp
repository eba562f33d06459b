// max_len: 65536
// The text-list reader on arbitrary bytes: the stream read and the in-memory
// read give the same list; keys and texts stay within their buffers; after
// the sort every key is found at its own index and keys are in order.
#include "fuzz/fuzz_check.h"
#include "engine/io/package_memory_file_system.h"
#include "table/util/text_list.h"

#include <cstdint>
#include <cstring>

using namespace Qd;

namespace {
using kvfuzz::check;

bool sameEntries(const TextList& a, const TextList& b) {
    if (a.count() != b.count())
        return false;
    for (s32 i = 0; i < a.count(); ++i) {
        const TextListEntry& x = a.entry(i);
        const TextListEntry& y = b.entry(i);
        if (!qdStringsEqual(x.key.view(), y.key.view()) || !qdUcs2Equals(x.text.view(), y.text.view()))
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const s32 n = static_cast<s32>(size);

    TextList memory;
    const TextListReadStatus status = memory.ReadBytes(bytes, n);

    SimpleMemoryFileSystem fs;
    fs.setStreamSlots(2);
    fs.addFile(qdStringFromText("list_en-us.lst"), data, n);
    TextList streamed;
    streamed.Load(fs, qdStringFromText("list"), false, qdStringFromText("en-us"), qdStringFromText("en-us"));
    check(sameEntries(memory, streamed));
    if (status == TextListReadStatus::NotATextList)
        check(memory.count() == 0);

    memory.Sort();
    for (s32 i = 0; i < memory.count(); ++i) {
        const TextListEntry& e = memory.entry(i);
        check(e.key.length <= TextList::kKeyCapacity && e.text.length <= TextList::kTextCapacity);
        check(memory.FindIndex(e.key.view(), memory.count() - 1) == i);
        check(&memory.GetText(e.key.view()) == &e.text);
        if (i > 0)
            check(textListKeyCompare(memory.entry(i - 1).key.view(), e.key.view()) < 0);
    }
    // Reading the same file again replaces every text and adds nothing.
    const s32 count = memory.count();
    memory.ReadBytes(bytes, n);
    check(memory.count() == count);
    return 0;
}
