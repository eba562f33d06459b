/*
 * Answers the on-screen plunger's questions from the running table, looking the table and its
 * logic up on each call instead of keeping them. CollectControllers hands out controller pointers,
 * which the plunger passes back to IsProcessing and LaunchPull.
 */
#include "app/table_plunger.h"

#include "app/table_game_host.h"
#include "app/table_game.h"
#include "logic/core/type_map.h"
#include "logic/table/gl_table.h"
#include "table/catalogue/table_catalogue.h"
#include "table/input/controller_interfaces.h"
#include "table/scene/play_table.h"

namespace Qd {

bool TablePlungerSource::IsGameRunning()
{
    const PlayTable* table = play_.playTable();
    return table && table->gameRunning();
}

void TablePlungerSource::CollectControllers(std::vector<Controller>& out)
{
    GLTable* logic = play_.logicTable();
    if (!logic)
        return;
    const s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText("GLControllerInterfaceBase"));
    if (index >= 0) {
        GLTypeManager::Iterator it(logic->typeManager, index);
        GLTarget* o = nullptr;
        while (it.next(o)) {
            auto* c = dynamic_cast<GLControllerInterfaceBase*>(o);
            if (!c)
                continue;
            out.push_back({c, PureString(c->name.text, c->name.length), c->LauncherMode});
        }
    }
}

bool TablePlungerSource::IsProcessing(void* controller)
{
    // The untyped pointer must be one that CollectControllers gave out: the cast has no check, and
    // null is not tested.
    return static_cast<GLControllerInterfaceBase*>(controller)->isProcessing();
}

float TablePlungerSource::LaunchPull(void* controller)
{
    const float v = static_cast<GLControllerInterfaceBase*>(controller)->LastLaunchPressureValue;
    // Clamped to 0 to 1: 1.5 gives 1, -0.2 gives 0, and a NaN fails the first comparison and gives
    // 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

const TableRecord* TablePlungerSource::Record()
{
    const s32 listed = tableListIndexOfRoot(tablePackagePrefix(play_.options().table));
    return listed >= 0 ? &installedTables[size_t(listed)] : nullptr;
}

void appAttachPlunger(TablePlayer& play, TablePlungerSource& source, cInGamePlungerBase* plunger)
{
    if (!play.session())
        return;
    // The table is set first because Init works against it. A null plunger skips this block but
    // still reaches the host below, replacing the earlier one.
    if (plunger) {
        plunger->SetTable(&source);
        plunger->Init();
        plunger->Activate();
    }
    appTableHost(play).setPlungerInput(plunger);
}

} // namespace Qd
