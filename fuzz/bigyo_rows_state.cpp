// max_len: 4096
// The panel rows' snapshot record read from arbitrary bytes into rows shaped
// by the first byte (row count, parts, texture counts, loop flags): a record
// that reads leaves frames that index their texture lists once advanced, and
// writing it back and reading again gives the same record; one that does not
// read changes nothing. With KV_FUZZ_WRITE_SEEDS=DIR set it first writes
// seeds into DIR: for shapes of one to four rows, the record of rows bound
// and played for a while, after the shape byte.
#include "fuzz/fuzz_check.h"
#include "logic/core/data_buffer.h"
#include "table/elements/bigyo_row_model.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kvfuzz::check;

std::vector<std::uint8_t> state(const BigyoRowModel& rows)
{
    std::vector<std::uint8_t> bytes(8192);
    DataBufferStream s;
    s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    rows.WriteState(s);
    check(s.intact());
    bytes.resize(s.position);
    return bytes;
}

// The rows the first byte of an input describes, bound.
void shapeRows(BigyoRowModel& rows, std::uint8_t shape)
{
    const int rowCount = 1 + (shape & 3);
    for (int r = 0; r < rowCount; ++r) {
        const int parts = 1 + ((shape >> 2) + r) % 3;
        rows.addRow("panel", parts, (shape & 16) ? 0.0f : 12.0f, (shape & 32) ? 0.0f : 24.0f, (shape & 64) != 0);
        for (int t = 0; t < 1 + (r + (shape >> 4)) % 4; ++t)
            rows.row(r).foreground.push_back(t);
        if (shape & 128)
            for (int t = 0; t < 1 + r % 3; ++t)
                rows.row(r).background.push_back(10 + t);
    }
    rows.bind();
}

bool read(BigyoRowModel& rows, const std::uint8_t* data, size_t size)
{
    std::vector<std::uint8_t> copy(data, data + size);
    DataBufferStream s;
    s.openRaw(copy.data(), static_cast<Qd::u32>(copy.size()));
    return rows.ReadState(s);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("KV_FUZZ_WRITE_SEEDS")) {
        // Fresh rows, rows played on one row, looping rows with backgrounds
        // played on the last, and every row of a four-row shape played.
        const struct {
            std::uint8_t shape;
            int frames;
            const char* name;
        } seeds[] = {{0x00, 0, "fresh"}, {0x05, 5, "played"}, {0xC6, 9, "looped_backgrounds"},
                     {0x3B, 12, "four_rows_still"}};
        for (const auto& seed : seeds) {
            BigyoRowModel rows(nullptr);
            shapeRows(rows, seed.shape);
            for (int i = 0; i < seed.frames; ++i) {
                rows.PlayFrameNode(i % rows.rowCount());
                rows.advance(0.05f * static_cast<float>(i + 1));
            }
            std::vector<std::uint8_t> bytes = state(rows);
            bytes.insert(bytes.begin(), seed.shape);
            const std::string path = std::string(dir) + "/" + seed.name + ".rows";
            if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t shape = data[0];
    BigyoRowModel rows(nullptr);
    shapeRows(rows, shape);
    const std::vector<std::uint8_t> before = state(rows);
    if (!read(rows, data + 1, size - 1)) {
        check(state(rows) == before);
        return 0;
    }
    const std::vector<std::uint8_t> taken = state(rows);
    check(read(rows, taken.data(), taken.size()));
    check(state(rows) == taken);
    for (int i = 0; i < 8; ++i) {
        rows.PlayFrameNode(i % 3);
        rows.advance(0.25f * static_cast<float>(i));
    }
    if (rows.activeRow() >= 0) {
        const BigyoRowModel::Row& r = rows.row(rows.activeRow());
        const auto b = static_cast<Qd::s32>(r.background.size());
        check(b == 0 || (r.backgroundFrame >= 0 && r.backgroundFrame < b));
        for (const BigyoRowModel::Part& p : r.parts)
            check(p.frame >= 0);
    }
    return 0;
}
