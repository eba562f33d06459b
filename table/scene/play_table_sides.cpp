/*
 * Builds a play table and readies it in stages, from models to logic to dot-matrix resources. The
 * loading steps return false with a message in error. Attaching sets the resource prefix and keeps
 * a borrowed pointer, which playTable() hands out and which is null before then.
 */
#include "table/scene/play_table_sides.h"

#include "logic/table/gl_table.h"
#include "engine/scene/effects/effect_element.h"

#include "engine/anim/animation_channel.h"
#include "engine/material/effect_material.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_startup.h"

#include <vector>

std::unique_ptr<PhysicsPlayTable> PlayTableSides::create() { return std::make_unique<PlayTable>(); }

bool PlayTableSides::loadTableModel(PhysicsPlayTable& play, Qd::FileSystem& files, const std::string& game,
                                    std::string& error) {
    // The model and animation readers' types, as the program's scene start
    // registers them (repeating it changes nothing).
    static const Qd::s32 types = (Qd::qdRegisterAnimationCreators(), Qd::qdAttachModelTypes(),
                                  Qd::Fp::qdAttachEffectTypes(), Qd::qdRegisterEffectMaterialType(),
                                  Qd::qdSceneEngineStart());
    (void)types;
    // The cast is unchecked, so play must be a PlayTable, as create() makes.
    auto& table = static_cast<PlayTable&>(play);
    table.setFiles(&files);
    // The file source and the path are set before the models are loaded by bare file name.
    table.setTablePath(game + "/");
    return table.loadGuiModels("table.qdm", "score.qdm", error);
}

void PlayTableSides::attach(PhysicsPlayTable& play, GLTable& table) {
    play_ = &static_cast<PlayTable&>(play);
    play_->setLogicTable(&table);
    // Display objects name their resources while the logic binds them.
    play_->dotMatrix.prefix = table.record.pathPrefix + "game/dotmatrix/";
}

bool PlayTableSides::loadResources(PhysicsPlayTable& play, Qd::FileSystem& files, const std::string&,
                                   std::string& error) {
    // Runs after the logic has bound its display objects, since that is when resources get named.
    // Any nonzero result fails the load, and only the first message is passed on.
    std::vector<std::string> errors;
    if (static_cast<PlayTable&>(play).dotMatrix.loadQueued(files, &errors) != 0) {
        error = "dot-matrix resources: " + (errors.empty() ? std::string("not loaded") : errors.front());
        return false;
    }
    return true;
}
