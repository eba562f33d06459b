#include "logic/core/connection.h"

#include "logic/core/type_map.h"

namespace {
enum class Kind { Scalar, Text, Contact, Object };

Kind kindOf(const GLStr& t, int& width) {
    width = 0;
    if (t.equalsText("void") || t.equalsText("GLVoid"))
        return Kind::Scalar;
    if (t.equalsText("bool")) {
        width = 1;
        return Kind::Scalar;
    }
    if (t.equalsText("int") || t.equalsText("s32") || t.equalsText("Qd::s32")) {
        width = 4;
        return Kind::Scalar;
    }
    if (t.equalsText("float")) {
        width = 4;
        return Kind::Scalar;
    }
    if (t.equalsText("Qd::s64") || t.equalsText("s64")) {
        width = 8;
        return Kind::Scalar;
    }
    if (t.equalsText("GLUcs2") || t.equalsText("GLStr"))
        return Kind::Text;
    if (t.equalsText("Physics::Contact"))
        return Kind::Contact;
    return Kind::Object;
}
} // namespace

bool glValueHandoff(const GLStr& signalType, const GLStr& functionType, Qd::s8& widenFrom) {
    widenFrom = -1;
    int sw = 0, fw = 0;
    Kind sk = kindOf(signalType, sw);
    Kind fk = kindOf(functionType, fw);
    if (fk == Kind::Scalar && fw == 0)
        return true; // the receiver does not read its argument
    if (sk != fk)
        return false;
    switch (sk) {
    case Kind::Scalar:
        if (fw > sw)
            widenFrom = static_cast<Qd::s8>(sw);
        return true;
    case Kind::Text:
        return signalType.equals(functionType);
    case Kind::Contact:
        return true;
    case Kind::Object:
        return glTypeIsA(functionType, signalType);
    }
    return false;
}
