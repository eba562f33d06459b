// Shared parts of the logic state fuzz targets: fixed descriptions converted
// to the binary form once, and a save and a restore of a whole logic state
// in a chosen byte order.
#pragma once
#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"
#include "logic/core/logic_convert.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

constexpr Qd::u32 GLFuzzStateCapacity = 1u << 20;

// The descriptions in binary form, found from the working folder (the
// source tree, as the fuzz runs start there) or KV_SOURCE_DIR. Statements
// naming types outside the program are left out by the conversion. A
// description that is missing or does not convert stops the target.
inline std::vector<std::vector<Qd::u8>> glFuzzConvertDescriptions(const char* target, const char* const* paths,
                                                                  std::size_t count) {
    std::vector<std::vector<Qd::u8>> out;
    const char* root = std::getenv("KV_SOURCE_DIR");
    for (std::size_t i = 0; i < count; ++i) {
        std::string full = root ? std::string(root) + "/" + paths[i] : std::string(paths[i]);
        std::ifstream in(full, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Qd::u8> binary;
        if (text.empty() || !glConvertLogicTextToBinary(text.data(), static_cast<Qd::u32>(text.size()), binary)) {
            std::fprintf(stderr, "%s: cannot load %s (run from the source tree or set KV_SOURCE_DIR)\n", target,
                         full.c_str());
            std::abort();
        }
        out.push_back(std::move(binary));
    }
    return out;
}

// The engine's whole logic state; the bytes written so far when it did not fit.
inline bool glFuzzSaveState(GLEngine& engine, std::vector<Qd::u8>& out, Qd::u8 order) {
    static std::vector<Qd::u8> scratch(GLFuzzStateCapacity);
    DataBufferStream s;
    s.openRaw(scratch.data(), GLFuzzStateCapacity);
    s.byteOrder = order;
    bool ok = engine.saveLogicState(s);
    out.assign(scratch.begin(), scratch.begin() + (s.position < GLFuzzStateCapacity ? s.position : GLFuzzStateCapacity));
    return ok;
}

inline void glFuzzRestoreState(GLEngine& engine, std::vector<Qd::u8>& bytes, Qd::u8 order) {
    DataBufferStream s;
    s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    s.byteOrder = order;
    engine.restoreLogicState(s);
}

// One object's own snapshot reader on the bytes, then its after-restore
// hooks as a whole restore makes them (the engine's calls re-apply
// configured processing flags).
inline void glFuzzReadObjectSnapshot(GLEngine& engine, GLTarget* object, std::vector<Qd::u8>& bytes, Qd::u8 order) {
    DataBufferStream s;
    s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    s.byteOrder = order;
    object->beforeSnapshotRead();
    object->readSnapshot(s, static_cast<Qd::u32>(engine.snapshotFormat));
    for (Qd::s32 i = 0; i < engine.afterRestoreCalls.count(); ++i) {
        GLEngine::AfterRestoreCall c = engine.afterRestoreCalls[i];
        if (c.object == object)
            c.callback(c.object);
    }
    if (object->afterSnapshotRead())
        object->lateAfterSnapshotRead();
}
