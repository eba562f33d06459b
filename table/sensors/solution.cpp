/*
 * Works out, for ordered pairs of mechanism states, which clip to play first on the cheapest
 * route. A build empties a table, offers it the resolver's possibilities as direct steps and then
 * closes it over intermediate states; queries only read the stored entries. The closing has to
 * come last because it combines the costs the offers left. The second solution type repeats this
 * for up to four tables and picks one at each query, so a change of its selector needs no rebuild.
 */
#include "table/sensors/solution.h"

#include "logic/blocks/array_block.h"
#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "table/sensors/mechanism.h"
#include "table/sensors/numbered_members.h"
#include "table/sensors/resolver.h"

// ---- MechanismRouteTable

void MechanismRouteTable::init(Qd::s32 states) {
    if (states < 0)
        states = 0;
    if (states > MaxStates) {
        glLog("route table: %d states refused, at most %d are routed", static_cast<int>(states),
              static_cast<int>(MaxStates));
        states = MaxStates;
    }
    n = states;
    costs.clear();
    firstPossibility.clear();
    costs.setCapacity(n * n);
    firstPossibility.setCapacity(n * n);
    for (Qd::s32 i = 0; i < n * n; ++i) {
        costs.append(NoRoute);
        firstPossibility.append(-1);
    }
    // Staying in a state costs nothing but has no clip, so first() answers -1 there unless a clip
    // from the state to itself is offered.
    for (Qd::s32 i = 0; i < n; ++i)
        costs[i + i * n] = 0.0f;
}

void MechanismRouteTable::offer(Qd::s32 p, Qd::s32 s, Qd::s32 e, float w) {
    Qd::s32 at = s + e * n;
    // The -1 test lets the first offer in whatever its weight, even above NoRoute or over the
    // diagonal's 0. On equal weights the earlier possibility stays.
    if (firstPossibility[at] == -1 || w < costs[at]) {
        costs[at] = w;
        firstPossibility[at] = p;
    }
}

void MechanismRouteTable::closePaths() {
    // k has to be the outermost loop: after pass k the entries cover routes through states 0 to k.
    // With 0 to 1 costing 2 and 1 to 2 costing 3, pass k = 1 lowers 0 to 2 from 99 to 5 and stores
    // the first clip of 0 to 1.
    for (Qd::s32 k = 0; k < n; ++k)
        for (Qd::s32 e = 0; e < n; ++e)
            for (Qd::s32 s = 0; s < n; ++s) {
                float x = costs[s + k * n] + costs[k + e * n];
                if (x < costs[s + e * n]) {
                    costs[s + e * n] = x;
                    // A sum of 99 or more may contain a leg without a route, whose first
                    // possibility is -1, so the entry then keeps its own.
                    if (x < NoRoute)
                        firstPossibility[s + e * n] = firstPossibility[s + k * n];
                }
            }
}

Qd::s32 MechanismRouteTable::first(Qd::s32 from, Qd::s32 to) const {
    if (from < 0 || from >= n || to < 0 || to >= n)
        return -1;
    return firstPossibility[from + to * n];
}

// ---- Building

namespace {
// Calls f(p, s, e) for each possibility with both states set.
template <class F>
void forEachPossibility(SemiAbstractResolver_& r, Qd::s32 count, F f) {
    for (Qd::s32 p = 0; p < count && p < SemiAbstractResolver_::MaxPossibilities; ++p) {
        Qd::s64 s = r.startState[p], e = r.endState[p];
        if (s == GLUnsetInt64 || e == GLUnsetInt64)
            continue;
        f(p, s, e);
    }
}
bool inTable(Qd::s64 s, Qd::s32 n) { return s >= 0 && s < n; }
} // namespace

void Solution::build(SemiAbstractResolver_& r, Qd::s32 stateCount, Qd::s32 possibilityCount) {
    table.init(stateCount);
    auto* mechanism = dynamic_cast<MechanicsBase*>(r.mechanics);
    forEachPossibility(r, possibilityCount, [&](Qd::s32 p, Qd::s64 s, Qd::s64 e) {
        float w = mechanism ? mechanism->getClipDuration(p) : 0.0f;
        // The resolver is told of the possibility even when its states lie outside the table. The
        // range test below comes before the narrowing casts.
        r.addPossibility(s, e);
        if (inTable(s, table.n) && inTable(e, table.n))
            table.offer(p, static_cast<Qd::s32>(s), static_cast<Qd::s32>(e), w);
    });
    table.closePaths();
}

Qd::s32 SpecialSolution::tableCount() const {
    return instanceSize < 1 ? 1 : (instanceSize > MaxTables ? MaxTables : static_cast<Qd::s32>(instanceSize));
}

Qd::s32 SpecialSolution::selected() const {
    if (!solutionSelector)
        return 0;
    Qd::s32 t = solutionSelector->getStateInt();
    // With two tables in use last is 1, so the selector states -3, 1 and 5 give tables 0, 1 and 1.
    Qd::s32 last = tableCount() - 1;
    return t < 0 ? 0 : (t > last ? last : t);
}

void SpecialSolution::build(SemiAbstractResolver_& r, Qd::s32 stateCount, Qd::s32 possibilityCount) {
    auto* mechanism = dynamic_cast<MechanicsBase*>(r.mechanics);
    for (Qd::s32 t = 0; t < tableCount(); ++t) {
        MechanismRouteTable& table = tables[t];
        // Each pass adds the same possibilities to the resolver again, so the list is emptied
        // first.
        r.possibilityList.clear();
        table.init(stateCount);
        forEachPossibility(r, possibilityCount, [&](Qd::s32 p, Qd::s64 s, Qd::s64 e) {
            float w = weights[t] ? weights[t]->getItemFloat(p) : WeightUnsetLimit;
            // An array value above the limit is used as it is, 0 and small negatives included. A
            // missing array, an unset value or NaN falls back to the clip's duration.
            if (!(w > WeightUnsetLimit))
                w = mechanism ? mechanism->getClipDuration(p) : 0.0f;
            r.addPossibility(s, e);
            if (inTable(s, table.n) && inTable(e, table.n))
                table.offer(p, static_cast<Qd::s32>(s), static_cast<Qd::s32>(e), w);
        });
        table.closePaths();
    }
}

// ---- Type records

GL_OBJECT_PVP(GLObjectPVPArrayBase, ArrayBase, "ArrayBase");

const GLTypeDescriptor* Solution::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Solution").factory(&glFactory<Solution>).abstract(false).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* SpecialSolution::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPStateHolder selectorP;
    static GLObjectPVPArrayBase weightsP;
    if (!built) {
        GLTypeBuilder b(record, built, *Solution::getType());
        b.name("SpecialSolution").factory(&glFactory<SpecialSolution>).abstract(false).versions(0, GLAllVersions);
        b.sizes({1, 2, 4});
        b.property("solutionSelector", &selectorP, &glSetField<&SpecialSolution::solutionSelector>,
                   &glGetField<&SpecialSolution::solutionSelector>, GLFlagsSaved);
        glNumberedProperties(b, "weights_", 0, MaxTables, false, &weightsP, &glSetElement<&SpecialSolution::weights>,
                             &glGetElement<&SpecialSolution::weights>, GLFlagsSaved);
        b.publish();
    }
    return &record;
}
