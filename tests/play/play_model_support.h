// The model fixture: root - door, lid (transformables). The model's header
// stays out of the tests that bind engine animations (both name a binding
// record alike).
#pragma once
#include <memory>

namespace Qd {
class Animatable;
namespace Fp {
class Model;
}
} // namespace Qd

namespace PlayTest {

void ensureTypes();
std::shared_ptr<Qd::Fp::Model> doorModel();
float doorY(Qd::Fp::Model& model);
Qd::Animatable* node(Qd::Fp::Model& model, const char* name);

} // namespace PlayTest
