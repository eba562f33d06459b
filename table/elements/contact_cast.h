// Contact routing: blocks that turn a ball contact into a void, integer,
// float or text signal, take the ball index, normal velocity or depth out
// of it, or hand one contact to up to 32 receivers. They keep no state.
#pragma once
#include "logic/core/target.h"

namespace Physics {
struct Contact;
}

class Cast_Contact_VOID : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void cast(const Physics::Contact* contact);
};

class Cast_Contact_INT : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void cast(const Physics::Contact* contact);
};

class Cast_Contact_FLOAT : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void cast(const Physics::Contact* contact);
};

class Cast_Contact_STRING : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void cast(const Physics::Contact* contact);
};

class Contact2BallIdx : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void contact(const Physics::Contact* contact);
};

class Contact2Velocity : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void contact(const Physics::Contact* contact);
};

class Contact2Depth : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void contact(const Physics::Contact* contact);
};

class ReplicatorContact : public GLTarget {
public:
    static constexpr Qd::s32 OutputCount = 32;
    static const GLTypeDescriptor* getType();
    void input(const Physics::Contact* contact);
};

// The text "v: " followed by the velocity in fixed notation with six
// decimals, as "Cast_Contact_STRING" emits it.
GLStr glContactVelocityText(float normalVelocity);
