// max_len: 524288
// fuzz_args: -timeout=40
// The text logic loader on arbitrary bytes. A text that loads and converts
// to the binary form loads from that form into the same objects (names and
// types, in order) and the same connections. Its largest seeds (tens of
// thousands of objects) take seconds each under the sanitizers, hence the
// longer timeout.
#include "fuzz/logic_fuzz_load.h"
#include "logic/core/logic_convert.h"
#include "logic/core/type_descriptor.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
void sameLogic(GLEngine& a, GLEngine& b) {
    kvfuzz::check(a.objectCount() == b.objectCount());
    for (Qd::s32 i = 0; i < a.objectCount(); ++i) {
        GLTarget* x = a.objectAt(i);
        GLTarget* y = b.objectAt(i);
        if (std::getenv("KV_FUZZ_LOG") && (!x->name.equals(y->name) || !x->type->name.equals(y->type->name)))
            std::fprintf(stderr, "object %d: text %.*s (%.*s), binary %.*s (%.*s)\n", i, x->name.length, x->name.text,
                         x->type->name.length, x->type->name.text, y->name.length, y->name.text,
                         y->type->name.length, y->type->name.text);
        // The binary form names a nameless object after its index; the text
        // loader leaves the name empty.
        kvfuzz::check(x->name.equals(y->name) || (x->name.length == 0 && y->name.length > 0));
        kvfuzz::check(x->type->name.equals(y->type->name));
    }
    kvfuzz::check(a.connections.count() == b.connections.count());
    for (Qd::s32 i = 0; i < a.connections.count(); ++i) {
        const GLConnection& x = a.connections[i];
        const GLConnection& y = b.connections[i];
        kvfuzz::check((x.receiver ? x.receiver->objectIndex : -1) == (y.receiver ? y.receiver->objectIndex : -1));
        kvfuzz::check(x.signalIndex == y.signalIndex && x.functionIndex == y.functionIndex);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    glFuzzSetUp();
    GLEngine engine(16, 0);
    if (!glLoadLogicText(data, static_cast<Qd::u32>(size), engine))
        return 0;
    std::vector<Qd::u8> binary;
    Qd::s32 refused = 0;
    if (glConvertLogicTextToBinary(data, static_cast<Qd::u32>(size), binary, refused)) {
        GLEngine again(16, 0);
        kvfuzz::check(glLoadLogicBinary(binary.data(), static_cast<Qd::u32>(binary.size()), again));
        sameLogic(engine, again);
    }
    glFuzzStart(engine);
    glFuzzRunFrames(engine, 3, 1.0f / 60.0f);
    return 0;
}
