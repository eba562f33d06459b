// Object movers and showers: without physics, a mover puts one table-model
// node at one of up to 32 numbered positions (each given by another node)
// and shows or hides it per position; a shower shows or hides one node.
// Both are resources of game modes, each with an interface that puts the
// object back as its mode left it when the mode is paused and continued.
// "skipHotseat" keeps an object's state out of every state snapshot.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/providers/object_provider.h"

namespace Physics {
class SceneNode;
}

class ObjectMoverBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    Qd::s32 Pos = 0;
    GLStr geometry;
    Qd::s64 defaultPos = 0; // "default"
    Qd::u8 skipHotseat = 0;
    Qd::u8 moveLocaly = 1;

    virtual void moveTo(Qd::s32 index) {}
};

GL_OBJECT_PVP(GLObjectPVPObjectMoverBase, ObjectMoverBase, "ObjectMoverBase");

class ObjectMover : public ObjectMoverBase, public GLResource {
public:
    static const GLTypeDescriptor* getType();
    // The numbered members; a larger instance size is refused at load.
    static constexpr Qd::s32 MaxPositions = 32;

    GLStr positionName[MaxPositions];
    Qd::u8 positionVisible[MaxPositions] = {};
    Physics::SceneNode* positionNode[MaxPositions] = {};
    Qd::s32 positionCount = 0;
    Physics::SceneNode* movedNode = nullptr;

    GLTarget* getTarget() override { return this; }
    void attach() override;
    bool afterSnapshotRead() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override;
    // Indices outside the positions looked up at attach are ignored.
    void moveTo(Qd::s32 index) override;
};

class ObjectMoverInterface : public GLResourceInterface {
public:
    static const GLTypeDescriptor* getType();

    ObjectMoverBase* Resource = nullptr;
    // The mover's Pos at the owner's pause; -1: none.
    Qd::s32 rememberedIndex = -1;

    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override;
    void onOwnerPause(bool) override;
    void onOwnerResume() override;
    void move(const Qd::s64* value);
};

class ObjectShower : public GLResourceTarget {
public:
    static const GLTypeDescriptor* getType();

    Qd::u8 Visible = 1;
    GLStr geometry;
    Qd::u8 defaultVisible = 1;
    Qd::u8 skipHotseat = 0;
    Physics::SceneNode* node = nullptr;

    void attach() override;
    bool afterSnapshotRead() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override;
    void setVisible(bool value);
};

GL_OBJECT_PVP(GLObjectPVPObjectShower, ObjectShower, "ObjectShower");

class ObjectShowerInterface : public GLResourceInterface {
public:
    static const GLTypeDescriptor* getType();

    ObjectShower* Resource = nullptr;
    // The shower's Visible (0 or 1) at the owner's pause; -1: none.
    Qd::s32 rememberedVisible = -1;

    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override;
    void onOwnerPause(bool) override;
    void onOwnerResume() override;
    void show();
    void hide();
    void visible(const bool* value);

private:
    bool ownerRuns() const;
};
