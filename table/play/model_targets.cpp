#include "table/play/model_targets.h"

#include "engine/scene/model/model.h"
#include "engine/scene/object_table.h"
#include "engine/scene/space.h"
#include "engine/scene/type_info.h"

ModelTargets modelTargets(const Qd::Fp::Model& model) {
    ModelTargets t;
    for (Qd::Animatable* a : model.objectIndex) {
        t.indexed.push_back(a);
        t.named.push_back(a);
    }
    // Transformable nodes outside the object table resolve by name as well,
    // as the model's own binding does.
    for (Qd::Fp::Space* s : model.nodes)
        if (s->typeInfo() != nullptr && s->typeInfo()->id == 4144 &&
            Qd::Fp::ObjectTable::find(model.objectIndex, static_cast<Qd::Animatable*>(s)) < 0)
            t.named.push_back(s);
    return t;
}
