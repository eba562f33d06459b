/*
 * Converts images between packed 32-bit pixels and binary PPM files. The writer checks the image
 * before touching the file, then emits the header and one row at a time. The reader takes its
 * three header numbers through headerNumber, then loads the pixel bytes in one block. Alpha is
 * dropped on writing and set to 255 on reading. A failed read leaves the caller's image unchanged,
 * because it is filled only after the whole block has arrived.
 */
#include "app/screenshot.h"

#include <cctype>
#include <fstream>
#include <vector>

namespace Qd {

bool appWritePpm(const std::string& path, const GpuImage& image, std::string& error)
{
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t(image.width) * image.height) {
        error = "no image to write";
        return false;
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        error = path + ": cannot write";
        return false;
    }
    f << "P6\n" << image.width << " " << image.height << "\n255\n";
    std::vector<char> row(size_t(image.width) * 3);
    for (u32 y = 0; y < image.height; ++y) {
        for (u32 x = 0; x < image.width; ++x) {
            // Red is in bits 16 to 23, so 0xFF102030 is written as bytes 10 20 30 (hex).
            const u32 p = image.at(x, y);
            row[x * 3] = char(p >> 16 & 0xFF);
            row[x * 3 + 1] = char(p >> 8 & 0xFF);
            row[x * 3 + 2] = char(p & 0xFF);
        }
        f.write(row.data(), std::streamsize(row.size()));
    }
    // Closing flushes buffered data, so a full disk may show only in the check after it.
    f.close();
    if (!f) {
        error = path + ": write failed";
        return false;
    }
    return true;
}

namespace {

// The next header number, skipping blanks and comments; false past the
// side limit or at anything else.
bool headerNumber(std::istream& in, u32& out)
{
    int c = in.get();
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != EOF)
                c = in.get();
        } else if (c != EOF && std::isspace(c)) {
            c = in.get();
        } else {
            break;
        }
    }
    if (c == EOF || !std::isdigit(c))
        return false;
    u64 v = 0;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + u64(c - '0');
        // Checked at each digit, so v never exceeds 81929 and a long run of digits cannot
        // overflow.
        if (v > kMaxScreenshotSide)
            return false;
        c = in.get();
    }
    // Exactly one blank is consumed after the number; after the maximum value this leaves the
    // stream on the first pixel byte.
    if (c == EOF || !std::isspace(c))
        return false;
    out = u32(v);
    return true;
}

} // namespace

bool appReadPpm(const std::string& path, GpuImage& image, std::string& error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = path + ": cannot open";
        return false;
    }
    char magic[2] = {};
    f.read(magic, 2);
    u32 w = 0, h = 0, maxValue = 0;
    if (!f || magic[0] != 'P' || magic[1] != '6' || !headerNumber(f, w) || !headerNumber(f, h) ||
        !headerNumber(f, maxValue) || w == 0 || h == 0 || maxValue != 255) {
        error = path + ": not a P6 image of 8-bit channels within " + std::to_string(kMaxScreenshotSide) + " pixels";
        return false;
    }
    std::vector<unsigned char> bytes(size_t(w) * h * 3);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (f.gcount() != std::streamsize(bytes.size())) {
        error = path + ": truncated pixels";
        return false;
    }
    image.width = w;
    image.height = h;
    image.pixels.resize(size_t(w) * h);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = 0xFF000000u | u32(bytes[i * 3]) << 16 | u32(bytes[i * 3 + 1]) << 8 | u32(bytes[i * 3 + 2]);
    return true;
}

} // namespace Qd
