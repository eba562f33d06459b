// Route tables of the mechanism resolvers: for every pair of states, the
// possibility (clip) to play first on the cheapest route. "Solution" weighs
// possibilities by clip duration; "SpecialSolution" keeps up to four tables
// weighted by logic arrays, chosen at query time by a state holder.
#pragma once
#include "logic/blocks/state_holder.h"
#include "logic/core/gl_array.h"

class ArrayBase;
class SemiAbstractResolver_;

// One table: cost and first possibility per ordered pair, at s + e x n.
struct MechanismRouteTable {
    static constexpr float NoRoute = 99.0f;
    // More states than this are refused (the table holds n x n entries).
    static constexpr Qd::s32 MaxStates = 4096;

    GLArray<float> costs;
    GLArray<Qd::s32> firstPossibility;
    Qd::s32 n = 0;

    void init(Qd::s32 states);
    // Takes possibility p from s to e when the entry has none or w is lower.
    void offer(Qd::s32 p, Qd::s32 s, Qd::s32 e, float w);
    void closePaths();
    Qd::s32 first(Qd::s32 from, Qd::s32 to) const;
    float cost(Qd::s32 from, Qd::s32 to) const { return costs[from + to * n]; }
};

class Solution : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    MechanismRouteTable table;

    virtual void build(SemiAbstractResolver_& resolver, Qd::s32 stateCount, Qd::s32 possibilityCount);
    virtual Qd::s32 getStateCount() const { return table.n; }
    virtual Qd::s32 getFirstPossibility(Qd::s32 from, Qd::s32 to) const { return table.first(from, to); }
};

class SpecialSolution : public Solution {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 MaxTables = 4;
    static constexpr float WeightUnsetLimit = -1073741824.0f;

    StateHolder* solutionSelector = nullptr;
    ArrayBase* weights[MaxTables] = {};
    MechanismRouteTable tables[MaxTables];

    void onStart() override {}
    void build(SemiAbstractResolver_& resolver, Qd::s32 stateCount, Qd::s32 possibilityCount) override;
    Qd::s32 getStateCount() const override { return tables[selected()].n; }
    Qd::s32 getFirstPossibility(Qd::s32 from, Qd::s32 to) const override {
        return tables[selected()].first(from, to);
    }
    Qd::s32 tableCount() const;
    // The selector's state clamped into the tables in use; table 0 without
    // a selector.
    Qd::s32 selected() const;
};
