// tablerun TABLE FRAMES [--input SCRIPT] [--save-at N FILE] [--restore FILE]
// [--trace] [--summary] [--dmd-ascii FRAME[,FRAME...]]: plays a table
// headless and prints its state hash.
#include "engine/core/clock.h"
#include "logic/core/type_map.h"
#include "logic/program/program_types.h"
#include "table/core/table_runner.h"
#include "logic/table/gl_table.h"
#include "table/dmd/dmd_display.h"
#include "table/scene/headless_play_table.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The play table with the model side of a table played without its scene
// model, and the dot-matrix display as text.
class HeadlessSides : public TableRunSides {
public:
    std::unique_ptr<PhysicsPlayTable> create() override { return std::make_unique<HeadlessPlayTable>(); }
    bool loadNodes(PhysicsPlayTable& play, std::string_view text, std::string& error) override {
        return static_cast<HeadlessPlayTable&>(play).loadNodes(text, error);
    }
    void attach(PhysicsPlayTable& play, GLTable& table) override {
        static_cast<HeadlessPlayTable&>(play).setLogicTable(&table);
    }
    bool displayText(GLTable& table, std::string& out) override {
        if (!dmDisplayOf(&table))
            return false;
        out = dmDisplayAscii(&table);
        return true;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    HeadlessSides sides;
    int status = glTableRunMain(args, out, err, &sides);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!err.empty())
        std::fprintf(stderr, "tablerun: %s\n", err.c_str());
    return status;
}
