/*
 * Builds the type records of the assert boxes. The base record carries the text property and is
 * marked abstract; the macro below makes the four concrete records, to which buildMembers() adds
 * the input function.
 */
#include "logic/blocks/assert_box.h"

#include "logic/providers/scalar_providers.h"

void AssertBoxBase::build(GLTypeBuilder& b) {
    static GLUcs2PVP textP;
    textP.setDefaultText(nullptr);
    b.name("AssertBoxBase").factory(&glFactory<AssertBoxBase>).abstract(true).versions(0, GLAllVersions);
    b.property("haFalse_akkor_megall", &textP, &glSetField<&AssertBoxBase::haFalse_akkor_megall>,
               &glGetField<&AssertBoxBase::haFalse_akkor_megall>, GLFlagsSaved);
}
// The base starts from the blank record, while the box types pass AssertBoxBase::getType() as
// their parent, which gets the base record built before theirs.
KV_ROUTING_GET_TYPE(AssertBoxBase, GLTypeDescriptor::getBlank())

#define KV_ASSERT_BOX_TYPE(Class)                                                                  \
    void Class::build(GLTypeBuilder& b) {                                                          \
        b.name(#Class).factory(&glFactory<Class>).abstract(false).versions(0, GLAllVersions);      \
        buildMembers(b);                                                                           \
    }                                                                                              \
    KV_ROUTING_GET_TYPE(Class, *AssertBoxBase::getType())
KV_ASSERT_BOX_TYPE(AssertBoxVOID)
KV_ASSERT_BOX_TYPE(AssertBoxINT)
KV_ASSERT_BOX_TYPE(AssertBoxFLOAT)
KV_ASSERT_BOX_TYPE(AssertBoxSTRING)
#undef KV_ASSERT_BOX_TYPE
