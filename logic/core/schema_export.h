// Writes the vocabulary of the registered logic types for the authoring
// tools: "game_c/GL.py" (one class per creatable type and instance size) and
// "game_c/GL/providers.xml" below a root directory.
#pragma once
#include "logic/core/gl_array.h"
#include "logic/core/gl_string.h"

#include <string>

class GLEngine;
struct GLTypeDescriptor;

// Both files; false when a directory or file could not be written.
bool glExportSchema(const std::string& rootDirectory);
// The text of GL.py and of providers.xml.
std::string glExportSchemaModule();
std::string glExportProviderList();

void glExportValueClass(std::string& out, const GLArray<const char*>& members, const char* className, bool withHeader);
void glExportClass(std::string& out, GLEngine& engine, const GLTypeDescriptor& type, Qd::s32 size, bool multiSize);
void glExportTypeOrder(GLArray<const GLTypeDescriptor*>& out);
void glExportSizes(GLArray<Qd::s32>& out, const GLTypeDescriptor& type);
std::string glExportClassName(const GLStr& name, const GLStr& pattern, Qd::s32 size, bool multiSize);
const GLTypeDescriptor& glExportBase(const GLTypeDescriptor& type);
const char* glExportTypeName(const GLStr& valueTypeName);
