/*
 * Picks each ball's strongest contact in one pass and emits the picks in a second.
 */
#include "table/elements/contact_report.h"

#include "logic/blocks/block_support.h"

void glEmitContactPerBall(const GLTarget* emitter, Qd::s32 signal, const Qd::DynamicArray<Physics::Contact>& contacts) {
    const Physics::Contact* picks[GLContactReportMaxBalls];
    Qd::s32 count = 0;
    for (Qd::s32 i = 0; i < contacts.count(); ++i) {
        const Physics::Contact& c = contacts[i];
        Qd::s32 k = 0;
        while (k < count && picks[k]->ball != c.ball)
            ++k;
        // Ball A at 2, B at 5, then A at 3 gives A at 3, B at 5.
        if (k < count) {
            if (c.normalVelocity > picks[k]->normalVelocity)
                picks[k] = &c;
        } else if (count < GLContactReportMaxBalls) {
            picks[count++] = &c;
        }
    }
    // The picks point into the list, so receivers must not change it.
    for (Qd::s32 k = 0; k < count; ++k)
        glEmitContact(emitter->getConnection(signal), picks[k]);
}
