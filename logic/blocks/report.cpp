/*
 * Lets a reporter send a value out through a box elsewhere: the reporter has no signal of its own
 * but emits the "Report" signal of the box it refers to. Several reporters can therefore share one
 * box and its connections. Both are templates over a kind object that supplies the registered name
 * and the value type.
 */
#include "logic/blocks/report.h"

#include "logic/blocks/block_support.h"

// These objects serve as template arguments by reference, so it is the object's identity that
// separates the types, not its contents.
const GLSwitchKind GLKindRB_VOID{"ReportBoxVOID", GLKindVoid};
const GLSwitchKind GLKindRB_BOOL{"ReportBoxBOOL", GLKindBool};
const GLSwitchKind GLKindRB_INT{"ReportBoxINT", GLKindInt};
const GLSwitchKind GLKindRB_FLOAT{"ReportBoxFLOAT", GLKindFloat};
const GLSwitchKind GLKindRB_STRING{"ReportBoxSTRING", GLKindString};
const GLSwitchKind GLKindRP_VOID{"ReporterVOID", GLKindVoid};
const GLSwitchKind GLKindRP_BOOL{"ReporterBOOL", GLKindBool};
const GLSwitchKind GLKindRP_INT{"ReporterINT", GLKindInt};
const GLSwitchKind GLKindRP_FLOAT{"ReporterFLOAT", GLKindFloat};
const GLSwitchKind GLKindRP_STRING{"ReporterSTRING", GLKindString};

// One number per box type, -1 until that type's getType has run.
template <const GLSwitchKind& K>
Qd::s32 ReportBoxT<K>::sigReport = -1;

template <const GLSwitchKind& K>
const GLTypeDescriptor* ReportBoxT<K>::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name(K.name).factory(&glFactory<ReportBoxT<K>>).abstract(false).versions(0, GLAllVersions);
        sigReport = b.signal("Report", glKindTypeName(K.kind));
        b.publish();
    }
    return &record;
}

// The box is the sender, so its connections are followed. Without a box the report is dropped
// silently. The value is prepared by the reporter's kind but the signal is declared with the
// box's, so both must have the same value type.
template <const GLSwitchKind& K, const GLSwitchKind& Box>
void ReporterT<K, Box>::report(const void* v) {
    if (ReportBox)
        glEmitSignal(ReportBox, ReportBoxT<Box>::sigReport, glKindValue(K.kind, v));
}

template <const GLSwitchKind& K, const GLSwitchKind& Box>
const GLTypeDescriptor* ReporterT<K, Box>::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPNamed<ReportBoxT<Box>, Box> boxP;
    if (!built) {
        using C = ReporterT<K, Box>;
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name(K.name).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        // Registered with flags 0, so the reference is not marked as saved.
        b.property("ReportBox", &boxP, &glSetField<&C::ReportBox>, &glGetField<&C::ReportBox>, 0);
        b.function("report", glKindTypeName(K.kind), &glCall<&C::report>);
        b.publish();
    }
    return &record;
}

// The member definitions are visible only here, so these instantiations provide the code that
// other files link to.
template class ReportBoxT<GLKindRB_VOID>;
template class ReportBoxT<GLKindRB_BOOL>;
template class ReportBoxT<GLKindRB_INT>;
template class ReportBoxT<GLKindRB_FLOAT>;
template class ReportBoxT<GLKindRB_STRING>;
// Each reporter is paired with the box of its own value type, as report requires.
template class ReporterT<GLKindRP_VOID, GLKindRB_VOID>;
template class ReporterT<GLKindRP_BOOL, GLKindRB_BOOL>;
template class ReporterT<GLKindRP_INT, GLKindRB_INT>;
template class ReporterT<GLKindRP_FLOAT, GLKindRB_FLOAT>;
template class ReporterT<GLKindRP_STRING, GLKindRB_STRING>;
