// Pads without hardware: scripted states, a log of motor sends and failure
// injection for the reads and the sends.
#pragma once
#include "os/pad/pad.h"
#include <vector>

namespace Qd {

class OsHeadlessPads : public OsPads {
public:
    struct MotorSend {
        int pad;
        std::uint16_t left;
        std::uint16_t right;
        bool succeeded;
    };

    OsHeadlessPads() { m_sends.reserve(16), m_readLog.reserve(16); }
    void connect(int index, const OsPadState& state);
    void disconnect(int index);
    // Fails the next n sends to a pad (they are still logged).
    void failSends(int index, int n) { m_failSends[index] = n; }

    const std::vector<MotorSend>& sends() const { return m_sends; }
    void clearSends() { m_sends.clear(); }
    int reads(int index) const { return m_reads[index]; }
    const std::vector<int>& readLog() const { return m_readLog; }
    void clearReadLog() { m_readLog.clear(); }
    int updates() const { return m_updates; }

    void update() override { ++m_updates; }
    bool getState(int index, OsPadState& state) override;
    bool setVibration(int index, std::uint16_t left, std::uint16_t right) override;

private:
    bool m_connected[kOsPadCount] = {};
    OsPadState m_states[kOsPadCount];
    int m_failSends[kOsPadCount] = {};
    int m_reads[kOsPadCount] = {};
    std::vector<int> m_readLog;
    std::vector<MotorSend> m_sends;
    int m_updates = 0;
};

} // namespace Qd
