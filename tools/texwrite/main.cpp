// texwrite: builds an engine image file (".qdt") from a small procedural
// description or from raw pixels.
//
//   texwrite build DESCRIPTION OUT.qdt
//   texwrite raw WIDTH HEIGHT rgb|rgba IN OUT.qdt [--compress] [--mips]
//
// A description is one command per line ('#' starts a comment):
//   size W H            plane image of W x H texels (1 to 4096)
//   cube EDGE           cube map of six EDGE x EDGE faces (4 to 1024)
//   format F            rgb, rgba, xrgb, dxt1 or dxt5 (default rgb)
//   mips full|one       whole chain (power-of-two sides) or level 0 only
//   fill R G B [A]
//   gradient vertical|horizontal R0 G0 B0 R1 G1 B1
//   rect X Y W H R G B [A]
//   circle CX CY RADIUS R G B [A]
//   ring CX CY INNER OUTER R G B [A]
//   stripes PERIOD WIDTH R G B [A]      diagonal stripes
//   checker CELL R G B                  every other cell takes this colour
//   noise AMPLITUDE SEED                adds +-AMPLITUDE to every channel
//   sky R G B / horizon R G B / ground R G B / sun X Y Z R G B   (cube only)
// Colours are 0 to 255; planes are painted in order over the fill.
#include "engine/io/file_output_stream.h"
#include "engine/render/texture.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qd;

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Rgba {
    float r = 0, g = 0, b = 0, a = 255;
};

struct Image {
    s32 w = 0, h = 0;
    std::vector<Rgba> px;
    Rgba& at(s32 x, s32 y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

void blend(Rgba& d, const Rgba& s)
{
    const float k = s.a / 255.f;
    d.r += (s.r - d.r) * k;
    d.g += (s.g - d.g) * k;
    d.b += (s.b - d.b) * k;
    d.a = std::max(d.a, s.a);
}

struct Description {
    bool cube = false;
    s32 w = 0, h = 0;
    std::string format = "rgb";
    bool mips = true;
    Image image;
    Rgba sky{90, 140, 220}, horizon{230, 230, 240}, ground{60, 50, 45};
    struct Sun {
        float x, y, z;
        Rgba colour;
    };
    std::vector<Sun> suns;
};

long number(std::istringstream& in, long lo, long hi, const char* what)
{
    std::string word;
    if (!(in >> word))
        throw Failure(std::string("missing ") + what);
    size_t used = 0;
    long v;
    try {
        v = std::stol(word, &used);
    } catch (const std::exception&) {
        throw Failure(std::string("bad number for ") + what + ": " + word);
    }
    if (used != word.size() || v < lo || v > hi)
        throw Failure(std::string("bad number for ") + what + ": " + word);
    return v;
}

Rgba colour(std::istringstream& in, bool alpha)
{
    Rgba c;
    c.r = float(number(in, 0, 255, "red"));
    c.g = float(number(in, 0, 255, "green"));
    c.b = float(number(in, 0, 255, "blue"));
    std::string rest;
    if (alpha && (in >> rest)) {
        std::istringstream a(rest);
        c.a = float(number(a, 0, 255, "alpha"));
    }
    return c;
}

void needImage(Description& d)
{
    if (d.image.px.empty())
        throw Failure("a painting command comes before 'size'");
}

void paint(Description& d, const std::string& cmd, std::istringstream& in)
{
    Image& im = d.image;
    if (cmd == "fill") {
        needImage(d);
        const Rgba c = colour(in, true);
        std::fill(im.px.begin(), im.px.end(), c);
    } else if (cmd == "gradient") {
        needImage(d);
        std::string dir;
        in >> dir;
        if (dir != "vertical" && dir != "horizontal")
            throw Failure("gradient takes vertical or horizontal");
        const Rgba a = colour(in, false), b = colour(in, false);
        for (s32 y = 0; y < im.h; ++y)
            for (s32 x = 0; x < im.w; ++x) {
                const float t = dir == "vertical" ? float(y) / float(std::max(im.h - 1, 1))
                                                  : float(x) / float(std::max(im.w - 1, 1));
                im.at(x, y) = {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 255};
            }
    } else if (cmd == "rect") {
        needImage(d);
        const long x0 = number(in, -4096, 4096, "x"), y0 = number(in, -4096, 4096, "y");
        const long w = number(in, 0, 8192, "width"), h = number(in, 0, 8192, "height");
        const Rgba c = colour(in, true);
        for (long y = std::max(0L, y0); y < std::min(long(im.h), y0 + h); ++y)
            for (long x = std::max(0L, x0); x < std::min(long(im.w), x0 + w); ++x)
                blend(im.at(s32(x), s32(y)), c);
    } else if (cmd == "circle" || cmd == "ring") {
        needImage(d);
        const float cx = float(number(in, -4096, 8192, "centre x")), cy = float(number(in, -4096, 8192, "centre y"));
        const float inner = cmd == "ring" ? float(number(in, 0, 8192, "inner radius")) : -1.f;
        const float outer = float(number(in, 0, 8192, "radius"));
        const Rgba c = colour(in, true);
        for (s32 y = 0; y < im.h; ++y)
            for (s32 x = 0; x < im.w; ++x) {
                const float r = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
                // One texel of soft edge on each side.
                float k = std::clamp(outer - r + 0.5f, 0.f, 1.f);
                if (inner >= 0)
                    k = std::min(k, std::clamp(r - inner + 0.5f, 0.f, 1.f));
                if (k > 0) {
                    Rgba s = c;
                    s.a *= k;
                    blend(im.at(x, y), s);
                }
            }
    } else if (cmd == "stripes") {
        needImage(d);
        const long period = number(in, 1, 4096, "period"), width = number(in, 0, 4096, "width");
        const Rgba c = colour(in, true);
        for (s32 y = 0; y < im.h; ++y)
            for (s32 x = 0; x < im.w; ++x)
                if ((x + y) % period < width)
                    blend(im.at(x, y), c);
    } else if (cmd == "checker") {
        needImage(d);
        const long cell = number(in, 1, 4096, "cell");
        const Rgba c = colour(in, true);
        for (s32 y = 0; y < im.h; ++y)
            for (s32 x = 0; x < im.w; ++x)
                if (((x / cell) + (y / cell)) % 2)
                    blend(im.at(x, y), c);
    } else if (cmd == "noise") {
        needImage(d);
        const long amp = number(in, 0, 255, "amplitude");
        u32 seed = u32(number(in, 0, 0x7FFFFFFF, "seed"));
        for (Rgba& p : im.px) {
            seed = seed * 1664525u + 1013904223u;
            const float n = (float(seed >> 8) / float(1 << 24) * 2.f - 1.f) * float(amp);
            p.r += n;
            p.g += n;
            p.b += n;
        }
    } else if (cmd == "sky" || cmd == "horizon" || cmd == "ground") {
        if (!d.cube)
            throw Failure("'" + cmd + "' is for cube maps");
        (cmd == "sky" ? d.sky : cmd == "horizon" ? d.horizon : d.ground) = colour(in, false);
    } else if (cmd == "sun") {
        if (!d.cube)
            throw Failure("'sun' is for cube maps");
        Description::Sun s;
        s.x = float(number(in, -100, 100, "x"));
        s.y = float(number(in, -100, 100, "y"));
        s.z = float(number(in, -100, 100, "z"));
        s.colour = colour(in, false);
        const float l = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        if (l == 0)
            throw Failure("a sun needs a direction");
        s.x /= l, s.y /= l, s.z /= l;
        d.suns.push_back(s);
    } else {
        throw Failure("unknown command '" + cmd + "'");
    }
}

Description parse(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        throw Failure("cannot read " + path);
    Description d;
    std::string line;
    int number_ = 0;
    while (std::getline(file, line)) {
        ++number_;
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string cmd;
        if (!(in >> cmd))
            continue;
        try {
            if (cmd == "size" || cmd == "cube") {
                if (!d.image.px.empty())
                    throw Failure("the size is given twice");
                d.cube = cmd == "cube";
                d.w = s32(number(in, d.cube ? 4 : 1, d.cube ? 1024 : 4096, "width"));
                d.h = d.cube ? d.w : s32(number(in, 1, 4096, "height"));
                d.image.w = d.w;
                d.image.h = d.h;
                d.image.px.assign(size_t(d.w) * size_t(d.h), Rgba{0, 0, 0, 255});
            } else if (cmd == "format") {
                in >> d.format;
                if (d.format != "rgb" && d.format != "rgba" && d.format != "xrgb" && d.format != "dxt1" &&
                    d.format != "dxt5")
                    throw Failure("unknown format '" + d.format + "'");
            } else if (cmd == "mips") {
                std::string m;
                in >> m;
                if (m != "full" && m != "one")
                    throw Failure("mips takes full or one");
                d.mips = m == "full";
            } else {
                paint(d, cmd, in);
            }
            std::string extra;
            if (in >> extra)
                throw Failure("unexpected '" + extra + "'");
        } catch (const Failure& f) {
            throw Failure(path + ":" + std::to_string(number_) + ": " + f.what());
        }
    }
    if (d.image.px.empty())
        throw Failure(path + ": no 'size' or 'cube' line");
    if (d.cube && d.format != "dxt1" && d.format != "dxt5")
        throw Failure(path + ": cube maps are written as dxt1 or dxt5");
    return d;
}

u8 byteOf(float v) { return u8(std::clamp(std::lround(v), 0L, 255L)); }

// Fills a plane texture (R8G8B8 or R8G8B8A8) from the painted image.
void fillPlane(PlaneTexture& t, const Image& im, bool alpha)
{
    t.allocate(im.w, im.h, 1, alpha ? PIXELFORMAT_R8G8B8A8 : PIXELFORMAT_R8G8B8);
    const s32 tb = alpha ? 4 : 3;
    for (size_t i = 0; i < im.px.size(); ++i) {
        u8* o = t.pixels + i * size_t(tb);
        o[0] = byteOf(im.px[i].r);
        o[1] = byteOf(im.px[i].g);
        o[2] = byteOf(im.px[i].b);
        if (alpha)
            o[3] = byteOf(im.px[i].a);
    }
}

void finish(PlaneTexture& t, const std::string& format, bool mips)
{
    std::string ignored;
    if (mips && qdIsPowerOfTwo(t.width) && qdIsPowerOfTwo(t.height))
        t.generateMipChain(ignored);
    if (format == "dxt1" || format == "dxt5")
        t.compress();
    else if (format == "xrgb") {
        TextureTargetRequest r;
        r.kind = TargetLinear;
        t.prepareForTarget(r, ignored);
    }
}

// The direction through texel (u, v) of cube face f (+x, -x, +y, -y, +z, -z).
void faceDirection(s32 f, float u, float v, float& x, float& y, float& z)
{
    switch (f) {
    case 0: x = 1, y = -v, z = -u; break;
    case 1: x = -1, y = -v, z = u; break;
    case 2: x = u, y = 1, z = v; break;
    case 3: x = u, y = -1, z = -v; break;
    case 4: x = u, y = -v, z = 1; break;
    default: x = -u, y = -v, z = -1; break;
    }
    const float l = std::sqrt(x * x + y * y + z * z);
    x /= l, y /= l, z /= l;
}

void writeFile(const Texture& t, const std::string& out)
{
    BufferedFileOutputStream stream(PureString(out.data(), s32(out.size())));
    t.writeEngineImage(stream);
    stream.close();
}

void buildCube(const Description& d, const std::string& out)
{
    const bool alpha = d.format == "dxt5";
    CubeTexture cube;
    std::vector<PlaneTexture> faces(6);
    for (s32 f = 0; f < 6; ++f) {
        Image im;
        im.w = im.h = d.w;
        im.px.resize(size_t(d.w) * size_t(d.w));
        for (s32 y = 0; y < d.w; ++y)
            for (s32 x = 0; x < d.w; ++x) {
                float dx, dy, dz;
                faceDirection(f, (float(x) + 0.5f) / float(d.w) * 2.f - 1.f, (float(y) + 0.5f) / float(d.w) * 2.f - 1.f,
                              dx, dy, dz);
                const Rgba& far = dy >= 0 ? d.sky : d.ground;
                const float k = std::pow(std::fabs(dy), 0.6f);
                Rgba c{d.horizon.r + (far.r - d.horizon.r) * k, d.horizon.g + (far.g - d.horizon.g) * k,
                       d.horizon.b + (far.b - d.horizon.b) * k, 255};
                for (const Description::Sun& s : d.suns) {
                    const float glow = std::pow(std::max(0.f, dx * s.x + dy * s.y + dz * s.z), 64.f);
                    c.r += s.colour.r * glow, c.g += s.colour.g * glow, c.b += s.colour.b * glow;
                }
                im.at(x, y) = c;
            }
        fillPlane(faces[size_t(f)], im, alpha);
        finish(faces[size_t(f)], d.format, d.mips);
    }
    cube.allocate(d.w, faces[0].mipCount, faces[0].format);
    for (s32 f = 0; f < 6; ++f)
        std::memcpy(cube.faceData(f), faces[size_t(f)].pixels, size_t(cube.dataSize()));
    writeFile(cube, out);
}

int usage()
{
    std::fprintf(stderr, "usage: texwrite build DESCRIPTION OUT.qdt\n"
                         "       texwrite raw WIDTH HEIGHT rgb|rgba IN OUT.qdt [--compress] [--mips]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::string(argv[1]) == "build") {
            const Description d = parse(argv[2]);
            if (d.cube) {
                buildCube(d, argv[3]);
            } else {
                PlaneTexture t;
                fillPlane(t, d.image, d.format == "rgba" || d.format == "dxt5");
                finish(t, d.format, d.mips);
                writeFile(t, argv[3]);
            }
            return 0;
        }
        if (argc >= 7 && std::string(argv[1]) == "raw") {
            std::istringstream ws(argv[2]), hs(argv[3]);
            const s32 w = s32(number(ws, 1, 4096, "width")), h = s32(number(hs, 1, 4096, "height"));
            const std::string kind = argv[4];
            if (kind != "rgb" && kind != "rgba")
                throw Failure("raw pixels are rgb or rgba");
            bool compress = false, mips = false;
            for (int i = 7; i < argc; ++i) {
                const std::string o = argv[i];
                if (o == "--compress")
                    compress = true;
                else if (o == "--mips")
                    mips = true;
                else
                    throw Failure("unknown option " + o);
            }
            const bool alpha = kind == "rgba";
            PlaneTexture t;
            t.allocate(w, h, 1, alpha ? PIXELFORMAT_R8G8B8A8 : PIXELFORMAT_R8G8B8);
            std::ifstream in(argv[5], std::ios::binary);
            if (!in)
                throw Failure(std::string("cannot read ") + argv[5]);
            in.read(reinterpret_cast<char*>(t.pixels), t.dataSize());
            if (in.gcount() != t.dataSize())
                throw Failure(std::string(argv[5]) + ": expected " + std::to_string(t.dataSize()) + " bytes of pixels");
            if (in.peek() != EOF)
                throw Failure(std::string(argv[5]) + ": more bytes than " + std::to_string(w) + "x" + std::to_string(h));
            finish(t, compress ? (alpha ? "dxt5" : "dxt1") : kind, mips);
            writeFile(t, argv[6]);
            return 0;
        }
        return usage();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "texwrite: %s\n", e.what());
        return 1;
    }
}
