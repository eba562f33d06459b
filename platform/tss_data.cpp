/*
 * Keeps the current data package fresh through a small state machine driven by Update. It loads
 * the cache file, waits for the first player to sign in, counts down, downloads, and saves what it
 * accepted, then returns to the sign-in wait. File and network work runs in jobs that call back
 * into LoadFromCache, Download and SaveToCache, while Update picks up their results afterwards.
 * The address and the last download are shared between threads under m_lock.
 */
#include "platform/tss_data.h"
#include "os/core/regular_file.h"
#include "os/online/online.h"
#include "platform/logger.h"
#include "platform/online_players.h"
#include "platform/string_utils.h"
#include <cstdio>
#include <cstring>
#include <fstream>

namespace PlatformLib {

TSSDataBase::TSSDataBase() : Service("TSSData")
{
    // Both are looked at; with both given the second one's effect stands.
    if (FindCommandLineOption("-CachedPTSData") >= 0)
        countdown = 999999999.0;
    if (FindCommandLineOption("-DefaultPTSData") >= 0) {
        countdown = 999999999.0;
        // Starting at state 2 skips the cache load as well, while -CachedPTSData alone still reads
        // the cache; the huge countdown, over 31 years in seconds, holds off the download in both
        // cases.
        state = 2;
    }
    SteamOnline::Instance()->AddChild(this);
}

void TSSDataBase::Take(DataBuffer* buffer)
{
    data.assign(buffer);
    ++sequence;
    // Raised after the data is replaced, so listeners calling GetData() get the new package; the
    // number grows by one for each package taken.
    Raise(sequence);
}

bool TSSDataBase::Update(double dt)
{
    // A state that needs no waiting continues straight into the next one within the same call; the
    // others return and resume on a later Update.
    for (;;) {
        switch (state) {
        case 0: {
            auto* j = new TSSLoadFromCacheJob(this);
            loadJob = j;
            WaitForJob(j, ReactNone, ReactNone, ReactAbort);
            state = 1;
            return false;
        }
        case 1: {
            auto* j = static_cast<TSSLoadFromCacheJob*>(loadJob.Get());
            // No usable cache file leaves the result null; the data stays as it was and the
            // machine moves on.
            if (j && j->result)
                Take(j->result.get());
            state = 2;
            continue;
        }
        case 2:
            SteamOnline::Instance();
            if (!PlayerManager::Instance()->IsFirstPlayerSignedIn())
                return false;
            state = 3;
            continue;
        case 3:
            // The countdown starts at 0, so without the command-line options the first download
            // begins as soon as the player is signed in; later rounds start from refreshInterval.
            countdown -= dt;
            if (countdown > 0.0)
                return false;
            state = 4;
            continue;
        case 4: {
            auto* j = new TSSDownloadJob(this);
            downloadJob = j;
            j->Start("Online");
            WaitForJob(j, ReactNone, ReactNone, ReactAbort);
            state = 5;
            return false;
        }
        case 5: {
            auto* j = static_cast<TSSDownloadJob*>(downloadJob.Get());
            std::string why;
            // Without an installed check every package that arrived is accepted.
            if (j && j->result && packageCheck && !packageCheck(*j->result.get(), &why)) {
                if (SteamLogger* log = SteamLogger::Existing())
                    LogLine(*log, "Downloaded data refused (%n): the copy in use stays", why.c_str());
            } else if (j && j->result) {
                Take(j->result.get());
                auto* s = new TSSSaveToCacheJob(this);
                saveJob = s;
                WaitForJob(s, ReactNone, ReactNone, ReactAbort);
            }
            state = 2;
            // The full interval applies after a refused or missing download too, so a failure is
            // not retried at once.
            countdown = refreshInterval;
            return false;
        }
        default:
            // A state no step sets.
            state = 2;
            return false;
        }
    }
}

SteamTSSData::SteamTSSData() = default;
SteamTSSData::~SteamTSSData() { m_stopping = true; }

bool SteamTSSData::UpdateStopping(double)
{
    // Ends a download in flight.
    m_stopping = true;
    return true;
}

bool SteamTSSData::SetDownloadAddress(const std::string& address)
{
    std::string why;
    // An empty address skips the check and is stored, which turns downloads off.
    if (!address.empty() && !Qd::osServiceAddressValid(address, &why)) {
        if (SteamLogger* log = SteamLogger::Existing())
            LogLine(*log, "Downloaded data: address refused: %n", why.c_str());
        std::lock_guard<std::mutex> g(m_lock);
        // A refused address also drops the earlier one, so later downloads do not go on using it.
        m_address.clear();
        return false;
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_address = address;
    return true;
}

std::string SteamTSSData::DownloadAddress() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_address;
}

DataBuffer* SteamTSSData::LoadFromCache()
{
    // Never more than a download may hold: a larger file is no cache of ours
    // and is not read past that bound.
    std::string bytes;
    bool whole = false;
    if (Qd::osReadRegularFile(cacheFile.c_str(), static_cast<std::size_t>(kTSSBodyMax), bytes, &whole) != 0)
        return nullptr;
    if (!whole) {
        if (SteamLogger* log = SteamLogger::Existing())
            LogLine(*log, "Downloaded data: the cache %n is larger than a download may be; not used", cacheFile);
        return nullptr;
    }
    // An empty file still gives a buffer, of size 0, rather than null.
    auto* b = new DataBuffer(static_cast<Qd::u32>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(b->data, bytes.data(), bytes.size());
    // This reference is handed to the caller; TSSLoadFromCacheJob drops it after assigning the
    // buffer to its result.
    b->addRef();
    return b;
}

DataBuffer* SteamTSSData::Download()
{
    // Works on a copy, so m_lock is not held during a request that may last up to timeoutMs.
    std::string address = DownloadAddress();
    if (address.size() < 1024 && !address.empty()) {
        Qd::OsHttpResult r = Qd::osHttpGet(address, kTSSBodyMax, timeoutMs, &m_stopping);
        if (r.status == Qd::OsOnlineStatus::Ok && r.httpStatus == 200 && !r.body.empty()) {
            auto* b = new DataBuffer(static_cast<Qd::u32>(r.body.size()));
            std::memcpy(b->data, r.body.data(), r.body.size());
            // This guard ends with the block; the one below locks the same mutex, which cannot be
            // locked twice by one thread.
            std::lock_guard<std::mutex> g(m_lock);
            m_lastDownload.assign(b);
        }
    }
    std::lock_guard<std::mutex> g(m_lock);
    // When the request failed or was skipped, this is the previous download; it is null only until
    // one has succeeded. As in LoadFromCache, the caller must drop the added reference.
    DataBuffer* last = m_lastDownload.get();
    if (last)
        last->addRef();
    return last;
}

void SteamTSSData::SaveToCache()
{
    DataBufferRef d = GetData();
    if (!d)
        return;
    // Written beside the old file and moved over it, so a failed or broken
    // write leaves the previous copy.
    std::string tmp = cacheFile + ".new";
    // Whatever a stale temporary is (a pipe would hold the open), it goes.
    std::remove(tmp.c_str());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (out && d->length > 0)
            out.write(reinterpret_cast<const char*>(d->data), d->length);
        // Closed before the test, because buffered bytes may fail to reach the disk only at this
        // point; a failed open is caught by the same test.
        out.close();
        if (!out) {
            std::remove(tmp.c_str());
            return;
        }
    }
    if (std::rename(tmp.c_str(), cacheFile.c_str()) != 0)
        std::remove(tmp.c_str());
}

} // namespace PlatformLib
