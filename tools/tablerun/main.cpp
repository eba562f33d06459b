// tablerun TABLE FRAMES [--input SCRIPT] [--save-at N FILE] [--restore FILE]
// [--trace] [--summary] [--dmd-ascii FRAME[,FRAME...]]: plays a table
// headless and prints its state hash.
#include "engine/core/clock.h"
#include "logic/core/type_map.h"
#include "logic/program/program_types.h"
#include "table/core/table_runner.h"
#include "logic/table/gl_table.h"
#include "table/scene/headless_run_sides.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    HeadlessRunSides sides;
    int status = glTableRunMain(args, out, err, &sides);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!err.empty())
        std::fprintf(stderr, "tablerun: %s\n", err.c_str());
    return status;
}
