// The animatable objects of a model as its animation tracks name them: by
// position in the model's object table, or by kind and name. Kept apart from
// the model header so that the clip player, which binds engine animations,
// never sees the model's own binding record.
#pragma once
#include <vector>

namespace Qd {
class Animatable;
namespace Fp {
class Model;
}
} // namespace Qd

struct ModelTargets {
    // The model's object table, in order (a track target up to 0xFFFFF).
    std::vector<Qd::Animatable*> indexed;
    // Every object a kind-and-name target may resolve to, in lookup order.
    std::vector<Qd::Animatable*> named;
};

ModelTargets modelTargets(const Qd::Fp::Model& model);
