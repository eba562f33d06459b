/*
 * Simulates gamepads in memory: connect and disconnect set what getState answers, while reads and
 * vibration sends are logged for later inspection.
 */
#include "os/pad/headless_pads.h"

namespace Qd {

void OsHeadlessPads::connect(int index, const OsPadState& state)
{
    m_connected[index] = true;
    m_states[index] = state;
}

void OsHeadlessPads::disconnect(int index) { m_connected[index] = false; }

bool OsHeadlessPads::getState(int index, OsPadState& state)
{
    if (index < 0 || index >= kOsPadCount)
        return false;
    ++m_reads[index];
    m_readLog.push_back(index);
    if (!m_connected[index])
        return false;
    state = m_states[index];
    return true;
}

bool OsHeadlessPads::setVibration(int index, std::uint16_t left, std::uint16_t right)
{
    bool ok = index >= 0 && index < kOsPadCount && m_connected[index];
    // A planned failure is used up only by a send that would otherwise succeed; refused sends are
    // logged too.
    if (ok && m_failSends[index] > 0) {
        --m_failSends[index];
        ok = false;
    }
    m_sends.push_back(MotorSend{index, left, right, ok});
    return ok;
}

} // namespace Qd
