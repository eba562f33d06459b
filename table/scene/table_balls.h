// The ball models of a play table. Each ball name's model file is read once;
// every ball gets its own copy (own emitters, shared meshes), bound to its
// physics ball: the "ball", "shadow" and "center" nodes are written by the
// physics, and the model's particle effects serve the physics' collision
// particles. The models' processables (their effect elements) are listed
// once per copy and stepped with the table; a new game restarts them.
#pragma once
#include "engine/core/array.h"
#include "engine/core/types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Physics {
class Ball;
}
namespace Qd::Fp {
class Model;
class Processable;
class ParticleService;
} // namespace Qd::Fp

class TableBallModels {
public:
    // Reads the model file of that name; null with the reason when it is
    // missing or malformed.
    using Reader = std::function<std::unique_ptr<Qd::Fp::Model>(const std::string& name, std::string& error)>;

    TableBallModels();
    ~TableBallModels();
    TableBallModels(const TableBallModels&) = delete;
    TableBallModels& operator=(const TableBallModels&) = delete;

    // A copy of the named model (read through `read` the first time the
    // name is asked for) becomes the ball's model and the ball is bound to
    // it. False with the reason when the model cannot be read; the ball is
    // then left unbound.
    bool add(Physics::Ball& ball, const std::string& name, const Reader& read, std::string& error);
    Qd::s32 count() const { return static_cast<Qd::s32>(entries_.size()); }
    // The ball model of that index (the order balls were added in).
    Qd::Fp::Model& model(Qd::s32 i) const;
    // The model of that index, null outside the list.
    Qd::Fp::Model* find(Qd::s32 i) const;
    // Moves the roots the table moves, then steps every processable of
    // every ball model by h (the scaled step time).
    void advance(float h);
    // Every processable back to its start (particles gone, prewarmed).
    void restart();
    // Drops the models; the balls bound to them must be unbound or gone.
    void clear();

private:
    struct Source;
    struct Entry;
    std::vector<std::unique_ptr<Source>> sources_;
    std::vector<std::unique_ptr<Entry>> entries_;
};
