// The downloaded data transport: the service "TSSData" keeps the current
// package bytes, takes them from the cache file at start, downloads a fresh
// copy once the first player is signed in and then every hour of signed-in
// time, writes each copy to the cache file and announces it.
#pragma once
#include "platform/data_buffer.h"
#include "platform/event.h"
#include "platform/job.h"
#include "platform/service.h"
#include "platform/singleton.h"
#include <atomic>
#include <mutex>
#include <string>

namespace PlatformLib {

constexpr const char* kTSSCacheFile = "PTSData.cache.qdp";
constexpr const char* kTSSDataPath = "/steam_kvl2/PTSData";
constexpr Qd::s32 kTSSBodyMax = 10485760;

class TSSDataBase : public Service, public Event<int> {
public:
    TSSDataBase();
    bool Init(double dt) override { return true; }
    bool Update(double dt) override;
    virtual DataBuffer* LoadFromCache() { return nullptr; }
    virtual DataBuffer* Download() = 0;
    virtual void SaveToCache() {}

    DataBufferRef GetData() const { return data; }

    // What a download must pass to be kept (the package reader installs its
    // check); a refused one leaves the data in use and the cache file as
    // they were.
    using PackageCheck = bool (*)(const DataBuffer& buffer, std::string* why);
    PackageCheck packageCheck = nullptr;

    DataBufferRef data;
    RCOReference<Job> loadJob;
    RCOReference<Job> downloadJob;
    RCOReference<Job> saveJob;
    Qd::s32 state = 0;
    double refreshInterval = 3600.0;
    double countdown = 0.0;
    Qd::s32 sequence = 0;

private:
    void Take(DataBuffer* buffer);
};

class SteamTSSData : public TSSDataBase, public Singleton<SteamTSSData> {
public:
    SteamTSSData();
    ~SteamTSSData() override;
    void Delete() override { delete this; }
    bool UpdateStopping(double dt) override;

    // The download server's address plus the package's path; http and https
    // only (another address is refused and downloads nothing).
    bool SetDownloadAddress(const std::string& address);
    std::string DownloadAddress() const;

    DataBuffer* LoadFromCache() override;
    DataBuffer* Download() override;
    void SaveToCache() override;

    // Where the cache file is (the working directory by default; tests move it).
    std::string cacheFile = kTSSCacheFile;
    Qd::s32 timeoutMs = 30000;

private:
    mutable std::mutex m_lock;
    std::string m_address;
    DataBufferRef m_lastDownload;
    std::atomic<bool> m_stopping{false};
};

class TSSLoadFromCacheJob : public Job {
public:
    explicit TSSLoadFromCacheJob(TSSDataBase* s) : Job("TSSLoadFromCache"), m_service(s) {}
    void Run() override
    {
        result.assign(m_service->LoadFromCache());
        releaseOnce();
    }
    DataBufferRef result;

private:
    void releaseOnce()
    {
        if (result)
            result.get()->dropRef();
    }
    TSSDataBase* m_service;
};

class TSSDownloadJob : public Job {
public:
    explicit TSSDownloadJob(TSSDataBase* s) : Job("TSSDownload"), m_service(s) {}
    const char* GetDefaultQueueName() const override { return "Online"; }
    void Run() override
    {
        result.assign(m_service->Download());
        if (result)
            result.get()->dropRef();
    }
    DataBufferRef result;

private:
    TSSDataBase* m_service;
};

class TSSSaveToCacheJob : public Job {
public:
    explicit TSSSaveToCacheJob(TSSDataBase* s) : Job("TSSSaveToCache"), m_service(s) {}
    void Run() override { m_service->SaveToCache(); }

private:
    TSSDataBase* m_service;
};

} // namespace PlatformLib
