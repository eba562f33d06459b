/*
 * Keeps scores waiting to be sent, sends them one at a time from the front, and writes them to and
 * from buffers. AddScore keeps one waiting record per user and board, and StartSend creates the
 * process whose Update submits the front record. A submitted record moves to the sent list of its
 * key, where RequeueSent can put it back or ClearSent drop it; a failed one goes to the end of
 * pending. The process works directly on the cache's lists through Instance(), so both share
 * pending and sent.
 */
#include "platform/score_cache.h"
#include "platform/data_buffer.h"
#include "platform/logger.h"
#include "platform/system_service.h"
#include <algorithm>

namespace PlatformLib {

ScoreCache::~ScoreCache() { ClearAll(); }

void ScoreCache::ClearAll()
{
    // The send is stopped before the lists are emptied, because its Update works on them.
    if (sendProcess) {
        sendProcess->Abort();
        sendProcess.Release();
    }
    pending.clear();
    sent.clear();
    bests.clear();
}

// The pointers lead into pending, so they hold only until that list changes. Past
// kMaxSavedRecords, the records nearest the front are the ones kept.
std::vector<const ScoreCacheRecord*> ScoreCache::Saved() const
{
    std::vector<const ScoreCacheRecord*> out;
    for (const ScoreCacheRecord& r : pending)
        if (r.status == kStatusPending && static_cast<Qd::s32>(out.size()) < kMaxSavedRecords)
            out.push_back(&r);
    return out;
}

Qd::s32 ScoreCache::GetSize() const
{
    Qd::s32 size = 1;
    for (const ScoreCacheRecord* r : Saved()) {
        // The fixed 26 bytes are user id 8, board 4, valueB 4, score 8, the end of the extra text
        // 1 and the detail count 1. One record with 3 extra bytes and one detail of 4 value bytes
        // gives 1 + 26 + 3 + 1 + 4 = 35.
        size += 26 + static_cast<Qd::s32>(r->extra.size());
        for (const ScoreDetail& d : r->details)
            size += 1 + d.ValueSize();
    }
    return size;
}

void WriteScoreCacheRecord(WriteBuffer& out, const ScoreCacheRecord& r)
{
    out.WriteU32(static_cast<Qd::u32>(r.board));
    out.WriteU32(static_cast<Qd::u32>(r.valueB));
    out.WriteU64(r.score);
    // The extra bytes end at the first zero byte they hold.
    out.WriteCString(std::string_view(r.extra.c_str()));
    // The count is stored in one byte, so details past the 255th are not written.
    std::size_t n = std::min<std::size_t>(r.details.size(), 255);
    out.WriteU8(static_cast<Qd::u8>(n));
    for (std::size_t i = 0; i < n; ++i) {
        out.WriteU8(static_cast<Qd::u8>(r.details[i].tag));
        WriteScoreDetailValue(out, r.details[i]);
    }
}

bool ReadScoreCacheRecord(BufferReader& in, ScoreCacheRecord& r)
{
    r.board = static_cast<Qd::s32>(in.ReadU32());
    r.valueB = static_cast<Qd::s32>(in.ReadU32());
    r.score = in.ReadU64();
    r.extra = in.ReadCString();
    Qd::u8 n = in.ReadU8();
    r.details.clear();
    for (Qd::u8 i = 0; i < n; ++i) {
        Qd::u8 tag = in.ReadU8();
        // The tag decides how the value is read, so after an unknown one the position of the next
        // field is lost. The record is then left partly filled and the caller must drop it.
        if (tag > kScoreDetailTypeMax)
            return false;
        r.details.push_back(ReadScoreDetailValue(in, static_cast<ScoreDetailType>(tag)));
    }
    // The status is not stored: Save and ExportUser write waiting records only, so a record read
    // back is waiting again.
    r.status = ScoreCache::kStatusPending;
    return true;
}

void ScoreCache::Save(WriteBuffer& buffer)
{
    std::vector<const ScoreCacheRecord*> records = Saved();
    buffer.WriteU8(static_cast<Qd::u8>(records.size()));
    for (const ScoreCacheRecord* r : records) {
        buffer.WriteU64(r->user.id);
        WriteScoreCacheRecord(buffer, *r);
    }
}

void ScoreCache::Load(BufferReader& reader)
{
    // Loading replaces the whole cache: a running send is aborted, and the sent lists and bests go
    // as well.
    ClearAll();
    Qd::u8 n = reader.ReadU8();
    for (Qd::u8 i = 0; i < n; ++i) {
        ScoreCacheRecord r;
        r.user = OnlineID(reader.ReadU64());
        if (!ReadScoreCacheRecord(reader, r)) {
            // A tag no writer makes: the rest of the list cannot be framed,
            // so what was read so far is kept and the rest dropped.
            if (SteamLogger* log = SteamLogger::Existing())
                LogLine(*log, "Score cache: an unknown detail tag ends the list");
            return;
        }
        pending.push_back(std::move(r));
    }
}

// A board not yet listed starts at 0. The reference points into a vector, so a later call that
// adds a board can invalidate it.
Qd::u64& ScoreCache::GetBest(Qd::s32 board)
{
    for (auto& b : bests)
        if (b.first == board)
            return b.second;
    bests.emplace_back(board, 0);
    return bests.back().second;
}

void ScoreCache::UpdateBest(Qd::s32 board, Qd::u64 score)
{
    if (!SteamLeaderboard::Instance()->TracksBestScores())
        return;
    Qd::u64& best = GetBest(board);
    if (score > best)
        best = score;
}

void ScoreCache::AddScore(std::string_view extra, Qd::s32 board, Qd::s32 valueB, OnlineID user, Qd::u64 score,
                          std::vector<ScoreDetail> details)
{
    ScoreCacheRecord* rec = nullptr;
    for (ScoreCacheRecord& r : pending)
        if (r.user.id == user.id && r.board == board)
            rec = &r;
    if (!rec) {
        // At the limit the last record in the queue gives way to the new one. The empty check
        // keeps pop_back from an empty list when the limit is 0 or less.
        if (static_cast<Qd::s64>(pending.size()) >= recordLimit && !pending.empty())
            pending.pop_back();
        pending.emplace_back();
        rec = &pending.back();
    }
    // A fresh record (all ones, not yet waiting) takes any score.
    if (rec->status == kStatusPending && rec->score >= score) {
        UpdateBest(board, score);
        return;
    }
    // A record that is replaced keeps its place in the queue.
    rec->user = user;
    rec->board = board;
    rec->valueB = valueB;
    rec->score = score;
    rec->details = std::move(details);
    rec->extra.assign(extra);
    rec->status = kStatusPending;
    UpdateBest(board, score);
}

std::vector<ScoreCacheRecord>& ScoreCache::SentList(Qd::s32 key)
{
    for (auto& s : sent)
        if (s.first == key)
            return s.second;
    sent.emplace_back(key, std::vector<ScoreCacheRecord>());
    return sent.back().second;
}

ScoreCacheSendProcess* ScoreCache::StartSend(Qd::s32 key, Qd::s32 count, bool upToMarker)
{
    // The key's sent list is emptied even when no send starts, so records to be kept must go
    // through RequeueSent first.
    SentList(key).clear();
    if (!SteamSystem::Instance()->CanUseOnline())
        return nullptr;
    Qd::s32 n = std::min<Qd::s32>(count, static_cast<Qd::s32>(pending.size()));
    // Cuts the send back to end at the last record of status 3 within the count. With a count of 4
    // and only the third record of status 3, n goes from 4 to 3; with no such record it reaches 0
    // and no process is made.
    if (upToMarker)
        while (n > 0 && pending[static_cast<std::size_t>(n - 1)].status != 3)
            --n;
    ScoreCacheSendProcess* p = n > 0 ? new ScoreCacheSendProcess(key, upToMarker, n) : nullptr;
    // The cache holds the counted reference and the caller gets a plain pointer. A null p also
    // lets go of the process held before.
    sendProcess = p;
    return p;
}

void ScoreCache::RequeueSent(Qd::s32 key)
{
    std::vector<ScoreCacheRecord>& list = SentList(key);
    // Sent records return to the front in their old order, ahead of scores added since. They are
    // not merged with those the way AddScore would.
    pending.insert(pending.begin(), list.begin(), list.end());
    list.clear();
}

void ScoreCache::ClearSent(Qd::s32 key) { SentList(key).clear(); }

std::vector<ScoreCacheRecord> ScoreCache::PendingOfUser(Qd::u64 user) const
{
    std::vector<ScoreCacheRecord> out;
    for (const ScoreCacheRecord& r : pending)
        if (r.user.id == user && r.status == kStatusPending)
            out.push_back(r);
    return out;
}

WriteBuffer* ScoreCache::ExportUser(Qd::u64 user) const
{
    std::vector<ScoreCacheRecord> mine = PendingOfUser(user);
    if (mine.size() > static_cast<std::size_t>(kMaxSavedRecords))
        mine.resize(kMaxSavedRecords);
    // Unlike Save, this writes no user id, so ImportUser can give the records to the user it is
    // passed. The caller owns the one reference added here.
    WriteBuffer* out = new WriteBuffer(64);
    out->addRef();
    out->WriteU8(static_cast<Qd::u8>(mine.size()));
    for (const ScoreCacheRecord& r : mine)
        WriteScoreCacheRecord(*out, r);
    return out;
}

void ScoreCache::ImportUser(DataBuffer* buffer, OnlineID user)
{
    if (!buffer)
        return;
    BufferReader in(buffer);
    Qd::u8 n = in.ReadU8();
    for (Qd::u8 i = 0; i < n; ++i) {
        ScoreCacheRecord r;
        if (!ReadScoreCacheRecord(in, r))
            return;
        // Going through AddScore means that an imported score replaces a waiting one for the same
        // board only when it is higher.
        AddScore(r.extra, r.board, r.valueB, user, r.score, std::move(r.details));
    }
}

bool ScoreCacheSendProcess::Update(double)
{
    ScoreCache* cache = ScoreCache::Instance();
    if (current && current->GetState() == StateFinished) {
        if (!cache->pending.empty()) {
            // The record stays at the front while its submit runs and is taken out only now. It is
            // copied because erase destroys the original.
            ScoreCacheRecord r = cache->pending.front();
            cache->pending.erase(cache->pending.begin());
            if (current->Failed()) {
                // Records of status 0 or 3 are dropped whether the submit failed or not. Others go
                // to the back after a failure, so the next record gets its turn.
                if (r.status != 0 && r.status != 3) {
                    cache->pending.push_back(r);
                    ++failures;
                }
                remaining = std::min<Qd::s32>(remaining, static_cast<Qd::s32>(cache->pending.size()));
            } else {
                --remaining;
                if (r.status != 0 && r.status != 3)
                    cache->SentList(key).push_back(r);
            }
        }
        current.Release();
    }
    if (current)
        return false;
    // Stopping once failures reach remaining gives each record one try. With three records where
    // the first fails, the second succeeds and the third fails, remaining is 2 and failures is 2,
    // so the first is not sent again in this run.
    if (remaining <= 0 || failures >= remaining || cache->pending.empty()) {
        ClearError();
        return true;
    }
    const ScoreCacheRecord& r = cache->pending.front();
    current = new SetScoreProcessDefaultImpl(r.board, key, r.valueB, r.score, r.details, r.extra, r.user);
    WaitForProcess(current.Get(), ReactNone, ReactNone, ReactAbort, StateFinished);
    return false;
}

bool ScoreCacheSendProcess::UpdateStopping(double)
{
    // The record being submitted is still in pending, so stopping here does not take it out of the
    // queue.
    if (current) {
        current->Abort();
        current.Release();
    }
    return true;
}

} // namespace PlatformLib
