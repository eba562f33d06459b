// Far send and receive: every "Send" of a sender makes each receiver that
// named it (registered at its start, in object order) emit "Receive" with the
// value, synchronously and in list order.
#pragma once
#include "logic/blocks/delay_members.h"

class FarReceiverBase;

class FarSendBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    GLArray<FarReceiverBase*> receivers;
    void deliver(const void* value);
};

class FarReceiverBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    // Registers with the sender its "Sender" names, if any.
    void onStart() override;
};

template <const GLSwitchKind& K>
class FarSendT : public FarSendBase {
public:
    static const GLTypeDescriptor* getType();
    void send(const void* v);
};

template <const GLSwitchKind& K, const GLSwitchKind& S>
class FarReceiverT : public FarReceiverBase {
public:
    static const GLTypeDescriptor* getType();
    FarSendT<S>* Sender = nullptr;
};

extern const GLSwitchKind GLKindFS_VOID, GLKindFS_BOOL, GLKindFS_INT, GLKindFS_FLOAT, GLKindFS_STRING;
extern const GLSwitchKind GLKindFR_VOID, GLKindFR_BOOL, GLKindFR_INT, GLKindFR_FLOAT, GLKindFR_STRING;
using FarSendVOID = FarSendT<GLKindFS_VOID>;
using FarSendBOOL = FarSendT<GLKindFS_BOOL>;
using FarSendINT = FarSendT<GLKindFS_INT>;
using FarSendFLOAT = FarSendT<GLKindFS_FLOAT>;
using FarSendSTRING = FarSendT<GLKindFS_STRING>;
using FarReceiverVOID = FarReceiverT<GLKindFR_VOID, GLKindFS_VOID>;
using FarReceiverBOOL = FarReceiverT<GLKindFR_BOOL, GLKindFS_BOOL>;
using FarReceiverINT = FarReceiverT<GLKindFR_INT, GLKindFS_INT>;
using FarReceiverFLOAT = FarReceiverT<GLKindFR_FLOAT, GLKindFS_FLOAT>;
using FarReceiverSTRING = FarReceiverT<GLKindFR_STRING, GLKindFS_STRING>;
