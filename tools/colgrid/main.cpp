// colgrid: builds a collision mesh record from a playfield description, or
// checks a record.
//
//   colgrid build DESCRIPTION.txt OUT.col
//   colgrid check FILE.col
#include "physics/collision_record.h"
#include "physics/playfield_text.h"
#include "physics/shape.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns a text description into a binary collision record, or loads a finished record and prints
// its measurements. main picks the command by its first word and the exact argument count; both
// commands take the whole input through readFile and leave parsing, and the wording of errors, to
// Physics. The exit status is 0 on success, 1 when a file or its content is refused, and 2 for a
// wrong command line.
int usage()
{
    std::fprintf(stderr, "usage: colgrid build DESCRIPTION.txt OUT.col\n       colgrid check FILE.col\n");
    return 2;
}

bool readFile(const char* path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file does not set the bad state, so an empty file succeeds with
    // empty text; a read error gives false.
    return !in.bad();
}

int build(const char* source, const char* target)
{
    std::string text;
    if (!readFile(source, text)) {
        std::fprintf(stderr, "colgrid: cannot read %s\n", source);
        return 1;
    }
    std::vector<Physics::u8> record;
    std::string error;
    if (!Physics::buildPlayfieldRecord(text, record, error)) {
        std::fprintf(stderr, "colgrid: %s: %s\n", source, error.c_str());
        return 1;
    }
    // Written beside the target and renamed, so a failed write leaves no half file.
    const std::string temp = std::string(target) + ".tmp";
    {
        // The enclosing block ends the stream's life, and so closes the file, before the rename
        // below.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
        if (!out.good()) {
            std::fprintf(stderr, "colgrid: cannot write %s\n", temp.c_str());
            std::remove(temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), target) != 0) {
        std::fprintf(stderr, "colgrid: cannot rename %s to %s\n", temp.c_str(), target);
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}

int check(const char* path)
{
    std::string bytes;
    if (!readFile(path, bytes)) {
        std::fprintf(stderr, "colgrid: cannot read %s\n", path);
        return 1;
    }
    Physics::Mesh mesh;
    std::string error;
    if (!mesh.build(reinterpret_cast<const Physics::u8*>(bytes.data()), bytes.size(), error)) {
        std::fprintf(stderr, "colgrid: %s: %s\n", path, error.c_str());
        return 1;
    }
    Physics::s32 longest = 0;
    // The first element of each cell's list is read as its length, so lists headed 2, 7 and 3 give
    // 7.
    for (const Physics::u16* cell : mesh.cells)
        if (cell[0] > longest)
            longest = cell[0];
    std::printf("%s: %d triangles, grid %d x %d x %d of %g m, %d pool entries, longest cell list %d, "
                "bounding radius %g m\n",
                path, mesh.triangles.count(), mesh.nx, mesh.ny, mesh.nz, double(mesh.cellSize),
                mesh.pool.count() - 4, longest, double(mesh.boundingRadius));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "build")
        return build(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "check")
        return check(argv[2]);
    return usage();
}
