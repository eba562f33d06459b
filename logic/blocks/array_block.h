// Arrays: up to 256 integer, float or text items with a Pointer, used as a
// stack, a circular list or an indexed table. The size N comes from the type
// name; only items 0 .. N-1 take part. The items of the description are kept
// at the start and come back on every reset.
#pragma once
#include "logic/blocks/routing_build.h"

class ArrayBase : public GLTarget {
public:
    static constexpr Qd::s32 Capacity = 256;
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);

    Qd::s64 Pointer = 0;

    virtual void idx(const Qd::s64*) {}
    virtual void setPointer(const Qd::s64*) {}
    virtual void get() {}
    virtual void pop() {}
    virtual void shiftUp() {}
    virtual void shiftDown() {}
    virtual void deleteItem(const Qd::s64*) {}
    // Item accessors for other blocks (item i, 0 <= i < N; outside that
    // range the readers answer 0 or empty and the writers do nothing).
    virtual Qd::s64 getItemInt(Qd::s32) const { return 0; }
    virtual float getItemFloat(Qd::s32) const { return 0.0f; }
    virtual GLUcs2 getItemText(Qd::s32) const { return GLUcs2(); }
    virtual void setItemInt(Qd::s32, Qd::s32) {}
    virtual void setItemFloat(Qd::s32, float) {}
    virtual void setItemText(Qd::s32, const GLUcs2&) {}

    enum : Qd::s32 { SigNoItem, SigOutOfRange, SigUnderflow, SigOverflow, SigPointer, SigItem };

protected:
    // The Pointer as an item index; a Pointer restored or set from outside
    // the range is taken modulo N. N > 0.
    Qd::s32 pointerItem() const;
    bool inRange(Qd::s64 i) const { return i >= 0 && i < static_cast<Qd::s64>(instanceSize); }
    void movePointer(Qd::s64 p);
};

// The item types share one body over the item type T.
template <class T>
class GLArrayOf : public ArrayBase {
public:
    T items[Capacity];
    T initialItems[Capacity];

    GLArrayOf();
    void idx(const Qd::s64* i) override;
    void setPointer(const Qd::s64* p) override { movePointer(*p); }
    void get() override;
    void pop() override;
    void shiftUp() override;
    void shiftDown() override;
    void deleteItem(const Qd::s64* i) override;
    void set(const T* v);
    Qd::s64 getItemInt(Qd::s32 i) const override;
    float getItemFloat(Qd::s32 i) const override;
    GLUcs2 getItemText(Qd::s32 i) const override;
    void setItemInt(Qd::s32 i, Qd::s32 v) override;
    void setItemFloat(Qd::s32 i, float v) override;
    void setItemText(Qd::s32 i, const GLUcs2& v) override;
    void onStart() override;
    void reset() override;

    static void buildMembers(GLTypeBuilder& b);

private:
    // Sends item k on "item" (texts through the logic's translation).
    void emitItem(Qd::s32 k);
};

class ArrayINT : public GLArrayOf<Qd::s64> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
class ArrayFLOAT : public GLArrayOf<float> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
class ArraySTRING : public GLArrayOf<GLUcs2> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
