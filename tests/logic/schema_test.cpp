/*
 * Compares the exported Python schema with a stored golden file and checks the helpers that form
 * class names, type names, size lists and bases.
 */
#include "logic/core/schema_export.h"
#include "tests/logic/logic_test_support.h"

#include <gtest/gtest.h>

TEST(SchemaExport, FixtureTypesMatchTheGoldenModule) {
    glRegisterTestTypes();
    std::string module = glExportSchemaModule();
    std::string golden = readFixture("schema_GL.py");
    EXPECT_EQ(module, golden);
    // On a mismatch the actual text is written under KV_BINARY_DIR for comparing; binary mode
    // keeps its newlines as exported.
    if (module != golden) {
        std::string path = KV_BINARY_DIR;
        path.append("/schema_GL.actual.py");
        std::ofstream out(path, std::ios::binary);
        out << module;
    }
    EXPECT_EQ(glExportProviderList().substr(0, 44), "<?xml version = '1.0' encoding = 'UTF-8'?>\n<");
}

TEST(SchemaExport, NamesSizesAndBase) {
    glRegisterTestTypes();
    // The size follows an X, which is added only if the name does not end in one: BooleanField
    // gives BooleanFieldX8, DiverterX gives DiverterX4.
    EXPECT_EQ(glExportClassName(S("BooleanField"), GLStr(), 8, true), "BooleanFieldX8");
    EXPECT_EQ(glExportClassName(S("DiverterX"), GLStr(), 4, true), "DiverterX4");
    EXPECT_EQ(glExportClassName(S("StateSwitch"), S("StateSwitchX%nDMI_AND_Data_Ref"), 2, true),
              "StateSwitchX2DMI_AND_Data_Ref");
    EXPECT_EQ(glExportClassName(S("Plain"), GLStr(), 1, false), "Plain");
    EXPECT_STREQ(glExportTypeName(S("Qd::s64")), "int");
    EXPECT_STREQ(glExportTypeName(S("Physics::Contact")), "Contact");
    EXPECT_STREQ(glExportTypeName(S("TestCounter")), "object");
    GLArray<Qd::s32> sizes;
    glExportSizes(sizes, *TestCounter::getType());
    // A type that offers no sizes still exports one entry, 1.
    EXPECT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes[0], 1);
    EXPECT_TRUE(glExportBase(*TestDoubler::getType()).name.equalsText("TestCounter"));
    EXPECT_TRUE(glExportBase(*TestCounter::getType()).name.equalsText("GLTarget"));
}
