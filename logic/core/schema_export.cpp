/*
 * Writes the registered logic types out as a Python module, plus a fixed XML list of type
 * providers. The types are first sorted so that a class follows what it refers to, then each
 * concrete type yields one class per element count, holding function stubs and a GL list of
 * properties, slots and signals. A class repeats nothing its exported base already has. Property
 * defaults are turned into text with the help of a scratch engine that lives only for the export.
 */
#include "logic/core/schema_export.h"

#include "logic/core/engine.h"
#include "logic/core/type_map.h"
#include "logic/providers/value_provider.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace {
std::string str(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again.
void replaceAll(std::string& s, const std::string& what, const std::string& with) {
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
        s.replace(p, what.size(), with);
}

// Stands in as the root for types without a concrete ancestor. It has no members, so the base
// counts taken from it are 0 and every member of the derived type counts as its own.
const GLTypeDescriptor& implicitBase() {
    static GLTypeDescriptor base = [] {
        GLTypeDescriptor t;
        t.name = GLStr::fromText("GLTarget");
        t.abstract = 1;
        return t;
    }();
    return base;
}

bool isMultiSize(const GLTypeDescriptor& t) {
    GLArray<Qd::s32> sizes;
    glExportSizes(sizes, t);
    return sizes.count() >= 2;
}
} // namespace

// Maps a value type name to the name used in the Python text: Qd::u64 becomes int,
// Physics::Contact becomes Contact, and a name without a case here becomes object. The results are
// string literals, so callers may keep the pointer or wrap it without a copy.
const char* glExportTypeName(const GLStr& t) {
    if (t.equalsText("GLStr") || t.equalsText("GLUcs2"))
        return "str";
    if (t.equalsText("s64") || t.equalsText("u64") || t.equalsText("Qd::s64") || t.equalsText("Qd::u64"))
        return "int";
    if (t.equalsText("DMING") || t.equalsText("PDMING"))
        return "DMING";
    if (t.equalsText("DMING_Interface") || t.equalsText("PDMING_Interface"))
        return "DMING_Interface";
    static const char* const unchanged[] = {"void", "bool", "int", "float", "DMI_AND_Data_Ref", "Focus"};
    for (const char* u : unchanged)
        if (t.equalsText(u))
            return u;
    if (t.equalsText("Physics::Contact"))
        return "Contact";
    return "object";
}

// Explicit instance sizes win. Otherwise the sizes are the powers of two from 2 up to the largest
// element count among properties, functions and signals: a highest element index of 7 gives m = 8
// and the sizes 2, 4 and 8.
void glExportSizes(GLArray<Qd::s32>& out, const GLTypeDescriptor& type) {
    out.clear();
    if (!type.instanceSizes.empty()) {
        out = type.instanceSizes;
        return;
    }
    Qd::s32 m = 0;
    for (const auto& p : type.properties)
        m = std::max(m, p.elementIndex + 1);
    for (const auto& f : type.functions)
        m = std::max(m, f.elementIndex + 1);
    for (const auto& s : type.signals)
        m = std::max(m, s.elementIndex + 1);
    for (Qd::s32 s = 2; s <= m; s *= 2)
        out.append(s);
    // With m at 0 or 1 the loop adds nothing; the single size 1 makes the type export once, under
    // its plain name.
    if (out.empty())
        out.append(1);
}

// For size 4, the pattern "Lamp%nWay" gives Lamp4Way; without a pattern both Lamp and LampX give
// LampX4. A type with a single size ignores its pattern and keeps its name.
std::string glExportClassName(const GLStr& name, const GLStr& pattern, Qd::s32 size, bool multiSize) {
    std::string n = str(name);
    if (!multiSize)
        return n;
    std::string s = std::to_string(size);
    if (pattern.length > 0) {
        std::string p = str(pattern);
        replaceAll(p, "%n", s);
        return p;
    }
    if (!n.empty() && n.back() == 'X')
        return n + s;
    return n + "X" + s;
}

// Abstract types get no Python class, so the nearest concrete ancestor becomes the base, and
// members that come from skipped abstract ancestors are written in the derived class itself.
const GLTypeDescriptor& glExportBase(const GLTypeDescriptor& type) {
    // The chain runs from the root down with the type itself last.
    for (Qd::s32 i = type.inheritanceChain.count() - 2; i >= 0; --i)
        if (!type.inheritanceChain[i]->abstract)
            return *type.inheritanceChain[i];
    return implicitBase();
}

// Without the header the text continues the body of a class the caller has just opened, so it must
// follow directly. The members dmi and data give __init__(self,dmi=None,data=None) and one
// assignment for each.
void glExportValueClass(std::string& out, const GLArray<const char*>& members, const char* className,
                        bool withHeader) {
    std::string c = className;
    if (withHeader)
        out += "class " + c + ":\n";
    out += "\tname=\"" + c + "\"\n\tdef __init__(self";
    for (const char* m : members)
        out += std::string(",") + m + "=None";
    out += "):\n";
    for (const char* m : members)
        out += std::string("\t\tself.") + m + "=" + m + "\n";
    // Python needs at least one statement in a function body.
    if (members.empty())
        out += "\t\tpass\n";
    // The typ line stands unindented behind the class, because a Python class body cannot refer to
    // the class being defined.
    out += "\t@staticmethod\n\tdef getTypeName():\n\t\treturn " + c + ".name\n\t@staticmethod\n\tdef isProvider():\n\t\treturn False\n" +
           c + ".typ=" + c + "\n\n";
}

void glExportClass(std::string& out, GLEngine& engine, const GLTypeDescriptor& type, Qd::s32 size, bool multiSize) {
    if (type.abstract)
        return;
    const GLTypeDescriptor& base = glExportBase(type);
    std::string className = glExportClassName(type.name, type.variantNamePattern, size, multiSize);
    out += "class " + className + "(" +
           glExportClassName(base.name, base.variantNamePattern, size, base.abstract ? false : isMultiSize(base)) +
           "):\n";
    // Relies on inherited members standing first in each list, in the base's order. With 10 base
    // members and size 2, index 12 is written when its element is 1 but not when it is 2.
    auto own = [size](Qd::s32 index, Qd::s32 baseCount, Qd::s32 element) {
        return index >= baseCount && element < size;
    };
    // The stubs come before the GL list because Slot names them without quotes, so Python must
    // already know them.
    for (Qd::s32 i = 0; i < type.functions.count(); ++i) {
        const GLFunctionDescriptor& f = type.functions[i];
        if (!own(i, base.functions.count(), f.elementIndex))
            continue;
        out += "\tdef " + str(f.name) + "(self";
        if (!f.argumentTypeName.equalsText("void"))
            out += ",data";
        out += "): pass\n";
    }
    out += "\tGL=[\n";
    for (Qd::s32 i = 0; i < type.properties.count(); ++i) {
        const GLPropertyDescriptor& p = type.properties[i];
        if (!own(i, base.properties.count(), p.elementIndex) || (p.flags & GLPropertyInternal))
            continue;
        // Hint and value go into the text unquoted, so both provider texts have to be valid Python
        // expressions.
        GLStr hint, value;
        p.provider->getProviderText(hint, static_cast<Qd::u32>(size));
        p.provider->toTextAny(value, engine, p.provider->getDefault());
        out += "\t\tProperty(\"" + str(p.name) + "\"," + str(hint) + "," + str(value) + "),\n";
    }
    for (Qd::s32 i = 0; i < type.functions.count(); ++i) {
        const GLFunctionDescriptor& f = type.functions[i];
        if (!own(i, base.functions.count(), f.elementIndex))
            continue;
        out += "\t\tSlot(" + str(f.name);
        if (!f.argumentTypeName.equalsText("void"))
            out += std::string(",") + glExportTypeName(f.argumentTypeName);
        out += "),\n";
    }
    for (Qd::s32 i = 0; i < type.signals.count(); ++i) {
        const GLSignalDescriptor& s = type.signals[i];
        if (!own(i, base.signals.count(), s.elementIndex))
            continue;
        out += "\t\tSignal(\"" + str(s.name) + "\"";
        if (!s.valueTypeName.equalsText("void"))
            out += std::string(",") + glExportTypeName(s.valueTypeName);
        out += "),\n";
    }
    out += "\t]\n";
    if (type.valueClass)
        glExportValueClass(out, GLArray<const char*>(), className.c_str(), false);
    else
        out += "\n";
}

// Depth-first sort: a type is appended once the types it depends on are out. If 0 needs 2 and 2
// needs 1, the order is 1, 2, 0. Python evaluates base classes and type arguments while it runs
// the module, so these names must exist by then.
void glExportTypeOrder(GLArray<const GLTypeDescriptor*>& out) {
    out.clear();
    GLTypeMap& map = GLTypeMap::instance();
    Qd::s32 n = map.count();
    std::vector<std::vector<bool>> depends(static_cast<size_t>(n), std::vector<bool>(static_cast<size_t>(n)));
    // A name that no registered type bears, such as void or int, adds no dependency.
    auto mark = [&](Qd::s32 t, const GLStr& name) {
        const GLTypeDescriptor* d = map.findExact(name);
        if (d && d->registryIndex >= 0 && d->registryIndex < n)
            depends[static_cast<size_t>(t)][static_cast<size_t>(d->registryIndex)] = true;
    };
    for (Qd::s32 t = 0; t < n; ++t) {
        const GLTypeDescriptor* type = map.typeAt(t);
        // The chain includes the type itself; that self-dependency does no harm, as a type on the
        // stack is not pushed again.
        for (const GLTypeDescriptor* b : type->inheritanceChain)
            if (b->registryIndex >= 0 && b->registryIndex < n)
                depends[static_cast<size_t>(t)][static_cast<size_t>(b->registryIndex)] = true;
        for (const auto& p : type->properties)
            mark(t, GLStr::fromText(glExportTypeName(p.valueTypeName)));
        for (const auto& f : type->functions)
            mark(t, GLStr::fromText(glExportTypeName(f.argumentTypeName)));
        for (const auto& s : type->signals)
            mark(t, GLStr::fromText(glExportTypeName(s.valueTypeName)));
    }
    std::vector<bool> visited(static_cast<size_t>(n)), onStack(static_cast<size_t>(n));
    for (Qd::s32 start = 0; start < n; ++start) {
        if (visited[static_cast<size_t>(start)])
            continue;
        std::vector<Qd::s32> stack{start};
        onStack[static_cast<size_t>(start)] = true;
        while (!stack.empty()) {
            Qd::s32 top = stack.back();
            Qd::s32 next = -1;
            // Skipping types on the stack keeps a cycle from looping forever. If 0 and 1 need each
            // other, 1 is pushed from 0, finds nothing left to wait for and comes out first.
            for (Qd::s32 d = 0; d < n; ++d)
                if (depends[static_cast<size_t>(top)][static_cast<size_t>(d)] && !visited[static_cast<size_t>(d)] &&
                    !onStack[static_cast<size_t>(d)]) {
                    next = d;
                    break;
                }
            // The type below stays on the stack and is scanned again from the start once this
            // dependency is done.
            if (next >= 0) {
                stack.push_back(next);
                onStack[static_cast<size_t>(next)] = true;
                continue;
            }
            visited[static_cast<size_t>(top)] = true;
            onStack[static_cast<size_t>(top)] = false;
            out.append(map.typeAt(top));
            stack.pop_back();
        }
    }
}

std::string glExportSchemaModule() {
    GLEngine engine(16, 0);
    std::string out = "import sys\nsys.path.append(\"../game\") \nfrom pygl import *\n\n";
    GLArray<const char*> dmiMembers;
    dmiMembers.append("dmi");
    dmiMembers.append("data");
    // These three come before the sorted types, because slots and signals may name them as
    // argument types.
    glExportValueClass(out, dmiMembers, "DMI_AND_Data_Ref", true);
    glExportValueClass(out, GLArray<const char*>(), "Focus", true);
    glExportValueClass(out, GLArray<const char*>(), "Contact", true);
    GLArray<const GLTypeDescriptor*> order;
    glExportTypeOrder(order);
    for (const GLTypeDescriptor* t : order) {
        if (t->abstract)
            continue;
        GLArray<Qd::s32> sizes;
        glExportSizes(sizes, *t);
        bool multi = sizes.count() >= 2;
        for (Qd::s32 s : sizes)
            glExportClass(out, engine, *t, s, multi);
    }
    return out;
}

std::string glExportProviderList() {
    static const char* const lines[] = {
        "<?xml version = '1.0' encoding = 'UTF-8'?>",
        "<GL>",
        "\t<typeprovider_GeometrySelector_table.qdm gfx_dir=\"/../gfx\" />",
        "\t<typeprovider_GeometrySelector_ball.qdm gfx_dir=\"/../gfx\" />",
        "\t<typeprovider_GeometrySelector_playfield.qdm gfx_dir=\"/../gfx\" />",
        "\t<typeprovider_AnimationSelector gfx_dir=\"/../gfx\" />",
        "\t<typeprovider_SingleAnimationSelector gfx_dir=\"/../gfx\" />",
        "\t<typeprovider_DotmatrixAnimationSelector gfx_dir=\"/../dotmatrix\" />",
        "\t<typeprovider_SoundSampleSelector sample_dir=\"/../sfx\" common_dir=\"/../../sfx\"  />",
        "</GL>",
    };
    std::string out;
    for (const char* l : lines)
        out += std::string(l) + "\n";
    return out;
}

bool glExportSchema(const std::string& root) {
    std::error_code ec;
    std::filesystem::create_directories(root + "/game_c/GL", ec);
    bool ok = !ec;
    {
        std::ofstream module(root + "/game_c/GL.py", std::ios::binary);
        module << glExportSchemaModule();
        ok = ok && module.good();
    }
    {
        std::ofstream providers(root + "/game_c/GL/providers.xml", std::ios::binary);
        providers << glExportProviderList();
        ok = ok && providers.good();
    }
    return ok;
}
