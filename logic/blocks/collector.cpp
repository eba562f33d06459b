/*
 * Turns the number of a triggered input into a value and, in the other direction, a value into the
 * signal of that number. Each build describes its block's functions and signals, and the handlers
 * rely on the signal order set there.
 */
#include "logic/blocks/collector.h"

void Collector::select(Qd::u16 number) { glSignalInt(this, SigOutput, number); }

void Collector::build(GLTypeBuilder& b) {
    b.name("Collector").factory(&glFactory<Collector>).abstract(false).versions(0, GLAllVersions);
    b.sizes({2, 4, 8, 10, 16, 24, 32, 64, 128});
    glRunFunctions(b, "Select_", 0, Members, "void", &glCall<&Collector::select>, 2);
    b.signal("Output", "Qd::s64");
}
KV_ROUTING_GET_TYPE(Collector, GLTypeDescriptor::getBlank())

void DiverterX::select(const Qd::s64* n) {
    // The whole 64-bit value is tested: no truncation to the low bits.
    if (*n < 0 || *n >= static_cast<Qd::s64>(instanceSize))
        glSignalVoid(this, SigElse);
    else
        glSignalVoid(this, static_cast<Qd::s32>(*n));
}

void DiverterX::build(GLTypeBuilder& b) {
    b.name("DiverterX").factory(&glBoundedFactory<DiverterX, Members>).abstract(false).versions(0, GLAllVersions);
    b.sizes({2, 4, 8, 10, 16, 32, 64, 128, 256});
    b.function("select", "Qd::s64", &glCall<&DiverterX::select>);
    // Has to precede Else: select uses n itself as the signal index, and SigElse is 256, right
    // after Value_0 to Value_255.
    glRunSignals(b, "Value_", 0, Members, "void");
    b.signal("Else", "void");
}
KV_ROUTING_GET_TYPE(DiverterX, GLTypeDescriptor::getBlank())
