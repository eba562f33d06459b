/*
 * Compares incoming values with a limit and sends each result to one of three signals. One
 * template holds the logic: test ranks the value through the order overload for its type, picks a
 * signal index from the rank, and emits with or without the value. TestTypeInfo supplies what
 * differs between integers, floats and texts. The getType of a concrete class has to run before
 * test, since build stores the signal indices that test uses.
 */
#include "logic/blocks/compare_test_blocks.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"

namespace {
// The unsigned unit order of 16-bit texts; a prefix comes first.
int compareUnits(const GLUcs2& a, const GLUcs2& b) {
    Qd::s32 n = a.length < b.length ? a.length : b.length;
    for (Qd::s32 i = 0; i < n; ++i)
        if (a.text[i] != b.text[i])
            return a.text[i] < b.text[i] ? -1 : 1;
    // Reached only when the shared part is equal: "ab" against "abc" gives -1 here, while "b"
    // against "abc" has already returned 1 at the first unit.
    return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
}

// -1 under, 1 over, 0 equals (a NaN on either side is equal).
int order(Qd::s64 v, Qd::s64 limit) { return v < limit ? -1 : (v > limit ? 1 : 0); }
int order(float v, float limit) { return v < limit ? -1 : (v > limit ? 1 : 0); }
int order(const GLUcs2& v, const GLUcs2& limit) { return compareUnits(v, limit); }

// Ties a value type to its provider, type name, default and signal call. The primary template is
// only declared, so a comparison over a further type does not compile until it has a
// specialisation.
template <typename T>
struct TestTypeInfo;
template <>
struct TestTypeInfo<Qd::s64> {
    using Provider = GLInt64PVP;
    static constexpr const char* name = "Qd::s64";
    static void setDefault(Provider& p) { p.setDefault(GLUnsetInt64); }
    static void emit(const GLTarget* o, Qd::s32 s, const Qd::s64& v) { glSignalInt(o, s, v); }
};
template <>
struct TestTypeInfo<float> {
    using Provider = GLFloatPVP;
    static constexpr const char* name = "float";
    static void setDefault(Provider& p) { p.setDefault(GLUnsetFloat); }
    static void emit(const GLTarget* o, Qd::s32 s, const float& v) { glSignalFloat(o, s, v); }
};
template <>
struct TestTypeInfo<GLUcs2> {
    using Provider = GLUcs2PVP;
    static constexpr const char* name = "GLUcs2";
    static void setDefault(Provider& p) { p.setDefaultText("??????????????????????????????????????????????"); }
    static void emit(const GLTarget* o, Qd::s32 s, const GLUcs2& v) { glSignalString(o, s, v); }
};
} // namespace

// -1 until build registers the signals. Each pair of T and PassValue has its own three indices, so
// two concrete classes on the same pair would share them.
template <typename T, bool PassValue>
Qd::s32 GLCompareTest<T, PassValue>::sigUnder = -1;
template <typename T, bool PassValue>
Qd::s32 GLCompareTest<T, PassValue>::sigOver = -1;
template <typename T, bool PassValue>
Qd::s32 GLCompareTest<T, PassValue>::sigEquals = -1;

template <typename T, bool PassValue>
void GLCompareTest<T, PassValue>::test(const T* v) {
    int o = order(*v, limit);
    // With limit 10, an input of 7 goes to under, 10 to equals and 12 to over.
    Qd::s32 signal = o < 0 ? sigUnder : (o > 0 ? sigOver : sigEquals);
    if constexpr (PassValue)
        TestTypeInfo<T>::emit(this, signal, *v);
    else
        glSignalVoid(this, signal);
}

template <typename T, bool PassValue>
const GLTypeDescriptor* GLCompareTest<T, PassValue>::build(GLTypeDescriptor& record, Qd::u8& built,
                                                           const char* name, GLFactory factory) {
    using Info = TestTypeInfo<T>;
    static typename Info::Provider limitP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name(name).factory(factory).abstract(false).versions(0, GLAllVersions);
        Info::setDefault(limitP);
        b.property("limit", &limitP, &glSetField<&GLCompareTest::limit>, &glGetField<&GLCompareTest::limit>,
                   GLFlagsSaved);
        b.function("test", Info::name, &glCall<&GLCompareTest::test>);
        b.function("setLimit", Info::name, &glCall<&GLCompareTest::setLimit>);
        // Has to agree with the PassValue branch in test, which decides whether a value is sent.
        const char* out = PassValue ? Info::name : "void";
        sigUnder = b.signal("under", out);
        sigOver = b.signal("over", out);
        sigEquals = b.signal("equals", out);
        b.publish();
    }
    return &record;
}

// record and built are local to each getType, so every class gets its own descriptor, named after
// the class by #Class.
#define KV_TEST_TYPE(Class)                                                   \
    const GLTypeDescriptor* Class::getType() {                                \
        static GLTypeDescriptor record;                                       \
        static Qd::u8 built = 0;                                              \
        return build(record, built, #Class, &glFactory<Class>);               \
    }

KV_TEST_TYPE(TestINT)
KV_TEST_TYPE(TestINT_VOID)
KV_TEST_TYPE(TestFLOAT)
KV_TEST_TYPE(TestFLOAT_VOID)
KV_TEST_TYPE(TestSTR)
KV_TEST_TYPE(TestSTR_VOID)

#undef KV_TEST_TYPE
