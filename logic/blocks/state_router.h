// The state routers' one body: each input leaves through SignalK of the
// highest-numbered limit the state of a state holder passes, else through
// "Else"; without a holder every input goes to "Else". The state is read once
// per input, before the scan, and compared in double precision. A Rule says
// what passing is (StateDiverter: equal to the state; StateSwitch: set and
// not above it) and how many limits the family stores.
#pragma once
#include "logic/blocks/routing_build.h"
#include "logic/blocks/state_holder.h"
#include "logic/providers/scalar_providers.h"

template <class Rule>
class GLStateRouter : public GLTarget {
public:
    static constexpr Qd::s32 Members = Rule::Members;

    StateHolder* stateHolder = nullptr;
    float limits[Members];

    void onStart() override {}
    // Emits SignalK (K = index + 1) or "Else" with the value; families of
    // other value types override both.
    virtual void emitSignal(Qd::s32, const void*) {}
    virtual void emitElse(const void*) {}
    // Routes one input value.
    void route(const void* value) {
        if (!stateHolder) {
            emitElse(value);
            return;
        }
        const double x = stateHolder->getStateFloat();
        for (Qd::s32 i = static_cast<Qd::s32>(instanceSize) - 1; i >= 0; --i) {
            if (Rule::passes(limits[i], x)) {
                emitSignal(i, value);
                return;
            }
        }
        emitElse(value);
    }

    static constexpr Qd::s32 SigElse = 0;

protected:
    // The abstract base's record under its registered name: the holder and
    // the numbered limits ("limit_1" on), unset by default.
    template <class Base>
    static void buildRouter(GLTypeBuilder& b, const char* name) {
        static GLObjectPVPStateHolder holderP;
        static GLFloatPVP limitP;
        holderP.setDefault(nullptr);
        limitP.setDefault(GLUnsetFloat);
        b.name(name).factory(&glBoundedFactory<Base, Members>);
        b.abstract(true).versions(0, GLAllVersions);
        b.property("StateHolder", &holderP, &glSetField<&Base::stateHolder>, &glGetField<&Base::stateHolder>, 0);
        glRunProperties(b, "limit_", 1, Members, &limitP, &glSetElement<&Base::limits>, &glGetElement<&Base::limits>, 0);
    }
};

// A router's family over one value type: "input" in, "Else" and "Signal1"
// on out, with that type's values.
template <class Base, class V>
class GLStateRouterOf : public Base {
public:
    void input(const V* value) { this->route(value); }
    void emitSignal(Qd::s32 index, const void* value) override {
        glRouteEmit<V>(this, index + 1, static_cast<const V*>(value));
    }
    void emitElse(const void* value) override { glRouteEmit<V>(this, Base::SigElse, static_cast<const V*>(value)); }
    static void buildMembers(GLTypeBuilder& b) {
        b.function("input", glValueTypeName<V>(), &glCall<&GLStateRouterOf::input>);
        b.signal("Else", glValueTypeName<V>());
        glRunSignals(b, "Signal", 1, Base::Members, glValueTypeName<V>());
    }
};

// A registered family class and, in its source, its record.
#define KV_STATE_ROUTER(Class, Base)                                                               \
    class Class : public Base {                                                                    \
    public:                                                                                        \
        static const GLTypeDescriptor* getType();                                                  \
        static void build(GLTypeBuilder& b);                                                       \
    }
#define KV_STATE_ROUTER_TYPE(Class, RouterBase)                                                    \
    void Class::build(GLTypeBuilder& b) {                                                          \
        b.name(#Class).factory(&glBoundedFactory<Class, Members>).abstract(false).versions(0, GLAllVersions); \
        buildMembers(b);                                                                           \
    }                                                                                              \
    KV_ROUTING_GET_TYPE(Class, *RouterBase::getType())
