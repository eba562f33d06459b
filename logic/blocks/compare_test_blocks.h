// Comparison tests: "test" compares the value with "limit" and emits one of
// "under", "over", "equals" (with the value, or none for the _VOID types).
#pragma once
#include "logic/core/target.h"

template <typename T, bool PassValue>
class GLCompareTest : public GLTarget {
public:
    T limit{};
    T startLimit{};
    void test(const T* v);
    void setLimit(const T* v) { limit = *v; }
    void onStart() override { startLimit = limit; }
    void reset() override { limit = startLimit; }
    static Qd::s32 sigUnder, sigOver, sigEquals;

protected:
    static const GLTypeDescriptor* build(GLTypeDescriptor& record, Qd::u8& built, const char* name,
                                         GLFactory factory);
};

#define KV_TEST_CLASS(Class, T, Pass)                          \
    class Class : public GLCompareTest<T, Pass> {              \
    public:                                                    \
        static const GLTypeDescriptor* getType();              \
    }

KV_TEST_CLASS(TestINT, Qd::s64, true);
KV_TEST_CLASS(TestINT_VOID, Qd::s64, false);
KV_TEST_CLASS(TestFLOAT, float, true);
KV_TEST_CLASS(TestFLOAT_VOID, float, false);
KV_TEST_CLASS(TestSTR, GLUcs2, true);
KV_TEST_CLASS(TestSTR_VOID, GLUcs2, false);

#undef KV_TEST_CLASS
