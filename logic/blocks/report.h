// Report boxes and reporters: a reporter names a box and makes it emit
// "Report" with the reported value; the box does not know its reporters.
#pragma once
#include "logic/blocks/game_mode_switch.h"

template <const GLSwitchKind& K>
class ReportBoxT : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigReport;
};

template <const GLSwitchKind& K, const GLSwitchKind& Box>
class ReporterT : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    ReportBoxT<Box>* ReportBox = nullptr;
    // Without a box the report is dropped.
    void report(const void* v);
};

extern const GLSwitchKind GLKindRB_VOID, GLKindRB_BOOL, GLKindRB_INT, GLKindRB_FLOAT, GLKindRB_STRING;
extern const GLSwitchKind GLKindRP_VOID, GLKindRP_BOOL, GLKindRP_INT, GLKindRP_FLOAT, GLKindRP_STRING;
using ReportBoxVOID = ReportBoxT<GLKindRB_VOID>;
using ReportBoxBOOL = ReportBoxT<GLKindRB_BOOL>;
using ReportBoxINT = ReportBoxT<GLKindRB_INT>;
using ReportBoxFLOAT = ReportBoxT<GLKindRB_FLOAT>;
using ReportBoxSTRING = ReportBoxT<GLKindRB_STRING>;
using ReporterVOID = ReporterT<GLKindRP_VOID, GLKindRB_VOID>;
using ReporterBOOL = ReporterT<GLKindRP_BOOL, GLKindRB_BOOL>;
using ReporterINT = ReporterT<GLKindRP_INT, GLKindRB_INT>;
using ReporterFLOAT = ReporterT<GLKindRP_FLOAT, GLKindRB_FLOAT>;
using ReporterSTRING = ReporterT<GLKindRP_STRING, GLKindRB_STRING>;
