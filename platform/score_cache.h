// Scores waiting to be uploaded, kept in the profile so they survive a
// restart, the best score known locally per board, and the process that sends
// the waiting scores one at a time.
#pragma once
#include "platform/permanent_storage.h"
#include "platform/process.h"
#include "platform/scoreboard.h"
#include "platform/shutdownable.h"
#include "platform/singleton.h"
#include <string>
#include <vector>

namespace PlatformLib {

struct ScoreCacheRecord {
    OnlineID user;
    Qd::s32 board = -1;
    Qd::s32 valueB = -1;
    Qd::u64 score = ~Qd::u64{0};
    std::string extra;
    std::vector<ScoreDetail> details;
    Qd::s32 status = 0; // 2: waiting to be sent
    Qd::u32 spare = 0;
};

class ScoreCacheSendProcess;

class ScoreCache : public Singleton<ScoreCache>, public PermanentStorage, public Shutdownable {
public:
    static constexpr Qd::s32 kStatusPending = 2;
    static constexpr Qd::s32 kMaxSavedRecords = 255;

    ScoreCache() = default;
    ~ScoreCache() override;

    std::string_view GetName() const override { return "ScoreCache"; }
    Qd::s32 GetSize() const override;
    void Save(WriteBuffer& buffer) override;
    void Load(BufferReader& reader) override;
    void Shutdown() override { ClearAll(); }

    Qd::u64& GetBest(Qd::s32 board);
    void UpdateBest(Qd::s32 board, Qd::u64 score);
    void AddScore(std::string_view extra, Qd::s32 board, Qd::s32 valueB, OnlineID user, Qd::u64 score,
                  std::vector<ScoreDetail> details);
    ScoreCacheSendProcess* StartSend(Qd::s32 key, Qd::s32 count, bool upToMarker);
    void RequeueSent(Qd::s32 key);
    void ClearSent(Qd::s32 key);
    std::vector<ScoreCacheRecord> PendingOfUser(Qd::u64 user) const;
    // One user's waiting records in the profile form without user ids.
    WriteBuffer* ExportUser(Qd::u64 user) const;
    void ImportUser(DataBuffer* buffer, OnlineID user);

    std::vector<ScoreCacheRecord> pending;
    std::vector<std::pair<Qd::s32, std::vector<ScoreCacheRecord>>> sent;
    std::vector<std::pair<Qd::s32, Qd::u64>> bests;
    RCOReference<ScoreCacheSendProcess> sendProcess;
    Qd::s32 recordLimit = 2147483647;

    std::vector<ScoreCacheRecord>& SentList(Qd::s32 key);

private:
    void ClearAll();
    // The records Save writes.
    std::vector<const ScoreCacheRecord*> Saved() const;
};

// Writes one record's body (no user id); the reader answers false for a
// record it cannot take (a detail tag it does not know).
void WriteScoreCacheRecord(WriteBuffer& out, const ScoreCacheRecord& r);
bool ReadScoreCacheRecord(BufferReader& in, ScoreCacheRecord& r);

class ScoreCacheSendProcess : public Process {
public:
    ScoreCacheSendProcess(Qd::s32 key, bool upToMarker, Qd::s32 remaining)
        : Process("ScoreCacheSend", true), key(key), upToMarker(upToMarker), remaining(remaining)
    {
    }
    bool Update(double dt) override;
    bool UpdateStopping(double dt) override;
    bool UpdateCanceling(double dt) override { return UpdateStopping(dt); }
    Qd::s32 key;
    bool upToMarker;
    Qd::s32 remaining;
    Qd::s32 failures = 0;
    RCOReference<SetScoreProcessDefaultImpl> current;
};

} // namespace PlatformLib
