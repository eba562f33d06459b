#include "table/scene/headless_run_sides.h"

#include "logic/table/gl_table.h"
#include "table/dmd/dmd_display.h"
#include "table/scene/headless_play_table.h"

std::unique_ptr<PhysicsPlayTable> HeadlessRunSides::create() { return std::make_unique<HeadlessPlayTable>(); }

bool HeadlessRunSides::loadNodes(PhysicsPlayTable& play, std::string_view text, std::string& error) {
    return static_cast<HeadlessPlayTable&>(play).loadNodes(text, error);
}

void HeadlessRunSides::attach(PhysicsPlayTable& play, GLTable& table) {
    auto& headless = static_cast<HeadlessPlayTable&>(play);
    headless.setLogicTable(&table);
    // Display objects name their resources while the logic binds them.
    headless.dotMatrix.prefix = table.record.pathPrefix + "game/dotmatrix/";
}

bool HeadlessRunSides::loadResources(PhysicsPlayTable& play, Qd::FileSystem& files, const std::string&,
                                     std::string& error) {
    std::vector<std::string> errors;
    if (static_cast<HeadlessPlayTable&>(play).dotMatrix.loadQueued(files, &errors) != 0) {
        error = "dot-matrix resources: " + (errors.empty() ? std::string("not loaded") : errors.front());
        return false;
    }
    return true;
}

bool HeadlessRunSides::displayText(GLTable& table, std::string& out) {
    if (!dmDisplayOf(&table))
        return false;
    out = dmDisplayAscii(&table);
    return true;
}
